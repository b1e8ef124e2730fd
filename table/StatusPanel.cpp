#include <array>
#include <string_view>

#include "core/Game.h"

namespace keilo {

namespace {

struct PayRow {
    int row;
    std::string_view label;
    int multiplier;
};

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

// Redrawn in full on every pass of the turn loop by overprinting, never by
// clearing, so a redraw without a changed value changes no pixel.
void Game::drawStatusPanel() {
    const GameState& s = state_;
    auto printNumberAt = [this](int row, int column, double value) {
        screen_.locate(row, column);
        screen_.printNumber(value);
        screen_.endLine();
    };

    screen_.setColor(COLOR_LIGHT_RED);
    screen_.printAt(26, 5, "P");
    screen_.setColor(COLOR_WHITE);
    screen_.printAt(26, 6, "ANOS:");
    screen_.setColor(COLOR_YELLOW);
    screen_.printAt(20, 5, "- TILANNE -");
    printNumberAt(26, 12, s.bet);
    screen_.setColor(COLOR_WHITE);
    screen_.printAt(24, 5, "VOITOT:");
    screen_.setColor(COLOR_YELLOW);
    printNumberAt(24, 12, s.winnings);
    screen_.setColor(COLOR_WHITE);
    screen_.printAt(22, 5, "RAHAT:");
    screen_.setColor(COLOR_YELLOW);
    printNumberAt(22, 12, s.money);

    screen_.printAt(20, 32, "- VOITOT -");
    screen_.setColor(COLOR_WHITE);
    for (const PayRow& line : PAY_ROWS) {
        screen_.printAt(line.row, 24, line.label);
        screen_.printAt(line.row, 49, "MK");
    }
    screen_.setColor(COLOR_YELLOW);
    const auto& columns = AMOUNT_COLUMNS[static_cast<std::size_t>(s.bet)];
    for (std::size_t i = 0; i < PAY_ROWS.size(); ++i) {
        const int column = columns[i];
        printNumberAt(PAY_ROWS[i].row, column, static_cast<double>(s.bet) * PAY_ROWS[i].multiplier);
    }
    screen_.setColor(COLOR_WHITE);
}

}  // namespace keilo
