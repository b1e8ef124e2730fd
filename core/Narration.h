// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Stage.h"
#include "core/state/GameState.h"
#include "platform/Announcer.h"
#include "platform/Screen.h"

namespace keilo {

// What the announcer is told, in reading order: the status panel, the dice
// as they land and together, the message bar, the menu, the exit text.
enum NarrationField : std::size_t {
    FIELD_CASH,
    FIELD_WINNINGS,
    FIELD_BET,
    FIELD_DIE_LEFT,
    FIELD_DIE_MIDDLE,
    FIELD_DIE_RIGHT,
    FIELD_DICE,
    FIELD_MESSAGE,
    FIELD_WIN,
    FIELD_MENU_TITLE,
    FIELD_MENU_ITEM,
    FIELD_EXIT,
};

// Reads the game's screen in words for the announcer: the texts as the game
// writes them (in its own Finnish, blanks closed up), the dice as they land,
// and the stages that clear the felt or start the screen anew. It reads
// nothing of the rules: what it says is what the screen shows. While it
// lives, the screen's texts are reported to it.
class Narration final : public Screen::TextObserver {
public:
    Narration(Announcer& announcer, Screen& screen, const GameState& state);
    ~Narration() override;
    Narration(const Narration&) = delete;
    Narration& operator=(const Narration&) = delete;
    Narration(Narration&&) = delete;
    Narration& operator=(Narration&&) = delete;

    // The driver is about to run `stage`.
    void enter(Stage stage);
    // The menu is drawn over the table, and taken off it again.
    void menuOpens();
    void menuCloses();

private:
    static constexpr int ROWS = GRAPHICS_ROWS;
    // A character as the game wrote it, in UTF-8, and its colour.
    struct Cell {
        std::array<char, 3> utf8{' '};
        std::uint8_t color = 0;
    };
    using Grid = std::array<std::array<Cell, TEXT_COLUMNS>, ROWS>;

    void written(int startRow, int column, std::string_view utf8, int color) override;
    void readTable(int row);
    void readMenu();
    void readTextScreen();
    void clearDice();
    void clearGrid();
    // The text of cells `first`..`last` of a row, blanks closed up.
    [[nodiscard]] std::string words(int row, int first, int last) const;

    Announcer& announcer_;
    Screen& screen_;
    const GameState& state_;
    Grid cells_{};
    Grid underMenu_{};
    bool menuOpen_ = false;
    bool redrawing_ = false;
    Stage last_ = Stage::STAGE_START_UP;
    // The dice on the felt, as digits, in the order they landed.
    std::string landed_;
};

}  // namespace keilo
