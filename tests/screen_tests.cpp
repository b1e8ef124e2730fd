// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "GameHarness.h"
#include "ScreenProbe.h"

namespace keilo::testing {
namespace {

// A graphics screen, read back through the harness's glyph matcher.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Taking the dirty rectangle also empties it, so a test that looks at it later sees only
        // its own drawing and not the change of mode.
        screen.setScreenMode(SCREEN_GRAPHICS);
        static_cast<void>(screen.takeDirtyRect());
    }

    // Rows and columns count from 1 and the length is in cells, not bytes: "Ä " is two cells but
    // three bytes of UTF-8.
    [[nodiscard]] std::string text(int row, int column, int length) const { return harness.textAt(row, column, length); }

    GameHarness harness;
    // Refers into the harness, so it must stay declared after it: members are initialised in the
    // order of their declaration.
    Screen& screen = harness.platform.screen;
};

TEST_F(ScreenTest, NumbersPrintWithSignCellDigitsAndOneBlank) {
    struct Case {
        double value;
        std::string printed;
    };
    // The whole numbers are all exact as doubles, even 1e22 and the powers of two, so every digit
    // of the expected text is determined and none may be rounded away.
    const Case cases[] = {
        {0, " 0 "},
        {5, " 5 "},
        {40, " 40 "},
        {200, " 200 "},
        {-3, "-3 "},
        {16777216, " 16777216 "},
        {123456789012.0, " 123456789012 "},
        {1152921504606846976.0, " 1152921504606846976 "},  // 2^60
        {1000000000.0, " 1000000000 "},                      // a whole limb of nine digits and one more
        {18446744073709551616.0, " 18446744073709551616 "},  // 2^64, past 64 bits
        {1e22, " 10000000000000000000000 "},
        {-1180591620717411303424.0, "-1180591620717411303424 "},  // 2^70
        {2.5, " 2 "},  // halves round to the even neighbour
        {3.5, " 4 "},
    };
    // Every second row is used: 14 cases fill rows 2 to 28. One more would end a line on row 30
    // and scroll the screen.
    int row = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        const int width = static_cast<int>(c.printed.size());
        screen.locate(row, 3);
        // The marks on both sides show where the number begins and ends, which its own blanks
        // could not.
        screen.printText("#");
        screen.printNumber(c.value);
        // The mark takes column 3 and the number starts in column 4, so " 40 " leaves the cursor
        // in column 8.
        EXPECT_EQ(screen.cursorColumn(), 4 + width);
        screen.printText("#");
        screen.endLine();
        EXPECT_EQ(text(row, 3, width + 3), "#" + c.printed + "# ");
        row += 2;
    }
}

TEST_F(ScreenTest, ItemsOfOneLineFollowEachOtherAndTheLineEndGoesToTheNextRow) {
    screen.locate(17, 20);
    screen.printText("        SUORA ! VOITIT");
    screen.printNumber(3);
    screen.printText("MK !");
    EXPECT_EQ(screen.cursorRow(), 17);
    // Eight blanks and 14 characters of text make 22, " 3 " makes 3 and "MK !" makes 4, so the
    // cursor stands in column 49.
    EXPECT_EQ(screen.cursorColumn(), 20 + 22 + 3 + 4);
    screen.endLine();
    EXPECT_EQ(screen.cursorRow(), 18);
    EXPECT_EQ(screen.cursorColumn(), 1);
    // Read from one column before the text to one after it, 1 + 22 + 3 + 5 = 31 cells, to show
    // that nothing spilled over at either end.
    EXPECT_EQ(text(17, 19, 31), " " + std::string("        SUORA ! VOITIT") + " 3 " + "MK ! ");
}

TEST_F(ScreenTest, CharacterReplacesItsWholeCellWithGlyphInCurrentColourOnBlack) {
    // A green ground makes two mistakes visible: a cell whose background was not blackened, and a
    // pixel written outside the two cells.
    screen.fillBox(0, 0, 639, 479, COLOR_GREEN);
    screen.setColor(COLOR_YELLOW);
    screen.locate(5, 10);
    screen.printText("Ä ");

    Picture expected(COLOR_GREEN);
    expected.text(5, 10, "Ä ", COLOR_YELLOW);
    EXPECT_EQ(differences(screen, expected), "");
    EXPECT_EQ(text(5, 10, 2), "Ä ");
    EXPECT_EQ(harness.cellColor(5, 10), COLOR_YELLOW);
}

// All 255 printable codes, one per cell with a green cell between them: each
// glyph takes exactly its own 8x16 cell.
TEST_F(ScreenTest, EveryGlyphFillsExactlyItsOwnCell) {
    screen.fillBox(0, 0, 639, 479, COLOR_GREEN);
    screen.setColor(COLOR_WHITE);
    Picture expected(COLOR_GREEN);
    for (int code = 1; code <= 255; ++code) {
        // Forty codes go on a row, in columns 1, 3, 5 up to 79. Code 255 lands on row 7, column
        // 31. Column 80 stays free, so the cursor does not wrap and the check below can expect
        // column + 1.
        const int row = 1 + (code / 40);
        const int column = 1 + 2 * (code % 40);
        // printText takes UTF-8, so the single code page byte is converted first.
        const std::string character = utf8FromCodePage437(std::string(1, static_cast<char>(code)));
        screen.locate(row, column);
        screen.printText(character);
        expected.text(row, column, character, COLOR_WHITE);
        EXPECT_EQ(screen.cursorColumn(), column + 1) << "code " << code;
    }
    EXPECT_EQ(differences(screen, expected), "");
}

// "/" leans right going up and "L" has its foot at the bottom, so a mirrored
// or upside-down glyph shows.
TEST_F(ScreenTest, GlyphsStandUprightAndUnmirrored) {
    screen.printAt(3, 3, "/L");
    // For each pixel row of a cell on text row 3 that has a lit pixel, gives the first lit x
    // within the cell and the number of lit pixels, from top to bottom. Blank pixel rows are left
    // out.
    auto litRows = [&](int column) {
        std::vector<int> firstX, count;
        // Text row 3 covers y 32 to 47, since 16 * (3 - 1) = 32. In the same way column 3 covers x
        // 16 to 23.
        for (int y = 32; y < 48; ++y) {
            int first = -1, n = 0;
            for (int x = 8 * (column - 1); x < 8 * column; ++x) {
                if (screen.pixel(x, y) == COLOR_BLACK) continue;
                if (first < 0) first = x - 8 * (column - 1);
                ++n;
            }
            if (n > 0) {
                firstX.push_back(first);
                count.push_back(n);
            }
        }
        return std::pair{firstX, count};
    };
    const auto [slashX, slashCount] = litRows(3);
    // Stops the test here when the glyph is missing, because front() and back() below need a
    // vector that is not empty.
    ASSERT_GE(slashX.size(), 4U);
    // The top of the slash must start further right than its bottom. For "L" the stem must lie in
    // the left half and the foot must be wider than the top.
    EXPECT_GT(slashX.front(), slashX.back());
    const auto [ellX, ellCount] = litRows(4);
    ASSERT_GE(ellX.size(), 4U);
    EXPECT_LT(ellX.front(), 4);
    EXPECT_GT(ellCount.back(), ellCount.front());
}

TEST_F(ScreenTest, ShorterTextWithTrailingBlankErasesTheOldOne) {
    screen.printAt(12, 30, "OFF");
    screen.printAt(12, 30, "ON ");
    EXPECT_EQ(text(12, 30, 3), "ON ");
    Picture expected;
    // Only "ON" is expected: the printed blank leaves a black cell, the same as the empty picture,
    // with nothing left of the last F.
    expected.text(12, 30, "ON", COLOR_WHITE);
    EXPECT_EQ(differences(screen, expected), "");
}

TEST_F(ScreenTest, CharacterInColumn80MovesTheCursorToTheNextRow) {
    // A and B fill columns 79 and 80, and C continues in column 1 of row 6 without any line end.
    screen.locate(5, 79);
    screen.printText("ABC");
    EXPECT_EQ(text(5, 79, 2), "AB");
    EXPECT_EQ(text(6, 1, 1), "C");
    EXPECT_EQ(screen.cursorRow(), 6);
    EXPECT_EQ(screen.cursorColumn(), 2);
}

// Two opposite corners in pixels, both part of the shape, in no fixed order.
struct Corners {
    int x1, y1, x2, y2;
};

// The frame of the table given corner by corner in every order.
const Corners FRAME_ORDERS[] = {
    {3, 3, 620, 240},
    {620, 240, 3, 3},
    {620, 3, 3, 240},
    {3, 240, 620, 3},
};
// One pixel inside the frame on every side. The test pairs the two tables by index, so they must
// have the same length.
const Corners FELT_ORDERS[] = {
    {4, 4, 619, 239},
    {619, 239, 4, 4},
    {4, 239, 619, 4},
    {619, 4, 4, 239},
};

TEST_F(ScreenTest, OutlineAndFillIncludeBothCornersGivenInAnyOrder) {
    for (std::size_t i = 0; i < std::size(FRAME_ORDERS); ++i) {
        const Corners& frame = FRAME_ORDERS[i];
        const Corners& felt = FELT_ORDERS[i];
        SCOPED_TRACE("corner order " + std::to_string(i));
        // Without this the picture of the previous order would still be there and could hide a
        // shape that was not drawn.
        screen.clearScreen();

        screen.drawBox(frame.x1, frame.y1, frame.x2, frame.y2, COLOR_WHITE);
        for (const auto& [x, y] : {std::pair{3, 3}, {620, 3}, {3, 240}, {620, 240}}) EXPECT_EQ(screen.pixel(x, y), COLOR_WHITE);
        // The first pixel inside the corner stays black, so the outline is one pixel thick and not
        // filled.
        EXPECT_EQ(screen.pixel(4, 4), COLOR_BLACK);
        Picture expected;
        expected.outline(3, 3, 620, 240, COLOR_WHITE);
        EXPECT_EQ(differences(screen, expected), "");

        // The felt touches the frame on all sides, so a fill one pixel too large would eat into
        // the white and one too small would leave a black gap.
        screen.fillBox(felt.x1, felt.y1, felt.x2, felt.y2, COLOR_GREEN);
        expected.fill(4, 4, 619, 239, COLOR_GREEN);
        EXPECT_EQ(differences(screen, expected), "");
    }
}

TEST_F(ScreenTest, ShapesWithoutColourUseTheCurrentColourAndKeepIt) {
    screen.setColor(COLOR_LIGHT_RED);
    screen.drawBox(10, 10, 50, 40);
    screen.fillBox(20, 20, 30, 30);
    // A colour given with a call holds for that call alone; the current colour is still the one
    // from setColor.
    screen.fillBox(60, 10, 70, 20, COLOR_GREEN);
    EXPECT_EQ(screen.currentColor(), COLOR_LIGHT_RED);

    Picture expected;
    expected.outline(10, 10, 50, 40, COLOR_LIGHT_RED);
    expected.fill(20, 20, 30, 30, COLOR_LIGHT_RED);
    expected.fill(60, 10, 70, 20, COLOR_GREEN);
    EXPECT_EQ(differences(screen, expected), "");
}

TEST_F(ScreenTest, ShapesAreClippedAtTheScreenEdges) {
    screen.fillBox(630, 470, 700, 500, COLOR_YELLOW);
    // The left and top sides lie outside the screen and must vanish, not be moved to x 0 or y 0.
    // What remains is the right side at x 10 and the bottom side at y 10, both from 0 to 10.
    screen.drawBox(-5, -5, 10, 10, COLOR_WHITE);

    Picture expected;
    expected.fill(630, 470, 639, 479, COLOR_YELLOW);
    for (int i = 0; i <= 10; ++i) {
        expected.set(10, i, COLOR_WHITE);
        expected.set(i, 10, COLOR_WHITE);
    }
    EXPECT_EQ(differences(screen, expected), "");
}

TEST_F(ScreenTest, FloodFillStartedOnTheBorderColourChangesNothing) {
    screen.drawBox(100, 100, 300, 200, COLOR_YELLOW);
    screen.fillBox(150, 150, 160, 160, COLOR_YELLOW);
    const Picture before = Picture::of(screen);
    const std::uint64_t changes = screen.changeCount();

    // The first start lies on the outline itself and the second inside a solid block of the border
    // colour. Neither may paint a pixel or raise the change count.
    screen.floodFill(100, 150, COLOR_GREEN, COLOR_YELLOW);
    screen.floodFill(155, 155, COLOR_LIGHT_RED, COLOR_YELLOW);

    EXPECT_EQ(differences(screen, before), "");
    EXPECT_EQ(screen.changeCount(), changes);
}

// The menu's frame: two yellow outlines 5 pixels apart, the band between them
// filled yellow with yellow as the border colour.
TEST_F(ScreenTest, FloodFillPaintsTheBandBetweenTwoOutlines) {
    screen.fillBox(0, 0, 639, 479, COLOR_LIGHT_GREY);
    screen.drawBox(150, 100, 450, 400, COLOR_YELLOW);
    screen.drawBox(155, 105, 445, 395, COLOR_YELLOW);
    // The box and the text inside the inner outline must survive: the fill may not cross it.
    screen.fillBox(200, 200, 300, 300, COLOR_GREEN);
    screen.printAt(10, 30, "ABC");
    // Stray pixels in the band are not border and are painted over.
    screen.fillBox(151, 300, 154, 310, COLOR_BLACK);
    // Between the outlines' bottom sides at y 395 and 400, so it touches neither.
    screen.fillBox(300, 396, 310, 399, COLOR_LIGHT_RED);
    // Taken just before the fill, so the expected picture needs only the band painted over it.
    Picture expected = Picture::of(screen);

    screen.floodFill(152, 102, COLOR_YELLOW, COLOR_YELLOW);

    // The four strips include the outlines, which are yellow already, and overlap at the corners,
    // which changes nothing.
    expected.fill(150, 100, 450, 105, COLOR_YELLOW);
    expected.fill(150, 395, 450, 400, COLOR_YELLOW);
    expected.fill(150, 100, 155, 400, COLOR_YELLOW);
    expected.fill(445, 100, 450, 400, COLOR_YELLOW);
    EXPECT_EQ(differences(screen, expected), "");
    for (const int y : {102, 250, 398}) {
        SCOPED_TRACE("band width at y " + std::to_string(y));
        int yellow = 0;
        // The count runs over x 140 to 199. At y 102 and 398 the row lies within the band and is
        // yellow from 150 on, 50 pixels. At y 250 only the left side counts, x 150 to 155, 6
        // pixels.
        for (int x = 140; x < 200; ++x) yellow += screen.pixel(x, y) == COLOR_YELLOW ? 1 : 0;
        EXPECT_EQ(yellow, y == 250 ? 6 : 200 - 150);
    }
}

// A region shaped like a U: the fill must go down one arm and up the other.
TEST_F(ScreenTest, FloodFillReachesEveryConnectedPixelWhateverItsColour) {
    screen.drawBox(100, 100, 300, 200, COLOR_WHITE);
    // A wall one pixel wide that ends at y 180, which leaves y 181 to 199 as the only way from the
    // left arm to the right.
    screen.fillBox(200, 100, 200, 180, COLOR_WHITE);
    screen.setColor(COLOR_YELLOW);
    screen.printAt(9, 30, "X");
    // This bar and the letter lie in the fill's way. Only white is the border, so pixels of other
    // colours are painted over and do not stop it.
    screen.fillBox(120, 190, 280, 195, COLOR_GREEN);
    Picture expected = Picture::of(screen);

    screen.floodFill(150, 150, COLOR_LIGHT_RED, COLOR_WHITE);

    for (int y = 101; y <= 199; ++y) {
        for (int x = 101; x <= 299; ++x) {
            // Everything inside the outline is expected painted except the wall.
            if (!(x == 200 && y <= 180)) expected.set(x, y, COLOR_LIGHT_RED);
        }
    }
    EXPECT_EQ(differences(screen, expected), "");
}

TEST_F(ScreenTest, CapturedImageIsTheRectangleWithBothCorners) {
    struct Case {
        Corners corners;
        int width, height;
    };
    // Both corners belong to the image, so a side measures the difference plus one: 70 - 40 + 1 =
    // 31. A single point gives a 1x1 image.
    const Case cases[] = {
        {{40, 0, 70, 30}, 31, 31},
        {{70, 30, 40, 0}, 31, 31},
        {{5, 7, 5, 7}, 1, 1},
        {{0, 0, 150, 300}, 151, 301},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.corners.x1) + "," + std::to_string(c.corners.y1));
        const PixelImage image = screen.getImage(c.corners.x1, c.corners.y1, c.corners.x2, c.corners.y2);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
    }
}

TEST_F(ScreenTest, PutImageRestoresTheCapturedRectanglePixelForPixel) {
    screen.fillBox(0, 0, 639, 479, COLOR_GREEN);
    screen.drawBox(160, 110, 300, 300, COLOR_WHITE);
    screen.setColor(COLOR_YELLOW);
    screen.printAt(10, 25, "- VALIKKO -");
    const Picture before = Picture::of(screen);
    const PixelImage saved = screen.getImage(150, 100, 300, 400);

    // Larger than the saved rectangle on every side, so the test also shows that putImage writes
    // nothing beyond the image.
    screen.fillBox(140, 90, 320, 420, COLOR_BLACK);
    screen.printAt(12, 22, "JATKA PELIÄ");
    screen.putImage(150, 100, saved);

    // The image covers x 150 to 300 and y 100 to 400. Around it stay four black strips; the text
    // printed over it must be gone.
    Picture expected = before;
    expected.fill(140, 90, 320, 99, COLOR_BLACK);
    expected.fill(140, 401, 320, 420, COLOR_BLACK);
    expected.fill(140, 100, 149, 400, COLOR_BLACK);
    expected.fill(301, 100, 320, 400, COLOR_BLACK);
    EXPECT_EQ(differences(screen, expected), "");
}

TEST_F(ScreenTest, PutImageElsewhereCopiesThePixelsWhateverWasUnderThem) {
    screen.setColor(COLOR_LIGHT_RED);
    screen.printAt(1, 1, "K");
    // Lines the edges of the cell with yellow, so a row or column lost in the copy shows.
    screen.drawBox(0, 0, 7, 15, COLOR_YELLOW);
    const PixelImage cell = screen.getImage(0, 0, 7, 15);
    screen.fillBox(400, 300, 420, 330, COLOR_WHITE);
    const Picture before = Picture::of(screen);

    // The target lies wholly on white, and the black pixels of the image must replace it too: the
    // copy has no transparent colour.
    screen.putImage(404, 302, cell);

    Picture expected = before;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 8; ++x) expected.set(404 + x, 302 + y, before.at(x, y));
    }
    EXPECT_EQ(differences(screen, expected), "");
}

TEST_F(ScreenTest, LineEndOnTheRowAboveTheLastScrollsRowsOneTo29) {
    struct Case {
        int row;
        bool scrolls;
    };
    // A line end on rows 27 and 28 only moves the cursor down. On rows 29 and 30 it scrolls, and
    // the cursor ends on row 29 both times.
    const Case cases[] = {{27, false}, {28, false}, {29, true}, {30, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("line end on row " + std::to_string(c.row));
        screen.clearScreen();
        for (int row = 1; row <= 30; ++row) {
            // Each row is reached by locate and not by a line end, so all 30 can be filled without
            // a scroll.
            screen.locate(row, 3);
            screen.printText("RIVI " + std::to_string(row));
        }
        const Picture before = Picture::of(screen);

        screen.locate(c.row, 40);
        screen.printText("*");
        screen.endLine();

        EXPECT_EQ(screen.cursorRow(), c.scrolls ? 29 : c.row + 1);
        EXPECT_EQ(screen.cursorColumn(), 1);
        if (!c.scrolls) {
            Picture expected = before;
            expected.text(c.row, 40, "*", COLOR_WHITE);
            EXPECT_EQ(differences(screen, expected), "");
            continue;
        }
        // The row now shows the text of the row below it. The blanks pad "RIVI 9" and "RIVI 10"
        // alike to the eight cells read.
        for (int row = 1; row <= 28; ++row) EXPECT_EQ(text(row, 3, 8), "RIVI " + std::to_string(row + 1) + (row + 1 < 10 ? "  " : " "));
        Picture expected;
        // Rows 1 to 28 take the pixels from 16 lines further down. Row 29 is not set here and so
        // is expected black.
        for (int y = 0; y < 28 * 16; ++y) {
            for (int x = 0; x < 640; ++x) expected.set(x, y, before.at(x, y + 16));
        }
        // The star is printed before the scroll, so one on row 29 moves up to row 28 with its row.
        if (c.row == 29) expected.text(28, 40, "*", COLOR_WHITE);
        // Row 30, from y 464 on, takes no part in the scroll, and a star printed there stays.
        for (int y = 29 * 16; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) expected.set(x, y, before.at(x, y));
        }
        if (c.row == 30) expected.text(30, 40, "*", COLOR_WHITE);
        EXPECT_EQ(differences(screen, expected), "");
        EXPECT_EQ(text(30, 3, 7), "RIVI 30");
    }
}

TEST_F(ScreenTest, TextScreenIsBlankLightGreyOnBlackAndScrollsAtRow24) {
    screen.printAt(3, 3, "GRAFIIKKA");
    screen.setScreenMode(SCREEN_TEXT);
    EXPECT_EQ(screen.mode(), SCREEN_TEXT);
    EXPECT_EQ(screen.width(), 640);
    EXPECT_EQ(screen.height(), 400);
    EXPECT_EQ(screen.cursorRow(), 1);
    EXPECT_EQ(screen.cursorColumn(), 1);
    for (int y = 0; y < 400; ++y) {
        // An assertion that ends the test, so a wrong screen gives one message and not one for
        // each of its 256000 pixels.
        for (int x = 0; x < 640; ++x) ASSERT_EQ(screen.pixel(x, y), COLOR_BLACK) << x << "," << y;
    }
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(screen.textScreenRow(row), std::string(80, ' '));

    screen.printText("Kiitos kun pelasit !");
    screen.endLine();
    EXPECT_EQ(screen.textScreenRow(1), "Kiitos kun pelasit !" + std::string(60, ' '));
    EXPECT_EQ(text(1, 1, 6), "Kiitos");
    EXPECT_EQ(harness.cellColor(1, 1), COLOR_LIGHT_GREY);
    EXPECT_EQ(screen.cursorRow(), 2);

    // Starts at row 2 to leave the greeting on row 1, which shows below whether the screen has
    // scrolled.
    for (int row = 2; row <= 25; ++row) {
        screen.locate(row, 1);
        screen.printText("RIVI " + std::to_string(row));
    }
    // A line end on row 23 still only moves down: row 1 keeps the greeting.
    screen.locate(23, 10);
    screen.endLine();
    EXPECT_EQ(screen.cursorRow(), 24);
    EXPECT_EQ(screen.textScreenRow(1).substr(0, 6), "Kiitos");

    // On row 24 the line end scrolls rows 1 to 24: the greeting is lost, row 24 becomes blank and
    // row 25 stays in place.
    screen.locate(24, 10);
    screen.endLine();
    EXPECT_EQ(screen.cursorRow(), 24);
    EXPECT_EQ(screen.cursorColumn(), 1);
    for (int row = 1; row <= 23; ++row) {
        const std::string shown = "RIVI " + std::to_string(row + 1);
        EXPECT_EQ(screen.textScreenRow(row), shown + std::string(80 - shown.size(), ' '));
    }
    EXPECT_EQ(screen.textScreenRow(24), std::string(80, ' '));
    EXPECT_EQ(screen.textScreenRow(25).substr(0, 8), "RIVI 25 ");
    // The same rows read back from the pixels, since the stored text and the picture must scroll
    // together.
    EXPECT_EQ(text(23, 1, 7), "RIVI 24");
    EXPECT_EQ(text(24, 1, 7), "       ");
    EXPECT_EQ(text(25, 1, 7), "RIVI 25");
}

TEST_F(ScreenTest, GraphicsModeFromTextIsBlankButAgainKeepsPictureAndCursor) {
    screen.setScreenMode(SCREEN_TEXT);
    screen.printText("TEKSTI");
    screen.setScreenMode(SCREEN_GRAPHICS);
    EXPECT_EQ(screen.height(), 480);
    EXPECT_EQ(differences(screen, Picture()), "");
    EXPECT_EQ(screen.cursorRow(), 1);
    EXPECT_EQ(screen.cursorColumn(), 1);
    EXPECT_EQ(screen.currentColor(), COLOR_WHITE);

    screen.fillBox(4, 4, 619, 239, COLOR_GREEN);
    screen.setColor(COLOR_LIGHT_RED);
    screen.locate(7, 9);
    const Picture before = Picture::of(screen);
    // Setting the mode that is already on leaves the picture and the cursor alone, but sets the
    // colour back to white.
    screen.setScreenMode(SCREEN_GRAPHICS);
    EXPECT_EQ(differences(screen, before), "");
    EXPECT_EQ(screen.cursorRow(), 7);
    EXPECT_EQ(screen.cursorColumn(), 9);
    EXPECT_EQ(screen.currentColor(), COLOR_WHITE);
}

TEST_F(ScreenTest, ClearScreenBlackensAllAndHomesTheCursorButKeepsTheColour) {
    screen.fillBox(0, 0, 639, 479, COLOR_GREEN);
    screen.setColor(COLOR_YELLOW);
    screen.locate(20, 40);
    screen.clearScreen();
    EXPECT_EQ(differences(screen, Picture()), "");
    EXPECT_EQ(screen.cursorRow(), 1);
    EXPECT_EQ(screen.cursorColumn(), 1);
    EXPECT_EQ(screen.currentColor(), COLOR_YELLOW);
}

TEST_F(ScreenTest, RewritingIdenticalPixelsIsNoChange) {
    screen.setColor(COLOR_YELLOW);
    // The text on row 22, the fill and the frame do not overlap. If they did, drawing them again
    // would change pixels back and forth and count as changes.
    screen.printAt(22, 12, " 20 ");
    screen.fillBox(4, 4, 619, 239, COLOR_GREEN);
    screen.drawBox(3, 3, 620, 240, COLOR_WHITE);
    static_cast<void>(screen.takeDirtyRect());
    const std::uint64_t changes = screen.changeCount();

    screen.printAt(22, 12, " 20 ");
    screen.fillBox(4, 4, 619, 239, COLOR_GREEN);
    screen.drawBox(3, 3, 620, 240, COLOR_WHITE);
    // Writes every pixel of the screen back with its own value, which must not count as a change
    // either.
    screen.putImage(0, 0, screen.getImage(0, 0, 639, 479));

    EXPECT_EQ(screen.changeCount(), changes);
    EXPECT_TRUE(screen.takeDirtyRect().empty());
}

TEST_F(ScreenTest, ChangedPixelsGiveExactlyTheirDirtyRectangle) {
    struct Case {
        const char* name = nullptr;
        void (*draw)(Screen&) = nullptr;
        // Both corners are inclusive, as in the drawing calls.
        DirtyRect expected;
    };
    // Row 5, column 8 covers x 56 to 63 and y 64 to 79. Even a blank changes the whole cell there,
    // from green to black.
    const Case cases[] = {
        {"blank over a filled cell", [](Screen& s) { s.printAt(5, 8, " "); }, {56, 64, 63, 79}},
        {"filled rectangle", [](Screen& s) { s.fillBox(30, 40, 10, 20, COLOR_LIGHT_RED); }, {10, 20, 30, 40}},
        {"outline", [](Screen& s) { s.drawBox(5, 6, 100, 200, COLOR_WHITE); }, {5, 6, 100, 200}},
        {"image", [](Screen& s) { s.putImage(300, 200, PixelImage{31, 31, std::vector<std::uint8_t>(31 * 31, COLOR_WHITE)}); },
         {300, 200, 330, 230}},
        {"single pixel", [](Screen& s) { s.fillBox(639, 479, 639, 479, COLOR_YELLOW); }, {639, 479, 639, 479}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each drawing differs from this ground in every pixel it writes, so its dirty rectangle
        // reaches its full extent. The take on the next line removes the traces of this fill.
        screen.fillBox(0, 0, 639, 479, COLOR_GREEN);
        static_cast<void>(screen.takeDirtyRect());
        const std::uint64_t changes = screen.changeCount();

        c.draw(screen);

        EXPECT_GT(screen.changeCount(), changes);
        const DirtyRect dirty = screen.takeDirtyRect();
        EXPECT_EQ(dirty.x0, c.expected.x0);
        EXPECT_EQ(dirty.y0, c.expected.y0);
        EXPECT_EQ(dirty.x1, c.expected.x1);
        EXPECT_EQ(dirty.y1, c.expected.y1);
        // Taking the rectangle empties it, so a second take without drawing finds nothing.
        EXPECT_TRUE(screen.takeDirtyRect().empty());
    }
}

// The display keeps the low four bits of a colour; a colour out of range
// must never reach past the palette or the pixel buffer, drawn once or again
// over what it drew.
TEST_F(ScreenTest, ColoursOutsideTheSixteenAreTakenModuloSixteen) {
    struct Case {
        int color;
        int shown;
    };
    // The low four bits also hold for negative numbers in two's complement: -1 gives 15 and -14
    // gives 2. For 1000 = 62 * 16 + 8 the result is 8.
    const Case cases[] = {{16, 0}, {18, 2}, {30, 14}, {255, 15}, {256, 0}, {1000, 8}, {-1, 15}, {-14, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color);
        // The second pass draws over what the first left, so pixels stored from such colours are
        // also met as old content.
        for (int pass = 0; pass < 2; ++pass) {
            screen.fillBox(0, 0, 639, 479, COLOR_BLACK);
            screen.fillBox(10, 10, 20, 20, c.color);
            EXPECT_EQ(screen.pixel(15, 15), c.shown);
            screen.drawBox(30, 30, 40, 40, c.color);
            EXPECT_EQ(screen.pixel(30, 35), c.shown);
            screen.setColor(c.color);
            EXPECT_EQ(screen.currentColor(), c.shown);
            screen.fillBox(50, 50, 60, 60);
            EXPECT_EQ(screen.pixel(55, 55), c.shown);
            screen.printAt(10, 10, "A");
            // The cast to a byte keeps the low four bits, so the pixel still shows the same colour
            // as the other drawings.
            screen.putImage(200, 200, PixelImage{2, 1, {static_cast<std::uint8_t>(c.color), COLOR_WHITE}});
            EXPECT_EQ(screen.pixel(200, 200), c.shown);
            // A band bounded by the colour given out of range, and one
            // painted with it.
            screen.drawBox(100, 100, 140, 140, COLOR_WHITE);
            // The border colour is out of range as well and must still match the white outline;
            // otherwise the fill would run past it.
            screen.floodFill(120, 120, c.color, COLOR_WHITE + 16);
            EXPECT_EQ(screen.pixel(120, 120), c.shown);
            EXPECT_EQ(screen.pixel(100, 120), COLOR_WHITE);
        }
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            for (int x = 0; x < SCREEN_WIDTH; ++x) ASSERT_LT(screen.pixel(x, y), 16) << x << "," << y;
        }
    }
}

// The hook hears once from each drawing operation, however it is made up
// inside, with every byte it wrote on the screen, changed or not.
TEST_F(ScreenTest, WriteHookHearsTheBytesOfEachDrawingOperation) {
    // One entry for each call of the hook, so the size tells how often it was called and the
    // entries tell the bytes.
    std::vector<std::size_t> heard;
    screen.setWriteHook([&](std::size_t bytes) { heard.push_back(bytes); });
    struct Case {
        const char* name = nullptr;
        void (*draw)(Screen&) = nullptr;
        std::size_t bytes = 0;
    };
    // A pixel counts as one byte: 10 * 5 = 50 for the first box. Clipped pixels do not count, and
    // a box wholly outside still calls the hook, with 0. The second case relies on the first
    // having run just before it on the same screen.
    const Case cases[] = {
        {"filled rectangle", [](Screen& s) { s.fillBox(10, 10, 19, 14, COLOR_GREEN); }, 50},
        {"the same again, nothing changed", [](Screen& s) { s.fillBox(10, 10, 19, 14, COLOR_GREEN); }, 50},
        {"clipped at the right edge", [](Screen& s) { s.fillBox(630, 0, 649, 0, COLOR_GREEN); }, 10},
        {"outside the screen", [](Screen& s) { s.fillBox(700, 0, 710, 5, COLOR_GREEN); }, 0},
        {"one output line of three cells", [](Screen& s) { s.printAt(5, 5, "ABC"); }, 3 * 8 * 16},
        {"image", [](Screen& s) { s.putImage(0, 0, s.getImage(0, 0, 30, 30)); }, 31 * 31},
        {"clearing the screen", [](Screen& s) { s.clearScreen(); }, 640 * 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        c.draw(screen);
        // Must hold before front() is read, which an empty vector does not allow.
        ASSERT_EQ(heard.size(), 1U);
        EXPECT_EQ(heard.front(), c.bytes);
    }
    // The hook refers to the local vector, while the screen outlives the test body, so it is
    // removed here; the box drawn afterwards must then be silent.
    screen.setWriteHook({});
    heard.clear();
    screen.fillBox(0, 0, 9, 9, COLOR_WHITE);
    EXPECT_TRUE(heard.empty());
}

}  // namespace
}  // namespace keilo::testing
