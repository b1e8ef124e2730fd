// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/sdl/DeviceLifetime.h"

namespace keilo {
namespace {

constexpr std::int64_t MILLI = 1'000'000;

using Call = DeviceLifetime::Call;
using Loss = DeviceLifetime::Loss;

// What happens at a time, or a step with what it must say.
struct Event {
    enum Kind { WANT, UNWANT, OPENED, OPENED_TELLING, OPEN_FAILED, CLOSED, REMOVED, FED, AWAY, STEP };
    std::int64_t atMillis;
    Kind kind;
    Call call = Call::NONE;
    bool fromBackendUp = false;
    bool giveUpBackend = false;
    Loss loss = Loss::NONE;
    bool callHangs = false;
    // When the step after must come at the latest, from atMillis; -1: never.
    std::int64_t nextWithinMillis = DeviceLifetime::DEVICE_LIFETIME_LOOK_NANOS / MILLI;
};

Event at(std::int64_t millis, Event::Kind kind) { return {millis, kind}; }
Event stepAt(std::int64_t millis, Call call = Call::NONE, bool fromBackendUp = false) {
    return {millis, Event::STEP, call, fromBackendUp};
}
Event lostAt(std::int64_t millis, Loss loss) {
    return {millis, Event::STEP, Call::CLOSE, false, loss == Loss::NEVER_FED, loss};
}
Event hangsAt(std::int64_t millis) { return {millis, Event::STEP, Call::NONE, false, false, Loss::NONE, true}; }
Event idleAt(std::int64_t millis) { return {millis, Event::STEP, Call::NONE, false, false, Loss::NONE, false, -1}; }
Event waitsAt(std::int64_t millis, std::int64_t nextWithinMillis) {
    return {millis, Event::STEP, Call::NONE, false, false, Loss::NONE, false, nextWithinMillis};
}

struct LifeCase {
    const char* what;
    std::vector<Event> events;
};

class DeviceLives : public ::testing::TestWithParam<LifeCase> {};

TEST_P(DeviceLives, EachStepDoesWhatIsDue) {
    DeviceLifetime life(0);
    for (std::size_t i = 0; i < GetParam().events.size(); ++i) {
        const Event& e = GetParam().events[i];
        SCOPED_TRACE(::testing::Message() << "event " << i << " at " << e.atMillis << " ms");
        const std::int64_t now = e.atMillis * MILLI;
        switch (e.kind) {
            case Event::WANT:
                life.want(true);
                break;
            case Event::UNWANT:
                life.want(false);
                break;
            case Event::OPENED:
                life.opened(now, false);
                break;
            case Event::OPENED_TELLING:
                life.opened(now, true);
                break;
            case Event::OPEN_FAILED:
                life.openFailed(now);
                break;
            case Event::CLOSED:
                life.closed(now);
                break;
            case Event::REMOVED:
                life.removed();
                break;
            case Event::FED:
                life.fed(now);
                break;
            case Event::AWAY:
                life.wasAway(now);
                break;
            case Event::STEP: {
                const DeviceLifetime::Step step = life.step(now);
                EXPECT_EQ(step.call, e.call);
                EXPECT_EQ(step.fromBackendUp, e.fromBackendUp);
                EXPECT_EQ(step.giveUpBackend, e.giveUpBackend);
                EXPECT_EQ(step.loss, e.loss);
                EXPECT_EQ(step.callHangs, e.callHangs);
                if (e.nextWithinMillis < 0) {
                    EXPECT_EQ(step.nextStepNanos, DEVICE_LIFETIME_NEVER);
                } else {
                    EXPECT_GT(step.nextStepNanos, now);
                    EXPECT_LE(step.nextStepNanos, now + e.nextWithinMillis * MILLI);
                }
                break;
            }
        }
    }
}

constexpr std::int64_t BOUND = DeviceLifetime::DEVICE_LIFETIME_CALL_BOUND_NANOS / MILLI;
constexpr std::int64_t FIRST_FEED = DeviceLifetime::DEVICE_LIFETIME_FIRST_FEED_NANOS / MILLI;
constexpr std::int64_t GAP = DeviceLifetime::DEVICE_LIFETIME_FEED_GAP_NANOS / MILLI;
constexpr std::int64_t SETTLE = DeviceLifetime::DEVICE_LIFETIME_SETTLE_NANOS / MILLI;
constexpr std::int64_t RETRY = DeviceLifetime::DEVICE_LIFETIME_RETRY_NANOS / MILLI;

INSTANTIATE_TEST_SUITE_P(
    Lives, DeviceLives,
    ::testing::Values(
        LifeCase{"TheStartOpensFromTheBackendUp", {stepAt(0, Call::OPEN, true), stepAt(50)}},
        LifeCase{"ClosedOnceNotWantedThenAsleep",
                 {stepAt(0, Call::OPEN, true), at(20, Event::OPENED), at(30, Event::FED), at(1000, Event::UNWANT),
                  at(1000, Event::FED), stepAt(1000, Call::CLOSE), at(1010, Event::CLOSED), idleAt(1020)}},
        // A device closed in silence opens again on the back end it had.
        LifeCase{"ReopenedOnItsBackend",
                 {stepAt(0, Call::OPEN, true), at(20, Event::OPENED), at(30, Event::FED), at(1000, Event::FED),
                  at(1000, Event::UNWANT), stepAt(1000, Call::CLOSE), at(1010, Event::CLOSED), idleAt(9000), at(9000, Event::WANT),
                  stepAt(9000, Call::OPEN, false)}},
        LifeCase{"UnwantedWhileOpeningClosesOnceOpen",
                 {stepAt(0, Call::OPEN, true), at(10, Event::UNWANT), stepAt(10), at(40, Event::OPENED),
                  stepAt(40, Call::CLOSE)}},
        // A call that hangs is said once, at the bound; the policy goes on
        // looking and takes the device when the call ends at last.
        LifeCase{"AnOpeningThatHangsIsSaidOnce",
                 {stepAt(0, Call::OPEN, true), stepAt(BOUND - 1), hangsAt(BOUND), stepAt(BOUND + 100),
                  stepAt(60'000), at(60'000, Event::OPENED), at(60'001, Event::FED), stepAt(60'002)}},
        LifeCase{"AClosingThatHangsIsSaidOnce",
                 {stepAt(0, Call::OPEN, true), at(10, Event::OPENED), at(11, Event::FED), at(500, Event::UNWANT),
                  stepAt(500, Call::CLOSE), stepAt(500 + BOUND - 1), hangsAt(500 + BOUND), stepAt(600 + BOUND),
                  at(30'000, Event::CLOSED), idleAt(30'000)}},
        // Every back end failed: tried again after a pause while wanted,
        // from the back end up; not at all once not wanted.
        LifeCase{"RetriedAfterAPauseWhileWanted",
                 {stepAt(0, Call::OPEN, true), at(5, Event::OPEN_FAILED), waitsAt(6, RETRY),
                  stepAt(5 + RETRY - 1), stepAt(5 + RETRY, Call::OPEN, true)}},
        LifeCase{"NoRetryOnceUnwanted",
                 {stepAt(0, Call::OPEN, true), at(5, Event::OPEN_FAILED), at(100, Event::UNWANT),
                  idleAt(5 + RETRY)}},
        // A device removed is closed and opened again at once on its back
        // end, tried again there while it fails; one whose audio thread
        // stopped asking for samples, from the back end up.
        LifeCase{"RemovedIsOpenedAgainOnItsBackend",
                 {stepAt(0, Call::OPEN, true), at(10, Event::OPENED), at(12, Event::FED), at(300, Event::REMOVED),
                  lostAt(300, Loss::REMOVED), at(320, Event::CLOSED), stepAt(320, Call::OPEN, false),
                  at(330, Event::OPEN_FAILED), stepAt(330 + RETRY - 1), stepAt(330 + RETRY, Call::OPEN, false)}},
        LifeCase{"StoppedFeedingIsOpenedAgain",
                 {stepAt(0, Call::OPEN, true), at(10, Event::OPENED), at(3000, Event::FED), stepAt(3000 + GAP - 1),
                  lostAt(3000 + GAP, Loss::STOPPED_FEEDING), at(3600, Event::CLOSED), stepAt(3600, Call::OPEN, true)}},
        // A new stream on an idle PulseAudio null sink is asked for samples
        // in bursts at first.
        LifeCase{"GapsWhileSettlingAreNoLoss",
                 {stepAt(0, Call::OPEN, true), at(10, Event::OPENED), at(20, Event::FED), stepAt(10 + SETTLE - 1),
                  at(10 + SETTLE, Event::FED), stepAt(10 + SETTLE + GAP - 1),
                  lostAt(10 + SETTLE + GAP, Loss::STOPPED_FEEDING)}},
        // A device that opens but never plays is given up for the next back
        // end; a slow first callback within the limit is not.
        LifeCase{"NeverFedGivesTheBackendUp",
                 {stepAt(0, Call::OPEN, true), at(10, Event::OPENED), stepAt(10 + FIRST_FEED - 1),
                  lostAt(10 + FIRST_FEED, Loss::NEVER_FED), at(3100, Event::CLOSED), stepAt(3100, Call::OPEN, true)}},
        // A back end that tells its losses is judged by what it tells, and
        // by whether it plays at all.
        LifeCase{"ABackendThatTellsIsNotJudgedByGaps",
                 {stepAt(0, Call::OPEN, true), at(10, Event::OPENED_TELLING), at(20, Event::FED),
                  stepAt(20 + SETTLE + 4 * GAP), at(9000, Event::REMOVED), lostAt(9000, Loss::REMOVED)}},
        LifeCase{"ABackendThatTellsMustStillPlay",
                 {stepAt(0, Call::OPEN, true), at(10, Event::OPENED_TELLING), stepAt(10 + FIRST_FEED - 1),
                  lostAt(10 + FIRST_FEED, Loss::NEVER_FED)}},
        LifeCase{"ASlowFirstCallbackIsNoLoss",
                 {stepAt(0, Call::OPEN, true), at(10, Event::OPENED), at(2010, Event::FED), stepAt(2100),
                  at(10 + SETTLE, Event::FED), stepAt(10 + SETTLE), stepAt(10 + SETTLE + GAP - 1)}},
        // Lost while nobody wants it: closed, and left closed.
        LifeCase{"LostWhileUnwantedStaysClosed",
                 {stepAt(0, Call::OPEN, true), at(10, Event::OPENED), at(11, Event::FED), at(200, Event::UNWANT),
                  at(200, Event::REMOVED), lostAt(200, Loss::REMOVED), at(210, Event::CLOSED), idleAt(210),
                  at(5000, Event::WANT), stepAt(5000, Call::OPEN, false)}},
        // The program itself away: no callback came meanwhile, and none
        // could; the device is not lost for that, nor a call said to hang.
        LifeCase{"AwayIsNoLoss",
                 {stepAt(0, Call::OPEN, true), at(10, Event::OPENED), at(20, Event::FED), at(5000, Event::AWAY),
                  stepAt(5000), stepAt(5000 + GAP - 1), lostAt(5000 + GAP, Loss::STOPPED_FEEDING)}},
        LifeCase{"AwayBeforeTheFirstCallback",
                 {stepAt(0, Call::OPEN, true), at(10, Event::OPENED), at(8000, Event::AWAY), stepAt(8000),
                  stepAt(8000 + FIRST_FEED - 1), lostAt(8000 + FIRST_FEED, Loss::NEVER_FED)}},
        LifeCase{"AwayDuringACall",
                 {stepAt(0, Call::OPEN, true), at(1500, Event::AWAY), stepAt(1500 + BOUND - 1),
                  hangsAt(1500 + BOUND)}},
        // A removal told while no device is open is of an old one.
        LifeCase{"ARemovalWhileClosedIsOfAnOldDevice",
                 {stepAt(0, Call::OPEN, true), at(5, Event::REMOVED), at(10, Event::OPENED), at(11, Event::FED),
                  stepAt(20)}},
        // A callback of the old device, told late, is no feed of the new.
        LifeCase{"AnOldFeedDoesNotCountForTheNext",
                 {stepAt(0, Call::OPEN, true), at(10, Event::OPENED), at(20, Event::FED), at(30, Event::UNWANT),
                  stepAt(30, Call::CLOSE), at(40, Event::CLOSED), at(50, Event::WANT), stepAt(50, Call::OPEN, false),
                  at(60, Event::OPENED), at(20, Event::FED), stepAt(60 + FIRST_FEED - 1),
                  lostAt(60 + FIRST_FEED, Loss::NEVER_FED)}}),
    [](const ::testing::TestParamInfo<LifeCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace keilo
