#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ToneOutput.h"
#include "platform/ToneTimeline.h"

namespace keilo {

inline constexpr int SDL_AUDIO_SAMPLE_RATE = 48000;
inline constexpr int SDL_AUDIO_BUFFER_SAMPLES = 128;
inline constexpr std::int64_t SDL_AUDIO_NEVER = std::numeric_limits<std::int64_t>::max();

// The desktop's sound: the tone timeline played through a ToneOutput from an
// SDL audio device's thread. The host owns one and hands it what
// Host::attachTones receives.
//
// The device is open only while notes are due or have just ended: in
// silence it is closed, so that neither the program nor the sound server
// does anything for it, and it is opened again as soon as a note is queued,
// which is always a step or more before the note is due. A thread of its own
// opens and closes it, one after the other as SDL needs them, so that the
// game never waits for a sound server that is slow to close a stream.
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
    // When the host must call tend() next, on the host clock: the end of the
    // linger after the last note while the device is open, the next try of
    // a device that could not be opened, or SDL_AUDIO_NEVER. A note queued
    // later needs no wake: the host tends at its next pump.
    [[nodiscard]] std::int64_t nextTendNanos(std::int64_t nowNanos);

    // Called from the audio thread with each buffer as it is handed to the
    // device and the host clock at that moment; for benchmarks that time
    // the sound. None by default.
    void setFillHook(std::function<void(std::span<const std::int16_t>, std::int64_t nowNanos)> hook) {
        const std::lock_guard lock(outputMutex_);
        fillHook_ = std::move(hook);
    }

    // Whether there is a device to play on (open or closed in silence).
    [[nodiscard]] bool hasDevice() const { return available_; }
    // The sample rate and the samples a buffer of the device last opened.
    [[nodiscard]] std::pair<int, int> format() const;

private:
    static void fill(void* self, std::uint8_t* stream, int length);
    bool open();
    void runDevice();
    void want(bool open);
    void drain();

    std::function<std::int64_t()> clockNanos_;
    // When the device last opened, from which the output lingers too.
    std::int64_t openedAtNanos_ = 0;
    bool initialised_ = false;
    bool available_ = false;
    std::int64_t closeDeadlineNanos_ = std::numeric_limits<std::int64_t>::max();

    // Shared by the game's thread, the device thread and SDL's audio thread.
    mutable std::mutex outputMutex_;
    ToneOutput output_;
    std::function<void(std::span<const std::int16_t>, std::int64_t)> fillHook_;

    // What the game wants of the device, and what the device thread did.
    std::mutex deviceMutex_;
    std::condition_variable deviceWake_;
    bool wanted_ = true;
    bool quit_ = false;
    std::uint32_t device_ = 0;
    std::int64_t retryAtNanos_ = 0;
    std::thread deviceThread_;
};

}  // namespace keilo
