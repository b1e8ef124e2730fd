// SPDX-License-Identifier: GPL-2.0-or-later
// Renders the program's icon: the game's own die face, as start-up draws it
// on the headless host, scaled into a square PNG file with alpha. The
// installed desktop icons and the browser build's app icons are made this way.
#include <charconv>
#include <cstdio>
#include <string_view>

#include "core/Game.h"
#include "platform/host/headless/DieIcon.h"
#include "platform/host/headless/HeadlessHost.h"

namespace {

// The five reads as a die even at 16 pixels; the six's pips run together.
constexpr int RENDER_ICON_FACE = 5;
constexpr int RENDER_ICON_MIN_SIZE = 16;
constexpr int RENDER_ICON_MAX_SIZE = 1024;

int usage() {
    std::fprintf(stderr, "usage: render_icon SIZE OUTPUT.png [--maskable]  (SIZE %d to %d)\n", RENDER_ICON_MIN_SIZE,
                 RENDER_ICON_MAX_SIZE);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) return usage();
    const std::string_view sizeText = argv[1];
    int size = 0;
    const auto parsed = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
    if (parsed.ec != std::errc() || parsed.ptr != sizeText.data() + sizeText.size() || size < RENDER_ICON_MIN_SIZE ||
        size > RENDER_ICON_MAX_SIZE) {
        return usage();
    }
    const bool maskable = argc == 4;
    if (maskable && std::string_view(argv[3]) != "--maskable") return usage();

    keilo::HeadlessHost host;
    keilo::Platform platform(host);
    keilo::Game game(platform);
    keilo::PixelImage face;
    host.setIdleHandler([&] { face = game.faceImages()[RENDER_ICON_FACE]; });
    game.run();
    if (face.pixels.empty() || !keilo::writePng(keilo::dieIcon(face, size, maskable), argv[2])) {
        std::fprintf(stderr, "render_icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
