// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <optional>

#include "core/state/GameState.h"
#include "platform/Keyboard.h"
#include "platform/Screen.h"

namespace keilo {

// The items of the pop-up menu, numbered from the top.
inline constexpr int MENU_ITEM_NEW_GAME = 1;
inline constexpr int MENU_ITEM_SAVE = 2;
inline constexpr int MENU_ITEM_LOAD = 3;
inline constexpr int MENU_ITEM_SOUND = 4;
inline constexpr int MENU_ITEM_SPEED = 5;
inline constexpr int MENU_ITEM_CONTINUE = 6;
inline constexpr int MENU_ITEM_EXIT = 7;
inline constexpr int MENU_ITEM_COUNT = 7;

// Where the menu's texts stand: its title's row, and the column at which the
// title and every item begin.
inline constexpr int MENU_TITLE_ROW = 8;
inline constexpr int MENU_TEXT_COLUMN = 26;

// The screen under the pop-up menu, saved when it opens and put back when it
// closes; the two halves share the pixel column x 300.
struct MenuOverlay {
    PixelImage leftHalf;
    PixelImage rightHalf;
};

// How the player left the menu.
enum class MenuClose { MENU_CONTINUE, MENU_NEW_GAME, MENU_EXIT };

// The pop-up menu over whatever is on the screen, with its item actions and
// the speed setting. It reads the keys and changes the settings of the game
// state; what follows a new game or the exit is the caller's.
class Menu {
public:
    Menu(Screen& screen, Keyboard& keyboard, GameState& state);

    // Opens the menu and runs it until the player closes it. The screen under
    // it is put back pixel for pixel, except when the player leaves the
    // program, which goes on from the open menu.
    MenuClose run();

private:
    float& itemColor(int item);
    void markAndDraw();
    // The way the ENTER on the selected item closes the menu, if it does.
    std::optional<MenuClose> enterAction();
    void leftOrRightAction();
    void switchSound();
    void adjustSpeed();

    Screen& screen_;
    Keyboard& keyboard_;
    GameState& state_;
    MenuOverlay overlay_;
};

}  // namespace keilo
