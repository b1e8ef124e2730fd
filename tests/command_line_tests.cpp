// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/CommandLine.h"

namespace keilo {
namespace {

using enum CommandLineAction;

// One row of the table below: the arguments as they follow the program name, and what parsing them
// must give. Not all of a row is compared: which fields count depends on its action.
struct CommandLineCase {
    std::vector<std::string_view> arguments;
    CommandLineAction action;
    bool fullscreen;
    // 0 stands for no scale given. It can't be mixed up with a typed one, since "--scale 0" is
    // refused.
    int scale;
    // For a rejection: what the error line must name.
    std::string_view named;
};

// Adds nothing to the gtest base but the parameter type, so that TEST_P can run the body once for
// each row and report the rows apart.
class CommandLineCases : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineCases, ReadsTheArguments) {
    const CommandLineCase& c = GetParam();
    const CommandLine line = parseCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.action);
    // The host options matter when the game is to start. The row "--fullscreen --scale=2 --help"
    // has false and 0 in these fields although its arguments ask for more, so comparing them for
    // the other actions would tie the test to values that nobody uses.
    if (c.action == COMMAND_LINE_PLAY) {
        EXPECT_EQ(line.host.fullscreen, c.fullscreen);
        EXPECT_EQ(line.host.scale, c.scale);
    }
    // The error is a single line without its newline, which is added when it is printed.
    if (c.action == COMMAND_LINE_REJECT) {
        // An empty text is found in any string, so a rejecting row has to fill in `named` for this
        // check to mean something. The rows for an empty argument give two quote characters, not
        // an empty text.
        EXPECT_NE(line.error.find(c.named), std::string::npos) << line.error;
        EXPECT_TRUE(line.error.starts_with("keilo: ")) << line.error;
        EXPECT_NE(line.error.find("--help"), std::string::npos) << line.error;
        EXPECT_EQ(line.error.find('\n'), std::string::npos) << line.error;
    } else {
        EXPECT_EQ(line.error, "");
    }
}

// Several rows pin down the order of reading. A later scale replaces an earlier one: 2 and then 5
// gives 5. A bare --scale takes the next argument as its value whatever it looks like, so "--scale
// --fullscreen" complains of '--fullscreen' as a bad scale. Reading goes on after --help or
// --version, or a wrong argument behind them would slip through. 99999999999 is beyond a 32-bit
// int and must be refused, not wrapped into range. A bad scale is named by its value alone,
// without the option.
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
        // Help and version are answered instead of playing, the first of them
        // when both are given; a wrong argument beside them is still refused.
        CommandLineCase{{"--help"}, COMMAND_LINE_HELP, false, 0, ""},
        CommandLineCase{{"-h"}, COMMAND_LINE_HELP, false, 0, ""},
        CommandLineCase{{"--fullscreen", "--scale=2", "--help"}, COMMAND_LINE_HELP, false, 0, ""},
        CommandLineCase{{"--version"}, COMMAND_LINE_VERSION, false, 0, ""},
        CommandLineCase{{"--version", "-h"}, COMMAND_LINE_VERSION, false, 0, ""},
        CommandLineCase{{"--help", "--version"}, COMMAND_LINE_HELP, false, 0, ""},
        CommandLineCase{{"--fullscreen", "--help", "--bogus"}, COMMAND_LINE_REJECT, false, 0, "'--bogus'"},
        CommandLineCase{{"--version", "--scale", "0"}, COMMAND_LINE_REJECT, false, 0, "'0'"},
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
        CommandLineCase{{""}, COMMAND_LINE_REJECT, false, 0, "''"},
        // Named quoted, on one printable line.
        CommandLineCase{{"bad\nline"}, COMMAND_LINE_REJECT, false, 0, "'bad\\nline'"},
        CommandLineCase{{"\x1b[31mred"}, COMMAND_LINE_REJECT, false, 0, "'\\x1b[31mred'"},
        CommandLineCase{{"--scale=\r9"}, COMMAND_LINE_REJECT, false, 0, "'\\x0d9'"}));

// Speech is asked for by --speak anywhere among the arguments, or by
// KEILO_SPEAK with any value but none, the empty one and "0".
TEST(CommandLine, SpeechIsAskedForByTheOptionOrTheEnvironment) {
    // Speech is a setting for the game and no action of its own: each of these lines still plays,
    // and giving the option twice is no error.
    const struct {
        std::vector<std::string_view> arguments;
        bool speak;
    } lines[] = {
        {{}, false},
        {{"--speak"}, true},
        {{"--fullscreen", "--speak", "--scale=2"}, true},
        {{"--speak", "--speak"}, true},
    };
    for (const auto& c : lines) {
        const CommandLine line = parseCommandLine(c.arguments);
        EXPECT_EQ(line.action, COMMAND_LINE_PLAY);
        // The rows have 0, 1, 3 and 2 arguments, so the count in the message is enough to tell
        // which one failed.
        EXPECT_EQ(line.host.speak, c.speak) << c.arguments.size() << " arguments";
    }
    // Unlike --scale, --speak takes no value after an equals sign.
    EXPECT_EQ(parseCommandLine(std::vector<std::string_view>{"--speak=yes"}).action, COMMAND_LINE_REJECT);
    // The null pointer is a variable that is not set. The value is compared as text and not as a
    // number, so "00" asks for speech where "0" does not.
    const struct {
        const char* value;
        bool speak;
    } values[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}, {"00", true}};
    for (const auto& c : values) {
        EXPECT_EQ(speakFromEnvironment(c.value), c.speak) << (c.value != nullptr ? c.value : "unset");
    }
}

// How an argument is quoted in the error line: printable text as it is, in
// single quotes; what a terminal would act on, or could not show, escaped.
struct QuoteCase {
    // A view with its own length, as an argument here may hold a NUL byte.
    std::string_view argument;
    std::string_view quoted;
};

// Named in test listings by the quoted form, which is printable.
void PrintTo(const QuoteCase& c, std::ostream* out) { *out << c.quoted; }

class QuoteCases : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteCases, QuotesTheArgumentAsOnePrintableLine) {
    EXPECT_EQ(quoteArgument(GetParam().argument), GetParam().quoted);
}

// Quotes and backslashes are escaped too, so that a typed backslash and n can't be taken for a
// newline: the first becomes \\n, the second \n. The NUL row gives its length, 5, because a view
// made from the bare literal would stop after "nul". The CSI row is split into two literals, or
// the compiler would read the digits 31 as part of the hex escape before them. In "\xc3x" the lead
// byte lacks its continuation: that byte is escaped and the x stays. The last row would decode to
// U+110000, one past the end of Unicode.
INSTANTIATE_TEST_SUITE_P(
    Arguments, QuoteCases,
    ::testing::Values(QuoteCase{"", "''"}, QuoteCase{"--bogus ~!", "'--bogus ~!'"},
                      QuoteCase{"it's", "'it\\'s'"}, QuoteCase{"a\\b", "'a\\\\b'"},
                      QuoteCase{"two\nlines\tand tab", "'two\\nlines\\tand tab'"},
                      QuoteCase{"\x1b]0;title\x07", "'\\x1b]0;title\\x07'"}, QuoteCase{"del\x7f", "'del\\x7f'"},
                      QuoteCase{std::string_view("nul\0x", 5), "'nul\\x00x'"},
                      // Finnish letters and other printable UTF-8 stay as they are.
                      QuoteCase{"pelaa-\xc3\xa4\xc3\xb6", "'pelaa-\xc3\xa4\xc3\xb6'"},
                      QuoteCase{"\xe2\x82\xac\xf0\x9f\x8e\xb2", "'\xe2\x82\xac\xf0\x9f\x8e\xb2'"},
                      // C1 controls (CSI U+009B), line separators, broken,
                      // overlong and surrogate sequences are escaped byte by byte.
                      QuoteCase{"\xc2\x9b" "31m", "'\\xc2\\x9b31m'"},
                      QuoteCase{"\xe2\x80\xa8", "'\\xe2\\x80\\xa8'"},
                      QuoteCase{"\xc3", "'\\xc3'"}, QuoteCase{"\xc3x", "'\\xc3x'"},
                      QuoteCase{"\xc0\xaf", "'\\xc0\\xaf'"}, QuoteCase{"\xe0\x80\xaf", "'\\xe0\\x80\\xaf'"},
                      QuoteCase{"\xed\xa0\x80", "'\\xed\\xa0\\x80'"},
                      QuoteCase{"\xf4\x90\x80\x80", "'\\xf4\\x90\\x80\\x80'"}));

// What reaches the terminal, read back from temporary files.
struct Printed {
    // Empty when the game is to be played, otherwise the exit status: 0 for an answer, 2 for a
    // refusal.
    std::optional<int> status;
    std::string out;
    std::string err;
};

// Writing has left the position at the end of the file, and C wants a repositioning between
// writing and reading the same stream; the rewind serves for both. The file stays open for the
// caller to close.
std::string readAll(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[512];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
}

// Parses and answers as the program would, but into two temporary files, so that a test can tell
// standard output from standard error.
Printed answer(const std::vector<std::string_view>& arguments) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Printed printed;
    printed.status = answerWithoutPlaying(parseCommandLine(arguments), out, err);
    printed.out = readAll(out);
    printed.err = readAll(err);
    // Closing also deletes the temporary files, so both must have been read by now.
    std::fclose(out);
    std::fclose(err);
    return printed;
}

TEST(CommandLine, HelpAndVersionPrintOnStandardOutputAndSucceed) {
    const Printed help = answer({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(help.out.starts_with("Usage: keilo ")) << help.out;
    // Words the help has to mention, wherever they stand in it; the rest of its wording is free to
    // change.
    for (const char* mentioned :
         {"--fullscreen", "--scale N", "--speak", "KEILO_SPEAK", "--version", "SPACE", "ESC", "F11", "SIGHUP", "man 6 keilo"}) {
        EXPECT_NE(help.out.find(mentioned), std::string::npos) << mentioned;
    }

    const Printed version = answer({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    // "keilo MAJOR.MINOR.PATCH" on one line; the e2e test compares the number
    // with the project's.
    ASSERT_TRUE(version.out.starts_with("keilo ") && version.out.ends_with("\n")) << version.out;
    // Cuts off the 6 characters of "keilo " and the newline: "keilo 1.2.3\n" has 12 characters,
    // and 12 - 7 = 5 leaves "1.2.3". The assertion above ensures at least 7 characters, without
    // which the subtraction would wrap around.
    const std::string number = version.out.substr(6, version.out.size() - 7);
    EXPECT_EQ(std::count(number.begin(), number.end(), '.'), 2) << number;
    EXPECT_EQ(number.find_first_not_of("0123456789."), std::string::npos) << number;
}

// A refusal replaces the help altogether: nothing of it may reach standard output.
TEST(CommandLine, HelpBesideAWrongArgumentIsRefused) {
    const Printed wrong = answer({"--help", "--bogus"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_NE(wrong.err.find("'--bogus'"), std::string::npos) << wrong.err;
}

TEST(CommandLine, AWrongArgumentIsOneLineOnStandardErrorWithStatusTwo) {
    const Printed wrong = answer({"--scale", "9"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
    // The expected text is taken from the parser itself, so this checks that the error is printed
    // unchanged with one newline; what it says is checked in the table above.
    EXPECT_EQ(wrong.err, parseCommandLine(std::vector<std::string_view>{"--scale", "9"}).error + "\n");
}

TEST(CommandLine, PlayingPrintsNothingAndLeavesTheStatusToTheGame) {
    const Printed play = answer({"--fullscreen"});
    // No status is not the same as status 0, which would mean that all is done and the program can
    // end.
    EXPECT_FALSE(play.status.has_value());
    EXPECT_EQ(play.out, "");
    EXPECT_EQ(play.err, "");
}

TEST(CommandLine, ArgumentsAreThoseAfterTheProgramName) {
    // Arrays and not literals, because argv holds pointers to writable characters.
    char name[] = "keilo";
    char scale[] = "--scale";
    char two[] = "2";
    char* argv[] = {name, scale, two, nullptr};
    EXPECT_EQ(argumentsOf(3, argv), (std::vector<std::string_view>{"--scale", "2"}));
    EXPECT_TRUE(argumentsOf(1, argv).empty());
    // With a count of 0 there is not even a program name to skip, and the first entry is already
    // the closing null. Taking one off the count must not go below zero here.
    char* none[] = {nullptr};
    EXPECT_TRUE(argumentsOf(0, none).empty());
}

}  // namespace
}  // namespace keilo
