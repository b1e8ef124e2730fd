// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <thread>

namespace keilo {

// SIGHUP, SIGINT and SIGTERM noted for the desktop host's waits, which they
// end at once: a closed terminal ends the game as an interrupt does. SDL's event wait sleeps on again after a signal, and SDL_PushEvent
// may not be called from a handler: the handler adds to an eventfd, and a
// thread of its own waits on it and pushes an SDL event, which wakes the
// wait; the wait then finds the signal noted. Without a descriptor or a
// thread to spare for it, nothing wakes the wait, and the waits look for a
// signal now and then instead, which a player does not notice. One at a
// time: the handlers are the process's.
class SignalWake {
public:
    // Installs the handlers, the previous ones kept; a signal noted before is
    // forgotten. Needs SDL's events started.
    SignalWake();
    // Puts the previous handlers back.
    ~SignalWake();
    SignalWake(const SignalWake&) = delete;
    SignalWake& operator=(const SignalWake&) = delete;

    // Whether a signal wakes the event wait.
    [[nodiscard]] bool wakesTheWait() const { return wakeFd_ >= 0; }

    // The number of the last signal that came, or 0.
    [[nodiscard]] int received() const;

private:
    void watch() const;

    int wakeFd_;
    std::uint32_t wakeEvent_;
    std::atomic<bool> stopping_{false};
    std::thread watcher_;
    std::array<struct sigaction, 3> previous_{};
};

}  // namespace keilo
