#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/Game.h"
#include "platform/IdlePolling.h"
#include "platform/Platform.h"
#include "platform/headless/HeadlessHost.h"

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

// A loop that only polls dozes from its second empty poll on, and a key
// typed during the doze ends it at the key's time; one that draws between
// its polls never dozes.
TEST(IdlePolling, AKeyEndsTheDozeOfAnIdleLoopAtOnce) {
    HeadlessHost host(NOON);
    Platform platform(host);
    host.typeAt(NOON + 50 * MILLI, "a");
    EXPECT_EQ(platform.keyboard.pollKey(), "");
    EXPECT_EQ(host.clockNanos(), NOON);
    EXPECT_EQ(platform.keyboard.pollKey(), "a");
    EXPECT_EQ(host.clockNanos(), NOON + 50 * MILLI);

    host.typeAt(NOON + 500 * MILLI, "b");
    for (int pass = 0; pass < 100; ++pass) {
        platform.screen.fillBox(0, 0, 9, 9, pass % 2 == 0 ? COLOR_GREEN : COLOR_WHITE);
        EXPECT_EQ(platform.keyboard.pollKey(), "");
    }
    EXPECT_EQ(host.clockNanos(), NOON + 50 * MILLI);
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
