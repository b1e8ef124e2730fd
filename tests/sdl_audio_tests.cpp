// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "core/SoundCue.h"
#include "platform/Clock.h"
#include "platform/host/Host.h"
#include "platform/Music.h"
#include "platform/host/ToneOutput.h"
#include "tests/AudioDeviceHost.h"

namespace keilo::testing {
namespace {

struct DeviceCase {
    const char* what;
    int rate;
    double speed;
};

class RenderedCues : public ::testing::TestWithParam<DeviceCase> {};

// One text as it was played: when it was called and what it queued.
struct PlayedText {
    std::int64_t calledNanos = 0;
    std::vector<ToneEntry> entries;
    std::vector<SoundRun> runs;
};

TEST_P(RenderedCues, NotesKeepTheirPlaceLengthAndPitch) {
    const DeviceCase& c = GetParam();
    DeviceHost host(c.rate, c.speed);
    Clock clock{host};
    MusicPlayer music{host, clock};
    host.sleepFor(100 * MILLI);

    // Cues in groups played back to back, a silence after each group.
    const std::vector<std::vector<SoundCue>> groups = {
        {CUE_DIE}, {CUE_BET}, {CUE_WIN}, {CUE_LOSS}, {CUE_DIE, CUE_DIE}, {CUE_WIN, CUE_BET}, {CUE_LOSS, CUE_LOSS},
    };
    std::vector<std::vector<PlayedText>> played;
    for (const std::vector<SoundCue>& group : groups) {
        played.emplace_back();
        for (const SoundCue cue : group) {
            const std::size_t known = music.timeline().entries().size();
            const std::int64_t called = host.clockNanos();
            music.playMusic(cueText(cue));
            const std::vector<ToneEntry> all = music.timeline().entries();
            played.back().push_back({called, {all.begin() + static_cast<std::ptrdiff_t>(known), all.end()}, {}});
        }
        music.finish();
        host.sleepFor(700 * MILLI);
    }

    // Hand the runs out to the texts in order.
    const std::vector<SoundRun> runs = soundingRuns(host.samples());
    std::size_t nextRun = 0;
    for (std::vector<PlayedText>& group : played) {
        for (PlayedText& text : group) {
            for (std::size_t i = 0; i < text.entries.size() && nextRun < runs.size(); ++i) {
                text.runs.push_back(runs[nextRun++]);
            }
        }
    }
    ASSERT_EQ(nextRun, runs.size());

    for (std::size_t g = 0; g < played.size(); ++g) {
        for (std::size_t t = 0; t < played[g].size(); ++t) {
            const PlayedText& text = played[g][t];
            SCOPED_TRACE(::testing::Message() << c.what << ", group " << g << ", text " << t);
            expectRunsMatch(text.entries, text.runs, c.rate);
            ASSERT_FALSE(text.runs.empty());
            const double first = text.runs.front().start;
            if (t == 0) {
                // Heard where the clock puts it, behind by the render latency.
                EXPECT_LE(std::abs(host.heardNanos(first) - host.dueNanos(text.entries.front().startStep)),
                          SQUARE_WAVE_TOLERANCE_NANOS + host.bufferNanos());
                continue;
            }
            // A text queued behind another follows it without a gap, unless
            // a fast device has already played the first to its end; then it
            // begins in the first buffer asked for after the call.
            const PlayedText& before = played[g][t - 1];
            // The samples of a buffer stand for instants an edge's reach
            // before those worked out when it is asked for.
            const double joined = before.runs.front().start +
                                  stepsToSamples(before.entries.front().startStep, text.entries.front().startStep,
                                                 c.rate);
            std::size_t buffer = 0;
            while (host.requestNanos(buffer * BUFFER) < text.calledNanos) ++buffer;
            EXPECT_GT(first, joined - EDGE_TOLERANCE_SAMPLES);
            EXPECT_LT(first, std::max(joined, static_cast<double>(buffer * BUFFER + SQUARE_WAVE_EDGE_HALF_SAMPLES)) +
                                 EDGE_TOLERANCE_SAMPLES);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, RenderedCues,
                         ::testing::Values(DeviceCase{"48 kHz", 48000, 1.0}, DeviceCase{"44.1 kHz", 44100, 1.0},
                                           DeviceCase{"22.05 kHz", 22050, 1.0},
                                           DeviceCase{"5% fast device", 48000, 1.05},
                                           DeviceCase{"5% slow device", 48000, 0.95}));

TEST(SquareWaveRenderer, NotesStartAndEndAtTheirInstants) {
    // With a device that keeps time, one mapping holds for the whole run.
    constexpr int RATE = 44100;
    DeviceHost host(RATE, 1.0);
    Clock clock{host};
    MusicPlayer music{host, clock};
    host.sleepFor(300 * MILLI);
    music.playMusic(cueText(CUE_LOSS));
    host.sleepFor(2000 * MILLI);
    music.playMusic(cueText(CUE_WIN));
    music.finish();
    host.sleepFor(100 * MILLI);

    // Sample 0 stands for the first request's instant less the latency.
    const std::int64_t origin = NOON - host.bufferNanos() - SQUARE_WAVE_TOLERANCE_NANOS;
    const std::vector<SoundRun> runs = soundingRuns(host.samples());
    const std::vector<ToneEntry> entries = music.timeline().entries();
    ASSERT_EQ(runs.size(), entries.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const double start = samplesIn(toneStepStartNanos(entries[i].startStep) - origin, RATE);
        const double end = samplesIn(toneStepStartNanos(entries[i].soundingEndStep()) - origin, RATE);
        EXPECT_NEAR(runs[i].start, start, EDGE_TOLERANCE_SAMPLES) << i;
        EXPECT_NEAR(runs[i].end, end, EDGE_TOLERANCE_SAMPLES) << i;
    }
}

TEST(SquareWaveRenderer, AfterAStallTheDueNotePlaysWhole) {
    DeviceHost host(48000, 1.0);
    Clock clock{host};
    MusicPlayer music{host, clock};
    host.sleepFor(100 * MILLI);
    host.stallUntil(host.clockNanos() + 300 * MILLI);
    music.playMusic(cueText(CUE_WIN));
    music.finish();
    host.sleepFor(500 * MILLI);
    expectRunsMatch(music.timeline().entries(), soundingRuns(host.samples()), 48000);
}

TEST(SquareWaveRenderer, ResetCutsTheSoundAtTheTick) {
    constexpr int RATE = 48000;
    DeviceHost host(RATE, 1.0);
    Clock clock{host};
    MusicPlayer music{host, clock};
    host.sleepFor(100 * MILLI);
    music.playMusic("MBL1CD");
    host.sleepFor(200 * MILLI);
    music.resetMusic();
    host.sleepFor(500 * MILLI);
    const std::vector<ToneEntry> entries = music.timeline().entries();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_LT(entries[0].note.soundingSteps, 1020);
    expectRunsMatch(entries, soundingRuns(host.samples()), RATE);
}

TEST(SquareWaveRenderer, RestsAndSilentStepsAreSilent) {
    constexpr int RATE = 48000;
    DeviceHost host(RATE, 1.0);
    Clock clock{host};
    MusicPlayer music{host, clock};
    host.sleepFor(100 * MILLI);
    music.playMusic("L16 C P8 MS D ML E");
    music.finish();
    host.sleepFor(100 * MILLI);
    const std::vector<ToneEntry> entries = music.timeline().entries();
    ASSERT_EQ(entries.size(), 4u);
    const std::vector<SoundRun> runs = soundingRuns(host.samples());
    expectRunsMatch(entries, runs, RATE);
    ASSERT_EQ(runs.size(), 3u);
    // The C's silent eighth, the rest and the staccato half of the D.
    EXPECT_NEAR(runs[1].start - runs[0].end, stepsToSamples(entries[0].soundingEndStep(), entries[2].startStep, RATE),
                EDGE_TOLERANCE_SAMPLES);
    EXPECT_NEAR(runs[2].start - runs[1].end, stepsToSamples(entries[2].soundingEndStep(), entries[3].startStep, RATE),
                EDGE_TOLERANCE_SAMPLES);
}

TEST(SquareWaveRenderer, NoteAlreadyDueWhenTheOutputStartsPlaysWhole) {
    constexpr int RATE = 48000;
    ToneTimeline timeline;
    const ToneEntry entry = timeline.append(toneStepAt(NOON), {2711, 200, 20});
    SquareWaveRenderer renderer(RATE, 10 * MILLI, 4 * MILLI);
    std::array<ToneEntry, 4> window{};
    const std::size_t count = timeline.copyEntriesEndingAfter(renderer.neededFromStep(), window);
    std::vector<std::int16_t> out(RATE / 2);
    renderer.render(out, toneStepStartNanos(entry.startStep) + 150 * MILLI, {window.data(), count});
    const std::vector<SoundRun> runs = soundingRuns(out);
    ASSERT_EQ(runs.size(), 1u);
    // Its first edge is worked out first, and its rise handed out first.
    EXPECT_NEAR(runs[0].start, SQUARE_WAVE_EDGE_HALF_SAMPLES, EDGE_TOLERANCE_SAMPLES);
    expectRunsMatch({entry}, runs, RATE);
}

TEST(SquareWaveRenderer, StaysSilentWithoutATimeline) {
    SquareWaveRenderer renderer(48000, 10 * MILLI, 4 * MILLI);
    std::vector<std::int16_t> out(4096, 1);
    renderer.render(out, NOON, {});
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 4096);
    EXPECT_TRUE(renderer.renderedUpTo(toneStepAt(NOON - 10 * MILLI)));
}

// An output closed in silence and opened again for the next cue plays the
// new cue in its places and nothing of the old one again; it is needed while
// notes are due and for the linger after the last one, not in silence.
TEST(ToneOutput, ReopenedForTheNextCuePlaysItAndNothingAgain) {
    constexpr int RATE = 48000;
    DeviceHost host(RATE, 1.0);
    Clock clock{host};
    MusicPlayer music{host, clock};
    EXPECT_TRUE(host.outputNeeded()) << "for the linger after it starts";
    music.playMusic(cueText(CUE_BET));
    EXPECT_TRUE(host.outputNeeded());
    music.finish();
    host.sleepFor(TONE_OUTPUT_LINGER_NANOS / 2);
    EXPECT_TRUE(host.outputNeeded());
    host.sleepFor(TONE_OUTPUT_LINGER_NANOS);
    EXPECT_FALSE(host.outputNeeded());
    const std::size_t betSamples = host.samples().size();
    const std::vector<ToneEntry> bet = music.timeline().entries();

    // Closed: the win cue is queued before the device runs again, and is due
    // before it does: it plays whole once the device asks.
    host.reopenAt(host.clockNanos() + 2 * TONE_OUTPUT_LINGER_NANOS);
    host.sleepFor(TONE_OUTPUT_LINGER_NANOS);
    music.playMusic(cueText(CUE_WIN));
    EXPECT_TRUE(host.outputNeeded());
    music.finish();
    host.sleepFor(3 * TONE_OUTPUT_LINGER_NANOS);
    std::vector<ToneEntry> win = music.timeline().entries();
    win.erase(win.begin(), win.begin() + static_cast<std::ptrdiff_t>(bet.size()));

    const std::vector<std::int16_t>& samples = host.samples();
    expectRunsMatch(bet, soundingRuns({samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(betSamples)}),
                    RATE);
    expectRunsMatch(win, soundingRuns({samples.begin() + static_cast<std::ptrdiff_t>(betSamples), samples.end()}),
                    RATE);
}

}  // namespace
}  // namespace keilo::testing
