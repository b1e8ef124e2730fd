// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/sdl/X11Display.h"

#include <SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/host/sdl/StderrGate.h"

namespace keilo {

namespace {

// The first refusal not yet taken. The X library calls the handler from
// inside whatever call of SDL's read the error, on the game's thread.
std::string refusedRequest;

int reportLostConnection(Display* display) {
    // The library tells a server that went away by a broken pipe, or by a
    // read that found nothing (EAGAIN on its non-blocking socket).
    const int error = errno;
    const bool closed = error == 0 || error == EPIPE || error == ECONNRESET || error == EAGAIN;
    sayOnStderr(std::string("lost the connection to the display (") + DisplayString(display) + ": " +
                (closed ? "the X server closed it" : std::strerror(error)) + ")");
    std::exit(1);
}

int noteRefusedRequest(Display* display, XErrorEvent* event) {
    if (!refusedRequest.empty()) return 0;
    std::array<char, 160> text{};
    XGetErrorText(display, event->error_code, text.data(), static_cast<int>(text.size()));
    refusedRequest = std::string(text.data()) + ", request " + std::to_string(event->request_code) + "." +
                     std::to_string(event->minor_code);
    return 0;
}

// The window that the property of `window` names, or None.
Window windowProperty(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Window named = None;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr && type == XA_WINDOW && format == 32 && count == 1) {
        named = *reinterpret_cast<Window*>(data);
    }
    if (data != nullptr) XFree(data);
    return named;
}

bool supportsFullscreen(Display* display, Window root) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    bool found = false;
    if (XGetWindowProperty(display, root, XInternAtom(display, "_NET_SUPPORTED", False), 0, 4096, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr && type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == fullscreen;
    }
    if (data != nullptr) XFree(data);
    return found;
}

// Errors of the look at the window manager, on a connection of its own:
// a window named by a manager that went away is no fault of the game's.
int ignoreError(Display* /*display*/, XErrorEvent* /*event*/) { return 0; }

// The X window of `window`, or None when it is not an X window.
Window windowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return None;
    return info.info.x11.window;
}

bool windowAttributes(SDL_Window* window, XWindowAttributes& attributes) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
    return XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) != 0;
}

}  // namespace

void installDisplayErrorHandlers() {
    XSetIOErrorHandler(reportLostConnection);
    XSetErrorHandler(noteRefusedRequest);
}

std::string takeRefusedRequest() { return std::exchange(refusedRequest, std::string()); }

bool x11WindowSize(SDL_Window* window, int& width, int& height) {
    XWindowAttributes attributes{};
    if (!windowAttributes(window, attributes)) return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

bool x11TakesSharedMemoryPixels(SDL_Window* window) {
    XWindowAttributes attributes{};
    if (!windowAttributes(window, attributes)) return false;
    const int depth = attributes.depth;
    const int visualClass = attributes.visual->c_class;
    return (visualClass == TrueColor || visualClass == DirectColor) && (depth == 24 || depth == 16 || depth == 15);
}

std::string x11VisualName(SDL_Window* window) {
    XWindowAttributes attributes{};
    if (!windowAttributes(window, attributes)) return {};
    static constexpr std::array<const char*, 6> CLASS_NAMES{"StaticGray",  "GrayScale", "StaticColor",
                                                             "PseudoColor", "TrueColor", "DirectColor"};
    const int visualClass = attributes.visual->c_class;
    const char* name = visualClass >= 0 && visualClass < static_cast<int>(CLASS_NAMES.size())
                           ? CLASS_NAMES[static_cast<std::size_t>(visualClass)]
                           : "unknown";
    return std::to_string(attributes.depth) + "-bit " + name;
}

bool isX11Reconfiguration(const SDL_SysWMmsg& message) {
    return message.subsystem == SDL_SYSWM_X11 && message.msg.x11.event.type == ConfigureNotify;
}

bool isX11ForeignReconfiguration(const SDL_SysWMmsg& message, SDL_Window* window) {
    if (message.subsystem != SDL_SYSWM_X11) return false;
    const XEvent& event = message.msg.x11.event;
    return event.type == ConfigureNotify && event.xconfigure.send_event != False &&
           event.xconfigure.window == windowOf(window);
}

bool isX11WindowDestroyed(const SDL_SysWMmsg& message, SDL_Window* window) {
    if (message.subsystem != SDL_SYSWM_X11) return false;
    const XEvent& event = message.msg.x11.event;
    return event.type == DestroyNotify && event.xdestroywindow.send_event == False &&
           event.xdestroywindow.window == windowOf(window);
}

bool x11GrantsFullscreen() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    const auto previous = XSetErrorHandler(ignoreError);
    const Window root = DefaultRootWindow(display);
    // A live manager's check window names itself; one that went away leaves
    // the root naming a window that no longer exists.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const Window manager = windowProperty(display, root, check);
    const bool grants =
        manager != None && windowProperty(display, manager, check) == manager && supportsFullscreen(display, root);
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return grants;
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
    return delay > 0 && interval > 0;
}

}  // namespace keilo
