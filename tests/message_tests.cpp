// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/DoubleUp.h"
#include "core/OutcomeEvaluation.h"
#include "tests/GameHarness.h"

namespace keilo::testing {
namespace {

// One second into the two-second pause after a deal's win has been shown:
// three falls, three die cues and the win cue come before it.
constexpr std::int64_t INTO_THE_WIN_PAUSE = 4 * NANOS_PER_SECOND;
// The same after a guess: two falls and the win cue.
constexpr std::int64_t INTO_THE_DOUBLED_WIN_PAUSE = 3 * NANOS_PER_SECOND;
// Half a second into the loss cue after a wrong guess.
constexpr std::int64_t INTO_THE_LOSS_CUE = 2 * NANOS_PER_SECOND;

std::int64_t timeForLine(const PayLine& line) {
    return findTimeOfDay(3, [&line](const std::vector<int>& d) {
        const auto won = judgeDice(d[0], d[1], d[2]);
        return won && won->multiplier == line.multiplier;
    });
}

// Each pay line's message, read back from the screen during the pause, with
// the amount for the bet it was won with.
TEST(Messages, EveryWinMessageShowsItsAmount) {
    struct Case {
        PayLine line;
        const char* shown = nullptr;
    };
    const Case cases[] = {
        {PAY_JACKPOT, "        PÄÄVOITTO ! VOITIT 80 MK !         "},
        {PAY_THREE_OF_A_KIND, "         KOLME SAMAA ! VOITIT 24 MK !      "},
        {PAY_STRAIGHT, "        SUORA ! VOITIT 6 MK !              "},
        {PAY_TWO_SIXES, "      KAKSI KUUTOSTA ! VOITIT 10 MK !             "},
        {PAY_SIX_ON_THIRD, "         KUUTONEN ! VOITIT 2 MK !         "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        GameHarness h(timeForLine(c.line));
        bool looked = false;
        playAll(h, {
                       [&] {
                           h.host.probeAt(h.now() + INTO_THE_WIN_PAUSE, [&] {
                               looked = true;
                               EXPECT_EQ(h.textAt(17, 3, 7), "VOITIT:");
                               EXPECT_EQ(h.textAt(17, 20, cellsOf(c.shown)), c.shown);
                               EXPECT_EQ(h.cellColor(17, 30), COLOR_WHITE);
                           });
                           h.type({"P", " "});
                       },
                       [&] { EXPECT_EQ(h.state().currentWin, 2 * c.line.multiplier); },
                   });
        EXPECT_TRUE(looked);
    }
}

// A right guess shows the doubled win during the pause; a wrong one shows
// its message while the loss cue plays. Of the offer's " MK" after the
// amount, the wrong guess blanks only columns 3..15: after a two-digit win
// its "K" stays in column 16 on the table of the next turn.
TEST(Messages, GuessesShowTheirMessagesAndAWrongOneLeavesTheK) {
    struct Case {
        const char* name;
        bool right;
        int bet;
        std::vector<int> multipliers;
        const char* message;
        const char* leftInTheBar;  // row 17, columns 3..16, on the next wait for a deal
    };
    const Case cases[] = {
        {"right", true, 1, {3}, "     OIKEIN ! VOITIT 6 MK !                  ", nullptr},
        {"wrong on a one-digit win", false, 1, {3, 5}, "             VÄÄRIN !              ", "              "},
        {"wrong on a two-digit win", false, 5, {3, 5}, "             VÄÄRIN !              ", "             K"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t at = findTimeOfDay(5, [&c](const std::vector<int>& d) {
            const auto won = judgeDice(d[0], d[1], d[2]);
            if (!won || doubleUpGuessRight(d[3], d[4], GUESS_BIG) != c.right) return false;
            return std::ranges::any_of(c.multipliers, [&won](int m) { return won->multiplier == m; });
        });
        GameHarness h(at);
        bool looked = false;
        playAll(h, {
                       [&] {
                           h.state().bet = static_cast<float>(c.bet);
                           h.deal();
                       },
                       [&] {
                           EXPECT_EQ(h.textAt(17, 13, 4), c.bet == 1 ? " MK " : "  MK");
                           h.type({"T"});
                       },
                       [&] {
                           const std::int64_t wait = c.right ? INTO_THE_DOUBLED_WIN_PAUSE : INTO_THE_LOSS_CUE;
                           h.host.probeAt(h.now() + wait, [&] {
                               looked = true;
                               EXPECT_EQ(h.textAt(17, 20, cellsOf(c.message)), c.message);
                           });
                           h.type({"S"});
                       },
                       [&] {
                           EXPECT_EQ(h.state().doubleUpActive, c.right ? 1 : 0);
                           if (c.leftInTheBar != nullptr) {
                               EXPECT_EQ(h.textAt(17, 20, 12), "TOMBRA KEILO");
                               EXPECT_EQ(h.textAt(17, 3, 14), c.leftInTheBar);
                           }
                       },
                   });
        EXPECT_TRUE(looked);
    }
}

// With nothing left the bet is 0, and a winning deal at stake 0 wins 0: it
// is offered like any win and collected, and the game goes on.
TEST(Messages, WinAtBetZeroIsOfferedNotGameOver) {
    GameHarness h(winningTime());
    playAll(h, {
                   [&] {
                       h.state().money = 0;
                       h.deal();
                   },
                   [&] {
                       EXPECT_EQ(h.state().bet, 0);
                       EXPECT_EQ(h.state().currentWin, 0);
                       EXPECT_EQ(h.textAt(17, 3, 14), "VOITIT: 0  MK ");
                       EXPECT_EQ(h.textAt(17, 20, 46), "         Tuplaus / Voitonmaksu ?              ");
                       EXPECT_NE(h.screen().pixel(150, 100), COLOR_YELLOW) << "no menu: the game is not over";
                       h.type({"V"});
                   },
                   [&] {
                       EXPECT_EQ(h.state().winnings, 0);
                       EXPECT_EQ(h.state().money, 0);
                       EXPECT_EQ(h.textAt(17, 20, 12), "TOMBRA KEILO");
                       EXPECT_EQ(h.textAt(26, 12, 3), " 0 ");
                       EXPECT_NE(h.screen().pixel(150, 100), COLOR_YELLOW);
                   },
               });
}

}  // namespace
}  // namespace keilo::testing
