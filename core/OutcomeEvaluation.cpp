// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/OutcomeEvaluation.h"

#include "core/Game.h"

namespace keilo {

// Judges the three landed dice and routes the turn on: a win goes to the double-or-collect offer,
// a loss to a table redraw, or to game over when neither cash nor winnings reach 1. The tests run
// in order and the first match decides, so 4-5-6 pays as a straight although its third die is a
// six.
std::optional<PayLine> judgeDice(int die1, int die2, int die3) {
    if (die1 == 6 && die2 == 6 && die3 == 6) return PAY_JACKPOT;
    if (die1 == die2 && die1 == die3) return PAY_THREE_OF_A_KIND;
    if (die1 >= 1 && die1 <= 4 && die2 == die1 + 1 && die3 == die1 + 2) return PAY_STRAIGHT;
    if (die1 == 6 && die2 == 6) return PAY_TWO_SIXES;
    if (die3 == 6) return PAY_SIX_ON_THIRD;
    return std::nullopt;
}

Stage Game::evaluateOutcome() {
    GameState& s = state_;
    const auto line = judgeDice(static_cast<int>(s.die1), static_cast<int>(s.die2), static_cast<int>(s.die3));
    if (line) {
        // A bet of 3 on a straight gives 3 * 3 = 9; winnings stay unchanged here.
        s.currentWin = static_cast<Amount>(s.bet) * line->multiplier;
        screen_.locate(17, 20);
        screen_.setColor(COLOR_WHITE);
        screen_.printText(line->firstPiece);
        screen_.printNumber(s.currentWin);
        screen_.printText(line->secondPiece);
        screen_.endLine();
        return Stage::STAGE_OFFER_DOUBLE_OR_COLLECT;
    }
    // payStake took the stake before the roll, so these are the amounts left after the loss.
    if (s.money < 1 && s.winnings < 1) return Stage::STAGE_GAME_OVER;

    drawStatusPanel();
    screen_.locate(17, 20);
    screen_.setColor(COLOR_WHITE);
    screen_.printText(MESSAGE_NO_WIN);
    screen_.endLine();
    waitForAnyKey();
    return Stage::STAGE_REDRAW_TABLE;
}

void Game::waitForAnyKey() {
    // Without this, a key left from earlier would end the wait at once.
    state_.lastKey.clear();
    while (state_.lastKey.empty()) state_.lastKey = platform_.keyboard.pollKey();
}

// Nothing is left to play with: the message stays while the loss cue plays,
// then the menu keeps coming back until a new game or the exit is chosen.
Stage Game::gameOver() {
    screen_.setColor(COLOR_LIGHT_RED);
    screen_.locate(17, 20);
    screen_.printText(MESSAGE_GAME_OVER);
    screen_.endLine();
    playCue(CUE_LOSS);
    for (;;) runMenu();
}

}  // namespace keilo
