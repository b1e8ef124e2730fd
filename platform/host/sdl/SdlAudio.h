// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include "platform/host/ToneOutput.h"
#include "platform/ToneTimeline.h"

namespace keilo {

inline constexpr int SDL_AUDIO_SAMPLE_RATE = 48000;
inline constexpr int SDL_AUDIO_BUFFER_SAMPLES = 128;
inline constexpr std::int64_t SDL_AUDIO_NEVER = std::numeric_limits<std::int64_t>::max();
// How long after a key the device stays open.
inline constexpr std::int64_t SDL_AUDIO_PLAYING_NANOS = 12'000'000'000;
// How long past the deadline of closeBy closing may take.
inline constexpr std::int64_t SDL_AUDIO_END_GRACE_NANOS = 40'000'000;

// The desktop's sound: the tone timeline played through a ToneOutput from an
// SDL audio device's thread. The host owns one and hands it what
// Host::attachTones receives.
//
// The device is open while the player plays: from any key until
// SDL_AUDIO_PLAYING_NANOS after the last one, and while notes are due or
// have just ended. So a cue in play never waits for a sound server to open a
// stream, and the first cue after a long pause finds one opening since its
// key (a deal's key comes several hundred ms before its first die tone). A
// game that waits longer than that for a key has it closed, so that neither
// the program nor the sound server does anything for it. A note queued while
// it is closed opens it, and plays whole however long the opening takes. A
// thread of its own opens and closes it, one after the other as SDL needs
// them, so that the game never waits for a sound server.
//
// Where a PipeWire server runs, SDL's native back end for it is tried first
// unless SDL_AUDIODRIVER names one (see preferredAudioBackend); then SDL's
// own order. Without a usable device it stays silent and says so in one line
// on stderr; the game's timing is the same either way, because the timeline
// alone decides it.
//
// Notes more than a second behind are dropped only after the program was
// away, stopped or the machine asleep (see AbsenceWatch).
class SdlAudio {
public:
    // `clockNanos` is the host clock; it is called from the audio thread.
    // Initialises SDL's audio part.
    explicit SdlAudio(std::function<std::int64_t()> clockNanos);
    // Lets the notes on the timeline play to their end (see closeBy), then
    // closes; after closeBy, within SDL_AUDIO_END_GRACE_NANOS of its deadline
    // whatever the device does.
    ~SdlAudio();
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    // The timeline to play, or nullptr when its owner goes away; what it
    // still holds is kept and played to its end.
    void attachTones(const ToneTimeline* tones);

    // Closing waits only for the notes that end by `deadlineNanos` on the
    // host clock, and for no device beyond it: an end from outside is at
    // once.
    void closeBy(std::int64_t deadlineNanos) { closeDeadlineNanos_ = deadlineNanos; }

    // Opens the device when notes are due or a key came lately and closes it
    // once they have been heard (see ToneOutput::needed); called by the host
    // from its event loop.
    void tend(std::int64_t nowNanos);
    // A key came at `nowNanos`: the player plays.
    void keyPressed(std::int64_t nowNanos);
    // When the host must call tend() next, on the host clock: the end of the
    // linger after the last note or of the time after the last key while the
    // device is open, the next try of a device that could not be opened, or
    // SDL_AUDIO_NEVER. A note queued later needs no wake: the host tends at its
    // next pump.
    [[nodiscard]] std::int64_t nextTendNanos(std::int64_t nowNanos);

    // Called from the audio thread with each buffer as it is handed to the
    // device and the host clock at that moment; for benchmarks that time
    // the sound. None by default.
    void setFillHook(std::function<void(std::span<const std::int16_t>, std::int64_t nowNanos)> hook);

    // Whether there is a device to play on (open or closed in silence), and
    // whether it is open now.
    [[nodiscard]] bool hasDevice() const { return available_; }
    [[nodiscard]] bool deviceOpen();
    // The name of the SDL back end in use, empty without one.
    [[nodiscard]] std::string backend() const;
    // The sample rate and the samples a buffer of the device last opened.
    [[nodiscard]] std::pair<int, int> format() const;

private:
    // What SDL's audio thread and the device thread use. It outlives this
    // object when a sound server holds up the closing of the device at an end
    // from outside: the program then ends without waiting for it.
    struct Device;

    [[nodiscard]] bool wantedAt(std::int64_t nowNanos);
    void want(bool open);
    void drain();
    [[nodiscard]] bool closeDevice();

    std::shared_ptr<Device> device_;
    bool available_ = false;
    // The game's thread alone uses these.
    std::int64_t lastKeyNanos_ = std::numeric_limits<std::int64_t>::min() / 2;
    std::int64_t closeDeadlineNanos_ = SDL_AUDIO_NEVER;
    std::thread deviceThread_;
};

}  // namespace keilo
