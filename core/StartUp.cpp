// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/Game.h"
#include "table/TableLayout.h"

namespace keilo {

// Prepares the screen, random seed, die faces and starting values, then leads into the turn loop
// by way of the table redraw.
Stage Game::startUp() {
    screen_.setScreenMode(SCREEN_GRAPHICS);
    platform_.random.seedFromClock(platform_.clock.secondsSinceMidnight());
    faces_ = buildFaceImages(screen_);
    screen_.clearScreen();
    state_.soundSetting = SOUND_ON;
    // The two start at a sum of 100, which the menu's speed setting keeps.
    state_.speed = 50;
    state_.dropDelay = 50;
    state_.money = 20;
    state_.bet = 1;
    return Stage::STAGE_REDRAW_TABLE;
}

Stage Game::redrawTable() {
    state_.dieY = 6;
    drawTableScreen(screen_);
    return Stage::STAGE_TURN_LOOP;
}

}  // namespace keilo
