#include "platform/sdl/X11Display.h"

#include <X11/Xlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace keilo {

namespace {

int reportLostConnection(Display* display) {
    // The library tells a server that went away by a broken pipe, or by a
    // read that found nothing (EAGAIN on its non-blocking socket).
    const int error = errno;
    const bool closed = error == 0 || error == EPIPE || error == ECONNRESET || error == EAGAIN;
    std::fprintf(stderr, "keilo: lost the connection to the display (%s: %s)\n", DisplayString(display),
                 closed ? "the X server closed it" : std::strerror(error));
    std::exit(1);
}

int reportRefusedRequest(Display* display, XErrorEvent* event) {
    std::array<char, 160> text{};
    XGetErrorText(display, event->error_code, text.data(), static_cast<int>(text.size()));
    std::fprintf(stderr, "keilo: the display refused a request (%s, request %d.%d)\n", text.data(),
                 static_cast<int>(event->request_code), static_cast<int>(event->minor_code));
    std::exit(1);
}

}  // namespace

void installDisplayErrorHandlers() {
    XSetIOErrorHandler(reportLostConnection);
    XSetErrorHandler(reportRefusedRequest);
}

}  // namespace keilo
