// SPDX-License-Identifier: GPL-2.0-or-later
#include "menu/Menu.h"

#include <array>
#include <string_view>

namespace keilo {

namespace {

// Runs a pop-up menu drawn over the current picture and reports how the player left it. The run
// loop saves the covered pixels, paints the box, then polls keys. Up and down move the selection,
// while left, right and ENTER go to the action methods, which change the shared game state. Each
// handled key that leaves the menu open ends in a full redraw, so the texts follow the state.
struct MenuItem {
    int row;
    std::string_view text;
};

constexpr std::string_view MENU_TITLE = "       - VALIKKO -";
constexpr int MENU_VALUE_COLUMN = 41;

constexpr std::array<MenuItem, MENU_ITEM_COUNT> MENU_ITEMS = {{
    {11, "     ALOITA UUSI PELI"},
    {13, "    TALLENNA TILANNE..."},
    {15, "     JATKA VANHASTA..."},
    {17, "       ÄÄNET: "},
    {19, "       NOPEUS:"},
    {21, "       JATKA PELIÄ"},
    {23, "      PALAA DOS:iin"},
}};

// The colour of each item, by item number from 1.
constexpr std::array<float GameState::*, MENU_ITEM_COUNT> ITEM_COLORS = {
    &GameState::itemColor1, &GameState::itemColor2, &GameState::itemColor3, &GameState::itemColor4,
    &GameState::itemColor5, &GameState::itemColor6, &GameState::itemColor7};

}  // namespace

Menu::Menu(Screen& screen, Keyboard& keyboard, GameState& state)
    : screen_(screen), keyboard_(keyboard), state_(state) {}

// Items count from 1 and the table from 0, so item must lie in 1..7; nothing here checks it.
float& Menu::itemColor(int item) { return state_.*ITEM_COLORS[static_cast<std::size_t>(item - 1)]; }

// Marks the selected item (wrapping at both ends) and draws the title and
// all seven items with their values over the open menu.
void Menu::markAndDraw() {
    GameState& s = state_;
    // Callers step the selection by one without a check: down from 7 gives 8 and becomes 1, up
    // from 1 gives 0 and becomes 7.
    if (s.menuSelection > MENU_ITEM_COUNT) s.menuSelection = 1;
    if (s.menuSelection < 1) s.menuSelection = MENU_ITEM_COUNT;
    const int selected = static_cast<int>(s.menuSelection);
    itemColor(selected) =
        static_cast<float>((selected == MENU_ITEM_SAVE || selected == MENU_ITEM_LOAD) ? COLOR_LIGHT_GREY : COLOR_LIGHT_RED);

    screen_.setColor(COLOR_YELLOW);
    screen_.printAt(MENU_TITLE_ROW, MENU_TEXT_COLUMN, MENU_TITLE);
    for (int item = 1; item <= MENU_ITEM_COUNT; ++item) {
        const MenuItem& line = MENU_ITEMS[static_cast<std::size_t>(item - 1)];
        screen_.setColor(static_cast<int>(itemColor(item)));
        screen_.printAt(line.row, MENU_TEXT_COLUMN, line.text);
        if (item == MENU_ITEM_SOUND) {
            screen_.setColor(COLOR_YELLOW);
            screen_.printAt(line.row, MENU_VALUE_COLUMN, s.soundSetting);
        } else if (item == MENU_ITEM_SPEED) {
            screen_.setColor(COLOR_YELLOW);
            screen_.locate(line.row, MENU_VALUE_COLUMN);
            screen_.printNumber(s.speed);
            screen_.endLine();
        }
        // The highlight lasts for one drawing: with every colour white again, the next call need
        // only colour the newly selected item.
        itemColor(item) = COLOR_WHITE;
    }
}

// Closed with ESC or with an item that closes it; the ENTER on the exit item
// leaves at once, with the menu still on the screen.
MenuClose Menu::run() {
    GameState& s = state_;
    s.menuSelection = 1;
    for (int item = 1; item <= MENU_ITEM_COUNT; ++item) itemColor(item) = COLOR_WHITE;

    // Must come before the fills below, or the box itself would be saved and put back.
    overlay_.leftHalf = screen_.getImage(150, 100, 300, 400);
    overlay_.rightHalf = screen_.getImage(300, 100, 450, 400);
    screen_.setColor(COLOR_BLACK);
    screen_.fillBox(150, 100, 300, 400);
    screen_.setColor(COLOR_BLACK);
    screen_.fillBox(300, 100, 450, 400);
    screen_.setColor(COLOR_YELLOW);
    screen_.drawBox(150, 100, 450, 400);
    screen_.drawBox(155, 105, 445, 395);
    // The seed lies between the outer frame at 150,100 and the inner one at 155,105, so only the
    // border strip fills with yellow.
    screen_.floodFill(152, 102, COLOR_YELLOW, COLOR_YELLOW);
    markAndDraw();

    for (bool open = true; open;) {
        s.lastKey = keyboard_.pollKey();
        if (s.lastKey == KEY_UP) {
            s.menuSelection = s.menuSelection - 1;
            markAndDraw();
        } else if (s.lastKey == KEY_DOWN) {
            s.menuSelection = s.menuSelection + 1;
            markAndDraw();
        } else if (s.lastKey == KEY_LEFT || s.lastKey == KEY_RIGHT) {
            // On the speed item this returns only after up or down, and that key is used up there
            // without moving the selection.
            leftOrRightAction();
        } else if (s.lastKey == KEY_ESC) {
            open = false;
        } else if (s.lastKey == KEY_ENTER) {
            const std::optional<MenuClose> close = enterAction();
            if (close == MenuClose::MENU_EXIT) return MenuClose::MENU_EXIT;
            open = !close.has_value();
        }
    }

    screen_.putImage(150, 100, overlay_.leftHalf);
    screen_.putImage(300, 100, overlay_.rightHalf);
    // The flag decides here, and this class never clears it; Game::restartProgram does so by
    // replacing the whole state.
    return s.newGameRequested == 1 ? MenuClose::MENU_NEW_GAME : MenuClose::MENU_CONTINUE;
}

}  // namespace keilo
