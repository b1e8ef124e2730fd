// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "GameHarness.h"
#include "ScreenProbe.h"

namespace keilo::testing {
namespace {

// Checks the table screen and its panels by running the game in a harness and reading back text
// cells, colors and pixels. Expected lines serve twice: they are read back one by one, and they
// are painted onto a separately built picture that is compared with the whole screen. Some tests
// give the harness a list of steps, where a step checks what the input before it led to and then
// types the next; others call the drawing methods directly. Each test builds its own harness, so
// nothing carries over between tests, while the steps of one run build on the bet and cash left by
// earlier ones.
struct Line {
    int row;
    int column;
    std::string text;
    int color;
};

// What the table screen shows once the turn loop has drawn the panels at
// start: cash 20, no winnings, bet 1.
const std::vector<Line> START_LINES = {
    {17, 20, "TOMBRA KEILO v 1.0  by ", COLOR_WHITE},
    {20, 61, "- NÄPPÄIMET -", COLOR_YELLOW},
    {22, 57, "JAKO:", COLOR_WHITE},
    {23, 57, "VALIKKO:", COLOR_WHITE},
    {24, 57, "PANOS:", COLOR_WHITE},
    {25, 57, "TUPLAUS:", COLOR_WHITE},
    {26, 57, "VOITON MAKSU:", COLOR_WHITE},
    {27, 57, "PIENI:", COLOR_WHITE},
    {28, 57, "SUURI:", COLOR_WHITE},
    {22, 70, "<SPACE>", COLOR_LIGHT_RED},
    {23, 72, "<ESC>", COLOR_LIGHT_RED},
    {24, 74, "<P>", COLOR_LIGHT_RED},
    {25, 74, "<T>", COLOR_LIGHT_RED},
    {26, 74, "<V>", COLOR_LIGHT_RED},
    {27, 74, "<E>", COLOR_LIGHT_RED},
    {28, 74, "<S>", COLOR_LIGHT_RED},
    {20, 5, "- TILANNE -", COLOR_YELLOW},
    {22, 5, "RAHAT:", COLOR_WHITE},
    {22, 12, " 20 ", COLOR_YELLOW},
    {24, 5, "VOITOT:", COLOR_WHITE},
    {24, 12, " 0 ", COLOR_YELLOW},
    {26, 5, "P", COLOR_LIGHT_RED},
    {26, 6, "ANOS:", COLOR_WHITE},
    {26, 12, " 1 ", COLOR_YELLOW},
    {20, 32, "- VOITOT -", COLOR_YELLOW},
    {22, 24, "PÄÄVOITTO (6, 6, 6)", COLOR_WHITE},
    {23, 24, "KOLMOSET  (1, 1, 1)", COLOR_WHITE},
    {24, 24, "KUUTOSET  (6, 6, -)", COLOR_WHITE},
    {25, 24, "SUORA     (1, 2, 3)", COLOR_WHITE},
    {26, 24, "KUUTONEN  (-, -, 6)", COLOR_WHITE},
    {22, 49, "MK", COLOR_WHITE},
    {23, 49, "MK", COLOR_WHITE},
    {24, 49, "MK", COLOR_WHITE},
    {25, 49, "MK", COLOR_WHITE},
    {26, 49, "MK", COLOR_WHITE},
    {22, 45, " 40 ", COLOR_YELLOW},
    {23, 45, " 12 ", COLOR_YELLOW},
    {24, 46, " 5 ", COLOR_YELLOW},
    {25, 46, " 3 ", COLOR_YELLOW},
    {26, 46, " 1 ", COLOR_YELLOW},
};

// The width is taken from the code page 437 form because a letter such as Ä is two bytes in UTF-8
// but one cell on the screen: "PÄÄVOITTO (6, 6, 6)" covers 19 cells, not 21.
void expectLine(const GameHarness& harness, const Line& line) {
    SCOPED_TRACE("row " + std::to_string(line.row) + ", column " + std::to_string(line.column) + ": " + line.text);
    const std::string codes = toCodePage437(line.text);
    EXPECT_EQ(harness.textAt(line.row, line.column, static_cast<int>(codes.size())), line.text);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // A blank cell has no lit pixels that could show a color, so its color is left out; the
        // text comparison above still covers its place.
        if (codes[i] == ' ') continue;
        EXPECT_EQ(harness.cellColor(line.row, line.column + static_cast<int>(i)), line.color) << "cell " << i;
    }
}

// The frame, felt and boxes with the given lines on them; black elsewhere.
Picture tablePicture(const std::vector<Line>& lines) {
    Picture picture;
    picture.outline(3, 3, 620, 240, COLOR_WHITE);
    // The felt starts one pixel inside the white outline on each side, so the two never overlap.
    picture.fill(4, 4, 619, 239, COLOR_GREEN);
    // Text rows are 16 pixels high and columns 8 wide, both counted from 1. This box, y 250 to
    // 277, therefore encloses row 17, which fills y 256 to 271.
    picture.outline(3, 250, 620, 277, COLOR_WHITE);
    picture.outline(3, 295, 145, 460, COLOR_WHITE);
    picture.outline(160, 295, 430, 460, COLOR_WHITE);
    for (const Line& line : lines) picture.text(line.row, line.column, line.text, line.color);
    return picture;
}

TEST(TableScreen, StartShowsFrameFeltBoxesTitleLegendAndPanelsOnBlack) {
    GameHarness harness;
    // The expectations sit in a step that the harness has to call. Without this flag, a run that
    // ended before reaching the step would pass with nothing checked.
    bool checked = false;
    harness.play({[&] {
        checked = true;
        const Screen& screen = harness.screen();
        for (const Line& line : START_LINES) expectLine(harness, line);

        // The title is 43 cells, columns 20 to 62: 23 fixed characters, a
        // 17-character credit and three blanks, all in white.
        const std::string credit = harness.textAt(17, 43, 17);
        EXPECT_EQ(credit.find('?'), std::string::npos) << credit;
        EXPECT_NE(credit, std::string(17, ' '));
        EXPECT_EQ(harness.textAt(17, 60, 3), "   ");
        for (int column = 20; column <= 62; ++column) {
            const int color = harness.cellColor(17, column);
            // Black is accepted because blank cells between the words show only background.
            EXPECT_TRUE(color == COLOR_WHITE || color == COLOR_BLACK) << "column " << column;
        }

        std::vector<Line> lines = START_LINES;
        // The credit was read from the screen itself, so the picture comparison can't vouch for
        // its wording. It only proves that those letters are drawn in white and that nothing else
        // stands around them; the checks on the credit above cover the rest.
        lines.push_back({17, 43, credit, COLOR_WHITE});
        EXPECT_EQ(differences(screen, tablePicture(lines)), "");
        // The four corners and the felt's extreme pixels are read straight from the screen, so
        // they hold even if Picture drew its shapes wrongly in the same way.
        for (const auto& [x, y] : {std::pair{3, 3}, {620, 3}, {3, 240}, {620, 240}}) EXPECT_EQ(screen.pixel(x, y), COLOR_WHITE);
        EXPECT_EQ(screen.pixel(4, 4), COLOR_GREEN);
        EXPECT_EQ(screen.pixel(619, 239), COLOR_GREEN);
        EXPECT_EQ(screen.currentColor(), COLOR_WHITE);
    }});
    EXPECT_TRUE(checked);
}

// Pins what redrawTable leaves behind for later drawing: a color and a cursor position that
// following output inherits unless it sets its own. Compare drawStatusPanel, which ends in white.
TEST(TableScreen, RedrawLeavesLightRedAndTheCursorOnRow29) {
    GameHarness harness;
    harness.game.startUp();
    harness.game.redrawTable();
    EXPECT_EQ(harness.screen().currentColor(), COLOR_LIGHT_RED);
    EXPECT_EQ(harness.screen().cursorRow(), 29);
    EXPECT_EQ(harness.screen().cursorColumn(), 1);
    EXPECT_EQ(harness.state().dieY, 6);
}

// A redraw repaints the felt and the title's 43 cells; the win display in
// columns 3 to 19, the tail of a longer message and the panels stay.
TEST(TableScreen, RedrawRenewsFeltAndTitleAndLeavesTheRestAsItWas) {
    // Takes a clean screen, dirties it, redraws it and expects the clean picture again, except for
    // the cells of row 17 outside the title, which must keep their dirt.
    GameHarness harness;
    Screen& screen = harness.platform.screen;
    harness.game.startUp();
    harness.game.redrawTable();
    harness.game.drawStatusPanel();
    const Picture clean = Picture::of(screen);

    // Two die faces lie on the felt, where nothing may survive the redraw, since the expected
    // picture takes no pixels from there.
    screen.putImage(190, 101, harness.game.faceImages()[6]);
    screen.putImage(290, 60, harness.game.faceImages()[2]);
    screen.setColor(COLOR_YELLOW);
    screen.printAt(17, 3, "VOITIT: 120 ");
    // The 43 dashes cover the title's columns 20 to 62, and the eight letters run on into columns
    // 63 to 70, beyond what the redraw repaints.
    screen.printAt(17, 20, std::string(43, '-') + "ABCDEFGH");
    const Picture dirty = Picture::of(screen);

    harness.game.redrawTable();

    Picture expected = clean;
    for (int y = 256; y <= 271; ++y) {
        // Column c starts at x = 8 * (c - 1). Columns 3 to 19 are thus x 16 to 151, and columns 63
        // to 70 are x 496 to 559.
        for (int x = 16; x < 152; ++x) expected.set(x, y, dirty.at(x, y));
        for (int x = 496; x < 560; ++x) expected.set(x, y, dirty.at(x, y));
    }
    EXPECT_EQ(differences(screen, expected), "");
    EXPECT_EQ(harness.textAt(17, 63, 8), "ABCDEFGH");
}

// The pay table at each bet: the five amounts with their last digit in
// column 47, read with the cells around them.
std::vector<std::string> payColumns(int bet) {
    // Indexed by bet, then by table row from 22 down. An amount is the bet times the amount at bet
    // 1, so the top prize at bet 3 is 3 * 40 = 120.
    const int amounts[6][5] = {
        {0, 0, 0, 0, 0}, {40, 12, 5, 3, 1}, {80, 24, 10, 6, 2}, {120, 36, 15, 9, 3}, {160, 48, 20, 12, 4}, {200, 60, 25, 15, 5},
    };
    std::vector<std::string> rows;
    for (int i = 0; i < 5; ++i) {
        std::string digits = std::to_string(amounts[bet][i]);
        if (bet == 0) {
            // Bet 0: the zeros of rows 22 to 25 stand in column 46, that of row 26 in column 47.
            rows.emplace_back(i < 4 ? "  0  " : "   0 ");
        } else {
            // The five cells are columns 44 to 48. Padding to four puts the last digit in column
            // 47: 40 becomes two blanks, "40" and a closing blank, and 200 becomes one blank,
            // "200" and a blank.
            rows.push_back(std::string(4 - digits.size(), ' ') + digits + " ");
        }
    }
    return rows;
}

// One round of the pay table test: `change` edits the state, `keys` are typed, and the remaining
// fields are what the next step must find. The texts are four cells wide so that a digit left over
// from a longer value would show.
struct Visit {
    std::string what;
    std::function<void(GameState&)> change;
    std::vector<std::string> keys;
    int bet;
    std::string money;     // row 22, columns 12 to 15
    std::string winnings;  // row 24, columns 12 to 15
};

// The visits form a chain, so their order matters. For example, "P twice" expects 5 because the
// visit before it left the bet at 3, and "P from 0" needs the bet of 0 that the empty purse
// produced.
TEST(TableScreen, PayTableFollowsTheBetWithoutStaleDigits) {
    const auto none = [](GameState&) {};
    const std::vector<Visit> visits = {
        {"start", none, {}, 1, " 20 ", " 0  "},
        {"P", none, {"P"}, 2, " 20 ", " 0  "},
        {"P", none, {"p"}, 3, " 20 ", " 0  "},
        {"P", none, {"P"}, 4, " 20 ", " 0  "},
        {"P", none, {"P"}, 5, " 20 ", " 0  "},
        {"P past 5", none, {"P"}, 1, " 20 ", " 0  "},
        {"P four times", none, {"P", "P", "P", "P"}, 5, " 20 ", " 0  "},
        {"cash 2 caps the bet", [](GameState& s) { s.money = 2; }, {"x"}, 2, " 2  ", " 0  "},
        {"nothing left caps it to 0", [](GameState& s) { s.money = 0; }, {"x"}, 0, " 0  ", " 0  "},
        {"P from 0", [](GameState& s) { s.money = 20; }, {"P"}, 1, " 20 ", " 0  "},
        {"cash 3 caps 4", [](GameState& s) { s.money = 3; }, {"P", "P", "P", "x"}, 3, " 3  ", " 0  "},
        {"P twice", [](GameState& s) { s.money = 20; }, {"P", "P"}, 5, " 20 ", " 0  "},
        {"winnings 4 cap the bet", [](GameState& s) { s.money = 0; s.winnings = 4; }, {"x"}, 4, " 0  ", " 4  "},
    };

    GameHarness harness;
    std::vector<std::function<void()>> steps;
    std::size_t seen = 0;
    // There is one step more than there are visits: step i checks the outcome of visit i - 1 and
    // then starts visit i, so the last step only checks.
    for (std::size_t i = 0; i <= visits.size(); ++i) {
        // The index is captured by value because the steps run later, inside play, when the loop
        // variable is gone. The other captures outlive that call and can stay references.
        steps.emplace_back([&, i] {
            if (i > 0) {
                const Visit& v = visits[i - 1];
                SCOPED_TRACE("after " + v.what);
                ++seen;
                EXPECT_EQ(harness.state().bet, static_cast<float>(v.bet));
                EXPECT_EQ(harness.textAt(26, 12, 3), " " + std::to_string(v.bet) + " ");
                EXPECT_EQ(harness.textAt(22, 12, 4), v.money);
                EXPECT_EQ(harness.textAt(24, 12, 4), v.winnings);
                const auto expected = payColumns(v.bet);
                for (int row = 22; row <= 26; ++row) {
                    SCOPED_TRACE("row " + std::to_string(row));
                    EXPECT_EQ(harness.textAt(row, 44, 5), expected[static_cast<std::size_t>(row - 22)]);
                    for (int column = 44; column <= 48; ++column) {
                        const int color = harness.cellColor(row, column);
                        // Digits are yellow and blanks read as black, so any other color here
                        // means something else has been drawn into the amounts.
                        EXPECT_TRUE(color == COLOR_YELLOW || color == COLOR_BLACK) << "column " << column;
                    }
                    EXPECT_EQ(harness.textAt(row, 49, 2), "MK");
                }
            }
            // The final step has no visit to start, and going on would index past the end of
            // `visits`.
            if (i == visits.size()) return;
            visits[i].change(harness.state());
            if (!visits[i].keys.empty()) {
                // All keys of a visit get the same time, and the next step checks only their joint
                // result, such as 1 to 5 after four presses.
                for (const std::string& key : visits[i].keys) harness.host.typeAt(harness.now() + 1'000'000, key);
            } else {
                // A visit without keys still needs input to bring the loop to the next step; "x"
                // does so without changing the bet.
                harness.host.typeAt(harness.now() + 1'000'000, "x");
            }
        });
    }
    harness.play(steps);
    // Proves that each visit's outcome was checked, not just that no check failed.
    EXPECT_EQ(seen, visits.size());
}

// The panels drawn at one bet on a black screen.
Picture panelsAtBet(int bet) {
    // A new harness guarantees that no earlier bet has touched the screen, which makes this the
    // reference for the pixel comparison.
    GameHarness fresh;
    fresh.platform.screen.setScreenMode(SCREEN_GRAPHICS);
    fresh.state().money = 20;
    fresh.state().bet = static_cast<float>(bet);
    fresh.game.drawStatusPanel();
    return Picture::of(fresh.screen());
}

// Every change from one bet to another leaves the panels pixel for pixel as
// if they had been drawn at the new bet alone.
TEST(TableScreen, EveryChangeOfBetLeavesNoStalePixel) {
    // Bets 0 to 5 in both positions give 36 pairs, including equal ones, where a second drawing
    // must change nothing. Cash stays at 20 throughout, so any difference comes from the bet.
    for (int from = 0; from <= 5; ++from) {
        for (int to = 0; to <= 5; ++to) {
            SCOPED_TRACE("bet " + std::to_string(from) + " to " + std::to_string(to));
            GameHarness harness;
            harness.platform.screen.setScreenMode(SCREEN_GRAPHICS);
            harness.state().money = 20;
            harness.state().bet = static_cast<float>(from);
            harness.game.drawStatusPanel();
            harness.state().bet = static_cast<float>(to);
            harness.game.drawStatusPanel();
            EXPECT_EQ(differences(harness.screen(), panelsAtBet(to)), "");
        }
    }
}

// Six-digit winnings print their blank in column 19, over the status box's
// right edge at x 145: the edge is cut in that row, and stays cut when the
// winnings shrink to five digits, until the table is drawn again.
TEST(StatusPanel, SixDigitWinningsCutTheBoxEdgeUntilTheTableIsRedrawn) {
    // Column 19 covers x 144 to 151, so a blank printed there wipes the edge at x 145. " 100000 "
    // is eight cells from column 12 and reaches it, while " 99999 " stops at column 18.
    constexpr int EDGE_X = 145;
    constexpr int ROW_TOP = 16 * 23;  // row 24
    constexpr int ROW_BOTTOM = ROW_TOP + 15;
    const auto edgeCut = [](const GameHarness& h) {
        for (int y = ROW_TOP; y <= ROW_BOTTOM; ++y) {
            if (h.screen().pixel(EDGE_X, y) != COLOR_BLACK) return false;
        }
        // The pixels just above and below must still be white, which limits the cut to the 16
        // pixel rows of this one text row.
        return h.screen().pixel(EDGE_X, ROW_TOP - 1) == COLOR_WHITE && h.screen().pixel(EDGE_X, ROW_BOTTOM + 1) == COLOR_WHITE;
    };
    const auto edgeWhole = [](const GameHarness& h) {
        for (int y = 295; y <= 460; ++y) {
            if (h.screen().pixel(EDGE_X, y) != COLOR_WHITE) return false;
        }
        return true;
    };
    GameHarness h(losingTime());
    playAll(h, {
                   [&] {
                       EXPECT_TRUE(edgeWhole(h));
                       h.state().money = 0;
                       h.state().winnings = 100000;
                       // The state was changed behind the game's back, so a key is needed to make
                       // the loop draw the panel with the new winnings before the next step looks.
                       h.type({"x"});
                   },
                   [&] {
                       EXPECT_EQ(h.textAt(24, 12, 8), " 100000 ");
                       EXPECT_TRUE(edgeCut(h));
                       h.type({" "});
                   },
                   [&] {
                       // With cash at 0 the stake of 1 can come only from the winnings: 100000 - 1
                       // = 99999, which is also what makes the number one digit shorter.
                       EXPECT_EQ(h.state().winnings, 99999) << "the stake came from the winnings";
                       EXPECT_EQ(h.textAt(24, 12, 7), " 99999 ");
                       EXPECT_TRUE(edgeCut(h)) << "the no-win wait still shows the cut";
                       h.type({"x"});
                   },
                   [&] { EXPECT_TRUE(edgeWhole(h)) << "the redrawn table has its box back"; },
               });
}

// A value drawn first as `from` and then as `to`. The setter is a plain function pointer taking
// double, so one table can hold cases for float and double fields alike.
struct Shrink {
    const char* what;
    void (*set)(GameState&, double);
    int row;
    double from, to;
    std::string shown;  // the cells that the longer value used
};

void setMoney(GameState& s, double v) { s.money = static_cast<float>(v); }
void setWinnings(GameState& s, double v) { s.winnings = v; }
void setBet(GameState& s, double v) { s.bet = static_cast<float>(v); }

TEST(StatusPanel, ValueThatLosesADigitLeavesNoStaleDigit) {
    const Shrink cases[] = {
        {"cash 10 to 9", setMoney, 22, 10, 9, " 9  "},
        {"cash 100 to 97", setMoney, 22, 100, 97, " 97  "},
        {"winnings 10 to 9", setWinnings, 24, 10, 9, " 9  "},
        {"winnings 100 to 97", setWinnings, 24, 100, 97, " 97  "},
        {"winnings 2 to -3", setWinnings, 24, 2, -3, "-3 "},
        {"bet 5 to 4", setBet, 26, 5, 4, " 4 "},
    };
    for (const Shrink& c : cases) {
        SCOPED_TRACE(c.what);
        GameHarness harness;
        harness.platform.screen.setScreenMode(SCREEN_GRAPHICS);
        GameState& s = harness.state();
        s.money = 20;
        s.bet = 1;
        // Applied after the defaults, so the case overrides just its own field and the others keep
        // ordinary values.
        c.set(s, c.from);
        harness.game.drawStatusPanel();
        c.set(s, c.to);
        // A color the panel doesn't use is set on purpose: the yellow and white expected below
        // then show that the drawing picks its own colors and doesn't rely on the one it finds.
        harness.platform.screen.setColor(COLOR_GREEN);
        harness.game.drawStatusPanel();

        EXPECT_EQ(harness.textAt(c.row, 12, static_cast<int>(c.shown.size())), c.shown);
        // Column 13 holds the first digit in each case, for " 97  " as well as for "-3 ", whose
        // minus takes the leading cell.
        EXPECT_EQ(harness.cellColor(c.row, 13), COLOR_YELLOW);
        EXPECT_EQ(harness.screen().currentColor(), COLOR_WHITE);
    }
}

// A positive value has a blank in column 12 and a negative one has its minus there, so the digits
// start in column 13 either way.
TEST(StatusPanel, NegativeValueShowsItsMinusInColumn12) {
    GameHarness harness;
    harness.platform.screen.setScreenMode(SCREEN_GRAPHICS);
    harness.state().money = 20;
    harness.state().winnings = -4;
    harness.game.drawStatusPanel();
    EXPECT_EQ(harness.textAt(24, 12, 3), "-4 ");
    EXPECT_EQ(harness.cellColor(24, 12), COLOR_YELLOW);
}

}  // namespace
}  // namespace keilo::testing
