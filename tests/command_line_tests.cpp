#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/CommandLine.h"

namespace keilo {
namespace {

using enum CommandLineAction;

struct CommandLineCase {
    std::vector<std::string_view> arguments;
    CommandLineAction action;
    bool fullscreen;
    int scale;
    // For a rejection: what the error line must name.
    std::string_view named;
};

class CommandLineCases : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineCases, ReadsTheArguments) {
    const CommandLineCase& c = GetParam();
    const CommandLine line = parseCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.action);
    if (c.action == COMMAND_LINE_PLAY) {
        EXPECT_EQ(line.host.fullscreen, c.fullscreen);
        EXPECT_EQ(line.host.scale, c.scale);
    }
    if (c.action == COMMAND_LINE_REJECT) {
        EXPECT_NE(line.error.find(c.named), std::string::npos) << line.error;
        EXPECT_TRUE(line.error.starts_with("keilo: ")) << line.error;
        EXPECT_NE(line.error.find("--help"), std::string::npos) << line.error;
        EXPECT_EQ(line.error.find('\n'), std::string::npos) << line.error;
    } else {
        EXPECT_EQ(line.error, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineCases,
    ::testing::Values(
        // Playing: the window fits the desktop unless a scale is given.
        CommandLineCase{{}, COMMAND_LINE_PLAY, false, 0, ""},
        CommandLineCase{{"--fullscreen"}, COMMAND_LINE_PLAY, true, 0, ""},
        CommandLineCase{{"--scale", "1"}, COMMAND_LINE_PLAY, false, 1, ""},
        CommandLineCase{{"--scale", "8"}, COMMAND_LINE_PLAY, false, 8, ""},
        CommandLineCase{{"--scale=3"}, COMMAND_LINE_PLAY, false, 3, ""},
        CommandLineCase{{"--scale", "2", "--fullscreen"}, COMMAND_LINE_PLAY, true, 2, ""},
        CommandLineCase{{"--scale", "2", "--scale=5"}, COMMAND_LINE_PLAY, false, 5, ""},
        // Help and version end the reading, whatever follows.
        CommandLineCase{{"--help"}, COMMAND_LINE_HELP, false, 0, ""},
        CommandLineCase{{"-h"}, COMMAND_LINE_HELP, false, 0, ""},
        CommandLineCase{{"--fullscreen", "--help", "--bogus"}, COMMAND_LINE_HELP, false, 0, ""},
        CommandLineCase{{"--version"}, COMMAND_LINE_VERSION, false, 0, ""},
        CommandLineCase{{"--version", "--scale", "0"}, COMMAND_LINE_VERSION, false, 0, ""},
        // Scales outside 1 to 8, and what is not a whole number.
        CommandLineCase{{"--scale", "0"}, COMMAND_LINE_REJECT, false, 0, "'0'"},
        CommandLineCase{{"--scale", "9"}, COMMAND_LINE_REJECT, false, 0, "'9'"},
        CommandLineCase{{"--scale=-1"}, COMMAND_LINE_REJECT, false, 0, "'-1'"},
        CommandLineCase{{"--scale", "2.5"}, COMMAND_LINE_REJECT, false, 0, "'2.5'"},
        CommandLineCase{{"--scale", "3x"}, COMMAND_LINE_REJECT, false, 0, "'3x'"},
        CommandLineCase{{"--scale", ""}, COMMAND_LINE_REJECT, false, 0, "''"},
        CommandLineCase{{"--scale="}, COMMAND_LINE_REJECT, false, 0, "''"},
        CommandLineCase{{"--scale", "99999999999"}, COMMAND_LINE_REJECT, false, 0, "'99999999999'"},
        CommandLineCase{{"--scale"}, COMMAND_LINE_REJECT, false, 0, "--scale"},
        CommandLineCase{{"--scale", "--fullscreen"}, COMMAND_LINE_REJECT, false, 0, "'--fullscreen'"},
        // Anything else, named; the first wrong one wins over a later help.
        CommandLineCase{{"--bogus"}, COMMAND_LINE_REJECT, false, 0, "'--bogus'"},
        CommandLineCase{{"game.sav"}, COMMAND_LINE_REJECT, false, 0, "'game.sav'"},
        CommandLineCase{{"--fullscreen", "-x", "--help"}, COMMAND_LINE_REJECT, false, 0, "'-x'"},
        CommandLineCase{{"--FULLSCREEN"}, COMMAND_LINE_REJECT, false, 0, "'--FULLSCREEN'"},
        CommandLineCase{{"--scales=2"}, COMMAND_LINE_REJECT, false, 0, "'--scales=2'"},
        CommandLineCase{{"-"}, COMMAND_LINE_REJECT, false, 0, "'-'"},
        CommandLineCase{{""}, COMMAND_LINE_REJECT, false, 0, "''"}));

// What reaches the terminal, read back from temporary files.
struct Printed {
    std::optional<int> status;
    std::string out;
    std::string err;
};

std::string readAll(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[512];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
}

Printed answer(const std::vector<std::string_view>& arguments) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Printed printed;
    printed.status = answerWithoutPlaying(parseCommandLine(arguments), out, err);
    printed.out = readAll(out);
    printed.err = readAll(err);
    std::fclose(out);
    std::fclose(err);
    return printed;
}

TEST(CommandLine, HelpAndVersionPrintOnStandardOutputAndSucceed) {
    const Printed help = answer({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(help.out.starts_with("Usage: keilo ")) << help.out;
    for (const char* mentioned : {"--fullscreen", "--scale N", "--version", "SPACE", "ESC", "F11", "man 6 keilo"}) {
        EXPECT_NE(help.out.find(mentioned), std::string::npos) << mentioned;
    }

    const Printed version = answer({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    // "keilo MAJOR.MINOR.PATCH" on one line; the e2e test compares the number
    // with the project's.
    ASSERT_TRUE(version.out.starts_with("keilo ") && version.out.ends_with("\n")) << version.out;
    const std::string number = version.out.substr(6, version.out.size() - 7);
    EXPECT_EQ(std::count(number.begin(), number.end(), '.'), 2) << number;
    EXPECT_EQ(number.find_first_not_of("0123456789."), std::string::npos) << number;
}

TEST(CommandLine, AWrongArgumentIsOneLineOnStandardErrorWithStatusTwo) {
    const Printed wrong = answer({"--scale", "9"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err, parseCommandLine(std::vector<std::string_view>{"--scale", "9"}).error + "\n");
}

TEST(CommandLine, PlayingPrintsNothingAndLeavesTheStatusToTheGame) {
    const Printed play = answer({"--fullscreen"});
    EXPECT_FALSE(play.status.has_value());
    EXPECT_EQ(play.out, "");
    EXPECT_EQ(play.err, "");
}

TEST(CommandLine, ArgumentsAreThoseAfterTheProgramName) {
    char name[] = "keilo";
    char scale[] = "--scale";
    char two[] = "2";
    char* argv[] = {name, scale, two, nullptr};
    EXPECT_EQ(argumentsOf(3, argv), (std::vector<std::string_view>{"--scale", "2"}));
    EXPECT_TRUE(argumentsOf(1, argv).empty());
    char* none[] = {nullptr};
    EXPECT_TRUE(argumentsOf(0, none).empty());
}

}  // namespace
}  // namespace keilo
