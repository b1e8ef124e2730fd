// SPDX-License-Identifier: GPL-2.0-or-later
#include "table/StatusPanel.h"

#include <array>
#include <string_view>

namespace keilo {

namespace {

struct PayRow {
    int row;
    std::string_view label;
    int multiplier;
};

// Order matters: entry i takes its amount's starting column from position i of an AMOUNT_COLUMNS
// row, so an entry added or moved here needs the same change in all six rows there.
constexpr std::array<PayRow, 5> PAY_ROWS = {{
    {22, "PÄÄVOITTO (6, 6, 6)", 40},
    {23, "KOLMOSET  (1, 1, 1)", 12},
    {24, "KUUTOSET  (6, 6, -)", 5},
    {25, "SUORA     (1, 2, 3)", 3},
    {26, "KUUTONEN  (-, -, 6)", 1},
}};

// Starting column of each amount by bet, so that the last digit of every
// amount of bets 1..5 stands in column 47.
constexpr std::array<std::array<int, 5>, 6> AMOUNT_COLUMNS = {{
    {45, 45, 45, 45, 46},
    {45, 45, 46, 46, 46},
    {45, 45, 45, 46, 46},
    {44, 45, 45, 46, 46},
    {44, 45, 45, 45, 46},
    {44, 45, 45, 45, 46},
}};

}  // namespace

// Redrawn in full on every pass of the turn loop.
void drawStatusPanel(Screen& screen, const GameState& s) {
    auto printNumberAt = [&screen](int row, int column, double value) {
        screen.locate(row, column);
        screen.printNumber(value);
        screen.endLine();
    };

    // The P is printed apart from the rest of its word so that it alone is light red, the colour
    // drawTableScreen gives the keys in its legend.
    screen.setColor(COLOR_LIGHT_RED);
    screen.printAt(26, 5, "P");
    screen.setColor(COLOR_WHITE);
    screen.printAt(26, 6, "ANOS:");
    screen.setColor(COLOR_YELLOW);
    screen.printAt(20, 5, "- TILANNE -");
    printNumberAt(26, 12, s.bet);
    screen.setColor(COLOR_WHITE);
    screen.printAt(24, 5, "VOITOT:");
    screen.setColor(COLOR_YELLOW);
    printNumberAt(24, 12, s.winnings);
    screen.setColor(COLOR_WHITE);
    screen.printAt(22, 5, "RAHAT:");
    screen.setColor(COLOR_YELLOW);
    printNumberAt(22, 12, s.money);

    screen.printAt(20, 32, "- VOITOT -");
    screen.setColor(COLOR_WHITE);
    for (const PayRow& line : PAY_ROWS) {
        screen.printAt(line.row, 24, line.label);
        screen.printAt(line.row, 49, "MK");
    }
    screen.setColor(COLOR_YELLOW);
    // The bet is the index, so it must lie in 0..5. For bet 3 the amounts 120, 36, 15, 9 and 3
    // start at columns 44, 45, 45, 46 and 46; a number takes one cell ahead of its digits, so 120
    // ends in column 47.
    const auto& columns = AMOUNT_COLUMNS[static_cast<std::size_t>(s.bet)];
    for (std::size_t i = 0; i < PAY_ROWS.size(); ++i) {
        const int column = columns[i];
        printNumberAt(PAY_ROWS[i].row, column, static_cast<double>(s.bet) * PAY_ROWS[i].multiplier);
    }
    screen.setColor(COLOR_WHITE);
}

}  // namespace keilo
