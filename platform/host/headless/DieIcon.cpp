// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/headless/DieIcon.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace keilo {

namespace {

constexpr double DIE_ICON_SAFE_DIAMETER = 0.8;
// The game's dice are 31 pixels across; the edge is one of their pixels,
// scaled alike.
constexpr int DIE_ICON_FACE_PIXELS = 31;

// For each of `destination` pixels, the one of `source` pixels scaled onto
// them that lies under its centre. Chosen along each axis apart, a pip stays
// a rectangle.
std::vector<int> sourceUnderCentre(int source, int destination) {
    std::vector<int> chosen(static_cast<std::size_t>(destination));
    for (int d = 0; d < destination; ++d) chosen[static_cast<std::size_t>(d)] = (2 * d + 1) * source / (2 * destination);
    return chosen;
}

void paint(RgbaImage& icon, int x, int y, int color) {
    const std::uint32_t rgb = PALETTE_RGB[static_cast<std::size_t>(color & 15)];
    std::uint8_t* out = &icon.rgba[(static_cast<std::size_t>(y) * icon.width + x) * 4];
    out[0] = static_cast<std::uint8_t>(rgb >> 16);
    out[1] = static_cast<std::uint8_t>(rgb >> 8);
    out[2] = static_cast<std::uint8_t>(rgb);
    out[3] = 255;
}

}  // namespace

DieIconLayout dieIconLayout(int size, bool maskable) {
    DieIconLayout layout;
    // The largest square inside the circle.
    layout.side = maskable ? static_cast<int>(std::floor(size * DIE_ICON_SAFE_DIAMETER / std::sqrt(2.0)))
                           : size - 2 * (size / 32);
    layout.offset = (size - layout.side) / 2;
    layout.edge = std::max(1, static_cast<int>(std::lround(layout.side / (DIE_ICON_FACE_PIXELS + 2.0))));
    return layout;
}

RgbaImage dieIcon(const PixelImage& face, int size, bool maskable) {
    RgbaImage icon{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4, 0)};
    const DieIconLayout layout = dieIconLayout(size, maskable);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const bool inDie = x >= layout.offset && x < layout.offset + layout.side && y >= layout.offset &&
                               y < layout.offset + layout.side;
            if (maskable || inDie) paint(icon, x, y, COLOR_BLACK);
        }
    }

    const int side = layout.faceSide();
    const std::vector<int> columns = sourceUnderCentre(face.width, side);
    const std::vector<int> rows = sourceUnderCentre(face.height, side);
    for (int y = 0; y < side; ++y) {
        const std::uint8_t* row = &face.pixels[static_cast<std::size_t>(rows[static_cast<std::size_t>(y)]) * face.width];
        for (int x = 0; x < side; ++x) {
            paint(icon, layout.faceOffset() + x, layout.faceOffset() + y, row[columns[static_cast<std::size_t>(x)]]);
        }
    }
    return icon;
}

}  // namespace keilo
