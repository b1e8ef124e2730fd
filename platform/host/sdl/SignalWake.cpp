// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/sdl/SignalWake.h"

#include <SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/host/sdl/DescriptorRoom.h"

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

// The signals that end the game, in the order of SignalWake::previous_.
constexpr std::array<int, 3> SIGNAL_WAKE_ENDING{SIGHUP, SIGINT, SIGTERM};

// An eventfd, where the room for the libraries' descriptors stays beside it;
// -1 where not.
int spareEventFd() {
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return -1;
    if (descriptorsToSpare()) return fd;
    close(fd);
    return -1;
}

std::uint32_t wakeEventType() {
    const Uint32 registered = SDL_RegisterEvents(1);
    return registered == static_cast<Uint32>(-1) ? static_cast<Uint32>(SDL_USEREVENT) : registered;
}

}  // namespace

SignalWake::SignalWake() : wakeFd_(spareEventFd()), wakeEvent_(wakeEventType()) {
    receivedSignal = 0;
    if (wakeFd_ >= 0) {
        // Without a thread to spare, the waits look for a signal themselves.
        try {
            watcher_ = std::thread([this] { watch(); });
            signalWakeFd = wakeFd_;
        } catch (const std::system_error&) {
            close(wakeFd_);
            wakeFd_ = -1;
        }
    }
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < SIGNAL_WAKE_ENDING.size(); ++i) sigaction(SIGNAL_WAKE_ENDING[i], &action, &previous_[i]);
}

SignalWake::~SignalWake() {
    for (std::size_t i = 0; i < SIGNAL_WAKE_ENDING.size(); ++i) sigaction(SIGNAL_WAKE_ENDING[i], &previous_[i], nullptr);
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
