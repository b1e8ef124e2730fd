#pragma once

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

// The screen under the pop-up menu, saved when it opens and put back when it
// closes; the two halves share the pixel column x 300.
struct MenuOverlay {
    PixelImage leftHalf;
    PixelImage rightHalf;
};

}  // namespace keilo
