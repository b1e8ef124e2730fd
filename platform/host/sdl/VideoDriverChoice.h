// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

namespace keilo {

// Which of SDL's video drivers the desktop host opens its window with.

// Chooses the drivers before SDL's video starts. Without SDL_VIDEODRIVER,
// SDL is given the drivers that open a real window, in its own order, with
// Wayland left out outside a Wayland session or where the compositor could
// not bear it. With SDL_VIDEODRIVER, the drivers asked for are checked
// instead: none that this SDL has, or only a Wayland that cannot work, is
// told as such rather than as an unreachable display. Throws
// std::runtime_error, the reason in what(), when no driver can open a window.
void chooseVideoDrivers();

// The reason told when SDL's video did not start, from SDL's own message:
// no display named, or the one named that could not be reached.
[[nodiscard]] std::string noDisplayReason(const char* sdlError);

}  // namespace keilo
