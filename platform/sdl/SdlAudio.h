#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>

#include "platform/SquareWave.h"
#include "platform/ToneTimeline.h"

namespace keilo {

inline constexpr int SDL_AUDIO_SAMPLE_RATE = 48000;
inline constexpr int SDL_AUDIO_BUFFER_SAMPLES = 256;
// The desktop's sound: an SDL audio device that plays the tone timeline
// through a SquareWaveRenderer from SDL's audio thread. The host owns one
// and hands it what Host::attachTones receives.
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

    // Runs the device while notes are due or have just ended, and pauses it
    // in silence; called by the host from its event loop.
    void tend(std::int64_t nowNanos);

    [[nodiscard]] bool hasDevice() const { return device_ != 0; }
    [[nodiscard]] int sampleRate() const;
    [[nodiscard]] int bufferSamples() const { return bufferSamples_; }
    // How far the rendered samples trail the clock, and the device's own
    // buffer on top of that.
    [[nodiscard]] double renderLatencyMillis() const;
    [[nodiscard]] double bufferMillis() const;

private:
    static void fill(void* self, std::uint8_t* stream, int length);
    void fillLocked(std::span<std::int16_t> out);
    void copyWindowLocked();
    void drain();

    std::function<std::int64_t()> clockNanos_;
    bool initialised_ = false;
    std::uint32_t device_ = 0;
    int bufferSamples_ = 0;
    std::unique_ptr<SquareWaveRenderer> renderer_;
    // Guarded by the device lock.
    const ToneTimeline* tones_ = nullptr;
    std::array<ToneEntry, 2 * TONE_QUEUE_CAPACITY + 8> window_{};
    std::size_t windowSize_ = 0;
    bool running_ = false;
    std::int64_t closeDeadlineNanos_ = std::numeric_limits<std::int64_t>::max();
};

}  // namespace keilo
