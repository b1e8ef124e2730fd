// SPDX-License-Identifier: GPL-2.0-or-later
// The game on the desktop: one window, the keyboard, the speaker's sound.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "app/CommandLine.h"
#include "core/Game.h"
#include "platform/host/sdl/ProcessSetup.h"
#include "platform/host/sdl/SdlHost.h"
#include "platform/host/sdl/StderrGate.h"

// Runs the desktop game from process set-up to exit status. The command line is settled first, so
// help, version and errors return before a window is opened. The platform and the game then borrow
// the host, which is declared before them and so is destroyed last.
int main(int argc, char** argv) {
    keilo::setUpProcess();
    keilo::CommandLine line = keilo::parseCommandLine(keilo::argumentsOf(argc, argv));
    if (const auto status = keilo::answerWithoutPlaying(line, stdout, stderr)) return *status;
    // Can only switch speech on: --speak still holds when the variable is "0".
    if (keilo::speakFromEnvironment(std::getenv("KEILO_SPEAK"))) line.host.speak = true;

    std::unique_ptr<keilo::SdlHost> host;
    try {
        host = std::make_unique<keilo::SdlHost>(line.host);
    } catch (const std::runtime_error& error) {
        keilo::sayOnStderr(std::string("cannot open a window: ") + error.what());
        return 1;
    }
    keilo::Platform platform(*host);
    keilo::Game game(platform);
    const int status = game.run();
    host->echoTextScreen(stdout);
    return status;
}
