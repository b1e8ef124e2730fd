// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/GameHarness.h"
#include "tests/ScreenProbe.h"

namespace keilo::testing {
namespace {

// The table screen of a game that has just started, waiting for its first deal.
Picture freshStartScreen() {
    GameHarness fresh;
    Picture picture;
    fresh.play({[&] { picture = Picture::of(fresh.screen()); }});
    return picture;
}

// Where the new game is chosen, with a game under way.
struct Situation {
    const char* name;
    std::int64_t timeOfDay;
    // The steps that bring a fresh game to the caller, and what shows it is there.
    std::function<Steps(GameHarness&)> reach;
    std::function<void(GameHarness&)> expectThere;
    bool menuAlreadyOpen;
};

std::vector<Situation> situations() {
    return {
        {"waiting for a deal after a collected win", winningTime(),
         [](GameHarness& h) -> Steps { return {[&h] { h.deal(); }, [&h] { h.type({"V"}); }}; },
         [](GameHarness& h) {
             EXPECT_GT(h.state().winnings, 0);
             EXPECT_EQ(h.state().money, 19);
         },
         false},
        {"collect-or-double prompt", winningTime(), [](GameHarness& h) -> Steps { return {[&h] { h.deal(); }}; },
         [](GameHarness& h) { EXPECT_GT(h.state().currentWin, 0); }, false},
        {"small-or-big prompt", winningTime(),
         [](GameHarness& h) -> Steps { return {[&h] { h.deal(); }, [&h] { h.type({"T"}); }}; },
         [](GameHarness& h) { EXPECT_EQ(h.state().doubleUpActive, 1); }, false},
        {"game over", losingTime(),
         [](GameHarness& h) -> Steps {
             return {[&h] {
                 h.state().money = 0;
                 h.state().winnings = 0;
                 h.deal();
             }};
         },
         [](GameHarness& h) { EXPECT_EQ(h.state().money, 0); }, true},
    };
}

void expectStartValues(const GameState& s) {
    EXPECT_EQ(s.money, 20);
    EXPECT_EQ(s.winnings, 0);
    EXPECT_EQ(s.bet, 1);
    EXPECT_EQ(s.currentWin, 0);
    EXPECT_EQ(s.soundSetting, "ON ");
    EXPECT_EQ(s.speed, 50);
    EXPECT_EQ(s.dropDelay, 50);
    EXPECT_EQ(s.dieY, 6);
    EXPECT_EQ(s.rollPhase, 0);
    EXPECT_EQ(s.doubleUpActive, 0);
    EXPECT_EQ(s.die1, 0);
    EXPECT_EQ(s.die2, 0);
    EXPECT_EQ(s.die3, 0);
    EXPECT_EQ(s.lastRoll, 0);
    EXPECT_EQ(s.guess, 0);
    EXPECT_EQ(s.newGameRequested, 0);
    EXPECT_EQ(s.menuSelection, 0);
    EXPECT_EQ(s.itemColor1, 0);
    EXPECT_EQ(s.itemColor7, 0);
}

// A new game abandons whatever was in progress: the sound switched off, the
// speed changed, a win on offer or a double-up under way, or the game lost.
TEST(NewGame, StartsAfreshFromEveryCaller) {
    const Picture startScreen = freshStartScreen();
    for (const Situation& caller : situations()) {
        SCOPED_TRACE(caller.name);
        GameHarness h(caller.timeOfDay);
        Steps steps = caller.reach(h);
        steps.push_back([&] {
            caller.expectThere(h);
            if (!caller.menuAlreadyOpen) h.type({KEY_ESC});
            h.type({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER, KEY_DOWN, KEY_ENTER, KEY_RIGHT, KEY_RIGHT, KEY_UP});
        });
        steps.push_back([&] {
            EXPECT_EQ(h.state().soundSetting, "OFF");
            EXPECT_EQ(h.state().speed, 52);
            EXPECT_EQ(h.state().menuSelection, 5);
            h.type({KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_ENTER});
        });
        steps.push_back([&] {
            expectStartValues(h.state());
            EXPECT_EQ(differences(h.screen(), startScreen), "");
            h.type({"P", KEY_ESC});
        });
        steps.push_back([&] {
            EXPECT_EQ(h.state().menuSelection, 1);
            EXPECT_EQ(h.textAt(17, 41, 3), "ON ");
            EXPECT_EQ(h.textAt(19, 41, 5), " 50  ");
            h.type({KEY_ESC});
        });
        // Closing the menu now continues the new game instead of starting another.
        steps.push_back([&] {
            EXPECT_EQ(h.state().bet, 2);
            EXPECT_EQ(h.state().money, 20);
        });
        playAll(h, steps);
    }
}

TEST(NewGame, KeyTypedBeforeTheRestartIsReadAfterIt) {
    GameHarness h;
    EXPECT_EQ(h.play({
                  [&] { h.type({KEY_ESC, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER, KEY_UP, KEY_UP, KEY_UP}); },
                  [&] {
                      EXPECT_EQ(h.state().soundSetting, "OFF");
                      EXPECT_EQ(h.state().menuSelection, 1);
                      // Both keys are in the buffer when the menu reads the first.
                      h.type({KEY_ENTER, "P"}, 0);
                  },
                  [&] {
                      EXPECT_EQ(h.state().soundSetting, "ON ");
                      EXPECT_EQ(h.state().money, 20);
                      EXPECT_EQ(h.state().bet, 2);
                  },
              }),
              0);
    EXPECT_EQ(h.stepsLeft(), 0u);
}

TEST(NewGame, SeedsTheDiceFromTheTimeOfTheRestart) {
    GameHarness h(NOON_NANOS);
    std::int64_t restartAt = 0;
    EXPECT_EQ(h.play({
                  [&] { h.type({KEY_ESC}, 5 * NANOS_PER_SECOND); },
                  [&] {
                      restartAt = h.now() + NANOS_PER_MILLI;
                      h.type({KEY_ENTER});
                  },
                  [&] {
                      EXPECT_EQ(h.state().money, 20);
                      h.deal();
                  },
                  [&] {
                      const std::vector<int> seeded = diceForTimeOfDay(restartAt, 3);
                      ASSERT_NE(seeded, diceForTimeOfDay(NOON_NANOS, 3)) << "pick another restart time";
                      EXPECT_EQ(std::vector<int>({static_cast<int>(h.state().die1), static_cast<int>(h.state().die2),
                                                  static_cast<int>(h.state().die3)}),
                                seeded);
                  },
              }),
              0);
    EXPECT_EQ(h.stepsLeft(), 0u);
}

// The seed is the time since the last midnight, as the PC's tick count that
// wraps to 0 there: a new game just after midnight is seeded from a few
// seconds, not from a day and a few seconds.
TEST(NewGame, IsSeededFromTheTicksSinceTheLastMidnight) {
    struct Case {
        const char* name;
        std::int64_t waitNanos;
        std::int64_t ticks;
    };
    const Case cases[] = {
        {"at 23:59:58", 3 * NANOS_PER_SECOND, 1573003},
        {"at 00:00:05", 10 * NANOS_PER_SECOND, 91},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameHarness h(NANOS_PER_DAY - 5 * NANOS_PER_SECOND);
        const auto seedOf = [](std::int64_t ticks) {
            return std::bit_cast<std::uint32_t>(static_cast<float>(static_cast<double>(ticks) * 65536 / 1193180));
        };
        playAll(h, {
                       [&] {
                           EXPECT_EQ(h.platform.random.state(), seedOf(1572949));
                           h.type({KEY_ESC}, c.waitNanos);
                       },
                       [&] { h.type({KEY_ENTER}); },
                       [&] {
                           EXPECT_EQ(h.state().money, 20);
                           EXPECT_EQ(h.platform.random.state(), seedOf(c.ticks));
                       },
                   });
    }
}


// The loss cue sets tempo 60 for every later cue; only a new game brings
// back the music's defaults.
TEST(NewGame, BringsBackTheMusicDefaults) {
    GameHarness h(losingTime());
    h.play({
        [&] {
            h.state().money = 0;
            h.type({" "});
        },
        [&] {
            EXPECT_EQ(h.platform.music.state().tempo, 60) << "game over played the loss cue";
            EXPECT_EQ(h.platform.music.state().octave, 0);
            h.type({"\r"});
        },
        [&] {
            EXPECT_EQ(h.state().money, 20);
            EXPECT_EQ(h.platform.music.state().tempo, 120);
            EXPECT_EQ(h.platform.music.state().octave, 4);
            EXPECT_EQ(h.platform.music.state().defaultLength, 4);
        },
    });
}

}  // namespace
}  // namespace keilo::testing
