#include <array>
#include <string_view>

#include "core/Game.h"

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

Stage Game::showExitScreen() {
    screen_.clearScreen();
    screen_.setScreenMode(SCREEN_TEXT);
    for (const std::string_view line : EXIT_LINES) {
        screen_.printText(line);
        screen_.endLine();
    }
    platform_.clock.delaySeconds(3);
    waitForAnyKey();
    return Stage::STAGE_PROGRAM_END;
}

}  // namespace keilo
