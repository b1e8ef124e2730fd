// SPDX-License-Identifier: GPL-2.0-or-later
// The game in a web browser: the page's canvas, keyboard and sound.
#include "core/Game.h"
#include "platform/host/web/WebHost.h"

int main() {
    // Outlives main: the page still draws its last frame and plays its last
    // notes through the host after the game has ended.
    static keilo::WebHost host;
    int status = 0;
    {
        keilo::Platform platform(host);
        keilo::Game game(platform);
        status = game.run();
        host.presentNow();
    }
    host.endProgram(status);
    return status;
}
