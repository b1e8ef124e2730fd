// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

struct SDL_SysWMmsg;
struct SDL_Window;

namespace keilo {

// What the desktop host asks of the X server past SDL.

// Makes the X library's errors speak in the game's voice. A lost connection
// prints "keilo: lost the connection to the display (...)" and ends the
// program with status 1, as the library's own handler does. A request the
// server refused does not end it: a window manager, a drag or the window's
// own closing can make a request name a window that is gone meanwhile, and
// play goes on; the first such refusal is kept for takeRefusedRequest.
// Installed before SDL opens the display, so that SDL's handler, which
// passes errors on to the one it found, passes them to these.
void installDisplayErrorHandlers();

// The first request the display refused since the last call, as
// "BadWindow (invalid Window parameter), request 25.0"; empty when none was.
[[nodiscard]] std::string takeRefusedRequest();

// The size the X window really has, in `width` and `height`; false when the
// window is not an X window. SDL takes a full screen it asks for as granted,
// and without a window manager nobody grants it.
bool x11WindowSize(SDL_Window* window, int& width, int& height);

// Whether the window-system message tells that a window's size or place
// changed: SDL reports no size change when the new size is the one it took
// as granted.
bool isX11Reconfiguration(const SDL_SysWMmsg& message);

// Whether the window-system message tells that the X window of `window` was
// destroyed: by another client, as the game destroys its own only after its
// last look at the events.
bool isX11WindowDestroyed(const SDL_SysWMmsg& message, SDL_Window* window);

// Whether a window manager on the X display that DISPLAY names grants a
// full screen to a window that asks for it (it says so on the root window,
// as the desktop's window-manager conventions have it). Without one, a
// window stays the size it was made.
[[nodiscard]] bool x11GrantsFullscreen();

// The keyboard's repeat as the X server has it set: the delay before the
// first repeat and the time between repeats; false when the window is not an
// X window.
bool x11KeyRepeat(SDL_Window* window, int& delayMs, int& intervalMs);

}  // namespace keilo
