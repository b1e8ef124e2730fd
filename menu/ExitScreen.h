// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/Screen.h"

namespace keilo {

// Clears the screen, switches to the character screen and writes the thank
// you text from its top left corner.
void drawExitScreen(Screen& screen);

}  // namespace keilo
