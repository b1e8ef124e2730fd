// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace keilo {

inline constexpr int GLYPH_ROWS = 16;

// One Unicode code point that a glyph of the code page 437 font shows.
struct GlyphCodePoint {
    char32_t codePoint;
    std::uint8_t glyph;
};

// The 8x16 glyphs of code page 437, one byte per row, most significant bit
// leftmost; generated at build time from the console font package.
extern const std::array<std::array<std::uint8_t, GLYPH_ROWS>, 256> GLYPH_BITMAPS;
// Sorted by code point.
extern const std::vector<GlyphCodePoint> GLYPH_CODE_POINTS;

}  // namespace keilo
