// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

struct SDL_Window;

namespace keilo {

// What the desktop host asks of a Wayland compositor past SDL.

// Why SDL's Wayland driver cannot open a window for the game on the
// compositor that WAYLAND_DISPLAY names (wayland-0 without it), found by a
// connection of its own; empty when it can, or when the compositor is handed
// over as WAYLAND_SOCKET, which only one connection can take. SDL 2.26
// crashes when the compositor offers no seat, and without XDG_RUNTIME_DIR
// the Wayland library says so on stderr itself: both are looked at first.
[[nodiscard]] std::string waylandUnusableReason();

// Why the Wayland connection of `window` is broken, as "wayland-0: the
// compositor closed it"; empty when it is not broken or not Wayland's. SDL
// tells a lost compositor as a request to quit.
[[nodiscard]] std::string waylandConnectionLoss(SDL_Window* window);

}  // namespace keilo
