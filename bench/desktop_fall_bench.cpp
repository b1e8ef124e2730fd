// SPDX-License-Identifier: GPL-2.0-or-later
// One die's fall on the desktop host under a real X server (run it with
// DISPLAY set, as desktop_session_bench.sh does): the game's own fall stage
// on the table it draws, at the speeds 0, 50 and 100, timed from the start of
// the fall until the die lies at the bottom, with the frames the host put on
// the window meanwhile and the CPU the whole program used.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "core/Game.h"
#include "platform/host/sdl/SdlHost.h"

namespace {

constexpr int FALLS_PER_SPEED = 6;
constexpr std::int64_t BENCH_MILLI = 1'000'000;
// The fall waits 160 us per step and drop-delay unit, over 95 steps.
constexpr double NOMINAL_STEP_MILLIS = 0.160;
constexpr int FALL_STEPS = 95;
constexpr std::array<float, 3> SLOTS = {190, 290, 390};

double processCpuMillis() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double wallMillis() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    try {
        keilo::SdlHost host;
        keilo::Platform platform(host);
        keilo::Game game(platform);
        keilo::GameState& state = game.state();
        game.startUp();
        game.redrawTable();
        host.sleepUntil(host.clockNanos() + 300 * BENCH_MILLI);

        for (const int speed : {0, 50, 100}) {
            state.speed = static_cast<float>(speed);
            state.dropDelay = static_cast<float>(100 - speed);
            std::vector<double> fallMillis;
            std::vector<double> presents;
            double cpuMillis = 0;
            for (int fall = 0; fall < FALLS_PER_SPEED; ++fall) {
                if (fall % SLOTS.size() == 0) game.redrawTable();
                state.dieX = SLOTS[fall % SLOTS.size()];
                // The table and the last die are on the window before the fall.
                host.sleepUntil(host.clockNanos() + 100 * BENCH_MILLI);
                const std::uint64_t presents0 = host.presentCount();
                const double cpu0 = processCpuMillis();
                const double wall0 = wallMillis();
                game.rollDie();
                fallMillis.push_back(wallMillis() - wall0);
                cpuMillis += processCpuMillis() - cpu0;
                presents.push_back(static_cast<double>(host.presentCount() - presents0));
            }
            const double nominal = FALL_STEPS * (100 - speed) * NOMINAL_STEP_MILLIS;
            double totalMillis = 0;
            for (const double millis : fallMillis) totalMillis += millis;
            std::printf(
                "desktop_fall speed %3d (drop delay %3d): fall median %7.2f ms, max %7.2f ms (nominal %6.1f ms); "
                "presents per fall median %.0f (min %.0f, max %.0f); CPU %.2f ms per fall",
                speed, 100 - speed, median(fallMillis), *std::max_element(fallMillis.begin(), fallMillis.end()),
                nominal, median(presents), *std::min_element(presents.begin(), presents.end()),
                *std::max_element(presents.begin(), presents.end()), cpuMillis / FALLS_PER_SPEED);
            // A fall without waits is all drawing: its share of a core says nothing.
            if (nominal > 0) std::printf(", %.1f%% of a core", 100 * cpuMillis / totalMillis);
            std::printf(" (%d falls)\n", FALLS_PER_SPEED);
        }
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "desktop_fall_bench: cannot open a window: %s\n", error.what());
        return 1;
    } catch (const keilo::ProgramEnd& end) {
        return end.status;
    }
    return 0;
}
