// The desktop sound's figures:
//  - the largest distance, in samples, between a note edge as rendered and
//    its place on the tone timeline, over the four cues, for devices that
//    keep time and for devices 5% fast or slow (there measured within each
//    text, since the renderer moves only in the silences between texts);
//  - the latency of the audio buffers as opened on this machine;
//  - the CPU time of the audio thread while silent and while playing, from
//    the kernel's per-thread accounting, and the renderer's own cost.
// Without a sound device the thread is SDL's device-less (dummy) driver's.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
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

// CPU nanoseconds used so far by the SDL audio thread (first field of its
// schedstat), or -1 when it cannot be found.
std::int64_t audioThreadCpuNanos() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("SDLAudio", 0) != 0) continue;
        std::ifstream stat(task.path() / "schedstat");
        std::int64_t onCpu = -1;
        stat >> onCpu;
        return onCpu;
    }
    return -1;
}

std::int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void measureDevice() {
    SDL_SetMainReady();
    keilo::ToneTimeline timeline;
    std::optional<keilo::SdlAudio> audio(std::in_place, steadyNanos);
    if (!audio->hasDevice()) {
        // SDL's device-less driver still runs an audio thread in real time.
        audio.reset();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        audio.emplace(steadyNanos);
    }
    if (!audio->hasDevice()) {
        std::printf("audio device: none\n");
        return;
    }
    std::printf("audio device: driver %s, %d Hz, buffer %d samples = %.2f ms, rendered %.2f ms behind the clock\n",
                SDL_GetCurrentAudioDriver(), audio->sampleRate(), audio->bufferSamples(), audio->bufferMillis(),
                audio->renderLatencyMillis());
    std::printf("audio buffer latency: %.2f ms (render delay plus one device buffer)\n",
                audio->renderLatencyMillis() + audio->bufferMillis());
    audio->attachTones(&timeline);
    constexpr std::int64_t PHASE_NANOS = 3'000 * BENCH_MILLI;

    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::int64_t cpu0 = audioThreadCpuNanos();
    std::int64_t wall0 = steadyNanos();
    std::this_thread::sleep_for(std::chrono::nanoseconds(PHASE_NANOS));
    std::int64_t cpu1 = audioThreadCpuNanos();
    std::int64_t wall1 = steadyNanos();
    if (cpu0 >= 0) {
        std::printf("audio thread CPU while silent: %.3f%%\n", 100.0 * static_cast<double>(cpu1 - cpu0) / static_cast<double>(wall1 - wall0));
    }

    cpu0 = cpu1;
    wall0 = wall1;
    while (steadyNanos() - wall0 < PHASE_NANOS) {
        const std::int64_t step = keilo::toneStepAt(steadyNanos());
        while (timeline.waitingCount(step) < keilo::TONE_QUEUE_CAPACITY) timeline.append(step, {2711, 20, 3});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    cpu1 = audioThreadCpuNanos();
    wall1 = steadyNanos();
    if (cpu0 >= 0) {
        std::printf("audio thread CPU while playing: %.3f%%\n", 100.0 * static_cast<double>(cpu1 - cpu0) / static_cast<double>(wall1 - wall0));
    } else {
        std::printf("audio thread CPU: the thread was not found\n");
    }
    timeline.reset(keilo::toneStepAt(steadyNanos()));
    audio->attachTones(nullptr);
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
    measureDevice();
    return 0;
}
