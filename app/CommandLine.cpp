#include "app/CommandLine.h"

#include <algorithm>
#include <charconv>

#include "platform/PadMapping.h"

namespace keilo {

namespace {

CommandLine rejected(std::string error) {
    CommandLine line;
    line.action = CommandLineAction::COMMAND_LINE_REJECT;
    line.error = "keilo: " + std::move(error) + " (see 'keilo --help')";
    return line;
}

bool parseScale(std::string_view text, int& scale) {
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), scale);
    return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size() && scale >= COMMAND_LINE_MIN_SCALE &&
           scale <= COMMAND_LINE_MAX_SCALE;
}

}  // namespace

CommandLine parseCommandLine(std::span<const std::string_view> arguments) {
    CommandLine line;
    constexpr std::string_view SCALE_OPTION = "--scale";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            line.action = CommandLineAction::COMMAND_LINE_HELP;
            return line;
        }
        if (argument == "--version") {
            line.action = CommandLineAction::COMMAND_LINE_VERSION;
            return line;
        }
        if (argument == "--fullscreen") {
            line.host.fullscreen = true;
        } else if (argument == SCALE_OPTION || argument.starts_with("--scale=")) {
            std::string_view value;
            if (argument == SCALE_OPTION) {
                if (i + 1 == arguments.size()) return rejected("--scale needs a number from 1 to 8");
                value = arguments[++i];
            } else {
                value = argument.substr(SCALE_OPTION.size() + 1);
            }
            if (!parseScale(value, line.host.scale)) {
                return rejected("--scale takes a whole number from 1 to 8, not '" + std::string(value) + "'");
            }
        } else {
            return rejected("unknown argument '" + std::string(argument) + "'");
        }
    }
    return line;
}

std::vector<std::string_view> argumentsOf(int argc, char** argv) {
    if (argc < 2) return {};
    return {argv + 1, argv + argc};
}

std::optional<int> answerWithoutPlaying(const CommandLine& line, std::FILE* out, std::FILE* err) {
    switch (line.action) {
        case CommandLineAction::COMMAND_LINE_HELP: std::fputs(usageText().c_str(), out); return 0;
        case CommandLineAction::COMMAND_LINE_VERSION: std::fputs(versionText().c_str(), out); return 0;
        case CommandLineAction::COMMAND_LINE_REJECT:
            std::fprintf(err, "%s\n", line.error.c_str());
            return COMMAND_LINE_USAGE_STATUS;
        case CommandLineAction::COMMAND_LINE_PLAY: break;
    }
    return std::nullopt;
}

namespace {

// The game controller's buttons, one line each, from the mapping both hosts
// use.
std::string padHelp() {
    constexpr std::size_t NAME_COLUMN_WIDTH = 15;
    std::string lines = "Game controller:\n";
    for (const PadBinding& binding : padBindings()) {
        std::string name(binding.name);
        name.resize(std::max(name.size() + 1, NAME_COLUMN_WIDTH), ' ');
        lines += "  " + name + std::string(binding.action) + "\n";
    }
    return lines;
}

}  // namespace

std::string usageText() {
    return "Usage: keilo [--fullscreen] [--scale N]\n"
           "A dice gambling game from the DOS days: bet, deal three dice, collect or double up.\n"
           "\n"
           "Options:\n"
           "  --fullscreen   start in full screen (Alt+Enter or F11 switch back)\n"
           "  --scale N      open the window at N times 640x480, N from 1 to 8\n"
           "                 (without it, the largest that fits the desktop)\n"
           "  -h, --help     print this help and exit\n"
           "  --version      print the version and exit\n"
           "\n"
           "Keys:\n"
           "  SPACE          deal\n"
           "  P              raise the bet (1 to 5, then 1 again)\n"
           "  T / V          double the win / collect it\n"
           "  E / S          guess small (2 to 5) / big (7 to 12)\n"
           "  ESC            the menu; cursor keys and ENTER choose in it\n"
           "  Alt+Enter, F11 full screen and back\n"
           "\n" +
           padHelp() +
           "A held button repeats as a held key does.\n"
           "\n"
           "The manual: man 6 keilo\n";
}

std::string versionText() { return std::string("keilo ") + KEILO_VERSION + "\n"; }

}  // namespace keilo
