#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "core/SoundCue.h"
#include "platform/Clock.h"
#include "platform/Music.h"
#include "platform/SquareWave.h"
#include "platform/ToneOutput.h"
#include "tests/AudioDeviceHost.h"

namespace keilo::testing {
namespace {

// The entries of `all` after the first `from`.
std::vector<ToneEntry> entriesFrom(const std::vector<ToneEntry>& all, std::size_t from) {
    return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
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
    const std::size_t last = runs[runs.size() - texts.back().size()].start;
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
    ASSERT_EQ(runsBeforeStop[0].start + runsBeforeStop[0].length, beforeStop) << "the first note was not sounding";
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
        EXPECT_EQ(runs[0].start + runs[0].length, beforeStop) << "the note cut by the stop went on after it";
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
