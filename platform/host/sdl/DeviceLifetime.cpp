// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/sdl/DeviceLifetime.h"

namespace keilo {

// Holds the state machine that decides when the sound device is opened and closed. step() moves
// CLOSED to OPENING and OPEN to CLOSING and returns the call to make; the caller then reports the
// end through opened(), openFailed() or closed(), without which the phase stays put. Times of
// feeding, kept between steps, decide whether an open device counts as lost.
void DeviceLifetime::opened(std::int64_t nowNanos, bool tellsLosses) {
    phase_ = Phase::OPEN;
    tellsLosses_ = tellsLosses;
    openedAtNanos_ = nowNanos;
    lastFedNanos_ = std::numeric_limits<std::int64_t>::min();
    removed_ = false;
    fromBackendUp_ = false;
}

void DeviceLifetime::openFailed(std::int64_t nowNanos) {
    phase_ = Phase::CLOSED;
    // fromBackendUp_ keeps its value, so the retry takes the same route as the attempt that
    // failed.
    retryAtNanos_ = nowNanos + DEVICE_LIFETIME_RETRY_NANOS;
}

void DeviceLifetime::closed(std::int64_t nowNanos) {
    phase_ = Phase::CLOSED;
    // Lets the next step open again without a delay, if the device is wanted.
    retryAtNanos_ = nowNanos;
}

void DeviceLifetime::wasAway(std::int64_t nowNanos) {
    // A device not yet fed gets its whole first-feed time again; one already fed only has its gap
    // restarted and keeps its settling time.
    if (lastFedNanos_ == std::numeric_limits<std::int64_t>::min()) {
        openedAtNanos_ = nowNanos;
    } else {
        lastFedNanos_ = nowNanos;
    }
    // Time away must not count towards a call's bound either.
    callStartNanos_ = nowNanos;
}

DeviceLifetime::Loss DeviceLifetime::lossAt(std::int64_t nowNanos) const {
    if (removed_) return Loss::REMOVED;
    if (lastFedNanos_ == std::numeric_limits<std::int64_t>::min()) {
        return nowNanos - openedAtNanos_ >= DEVICE_LIFETIME_FIRST_FEED_NANOS ? Loss::NEVER_FED : Loss::NONE;
    }
    const bool settled = nowNanos - openedAtNanos_ >= DEVICE_LIFETIME_SETTLE_NANOS;
    // Opened at 0 s and last fed at 1.9 s, a device is lost at 2.5 s, when it has settled, not at
    // 2.4 s; last fed at 2.1 s, it is lost at 2.6 s.
    return !tellsLosses_ && settled && nowNanos - lastFedNanos_ >= DEVICE_LIFETIME_FEED_GAP_NANOS ? Loss::STOPPED_FEEDING : Loss::NONE;
}

DeviceLifetime::Step DeviceLifetime::startCall(Call call, std::int64_t nowNanos) {
    phase_ = call == Call::OPEN ? Phase::OPENING : Phase::CLOSING;
    callStartNanos_ = nowNanos;
    hangSaid_ = false;
    Step step;
    step.call = call;
    step.nextStepNanos = nowNanos + DEVICE_LIFETIME_LOOK_NANOS;
    return step;
}

DeviceLifetime::Step DeviceLifetime::step(std::int64_t nowNanos) {
    Step step;
    switch (phase_) {
        case Phase::CLOSED:
            if (!wanted_) return step;
            if (nowNanos < retryAtNanos_) {
                step.nextStepNanos = retryAtNanos_;
                return step;
            }
            step = startCall(Call::OPEN, nowNanos);
            step.fromBackendUp = fromBackendUp_;
            return step;
        case Phase::OPENING:
        case Phase::CLOSING:
            // Only reported: the phase stays, since a second call must not start while this one
            // runs.
            if (!hangSaid_ && nowNanos - callStartNanos_ >= DEVICE_LIFETIME_CALL_BOUND_NANOS) {
                hangSaid_ = true;
                step.callHangs = true;
            }
            step.nextStepNanos = nowNanos + DEVICE_LIFETIME_LOOK_NANOS;
            return step;
        case Phase::OPEN: {
            const Loss loss = lossAt(nowNanos);
            if (loss != Loss::NONE) {
                step = startCall(Call::CLOSE, nowNanos);
                step.loss = loss;
                // A device that was fed at least once keeps its back end in the running.
                step.giveUpBackend = loss == Loss::NEVER_FED;
                removed_ = false;
                // A device removed is opened again on its back end where
                // that still runs; SdlAudio sets SDL's PulseAudio back end,
                // which it shuts down with each device, up anew once its
                // server has a sink.
                fromBackendUp_ = loss != Loss::REMOVED;
                return step;
            }
            // fromBackendUp_ is false since opened(), so a later want opens the same back end
            // again.
            if (!wanted_) return startCall(Call::CLOSE, nowNanos);
            step.nextStepNanos = nowNanos + DEVICE_LIFETIME_LOOK_NANOS;
            return step;
        }
    }
    return step;
}

}  // namespace keilo
