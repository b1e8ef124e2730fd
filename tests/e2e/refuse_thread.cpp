// SPDX-License-Identifier: GPL-2.0-or-later
// Preloaded into the game (LD_PRELOAD), refuses the thread that the signal
// wake starts, as a process that may start no more threads is refused:
// on the thread that makes a non-blocking close-on-exec eventfd, the next
// thread to be started fails with EAGAIN. Every other thread starts.
// Each refusal appends the line "refused" to the file that
// REFUSE_THREAD_RECORD names, so that the test knows that it took place.
//
// In a sanitizer build it comes before the sanitizer's runtime, whose
// thread start it calls for every thread it lets start: the game is run
// with ASAN_OPTIONS=verify_asan_link_order=0.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

using EventFdCall = int (*)(unsigned int, int);
using ThreadStartCall = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

thread_local bool refuseNextThread = false;

void recordRefusal() {
    const char* path = std::getenv("REFUSE_THREAD_RECORD");
    if (path == nullptr) return;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const char line[] = "refused\n";
    [[maybe_unused]] const ssize_t written = write(fd, line, sizeof line - 1);
    close(fd);
}

}  // namespace

extern "C" int eventfd(unsigned int count, int flags) noexcept {
    static const auto next = reinterpret_cast<EventFdCall>(dlsym(RTLD_NEXT, "eventfd"));
    const int fd = next(count, flags);
    if (fd >= 0 && flags == (EFD_CLOEXEC | EFD_NONBLOCK)) refuseNextThread = true;
    return fd;
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) noexcept {
    static const auto next = reinterpret_cast<ThreadStartCall>(dlsym(RTLD_NEXT, "pthread_create"));
    if (refuseNextThread) {
        refuseNextThread = false;
        recordRefusal();
        return EAGAIN;
    }
    return next(thread, attributes, start, argument);
}
