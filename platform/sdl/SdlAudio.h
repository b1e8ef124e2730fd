#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ToneOutput.h"
#include "platform/ToneTimeline.h"

namespace keilo {

inline constexpr int SDL_AUDIO_SAMPLE_RATE = 48000;
inline constexpr int SDL_AUDIO_BUFFER_SAMPLES = 128;

// The desktop's sound: the tone timeline played through a ToneOutput from an
// SDL audio device's thread. The host owns one and hands it what
// Host::attachTones receives.
//
// The device is open only while notes are due or have just ended: in
// silence it is closed, so that neither the program nor the sound server
// does anything for it, and it is opened again as soon as a note is queued,
// which is always a step or more before the note is due. Closing may take a
// sound server a while, so a thread of its own does it.
//
// Without a usable device it stays silent and says so in one line on stderr;
// the game's timing is the same either way, because the timeline alone
// decides it.
class SdlAudio {
public:
    // `clockNanos` is the host clock; it is called from the audio thread.
    // Initialises SDL's audio part.
    explicit SdlAudio(std::function<std::int64_t()> clockNanos);
    // Lets the notes on the timeline play to their end (see closeBy), then
    // closes.
    ~SdlAudio();
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    // The timeline to play, or nullptr when its owner goes away; what it
    // still holds is kept and played to its end.
    void attachTones(const ToneTimeline* tones);

    // Closing waits only for the notes that end by `deadlineNanos` on the
    // host clock; what would sound after them is cut off.
    void closeBy(std::int64_t deadlineNanos) { closeDeadlineNanos_ = deadlineNanos; }

    // Opens the device when notes are due and closes it once they have been
    // heard (see ToneOutput::needed); called by the host from its event loop.
    void tend(std::int64_t nowNanos);

    // Whether there is a device to play on (open or closed in silence).
    [[nodiscard]] bool hasDevice() const { return available_; }
    [[nodiscard]] bool isOpen() const { return device_ != 0; }
    [[nodiscard]] int sampleRate() const { return output_.sampleRate(); }
    [[nodiscard]] int bufferSamples() const { return output_.bufferFrames(); }
    // How far the rendered samples trail the clock, and the device's own
    // buffer on top of that.
    [[nodiscard]] double renderLatencyMillis() const { return output_.renderLatencyMillis(); }
    [[nodiscard]] double bufferMillis() const { return output_.bufferMillis(); }

private:
    static void fill(void* self, std::uint8_t* stream, int length);
    bool open();
    void close();
    void closeDevices();
    void drain();

    std::function<std::int64_t()> clockNanos_;
    bool initialised_ = false;
    bool available_ = false;
    std::uint32_t device_ = 0;
    std::int64_t nextOpenNanos_ = 0;
    // Guarded by the device lock while the device is open.
    ToneOutput output_;
    std::int64_t closeDeadlineNanos_ = std::numeric_limits<std::int64_t>::max();

    // Devices waiting to be closed by the closing thread.
    std::mutex closingMutex_;
    std::condition_variable closingWake_;
    std::vector<std::uint32_t> closing_;
    bool closingDone_ = false;
    std::thread closer_;
};

}  // namespace keilo
