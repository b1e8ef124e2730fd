// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/sdl/SignalWake.h"

#include <SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace keilo {

namespace {

volatile std::sig_atomic_t receivedSignal = 0;
// The eventfd through which a signal wakes the event wait, or -1.
volatile std::sig_atomic_t signalWakeFd = -1;

// Adds one to an eventfd; safe in a signal handler. A non-blocking eventfd
// that is full has a wake on its way already.
void addOne(int fd) {
    const std::uint64_t one = 1;
    if (write(fd, &one, sizeof one) < 0) {
        // Nothing to do: see above.
    }
}

// Does only what is safe in a signal handler: notes the signal and wakes
// the thread that wakes the wait.
void noteSignal(int signalNumber) {
    const int savedErrno = errno;
    receivedSignal = signalNumber;
    const int fd = signalWakeFd;
    if (fd >= 0) addOne(fd);
    errno = savedErrno;
}

std::uint32_t wakeEventType() {
    const Uint32 registered = SDL_RegisterEvents(1);
    return registered == static_cast<Uint32>(-1) ? static_cast<Uint32>(SDL_USEREVENT) : registered;
}

}  // namespace

SignalWake::SignalWake() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), wakeEvent_(wakeEventType()) {
    receivedSignal = 0;
    if (wakeFd_ >= 0) {
        signalWakeFd = wakeFd_;
        watcher_ = std::thread([this] { watch(); });
    }
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousInterrupt_);
    sigaction(SIGTERM, &action, &previousTerminate_);
}

SignalWake::~SignalWake() {
    sigaction(SIGINT, &previousInterrupt_, nullptr);
    sigaction(SIGTERM, &previousTerminate_, nullptr);
    signalWakeFd = -1;
    if (wakeFd_ < 0) return;
    stopping_ = true;
    addOne(wakeFd_);
    watcher_.join();
    close(wakeFd_);
}

int SignalWake::received() const { return receivedSignal; }

void SignalWake::watch() const {
    for (;;) {
        pollfd ready{wakeFd_, POLLIN, 0};
        if (poll(&ready, 1, -1) < 0 && errno != EINTR) return;
        std::uint64_t count = 0;
        if (read(wakeFd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) continue;
        if (stopping_) return;
        SDL_Event event{};
        event.type = wakeEvent_;
        SDL_PushEvent(&event);
    }
}

}  // namespace keilo
