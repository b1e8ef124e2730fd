// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/Game.h"

#include "menu/ExitScreen.h"
#include "table/StatusPanel.h"

namespace keilo {

Game::Game(Platform& platform)
    : platform_(platform), screen_(platform.screen), menu_(platform.screen, platform.keyboard, state_) {}

void Game::drawStatusPanel() { keilo::drawStatusPanel(screen_, state_); }

Stage Game::step(Stage stage) {
    switch (stage) {
        case Stage::STAGE_START_UP: return startUp();
        case Stage::STAGE_REDRAW_TABLE: return redrawTable();
        case Stage::STAGE_TURN_LOOP: return turnLoop();
        case Stage::STAGE_ROLL_DIE: return rollDie();
        case Stage::STAGE_EVALUATE_OUTCOME: return evaluateOutcome();
        case Stage::STAGE_GAME_OVER: return gameOver();
        case Stage::STAGE_OFFER_DOUBLE_OR_COLLECT: return offerDoubleOrCollect();
        case Stage::STAGE_PLAY_DOUBLE_UP: return playDoubleUp();
        case Stage::STAGE_JUDGE_DOUBLE_UP: return judgeDoubleUp();
        case Stage::STAGE_EXIT_SCREEN: return showExitScreen();
        case Stage::STAGE_PROGRAM_END: break;
    }
    return Stage::STAGE_PROGRAM_END;
}

// At the exit the notes still queued are played to their end; an end from
// the outside (the window closed, a signal) is at once.
int Game::run() {
    try {
        platform_.music.resetMusic();
        if (platform_.announcer.listening()) narration_.emplace(platform_.announcer, screen_, state_);
        Stage stage = Stage::STAGE_START_UP;
        while (stage != Stage::STAGE_PROGRAM_END) {
            if (narration_) narration_->enter(stage);
            try {
                stage = step(stage);
            } catch (const StageHandOver& handOver) {
                stage = handOver.next;
            }
        }
        platform_.announcer.deliver();
        platform_.music.finish();
        return 0;
    } catch (const ProgramEnd& end) {
        return end.status;
    }
}

// A new game and the exit leave the stage that opened the menu for good.
void Game::runMenu() {
    if (narration_) narration_->menuOpens();
    const MenuClose close = menu_.run();
    if (narration_) narration_->menuCloses();
    switch (close) {
        case MenuClose::MENU_CONTINUE: return;
        case MenuClose::MENU_NEW_GAME: restartProgram();
        case MenuClose::MENU_EXIT: throw StageHandOver{Stage::STAGE_EXIT_SCREEN};
    }
}

// The program ends at the first key after the pause.
Stage Game::showExitScreen() {
    drawExitScreen(screen_);
    platform_.clock.delaySeconds(3);
    waitForAnyKey();
    return Stage::STAGE_PROGRAM_END;
}

// A new game: the game state and the music start from nothing again and
// start-up runs anew; the keyboard buffer keeps what was typed.
void Game::restartProgram() {
    state_ = GameState{};
    platform_.music.resetMusic();
    throw StageHandOver{Stage::STAGE_START_UP};
}

}  // namespace keilo
