#pragma once

namespace keilo {

// What the desktop host asks of the X server past SDL.

// Makes the X library's fatal errors speak in the game's voice: a lost
// connection prints "keilo: lost the connection to the display (...)", a
// request the server refused "keilo: the display refused a request (...)",
// and either ends the program with status 1, as the library's own handlers
// do. Installed before SDL opens the display, so that SDL's handler, which
// passes errors on to the one it found, passes them to these.
void installDisplayErrorHandlers();

}  // namespace keilo
