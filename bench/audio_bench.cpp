// SPDX-License-Identifier: GPL-2.0-or-later
// The desktop sound's figures:
//  - the largest distance, in samples, between a note edge as rendered (where
//    its band-limited wave passes half the amplitude) and its instant on the
//    tone timeline, over the four cues, for devices that keep time and for
//    devices 5% fast or slow (there measured within each text, since the
//    renderer moves only in the silences between texts);
//  - the renderer's own cost per second of sound, silent and for the cues
//    played back to back, at 44.1 and 48 kHz;
//  - the aliasing of every note of the cues: the energy below 16 kHz off the
//    note's odd harmonics, against the note's, at 44.1 and 48 kHz;
//  - the cues' loudness (ITU-R BS.1770 integrated loudness, by libebur128);
//  - on the device SDL opens (SDL_AUDIODRIVER chooses it), the cues played
//    as the game plays them, on a quiet machine and with every core busy:
//    the time from each note's start on the timeline to the callback that
//    hands its first sample to the device, and the callbacks that came late.
#include <SDL.h>
#include <ebur128.h>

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
#include "platform/host/Host.h"
#include "platform/Music.h"
#include "platform/host/sdl/SdlAudio.h"
#include "tests/SoundRuns.h"
#include "tests/ToneHarmonics.h"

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
            const auto begin = std::chrono::steady_clock::now();
            renderer_.render(buffer, now_, {window.data(), count});
            renderNanos_ += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count();
            samples_.insert(samples_.end(), buffer.begin(), buffer.end());
            ++callbacks_;
        }
        now_ = std::max(now_, deadline);
    }
    void waitForInput(std::int64_t deadline) override { sleepUntil(deadline); }
    void attachTones(const keilo::ToneTimeline* tones) override { tones_ = tones; }

    [[nodiscard]] std::int64_t bufferNanos() const { return std::int64_t{BENCH_BUFFER} * 1'000'000'000 / rate_; }
    [[nodiscard]] const std::vector<std::int16_t>& samples() const { return samples_; }
    // The time spent in the renderer so far.
    [[nodiscard]] double renderNanos() const { return renderNanos_; }
    // Where the instant `nanos` lies among the samples of a device that
    // keeps time: sample 0 stands for its first request less the latency.
    [[nodiscard]] double sampleAt(std::int64_t nanos) const {
        const std::int64_t origin = BENCH_NOON - bufferNanos() - keilo::SQUARE_WAVE_TOLERANCE_NANOS;
        return static_cast<double>(nanos - origin) * rate_ / 1e9;
    }

private:
    int rate_;
    double speed_;
    double renderNanos_ = 0;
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
    const std::vector<keilo::testing::SoundRun> runs = keilo::testing::soundingRuns(device.samples());
    EdgeErrors errors;
    if (runs.size() != entries.size()) {
        std::fprintf(stderr, "rendered %zu notes of %zu\n", runs.size(), entries.size());
        errors.absolute = errors.withinText = 1e9;
        return errors;
    }
    const auto at = [&](std::int64_t step) { return device.sampleAt(keilo::toneStepStartNanos(step)); };
    std::size_t first = 0;
    for (const std::size_t size : textSizes) {
        const double shift = runs[first].start - at(entries[first].startStep);
        for (std::size_t i = first; i < first + size; ++i) {
            const double start = at(entries[i].startStep);
            const double end = at(entries[i].soundingEndStep());
            errors.absolute = std::max({errors.absolute, std::abs(runs[i].start - start), std::abs(runs[i].end - end)});
            errors.withinText = std::max(
                {errors.withinText, std::abs(runs[i].start - shift - start), std::abs(runs[i].end - shift - end)});
        }
        first += size;
    }
    return errors;
}

constexpr keilo::SoundCue BENCH_CUES[] = {keilo::CUE_DIE, keilo::CUE_BET, keilo::CUE_WIN, keilo::CUE_LOSS};
constexpr const char* BENCH_CUE_NAMES[] = {"die", "bet", "win", "loss"};

// The cues of a deal and a loss, over and over without a pause, for
// `seconds`: the renderer's busiest work in the game.
void playBusyCues(keilo::MusicPlayer& music, SimulatedDevice& device, int seconds) {
    const std::int64_t end = device.clockNanos() + std::int64_t{seconds} * 1'000'000'000;
    while (device.clockNanos() < end) {
        for (const keilo::SoundCue cue :
             {keilo::CUE_BET, keilo::CUE_DIE, keilo::CUE_DIE, keilo::CUE_DIE, keilo::CUE_WIN, keilo::CUE_LOSS}) {
            music.playMusic(keilo::cueText(cue));
        }
    }
    music.finish();
}

// Microseconds of rendering per second of sound at `rate`: silent, and for
// the busy cues.
std::pair<double, double> renderCostMicros(int rate) {
    constexpr int SECONDS = 20;
    SimulatedDevice silent(rate, 1.0);
    silent.sleepUntil(BENCH_NOON + std::int64_t{SECONDS} * 1'000'000'000);
    SimulatedDevice busy(rate, 1.0);
    {
        keilo::Clock clock{busy};
        keilo::MusicPlayer music{busy, clock};
        playBusyCues(music, busy, SECONDS);
    }
    const auto perSecond = [rate](const SimulatedDevice& device) {
        return device.renderNanos() / 1e3 / (static_cast<double>(device.samples().size()) / rate);
    };
    return {perSecond(silent), perSecond(busy)};
}

// The aliasing in dB of `samples[first, last)`, a note of `divisor`.
double aliasingOf(const std::vector<std::int16_t>& samples, double first, double last, int rate,
                  std::uint16_t divisor) {
    // The edges' reach left out.
    const auto from = static_cast<std::size_t>(first) + 2 * keilo::SQUARE_WAVE_EDGE_HALF_SAMPLES;
    const auto to = static_cast<std::size_t>(last) - 2 * keilo::SQUARE_WAVE_EDGE_HALF_SAMPLES;
    return keilo::testing::offHarmonicDecibels({samples.data() + from, to - from}, rate, divisor);
}

// A second of one pitch, alone on a device of `rate`.
double steadyAliasing(int rate, std::uint16_t divisor) {
    SimulatedDevice device(rate, 1.0);
    keilo::ToneTimeline timeline;
    device.attachTones(&timeline);
    device.sleepUntil(BENCH_NOON + 100 * BENCH_MILLI);
    const ToneEntry e = timeline.append(keilo::toneStepAt(device.clockNanos()), {divisor, 583, 20});
    device.sleepUntil(device.clockNanos() + 1200 * BENCH_MILLI);
    return aliasingOf(device.samples(), device.sampleAt(keilo::toneStepStartNanos(e.startStep)),
                      device.sampleAt(keilo::toneStepStartNanos(e.soundingEndStep())), rate, divisor);
}

// Each note of `cue` played as the game plays it on a device of `rate`, with
// its aliasing: measured on the note itself where it lasts 50 ms or more, on
// a second of its pitch where it is too short to tell its harmonics apart.
struct NoteAliasing {
    std::uint16_t divisor;
    double millis;
    double decibels;
    bool inPlace;
};

std::vector<NoteAliasing> cueAliasing(keilo::SoundCue cue, int rate) {
    SimulatedDevice device(rate, 1.0);
    keilo::Clock clock{device};
    keilo::MusicPlayer music{device, clock};
    device.sleepUntil(BENCH_NOON + 100 * BENCH_MILLI);
    music.playMusic(keilo::cueText(cue));
    music.finish();
    device.sleepUntil(device.clockNanos() + 100 * BENCH_MILLI);
    std::vector<NoteAliasing> notes;
    for (const ToneEntry& e : music.timeline().entries()) {
        if (e.isRest()) continue;
        const std::int64_t start = keilo::toneStepStartNanos(e.startStep);
        const std::int64_t end = keilo::toneStepStartNanos(e.soundingEndStep());
        const double millis = static_cast<double>(end - start) / 1e6;
        const double inPlace = aliasingOf(device.samples(), device.sampleAt(start), device.sampleAt(end), rate,
                                          e.note.divisor);
        if (millis >= 50 && std::isfinite(inPlace)) {
            notes.push_back({e.note.divisor, millis, inPlace, true});
        } else {
            notes.push_back({e.note.divisor, millis, steadyAliasing(rate, e.note.divisor), false});
        }
    }
    return notes;
}

// The integrated loudness (LUFS) of the cues played one after another with
// a second's pause, and of each cue alone, on a device of `rate`.
std::vector<double> cueLoudness(int rate) {
    const auto loudness = [rate](const std::vector<keilo::SoundCue>& cues) {
        SimulatedDevice device(rate, 1.0);
        keilo::Clock clock{device};
        keilo::MusicPlayer music{device, clock};
        for (const keilo::SoundCue cue : cues) {
            music.playMusic(keilo::cueText(cue));
            music.finish();
            device.sleepUntil(device.clockNanos() + 1000 * BENCH_MILLI);
        }
        const std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> meter(
            ebur128_init(1, static_cast<unsigned long>(rate), EBUR128_MODE_I),
            [](ebur128_state* state) { ebur128_destroy(&state); });
        double lufs = std::numeric_limits<double>::quiet_NaN();
        if (meter && ebur128_add_frames_short(meter.get(), device.samples().data(), device.samples().size()) ==
                         EBUR128_SUCCESS) {
            ebur128_loudness_global(meter.get(), &lufs);
        }
        return lufs;
    };
    std::vector<double> figures{loudness({BENCH_CUES, BENCH_CUES + 4})};
    for (const keilo::SoundCue cue : BENCH_CUES) figures.push_back(loudness({cue}));
    return figures;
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
    // Zero samples since the last sound; a note starts where its wave first
    // rises past half the amplitude after a gap between notes.
    std::size_t zeros = keilo::testing::SOUND_RUN_GAP;
    bool inNote = false;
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
    audio.tend(steadyNanos());
    if (!audio.awaitFirstOpening(5 * keilo::NANOS_PER_SECOND)) {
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
            handed.zeros = sample == 0 ? handed.zeros + 1 : 0;
            if (handed.zeros >= keilo::testing::SOUND_RUN_GAP) handed.inNote = false;
            if (!handed.inNote && std::abs(sample) >= keilo::SQUARE_WAVE_AMPLITUDE / 2) {
                handed.inNote = true;
                if (handed.noteStarts.size() < handed.noteStarts.capacity()) handed.noteStarts.push_back(now);
            }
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
    for (const int rate : {44100, 48000}) {
        const auto [silent, busy] = renderCostMicros(rate);
        std::printf("renderer cost at %.1f kHz: %.1f us per second silent, %.1f us per second for the cues back to back\n",
                    rate / 1000.0, silent, busy);
    }
    for (const int rate : {44100, 48000}) {
        std::printf("aliasing at %.1f kHz, energy below 16 kHz off each note's odd harmonics:\n", rate / 1000.0);
        for (std::size_t c = 0; c < std::size(BENCH_CUES); ++c) {
            std::printf("  %s cue:", BENCH_CUE_NAMES[c]);
            double worst = -std::numeric_limits<double>::infinity();
            const std::vector<NoteAliasing> notes = cueAliasing(BENCH_CUES[c], rate);
            for (std::size_t i = 0; i < notes.size(); ++i) {
                const NoteAliasing& note = notes[i];
                worst = std::max(worst, note.decibels);
                // A run of the same note is shown once.
                std::size_t same = 1;
                while (i + same < notes.size() && notes[i + same].divisor == note.divisor &&
                       std::lround(notes[i + same].millis) == std::lround(note.millis) &&
                       std::lround(10 * notes[i + same].decibels) == std::lround(10 * note.decibels)) {
                    ++same;
                }
                std::printf(" %.0f Hz %.0f ms%s %.1f dB%s;", static_cast<double>(keilo::TONE_TIMER_HZ) / note.divisor,
                            note.millis, same > 1 ? (" x" + std::to_string(same)).c_str() : "", note.decibels,
                            note.inPlace ? "" : " (on a second of its pitch)");
                i += same - 1;
            }
            std::printf(" worst %.1f dB\n", worst);
        }
    }
    for (const int rate : {44100, 48000}) {
        const std::vector<double> lufs = cueLoudness(rate);
        std::printf("loudness at %.1f kHz (BS.1770, libebur128): the four cues %.1f LUFS; die %.1f, bet %.1f, win %.1f, "
                    "loss %.1f LUFS\n",
                    rate / 1000.0, lufs[0], lufs[1], lufs[2], lufs[3], lufs[4]);
    }
    SDL_SetMainReady();
    const int rounds = 4;
    playSession("quiet machine", false, rounds);
    playSession("every core busy", true, rounds);
    return 0;
}
