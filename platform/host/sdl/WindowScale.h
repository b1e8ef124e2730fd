// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace keilo {

// Room for a window's frame, its title bar and borders, in desktop pixels:
// what common window managers draw around a window, with some to spare.
inline constexpr int WINDOW_SCALE_FRAME_WIDTH = 32;
inline constexpr int WINDOW_SCALE_FRAME_HEIGHT = 64;

// The largest whole number by which 640x480 fits the desktop's usable area
// (the screen less its panels) with room for the window's frame; at least 1.
[[nodiscard]] int windowScaleToFit(int usableWidth, int usableHeight);

}  // namespace keilo
