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

// Whether SDL's shared-memory surface holds the pixels of the X window: a
// TrueColor or DirectColor visual of 15, 16 or 24 bits. SDL draws deeper
// ones (30-bit deep colour) only through a texture, and none of 8 bits.
// False when the window is not an X window.
[[nodiscard]] bool x11TakesSharedMemoryPixels(SDL_Window* window);

// The colours of the X window's visual, as "8-bit PseudoColor"; empty when
// the window is not an X window.
[[nodiscard]] std::string x11VisualName(SDL_Window* window);

// Whether the window-system message tells that a window's size or place
// changed: SDL reports no size change when the new size is the one it took
// as granted.
bool isX11Reconfiguration(const SDL_SysWMmsg& message);

// Whether the window-system message is a configure notice for the X window
// of `window` that another client sent rather than the X server: its size
// need not be the window's.
bool isX11ForeignReconfiguration(const SDL_SysWMmsg& message, SDL_Window* window);

// Whether the window-system message tells that the X window of `window` was
// destroyed: by another client, as the game destroys its own only after its
// last look at the events. Only the X server's own notice tells it; one that
// another client sent is not believed.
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
