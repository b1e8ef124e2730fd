/*
 * Reaches past SDL to the Xlib display and window beneath it. The two queries unwrap an SDL window
 * into its X handles and return false where there are none. Xlib itself calls the two error
 * handlers once they are installed, for the whole process, so a query the server refuses with an
 * error then ends the program instead of returning false.
 */
#include "platform/sdl/X11Display.h"

#include <SDL_syswm.h>
#include <X11/XKBlib.h>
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
    // EPIPE thus prints the fixed phrase, while ETIMEDOUT prints the system's own text.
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
    // Xlib would carry on after a return from this handler, so the exit is what makes a refusal
    // fatal.
    std::exit(1);
}

}  // namespace

void installDisplayErrorHandlers() {
    XSetIOErrorHandler(reportLostConnection);
    XSetErrorHandler(reportRefusedRequest);
}

bool x11WindowSize(SDL_Window* window, int& width, int& height) {
    SDL_SysWMinfo info;
    // SDL checks this version before filling the struct, so it must be set first.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) == 0) return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

bool isX11Reconfiguration(const SDL_SysWMmsg& message) {
    // The subsystem is tested first because msg is a union whose x11 member holds only for X11.
    return message.subsystem == SDL_SYSWM_X11 && message.msg.x11.event.type == ConfigureNotify;
}

bool x11KeyRepeat(SDL_Window* window, int& delayMs, int& intervalMs) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
    unsigned delay = 0;
    unsigned interval = 0;
    if (XkbGetAutoRepeatRate(info.info.x11.display, XkbUseCoreKbd, &delay, &interval) != True) return false;
    delayMs = static_cast<int>(delay);
    intervalMs = static_cast<int>(interval);
    // A zero counts as no usable rate, yet both outputs are already written: delay 500 with
    // interval 0 stores both and returns false.
    return delay > 0 && interval > 0;
}

}  // namespace keilo
