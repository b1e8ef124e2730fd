// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/host/headless/HeadlessHost.h"

namespace keilo {
namespace {

// Checks the key queue, the key texts, the tick clock and the random generator, first as plain
// values and then joined through a Platform on a HeadlessHost. The host starts at a chosen
// nanosecond and its time moves on through delays, sleeps and polls of an empty keyboard, so the
// tests can demand exact times. Keys are scheduled with typeAt before the clock reaches them and
// are read back by polling. The clock counts ticks of 65536 / 1193180 s, and its seconds since
// midnight are the kind of value that seeds the dice.
constexpr std::int64_t SECOND = NANOS_PER_SECOND;
constexpr std::int64_t MILLISECOND = SECOND / 1000;
// Times count from the midnight before the start, so values past DAY fall on later days. The
// factor SECOND is 64 bits wide, which DAY needs with its 86,400,000,000,000 ns.
constexpr std::int64_t NOON = 12 * 3600 * SECOND;
constexpr std::int64_t DAY = 24 * 3600 * SECOND;

// Gives one-character keys with consecutive codes: 20 from 'a' end at 't', and 21 from 'A' end at
// 'U'.
std::vector<std::string> letters(char first, int count) {
    std::vector<std::string> keys;
    keys.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) keys.emplace_back(1, static_cast<char>(first + i));
    return keys;
}

TEST(KeyQueue, KeepsTypingOrderAndDropsTheSixteenthKey) {
    KeyQueue queue;
    const auto keys = letters('a', 16);
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(queue.push(keys[i])) << keys[i];
    // A full queue refuses the newest key, here 'p', and leaves the 15 stored ones as they were.
    EXPECT_FALSE(queue.push(keys[15]));
    EXPECT_EQ(queue.size(), 15U);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(queue.pop(), keys[i]);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.pop(), "");
    // A second pop shows that taking from an empty queue does not disturb it.
    EXPECT_EQ(queue.pop(), "");
}

// Taking keys out makes room again, also when the stored keys wrap round.
TEST(KeyQueue, KeepsOrderWhenKeysAreTakenAndTypedInTurn) {
    KeyQueue queue;
    const auto keys = letters('A', 21);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(queue.push(keys[i]));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(queue.pop(), keys[i]);
    // Five keys are left, so these ten fill the queue to 15 again and the next push has to fail.
    for (int i = 10; i < 20; ++i) EXPECT_TRUE(queue.push(keys[i])) << keys[i];
    EXPECT_FALSE(queue.push(keys[20]));
    for (int i = 5; i < 20; ++i) EXPECT_EQ(queue.pop(), keys[i]);
    EXPECT_EQ(queue.pop(), "");
}

TEST(KeyTexts, KeysWithoutACharacterAreAZeroAndTheScanCode) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"cursor up", std::string(KEY_UP), std::string("\0H", 2)},
        {"cursor down", std::string(KEY_DOWN), std::string("\0P", 2)},
        {"cursor left", std::string(KEY_LEFT), std::string("\0K", 2)},
        {"cursor right", std::string(KEY_RIGHT), std::string("\0M", 2)},
        {"F1", functionKey(1), std::string("\0;", 2)},
        {"F10", functionKey(10), std::string("\0D", 2)},
        {"ESC", std::string(KEY_ESC), std::string(1, 27)},
        {"SPACE", std::string(KEY_SPACE), std::string(1, 32)},
        {"ENTER", std::string(KEY_ENTER), std::string(1, 13)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, c.expected);
        // Both bytes go in as one key and come out in one pop, so the queue must hold whole texts
        // and not stop at the zero byte.
        KeyQueue queue;
        ASSERT_TRUE(queue.push(c.text));
        EXPECT_EQ(queue.pop(), c.expected);
    }
    // The zero byte in front is what tells cursor down from a typed letter P.
    EXPECT_NE(std::string(KEY_DOWN), "P");
}

// Twenty keys arrive before the game polls: the buffer keeps the first 15.
TEST(KeyboardOnHeadlessHost, TwentyKeysAtOnceGiveTheFirstFifteenInOrder) {
    HeadlessHost host(NOON);
    Platform platform(host);
    const auto keys = letters('a', 20);
    // Keys scheduled for the same nanosecond arrive in the order of these calls.
    for (const auto& key : keys) host.typeAt(NOON, key);
    host.typeAt(NOON + 10 * SECOND, "z");

    for (int i = 0; i < 15; ++i) EXPECT_EQ(platform.keyboard.pollKey(), keys[i]);
    EXPECT_EQ(host.droppedKeys(), 5U);
    // An empty buffer gives nothing at once; the poll after that dozes until
    // the next key is typed and gives it.
    EXPECT_EQ(platform.keyboard.pollKey(), "");
    EXPECT_EQ(host.clockNanos(), NOON);
    EXPECT_EQ(platform.keyboard.pollKey(), "z");
    EXPECT_EQ(host.clockNanos(), NOON + 10 * SECOND);
    EXPECT_EQ(host.droppedKeys(), 5U);
}

TEST(KeyboardOnHeadlessHost, KeysTypedDuringADelayAreKept) {
    HeadlessHost host(NOON);
    Platform platform(host);
    host.typeAt(NOON + SECOND / 2, "P");
    host.typeAt(NOON + SECOND, KEY_DOWN);
    // The delay lasts at least 35 tick periods, about 1.92 s, so both keys arrive before it ends.
    platform.clock.delaySeconds(2);
    EXPECT_EQ(platform.keyboard.pollKey(), "P");
    EXPECT_EQ(platform.keyboard.pollKey(), KEY_DOWN);
}

TEST(Clock, TicksAt1193180Per65536Seconds) {
    EXPECT_EQ(Clock::ticksAt(0), 0);
    // One second is 18.2 ticks, and only whole ticks count.
    EXPECT_EQ(Clock::ticksAt(SECOND), 18);
    EXPECT_EQ(Clock::ticksAt(65536 * SECOND), 1193180);
    EXPECT_EQ(Clock::ticksAt(65536 * SECOND - 1), 1193179);
    EXPECT_EQ(Clock::tickStartNanos(1193180), 65536 * SECOND);
    EXPECT_EQ(Clock::ticksAt(NOON), 43200LL * 1193180 / 65536);
    // A day in nanoseconds times 1193180 is about 1.03e20, more than 64 bits hold, so the
    // conversion cannot simply multiply first. The expected value works in seconds and stays
    // small.
    EXPECT_EQ(Clock::ticksAt(DAY), 86400LL * 1193180 / 65536);
    // A day is 1573040.04 ticks, so its last tick begins about 2.1 ms before midnight and this
    // nanosecond already belongs to it.
    EXPECT_EQ(Clock::ticksAt(DAY - 1), 86400LL * 1193180 / 65536);
    EXPECT_EQ(Clock::ticksForSeconds(2), 36);
    // Delays round to the nearest tick: 3 s are 54.62 ticks and become 55, while 2 s are 36.41 and
    // become 36.
    EXPECT_EQ(Clock::ticksForSeconds(3), 55);
    EXPECT_EQ(Clock::ticksForSeconds(0), 0);
}

TEST(Clock, TickStartIsTheFirstNanosecondOfItsTick) {
    const std::int64_t lastTickOfDay = 86400LL * 1193180 / 65536;
    const std::int64_t ticks[] = {0, 1, 2, 17, 18, 786432, 786520, lastTickOfDay - 1, lastTickOfDay, lastTickOfDay + 1};
    for (const std::int64_t tick : ticks) {
        SCOPED_TRACE(tick);
        const std::int64_t start = Clock::tickStartNanos(tick);
        EXPECT_EQ(Clock::ticksAt(start), tick);
        // For tick 0 this asks for the time -1 ns and expects tick -1, so the division has to
        // round down and not towards zero.
        EXPECT_EQ(Clock::ticksAt(start - 1), tick - 1);
        // A tick lasts 65536 / 1193180 s, about 54.925 ms.
        EXPECT_NEAR(static_cast<double>(Clock::tickStartNanos(tick + 1) - start), 65536e9 / 1193180, 1.0);
    }
}

TEST(Clock, SecondsSinceMidnightFollowTheTickCount) {
    HeadlessHost host(NOON);
    Platform platform(host);
    const double seconds = platform.clock.secondsSinceMidnight();
    EXPECT_LE(seconds, 43200.0);
    // Noon is 786520.02 ticks; the whole ticks give about 43199.9989 s, less than one tick short.
    EXPECT_GT(seconds, 43200.0 - 65536.0 / 1193180);
    EXPECT_EQ(platform.clock.tickCount(), Clock::ticksAt(NOON));
}

// The tick count that waits run on goes on past midnight; the time of day
// that seeds the dice starts again from 0 there (the PC's count already at
// 0x1800B0 ticks, a moment before), on the second midnight too.
TEST(Clock, TicksSinceMidnightWrapWhileTheTickCountGoesOn) {
    struct Case {
        std::int64_t nanos;
        std::int64_t tickCount;
        std::int64_t sinceMidnight;
    };
    // The third column is the count modulo 1573040: 1573131 leaves 91, and 3146098 leaves 18 after
    // two days. The rows stand in time order because they share one host whose clock runs on.
    const Case cases[] = {
        {DAY - 5 * SECOND, 1572949, 1572949},
        {DAY - 3 * MILLISECOND, 1573039, 1573039},
        {DAY - 1, 1573040, 0},
        {DAY, 1573040, 0},
        {DAY + 5 * SECOND, 1573131, 91},
        {2 * DAY + SECOND, 3146098, 18},
    };
    HeadlessHost host(DAY - 5 * SECOND);
    Platform platform(host);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nanos);
        host.sleepUntil(c.nanos);
        EXPECT_EQ(platform.clock.tickCount(), c.tickCount);
        EXPECT_EQ(platform.clock.ticksSinceMidnight(), c.sinceMidnight);
        EXPECT_DOUBLE_EQ(platform.clock.secondsSinceMidnight(), static_cast<double>(c.sinceMidnight) * 65536 / 1193180);
    }
}

// The first tick change may come at any moment after the call, so the delay
// lasts between n - 1 and n tick periods, whatever the phase at the start.
TEST(Clock, DelayWaitsForWholeTickChangesFromAnyStartPhase) {
    struct Case {
        double seconds;
        std::int64_t changes;
    };
    const Case cases[] = {{2, 36}, {3, 55}};
    const std::int64_t period = Clock::tickStartNanos(1);
    // Tick starts lie 54925493 or 54925494 ns apart, so the last phase may fall on the final
    // nanosecond of a tick or already on the next one.
    const std::int64_t phases[] = {0, 1, period / 4, period / 2, period - 2, period - 1};
    // The last start crosses midnight, where the time of day wraps.
    const std::int64_t firstTicks[] = {0, Clock::ticksAt(NOON), Clock::ticksAt(DAY) - 20};
    for (const Case& c : cases) {
        for (const std::int64_t firstTick : firstTicks) {
            for (const std::int64_t phase : phases) {
                const std::int64_t start = Clock::tickStartNanos(firstTick) + phase;
                SCOPED_TRACE("delay " + std::to_string(c.seconds) + " s from " + std::to_string(start) + " ns");
                HeadlessHost host(start);
                Platform platform(host);
                platform.clock.delaySeconds(c.seconds);
                const std::int64_t end = host.clockNanos();
                EXPECT_EQ(Clock::ticksAt(end) - Clock::ticksAt(start), c.changes);
                // Tick starts fall on whole nanoseconds, so allow 1 ns over.
                const std::int64_t elapsedScaled = (end - start) * TIMER_INPUT_HZ;
                // Both sides are multiplied out to compare whole numbers without rounding. For 2 s
                // the bounds are 35 and 36 periods, about 1.92 and 1.98 s.
                EXPECT_GE(elapsedScaled, (c.changes - 1) * TIMER_TICK_DIVISOR * SECOND);
                EXPECT_LE(elapsedScaled, c.changes * TIMER_TICK_DIVISOR * SECOND + TIMER_INPUT_HZ);
            }
        }
    }
}

TEST(Clock, DelayOfNoTicksReturnsAtOnce) {
    // 0.02 s is 0.36 of a tick and rounds to none. The start lies inside a tick, so waiting for
    // even one change would move the clock.
    for (const double seconds : {0.0, 0.02}) {
        SCOPED_TRACE(seconds);
        HeadlessHost host(NOON + 12345);
        Platform platform(host);
        platform.clock.delaySeconds(seconds);
        EXPECT_EQ(host.clockNanos(), NOON + 12345);
    }
}

TEST(Random, FromStateZeroFollowsTheGeneratorSequence) {
    Random random;
    random.setState(0);
    // Each state is the one before times 134775813 plus 1, modulo 2^32.
    const std::uint32_t states[] = {1, 134775814, 3698175007U, 870078620};
    std::vector<double> results;
    for (const std::uint32_t expected : states) {
        results.push_back(random.randomUnit());
        EXPECT_EQ(random.state(), expected);
    }
    EXPECT_EQ(results[0], 0.0);
    // The result is the new state without its lowest bit, over 2^31: 134775814 halves to 67387907.
    // State 1 halves to 0, hence the 0.0 before it.
    EXPECT_EQ(results[1], 67387907.0 / 2147483648.0);
    EXPECT_NEAR(results[1], 0.03138, 0.00001);
}

TEST(Random, FromStateZeroTheFirstEightDiceAre11622521) {
    Random random;
    std::vector<int> dice;
    dice.reserve(8);
    // A new Random starts from state 0. A die is the whole part of six times the result, plus 1:
    // the third result, about 0.861, gives 5.17 and so a 6.
    for (int i = 0; i < 8; ++i) dice.push_back(dieFromUnit(random.randomUnit()));
    EXPECT_EQ(dice, (std::vector<int>{1, 1, 6, 2, 2, 5, 2, 1}));
}

TEST(Random, SameStateGivesTheSameSequence) {
    Random first, second;
    first.setState(0xDEADBEEF);
    second.setState(0xDEADBEEF);
    for (int i = 0; i < 100; ++i) {
        const double u = first.randomUnit();
        ASSERT_EQ(u, second.randomUnit());
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        // Results are whole multiples of 2^-31, and scaling by a power of two is exact in a
        // double.
        ASSERT_EQ(u * 2147483648.0, std::floor(u * 2147483648.0));
    }
}

// The largest result of the generator is 1 - 2^-31; in single precision it
// would round to 1 and give a 7.
TEST(Random, DieValuesStayWithinOneToSix) {
    const double largest = 1.0 - std::ldexp(1.0, -31);
    EXPECT_EQ(dieFromUnit(largest), 6);
    EXPECT_EQ(dieFromUnit(0.0), 1);
    Random random;
    // The state is set one step early because randomUnit advances it before forming the result.
    random.setState(0x4D60AE66);  // 0x4D60AE66 * 134775813 + 1 = 2^32 - 1 modulo 2^32
    EXPECT_EQ(random.randomUnit(), largest);
    EXPECT_EQ(random.state(), 0xFFFFFFFFU);
}

TEST(Random, SeedIsTheSinglePrecisionEncodingOfTheSeconds) {
    struct Case {
        double seconds;
        std::uint32_t state;
    };
    // The state is the bit pattern of the float, not its whole part. Near 86400 floats lie 1/128
    // apart, so 86399.99 goes to 86399.9921875.
    const Case cases[] = {
        {43200.0, 0x4728C000},
        {1.5, 0x3FC00000},
        {0.1, 0x3DCCCCCD},
        {86399.99, 0x47A8BFFF},  // rounded to the nearest float, not truncated
        {0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        Random random;
        // A state other than 0 is set first, or the 0.0 row would pass even if seeding changed
        // nothing.
        random.setState(12345);
        random.seedFromClock(c.seconds);
        EXPECT_EQ(random.state(), c.state);
    }
}

}  // namespace
}  // namespace keilo
