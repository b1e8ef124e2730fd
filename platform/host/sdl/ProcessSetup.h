// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace keilo {

// Prepares the desktop program's process before anything opens a file:
//
// - A standard descriptor (0, 1 or 2) that was closed is given /dev/null.
//   Otherwise the next file opened (the display connection, above all) takes
//   its number, and a line meant for stdout or stderr would be written into
//   that file.
// - A write to a pipe whose reader has gone fails with EPIPE instead of
//   ending the program with SIGPIPE: the exit text echoed into such a pipe is
//   lost, and the program still ends with its own status.
// - SIGUSR1, SIGUSR2 and SIGALRM, which the game has no use for, are
//   ignored: sent astray, they do not end the game in play.
void setUpProcess();

}  // namespace keilo
