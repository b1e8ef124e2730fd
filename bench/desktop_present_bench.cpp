// SPDX-License-Identifier: GPL-2.0-or-later
// The desktop host's presenting, under a real X server (run it with DISPLAY
// set, e.g. from desktop_bench.sh): what one present of a changed picture
// costs for changes of several sizes, and how many presents the host makes
// while the picture stands still or changes without pause.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Keyboard.h"
#include "platform/Screen.h"
#include "platform/host/sdl/SdlHost.h"

namespace {

using keilo::COLOR_BLACK;
using keilo::COLOR_GREEN;
using keilo::COLOR_WHITE;
using keilo::COLOR_YELLOW;

constexpr int BENCH_ROUNDS = 200;
constexpr std::int64_t BENCH_MILLI = 1'000'000;

double threadCpuMillis() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double wallMillis() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

struct Bench {
    keilo::SdlHost host;
    keilo::Screen screen;
    keilo::Keyboard keyboard{host, screen};

    Bench() {
        host.attach(keyboard.queue(), screen);
        screen.setScreenMode(keilo::SCREEN_GRAPHICS);
        settle();
    }

    // Long enough since the last present that the next change is presented
    // at the next pump.
    void settle() { host.sleepUntil(host.clockNanos() + 20 * BENCH_MILLI); }

    // Times the pump that presents each change.
    void measure(const char* what, const std::function<void(int)>& change) {
        std::vector<double> wall;
        std::vector<double> cpu;
        const std::uint64_t before = host.presentCount();
        for (int round = 0; round < BENCH_ROUNDS; ++round) {
            change(round);
            const double cpu0 = threadCpuMillis();
            const double wall0 = wallMillis();
            host.pumpEvents();
            wall.push_back(wallMillis() - wall0);
            cpu.push_back(threadCpuMillis() - cpu0);
            settle();
        }
        std::printf("desktop_present %-26s presents %3llu/%d  wall median %.3f ms p95 %.3f ms  cpu median %.3f ms\n",
                    what, static_cast<unsigned long long>(host.presentCount() - before), BENCH_ROUNDS,
                    percentile(wall, 0.5), percentile(wall, 0.95), percentile(cpu, 0.5));
    }

    // Presents per second, and the host's share of a core, over two seconds
    // of `step` called again and again.
    void presentRate(const char* what, const std::function<void(std::int64_t, int)>& step) {
        const std::uint64_t before = host.presentCount();
        const double cpu0 = threadCpuMillis();
        const std::int64_t start = host.clockNanos();
        const std::int64_t end = start + 2000 * BENCH_MILLI;
        for (int round = 0; host.clockNanos() < end; ++round) step(start, round);
        std::printf("desktop_present %-26s %5.1f presents/s  cpu %.2f%% of a core\n", what,
                    static_cast<double>(host.presentCount() - before) / 2.0, (threadCpuMillis() - cpu0) / 2000.0 * 100);
    }
};

}  // namespace

int main() {
    try {
        Bench bench;
        keilo::Screen& screen = bench.screen;
        bench.measure("full frame", [&](int round) {
            screen.fillBox(0, 0, 639, 479, round % 2 == 0 ? COLOR_GREEN : COLOR_BLACK);
        });
        bench.measure("felt 616x236", [&](int round) {
            screen.fillBox(4, 4, 619, 239, round % 2 == 0 ? COLOR_GREEN : COLOR_WHITE);
        });
        bench.measure("die 40x40", [&](int round) {
            screen.fillBox(300, 100, 339, 139, round % 2 == 0 ? COLOR_YELLOW : COLOR_WHITE);
        });
        bench.measure("one character cell", [&](int round) {
            screen.setColor(COLOR_YELLOW);
            screen.locate(22, 13);
            screen.printText(round % 2 == 0 ? "2" : "3");
        });
        bench.measure("nothing changed", [](int) {});
        keilo::SdlHost& host = bench.host;
        bench.presentRate("idle, one long key wait", [&](std::int64_t start, int) {
            host.waitForInput(start + 2000 * BENCH_MILLI);
        });
        // A loop that only polls keys dozes until one comes: keys typed from
        // two seconds on end its stretch.
        std::atomic<bool> polling{true};
        std::thread typist([&polling] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2000));
            while (polling) {
                SDL_Event typed{};
                typed.text.type = SDL_TEXTINPUT;
                typed.text.text[0] = 'x';
                SDL_PushEvent(&typed);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        bench.presentRate("idle, polling keys", [&](std::int64_t, int) { bench.keyboard.pollKey(); });
        polling = false;
        typist.join();
        bench.presentRate("changing every 1 ms", [&](std::int64_t start, int round) {
            screen.locate(22, 13);
            screen.printText(std::to_string(round));
            host.sleepUntil(start + (round + 1) * BENCH_MILLI);
        });
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "desktop_present_bench: cannot open a window: %s\n", error.what());
        return 1;
    } catch (const keilo::ProgramEnd& end) {
        return end.status;
    }
    return 0;
}
