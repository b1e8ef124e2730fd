#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "core/SoundCue.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "platform/Music.h"
#include "platform/ToneOutput.h"

namespace keilo {
namespace {

constexpr std::int64_t MILLI = 1'000'000;
constexpr std::int64_t NOON = 43'200'000 * MILLI;
constexpr int BUFFER = 256;

// A virtual clock with an audio device beside it: while the program sleeps,
// the device asks the tone output for a buffer whenever it has played the
// last one. `speed` is the device's clock against the host's: 1.05 drains 5%
// more samples per second than it should.
class DeviceHost : public Host {
public:
    DeviceHost(int rate, double speed) : rate_(rate), speed_(speed) { output_.start(rate, BUFFER, now_); }

    void attach(KeyQueue&, const Screen&) override {}
    std::int64_t clockNanos() override { return now_; }
    void pumpEvents() override {}
    void sleepUntil(std::int64_t deadlineNanos) override {
        while (nextCallback() <= deadlineNanos) {
            now_ = std::max(now_, nextCallback());
            callback();
        }
        now_ = std::max(now_, deadlineNanos);
    }
    void waitForInput(std::int64_t deadlineNanos) override { sleepUntil(deadlineNanos); }
    void attachTones(const ToneTimeline* tones) override { output_.attachTones(tones); }

    void sleepFor(std::int64_t nanos) { sleepUntil(now_ + nanos); }
    // The audio thread gets no time until `nanos`, then goes on at its pace.
    void stallUntil(std::int64_t nanos) {
        pacedFrom_ = nanos;
        callbacks_ = 0;
    }
    // The device is closed now and opened anew at `nanos`.
    void reopenAt(std::int64_t nanos) {
        stallUntil(nanos);
        reopenPending_ = true;
    }
    [[nodiscard]] bool outputNeeded() { return output_.needed(now_); }

    [[nodiscard]] std::int64_t bufferNanos() const { return std::int64_t{BUFFER} * 1'000'000'000 / rate_; }
    [[nodiscard]] const std::vector<std::int16_t>& samples() const { return samples_; }
    [[nodiscard]] int rate() const { return rate_; }
    // When the device asked for the buffer holding sample k.
    [[nodiscard]] std::int64_t requestNanos(std::size_t sample) const { return requests_[sample / BUFFER]; }

private:
    [[nodiscard]] std::int64_t nextCallback() const {
        return pacedFrom_ + std::llround(static_cast<double>(callbacks_) * BUFFER * 1e9 / (rate_ * speed_));
    }
    void callback() {
        if (reopenPending_) output_.start(rate_, BUFFER, now_);
        reopenPending_ = false;
        std::array<std::int16_t, BUFFER> buffer{};
        output_.render(buffer, now_);
        samples_.insert(samples_.end(), buffer.begin(), buffer.end());
        requests_.push_back(now_);
        ++callbacks_;
    }

    int rate_;
    double speed_;
    std::int64_t now_ = NOON;
    ToneOutput output_;
    bool reopenPending_ = false;
    std::int64_t pacedFrom_ = NOON;
    std::int64_t callbacks_ = 0;
    std::vector<std::int16_t> samples_;
    std::vector<std::int64_t> requests_;
};

// A stretch of sounding samples and where its wave changes sign.
struct SoundRun {
    std::size_t start = 0;
    std::size_t length = 0;
    std::vector<std::size_t> flips;  // offsets from start
};

std::vector<SoundRun> soundingRuns(const std::vector<std::int16_t>& samples) {
    std::vector<SoundRun> runs;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] == 0) continue;
        if (i == 0 || samples[i - 1] == 0) runs.push_back({i, 0, {}});
        SoundRun& run = runs.back();
        if (run.length > 0 && samples[i] != samples[i - 1]) run.flips.push_back(run.length);
        ++run.length;
    }
    return runs;
}

double samplesIn(std::int64_t nanos, int rate) { return static_cast<double>(nanos) * rate / 1e9; }

double stepsToSamples(std::int64_t fromStep, std::int64_t toStep, int rate) {
    return samplesIn(toneStepStartNanos(toStep) - toneStepStartNanos(fromStep), rate);
}

// Checks that the runs are the sounding parts of `entries`, in order, each
// within one sample of its place relative to the first, each of its length
// and with the half period of its pitch.
void expectRunsMatch(const std::vector<ToneEntry>& entries, const std::vector<SoundRun>& runs, int rate) {
    std::vector<ToneEntry> notes;
    for (const ToneEntry& e : entries) {
        if (!e.isRest() && e.note.soundingSteps > 0) notes.push_back(e);
    }
    ASSERT_EQ(runs.size(), notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const double offset = static_cast<double>(runs[i].start) - static_cast<double>(runs[0].start);
        EXPECT_LT(std::abs(offset - stepsToSamples(notes[0].startStep, notes[i].startStep, rate)), 1.0) << "note " << i;
        const double length = stepsToSamples(notes[i].startStep, notes[i].soundingEndStep(), rate);
        EXPECT_LT(std::abs(static_cast<double>(runs[i].length) - length), 1.0) << "note " << i;
        const double halfPeriod = notes[i].note.divisor * static_cast<double>(rate) / (2.0 * TONE_TIMER_HZ);
        std::size_t previous = 0;
        for (const std::size_t flip : runs[i].flips) {
            EXPECT_GE(static_cast<double>(flip - previous), std::floor(halfPeriod)) << "note " << i;
            EXPECT_LE(static_cast<double>(flip - previous), std::ceil(halfPeriod)) << "note " << i;
            previous = flip;
        }
        EXPECT_LE(std::abs(static_cast<double>(runs[i].flips.size()) - runs[i].length / halfPeriod),
                  1.0 + 1.0 / halfPeriod)
            << "note " << i;
    }
}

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
            SCOPED_TRACE(testing::Message() << c.what << ", group " << g << ", text " << t);
            expectRunsMatch(text.entries, text.runs, c.rate);
            ASSERT_FALSE(text.runs.empty());
            const std::size_t first = text.runs.front().start;
            if (t == 0) {
                // Heard where the clock puts it, behind by the render
                // latency: the device plays a buffer when it asks for the
                // next one.
                const std::int64_t heard = host.requestNanos(first) + host.bufferNanos() +
                                           static_cast<std::int64_t>(static_cast<double>(first % BUFFER) * 1e9 / c.rate);
                const std::int64_t due = toneStepStartNanos(text.entries.front().startStep) +
                                         host.bufferNanos() * 2 + SQUARE_WAVE_TOLERANCE_NANOS;
                EXPECT_LE(std::abs(heard - due), SQUARE_WAVE_TOLERANCE_NANOS + host.bufferNanos());
                continue;
            }
            // A text queued behind another follows it without a gap, unless
            // a fast device has already played the first to its end; then it
            // begins in the first buffer asked for after the call.
            const PlayedText& before = played[g][t - 1];
            const double joined = static_cast<double>(before.runs.front().start) +
                                  stepsToSamples(before.entries.front().startStep, text.entries.front().startStep,
                                                 c.rate);
            std::size_t buffer = 0;
            while (host.requestNanos(buffer * BUFFER) < text.calledNanos) ++buffer;
            EXPECT_GT(static_cast<double>(first), joined - 1);
            EXPECT_LT(static_cast<double>(first), std::max(joined + 1, static_cast<double>(buffer * BUFFER) + 1));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, RenderedCues,
                         ::testing::Values(DeviceCase{"48 kHz", 48000, 1.0}, DeviceCase{"44.1 kHz", 44100, 1.0},
                                           DeviceCase{"22.05 kHz", 22050, 1.0},
                                           DeviceCase{"5% fast device", 48000, 1.05},
                                           DeviceCase{"5% slow device", 48000, 0.95}));

TEST(SquareWaveRenderer, EdgesLandWithinOneSampleOfTheirSteps) {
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
        EXPECT_GE(static_cast<double>(runs[i].start), start) << i;
        EXPECT_LT(static_cast<double>(runs[i].start), start + 1) << i;
        EXPECT_GE(static_cast<double>(runs[i].start + runs[i].length), end) << i;
        EXPECT_LT(static_cast<double>(runs[i].start + runs[i].length), end + 1) << i;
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

// The process stopped for ten seconds in the middle of a note: neither its
// rest nor the notes after it sound when it goes on, and the next cue sounds
// whole and alone.
TEST(SquareWaveRenderer, AfterALongStopWhatIsPastIsDropped) {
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
    const std::size_t tuneNotes = music.timeline().entries().size();
    host.stallUntil(host.clockNanos() + 10'000 * MILLI);
    host.sleepFor(10'000 * MILLI);
    music.playMusic(cueText(CUE_BET));
    music.finish();
    host.sleepFor(300 * MILLI);

    const std::vector<SoundRun> runs = soundingRuns(host.samples());
    ASSERT_GE(runs.size(), 1u);
    EXPECT_EQ(runs[0].start + runs[0].length, beforeStop) << "the note cut by the stop went on after it";
    std::vector<ToneEntry> cue = music.timeline().entries();
    cue.erase(cue.begin(), cue.begin() + static_cast<std::ptrdiff_t>(tuneNotes));
    expectRunsMatch(cue, {runs.begin() + 1, runs.end()}, host.rate());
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
    EXPECT_LT(std::abs(static_cast<double>(runs[1].start - (runs[0].start + runs[0].length)) -
                       stepsToSamples(entries[0].soundingEndStep(), entries[2].startStep, RATE)),
              1.0);
    EXPECT_LT(std::abs(static_cast<double>(runs[2].start - (runs[1].start + runs[1].length)) -
                       stepsToSamples(entries[2].soundingEndStep(), entries[3].startStep, RATE)),
              1.0);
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
    EXPECT_EQ(runs[0].start, 0u);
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
}  // namespace keilo
