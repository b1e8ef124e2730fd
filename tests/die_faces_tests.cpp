// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "GameHarness.h"
#include "ScreenProbe.h"

namespace keilo::testing {
namespace {

struct Pip {
    int x1, y1, x2, y2;
};

// The pips of each face relative to its top-left pixel, 4x4 black squares.
const std::array<std::vector<Pip>, 7> PIPS = {{
    {},
    {{13, 13, 16, 16}},
    {{6, 6, 9, 9}, {21, 21, 24, 24}},
    {{6, 6, 9, 9}, {22, 21, 25, 24}, {14, 14, 17, 17}},
    {{6, 6, 9, 9}, {21, 6, 24, 9}, {21, 22, 24, 25}, {6, 22, 9, 25}},
    {{6, 6, 9, 9}, {21, 6, 24, 9}, {6, 22, 9, 25}, {21, 22, 24, 25}, {14, 14, 17, 17}},
    {{6, 4, 9, 7}, {21, 4, 24, 7}, {6, 13, 9, 16}, {21, 13, 24, 16}, {6, 22, 9, 25}, {21, 22, 24, 25}},
}};

// The face as it must look drawn at (x, y) on a green screen.
Picture expectedFace(int face, int x, int y) {
    Picture picture(COLOR_GREEN);
    picture.fill(x, y, x + 30, y + 30, COLOR_WHITE);
    for (const Pip& pip : PIPS[static_cast<std::size_t>(face)]) picture.fill(x + pip.x1, y + pip.y1, x + pip.x2, y + pip.y2, COLOR_BLACK);
    return picture;
}

void checkFaces(const std::array<PixelImage, 7>& faces) {
    const int expectedBlack[] = {0, 16, 32, 48, 64, 80, 96};
    for (int face = 1; face <= 6; ++face) {
        SCOPED_TRACE("face " + std::to_string(face));
        const PixelImage& image = faces[static_cast<std::size_t>(face)];
        ASSERT_EQ(image.width, 31);
        ASSERT_EQ(image.height, 31);
        Screen screen;
        screen.setScreenMode(SCREEN_GRAPHICS);
        screen.fillBox(0, 0, 639, 479, COLOR_GREEN);
        screen.putImage(100, 200, image);
        EXPECT_EQ(differences(screen, expectedFace(face, 100, 200)), "");

        int black = 0;
        for (int y = 200; y <= 230; ++y) {
            for (int x = 100; x <= 130; ++x) black += screen.pixel(x, y) == COLOR_BLACK ? 1 : 0;
        }
        EXPECT_EQ(black, expectedBlack[face]);
        for (int i = 0; i <= 30; ++i) {
            EXPECT_EQ(screen.pixel(100 + i, 200), COLOR_WHITE);
            EXPECT_EQ(screen.pixel(100 + i, 230), COLOR_WHITE);
            EXPECT_EQ(screen.pixel(100, 200 + i), COLOR_WHITE);
            EXPECT_EQ(screen.pixel(130, 200 + i), COLOR_WHITE);
        }
    }
}

// The top-left corner after start-up, where the faces were drawn: only the
// frame, the felt and black remain.
Picture tableCorner(const Screen& screen) {
    Picture expected = Picture::of(screen);
    expected.fill(0, 0, 230, 30, COLOR_BLACK);
    expected.fill(3, 3, 230, 30, COLOR_WHITE);
    expected.fill(4, 4, 230, 30, COLOR_GREEN);
    return expected;
}

TEST(DieFaces, StartUpBuildsTheSixFacesAndClearsThemAway) {
    GameHarness harness;
    bool checked = false;
    harness.play({[&] {
        checked = true;
        checkFaces(harness.game.faceImages());
        EXPECT_EQ(differences(harness.screen(), tableCorner(harness.screen())), "");
    }});
    EXPECT_TRUE(checked);
}

TEST(DieFaces, FaceThreeAtTheLeftSlotHasItsPipsAtTheScreenPositions) {
    GameHarness harness;
    harness.game.startUp();
    Screen screen;
    screen.setScreenMode(SCREEN_GRAPHICS);
    screen.putImage(190, 101, harness.game.faceImages()[3]);

    Picture expected;
    expected.fill(190, 101, 220, 131, COLOR_WHITE);
    expected.fill(196, 107, 199, 110, COLOR_BLACK);
    expected.fill(212, 122, 215, 125, COLOR_BLACK);
    expected.fill(204, 115, 207, 118, COLOR_BLACK);
    EXPECT_EQ(differences(screen, expected), "");
}

// After a restart the table is still on the screen when the faces are drawn
// over it; the frame crosses their squares but must not get into the images.
TEST(DieFaces, StartUpOverTheTableBuildsTheSameFacesAndLeavesABlackScreen) {
    GameHarness harness;
    harness.game.startUp();
    harness.game.redrawTable();
    harness.game.drawStatusPanel();
    harness.game.startUp();
    checkFaces(harness.game.faceImages());
    EXPECT_EQ(differences(harness.screen(), Picture()), "");
    EXPECT_EQ(harness.screen().currentColor(), COLOR_BLACK);
}

}  // namespace
}  // namespace keilo::testing
