// SPDX-License-Identifier: GPL-2.0-or-later
#include "menu/ExitScreen.h"

#include <array>
#include <string_view>

namespace keilo {

namespace {

// Seven lines; every line with text is 34 characters long.
constexpr std::array<std::string_view, 7> EXIT_LINES = {
    "KEILO 1.0  Keilo-kehittäjät       ",
    "Kiitos kun pelasit !              ",
    "",
    "E-Mail: keilo@example.org         ",
    "        palaute@example.org       ",
    "",
    "Internet: http://keilo.example.org",
};

}  // namespace

void drawExitScreen(Screen& screen) {
    screen.clearScreen();
    screen.setScreenMode(SCREEN_TEXT);
    for (const std::string_view line : EXIT_LINES) {
        screen.printText(line);
        screen.endLine();
    }
}

}  // namespace keilo
