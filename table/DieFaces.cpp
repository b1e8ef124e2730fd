// SPDX-License-Identifier: GPL-2.0-or-later
#include "table/DieFaces.h"

#include <vector>

namespace keilo {

namespace {

struct Square {
    int x1, y1, x2, y2;
};

struct FaceDrawing {
    int face;
    Square square;
    std::vector<Square> pips;  // in screen pixels, in drawing order
};

// Faces 1..5 side by side from x 40, face 6 last at x 0. The pip positions
// differ slightly from face to face; these are the pictures.
const std::vector<FaceDrawing> FACE_DRAWINGS = {
    {1, {40, 0, 70, 30}, {{53, 13, 56, 16}}},
    {2, {80, 0, 110, 30}, {{86, 6, 89, 9}, {101, 21, 104, 24}}},
    {3, {120, 0, 150, 30}, {{126, 6, 129, 9}, {142, 21, 145, 24}, {134, 14, 137, 17}}},
    {4, {160, 0, 190, 30}, {{166, 6, 169, 9}, {181, 6, 184, 9}, {181, 22, 184, 25}, {166, 22, 169, 25}}},
    {5, {200, 0, 230, 30}, {{206, 6, 209, 9}, {221, 6, 224, 9}, {206, 22, 209, 25}, {221, 22, 224, 25}, {214, 14, 217, 17}}},
    {6, {0, 0, 30, 30}, {{6, 4, 9, 7}, {21, 4, 24, 7}, {6, 13, 9, 16}, {21, 13, 24, 16}, {6, 22, 9, 25}, {21, 22, 24, 25}}},
};

}  // namespace

FaceImages buildFaceImages(Screen& screen) {
    for (const FaceDrawing& drawing : FACE_DRAWINGS) {
        if (drawing.face != 1) screen.setColor(COLOR_WHITE);
        screen.fillBox(drawing.square.x1, drawing.square.y1, drawing.square.x2, drawing.square.y2);
        screen.setColor(COLOR_BLACK);
        for (const Square& pip : drawing.pips) screen.fillBox(pip.x1, pip.y1, pip.x2, pip.y2);
    }
    FaceImages faces;
    for (int face = 1; face <= 6; ++face) {
        const Square& square = FACE_DRAWINGS[static_cast<std::size_t>(face - 1)].square;
        faces[static_cast<std::size_t>(face)] = screen.getImage(square.x1, square.y1, square.x2, square.y2);
    }
    return faces;
}

}  // namespace keilo
