// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace keilo {

// The stages of the game. Each stage runs until it hands control to the next
// one by returning it to the driver, so the call depth stays the same however
// long the game goes on.
enum class Stage {
    STAGE_START_UP,
    STAGE_REDRAW_TABLE,
    STAGE_TURN_LOOP,
    STAGE_ROLL_DIE,
    STAGE_EVALUATE_OUTCOME,
    STAGE_OFFER_DOUBLE_OR_COLLECT,
    STAGE_PLAY_DOUBLE_UP,
    STAGE_JUDGE_DOUBLE_UP,
    STAGE_GAME_OVER,
    STAGE_EXIT_SCREEN,
    STAGE_PROGRAM_END,
};

}  // namespace keilo
