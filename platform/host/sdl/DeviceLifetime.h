// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace keilo {

inline constexpr std::int64_t DEVICE_LIFETIME_NEVER = std::numeric_limits<std::int64_t>::max();

// When the sound device is opened and closed, apart from the calls that do
// it: what happened goes in (the game wants the device or not, a call ended,
// the device was removed, the audio thread asked for samples), and step()
// says what to do now. All times are on a monotonic clock of the caller's.
//
// One call runs at a time, on a thread that may wait on a sound server for
// ever: the policy never waits for it, says once when a call has taken
// longer than DEVICE_LIFETIME_CALL_BOUND_NANOS, and goes on when it ends.
// An open device that stops asking for samples, or never starts, is closed
// and opened again from its back end up: a server that restarted is found
// again, and a back end that opens but never plays is given up for the next.
// One that SDL reports removed is opened again on its back end.
class DeviceLifetime {
public:
    // How long an open or close may take before it is said to hang.
    static constexpr std::int64_t DEVICE_LIFETIME_CALL_BOUND_NANOS = 2'000'000'000;
    // How long an open device may take to ask for its first samples: a
    // PulseAudio null sink idle before lets a new stream through only at its
    // next wakeup, up to 2 s later.
    static constexpr std::int64_t DEVICE_LIFETIME_FIRST_FEED_NANOS = 3'000'000'000;
    // How long a device that played may go without asking for samples
    // before it is taken for lost, where its back end does not tell: the
    // audio thread asks every few ms. SDL does not tell of a native PipeWire
    // server that went: its callbacks just stop.
    static constexpr std::int64_t DEVICE_LIFETIME_FEED_GAP_NANOS = 500'000'000;
    // How long after the opening the gaps are not judged: a PulseAudio null
    // sink idle before asks a new stream for samples in bursts seconds
    // apart at first.
    static constexpr std::int64_t DEVICE_LIFETIME_SETTLE_NANOS = 2'500'000'000;
    // After every back end failed, how long before the next try while the
    // device is wanted: the next cue after a server came back is heard
    // within this and an opening.
    static constexpr std::int64_t DEVICE_LIFETIME_RETRY_NANOS = 500'000'000;
    // How often the policy looks while a device is wanted, open or being
    // opened or closed.
    static constexpr std::int64_t DEVICE_LIFETIME_LOOK_NANOS = 100'000'000;

    enum class Phase { CLOSED, OPENING, OPEN, CLOSING };
    enum class Call { NONE, OPEN, CLOSE };
    // Why an open device is being closed.
    enum class Loss { NONE, REMOVED, STOPPED_FEEDING, NEVER_FED };

    struct Step {
        Call call = Call::NONE;
        // With an open: shut the back ends down and walk them from the
        // first, leaving out those given up.
        bool fromBackendUp = false;
        // With a close: give the back end in use up for the rest of the run.
        bool giveUpBackend = false;
        // With a close: why the device is lost, for the line on stderr.
        Loss loss = Loss::NONE;
        // The call under way has just passed the bound: say so once.
        bool callHangs = false;
        // When to step again, whatever else comes.
        std::int64_t nextStepNanos = DEVICE_LIFETIME_NEVER;
    };

    // At `nowNanos` the first opening is wanted: the device runs from the
    // start, for the linger after it.
    explicit DeviceLifetime(std::int64_t nowNanos) : retryAtNanos_(nowNanos) {}

    void want(bool wanted) { wanted_ = wanted; }
    // A device whose back end tells of its losses (SDL reports it removed)
    // is not judged by the gaps between its callbacks: a PulseAudio server
    // stopped for a while holds them up, and the device plays on after it.
    void opened(std::int64_t nowNanos, bool tellsLosses);
    // The opening failed: on every back end, or on the one in use. It is
    // tried again the same way after DEVICE_LIFETIME_RETRY_NANOS.
    void openFailed(std::int64_t nowNanos);
    void closed(std::int64_t nowNanos);
    // The device in use is gone (the server or the sink went away).
    void removed() { removed_ = phase_ == Phase::OPEN; }
    // The audio thread asked for samples at `atNanos`; a time before the
    // device last opened is of an earlier device.
    void fed(std::int64_t atNanos) {
        if (atNanos >= openedAtNanos_) lastFedNanos_ = std::max(lastFedNanos_, atNanos);
    }
    // The process itself did not run for a while (stopped, frozen, asleep):
    // a device that did not ask for samples meanwhile is not lost for it.
    void wasAway(std::int64_t nowNanos);

    [[nodiscard]] Step step(std::int64_t nowNanos);
    [[nodiscard]] Phase phase() const { return phase_; }
    [[nodiscard]] bool wanted() const { return wanted_; }

private:
    [[nodiscard]] Step startCall(Call call, std::int64_t nowNanos);
    [[nodiscard]] Loss lossAt(std::int64_t nowNanos) const;

    Phase phase_ = Phase::CLOSED;
    bool wanted_ = true;
    bool removed_ = false;
    // The next open walks the back ends from the first.
    bool fromBackendUp_ = true;
    // The device closing was lost: it is opened again at once if wanted.
    bool reopenAtOnce_ = false;
    bool hangSaid_ = false;
    bool tellsLosses_ = false;
    std::int64_t retryAtNanos_;
    std::int64_t callStartNanos_ = 0;
    std::int64_t openedAtNanos_ = 0;
    std::int64_t lastFedNanos_ = std::numeric_limits<std::int64_t>::min();
};

}  // namespace keilo
