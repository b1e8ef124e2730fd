// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Screen.h"

namespace keilo {

// Where the screen's pixels land in an output of one size: scaled by the
// largest whole number that fits, else into the largest 4:3 box that fits,
// nearest neighbour, centred. The 640x400 text screen fills the same 4:3 box
// as the graphics screen, every character row stretched to the same whole
// number of output rows.
struct PictureLayout {
    int outputWidth = 0;
    int outputHeight = 0;
    int left = 0;
    int top = 0;
    std::vector<int> sourceColumn;  // for each picture column
    std::vector<int> sourceRow;     // for each picture row
};

PictureLayout layoutPicture(int outputWidth, int outputHeight, int sourceHeight);

// The range [first, last) of output pixels whose source lies in [from, to].
void outputRange(const std::vector<int>& source, int from, int to, int& first, int& last);

}  // namespace keilo
