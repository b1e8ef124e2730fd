#include "core/Game.h"
#include "menu/Menu.h"

namespace keilo {

namespace {

constexpr int SPEED_ROW = 19;
constexpr int SPEED_COLUMN = 41;

}  // namespace

bool Game::menuEnterAction() {
    GameState& s = state_;
    switch (static_cast<int>(s.menuSelection)) {
        case MENU_ITEM_NEW_GAME:
            s.newGameRequested = 1;
            return false;
        case MENU_ITEM_SOUND:
            switchSound();
            break;
        case MENU_ITEM_SPEED:
            adjustSpeed();
            break;
        case MENU_ITEM_CONTINUE:
            return false;
        case MENU_ITEM_EXIT:
            throw StageHandOver{Stage::STAGE_EXIT_SCREEN};
        default:
            break;
    }
    markAndDrawMenu();
    return true;
}

void Game::menuLeftOrRightAction() {
    switch (static_cast<int>(state_.menuSelection)) {
        case MENU_ITEM_SOUND: switchSound(); break;
        case MENU_ITEM_SPEED: adjustSpeed(); break;
        default: break;
    }
    markAndDrawMenu();
}

void Game::switchSound() {
    if (state_.soundSetting == SOUND_ON) {
        state_.soundSetting = SOUND_OFF;
    } else if (state_.soundSetting == SOUND_OFF) {
        state_.soundSetting = SOUND_ON;
    }
}

// The speed setting: cursor right and left move the speed, and the drop delay
// the other way, so that the two always add up to 100; only cursor up or
// down leave it. Every key but those two prints the speed again.
void Game::adjustSpeed() {
    GameState& s = state_;
    for (;;) {
        s.lastKey = platform_.keyboard.pollKey();
        if (s.lastKey == KEY_RIGHT) {
            s.speed = s.speed + 1;
            s.dropDelay = s.dropDelay - 1;
        }
        if (s.lastKey == KEY_LEFT) {
            s.speed = s.speed - 1;
            s.dropDelay = s.dropDelay + 1;
        }
        if (s.speed < 0) s.speed = 100;
        if (s.speed > 100) {
            s.speed = 0;
            screen_.printAt(SPEED_ROW, 44, " ");  // the last digit of " 100 "
        }
        if (s.dropDelay < 0) s.dropDelay = 100;
        if (s.dropDelay > 100) s.dropDelay = 0;
        if (s.lastKey == KEY_UP || s.lastKey == KEY_DOWN) return;
        // A pass without a key leaves the speed as it is shown, so an idle
        // player's passes write nothing to the screen.
        if (s.lastKey.empty()) continue;
        screen_.setColor(COLOR_YELLOW);
        screen_.locate(SPEED_ROW, SPEED_COLUMN);
        screen_.printNumber(s.speed);
        screen_.endLine();
    }
}

}  // namespace keilo
