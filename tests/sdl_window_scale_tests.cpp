// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "platform/host/sdl/WindowScale.h"

namespace keilo {
namespace {

struct FitCase {
    int usableWidth;
    int usableHeight;
    int scale;
};

class WindowScaleCases : public ::testing::TestWithParam<FitCase> {};

// The usable area is the screen less the desktop's panels; the window's frame
// takes its title bar and borders out of it as well.
TEST_P(WindowScaleCases, TheLargestWholeScaleThatFitsWithItsFrame) {
    const FitCase& c = GetParam();
    EXPECT_EQ(windowScaleToFit(c.usableWidth, c.usableHeight), c.scale);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, WindowScaleCases,
    ::testing::Values(FitCase{1920, 1053, 2},  // full HD under a panel
                      FitCase{3840, 2133, 4},  // 4K under a panel
                      FitCase{7680, 4320, 8},  // 8K
                      FitCase{2560, 1413, 2},  // 1440p: 3x would leave no room for the title bar
                      FitCase{1366, 740, 1},   // a small laptop
                      // Exactly the room for the frame, and one pixel short.
                      FitCase{1280 + WINDOW_SCALE_FRAME_WIDTH, 960 + WINDOW_SCALE_FRAME_HEIGHT, 2},
                      FitCase{1280 + WINDOW_SCALE_FRAME_WIDTH, 960 + WINDOW_SCALE_FRAME_HEIGHT - 1, 1},
                      FitCase{1280 + WINDOW_SCALE_FRAME_WIDTH - 1, 960 + WINDOW_SCALE_FRAME_HEIGHT, 1},
                      // A portrait screen: the width decides.
                      FitCase{1080, 1880, 1},
                      // Smaller than the picture, or nothing usable: still 1x.
                      FitCase{640, 480, 1}, FitCase{320, 200, 1}, FitCase{0, 0, 1}));

}  // namespace
}  // namespace keilo
