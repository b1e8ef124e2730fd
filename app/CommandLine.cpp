// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/CommandLine.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "platform/host/PadMapping.h"

namespace keilo {

namespace {

// Turns the program's arguments into a CommandLine value and deals with those that ask for text or
// are wrong before a game starts. parseCommandLine fills the value and returns through this
// function at the first argument it cannot take, so whatever was read earlier is dropped with the
// old value. answerWithoutPlaying then acts on the result: it prints and gives an exit status, or
// returns nothing when the game is to run. Text typed by the user enters an error only through
// quoteArgument, which keeps the message on one line.
CommandLine rejected(std::string error) {
    CommandLine line;
    line.action = CommandLineAction::COMMAND_LINE_REJECT;
    line.error = "keilo: " + std::move(error) + " (see 'keilo --help')";
    return line;
}

// Whether `text` begins with a UTF-8 sequence of a printable character beyond
// ASCII (from U+00A0 on, so no C1 control): its length, or 0.
std::size_t printableUtf8Length(std::string_view text) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could compare as negative and
    // miss the ranges below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t code = 0;
    // 0xC0 and 0xC1 could only begin overlong forms, and 0x80 to 0xBF only continue a sequence, so
    // these end at the 0 below, as ASCII does.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0FU;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07U;
    } else {
        return 0;
    }
    // Has to come before the loop, since indexing a string_view is not bounds-checked.
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0U) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = (code << 6U) | (byte(i) & 0x3FU);
    }
    // Indexed by length, the smallest code that needs that many bytes. E0 80 AF decodes to 0x2F,
    // below 0x800, and is refused as overlong.
    constexpr std::array<char32_t, 5> SMALLEST{0, 0, 0x80, 0x800, 0x10000};
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    const bool lineSeparator = code == 0x2028 || code == 0x2029;
    if (code < SMALLEST[length] || code < 0xA0 || code > 0x10FFFF || surrogate || lineSeparator) return 0;
    return length;
}

bool parseScale(std::string_view text, int& scale) {
    // from_chars skips no leading space and takes no plus sign; the end pointer check refuses
    // "2x", where it stops after the 2. A number out of range, such as 9, is already stored in
    // scale when this returns false, so the caller must then discard it.
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), scale);
    return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size() && scale >= COMMAND_LINE_MIN_SCALE &&
           scale <= COMMAND_LINE_MAX_SCALE;
}

}  // namespace

std::string quoteArgument(std::string_view argument) {
    std::string quoted = "'";
    // The step is left to the body because a UTF-8 sequence advances by its whole length.
    for (std::size_t i = 0; i < argument.size();) {
        const char c = argument[i];
        const auto code = static_cast<unsigned char>(c);
        if (c == '\\' || c == '\'') {
            quoted += '\\';
            quoted += c;
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\t') {
            quoted += "\\t";
        } else if (code >= 0x20 && code < 0x7F) {
            quoted += c;
        } else if (const std::size_t length = printableUtf8Length(argument.substr(i)); length > 0) {
            // Copied whole, so C3 A9 stays one character, while a C3 with nothing valid after it
            // becomes \xc3. The continue skips the single step at the end of the loop.
            quoted += argument.substr(i, length);
            i += length;
            continue;
        } else {
            constexpr std::string_view HEX = "0123456789abcdef";
            quoted += "\\x";
            quoted += HEX[code >> 4U];
            quoted += HEX[code & 0xFU];
        }
        ++i;
    }
    return quoted + "'";
}

CommandLine parseCommandLine(std::span<const std::string_view> arguments) {
    CommandLine line;
    constexpr std::string_view SCALE_OPTION = "--scale";
    const auto answerInstead = [&line](CommandLineAction action) {
        // Acts only while the action is still to play, so "--version --help" prints the version.
        // Reading goes on afterwards, which lets a later wrong argument still reject the line.
        if (line.action == CommandLineAction::COMMAND_LINE_PLAY) line.action = action;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            answerInstead(CommandLineAction::COMMAND_LINE_HELP);
        } else if (argument == "--version") {
            answerInstead(CommandLineAction::COMMAND_LINE_VERSION);
        } else if (argument == "--fullscreen") {
            line.host.fullscreen = true;
        } else if (argument == "--speak") {
            line.host.speak = true;
        } else if (argument == SCALE_OPTION || argument.starts_with("--scale=")) {
            std::string_view value;
            if (argument == SCALE_OPTION) {
                if (i + 1 == arguments.size()) return rejected("--scale needs a number from 1 to 8");
                // Moves past the value so that the loop does not read it as an option; in "--scale
                // --help" the second word is taken as the value and refused.
                value = arguments[++i];
            } else {
                // The extra 1 skips the equals sign. "--scale=" leaves an empty value, which
                // parseScale refuses.
                value = argument.substr(SCALE_OPTION.size() + 1);
            }
            if (!parseScale(value, line.host.scale)) {
                return rejected("--scale takes a whole number from 1 to 8, not " + quoteArgument(value));
            }
        } else {
            return rejected("unknown argument " + quoteArgument(argument));
        }
    }
    return line;
}

bool speakFromEnvironment(const char* value) {
    // The null test must come first, as the others read the string. The comparison is by text, so
    // "00" still turns speech on.
    return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

std::vector<std::string_view> argumentsOf(int argc, char** argv) {
    if (argc < 2) return {};
    // The views point into the argv strings, which must outlive the result.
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
std::string padHelpText() {
    constexpr std::size_t NAME_COLUMN_WIDTH = 15;
    std::string lines = "Game controller:\n";
    for (const PadHelp& help : padHelp()) {
        std::string name(help.name);
        // Pads to the column but leaves at least one space: a 6-character name grows to 15, a
        // 15-character one to 16.
        name.resize(std::max(name.size() + 1, NAME_COLUMN_WIDTH), ' ');
        lines += "  " + name + std::string(help.action) + "\n";
    }
    return lines;
}

}  // namespace

std::string usageText() {
    // The scale limits are written out here and in parseCommandLine's messages, so changing the
    // constants means editing these texts too.
    return "Usage: keilo [--fullscreen] [--scale N] [--speak]\n"
           "A dice gambling game from the DOS days: bet, deal three dice, collect or double up.\n"
           "\n"
           "Options:\n"
           "  --fullscreen   start in full screen (Alt+Enter or F11 switch back)\n"
           "  --scale N      open the window at N times 640x480, N from 1 to 8\n"
           "                 (without it, the largest that fits the desktop)\n"
           "  --speak        say what the screen shows, in Finnish, through speech-dispatcher\n"
           "                 (also with KEILO_SPEAK=1 in the environment)\n"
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
           padHelpText() +
           "A held button repeats as a held key does.\n"
           "\n"
           "Ctrl+C, SIGTERM and SIGHUP end the game at once (status 130, 143, 129).\n"
           "The manual: man 6 keilo\n";
}

std::string versionText() { return std::string("keilo ") + KEILO_VERSION + "\n"; }

}  // namespace keilo
