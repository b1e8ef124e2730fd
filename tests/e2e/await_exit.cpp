// SPDX-License-Identifier: GPL-2.0-or-later
// Runs a command that is to end a process (close its window, send it a
// signal), then waits for that process to end, and prints how long it took in
// milliseconds on the monotonic clock, counted from just before the command
// started. The process need not be a child: it is watched through a pidfd.
//
//     await_exit PID TIMEOUT_MS COMMAND [ARGUMENT...]
//
// Exit status 0 when the process ended within TIMEOUT_MS, 1 when it was still
// running then (printing "timeout"), 2 when the watch or the command failed.
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

double monotonicMillis() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: await_exit PID TIMEOUT_MS COMMAND [ARGUMENT...]\n");
        return 2;
    }
    const auto pid = static_cast<pid_t>(std::strtol(argv[1], nullptr, 10));
    const int timeoutMillis = static_cast<int>(std::strtol(argv[2], nullptr, 10));
    // Opened before the command, so that the number cannot pass to another
    // process meanwhile.
    const int watch = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (watch < 0) {
        std::fprintf(stderr, "await_exit: cannot watch process %d: %s\n", static_cast<int>(pid), std::strerror(errno));
        return 2;
    }

    const double start = monotonicMillis();
    const pid_t command = fork();
    if (command == 0) {
        execvp(argv[3], argv + 3);
        std::fprintf(stderr, "await_exit: cannot run %s: %s\n", argv[3], std::strerror(errno));
        _exit(127);
    }
    int commandStatus = 0;
    if (command < 0 || waitpid(command, &commandStatus, 0) != command || !WIFEXITED(commandStatus) ||
        WEXITSTATUS(commandStatus) != 0) {
        std::fprintf(stderr, "await_exit: %s failed\n", argv[3]);
        return 2;
    }

    pollfd ended{watch, POLLIN, 0};
    const double deadline = start + timeoutMillis;
    int ready = 0;
    for (;;) {
        const double left = deadline - monotonicMillis();
        ready = poll(&ended, 1, left > 0 ? static_cast<int>(left) + 1 : 0);
        if (ready >= 0 || errno != EINTR) break;
    }
    const double elapsed = monotonicMillis() - start;
    close(watch);
    if (ready < 0) {
        std::fprintf(stderr, "await_exit: poll: %s\n", std::strerror(errno));
        return 2;
    }
    if (ready == 0) {
        std::printf("timeout\n");
        return 1;
    }
    std::printf("%.1f\n", elapsed);
    return 0;
}
