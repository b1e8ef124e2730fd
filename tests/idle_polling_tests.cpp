// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Game.h"
#include "platform/IdlePolling.h"
#include "platform/Platform.h"
#include "platform/host/headless/HeadlessHost.h"

namespace keilo {
namespace {

constexpr std::int64_t MILLI = 1'000'000;
constexpr std::int64_t NOON = 12 * 3600 * NANOS_PER_SECOND;

TEST(IdlePolling, OnlyAnEmptyPollAfterAnEmptyPollWithNothingDrawnIsIdle) {
    const struct {
        const char* name = nullptr;
        PollSight previous, now;
        bool idle = false;
    } cases[] = {
        {"empty after empty, nothing drawn", {true, 7}, {true, 7}, true},
        {"empty after empty, drawn in between", {true, 7}, {true, 8}, false},
        {"empty after a key", {false, 7}, {true, 7}, false},
        {"a key after empty", {true, 7}, {false, 7}, false},
        {"a key after a key", {false, 7}, {false, 7}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pollIsIdle(c.previous, c.now), c.idle);
    }
}

// A host that notes the deadline of every doze.
class DozeDeadlineHost : public HeadlessHost {
public:
    DozeDeadlineHost() : HeadlessHost(NOON) {}
    void waitForInput(std::int64_t deadlineNanos) override {
        deadlines.push_back(deadlineNanos);
        HeadlessHost::waitForInput(deadlineNanos);
    }
    std::vector<std::int64_t> deadlines;
};

// A loop that only polls dozes from its second empty poll on, with no limit:
// however late the key comes, the second poll returns it at the key's time,
// and nothing else ends the doze. One that draws between its polls never
// dozes.
TEST(IdlePolling, AnIdleLoopDozesUntilTheKeyHoweverLateItComes) {
    for (const std::int64_t keyAfter : {50 * MILLI, 3600 * NANOS_PER_SECOND, 3 * NANOS_PER_DAY}) {
        SCOPED_TRACE(keyAfter);
        DozeDeadlineHost host;
        Platform platform(host);
        host.typeAt(NOON + keyAfter, "a");
        EXPECT_EQ(platform.keyboard.pollKey(), "");
        EXPECT_EQ(host.clockNanos(), NOON);
        EXPECT_EQ(platform.keyboard.pollKey(), "a");
        EXPECT_EQ(host.clockNanos(), NOON + keyAfter);
        EXPECT_EQ(host.deadlines, std::vector<std::int64_t>{HOST_NO_DEADLINE});
    }

    DozeDeadlineHost host;
    Platform platform(host);
    host.typeAt(NOON + 500 * MILLI, "b");
    for (int pass = 0; pass < 100; ++pass) {
        platform.screen.fillBox(0, 0, 9, 9, pass % 2 == 0 ? COLOR_GREEN : COLOR_WHITE);
        EXPECT_EQ(platform.keyboard.pollKey(), "");
    }
    EXPECT_EQ(host.clockNanos(), NOON);
    EXPECT_TRUE(host.deadlines.empty());
}

// The headless host's wait for a key ends at the key, or at a deadline the
// caller set if that comes first; without one only the key ends it.
TEST(IdlePolling, AWaitForAKeyEndsAtTheKeyOrTheCallersDeadline) {
    const struct {
        const char* name = nullptr;
        std::int64_t deadline = 0;
        std::int64_t keyAt = 0;
        std::int64_t endsAt = 0;
        bool key = false;
    } cases[] = {
        {"no deadline, a key an hour on", HOST_NO_DEADLINE, NOON + 3600 * NANOS_PER_SECOND,
         NOON + 3600 * NANOS_PER_SECOND, true},
        {"a deadline before the key", NOON + 2 * NANOS_PER_SECOND, NOON + 3600 * NANOS_PER_SECOND,
         NOON + 2 * NANOS_PER_SECOND, false},
        {"a key before the deadline", NOON + 2 * NANOS_PER_SECOND, NOON + 50 * MILLI, NOON + 50 * MILLI, true},
        {"a key already typed", HOST_NO_DEADLINE, NOON, NOON, true},
        {"a deadline already passed", NOON - 1, NOON + 50 * MILLI, NOON, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessHost host(NOON);
        Platform platform(host);
        host.typeAt(c.keyAt, "k");
        host.waitForInput(c.deadline);
        EXPECT_EQ(host.clockNanos(), c.endsAt);
        EXPECT_EQ(platform.keyboard.queue().empty(), !c.key);
    }
}

// Every doze of a whole game, with what the game was doing: the dice of a
// deal or of a double-up are due from the key that starts them (SPACE, or
// the guess) until the last of them has landed.
class DozeWatchingHost : public HeadlessHost {
public:
    DozeWatchingHost() : HeadlessHost(NOON) {}
    void watch(const GameState& state) { state_ = &state; }

    void waitForInput(std::int64_t deadlineNanos) override {
        const GameState& s = *state_;
        const bool guessed = s.lastKey == "E" || s.lastKey == "e" || s.lastKey == "S" || s.lastKey == "s";
        if (s.rollPhase != 0 || (s.doubleUpActive == 1 && guessed)) ++dozesWithDiceDue;
        HeadlessHost::waitForInput(deadlineNanos);
    }

    int dozesWithDiceDue = 0;

private:
    const GameState* state_ = nullptr;
};

TEST(IdlePolling, DealsAndDoubleUpsNeverDoze) {
    DozeWatchingHost host;
    Platform platform(host);
    Game game(platform);
    host.watch(game.state());
    // Deals, doubles every win and guesses, collects now and then; a lost
    // game is started again from the menu.
    const std::vector<std::string> keys = {" ", "T", "E", " ", "T", "S", "V", "x", " ", "T", "e", "t", "s", "\r"};
    int step = 0;
    int deals = 0;
    int doubleUps = 0;
    host.setIdleHandler([&] {
        if (step == 600) return;
        const std::string& key = keys[static_cast<std::size_t>(step++) % keys.size()];
        if (key == " ") ++deals;
        if (game.state().doubleUpActive == 1 && (key == "E" || key == "e" || key == "S" || key == "s")) ++doubleUps;
        host.typeAt(host.clockNanos() + MILLI, key);
    });
    game.run();
    EXPECT_GT(deals, 50);
    EXPECT_GT(doubleUps, 10);
    EXPECT_EQ(host.dozesWithDiceDue, 0);
}

}  // namespace
}  // namespace keilo

namespace keilo {
namespace {

// The whole game as the player meets it whenever a key reaches a doze: the
// time and the picture. With `dozeLimit` the host cuts every doze short
// after that long, as a host that woke on a timer of its own would; without,
// only the key ends it.
class KeyArrivalHost : public HeadlessHost {
public:
    explicit KeyArrivalHost(std::optional<std::int64_t> dozeLimit) : HeadlessHost(NOON), dozeLimit_(dozeLimit) {}

    void waitForInput(std::int64_t deadlineNanos) override {
        if (dozeLimit_) deadlineNanos = std::min(deadlineNanos, clockNanos() + *dozeLimit_);
        HeadlessHost::waitForInput(deadlineNanos);
        if (clockNanos() != nextKeyAt) return;
        const Screen& shown = screen();
        const std::string_view pixels(reinterpret_cast<const char*>(shown.pixels()),
                                      static_cast<std::size_t>(shown.width()) * shown.height());
        arrivals.emplace_back(clockNanos(), std::hash<std::string_view>{}(pixels));
    }

    std::int64_t nextKeyAt = 0;
    std::vector<std::pair<std::int64_t, std::size_t>> arrivals;

private:
    std::optional<std::int64_t> dozeLimit_;
};

struct Session {
    std::vector<std::pair<std::int64_t, std::size_t>> arrivals;
    int status = -1;
    ScreenMode endMode = SCREEN_GRAPHICS;
};

// Plays the same keys, each typed a minute after the game has begun to doze
// with nothing left to type: deals, wins doubled and collected, losses, the
// menu and the speed setting, a new game once the money is gone, and the exit
// at last.
Session playKeysAMinuteApart(std::optional<std::int64_t> dozeLimit) {
    const std::vector<std::string> keys = {" ", "T", "E", " ", "T", "S", "V", "x", " ", "T", "e", "t", "s", "\r",
                                           "\x1b", std::string(KEY_DOWN), std::string(KEY_DOWN), std::string(KEY_DOWN),
                                           std::string(KEY_DOWN), "\r", std::string(KEY_RIGHT), std::string(KEY_LEFT),
                                           std::string(KEY_LEFT), std::string(KEY_UP), "\x1b", "p", " ", "V", " ",
                                           "\x1b", std::string(KEY_UP), "\r", " "};
    KeyArrivalHost host(dozeLimit);
    Platform platform(host);
    Game game(platform);
    std::size_t step = 0;
    host.setIdleHandler([&] {
        if (step == 20 * keys.size()) return;
        host.nextKeyAt = host.clockNanos() + 60 * NANOS_PER_SECOND;
        host.typeAt(host.nextKeyAt, keys[step++ % keys.size()]);
    });
    Session session;
    session.status = game.run();
    session.arrivals = host.arrivals;
    session.endMode = platform.screen.mode();
    return session;
}

// No loop of the game needs a doze to end by itself: with dozes that only a
// key ends, every key finds the game just as a host that woke five times a
// second would have left it, at the same moment, down to the exit screen.
// A loop that waited for time to pass while it only polled would stand still
// until the next key instead.
TEST(IdlePolling, NoLoopNeedsTheDozeToEndByItself) {
    const Session woken = playKeysAMinuteApart(200 * MILLI);
    const Session keyOnly = playKeysAMinuteApart(std::nullopt);
    EXPECT_GT(woken.arrivals.size(), 100U);
    EXPECT_EQ(keyOnly.arrivals, woken.arrivals);
    EXPECT_EQ(woken.endMode, SCREEN_TEXT);
    EXPECT_EQ(keyOnly.endMode, SCREEN_TEXT);
    EXPECT_EQ(keyOnly.status, 0);
}

}  // namespace
}  // namespace keilo
