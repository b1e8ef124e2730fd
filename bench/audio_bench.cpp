// The desktop sound's figures:
//  - the largest distance, in samples, between a note edge as rendered and
//    its place on the tone timeline, over the four cues, for devices that
//    keep time and for devices 5% fast or slow (there measured within each
//    text, since the renderer moves only in the silences between texts);
//  - the renderer's own cost;
//  - on the device SDL opens (SDL_AUDIODRIVER chooses it), the cues played
//    as the game plays them, on a quiet machine and with every core busy:
//    the time from each note's start on the timeline to the callback that
//    hands its first sample to the device, and the callbacks that came late.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/SoundCue.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "platform/Music.h"
#include "platform/sdl/SdlAudio.h"

namespace {

using keilo::ToneEntry;

constexpr std::int64_t BENCH_MILLI = 1'000'000;
constexpr std::int64_t BENCH_NOON = 43'200'000 * BENCH_MILLI;
constexpr int BENCH_BUFFER = 256;

// A virtual clock with a simulated device asking for buffers at its own pace.
class SimulatedDevice : public keilo::Host {
public:
    SimulatedDevice(int rate, double speed)
        : rate_(rate), speed_(speed),
          renderer_(rate, bufferNanos() + keilo::SQUARE_WAVE_TOLERANCE_NANOS, keilo::SQUARE_WAVE_TOLERANCE_NANOS) {}

    void attach(keilo::KeyQueue&, const keilo::Screen&) override {}
    std::int64_t clockNanos() override { return now_; }
    void pumpEvents() override {}
    void sleepUntil(std::int64_t deadline) override {
        for (;;) {
            const std::int64_t next =
                BENCH_NOON + std::llround(static_cast<double>(callbacks_) * BENCH_BUFFER * 1e9 / (rate_ * speed_));
            if (next > deadline) break;
            now_ = std::max(now_, next);
            std::array<ToneEntry, 32> window{};
            const std::size_t count =
                tones_ ? tones_->copyEntriesEndingAfter(renderer_.neededFromStep(), window) : 0;
            std::array<std::int16_t, BENCH_BUFFER> buffer{};
            renderer_.render(buffer, now_, {window.data(), count});
            samples_.insert(samples_.end(), buffer.begin(), buffer.end());
            ++callbacks_;
        }
        now_ = std::max(now_, deadline);
    }
    void waitForInput(std::int64_t deadline) override { sleepUntil(deadline); }
    void attachTones(const keilo::ToneTimeline* tones) override { tones_ = tones; }

    [[nodiscard]] std::int64_t bufferNanos() const { return std::int64_t{BENCH_BUFFER} * 1'000'000'000 / rate_; }
    [[nodiscard]] const std::vector<std::int16_t>& samples() const { return samples_; }

private:
    int rate_;
    double speed_;
    keilo::SquareWaveRenderer renderer_;
    const keilo::ToneTimeline* tones_ = nullptr;
    std::int64_t now_ = BENCH_NOON;
    std::int64_t callbacks_ = 0;
    std::vector<std::int16_t> samples_;
};

struct EdgeErrors {
    double absolute = 0;  // against the fixed mapping of a device that keeps time
    double withinText = 0;
};

// Rising and falling edges of the sounding parts, as sample positions.
std::vector<std::pair<std::size_t, std::size_t>> soundingParts(const std::vector<std::int16_t>& samples) {
    std::vector<std::pair<std::size_t, std::size_t>> parts;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] != 0 && (i == 0 || samples[i - 1] == 0)) parts.emplace_back(i, i);
        if (samples[i] != 0) parts.back().second = i + 1;
    }
    return parts;
}

EdgeErrors measureEdges(int rate, double speed) {
    SimulatedDevice device(rate, speed);
    keilo::Clock clock{device};
    keilo::MusicPlayer music{device, clock};
    device.sleepUntil(BENCH_NOON + 100 * BENCH_MILLI);
    std::vector<std::size_t> textSizes;
    for (const keilo::SoundCue cue : {keilo::CUE_DIE, keilo::CUE_BET, keilo::CUE_WIN, keilo::CUE_LOSS}) {
        const std::size_t before = music.timeline().entries().size();
        music.playMusic(keilo::cueText(cue));
        music.finish();
        textSizes.push_back(music.timeline().entries().size() - before);
        device.sleepUntil(device.clockNanos() + 700 * BENCH_MILLI);
    }
    const std::vector<ToneEntry> entries = music.timeline().entries();
    const auto parts = soundingParts(device.samples());
    EdgeErrors errors;
    if (parts.size() != entries.size()) {
        std::fprintf(stderr, "rendered %zu notes of %zu\n", parts.size(), entries.size());
        errors.absolute = errors.withinText = 1e9;
        return errors;
    }
    const auto origin = static_cast<double>(BENCH_NOON - device.bufferNanos() - keilo::SQUARE_WAVE_TOLERANCE_NANOS);
    const auto at = [&](std::int64_t step) {
        return (static_cast<double>(keilo::toneStepStartNanos(step)) - origin) * rate / 1e9;
    };
    std::size_t first = 0;
    for (const std::size_t size : textSizes) {
        const double shift = static_cast<double>(parts[first].first) - at(entries[first].startStep);
        for (std::size_t i = first; i < first + size; ++i) {
            const double start = at(entries[i].startStep);
            const double end = at(entries[i].soundingEndStep());
            errors.absolute = std::max({errors.absolute, std::abs(static_cast<double>(parts[i].first) - start),
                                        std::abs(static_cast<double>(parts[i].second) - end)});
            errors.withinText =
                std::max({errors.withinText, std::abs(static_cast<double>(parts[i].first) - shift - start),
                          std::abs(static_cast<double>(parts[i].second) - shift - end)});
        }
        first += size;
    }
    return errors;
}

// Microseconds of rendering per second of sound, silent and playing.
double renderCostMicros(bool playing) {
    constexpr int RATE = 48000;
    keilo::ToneTimeline timeline;
    keilo::SquareWaveRenderer renderer(RATE, 10 * BENCH_MILLI, 4 * BENCH_MILLI);
    std::array<ToneEntry, 32> window{};
    std::array<std::int16_t, BENCH_BUFFER> buffer{};
    std::int64_t now = BENCH_NOON;
    const auto begin = std::chrono::steady_clock::now();
    constexpr int SECONDS = 20;
    // Keeps the rendering from being optimised away.
    volatile std::int16_t sink = 0;
    for (int b = 0; b < SECONDS * RATE / BENCH_BUFFER; ++b) {
        const std::int64_t step = keilo::toneStepAt(now);
        if (playing && timeline.waitingCount(step) < keilo::TONE_QUEUE_CAPACITY) timeline.append(step, {2711, 20, 3});
        const std::size_t count = timeline.copyEntriesEndingAfter(renderer.neededFromStep(), window);
        renderer.render(buffer, now, {window.data(), count});
        sink = buffer[BENCH_BUFFER / 2];
        now += std::int64_t{BENCH_BUFFER} * 1'000'000'000 / RATE;
    }
    const double micros = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
    static_cast<void>(sink);
    return micros / SECONDS;
}

std::int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The steady clock, and waits that tend the device as the desktop host's do.
class DeviceClockHost : public keilo::Host {
public:
    explicit DeviceClockHost(keilo::SdlAudio& audio) : audio_(audio) {}
    void attach(keilo::KeyQueue&, const keilo::Screen&) override {}
    std::int64_t clockNanos() override { return steadyNanos(); }
    void pumpEvents() override { audio_.tend(steadyNanos()); }
    void sleepUntil(std::int64_t deadline) override {
        for (std::int64_t now = steadyNanos(); now < deadline; now = steadyNanos()) {
            audio_.tend(now);
            std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<std::int64_t>(deadline - now, 2 * BENCH_MILLI)));
        }
        audio_.tend(steadyNanos());
    }
    void waitForInput(std::int64_t deadline) override { sleepUntil(deadline); }
    void attachTones(const keilo::ToneTimeline* tones) override { audio_.attachTones(tones); }

private:
    keilo::SdlAudio& audio_;
};

// What the audio thread saw: when each note's first sample was handed over,
// and the callbacks that came late within one opening of the device.
struct HandedSamples {
    std::vector<std::int64_t> noteStarts;
    std::int64_t lastCallback = 0;
    std::int16_t lastSample = 0;
    int lateCallbacks = 0;
    int openings = 0;
};

// The cues as the game plays them, for `rounds` rounds: the bet cue, then a
// silence longer than the device's linger (it closes, and opens again for
// the next note), the three die cues and the win cue, and another silence.
// With `hog`, every core is kept busy meanwhile. Prints, for every note, the
// time from its start on the timeline to the callback that handed its first
// sample to the device.
void playSession(const char* what, bool hog, int rounds) {
    // Outlives the device, whose thread writes it.
    HandedSamples handed;
    handed.noteStarts.reserve(1024);
    keilo::SdlAudio audio(steadyNanos);
    if (!audio.hasDevice()) {
        std::printf("audio session %s: no sound device\n", what);
        return;
    }
    const auto [rate, samples] = audio.format();
    const std::int64_t bufferNanos = static_cast<std::int64_t>(samples) * 1'000'000'000 / std::max(rate, 1);
    audio.setFillHook([&handed, bufferNanos](std::span<const std::int16_t> samples, std::int64_t now) {
        const std::int64_t gap = now - handed.lastCallback;
        if (handed.lastCallback == 0 || gap > keilo::TONE_OUTPUT_LINGER_NANOS / 4) {
            ++handed.openings;
        } else if (gap > 2 * bufferNanos) {
            ++handed.lateCallbacks;
        }
        handed.lastCallback = now;
        for (const std::int16_t sample : samples) {
            if (sample != 0 && handed.lastSample == 0 && handed.noteStarts.size() < handed.noteStarts.capacity()) {
                handed.noteStarts.push_back(now);
            }
            handed.lastSample = sample;
        }
    });
    std::atomic<bool> busy{hog};
    std::vector<std::thread> hogs;
    for (unsigned i = 0; hog && i < std::max(1U, std::thread::hardware_concurrency()); ++i) {
        hogs.emplace_back([&busy] {
            volatile std::uint64_t spin = 0;
            while (busy.load(std::memory_order_relaxed)) spin = spin + 1;
        });
    }
    {
        DeviceClockHost host(audio);
        keilo::Clock clock{host};
        keilo::MusicPlayer music{host, clock};
        const std::int64_t silence = keilo::TONE_OUTPUT_LINGER_NANOS * 3 / 2;
        for (int round = 0; round < rounds; ++round) {
            music.playMusic(keilo::cueText(keilo::CUE_BET));
            music.finish();
            host.sleepUntil(host.clockNanos() + silence);
            for (int die = 0; die < 3; ++die) {
                music.playMusic(keilo::cueText(keilo::CUE_DIE));
                host.sleepUntil(host.clockNanos() + 300 * BENCH_MILLI);
            }
            music.playMusic(keilo::cueText(keilo::CUE_WIN));
            music.finish();
            host.sleepUntil(host.clockNanos() + silence);
        }
        std::vector<double> latencies;
        std::vector<double> firstAfterSilence;
        std::size_t heard = 0;
        std::int64_t previousEnd = std::numeric_limits<std::int64_t>::min();
        for (const ToneEntry& e : music.timeline().entries()) {
            if (e.isRest() || e.note.soundingSteps == 0 || heard >= handed.noteStarts.size()) continue;
            const std::int64_t start = keilo::toneStepStartNanos(e.startStep);
            const double millis = static_cast<double>(handed.noteStarts[heard++] - start) / 1e6;
            latencies.push_back(millis);
            if (start - previousEnd > keilo::TONE_OUTPUT_LINGER_NANOS) firstAfterSilence.push_back(millis);
            previousEnd = keilo::toneStepStartNanos(e.endStep());
        }
        busy = false;
        for (std::thread& t : hogs) t.join();
        if (latencies.empty()) {
            std::printf("audio session %s: no note was heard\n", what);
            return;
        }
        std::sort(latencies.begin(), latencies.end());
        std::printf("audio session %s (driver %s, %d Hz, %d-sample buffers): %zu notes of %zu heard; "
                    "timeline to first sample handed to the device: median %.2f ms, max %.2f ms; "
                    "first note after each silence: max %.2f ms (%zu); device opened %d times; late callbacks %d\n",
                    what, SDL_GetCurrentAudioDriver(), rate, samples, heard,
                    music.timeline().entries().size(), latencies[latencies.size() / 2], latencies.back(),
                    firstAfterSilence.empty() ? 0.0 : *std::max_element(firstAfterSilence.begin(), firstAfterSilence.end()),
                    firstAfterSilence.size(), handed.openings, handed.lateCallbacks);
    }
}

}  // namespace

int main() {
    double absolute = 0;
    double withinText = 0;
    for (const int rate : {48000, 44100, 22050}) {
        const EdgeErrors e = measureEdges(rate, 1.0);
        absolute = std::max(absolute, e.absolute);
        withinText = std::max(withinText, e.withinText);
    }
    std::printf("note edges, devices that keep time (22.05/44.1/48 kHz): largest error %.3f samples\n", absolute);
    double drifting = 0;
    for (const double speed : {0.95, 1.05}) drifting = std::max(drifting, measureEdges(48000, speed).withinText);
    std::printf("note edges within each cue, devices 5%% slow or fast: largest error %.3f samples\n", drifting);
    std::printf("renderer cost at 48 kHz: %.1f us per second silent, %.1f us per second playing\n",
                renderCostMicros(false), renderCostMicros(true));
    SDL_SetMainReady();
    const int rounds = 4;
    playSession("quiet machine", false, rounds);
    playSession("every core busy", true, rounds);
    return 0;
}
