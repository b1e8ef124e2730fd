// SPDX-License-Identifier: GPL-2.0-or-later
// Sends a window a structure notice as another client can: a ConfigureNotify
// with a size of its choosing, or a DestroyNotify naming the window, while
// the window stays as it is. The X server marks such events as sent.
//
//     send_synthetic_event configure WINDOW-ID WIDTH HEIGHT
//     send_synthetic_event destroy WINDOW-ID
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const bool configure = argc == 5 && std::strcmp(argv[1], "configure") == 0;
    const bool destroy = argc == 3 && std::strcmp(argv[1], "destroy") == 0;
    if (!configure && !destroy) {
        std::fprintf(stderr, "usage: send_synthetic_event configure WINDOW-ID WIDTH HEIGHT | destroy WINDOW-ID\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "send_synthetic_event: cannot open the display\n");
        return 1;
    }
    const Window window = std::strtoul(argv[2], nullptr, 0);
    XEvent event{};
    if (configure) {
        event.xconfigure.type = ConfigureNotify;
        event.xconfigure.event = window;
        event.xconfigure.window = window;
        event.xconfigure.width = std::atoi(argv[3]);
        event.xconfigure.height = std::atoi(argv[4]);
        event.xconfigure.above = None;
    } else {
        event.xdestroywindow.type = DestroyNotify;
        event.xdestroywindow.event = window;
        event.xdestroywindow.window = window;
    }
    const Status sent = XSendEvent(display, window, False, StructureNotifyMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent != 0 ? 0 : 1;
}
