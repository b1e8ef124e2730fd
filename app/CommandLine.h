// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/sdl/SdlHost.h"

namespace keilo {

inline constexpr int COMMAND_LINE_MIN_SCALE = 1;
inline constexpr int COMMAND_LINE_MAX_SCALE = 8;
// The status of a program given a command line it does not take.
inline constexpr int COMMAND_LINE_USAGE_STATUS = 2;

enum class CommandLineAction { COMMAND_LINE_PLAY, COMMAND_LINE_HELP, COMMAND_LINE_VERSION, COMMAND_LINE_REJECT };

struct CommandLine {
    CommandLineAction action = CommandLineAction::COMMAND_LINE_PLAY;
    SdlHostOptions host;
    // For COMMAND_LINE_REJECT: the one line that says what is wrong.
    std::string error;
};

// Reads the arguments after the program name from left to right:
// --fullscreen; --speak; --scale N or --scale=N, N a whole number from 1 to 8 (the
// last one counts); --help (or -h) and --version, the first of which is
// answered instead of playing. Anything else is rejected, also beside --help,
// the first wrong argument named.
[[nodiscard]] CommandLine parseCommandLine(std::span<const std::string_view> arguments);

// The argument in single quotes as one printable line: a quote or backslash
// after a backslash, a newline and a tab as \n and \t, any other control
// byte, and a byte that is not part of printable UTF-8, as \xHH.
[[nodiscard]] std::string quoteArgument(std::string_view argument);

// Whether KEILO_SPEAK's value (nothing when it is not set) asks for speech,
// as --speak does: any value but the empty one and "0".
[[nodiscard]] bool speakFromEnvironment(const char* value);

// The arguments after the program name (none when even that is missing).
[[nodiscard]] std::vector<std::string_view> argumentsOf(int argc, char** argv);

// Does what the command line asks for instead of playing: prints the help or
// the version on `out`, or the error on `err`, and returns the exit status.
// Returns nothing when the game is to be played.
[[nodiscard]] std::optional<int> answerWithoutPlaying(const CommandLine& line, std::FILE* out, std::FILE* err);

// What --help prints: the options, the keys and where the manual is.
[[nodiscard]] std::string usageText();

// What --version prints: "keilo VERSION".
[[nodiscard]] std::string versionText();

}  // namespace keilo
