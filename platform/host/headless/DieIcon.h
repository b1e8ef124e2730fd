// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/Screen.h"
#include "platform/host/headless/PngExport.h"

namespace keilo {

// Where the die goes in a size x size icon: the outer square, edged with
// black, and the face inside the edge.
struct DieIconLayout {
    int offset = 0;  // of the outer square from the icon's top-left corner
    int side = 0;    // of the outer square
    int edge = 0;    // the black edge's width
    [[nodiscard]] int faceOffset() const { return offset + edge; }
    [[nodiscard]] int faceSide() const { return side - 2 * edge; }
};

// The plain icon keeps a transparent margin of a thirty-second on each
// side; the maskable one keeps the die inside the central circle of 80 % of
// the size, to which a web app's launcher may crop the icon.
[[nodiscard]] DieIconLayout dieIconLayout(int size, bool maskable);

// The die face scaled to the layout's face square in the game's own colours:
// each icon pixel takes the face pixel under its centre, so that the pips
// stay crisp rectangles even at 16 pixels. Edged with
// black, so that the die stands out on a light background; transparent around
// the die, or opaque black when maskable. `size` is at least 16.
[[nodiscard]] RgbaImage dieIcon(const PixelImage& face, int size, bool maskable);

}  // namespace keilo
