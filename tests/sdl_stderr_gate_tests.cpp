// SPDX-License-Identifier: GPL-2.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "platform/host/sdl/StderrGate.h"

namespace keilo {
namespace {

// The process's stderr pointed at a pipe for the test's time; finish()
// puts the real one back and returns what reached the pipe.
class StderrCapture {
public:
    StderrCapture() {
        EXPECT_EQ(pipe2(pipe_, O_CLOEXEC), 0);
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        dup2(pipe_[1], STDERR_FILENO);
        close(pipe_[1]);
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string finish() {
        restore();
        std::string text;
        char buffer[256];
        ssize_t got = 0;
        while ((got = read(pipe_[0], buffer, sizeof buffer)) > 0) text.append(buffer, got);
        return text;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    int pipe_[2] = {-1, -1};
    int saved_ = -1;
};

// While the sound's calls have stderr shut, a line the game says on any
// other thread still reaches the player; the libraries' own lines do not.
TEST(StderrGate, ShutKeepsLibraryLinesOffStderrAndLetsTheGamesLinesFromAnyThreadThrough) {
    StderrCapture capture;
    std::fputs("before\n", stderr);
    ASSERT_TRUE(stderrGate().shut());
    std::fputs("a library's line\n", stderr);
    std::thread([] { sayOnStderr("no game controllers (test)"); }).join();
    sayOnStderr("lost the connection to the display (test)");
    stderrGate().open();
    std::fputs("after\n", stderr);
    EXPECT_EQ(capture.finish(),
              "before\n"
              "keilo: no game controllers (test)\n"
              "keilo: lost the connection to the display (test)\n"
              "after\n");
}

}  // namespace
}  // namespace keilo
