// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/host/Presenter.h"
#include "platform/Screen.h"

namespace keilo {
namespace {

// An output of 32-bit pixels whose palette entry i is 0x100 + i, and 0xEE
// where nothing was drawn, so that every pixel shows who drew it.
struct Output {
    Output(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, UNDRAWN) {}

    OutputPixels view() {
        OutputPixels out{reinterpret_cast<std::uint8_t*>(pixels.data()), width * 4, width, height, 4, {}};
        for (std::size_t i = 0; i < out.colors.size(); ++i) out.colors[i] = 0x100 + static_cast<std::uint32_t>(i);
        return out;
    }
    [[nodiscard]] std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    void forget() { std::fill(pixels.begin(), pixels.end(), UNDRAWN); }
    [[nodiscard]] int drawnCount() const {
        return static_cast<int>(std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t p) { return p != UNDRAWN; }));
    }

    static constexpr std::uint32_t UNDRAWN = 0xEE;
    int width;
    int height;
    std::vector<std::uint32_t> pixels;
};

constexpr std::uint32_t shown(int color) { return 0x100 + static_cast<std::uint32_t>(color); }

void expectRect(const OutputRect& r, int x, int y, int width, int height) {
    EXPECT_EQ(r.x, x);
    EXPECT_EQ(r.y, y);
    EXPECT_EQ(r.width, width);
    EXPECT_EQ(r.height, height);
}

class PresenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        screen.setScreenMode(SCREEN_GRAPHICS);
        screen.fillBox(0, 0, 639, 479, COLOR_GREEN);
        presenter.attach(screen);
    }

    Screen screen;
    Presenter presenter;
};

// At scale 2 in a wider output: black border, each screen pixel a 2x2 block.
TEST_F(PresenterTest, FirstPresentDrawsTheWholeOutputBorderIncluded) {
    Output out(1400, 960);
    EXPECT_TRUE(presenter.pending());
    expectRect(presenter.present(out.view()), 0, 0, 1400, 960);
    EXPECT_EQ(out.drawnCount(), 1400 * 960);
    EXPECT_EQ(out.at(59, 0), shown(COLOR_BLACK));
    EXPECT_EQ(out.at(60, 0), shown(COLOR_GREEN));
    EXPECT_EQ(out.at(1339, 959), shown(COLOR_GREEN));
    EXPECT_EQ(out.at(1340, 959), shown(COLOR_BLACK));
    EXPECT_FALSE(presenter.pending());
}

// Later presents draw only the scaled rectangle that changed on the screen,
// and nothing at all when nothing did.
TEST_F(PresenterTest, LaterPresentsDrawOnlyTheChangedRectangle) {
    Output out(1400, 960);
    static_cast<void>(presenter.present(out.view()));
    out.forget();

    EXPECT_TRUE(presenter.present(out.view()).empty());
    screen.fillBox(0, 0, 639, 479, COLOR_GREEN);
    EXPECT_FALSE(presenter.pending());
    EXPECT_EQ(out.drawnCount(), 0);

    screen.fillBox(10, 20, 14, 22, COLOR_YELLOW);
    EXPECT_TRUE(presenter.pending());
    expectRect(presenter.present(out.view()), 60 + 20, 40, 10, 6);
    EXPECT_EQ(out.drawnCount(), 10 * 6);
    EXPECT_EQ(out.at(80, 40), shown(COLOR_YELLOW));
    EXPECT_EQ(out.at(89, 45), shown(COLOR_YELLOW));
}

// A lost output, an output of another size, and the text screen's other
// height each draw everything afresh; 16-bit outputs take the same path.
TEST_F(PresenterTest, ALostOrResizedOutputOrANewScreenModeIsDrawnWhole) {
    Output big(1400, 960);
    static_cast<void>(presenter.present(big.view()));

    big.forget();
    presenter.redrawAll();
    EXPECT_TRUE(presenter.pending());
    static_cast<void>(presenter.present(big.view()));
    EXPECT_EQ(big.drawnCount(), 1400 * 960);

    Output small(640, 480);
    expectRect(presenter.present(small.view()), 0, 0, 640, 480);
    EXPECT_EQ(small.at(0, 0), shown(COLOR_GREEN));

    screen.setScreenMode(SCREEN_TEXT);
    screen.printText("A");
    small.forget();
    static_cast<void>(presenter.present(small.view()));
    EXPECT_EQ(small.drawnCount(), 640 * 480);
    // 25 rows of 16 pixels stretched to 19 output rows each, centred.
    EXPECT_EQ(small.at(300, 2), shown(COLOR_BLACK));

    std::vector<std::uint16_t> pixels(320 * 240, 0xEE);
    OutputPixels half{reinterpret_cast<std::uint8_t*>(pixels.data()), 320 * 2, 320, 240, 2, {}};
    for (std::size_t i = 0; i < half.colors.size(); ++i) half.colors[i] = 0x100 + static_cast<std::uint32_t>(i);
    screen.setScreenMode(SCREEN_GRAPHICS);
    screen.fillBox(0, 0, 639, 479, COLOR_WHITE);
    static_cast<void>(presenter.present(half));
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), shown(COLOR_WHITE)), 320 * 240);
}

}  // namespace
}  // namespace keilo
