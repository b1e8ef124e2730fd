// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <mutex>
#include <string>

namespace keilo {

// Where the audio back ends' own lines go: while a call into them runs,
// stderr is /dev/null, and the player is told in one line by the game
// instead. The gate is the process's: stderr is one descriptor for every
// thread, and the game's lines from any thread go through say(), which
// writes to the real stderr whether it is shut or not. Shutting takes two
// descriptors for the call's time, the real stderr's copy and /dev/null:
// where they are not to be had, no back end could open a device either.
class StderrGate {
public:
    StderrGate() = default;
    ~StderrGate() = default;
    StderrGate(const StderrGate&) = delete;
    StderrGate& operator=(const StderrGate&) = delete;
    StderrGate(StderrGate&&) = delete;
    StderrGate& operator=(StderrGate&&) = delete;

    // Shuts stderr; false, leaving it open, without the descriptors.
    bool shut();
    void open();
    // Writes "keilo: MESSAGE" as one line on the real stderr.
    void say(const std::string& message);

private:
    std::mutex mutex_;
    // The real stderr while it is shut, else -1.
    int real_ = -1;
};

// The process's gate. Never destroyed: a sound thread left in a call to a
// hung server at the process's end may still open it.
StderrGate& stderrGate();

// stderrGate().say(message): one of the game's lines to the player.
void sayOnStderr(const std::string& message);

}  // namespace keilo
