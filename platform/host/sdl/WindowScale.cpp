// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/sdl/WindowScale.h"

#include <algorithm>

#include "platform/Screen.h"

namespace keilo {

int windowScaleToFit(int usableWidth, int usableHeight) {
    // A 1920x1080 area gives 1888 / 640 = 2 and 1016 / 480 = 2, so 2; a tiny one gives 1.
    const int across = (usableWidth - WINDOW_SCALE_FRAME_WIDTH) / SCREEN_WIDTH;
    const int down = (usableHeight - WINDOW_SCALE_FRAME_HEIGHT) / SCREEN_HEIGHT;
    return std::max(1, std::min(across, down));
}

}  // namespace keilo
