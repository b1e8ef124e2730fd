// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CodePage437.h"
#include "platform/Glyphs.h"
#include "platform/Screen.h"

namespace keilo::testing {

// The picture a test expects, painted pixel by pixel by the drawing rules
// themselves, to compare with what the screen really shows.
class Picture {
public:
    explicit Picture(int color = COLOR_BLACK) : pixels_(static_cast<std::size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT, color) {}

    static Picture of(const Screen& screen) {
        Picture picture;
        picture.pixels_.assign(screen.pixels(), screen.pixels() + picture.pixels_.size());
        return picture;
    }

    [[nodiscard]] int at(int x, int y) const { return pixels_[index(x, y)]; }
    void set(int x, int y, int color) { pixels_[index(x, y)] = static_cast<std::uint8_t>(color); }

    // Corners as left, top, right, bottom.
    void fill(int left, int top, int right, int bottom, int color) {
        for (int y = top; y <= bottom; ++y) {
            for (int x = left; x <= right; ++x) set(x, y, color);
        }
    }
    void outline(int left, int top, int right, int bottom, int color) {
        for (int x = left; x <= right; ++x) {
            set(x, top, color);
            set(x, bottom, color);
        }
        for (int y = top; y <= bottom; ++y) {
            set(left, y, color);
            set(right, y, color);
        }
    }
    // Each character fills its whole cell: glyph in the colour, black elsewhere.
    void text(int row, int column, std::string_view utf8, int color) {
        for (const char code : toCodePage437(utf8)) {
            const auto& glyph = GLYPH_BITMAPS[static_cast<std::uint8_t>(code)];
            for (int y = 0; y < CELL_HEIGHT; ++y) {
                for (int x = 0; x < CELL_WIDTH; ++x) {
                    const bool lit = (glyph[static_cast<std::size_t>(y)] & (0x80 >> x)) != 0;
                    set(CELL_WIDTH * (column - 1) + x, CELL_HEIGHT * (row - 1) + y, lit ? color : COLOR_BLACK);
                }
            }
            ++column;
        }
    }

private:
    static std::size_t index(int x, int y) { return static_cast<std::size_t>(y) * SCREEN_WIDTH + static_cast<std::size_t>(x); }
    std::vector<std::uint8_t> pixels_;
};

// A pixel rectangle, both corners included.
struct Area {
    int left, top, right, bottom;
    [[nodiscard]] bool holds(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// Empty when the 640x480 graphics screen shows exactly the picture (outside
// `ignored`, if given); otherwise how many pixels differ and where the first
// few are.
inline std::string differences(const Screen& screen, const Picture& expected, std::optional<Area> ignored = {}) {
    std::ostringstream report;
    int count = 0;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            if (ignored && ignored->holds(x, y)) continue;
            if (screen.pixel(x, y) == expected.at(x, y)) continue;
            if (++count <= 8) {
                report << " (" << x << "," << y << ") is " << screen.pixel(x, y) << " not " << expected.at(x, y)
                       << " [cell " << y / CELL_HEIGHT + 1 << "," << x / CELL_WIDTH + 1 << "]";
            }
        }
    }
    if (count == 0) return {};
    return std::to_string(count) + " pixels differ:" + report.str();
}

}  // namespace keilo::testing
