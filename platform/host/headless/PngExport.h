// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace keilo {

class Screen;

// A picture in true colour with straight (not premultiplied) alpha: four
// bytes per pixel, red, green, blue, alpha, row by row.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// Writes the visible picture as an RGB PNG file; false on failure.
bool writePng(const Screen& screen, const std::string& path);

// Writes the picture as an RGBA PNG file; false on failure.
bool writePng(const RgbaImage& image, const std::string& path);

}  // namespace keilo
