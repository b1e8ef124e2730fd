// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "core/DoubleUp.h"
#include "core/OutcomeEvaluation.h"
#include "tests/CueLog.h"
#include "tests/GameHarness.h"

namespace keilo::testing {
namespace {

// Checks that the landed die in the slot at x shows `face`, with the white
// top row of the drawing at y 100 above it and green felt above that.
void expectLandedDie(const GameHarness& h, int x, int face) {
    // The face value indexes the image array directly, with no minus one. A failed ASSERT in here
    // ends only this helper, so the calling step goes on to its own checks.
    const PixelImage& image = h.game.faceImages()[static_cast<std::size_t>(face)];
    for (int y = 0; y < 31; ++y) {
        for (int dx = 0; dx < 31; ++dx) {
            // Image rows are stored one after another, 31 pixels each, so pixel (dx, y) sits at y
            // * 31 + dx. Row 0 lands on screen row 101, just below the white row at 100, and row
            // 30 on 131.
            ASSERT_EQ(h.screen().pixel(x + dx, 101 + y), image.pixels[static_cast<std::size_t>(y * 31 + dx)])
                << "slot " << x << " pixel (" << dx << "," << y << ")";
        }
    }
    for (int dx = 0; dx < 31; ++dx) {
        ASSERT_EQ(h.screen().pixel(x + dx, 100), COLOR_WHITE) << "slot " << x;
        // Green on rows 4 to 99 in each column of the slot shows that the fall left no trace of
        // the die on its way down.
        for (int y = 4; y < 100; ++y) ASSERT_EQ(h.screen().pixel(x + dx, y), COLOR_GREEN) << "slot " << x << " y " << y;
    }
    EXPECT_EQ(h.screen().pixel(x, 3), COLOR_WHITE) << "the frame line above the felt is never touched";
}

TEST(TurnSequence, DealDropsThreeDiceIntoTheirSlots) {
    // The dice follow from the time of day, so a test picks its throw by searching for a start
    // time whose dice satisfy the predicate. The same time given to diceForTimeOfDay then yields
    // the values to expect.
    const std::int64_t at = findTimeOfDay(3, [](const auto& d) { return !diceWin(d); });
    const auto dice = diceForTimeOfDay(at, 3);
    GameHarness h(at);
    h.play({
        [&] { h.type({" "}); },
        [&] {
            expectLandedDie(h, 190, dice[0]);
            expectLandedDie(h, 290, dice[1]);
            expectLandedDie(h, 390, dice[2]);
            EXPECT_EQ(h.state().die1, dice[0]);
            EXPECT_EQ(h.state().die2, dice[1]);
            EXPECT_EQ(h.state().die3, dice[2]);
            // A new game holds 20 in cash and a bet of 1, so one deal leaves 19.
            EXPECT_EQ(h.state().money, 19);
            EXPECT_EQ(h.textAt(17, 20, 51), std::string(MESSAGE_NO_WIN));
            EXPECT_EQ(h.textAt(22, 12, 4), " 19 ");
        },
    });
}

TEST(TurnSequence, WinIsShownOfferedAndCollected) {
    // judgeDice returns an empty optional for a losing throw, so its result is tested before the
    // multiplier is read. A multiplier of 3 at bet 2 gives the win of 6 checked below.
    const std::int64_t at = findTimeOfDay(3, [](const auto& d) { return judgeDice(d[0], d[1], d[2]) && judgeDice(d[0], d[1], d[2])->multiplier == 3; });
    GameHarness h(at);
    h.play({
        [&] {
            h.type({"P", " "});  // bet 2
            // One second into the pause after the win is shown.
            h.host.probeAt(h.now() + 4 * NANOS_PER_SECOND, [&] {
                EXPECT_EQ(h.state().currentWin, 6);
                // The width is the sum of three printed pieces: 22 cells up to the end of
                // "VOITIT", 3 for " 6 " and 18 for the rest with its trailing blanks.
                EXPECT_EQ(h.textAt(17, 20, 22 + 3 + 18), "        SUORA ! VOITIT 6 MK !              ");
                EXPECT_EQ(h.textAt(17, 3, 14), "VOITIT: 6  MK ");
            });
        },
        [&] {
            EXPECT_EQ(h.textAt(17, 3, 7), "VOITIT:");
            EXPECT_EQ(h.textAt(17, 10, 6), " 6  MK");
            // The amount starts at column 10 with a blank, so column 11 holds the digit 6.
            EXPECT_EQ(h.cellColor(17, 11), COLOR_YELLOW);
            EXPECT_EQ(h.textAt(17, 20, 46), "         Tuplaus / Voitonmaksu ?              ");
            // Nine blanks from column 20 put the "T" of Tuplaus at 29 and the "V" of Voitonmaksu
            // at 39. These are the letters of the two keys, and column 30 shows that the rest of
            // the word stays white.
            EXPECT_EQ(h.cellColor(17, 29), COLOR_LIGHT_RED);
            EXPECT_EQ(h.cellColor(17, 39), COLOR_LIGHT_RED);
            EXPECT_EQ(h.cellColor(17, 30), COLOR_WHITE);
            h.type({"v"});
        },
        [&] {
            EXPECT_EQ(h.state().winnings, 6);
            EXPECT_EQ(h.state().currentWin, 0);
            // Collecting pays into winnings and leaves the cash alone: 20 less the stake of 2 is
            // 18.
            EXPECT_EQ(h.state().money, 18);
            EXPECT_EQ(h.textAt(17, 3, 15), "               ");
            EXPECT_EQ(h.textAt(17, 20, 12), "TOMBRA KEILO");
            EXPECT_EQ(h.textAt(24, 12, 3), " 6 ");
        },
    });
}

TEST(TurnSequence, DoubleUpWonThenLost) {
    // Deal wins; the first double-up pair is big, the second is not.
    const std::int64_t at = findTimeOfDay(7, [](const auto& d) {
        // Seven dice are needed: 0 to 2 for the deal, 3 and 4 for the first double-up, 5 and 6 for
        // the second. A fixed start time therefore settles the whole chain of throws.
        return diceWin(d) && doubleUpGuessRight(d[3], d[4], GUESS_BIG) && !doubleUpGuessRight(d[5], d[6], GUESS_BIG);
    });
    const auto dice = diceForTimeOfDay(at, 7);
    // The bet stays at 1, so the win equals the multiplier.
    const Amount firstWin = judgeDice(dice[0], dice[1], dice[2])->multiplier;
    GameHarness h(at);
    h.play({
        [&] { h.type({" "}); },
        [&] {
            EXPECT_EQ(h.state().currentWin, firstWin);
            h.type({"T"});
        },
        [&] {
            EXPECT_EQ(h.textAt(17, 20, 44), "      Pieni(1 - 5) / Suuri(7 - 12)          ");
            // "Pieni" starts at column 26, so 28 is its "e", not its first letter. Column 41 is
            // the "S" of Suuri.
            EXPECT_EQ(h.cellColor(17, 28), COLOR_LIGHT_RED);
            EXPECT_EQ(h.cellColor(17, 41), COLOR_LIGHT_RED);
            EXPECT_EQ(h.state().doubleUpActive, 1);
            // Row 120 cuts through the rows where dice land, 101 to 131, and a step of 5 hits each
            // 31-pixel slot several times, so a die left standing would be found.
            for (int x = 4; x <= 619; x += 5) ASSERT_EQ(h.screen().pixel(x, 120), COLOR_GREEN) << "felt cleared";
            h.type({"V", "s"});  // collecting is not possible here: "V" is ignored
        },
        [&] {
            EXPECT_EQ(h.state().currentWin, 2 * firstWin);
            EXPECT_EQ(h.state().die1, dice[3]);
            EXPECT_EQ(h.state().die2, dice[4]);
            EXPECT_EQ(h.state().winnings, 0);
            expectLandedDie(h, 190, dice[3]);
            // The second die of a pair is kept in die2 but drawn at x 390, the slot die3 takes in
            // a deal. The middle slot is not used.
            expectLandedDie(h, 390, dice[4]);
            // Nine blanks and "Tup" are the start of the double-up or collect prompt, which is
            // offered again on the doubled win.
            EXPECT_EQ(h.textAt(17, 20, 12), "         Tup");
            h.type({"t"});
        },
        [&] { h.type({"S"}); },
        [&] {
            // A wrong guess loses the whole doubled win, and nothing reaches winnings.
            EXPECT_EQ(h.state().currentWin, 0);
            EXPECT_EQ(h.state().doubleUpActive, 0);
            EXPECT_EQ(h.state().winnings, 0);
            EXPECT_EQ(h.state().rollPhase, 0);
            EXPECT_EQ(h.textAt(17, 3, 13), "             ");
            EXPECT_EQ(h.textAt(17, 20, 12), "TOMBRA KEILO");
        },
    });
}

TEST(TurnSequence, KeysTypedDuringTheFallsAreUsedUpOnePerPass) {
    // The three passes after the landings take one key each, the fourth key
    // ends the no-win wait and the fifth raises the bet.
    const std::int64_t at = findTimeOfDay(3, [](const auto& d) { return !diceWin(d); });
    GameHarness h(at);
    h.play({
        [&] { h.type({" ", "P", "P", "P", "P", "P"}); },
        [&] {
            EXPECT_EQ(h.state().rollPhase, 0);
            // Five presses of "P" raise the bet by just one step, from 1 to 2. Cash of 19 shows
            // that the stake was taken at the old bet of 1.
            EXPECT_EQ(h.state().bet, 2);
            EXPECT_EQ(h.state().money, 19);
            EXPECT_EQ(h.textAt(17, 20, 12), "TOMBRA KEILO");
        },
    });
}

TEST(TurnSequence, KeyEndingTheNoWinWaitIsConsumed) {
    const std::int64_t at = findTimeOfDay(3, [](const auto& d) { return !diceWin(d); });
    GameHarness h(at);
    h.play({
        [&] { h.type({" "}); },
        [&] { h.type({" "}); },  // ends the wait, does not deal
        [&] {
            // Had the second space dealt as well, another stake would be gone and the cash would
            // read 18.
            EXPECT_EQ(h.state().money, 19);
            EXPECT_EQ(h.state().rollPhase, 0);
            EXPECT_EQ(h.textAt(17, 20, 12), "TOMBRA KEILO");
        },
    });
}

TEST(TurnSequence, KeyTypedDuringTheWinPauseCollectsOnceThePromptIsShown) {
    const std::int64_t at = findTimeOfDay(3, diceWin);
    GameHarness h(at);
    h.play({
        [&] {
            h.type({" "});
            h.host.typeAt(h.now() + 3 * NANOS_PER_SECOND, "V");  // lands within the two-second pause
        },
        [&] {
            // The search accepts any winning throw, so only the sign of the collected amount is
            // known here.
            EXPECT_GT(h.state().winnings, 0);
            EXPECT_EQ(h.state().currentWin, 0);
        },
    });
}

TEST(BetCaps, HoldTheBetToWhatCanBePaid) {
    struct Case {
        const char* name;
        float money;
        Amount winnings;
        float betAfter;
    };
    // Three presses of "P" from bet 1 would reach 4.
    const Case cases[] = {
        {"cash only", 3, 0, 3},
        {"winnings only", 0, 2, 2},
        {"both above zero", 2, 1, 4},
        {"nothing left", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own harness, so the bet starts at 1 again and the cue timeline holds
        // this case's presses only.
        GameHarness h;
        h.play({
            [&] {
                h.state().money = c.money;
                h.state().winnings = c.winnings;
                h.type({"P", "P", "P"});
            },
            [&] {
                EXPECT_EQ(h.state().bet, c.betAfter);
                // The bet is a float, and std::to_string would print 3 as "3.000000", so it is
                // cast to int to match the screen.
                EXPECT_EQ(h.textAt(26, 12, 3), " " + std::to_string(static_cast<int>(c.betAfter)) + " ");
                // Every press plays the bet cue, also when a cap holds the bet.
                EXPECT_EQ(cueSequence(playedCues(h.platform.music.timeline())),
                          (std::vector<SoundCue>{CUE_BET, CUE_BET, CUE_BET}));
            },
        });
    }
}

TEST(BetCaps, NothingLeftStillDealsAtStakeZero) {
    const std::int64_t at = findTimeOfDay(3, [](const auto& d) { return !diceWin(d); });
    GameHarness h(at);
    h.play({
        [&] {
            h.state().money = 0;
            h.type({"a", " "});
        },
        [&] {
            EXPECT_EQ(h.state().bet, 0);
            // The bet alone can't tell a refused deal from one at stake zero. A third die with a
            // value can.
            EXPECT_NE(h.state().die3, 0) << "the deal went ahead";
            EXPECT_EQ(h.textAt(8, 26, 18), "       - VALIKKO -") << "game over opens the menu";
        },
    });
}

TEST(BetCaps, LastCashStakedKeepsTheBetForTheTurn) {
    const std::int64_t at = findTimeOfDay(3, [](const auto& d) { return judgeDice(d[0], d[1], d[2]).has_value(); });
    const auto dice = diceForTimeOfDay(at, 3);
    GameHarness h(at);
    h.play({
        [&] {
            h.state().money = 3;
            h.type({"P", "P", " "});
        },
        [&] {
            EXPECT_EQ(h.state().money, 0);
            // Two presses raise the bet to 3, and the deal takes all the cash. The win must still
            // be 3 times the multiplier: capping the bet again once the cash is 0 would wipe it
            // out.
            EXPECT_EQ(h.state().currentWin, 3 * judgeDice(dice[0], dice[1], dice[2])->multiplier);
        },
    });
}

TEST(DieFall, TakesAboutThreeQuartersOfASecondAndTwiceAsLongAtTheSlowestSpeed) {
    struct Case {
        float dropDelay;
        double minSeconds, maxSeconds;
    };
    // The order matters, since the case for 100 is compared with the time stored by the case for
    // 50. With a delay of 0 both limits are 0, so the falls must take no time at all.
    const Case cases[] = {{50, 0.5, 1.0}, {100, 1.0, 2.0}, {0, 0.0, 0.0}};
    double fallAt50 = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dropDelay);
        const std::int64_t at = findTimeOfDay(3, [](const auto& d) { return !diceWin(d); });
        GameHarness h(at);
        std::int64_t dealtAt = 0;
        h.play({
            [&] {
                h.state().dropDelay = c.dropDelay;
                h.state().soundSetting = SOUND_OFF;
                // The space key arrives one millisecond after it is typed, so timing starts there.
                // The zero-delay case would fail if this offset were not exact.
                dealtAt = h.now() + NANOS_PER_MILLI;
                h.type({" "});
            },
            [&] {
                // The losing throw keeps the win pause out of the span, which is divided by 3 for
                // the average fall of one die.
                const double perDie = static_cast<double>(h.now() - dealtAt) / NANOS_PER_SECOND / 3;
                EXPECT_GE(perDie, c.minSeconds);
                EXPECT_LE(perDie, c.maxSeconds);
                if (c.dropDelay == 50) fallAt50 = perDie;
                if (c.dropDelay == 100) {
                    EXPECT_NEAR(perDie, 2 * fallAt50, 0.001);
                }
            },
        });
    }
}

// The falls and the pause after a win run on the clock that never goes back,
// so across midnight, and after it in a run that began the day before, they
// last exactly as long as at noon.
TEST(Midnight, FallsAndTheWinPauseLastAsLongAroundIt) {
    // All three fields are nanoseconds, but deal and pause differ in kind: deal ends up as a
    // duration, while the other two are points on the harness clock.
    struct Times {
        std::int64_t deal = 0;        // from SPACE to the no-win wait, sound off
        std::int64_t pauseStart = 0;  // "VOITIT:" shown
        std::int64_t pauseEnd = 0;    // the prompt waits for a key
    };
    const auto measure = [](std::int64_t startAt, std::int64_t dealAfter) {
        Times t;
        // Two runs are needed, because a losing deal stops in the no-win wait right after the
        // falls, while only a winning one has the pause.
        GameHarness losing(losingTime(startAt));
        losing.play({
            [&] {
                losing.state().soundSetting = SOUND_OFF;
                // Holds the moment the key arrives until the next step replaces it with the time
                // elapsed since then.
                t.deal = losing.now() + dealAfter;
                losing.type({" "}, dealAfter);
            },
            [&] { t.deal = losing.now() - t.deal; },
        });
        GameHarness winning(winningTime(startAt));
        winning.play({
            [&] {
                const std::int64_t from = winning.now() + dealAfter;
                winning.watch(from, from + 8 * NANOS_PER_SECOND, NANOS_PER_MILLI, [&](std::int64_t at) {
                    // The screen is polled every millisecond, and the test for 0 keeps the first
                    // sighting, which may come up to a millisecond late.
                    if (t.pauseStart == 0 && winning.textAt(17, 3, 7) == "VOITIT:") t.pauseStart = at;
                });
                winning.type({" "}, dealAfter);
            },
            [&] { t.pauseEnd = winning.now(); },
        });
        return t;
    };
    const Times noon = measure(NOON_NANOS, NANOS_PER_MILLI);
    // Dealing about 4 seconds before midnight lets the dice land before it and the two-second
    // pause end after it.
    const Times across = measure(NANOS_PER_DAY - 4 * NANOS_PER_SECOND, NANOS_PER_MILLI);
    // The same start with the deal 5 seconds later puts the whole turn about a second past
    // midnight, in a run begun the day before.
    const Times after = measure(NANOS_PER_DAY - 4 * NANOS_PER_SECOND, 5 * NANOS_PER_SECOND);
    ASSERT_LT(across.pauseStart, NANOS_PER_DAY) << "pick a time whose pause spans midnight";
    ASSERT_GT(across.pauseEnd, NANOS_PER_DAY) << "pick a time whose pause spans midnight";
    ASSERT_GT(after.pauseStart, NANOS_PER_DAY);
    // Guards the equality below, which would also hold if all three deals took no time.
    EXPECT_GT(noon.deal, 2 * NANOS_PER_SECOND);
    for (const Times& t : {noon, across, after}) {
        EXPECT_EQ(t.deal, noon.deal);
        const std::int64_t pause = t.pauseEnd - t.pauseStart;
        // The pause has to last between 35 and 36 clock ticks. The lower limit gives way by one
        // millisecond because polling can see the start that much late.
        EXPECT_GE(pause, Clock::tickStartNanos(35) - NANOS_PER_MILLI);
        EXPECT_LE(pause, Clock::tickStartNanos(36));
    }
}

TEST(Driver, CallDepthStaysFlatOverAHundredThousandTurns) {
    GameHarness h;
    h.state();
    long turns = 0;
    // Stack depth after the first 1,000 turns, taken as the baseline once the usual call paths
    // have been run.
    std::uintptr_t deepestEarly = 0;
    constexpr long TURNS = 100'000;
    constexpr long EARLY = 1'000;
    // Collect every win, deal again, and start a new game when it is over.
    h.host.setIdleHandler([&] {
        if (turns == EARLY) deepestEarly = h.host.deepestStackAddress();
        // Returning without typing a key leaves the game no more input, which lets run() come
        // back. The counter then stands at TURNS + 1, as the ASSERT_GT below requires.
        if (++turns > TURNS) return;
        // With no drop delay the falls take no time. It is set on every call, so it also holds
        // after a new game has started.
        h.state().dropDelay = 0;
        h.type({"V", " ", "\r"});
    });
    EXPECT_EQ(h.game.run(), 0);
    ASSERT_GT(turns, TURNS);
    // Exact equality is meant: if each turn were called from the one before, the deepest address
    // would keep moving over the remaining 99,000 turns.
    EXPECT_EQ(h.host.deepestStackAddress(), deepestEarly);
}

}  // namespace
}  // namespace keilo::testing
