// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/DoubleUp.h"

#include <string_view>

#include "core/Game.h"

namespace keilo {

namespace {

// The gap before "uplaus" and the one before "oitonmaksu" are kept for the key letters, which are
// printed over them in red. Text from column 20 puts index 9 at column 29 (T) and index 19 at
// column 39 (V), so rewording the prompt means moving those columns too.
constexpr std::string_view PROMPT_DOUBLE_OR_COLLECT = "          uplaus /  oitonmaksu ?              ";
// Same layout: index 8 falls on column 28 (e) and index 21 on column 41 (S).
constexpr std::string_view PROMPT_SMALL_OR_BIG = "      Pi ni(1 - 5) /  uuri(7 - 12)          ";
constexpr std::string_view MESSAGE_RIGHT = "     OIKEIN ! VOITIT";
constexpr std::string_view MESSAGE_RIGHT_END = "MK !                  ";
constexpr std::string_view MESSAGE_WRONG = "             VÄÄRIN !              ";

}  // namespace

bool doubleUpGuessRight(int die1, int die2, int guess) {
    const int sum = die1 + die2;
    // Without this early return a sum of 6 would count as small below. Dice 2 and 5 make 7, so
    // only GUESS_BIG wins.
    if (sum == 6) return false;
    return (sum > 6 ? GUESS_BIG : GUESS_SMALL) == guess;
}

// The win stays in currentWin while the player decides: T leaves it there as the stake of the
// double-up, and only V moves it into winnings.
Stage Game::offerDoubleOrCollect() {
    GameState& s = state_;
    playCue(CUE_WIN);
    screen_.setColor(COLOR_WHITE);
    screen_.printAt(17, 3, "VOITIT:");
    screen_.setColor(COLOR_YELLOW);
    screen_.locate(17, 10);
    screen_.printNumber(s.currentWin);
    screen_.printText(" MK");
    screen_.endLine();
    screen_.setColor(COLOR_WHITE);
    drawStatusPanel();
    platform_.clock.delaySeconds(2);

    screen_.setColor(COLOR_WHITE);
    screen_.printAt(17, 20, PROMPT_DOUBLE_OR_COLLECT);
    screen_.setColor(COLOR_LIGHT_RED);
    screen_.printAt(17, 29, "T");
    screen_.printAt(17, 39, "V");
    screen_.setColor(COLOR_WHITE);

    for (;;) {
        s.lastKey = platform_.keyboard.pollKey();
        if (s.lastKey == "T" || s.lastKey == "t") return Stage::STAGE_PLAY_DOUBLE_UP;
        if (s.lastKey == "V" || s.lastKey == "v") break;
        // Comes back only when the player continues; a new game or the exit throws past this loop,
        // leaving the win uncollected.
        if (s.lastKey == KEY_ESC) runMenu();
    }

    s.winnings = s.winnings + s.currentWin;
    s.currentWin = 0;
    s.doubleUpActive = 0;
    playCue(CUE_WIN);
    screen_.printAt(17, 3, "               ");
    return Stage::STAGE_REDRAW_TABLE;
}

Stage Game::playDoubleUp() {
    GameState& s = state_;
    screen_.setColor(COLOR_WHITE);
    screen_.printAt(17, 3, "VOITIT:");
    screen_.setColor(COLOR_YELLOW);
    screen_.locate(17, 10);
    // Shows what a right guess would bring, 40 for a win of 20; currentWin itself doubles only in
    // judgeDoubleUp.
    screen_.printNumber(2 * s.currentWin);
    screen_.endLine();
    screen_.setColor(COLOR_WHITE);
    screen_.fillBox(4, 4, 619, 239, COLOR_GREEN);
    s.doubleUpActive = 1;

    screen_.printAt(17, 20, PROMPT_SMALL_OR_BIG);
    screen_.setColor(COLOR_LIGHT_RED);
    screen_.printAt(17, 28, "e");
    screen_.printAt(17, 41, "S");

    for (;;) {
        s.lastKey = platform_.keyboard.pollKey();
        if (s.lastKey == "E" || s.lastKey == "e") {
            s.guess = GUESS_SMALL;
            return Stage::STAGE_TURN_LOOP;
        }
        if (s.lastKey == "S" || s.lastKey == "s") {
            s.guess = GUESS_BIG;
            return Stage::STAGE_TURN_LOOP;
        }
        if (s.lastKey == KEY_ESC) runMenu();
    }
}

Stage Game::judgeDoubleUp() {
    GameState& s = state_;
    if (doubleUpGuessRight(static_cast<int>(s.die1), static_cast<int>(s.die2), static_cast<int>(s.guess))) {
        // The doubled win goes back on offer with doubleUpActive still 1, so 20 can grow to 40,
        // then 80, until it is collected or lost.
        s.currentWin = 2 * s.currentWin;
        screen_.locate(17, 20);
        screen_.setColor(COLOR_WHITE);
        screen_.printText(MESSAGE_RIGHT);
        screen_.printNumber(s.currentWin);
        screen_.printText(MESSAGE_RIGHT_END);
        screen_.endLine();
        drawStatusPanel();
        return Stage::STAGE_OFFER_DOUBLE_OR_COLLECT;
    }
    screen_.setColor(COLOR_WHITE);
    screen_.printAt(17, 20, MESSAGE_WRONG);
    s.currentWin = 0;
    screen_.printAt(17, 3, "             ");
    playCue(CUE_LOSS);
    s.doubleUpActive = 0;
    return Stage::STAGE_REDRAW_TABLE;
}

}  // namespace keilo
