#include <array>
#include <string_view>

#include "core/Game.h"

namespace keilo {

namespace {

// 43 characters: the name and version, a 17-character credit, three blanks.
constexpr std::string_view TITLE_LINE = "TOMBRA KEILO v 1.0  by Keilo-kehittäjät    ";

struct LegendLine {
    std::string_view label;
    std::string_view key;
};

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

// The frame, the felt, the three boxes, the title and the key legend; the
// panels inside the boxes are the turn loop's to draw.
void Game::drawTableScreen() {
    screen_.setColor(COLOR_WHITE);
    screen_.drawBox(3, 3, 620, 240);
    screen_.fillBox(4, 4, 619, 239, COLOR_GREEN);
    screen_.drawBox(3, 250, 620, 277, COLOR_WHITE);
    screen_.drawBox(3, 295, 145, 460, COLOR_WHITE);
    screen_.drawBox(160, 295, 430, 460, COLOR_WHITE);
    screen_.printAt(17, 20, TITLE_LINE);

    screen_.setColor(COLOR_YELLOW);
    screen_.printAt(20, 61, "- NÄPPÄIMET -");
    screen_.setColor(COLOR_WHITE);
    for (std::size_t i = 0; i < KEY_LEGEND.size(); ++i) {
        screen_.printAt(LEGEND_FIRST_ROW + static_cast<int>(i), LEGEND_LABEL_COLUMN, KEY_LEGEND[i].label);
    }
    screen_.setColor(COLOR_LIGHT_RED);
    for (std::size_t i = 0; i < KEY_LEGEND.size(); ++i) {
        const int column = LEGEND_KEY_LAST_COLUMN + 1 - static_cast<int>(KEY_LEGEND[i].key.size());
        screen_.printAt(LEGEND_FIRST_ROW + static_cast<int>(i), column, KEY_LEGEND[i].key);
    }
}

}  // namespace keilo
