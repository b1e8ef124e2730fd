// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/Screen.h"

namespace keilo {

// The frame, the felt, the three boxes, the title and the key legend; the
// panels inside the boxes are drawStatusPanel's.
void drawTableScreen(Screen& screen);

}  // namespace keilo
