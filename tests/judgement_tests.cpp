// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <map>

#include "core/DoubleUp.h"
#include "core/OutcomeEvaluation.h"
#include "core/StakePayment.h"

namespace keilo {
namespace {

// Judges all 216 ordered throws and counts them by multiplier, with 0 for no win. The expected
// counts add up to 216, so a throw that moves to another line upsets two of them.
TEST(Judgement, AllTriplesFallIntoThePayTableInItsOrder) {
    std::map<int, int> countByMultiplier;
    for (int a = 1; a <= 6; ++a) {
        for (int b = 1; b <= 6; ++b) {
            for (int c = 1; c <= 6; ++c) {
                const auto line = judgeDice(a, b, c);
                ++countByMultiplier[line ? line->multiplier : 0];
            }
        }
    }
    // Only 6-6-6, which must not be taken for an ordinary triple or for two sixes.
    EXPECT_EQ(countByMultiplier[40], 1);
    EXPECT_EQ(countByMultiplier[12], 5);
    // The rising runs 1-2-3, 2-3-4, 3-4-5 and 4-5-6.
    EXPECT_EQ(countByMultiplier[3], 4);
    // Sixes on the first two dice with any third die but a six.
    EXPECT_EQ(countByMultiplier[5], 5);
    // 36 throws have a six on the third die; 6-6-6 and 4-5-6 are paid on better lines, which
    // leaves 34.
    EXPECT_EQ(countByMultiplier[1], 34);
    EXPECT_EQ(countByMultiplier[0], 167);
}

TEST(Judgement, EdgeCases) {
    struct Case {
        int die1, die2, die3;
        int multiplier;  // 0: no win
    };
    // Position matters: 6-5-4 and 1-3-2 are no straights, and 6-6-3 pays 5 while 6-3-6 pays only
    // 1, for its third die.
    const Case cases[] = {
        {6, 6, 6, 40}, {1, 1, 1, 12}, {5, 5, 5, 12}, {1, 2, 3, 3}, {4, 5, 6, 3}, {6, 5, 4, 0},
        {3, 2, 1, 0},  {1, 3, 2, 0},  {6, 6, 3, 5},  {6, 3, 6, 1}, {3, 6, 6, 1}, {6, 3, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.die1 << "," << c.die2 << "," << c.die3);
        const auto line = judgeDice(c.die1, c.die2, c.die3);
        EXPECT_EQ(line ? line->multiplier : 0, c.multiplier);
    }
}

TEST(Judgement, MessagePiecesKeepTheirBlanks) {
    struct Case {
        PayLine line;
        std::size_t firstLength = 0;
        std::size_t secondLength = 0;
    };
    // Lengths in characters; "Ä" is one character but two UTF-8 bytes.
    const Case cases[] = {
        {PAY_JACKPOT, 26 + 2, 13}, {PAY_THREE_OF_A_KIND, 29, 10}, {PAY_STRAIGHT, 22, 18},
        {PAY_TWO_SIXES, 29, 17},   {PAY_SIX_ON_THIRD, 26, 13},
    };
    for (const Case& c : cases) {
        // `size()` counts bytes, so the jackpot's first piece is expected at 28: 26 characters and
        // a second byte for each of two "Ä".
        EXPECT_EQ(c.line.firstPiece.size(), c.firstLength) << c.line.firstPiece;
        EXPECT_EQ(c.line.secondPiece.size(), c.secondLength) << c.line.firstPiece;
    }
    EXPECT_EQ(MESSAGE_NO_WIN.size(), 51u);
    EXPECT_EQ(MESSAGE_GAME_OVER.size(), 44u);
}

// Of the 36 throws, sums 2 to 5 win for small (1+2+3+4 = 10) and sums 7 to 12 for big (6+5+4+3+2+1
// = 21). The five throws that make 6 lose either way.
TEST(DoubleUp, SumsOfTwoDice) {
    int small = 0, big = 0, six = 0;
    for (int a = 1; a <= 6; ++a) {
        for (int b = 1; b <= 6; ++b) {
            const bool smallWins = doubleUpGuessRight(a, b, GUESS_SMALL);
            const bool bigWins = doubleUpGuessRight(a, b, GUESS_BIG);
            EXPECT_FALSE(smallWins && bigWins);
            if (smallWins) ++small;
            if (bigWins) ++big;
            if (!smallWins && !bigWins) {
                ++six;
                EXPECT_EQ(a + b, 6);
            }
        }
    }
    EXPECT_EQ(small, 10);
    EXPECT_EQ(big, 21);
    EXPECT_EQ(six, 5);
}

TEST(DoubleUp, GuessTable) {
    struct Case {
        int die1, die2, guess;
        bool right;
    };
    // The cases sit at the borders: 5 is the highest small sum, 7 the lowest big one, and 6 loses
    // for both guesses.
    const Case cases[] = {
        {1, 1, GUESS_SMALL, true}, {2, 3, GUESS_SMALL, true},  {2, 3, GUESS_BIG, false}, {3, 3, GUESS_SMALL, false},
        {3, 3, GUESS_BIG, false},  {1, 5, GUESS_BIG, false},   {3, 4, GUESS_BIG, true},  {3, 4, GUESS_SMALL, false},
        {6, 6, GUESS_BIG, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.die1 << "+" << c.die2 << " guess " << c.guess);
        EXPECT_EQ(doubleUpGuessRight(c.die1, c.die2, c.guess), c.right);
    }
}

TEST(Stake, CashFirstThenWinnings) {
    struct Case {
        float money;
        Amount winnings;
        float bet;
        Stake expected;
    };
    // With cash 2, winnings 7 and bet 5, the cash is used up first and the other 3 come from the
    // winnings, leaving 4.
    const Case cases[] = {
        {20, 0, 1, {19, 0, 1}},
        {3, 0, 3, {0, 0, 3}},
        {0, 0, 0, {0, 0, 0}},
        {2, 7, 5, {0, 4, 5}},
        {0, 7, 3, {0, 4, 3}},
        {0, 3, 3, {0, 0, 3}},
        // A bet above cash and winnings together is lowered to what is there.
        {2, 1, 5, {0, 0, 3}},
        {1, 1, 4, {0, 0, 2}},
        {3, 1, 5, {0, 0, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "money " << c.money << " winnings " << c.winnings << " bet " << c.bet);
        const Stake stake = settleStake(c.money, c.winnings, c.bet);
        // Exact comparison of floats works here because the amounts are small whole numbers.
        EXPECT_EQ(stake.money, c.expected.money);
        EXPECT_EQ(stake.winnings, c.expected.winnings);
        EXPECT_EQ(stake.bet, c.expected.bet);
        // Nothing may appear or vanish: cash 2 and winnings 1 against a bet of 5 lose 3 in total,
        // so the bet returned must be 3, not 5.
        EXPECT_EQ((c.money + c.winnings) - (stake.money + stake.winnings), stake.bet) << "taken equals the bet played";
    }
}

}  // namespace
}  // namespace keilo
