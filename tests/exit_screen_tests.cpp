// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/GameHarness.h"

namespace keilo::testing {
namespace {

// One tick of the PC clock: 65,536 periods of its 1,193,180 Hz input.
constexpr double TICK_NANOS = 65536.0 * 1e9 / 1193180.0;

// The characters of a row as code page 437 bytes, one per column.
std::string textRow(const GameHarness& h, int row) { return h.screen().textScreenRow(row); }

// Pads expected strings to the full row, because the rows are compared as whole strings with one
// byte for each of the 80 columns.
std::string blanks(std::size_t n) { return std::string(n, ' '); }

// A line of the exit text: 34 characters, nothing after them on the row.
void expectTextLine(const std::string& row, std::string_view start) {
    // The row goes into each failure message, since the checks look at slices of it only.
    EXPECT_EQ(row.substr(0, start.size()), start) << row;
    // Text must begin right behind `start`. With `blanks(8)` as the start this fixes the indent at
    // exactly 8 columns: fewer fails the check above, more fails this one.
    EXPECT_NE(row[start.size()], ' ') << row;
    // `substr` throws if the row is shorter than 34 bytes, so a truncated row fails the test too.
    EXPECT_EQ(row.substr(34), blanks(80 - 34)) << row;
}

// Steps that bring the game to the open menu with item 7 highlighted.
Steps openMenuAtExitItem(GameHarness& h, Caller caller) {
    // After a lost game the menu is already open, so UP alone is sent; from the other callers ESC
    // has to open it first. In both cases UP must land on item 7, which the first exit step of the
    // test below confirms.
    if (caller == Caller::GAME_OVER) return reach(h, caller) + Steps{[&h] { h.type({KEY_UP}); }};
    return reach(h, caller) + Steps{[&h] { h.type({KEY_ESC, KEY_UP}); }};
}

TEST(ExitScreen, ShowsTheSevenLinesOnTheTextScreen) {
    for (const Caller caller : CALLERS) {
        SCOPED_TRACE(callerName(caller));
        GameHarness h(timeOfDayFor(caller));
        // Set only by the last step, which must not run: it is reached only if the game asks for
        // input again after the key that should have ended it.
        bool waitedAgain = false;
        std::int64_t chosenAt = 0;
        const Steps exit = {
            [&] {
                EXPECT_EQ(h.state().menuSelection, 7);
                // Enter arrives one millisecond after this step, so the pause is measured from the
                // key and not from the step that types it.
                chosenAt = h.now() + NANOS_PER_MILLI;
                h.type({KEY_ENTER});
            },
            [&] {
                const auto elapsed = static_cast<double>(h.now() - chosenAt);
                // A tick is about 54.93 ms, so the pause must last between about 2.966 s and 3.021
                // s. The one-tick margin allows for Enter falling anywhere inside a tick.
                EXPECT_GE(elapsed, 54 * TICK_NANOS);
                EXPECT_LE(elapsed, 55 * TICK_NANOS);
                EXPECT_EQ(h.screen().mode(), SCREEN_TEXT);
                expectTextLine(textRow(h, 1), "KEILO 1.0  ");
                // The greeting is 20 characters long, so 60 blanks complete the row; it is too
                // short for `expectTextLine`, which wants text at the start and blanks only from
                // column 35.
                EXPECT_EQ(textRow(h, 2), "Kiitos kun pelasit !" + blanks(60));
                expectTextLine(textRow(h, 4), "E-Mail: ");
                // The eight blanks are as wide as "E-Mail: ", so the second address stands
                // directly under the first.
                expectTextLine(textRow(h, 5), blanks(8));
                expectTextLine(textRow(h, 7), "Internet: ");
                EXPECT_NE(textRow(h, 4).find('@'), std::string::npos);
                EXPECT_NE(textRow(h, 5).find('@'), std::string::npos);
                // Rows 3 and 6 separate the groups of lines; the others sample the area below the
                // last line, where nothing of the game may remain.
                for (const int row : {3, 6, 8, 9, 16, 25}) EXPECT_EQ(textRow(h, row), blanks(80)) << "row " << row;
                // What is shown, in the text screen's light grey.
                EXPECT_EQ(h.screen().height(), 400);
                EXPECT_EQ(h.textAt(2, 1, 34), "Kiitos kun pelasit !" + blanks(14));
                EXPECT_EQ(h.cellColor(2, 1), COLOR_LIGHT_GREY);
                EXPECT_EQ(h.cellColor(7, 1), COLOR_LIGHT_GREY);
                h.type({"x"});
            },
            [&] { waitedAgain = true; },
        };
        // The three step lists run as one sequence: reach the caller, open the menu, then exit.
        // The result is the program's exit status.
        EXPECT_EQ(h.play(openMenuAtExitItem(h, caller) + exit), 0);
        EXPECT_FALSE(waitedAgain) << "the program went on waiting after the key";
        // Exactly one step left means that all steps before the last did run; otherwise their
        // checks could be skipped unnoticed.
        EXPECT_EQ(h.stepsLeft(), 1u);
    }
}

// Keys pressed during the pause wait in the buffer; the first of them ends
// the program the moment the pause is over, never sooner.
TEST(ExitScreen, EndsRightAfterThePauseHoweverManyKeysArePressed) {
    struct Case {
        const char* name;
        std::vector<std::string_view> keys;
        // The delay before each key; 0 makes the whole burst arrive at one moment.
        std::int64_t gapNanos;
    };
    const std::vector<std::string_view> burst(20, "x");
    std::vector<std::string_view> throughout;
    // Ten rounds of four keys are 40 keys; at 100 ms apart they span 4 s and so outlast the pause
    // of about 3 s.
    for (int i = 0; i < 10; ++i) {
        for (const std::string_view key : {KEY_ESC, KEY_ENTER, KEY_SPACE, KEY_DOWN}) throughout.push_back(key);
    }
    const Case cases[] = {
        {"one key at once", {"x"}, NANOS_PER_MILLI},
        {"a cursor key", {KEY_LEFT}, NANOS_PER_MILLI},
        {"a burst larger than the keyboard buffer", burst, 0},
        {"keys all through the pause and beyond it", throughout, 100 * NANOS_PER_MILLI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameHarness h;
        std::int64_t chosenAt = 0;
        bool waitedAgain = false;
        const int status = h.play({
            [&] { h.type({KEY_ESC, KEY_UP}); },
            [&] {
                chosenAt = h.now() + NANOS_PER_MILLI;
                h.type({KEY_ENTER});
                // Typed in the same step as Enter, so the keys are already scheduled when the
                // pause begins.
                for (const std::string_view key : c.keys) h.type({key}, c.gapNanos);
            },
            [&] { waitedAgain = true; },
        });
        // Read after the program has ended, so the bounds below cover the pause and the exit
        // together: waiting for a further key would break the upper one.
        const auto elapsed = static_cast<double>(h.host.clockNanos() - chosenAt);
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(waitedAgain);
        EXPECT_GE(elapsed, 54 * TICK_NANOS);
        EXPECT_LE(elapsed, 55 * TICK_NANOS);
    }
}

// The pause runs on the clock that never goes back: neither across midnight
// nor after it, in a run that started the day before, does it hang or end
// early.
TEST(ExitScreen, PauseAroundMidnightLastsItsTicks) {
    struct Case {
        const char* name;
        std::int64_t menuAfterNanos;
    };
    // The run starts 5 s before midnight. Opening the menu after 3 s puts a pause of about 3 s
    // across midnight; after 6 s the pause begins about 1 s into the new day.
    const Case cases[] = {{"across midnight", 3 * NANOS_PER_SECOND}, {"after midnight", 6 * NANOS_PER_SECOND}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameHarness h(NANOS_PER_DAY - 5 * NANOS_PER_SECOND);
        std::int64_t chosenAt = 0;
        playAll(h, {
                       [&] { h.type({KEY_ESC}, c.menuAfterNanos); },
                       [&] {
                           // No millisecond is added here, because the keys below are typed with a
                           // gap of 0.
                           chosenAt = h.now();
                           h.type({KEY_UP, KEY_ENTER}, 0);
                       },
                       [&] {
                           const auto elapsed = static_cast<double>(h.now() - chosenAt);
                           EXPECT_GE(elapsed, 54 * TICK_NANOS);
                           EXPECT_LE(elapsed, 55 * TICK_NANOS);
                           // Confirms that the case really got past midnight, and that the clock
                           // counts on beyond a day instead of starting again at 0.
                           EXPECT_GT(h.now(), NANOS_PER_DAY);
                           EXPECT_EQ(h.screen().mode(), SCREEN_TEXT);
                       },
                   });
    }
}

// Here the buffer is empty when the pause ends, so the program must stop and wait. That lets the
// third step run, which checks the pause and only then types the key.
TEST(ExitScreen, WithoutAKeyInThePauseWaitsForAnyKey) {
    const std::vector<std::string> keys = {" ", std::string(KEY_ESC), std::string(KEY_ENTER), std::string(KEY_UP),
                                           "q", functionKey(1)};
    for (const std::string& key : keys) {
        // Prints control characters such as ESC in readable form.
        SCOPED_TRACE(::testing::PrintToString(key));
        GameHarness h;
        std::int64_t chosenAt = 0;
        std::int64_t pressedAt = 0;
        bool waitedAgain = false;
        const int status = h.play({
            [&] { h.type({KEY_ESC, KEY_UP}); },
            [&] {
                chosenAt = h.now() + NANOS_PER_MILLI;
                h.type({KEY_ENTER});
            },
            [&] {
                const auto elapsed = static_cast<double>(h.now() - chosenAt);
                EXPECT_GE(elapsed, 54 * TICK_NANOS);
                EXPECT_LE(elapsed, 55 * TICK_NANOS);
                EXPECT_EQ(h.screen().mode(), SCREEN_TEXT);
                pressedAt = h.now() + 2 * NANOS_PER_SECOND;
                h.type({key}, 2 * NANOS_PER_SECOND);
            },
            [&] { waitedAgain = true; },
        });
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(waitedAgain);
        // An exact match: the program ends at the moment of the key, with no second pause after
        // it.
        EXPECT_EQ(h.host.clockNanos(), pressedAt);
    }
}

}  // namespace
}  // namespace keilo::testing
