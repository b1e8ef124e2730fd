// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/SoundCue.h"
#include "platform/Clock.h"
#include "platform/Music.h"
#include "platform/host/SquareWave.h"
#include "platform/host/ToneOutput.h"
#include "tests/AudioDeviceHost.h"
#include "tests/ToneHarmonics.h"

namespace keilo::testing {
namespace {

// The entries of `all` after the first `from`.
std::vector<ToneEntry> entriesFrom(const std::vector<ToneEntry>& all, std::size_t from) {
    return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
}

struct ToneCase {
    const char* what;
    std::uint16_t divisor;
    // How far its edges may pass their middle from their instants, in
    // samples: what its harmonics just above half the rate leave of
    // their sharpness.
    double edgeTolerance;
};

// The notes of the table below, each at both rates.
constexpr ToneCase TONE_CASES[] = {
    {"the lowest note, the die cue's C (66 Hz)", 18078, EDGE_TOLERANCE_SAMPLES},
    {"the win cue's E (330 Hz)", 3615, EDGE_TOLERANCE_SAMPLES},
    {"the bet cue's F, the highest that a cue plays (352 Hz)", 3389, EDGE_TOLERANCE_SAMPLES},
    {"C# of octave 6 (4502 Hz), its fifth harmonic just above half of 44.1 kHz", 265, 0.3},
    {"B of octave 6, the highest note (7954 Hz), its third harmonic just above half the rate", 150, 0.3},
};
constexpr int TONE_RATES[] = {44100, 48000};

// A note of a quarter of a second rendered alone, half a second after the output started,
// with its place in the samples: sample k stands for the first call's
// instant less the latency, and k / rate after it.
struct RenderedNote {
    std::vector<std::int16_t> samples;
    double start = 0;
    double end = 0;
};

RenderedNote renderNote(int rate, std::uint16_t divisor) {
    constexpr std::int64_t LATENCY = 10 * MILLI;
    ToneTimeline timeline;
    SquareWaveRenderer renderer(rate, LATENCY, SQUARE_WAVE_TOLERANCE_NANOS);
    std::array<ToneEntry, 4> window{};
    std::array<std::int16_t, BUFFER> buffer{};
    RenderedNote note;
    ToneEntry entry;
    for (std::int64_t b = 0; b < rate / BUFFER; ++b) {
        const std::int64_t now = NOON + b * BUFFER * NANOS_PER_SECOND / rate;
        if (b == rate / 2 / BUFFER) entry = timeline.append(toneStepAt(now), {divisor, 146, 20});
        const std::size_t count = timeline.copyEntriesEndingAfter(renderer.neededFromStep(), window);
        renderer.render(buffer, now, {window.data(), count});
        note.samples.insert(note.samples.end(), buffer.begin(), buffer.end());
    }
    note.start = samplesIn(toneStepStartNanos(entry.startStep) - (NOON - LATENCY), rate);
    note.end = samplesIn(toneStepStartNanos(entry.soundingEndStep()) - (NOON - LATENCY), rate);
    return note;
}

// Every note is a square wave without aliases: below 16 kHz no more than
// -60 dB of its energy lies off its odd harmonics (whole-sample edges leave
// -10 to -30 dB there). Its edges pass their middle at their instants: the
// start and end where the timeline puts them, a flip every half period from
// a high start, all within a fraction of a sample (see edgeTolerance) where
// whole-sample edges are up to a sample late. A note whose harmonics lie
// in the band keeps the amplitude's level, and the wave is exactly 0 beyond
// the edges' reach.
// The rise as the build stored it: a single wrong offset, or a guess that
// rounds differently here than in the generator, throws every entry after it
// off the step's shape.
TEST(SquareWaveEdgeRise, TheStoredRiseIsAStepFromZeroToOneSymmetricAboutOneHalf) {
    const std::array<float, SQUARE_WAVE_EDGE_TABLE_SIZE> rise = decodeEdgeRise(SQUARE_WAVE_EDGE_RISE_OFFSETS);
    const std::size_t middle = rise.size() / 2;
    EXPECT_EQ(rise.front(), 0.0F);
    EXPECT_EQ(rise[middle], 0.5F);
    EXPECT_EQ(rise.back(), 1.0F);
    for (std::size_t i = 0; i < rise.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(rise[i] + rise[rise.size() - 1 - i], 1.0F, 1e-6F);
        // The window's ringing overshoots by a twelfth, no more.
        EXPECT_GT(rise[i], -0.085F);
        EXPECT_LT(rise[i], 1.085F);
    }
    // The rise climbs through its middle sample.
    for (std::size_t i = middle - SQUARE_WAVE_EDGE_PHASES; i < middle + SQUARE_WAVE_EDGE_PHASES; ++i) {
        EXPECT_LT(rise[i], rise[i + 1]) << i;
    }
}

TEST(SquareWaveRenderer, TonesAreBandLimitedWithTheirEdgesAtTheirInstants) {
    for (const int rate : TONE_RATES) {
        for (const ToneCase& c : TONE_CASES) {
            SCOPED_TRACE(::testing::Message() << c.what << " at " << rate << " Hz");
            const RenderedNote note = renderNote(rate, c.divisor);
            const auto first = static_cast<std::size_t>(note.start) + 2 * SQUARE_WAVE_EDGE_HALF_SAMPLES;
            const auto last = static_cast<std::size_t>(note.end) - 2 * SQUARE_WAVE_EDGE_HALF_SAMPLES;
            const std::span<const std::int16_t> steady{note.samples.data() + first, last - first};
            EXPECT_LE(offHarmonicDecibels(steady, rate, c.divisor), -60.0);

            const std::vector<SoundRun> runs = soundingRuns(note.samples);
            ASSERT_EQ(runs.size(), 1u);
            EXPECT_NEAR(runs[0].start, note.start, c.edgeTolerance);
            EXPECT_NEAR(runs[0].end, note.end, c.edgeTolerance);
            ToneEntry entry;
            entry.note = {c.divisor, 146, 20};
            expectRunsMatch({entry}, runs, rate, c.edgeTolerance);

            if (TONE_TIMER_HZ / c.divisor < 1000) {
                double energy = 0;
                for (const std::int16_t v : steady) energy += static_cast<double>(v) * v;
                EXPECT_NEAR(std::sqrt(energy / static_cast<double>(steady.size())), SQUARE_WAVE_AMPLITUDE,
                            0.01 * SQUARE_WAVE_AMPLITUDE);
            }
            const auto reach = static_cast<std::ptrdiff_t>(SQUARE_WAVE_EDGE_HALF_SAMPLES);
            const auto before = note.samples.begin() + static_cast<std::ptrdiff_t>(note.start) - reach;
            const auto after = note.samples.begin() + static_cast<std::ptrdiff_t>(note.end) + reach + 1;
            EXPECT_TRUE(std::all_of(note.samples.begin(), before, [](std::int16_t v) { return v == 0; }));
            EXPECT_TRUE(std::all_of(after, note.samples.end(), [](std::int16_t v) { return v == 0; }));
        }
    }
}

// The sound server held the stream after its first buffer for almost two
// seconds, as a server that renders far ahead while nothing plays does: the
// cues due meanwhile are played once it asks again, all of them, in order,
// and the output is back at its place behind the clock for the next cue.
TEST(SquareWaveRenderer, NotesDueWhileTheDeviceWasSlowToStartAreAllPlayed) {
    DeviceHost host(48000, 1.0);
    Clock clock{host};
    MusicPlayer music{host, clock};
    host.sleepFor(host.bufferNanos());
    host.stallUntil(host.clockNanos() + 1900 * MILLI);
    std::vector<std::vector<ToneEntry>> texts;
    for (const SoundCue cue : {CUE_BET, CUE_DIE, CUE_DIE, CUE_DIE, CUE_WIN}) {
        const std::size_t known = music.timeline().entries().size();
        music.playMusic(cueText(cue));
        music.finish();
        host.sleepFor(200 * MILLI);
        texts.push_back(entriesFrom(music.timeline().entries(), known));
    }
    ASSERT_LT(toneStepStartNanos(texts.back().back().endStep()), NOON + 1900 * MILLI) << "all due before it asks";
    host.sleepFor(1000 * MILLI);
    const std::size_t known = music.timeline().entries().size();
    music.playMusic(cueText(CUE_BET));
    music.finish();
    host.sleepFor(300 * MILLI);
    texts.push_back(entriesFrom(music.timeline().entries(), known));

    const std::vector<SoundRun> runs = soundingRuns(host.samples());
    std::size_t next = 0;
    for (const std::vector<ToneEntry>& text : texts) {
        ASSERT_LE(next + text.size(), runs.size()) << "notes were lost";
        expectRunsMatch(text, {runs.begin() + static_cast<std::ptrdiff_t>(next),
                               runs.begin() + static_cast<std::ptrdiff_t>(next + text.size())},
                        host.rate());
        next += text.size();
    }
    EXPECT_EQ(next, runs.size());
    const double last = runs[runs.size() - texts.back().size()].start;
    EXPECT_LE(std::abs(host.heardNanos(last) - host.dueNanos(texts.back().front().startStep)),
              SQUARE_WAVE_TOLERANCE_NANOS + host.bufferNanos());
}

struct StopCase {
    const char* what;
    bool told;  // the host found out that the process was stopped
};

class LongStop : public ::testing::TestWithParam<StopCase> {};

// The audio thread got no time for ten seconds in the middle of a note of a
// tune. Told that the process itself was stopped, the renderer drops the
// note's rest and the notes after it, and the next cue sounds whole and
// alone; otherwise (a sound server that stalled) every note is played.
TEST_P(LongStop, DropsWhatIsPastOnlyAfterAnAbsence) {
    const StopCase& c = GetParam();
    DeviceHost host(48000, 1.0);
    Clock clock{host};
    MusicPlayer music{host, clock};
    // Four notes of half a second in the background; the stop comes about a
    // quarter of a second into the first.
    music.playMusic("MB T120 L4 C D E F");
    host.sleepFor(300 * MILLI);
    const std::size_t beforeStop = host.samples().size();
    const std::vector<SoundRun> runsBeforeStop = soundingRuns(host.samples());
    ASSERT_EQ(runsBeforeStop.size(), 1u);
    ASSERT_EQ(runsBeforeStop[0].end, static_cast<double>(beforeStop)) << "the first note was not sounding";
    const std::vector<ToneEntry> tune = music.timeline().entries();
    host.stallUntil(host.clockNanos() + 10'000 * MILLI);
    host.sleepFor(9'999 * MILLI);
    if (c.told) host.tellAbsence();
    music.playMusic(cueText(CUE_BET));
    music.finish();
    // Long enough for what is left of the tune, if it is played.
    host.sleepFor(3000 * MILLI);

    const std::vector<SoundRun> runs = soundingRuns(host.samples());
    const std::vector<ToneEntry> cue = entriesFrom(music.timeline().entries(), tune.size());
    if (c.told) {
        ASSERT_GE(runs.size(), 1u);
        // It ends with the samples worked out before the stop.
        EXPECT_NEAR(runs[0].end, static_cast<double>(beforeStop + SQUARE_WAVE_EDGE_HALF_SAMPLES), EDGE_TOLERANCE_SAMPLES)
            << "the note cut by the stop went on after it";
        expectRunsMatch(cue, {runs.begin() + 1, runs.end()}, host.rate());
    } else {
        ASSERT_EQ(runs.size(), tune.size() + cue.size());
        expectRunsMatch(tune, {runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(tune.size())}, host.rate());
        expectRunsMatch(cue, {runs.begin() + static_cast<std::ptrdiff_t>(tune.size()), runs.end()}, host.rate());
    }
}

INSTANTIATE_TEST_SUITE_P(Stops, LongStop,
                         ::testing::Values(StopCase{"process stopped", true}, StopCase{"server stalled", false}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                             return info.param.told ? "ProcessStopped" : "ServerStalled";
                         });

// The runs of sound an output plays over `seconds` from `startNanos`, one
// buffer every buffer's time.
std::vector<SoundRun> playFor(ToneOutput& output, std::int64_t startNanos, int seconds) {
    std::vector<std::int16_t> samples;
    std::array<std::int16_t, BUFFER> buffer{};
    const int rate = output.sampleRate();
    for (std::int64_t b = 0; b < std::int64_t{seconds} * rate / BUFFER; ++b) {
        output.render(buffer, startNanos + b * BUFFER * NANOS_PER_SECOND / rate);
        samples.insert(samples.end(), buffer.begin(), buffer.end());
    }
    return soundingRuns(samples);
}

// A note that ended seconds before the output starts is played whole when it
// starts, unless the host was told of an absence, even before the start.
TEST(ToneOutput, AnAbsenceToldBeforeTheStartDropsWhatEndedLongBefore) {
    for (const bool told : {false, true}) {
        SCOPED_TRACE(told ? "told" : "not told");
        ToneTimeline timeline;
        const ToneEntry entry = timeline.append(toneStepAt(NOON), {2711, 200, 20});
        ToneOutput output;
        output.attachTones(&timeline);
        if (told) output.resumeAfterAbsence();
        const std::int64_t start = NOON + 5000 * MILLI;
        output.start(48000, BUFFER, start);
        const std::vector<SoundRun> runs = playFor(output, start, 1);
        if (told) {
            EXPECT_TRUE(runs.empty());
        } else {
            expectRunsMatch({entry}, runs, 48000);
        }
    }
}

// Told of an absence, the output drops what is past at its next call only: a
// stall of the audio thread after that drops nothing.
TEST(ToneOutput, AnAbsenceArmsTheDropForTheNextCallOnly) {
    ToneTimeline timeline;
    ToneOutput output;
    output.attachTones(&timeline);
    output.start(48000, BUFFER, NOON);
    output.resumeAfterAbsence();
    std::array<std::int16_t, BUFFER> buffer{};
    output.render(buffer, NOON);
    const ToneEntry entry = timeline.append(toneStepAt(NOON), {2711, 200, 20});
    // The next call comes five seconds later, long after the note's end.
    const std::vector<SoundRun> runs = playFor(output, NOON + 5000 * MILLI, 1);
    expectRunsMatch({entry}, runs, 48000);
}

}  // namespace
}  // namespace keilo::testing
