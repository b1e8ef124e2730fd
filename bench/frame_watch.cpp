// SPDX-License-Identifier: GPL-2.0-or-later
// Watches the game's window from outside, through the X server's Damage
// extension, which reports every change of a window's pixels as the server
// makes it:
//   frame_watch start PROGRAM [ARG...]
//       starts the program, its output to /dev/null, and prints when its
//       window first changed and when it last changed before standing still
//       for 250 ms, in milliseconds after the start, and the program's
//       process id; the program goes on.
//   frame_watch keys WINDOW ROUNDS GAP_MS KEYSYM [KEYSYM...]
//       types the keys in turn (XTEST), GAP_MS apart, ROUNDS in all, and
//       prints the time from each key's press to the window's next change:
//       median, 95th percentile and largest, in milliseconds.
//   frame_watch press KEYSYM
//       types the key once (XTEST) and prints when the X server had it, in
//       milliseconds on the monotonic clock.
//   frame_watch damage WINDOW
//       prints every change of the window's pixels until it is ended: the
//       time on the monotonic clock in milliseconds and the rectangle
//       changed (x y width height, in the window), a line each.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double WATCH_SETTLED_MS = 250;
constexpr double WATCH_START_LIMIT_MS = 10'000;

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Watch {
    Display* display = nullptr;
    int damageEvent = 0;
};

// Waits up to `ms` for the next damage report; true when one came.
bool awaitDamage(Watch& w, double ms) {
    const double until = nowMs() + ms;
    for (;;) {
        while (XPending(w.display) > 0) {
            XEvent event;
            XNextEvent(w.display, &event);
            if (event.type == w.damageEvent + XDamageNotify) {
                const auto* damage = reinterpret_cast<XDamageNotifyEvent*>(&event);
                XDamageSubtract(w.display, damage->damage, None, None);
                return true;
            }
            if (event.type == CreateNotify) {
                // Every new top-level window is watched from its creation on.
                XDamageCreate(w.display, event.xcreatewindow.window, XDamageReportNonEmpty);
            }
        }
        const double left = until - nowMs();
        if (left <= 0) return false;
        pollfd fd{ConnectionNumber(w.display), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left) + 1);
    }
}

int startProgram(Watch& w, char** argv) {
    XSelectInput(w.display, DefaultRootWindow(w.display), SubstructureNotifyMask);
    XSync(w.display, False);
    const double start = nowMs();
    const pid_t pid = fork();
    if (pid == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
        execv(argv[0], argv);
        std::perror("frame_watch: exec");
        _exit(127);
    }
    if (!awaitDamage(w, WATCH_START_LIMIT_MS)) {
        std::fprintf(stderr, "frame_watch: no window changed within %.0f ms\n", WATCH_START_LIMIT_MS);
        return 1;
    }
    const double first = nowMs();
    double last = first;
    while (awaitDamage(w, WATCH_SETTLED_MS)) last = nowMs();
    std::printf("first-frame-ms=%.1f settled-frame-ms=%.1f pid=%d\n", first - start, last - start, static_cast<int>(pid));
    return 0;
}

int typeKeys(Watch& w, Window window, int rounds, int gapMs, const std::vector<KeyCode>& codes) {
    XDamageCreate(w.display, window, XDamageReportNonEmpty);
    XSync(w.display, False);
    while (awaitDamage(w, 100)) {
    }
    std::vector<double> delays;
    int missed = 0;
    for (int round = 0; round < rounds; ++round) {
        const KeyCode code = codes[static_cast<std::size_t>(round) % codes.size()];
        const double pressed = nowMs();
        XTestFakeKeyEvent(w.display, code, True, CurrentTime);
        XTestFakeKeyEvent(w.display, code, False, CurrentTime);
        XFlush(w.display);
        if (awaitDamage(w, gapMs)) {
            delays.push_back(nowMs() - pressed);
        } else {
            ++missed;
        }
        // The rest of the gap, and the frames that follow the first.
        while (awaitDamage(w, std::max(0.0, pressed + gapMs - nowMs()))) {
        }
    }
    if (delays.empty()) {
        std::fprintf(stderr, "frame_watch: no key changed the window\n");
        return 1;
    }
    std::sort(delays.begin(), delays.end());
    const auto at = [&](double p) { return delays[static_cast<std::size_t>(p * static_cast<double>(delays.size() - 1))]; };
    std::printf("key-to-frame-ms median=%.2f p95=%.2f max=%.2f keys=%zu without-change=%d\n", at(0.5), at(0.95),
                delays.back(), delays.size(), missed);
    return 0;
}

int pressKey(Watch& w, KeyCode code) {
    XTestFakeKeyEvent(w.display, code, True, CurrentTime);
    XTestFakeKeyEvent(w.display, code, False, CurrentTime);
    // The server has the key once it has answered a request sent after it.
    XSync(w.display, False);
    std::printf("pressed-ms=%.3f\n", nowMs());
    return 0;
}

int reportDamage(Watch& w, Window window) {
    XDamageCreate(w.display, window, XDamageReportRawRectangles);
    XSync(w.display, False);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    for (;;) {
        XEvent event;
        XNextEvent(w.display, &event);
        if (event.type != w.damageEvent + XDamageNotify) continue;
        const auto* damage = reinterpret_cast<XDamageNotifyEvent*>(&event);
        std::printf("%.3f %d %d %d %d\n", nowMs(), damage->area.x, damage->area.y, damage->area.width,
                    damage->area.height);
    }
}

KeyCode keyCode(Watch& w, const char* name) {
    const KeySym sym = XStringToKeysym(name);
    return sym == NoSymbol ? 0 : XKeysymToKeycode(w.display, sym);
}

}  // namespace

int main(int argc, char** argv) {
    Watch w;
    w.display = XOpenDisplay(nullptr);
    int damageError = 0;
    int major = 0;
    int minor = 0;
    int xtestEvent = 0;
    int xtestError = 0;
    if (w.display == nullptr || !XDamageQueryExtension(w.display, &w.damageEvent, &damageError) ||
        !XTestQueryExtension(w.display, &xtestEvent, &xtestError, &major, &minor)) {
        std::fprintf(stderr, "frame_watch: no X display with the DAMAGE and XTEST extensions\n");
        return 1;
    }
    if (argc >= 3 && std::strcmp(argv[1], "start") == 0) return startProgram(w, argv + 2);
    if (argc >= 6 && std::strcmp(argv[1], "keys") == 0) {
        std::vector<KeyCode> codes;
        for (int i = 5; i < argc; ++i) {
            const KeyCode code = keyCode(w, argv[i]);
            if (code == 0) {
                std::fprintf(stderr, "frame_watch: no key %s\n", argv[i]);
                return 2;
            }
            codes.push_back(code);
        }
        return typeKeys(w, static_cast<Window>(std::strtoul(argv[2], nullptr, 0)), std::atoi(argv[3]), std::atoi(argv[4]),
                        codes);
    }
    if (argc == 3 && std::strcmp(argv[1], "press") == 0) {
        const KeyCode code = keyCode(w, argv[2]);
        if (code == 0) {
            std::fprintf(stderr, "frame_watch: no key %s\n", argv[2]);
            return 2;
        }
        return pressKey(w, code);
    }
    if (argc == 3 && std::strcmp(argv[1], "damage") == 0) {
        return reportDamage(w, static_cast<Window>(std::strtoul(argv[2], nullptr, 0)));
    }
    std::fprintf(stderr,
                 "usage: frame_watch start PROGRAM [ARG...] | keys WINDOW ROUNDS GAP_MS KEYSYM... | press KEYSYM"
                 " | damage WINDOW\n");
    return 2;
}
