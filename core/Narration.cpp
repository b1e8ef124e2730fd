// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/Narration.h"

#include "menu/Menu.h"

namespace keilo {

namespace {

// The message bar: the win's label and amount on its left, the messages and
// prompts from column 20 on.
constexpr int MESSAGE_ROW = 17;
constexpr int WIN_FIRST_COLUMN = 3;
constexpr int MESSAGE_FIRST_COLUMN = 20;
constexpr std::string_view WIN_LABEL = "VOITIT:";
// The status panel: a label and its value on each of three rows.
constexpr int CASH_ROW = 22;
constexpr int WINNINGS_ROW = 24;
constexpr int BET_ROW = 26;
constexpr int PANEL_FIRST_COLUMN = 5;
constexpr int PANEL_LAST_COLUMN = 19;
// The cells that the menu's box covers, wholly or in part.
constexpr int MENU_FIRST_ROW = 7;
constexpr int MENU_LAST_ROW = 25;
constexpr int MENU_FIRST_COLUMN = 19;
constexpr int MENU_LAST_COLUMN = 57;
// The slots of the dice, by the x of their left edge.
constexpr float SLOT_LEFT_X = 190;
constexpr float SLOT_MIDDLE_X = 290;

}  // namespace

Narration::Narration(Announcer& announcer, Screen& screen, const GameState& state)
    : announcer_(announcer), screen_(screen), state_(state) {
    screen_.setTextObserver(this);
}

Narration::~Narration() { screen_.setTextObserver(nullptr); }

void Narration::clearGrid() { cells_ = Grid{}; }

void Narration::clearDice() {
    for (const NarrationField field : {FIELD_DIE_LEFT, FIELD_DIE_MIDDLE, FIELD_DIE_RIGHT, FIELD_DICE}) {
        announcer_.forget(field);
    }
    landed_.clear();
}

// A die has landed when the turn loop takes over from its fall; the dice
// are told together once the last of a deal (three) or of a double-up (two)
// lies on the felt.
void Narration::enter(Stage stage) {
    if (last_ == Stage::STAGE_ROLL_DIE && stage == Stage::STAGE_TURN_LOOP) {
        const char digit = static_cast<char>('0' + static_cast<int>(state_.lastRoll));
        landed_ += digit;
        const NarrationField slot = state_.dieX == SLOT_LEFT_X     ? FIELD_DIE_LEFT
                                    : state_.dieX == SLOT_MIDDLE_X ? FIELD_DIE_MIDDLE
                                                                   : FIELD_DIE_RIGHT;
        announcer_.tell(slot, std::string_view(&digit, 1));
        const std::size_t lastDie = state_.doubleUpActive == 1 ? 2 : 3;
        if (landed_.size() == lastDie) {
            std::string dice = "(";
            for (const char die : landed_) {
                if (dice.size() > 1) dice += ", ";
                dice += die;
            }
            announcer_.show(FIELD_DICE, dice + ")");
        }
    }
    last_ = stage;
    redrawing_ = stage == Stage::STAGE_REDRAW_TABLE;
    switch (stage) {
        case Stage::STAGE_START_UP:
        case Stage::STAGE_EXIT_SCREEN:
            announcer_.clearAll();
            clearGrid();
            landed_.clear();
            menuOpen_ = false;
            break;
        case Stage::STAGE_REDRAW_TABLE:
        case Stage::STAGE_PLAY_DOUBLE_UP: clearDice(); break;
        default: break;
    }
}

// The menu's box is black under its texts; when it closes, the table's texts
// are there again as they were, and the message bar is told once more.
void Narration::menuOpens() {
    underMenu_ = cells_;
    for (int row = MENU_FIRST_ROW; row <= MENU_LAST_ROW; ++row) {
        for (int column = MENU_FIRST_COLUMN; column <= MENU_LAST_COLUMN; ++column) cells_[row - 1][column - 1] = Cell{};
    }
    menuOpen_ = true;
}

void Narration::menuCloses() {
    if (!menuOpen_) return;
    cells_ = underMenu_;
    menuOpen_ = false;
    announcer_.forget(FIELD_MENU_TITLE);
    announcer_.forget(FIELD_MENU_ITEM);
    announcer_.remind(FIELD_MESSAGE);
}

// Each character fills one cell, as on the screen: a UTF-8 sequence goes
// into the cell of its first byte.
void Narration::written(int startRow, int column, std::string_view utf8, int color) {
    int row = startRow;
    std::size_t length = 0;
    bool first = true;
    Cell ignored;
    Cell* cell = &ignored;
    for (const char byte : utf8) {
        const bool continues = (static_cast<unsigned char>(byte) & 0xC0U) == 0x80;
        if (continues) {
            if (length < cell->utf8.size()) cell->utf8[length++] = byte;
            continue;
        }
        if (!first && ++column > TEXT_COLUMNS) {
            column = 1;
            ++row;
        }
        first = false;
        const bool onScreen = row >= 1 && row <= ROWS && column >= 1 && column <= TEXT_COLUMNS;
        cell = onScreen ? &cells_[row - 1][column - 1] : &ignored;
        *cell = Cell{{byte}, static_cast<std::uint8_t>(color)};
        length = 1;
    }
    if (screen_.mode() == SCREEN_TEXT) {
        readTextScreen();
    } else if (menuOpen_) {
        readMenu();
    } else {
        readTable(startRow);
    }
}

std::string Narration::words(int row, int first, int last) const {
    std::string text;
    for (int column = first; column <= last; ++column) {
        const Cell& cell = cells_[row - 1][column - 1];
        if (cell.utf8[0] == ' ' && (text.empty() || text.back() == ' ')) continue;
        for (const char byte : cell.utf8) {
            if (byte != '\0') text += byte;
        }
    }
    if (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The title that the table is drawn with stands in the message bar until a
// message replaces it; it says nothing of the turn, so it is not told. Of
// the win's side only the label with its amount counts: the blanks that clear
// it leave a letter of a longer amount behind.
void Narration::readTable(int row) {
    if (row == MESSAGE_ROW) {
        announcer_.show(FIELD_MESSAGE, redrawing_ ? std::string() : words(row, MESSAGE_FIRST_COLUMN, TEXT_COLUMNS));
        const std::string win = words(row, WIN_FIRST_COLUMN, MESSAGE_FIRST_COLUMN - 1);
        announcer_.show(FIELD_WIN, win.starts_with(WIN_LABEL) ? win : std::string());
    } else if (row == CASH_ROW) {
        announcer_.show(FIELD_CASH, words(row, PANEL_FIRST_COLUMN, PANEL_LAST_COLUMN));
    } else if (row == WINNINGS_ROW) {
        announcer_.show(FIELD_WINNINGS, words(row, PANEL_FIRST_COLUMN, PANEL_LAST_COLUMN));
    } else if (row == BET_ROW) {
        announcer_.show(FIELD_BET, words(row, PANEL_FIRST_COLUMN, PANEL_LAST_COLUMN));
    }
}

// The highlighted item is the one drawn in a highlight colour, with its
// value when it has one.
void Narration::readMenu() {
    announcer_.show(FIELD_MENU_TITLE, words(MENU_TITLE_ROW, MENU_TEXT_COLUMN, MENU_LAST_COLUMN));
    std::string item;
    for (int row = MENU_TITLE_ROW + 1; row <= MENU_LAST_ROW; ++row) {
        const int color = cells_[row - 1][MENU_TEXT_COLUMN - 1].color;
        if (color == COLOR_LIGHT_RED || color == COLOR_LIGHT_GREY) {
            item = words(row, MENU_TEXT_COLUMN, MENU_LAST_COLUMN);
        }
    }
    announcer_.show(FIELD_MENU_ITEM, item);
}

void Narration::readTextScreen() {
    std::string lines;
    for (int row = 1; row <= TEXT_MODE_ROWS; ++row) {
        const std::string line = words(row, 1, TEXT_COLUMNS);
        if (line.empty()) continue;
        if (!lines.empty()) lines += '\n';
        lines += line;
    }
    announcer_.show(FIELD_EXIT, lines);
}

}  // namespace keilo
