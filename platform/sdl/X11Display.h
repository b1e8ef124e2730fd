#pragma once

struct SDL_SysWMmsg;
struct SDL_Window;

namespace keilo {

// What the desktop host asks of the X server past SDL.

// Makes the X library's fatal errors speak in the game's voice: a lost
// connection prints "keilo: lost the connection to the display (...)", a
// request the server refused "keilo: the display refused a request (...)",
// and either ends the program with status 1, as the library's own handlers
// do. Installed before SDL opens the display, so that SDL's handler, which
// passes errors on to the one it found, passes them to these.
void installDisplayErrorHandlers();

// The size the X window really has, in `width` and `height`; false when the
// window is not an X window. SDL takes a full screen it asks for as granted,
// and without a window manager nobody grants it.
bool x11WindowSize(SDL_Window* window, int& width, int& height);

// Whether the window-system message tells that a window's size or place
// changed: SDL reports no size change when the new size is the one it took
// as granted.
bool isX11Reconfiguration(const SDL_SysWMmsg& message);

// The keyboard's repeat as the X server has it set: the delay before the
// first repeat and the time between repeats; false when the window is not an
// X window.
bool x11KeyRepeat(SDL_Window* window, int& delayMs, int& intervalMs);

}  // namespace keilo
