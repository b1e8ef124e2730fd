// SPDX-License-Identifier: GPL-2.0-or-later
// Renders the table screen as it stands after start-up, on the headless host,
// into a PNG file (the picture in the README is made this way).
#include <cstdio>

#include "core/Game.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/host/headless/PngExport.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_screenshot OUTPUT.png\n");
        return 2;
    }
    keilo::HeadlessHost host;
    keilo::Platform platform(host);
    keilo::Game game(platform);
    bool written = false;
    host.setIdleHandler([&] { written = keilo::writePng(platform.screen, argv[1]); });
    game.run();
    if (!written) std::fprintf(stderr, "render_screenshot: cannot write %s\n", argv[1]);
    return written ? 0 : 1;
}
