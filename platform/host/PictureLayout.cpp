// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/PictureLayout.h"

#include <algorithm>
#include <cstddef>

namespace keilo {

namespace {

// The 4:3 fallback serves outputs too small for scale 1: 600x300 gives a width of min(600, 400) =
// 400 and a height of 300.
void pictureBox(int outputWidth, int outputHeight, int& boxWidth, int& boxHeight) {
    const int scale = std::min(outputWidth / SCREEN_WIDTH, outputHeight / SCREEN_HEIGHT);
    if (scale >= 1) {
        boxWidth = SCREEN_WIDTH * scale;
        boxHeight = SCREEN_HEIGHT * scale;
        return;
    }
    boxWidth = std::min(outputWidth, outputHeight * 4 / 3);
    boxHeight = boxWidth * 3 / 4;
}

// Nearest neighbour: output pixel i of n samples the source pixel under its
// centre.
int sampleAt(int i, int outputSize, int sourceSize) {
    // Taking 3 pixels from 2 gives 0, 1, 1. The result stays below sourceSize because 2i + 1 < 2n,
    // and the 64-bit products keep large outputs from overflowing.
    return static_cast<int>((2LL * i + 1) * sourceSize / (2LL * outputSize));
}

}  // namespace

PictureLayout layoutPicture(int outputWidth, int outputHeight, int sourceHeight) {
    PictureLayout layout;
    layout.outputWidth = outputWidth;
    layout.outputHeight = outputHeight;
    int boxWidth = 0;
    int boxHeight = 0;
    pictureBox(outputWidth, outputHeight, boxWidth, boxHeight);
    layout.sourceColumn.resize(static_cast<std::size_t>(std::max(boxWidth, 0)));
    for (int x = 0; x < boxWidth; ++x) layout.sourceColumn[x] = sampleAt(x, boxWidth, SCREEN_WIDTH);
    if (sourceHeight == SCREEN_HEIGHT) {
        layout.sourceRow.resize(static_cast<std::size_t>(std::max(boxHeight, 0)));
        for (int y = 0; y < boxHeight; ++y) layout.sourceRow[y] = sampleAt(y, boxHeight, SCREEN_HEIGHT);
    } else {
        // Character rows of equal height keep every line of text alike; the
        // few pixel rows this leaves over join the border.
        const int lines = sourceHeight / CELL_HEIGHT;
        // Rounds down: 25 lines in a box 480 rows high get 19 rows each, 475 in all, leaving 5. A
        // box with fewer rows than lines gives 0 and an empty row map.
        const int lineHeight = boxHeight / lines;
        layout.sourceRow.resize(static_cast<std::size_t>(std::max(lineHeight * lines, 0)));
        for (int y = 0; y < lineHeight * lines; ++y) {
            // The first term picks the character row, the second the pixel row within it.
            layout.sourceRow[y] = y / lineHeight * CELL_HEIGHT + sampleAt(y % lineHeight, lineHeight, CELL_HEIGHT);
        }
    }
    // Centres by the maps' sizes, not the box's, so that rows left over are shared between top and
    // bottom.
    layout.left = (outputWidth - static_cast<int>(layout.sourceColumn.size())) / 2;
    layout.top = (outputHeight - static_cast<int>(layout.sourceRow.size())) / 2;
    return layout;
}

// The binary searches need `source` in ascending order, as layoutPicture builds it. With {0, 0, 1,
// 2, 2}, the range 1 to 2 gives [2, 5). A source pixel that a shrunken picture skips gives first
// == last.
void outputRange(const std::vector<int>& source, int from, int to, int& first, int& last) {
    first = static_cast<int>(std::lower_bound(source.begin(), source.end(), from) - source.begin());
    last = static_cast<int>(std::upper_bound(source.begin(), source.end(), to) - source.begin());
}

}  // namespace keilo
