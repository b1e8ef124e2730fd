// SPDX-License-Identifier: GPL-2.0-or-later
#include "table/TableLayout.h"

#include <array>
#include <string_view>

namespace keilo {

namespace {

// 43 characters: the name and version, a 17-character credit, three blanks.
constexpr std::string_view TITLE_LINE = "TOMBRA KEILO v 1.0  by Keilo-kehittäjät    ";

struct LegendLine {
    std::string_view label;
    std::string_view key;
};

// An entry's position sets its row, counted from LEGEND_FIRST_ROW, so the seven entries fill rows
// 22 to 28. Keys are plain ASCII, one byte per cell, which the right alignment in drawTableScreen
// relies on.
constexpr std::array<LegendLine, 7> KEY_LEGEND = {{
    {"JAKO:", "<SPACE>"},
    {"VALIKKO:", "<ESC>"},
    {"PANOS:", "<P>"},
    {"TUPLAUS:", "<T>"},
    {"VOITON MAKSU:", "<V>"},
    {"PIENI:", "<E>"},
    {"SUURI:", "<S>"},
}};

constexpr int LEGEND_FIRST_ROW = 22;
constexpr int LEGEND_LABEL_COLUMN = 57;
constexpr int LEGEND_KEY_LAST_COLUMN = 76;

}  // namespace

void drawTableScreen(Screen& screen) {
    screen.setColor(COLOR_WHITE);
    screen.drawBox(3, 3, 620, 240);
    // The felt stays one pixel inside the frame on all four sides, so filling it after the frame
    // leaves the white outline intact.
    screen.fillBox(4, 4, 619, 239, COLOR_GREEN);
    screen.drawBox(3, 250, 620, 277, COLOR_WHITE);
    screen.drawBox(3, 295, 145, 460, COLOR_WHITE);
    screen.drawBox(160, 295, 430, 460, COLOR_WHITE);
    screen.printAt(17, 20, TITLE_LINE);

    screen.setColor(COLOR_YELLOW);
    screen.printAt(20, 61, "- NÄPPÄIMET -");
    screen.setColor(COLOR_WHITE);
    for (std::size_t i = 0; i < KEY_LEGEND.size(); ++i) {
        screen.printAt(LEGEND_FIRST_ROW + static_cast<int>(i), LEGEND_LABEL_COLUMN, KEY_LEGEND[i].label);
    }
    screen.setColor(COLOR_LIGHT_RED);
    for (std::size_t i = 0; i < KEY_LEGEND.size(); ++i) {
        // The last column is inclusive, hence the 1: "<SPACE>" has 7 characters and starts at 76 +
        // 1 - 7 = 70, while "<P>" starts at 74, and both end in column 76.
        const int column = LEGEND_KEY_LAST_COLUMN + 1 - static_cast<int>(KEY_LEGEND[i].key.size());
        screen.printAt(LEGEND_FIRST_ROW + static_cast<int>(i), column, KEY_LEGEND[i].key);
    }
}

}  // namespace keilo
