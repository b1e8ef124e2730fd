// SPDX-License-Identifier: GPL-2.0-or-later
// Makes the X server refuse a request of the client that owns a window: a
// drag enters the window from a source window that is gone by the time the
// owner answers where the drop would go, so its answer names a window that
// no longer exists (BadWindow on SendEvent). A window manager's messages can
// meet the same end when a window goes away meanwhile.
//
//     provoke_refusal WINDOW-ID
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The drag-and-drop protocol's version spoken.
constexpr long PROVOKE_DND_VERSION = 5;

void sendDragMessage(Display* display, Window window, const char* type, Window source, long second, long third,
                     long fourth) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(source);
    event.xclient.data.l[1] = second;
    event.xclient.data.l[2] = third;
    event.xclient.data.l[3] = fourth;
    XSendEvent(display, window, False, NoEventMask, &event);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: provoke_refusal WINDOW-ID\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "provoke_refusal: cannot open the display\n");
        return 1;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, gone);
    const auto text = static_cast<long>(XInternAtom(display, "text/plain", False));
    sendDragMessage(display, window, "XdndEnter", gone, PROVOKE_DND_VERSION << 24, text, 0);
    constexpr long AT_TEN_TEN = (10L << 16) | 10L;
    sendDragMessage(display, window, "XdndPosition", gone, 0, AT_TEN_TEN, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
