// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/sdl/StderrGate.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace keilo {

// Repeated calls do not nest: a gate already shut answers true, and one open() undoes them all.
bool StderrGate::shut() {
    const std::lock_guard lock(mutex_);
    if (real_ >= 0) return true;
    std::fflush(stderr);
    // The copy is numbered 3 or higher, so it never takes the place of a closed stdin or stdout.
    const int real = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int null = real < 0 ? -1 : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Kept here because the closes below may change errno, which tells the caller why shutting
    // failed.
    const int error = errno;
    if (null >= 0 && dup2(null, STDERR_FILENO) >= 0) {
        close(null);
        real_ = real;
        return true;
    }
    if (null >= 0) close(null);
    if (real >= 0) close(real);
    errno = error;
    return false;
}

void StderrGate::open() {
    const std::lock_guard lock(mutex_);
    if (real_ < 0) return;
    // Text that stdio still holds goes to /dev/null before the real stderr is back.
    std::fflush(stderr);
    dup2(real_, STDERR_FILENO);
    close(real_);
    real_ = -1;
}

void StderrGate::say(const std::string& message) {
    const std::string line = "keilo: " + message + "\n";
    const std::lock_guard lock(mutex_);
    if (real_ >= 0) {
        // Past stdio, whose stderr still writes to descriptor 2, now /dev/null.
        [[maybe_unused]] const ssize_t written = write(real_, line.data(), line.size());
    } else {
        std::fputs(line.c_str(), stderr);
    }
}

StderrGate& stderrGate() {
    static auto* const gate = new StderrGate;
    return *gate;
}

void sayOnStderr(const std::string& message) { stderrGate().say(message); }

}  // namespace keilo
