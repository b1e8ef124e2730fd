// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/sdl/ProcessSetup.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>

namespace keilo {

void setUpProcess() {
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1) continue;
        // open() returns the lowest free number, which is this one: those
        // below it are open already.
        const int null = open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != descriptor) close(null);
    }
    std::signal(SIGPIPE, SIG_IGN);
    // Signals that mean nothing to the game, sent astray, must not cost a
    // player the game in play.
    for (const int ignored : {SIGUSR1, SIGUSR2, SIGALRM}) std::signal(ignored, SIG_IGN);
}

}  // namespace keilo
