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
// 5.3 ms at 48 kHz. Half that comes out in pieces now and then even from a
// real-time audio thread on an idle core (a buffer the native PipeWire back
// end hands on late), and as soon as one busy program shares the game's core
// where the thread is an ordinary one.
inline constexpr int SDL_AUDIO_BUFFER_SAMPLES = 256;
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
// it is closed opens it, and plays whole however long the opening takes.
//
// The game's thread never calls SDL's audio part, which may wait on a sound
// server for ever: a thread of its own makes every call, one after the
// other, from the first opening on, and another decides when (see
// DeviceLifetime): a device that is removed or stops asking for samples is
// opened again, from its back end up, and a call that hangs is said on
// stderr and left to end when the server answers. Where a PipeWire server
// runs, SDL's native back end for it is tried first unless SDL_AUDIODRIVER
// names one (see audioBackendOrder); then SDL's own order. Without a usable
// device it stays silent and says so in one line on stderr, naming each back
// end tried and why it failed; the game's timing is the same either way,
// because the timeline alone decides it.
//
// Notes more than a second behind are dropped only after the program was
// away, stopped, frozen or the machine asleep (see AbsenceWatch).
//
// The threads that carry the samples to the server, the one that renders
// them and those the back end starts with the device, are made real-time
// where the process may, or the system's broker lets it (see
// AudioThreadPriority): a core shared with busy programs then still gets
// every buffer on time.
class SdlAudio {
public:
    // `clockNanos` is the host clock; it is called from the audio threads.
    // Returns at once: the device opens on its own thread.
    explicit SdlAudio(std::function<std::int64_t()> clockNanos);
    // Lets the notes on the timeline play to their end while the device
    // plays (see closeBy), then closes. A device that does not play, or a
    // sound server that holds up the closing, is waited for only briefly:
    // the program then ends without it.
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

    // Wants the device open when notes are due or a key came lately, and
    // closed once they have been heard (see ToneOutput::needed); called by
    // the host from its event loop.
    void tend(std::int64_t nowNanos);
    // A key came at `nowNanos`: the player plays.
    void keyPressed(std::int64_t nowNanos);
    // When the host must call tend() next, on the host clock: the end of the
    // linger after the last note or of the time after the last key while the
    // device is wanted, or SDL_AUDIO_NEVER. A note queued later needs no
    // wake: the host tends at its next pump.
    [[nodiscard]] std::int64_t nextTendNanos(std::int64_t nowNanos);

    // Called from the audio thread with each buffer as it is handed to the
    // device and the host clock at that moment; for benchmarks that time
    // the sound. None by default.
    void setFillHook(std::function<void(std::span<const std::int16_t>, std::int64_t nowNanos)> hook);

    // Waits up to `timeoutNanos` for the first opening to end; whether a
    // device opened. For tests and benchmarks: the game never waits.
    bool awaitFirstOpening(std::int64_t timeoutNanos);
    // Whether a device has been opened, and whether one is open now.
    [[nodiscard]] bool hasDevice();
    [[nodiscard]] bool deviceOpen();
    // The name of the SDL back end last opened, empty without one.
    [[nodiscard]] std::string backend() const;
    // The sample rate and the samples a buffer of the device last opened.
    [[nodiscard]] std::pair<int, int> format() const;

private:
    // What SDL's audio thread and the device's two threads use. It outlives
    // this object when a sound server holds up a call at the end: the
    // program then ends without waiting for it.
    struct Device;

    [[nodiscard]] bool wantedAt(std::int64_t nowNanos);
    void tellWanted(bool wanted);
    void drain();

    std::shared_ptr<Device> device_;
    // The game's thread alone uses these.
    std::int64_t lastKeyNanos_ = std::numeric_limits<std::int64_t>::min() / 2;
    std::int64_t closeDeadlineNanos_ = SDL_AUDIO_NEVER;
    bool toldWanted_ = true;
    // Whether the device's threads were let start, and when (see tend).
    bool started_ = false;
    std::int64_t startNanos_ = std::numeric_limits<std::int64_t>::min() / 2;
    std::thread controlThread_;
    std::thread callThread_;
};

}  // namespace keilo
