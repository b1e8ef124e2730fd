// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "GameHarness.h"
#include "platform/Screen.h"
#include "platform/host/headless/DieIcon.h"
#include "platform/host/headless/PngExport.h"

namespace keilo::testing {
namespace {

constexpr std::uint32_t TRANSPARENT = 0xFFFFFFFF;

// The faces as the game's start-up draws them.
const std::array<PixelImage, 7>& gameFaces() {
    static const std::array<PixelImage, 7> faces = [] {
        GameHarness harness;
        std::array<PixelImage, 7> captured;
        harness.play({[&] { captured = harness.game.faceImages(); }});
        return captured;
    }();
    return faces;
}

// 0xRRGGBB of an opaque pixel, TRANSPARENT for a fully transparent one;
// anything in between fails the test.
std::uint32_t colorAt(const RgbaImage& icon, int x, int y) {
    const std::uint8_t* p = &icon.rgba[(static_cast<std::size_t>(y) * icon.width + x) * 4];
    if (p[3] == 0) return TRANSPARENT;
    EXPECT_EQ(p[3], 255) << "at " << x << "," << y;
    return static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
}

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    void add(int x, int y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
};

Box boundsOf(const RgbaImage& icon, std::uint32_t color) {
    Box box;
    for (int y = 0; y < icon.height; ++y) {
        for (int x = 0; x < icon.width; ++x) {
            if (colorAt(icon, x, y) == color) box.add(x, y);
        }
    }
    return box;
}

// The black areas inside the die's white square, each one a solid rectangle
// or the test fails.
std::vector<Box> pipsOf(const RgbaImage& icon) {
    const Box white = boundsOf(icon, PALETTE_RGB[COLOR_WHITE]);
    std::vector<std::vector<bool>> seen(static_cast<std::size_t>(icon.height),
                                        std::vector<bool>(static_cast<std::size_t>(icon.width)));
    std::vector<Box> pips;
    for (int y = white.y0; y <= white.y1; ++y) {
        for (int x = white.x0; x <= white.x1; ++x) {
            if (seen[y][x] || colorAt(icon, x, y) != PALETTE_RGB[COLOR_BLACK]) continue;
            Box pip;
            int area = 0;
            std::vector<std::pair<int, int>> todo{{x, y}};
            seen[y][x] = true;
            while (!todo.empty()) {
                const auto [px, py] = todo.back();
                todo.pop_back();
                pip.add(px, py);
                ++area;
                for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
                    const int nx = px + dx;
                    const int ny = py + dy;
                    if (nx < white.x0 || nx > white.x1 || ny < white.y0 || ny > white.y1 || seen[ny][nx] ||
                        colorAt(icon, nx, ny) != PALETTE_RGB[COLOR_BLACK]) {
                        continue;
                    }
                    seen[ny][nx] = true;
                    todo.emplace_back(nx, ny);
                }
            }
            EXPECT_EQ(area, (pip.x1 - pip.x0 + 1) * (pip.y1 - pip.y0 + 1)) << "pip at " << x << "," << y;
            pips.push_back(pip);
        }
    }
    return pips;
}

struct IconCase {
    int size;
    bool maskable;
};

class DieIconShape : public ::testing::TestWithParam<IconCase> {};

// Every face keeps its pips apart and whole at every size, the die sits in
// the middle on its black edge, and around it the icon is transparent, or
// black outside the circle a launcher may crop a maskable icon to.
TEST_P(DieIconShape, EveryFaceKeepsItsPipsAndTheDieSitsCentred) {
    const auto [size, maskable] = GetParam();
    for (int face = 1; face <= 6; ++face) {
        SCOPED_TRACE("face " + std::to_string(face));
        const RgbaImage icon = dieIcon(gameFaces()[static_cast<std::size_t>(face)], size, maskable);
        ASSERT_EQ(icon.width, size);
        ASSERT_EQ(icon.height, size);
        ASSERT_EQ(icon.rgba.size(), static_cast<std::size_t>(size) * size * 4);

        EXPECT_EQ(pipsOf(icon).size(), static_cast<std::size_t>(face));
        const Box white = boundsOf(icon, PALETTE_RGB[COLOR_WHITE]);
        EXPECT_LE(std::abs(white.x0 - (size - 1 - white.x1)), 1);
        EXPECT_LE(std::abs(white.y0 - (size - 1 - white.y1)), 1);
        EXPECT_EQ(white.x1 - white.x0, white.y1 - white.y0);
        // The die, edge and all, fills the icon but for a thin margin, or
        // the square inside the safe zone.
        const int die = white.x1 - white.x0 + 3;
        EXPECT_GE(die, maskable ? size / 2 : size * 7 / 8);

        // The plain icon's black edge is a ring of one width around the
        // white square, and transparency beyond it.
        const Box black = boundsOf(icon, PALETTE_RGB[COLOR_BLACK]);
        if (!maskable) {
            const int edge = white.x0 - black.x0;
            EXPECT_GE(edge, 1);
            EXPECT_EQ(white.y0 - black.y0, edge);
            EXPECT_EQ(black.x1 - white.x1, edge);
            EXPECT_EQ(black.y1 - white.y1, edge);
            if (size >= 32) {
                EXPECT_EQ(colorAt(icon, 0, 0), TRANSPARENT);
            }
        }

        const double centre = (size - 1) / 2.0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const std::uint32_t color = colorAt(icon, x, y);
                const bool onFace = x >= white.x0 && x <= white.x1 && y >= white.y0 && y <= white.y1;
                const bool onDie = x >= black.x0 && x <= black.x1 && y >= black.y0 && y <= black.y1;
                if (onFace) {
                    if (maskable && color != PALETTE_RGB[COLOR_BLACK]) {
                        EXPECT_LE(std::hypot(x - centre, y - centre), 0.4 * size) << "outside the safe zone at " << x
                                                                                  << "," << y;
                    }
                } else if (onDie || maskable) {
                    EXPECT_EQ(color, PALETTE_RGB[COLOR_BLACK]) << "at " << x << "," << y;
                } else {
                    EXPECT_EQ(color, TRANSPARENT) << "at " << x << "," << y;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DieIconShape,
                         ::testing::Values(IconCase{16, false}, IconCase{32, false}, IconCase{48, false},
                                           IconCase{64, false}, IconCase{128, false}, IconCase{256, false},
                                           IconCase{192, true}, IconCase{512, true}, IconCase{17, true}),
                         [](const auto& info) {
                             return std::to_string(info.param.size) + (info.param.maskable ? "Maskable" : "Plain");
                         });

// Where the die's face comes out at whole multiples of the game's 31 pixels,
// the icon shows the face pixel for pixel, each one a square.
TEST(DieIcon, AtWholeMultiplesTheFaceIsCopiedPixelForPixel) {
    const PixelImage& face = gameFaces()[5];
    for (const int size : {35, 70}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const RgbaImage icon = dieIcon(face, size, false);
        const Box white = boundsOf(icon, PALETTE_RGB[COLOR_WHITE]);
        const int side = white.x1 - white.x0 + 1;
        ASSERT_EQ(side % face.width, 0);
        const int scale = side / face.width;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const int index = face.pixels[static_cast<std::size_t>(y / scale) * face.width + x / scale];
                ASSERT_EQ(colorAt(icon, white.x0 + x, white.y0 + y), PALETTE_RGB[index]) << "at " << x << "," << y;
            }
        }
    }
}

// The smallest icon, as a menu shows it: the five's pips are 2x2 squares,
// as far from the left side of the die as from the right, like the face's.
TEST(DieIcon, AtSixteenPixelsTheFivesPipsAreEvenSquares) {
    const RgbaImage icon = dieIcon(gameFaces()[5], 16, false);
    const Box white = boundsOf(icon, PALETTE_RGB[COLOR_WHITE]);
    const std::vector<Box> pips = pipsOf(icon);
    ASSERT_EQ(pips.size(), 5u);
    Box all;
    for (const Box& pip : pips) {
        EXPECT_EQ(pip.x1 - pip.x0, 1);
        EXPECT_EQ(pip.y1 - pip.y0, 1);
        all.add(pip.x0, pip.y0);
        all.add(pip.x1, pip.y1);
    }
    EXPECT_EQ(all.x0 - white.x0, white.x1 - all.x1);
    EXPECT_GE(all.x0 - white.x0, 2);
}

TEST(DieIcon, PngFileReadsBackAsTheSameRgbaPixels) {
    const RgbaImage icon = dieIcon(gameFaces()[5], 48, false);
    const std::string path = (std::filesystem::temp_directory_path() / "keilo_die_icon_test.png").string();
    ASSERT_TRUE(writePng(icon, path));

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0);
    EXPECT_EQ(image.width, 48u);
    EXPECT_EQ(image.height, 48u);
    EXPECT_NE(image.format & PNG_FORMAT_FLAG_ALPHA, 0u);
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0);
    std::remove(path.c_str());
    EXPECT_EQ(pixels, icon.rgba);
}

// The screen's PNG holds its colours as a palette, two pixels a byte:
// stripes of all 16 colours, each 39 pixels wide so that their edges fall
// inside the bytes and between them, read back as true colour.
TEST(DieIcon, ScreenPngReadsBackAsTheScreensColours) {
    Screen screen;
    screen.setScreenMode(ScreenMode::SCREEN_GRAPHICS);
    for (int color = 0; color < 16; ++color) screen.fillBox(1 + color * 39, 0, 39 + color * 39, 479, color);
    const std::string path = (std::filesystem::temp_directory_path() / "keilo_screen_test.png").string();
    ASSERT_TRUE(writePng(screen, path));

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0);
    EXPECT_NE(image.format & PNG_FORMAT_FLAG_COLORMAP, 0u);
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0);
    std::remove(path.c_str());
    ASSERT_EQ(image.width, 640u);
    ASSERT_EQ(image.height, 480u);
    int wrong = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const std::uint8_t* rgb = &pixels[(static_cast<std::size_t>(y) * 640 + x) * 3];
            const std::uint32_t got = (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2];
            if (got != PALETTE_RGB[static_cast<std::size_t>(screen.pixel(x, y))]) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_FALSE(writePng(screen, "/nonexistent-directory/screen.png"));
}

TEST(DieIcon, PngExportRefusesAMismatchedImageAndAnUnwritablePath) {
    RgbaImage icon = dieIcon(gameFaces()[5], 16, false);
    EXPECT_FALSE(writePng(icon, "/nonexistent-directory/icon.png"));
    icon.rgba.pop_back();
    EXPECT_FALSE(writePng(icon, (std::filesystem::temp_directory_path() / "keilo_die_icon_short.png").string()));
}

}  // namespace
}  // namespace keilo::testing
