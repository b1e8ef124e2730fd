// SPDX-License-Identifier: GPL-2.0-or-later
// Deals per second on the headless host with no waits (sound off, the
// fastest fall), the bytes of pixels a deal writes, and how that compares
// with plain memory writes of the same bytes in the same row sizes, measured
// in the same run; then what the announcer costs: the user-space
// instructions per deal (where the processor's counters can be read) and the
// deals per second, with no listener and with one.
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/Game.h"
#include "platform/host/headless/HeadlessHost.h"

namespace {

using keilo::Game;
using keilo::HeadlessHost;
using keilo::Platform;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The user-space instructions this thread retires, from the processor's
// counter; -1 where the kernel or the machine gives none.
class InstructionCounter {
public:
    InstructionCounter() {
        perf_event_attr attr{};
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~InstructionCounter() {
        if (fd_ >= 0) close(fd_);
    }
    InstructionCounter(const InstructionCounter&) = delete;
    InstructionCounter& operator=(const InstructionCounter&) = delete;

    [[nodiscard]] long long read() const {
        long long count = 0;
        if (fd_ < 0 || ::read(fd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) return -1;
        return count;
    }

private:
    int fd_ = -1;
};

struct DealRun {
    long deals = 0;
    double seconds = 0;
    std::uint64_t bytesWritten = 0;
    long long instructions = -1;
    std::size_t linesHeard = 0;
};

// Deals again and again: "V" collects a win or ends the no-win wait, SPACE
// deals, ENTER starts a new game when the money has run out. With
// `listening`, the host hears the announcements.
DealRun runDeals(long deals, bool listening = false) {
    HeadlessHost host;
    DealRun run;
    if (listening) host.listen([&run](std::string_view lines, std::string_view) { run.linesHeard += !lines.empty(); });
    Platform platform(host);
    Game game(platform);
    std::uint64_t written = 0;
    platform.screen.setWriteHook([&](std::size_t bytes) { written += bytes; });
    std::uint64_t bytesAtStart = 0;
    std::chrono::steady_clock::time_point start;
    const InstructionCounter counter;
    long long instructionsAtStart = -1;
    host.setIdleHandler([&] {
        if (run.deals == 0) {
            bytesAtStart = written;
            instructionsAtStart = counter.read();
            start = std::chrono::steady_clock::now();
        }
        if (run.deals++ == deals) {
            const long long now = counter.read();
            if (now >= 0 && instructionsAtStart >= 0) run.instructions = now - instructionsAtStart;
            return;
        }
        game.state().soundSetting = keilo::SOUND_OFF;
        game.state().dropDelay = 0;
        host.typeKeys({"V", " ", "\r"});
    });
    game.run();
    run.seconds = secondsSince(start);
    run.deals -= 1;
    run.bytesWritten = written - bytesAtStart;
    return run;
}

// The same number of bytes written as 31-pixel rows (a die's width) into a
// 640x480 buffer, alternating two values so that nothing can be skipped.
double memoryWriteSeconds(std::uint64_t bytes) {
    std::vector<std::uint8_t> buffer(640 * 480);
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t written = 0;
    std::size_t at = 0;
    std::uint8_t value = 0;
    while (written < bytes) {
        std::memset(&buffer[at], value, 31);
        written += 31;
        at = (at + 640) % (buffer.size() - 640);
        if (at < 640) ++value;
    }
    const double seconds = secondsSince(start);
    volatile std::uint8_t sink = buffer[static_cast<std::size_t>(value) % buffer.size()];
    static_cast<void>(sink);
    return seconds;
}

}  // namespace

int main() {
    constexpr long DEALS = 20'000;
    const DealRun run = runDeals(DEALS);
    const double perDeal = static_cast<double>(run.bytesWritten) / static_cast<double>(run.deals);
    const double memorySeconds = memoryWriteSeconds(run.bytesWritten);
    std::printf("headless deals: %ld in %.3f s = %.0f deals/s\n", run.deals, run.seconds,
                static_cast<double>(run.deals) / run.seconds);
    std::printf("pixel bytes written per deal (with the panels and the table redraw): %.0f\n", perDeal);
    std::printf("plain memory writes of the same bytes in 31-byte rows: %.3f s (%.0f MB/s)\n", memorySeconds,
                static_cast<double>(run.bytesWritten) / memorySeconds / 1e6);
    std::printf("game / memory-write time ratio: %.1f\n", run.seconds / memorySeconds);

    // The announcer: the same deals with no listener (the game as every host
    // but the browser and a speaking desktop runs it) and with one.
    for (const bool listening : {false, true}) {
        const DealRun announced = runDeals(DEALS, listening);
        const auto deals = static_cast<double>(announced.deals);
        std::printf("announcer, %s: %.0f deals/s", listening ? "a listener" : "no listener",
                    deals / announced.seconds);
        if (announced.instructions >= 0) {
            std::printf(", %.0f user-space instructions per deal", static_cast<double>(announced.instructions) / deals);
        } else {
            std::printf(", no instruction counter on this machine");
        }
        if (listening) std::printf(", %.1f announcements per deal", static_cast<double>(announced.linesHeard) / deals);
        std::printf("\n");
    }
    return 0;
}
