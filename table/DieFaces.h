// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>

#include "platform/Screen.h"

namespace keilo {

// The six die faces, indexed by face value 1..6 (index 0 is unused).
using FaceImages = std::array<PixelImage, 7>;

// Draws the six faces in the top left corner of the screen and captures
// them from there; the caller clears them away again.
FaceImages buildFaceImages(Screen& screen);

}  // namespace keilo
