// SPDX-License-Identifier: GPL-2.0-or-later
#include "menu/Menu.h"

namespace keilo {

namespace {

constexpr int SPEED_ROW = 19;
constexpr int SPEED_COLUMN = 41;

}  // namespace

std::optional<MenuClose> Menu::enterAction() {
    GameState& s = state_;
    switch (static_cast<int>(s.menuSelection)) {
        case MENU_ITEM_NEW_GAME:
            s.newGameRequested = 1;
            return MenuClose::MENU_NEW_GAME;
        case MENU_ITEM_SOUND:
            switchSound();
            break;
        case MENU_ITEM_SPEED:
            adjustSpeed();
            break;
        case MENU_ITEM_CONTINUE:
            return MenuClose::MENU_CONTINUE;
        case MENU_ITEM_EXIT:
            return MenuClose::MENU_EXIT;
        default:
            break;
    }
    markAndDraw();
    return std::nullopt;
}

void Menu::leftOrRightAction() {
    switch (static_cast<int>(state_.menuSelection)) {
        case MENU_ITEM_SOUND: switchSound(); break;
        case MENU_ITEM_SPEED: adjustSpeed(); break;
        default: break;
    }
    markAndDraw();
}

void Menu::switchSound() {
    if (state_.soundSetting == SOUND_ON) {
        state_.soundSetting = SOUND_OFF;
    } else if (state_.soundSetting == SOUND_OFF) {
        state_.soundSetting = SOUND_ON;
    }
}

// The speed setting: cursor right and left move the speed, and the drop delay
// the other way, so that the two always add up to 100; only cursor up or
// down leave it. Every key but those two prints the speed again.
void Menu::adjustSpeed() {
    GameState& s = state_;
    for (;;) {
        s.lastKey = keyboard_.pollKey();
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
