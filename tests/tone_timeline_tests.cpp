// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/SoundCue.h"
#include "platform/Clock.h"
#include "platform/host/Host.h"
#include "platform/Music.h"
#include "platform/ToneTimeline.h"

namespace keilo {
namespace {

// A host whose clock moves only when the program sleeps (to the deadline,
// at once) or when the test moves it.
class VirtualHost : public Host {
public:
    void attach(KeyQueue&, const Screen&) override {}
    std::int64_t clockNanos() override { return now; }
    void pumpEvents() override {}
    // Every deadline is recorded, even one already past, so tests can count sleeps as well as
    // compare them. A past deadline leaves the clock alone, since time must not run backwards.
    void sleepUntil(std::int64_t deadlineNanos) override {
        sleeps.push_back(deadlineNanos);
        if (deadlineNanos > now) now = deadlineNanos;
    }
    // No key ever arrives here, so waiting for input amounts to sleeping through to the deadline.
    void waitForInput(std::int64_t deadlineNanos) override { sleepUntil(deadlineNanos); }
    void attachTones(const ToneTimeline* tones) override { attached = tones; }

    // Puts the clock `nanosIntoStep` into tone step `step`.
    void moveToStep(std::int64_t step, std::int64_t nanosIntoStep = 1000) {
        // The default offset puts the clock just inside the step instead of on its first
        // nanosecond, so a result computed from the call's time must first be mapped back to a
        // step. Unlike a sleep, this can also move the clock backwards.
        now = toneStepStartNanos(step) + nanosIntoStep;
    }
    [[nodiscard]] std::int64_t step() const { return toneStepAt(now); }

    std::int64_t now = 0;
    std::vector<std::int64_t> sleeps;
    // Not owned: it points into the player that attached it and is null once that player is gone.
    const ToneTimeline* attached = nullptr;
};

// Noon, 5 steps into a clock tick.
constexpr std::int64_t NOON_TICK = 786'432;
// The offset keeps the starting point off a tick boundary, so a wait for the next tick is a real
// wait of part of a tick.
constexpr std::int64_t NOON_STEP = NOON_TICK * TONE_STEPS_PER_TICK + 5;

// Each test gets its own player and a clock at NOON_STEP. The constructor body runs after the
// members are built, so the player is created at time 0 and only then is the clock moved to noon.
class MusicTimeline : public ::testing::Test {
protected:
    MusicTimeline() { host.moveToStep(NOON_STEP); }

    // Returns a copy, so a test can keep the list from before a reset and compare it with the one
    // after.
    [[nodiscard]] std::vector<ToneEntry> entries() const { return music.timeline().entries(); }

    // Plays a note and lets it end long enough ago that the generator has
    // shut down again.
    void playAndFallSilent() {
        music.playMusic("l50c");
        host.moveToStep(music.timeline().shutdownStep() + 100);
    }

    // Declaration order matters: the player uses the host, the clock and the error text, so it
    // must be built after them and destroyed before them. Its destructor still calls the host to
    // detach the timeline.
    VirtualHost host;
    Clock clock{host};
    // Every reported line, each with its line end.
    std::string errors;
    MusicPlayer music{host, clock, [this](std::string_view line) { (errors += line) += '\n'; }};
};

TEST(ToneSteps, MapToNanosExactlyAndAgreeWithTheClockTicks) {
    // 59659 steps are exactly 102.4 s.
    EXPECT_EQ(toneStepStartNanos(59'659), 102'400'000'000);
    // 102.4 s / 59659 is about 1716421.66 ns, and a step starts at the first whole nanosecond not
    // before that point, hence the rounding up. Rounded down to 1716421, the time would still map
    // to step 0 and the round trip below would fail.
    EXPECT_EQ(toneStepStartNanos(1), 1'716'422);
    for (const std::int64_t step : {std::int64_t{1}, std::int64_t{31}, std::int64_t{59'658}, std::int64_t{59'660},
                                    std::int64_t{50'339'000}, std::int64_t{100'678'123}}) {
        EXPECT_EQ(toneStepAt(toneStepStartNanos(step)), step);
        EXPECT_EQ(toneStepAt(toneStepStartNanos(step) - 1), step - 1);
    }
    for (const std::int64_t tick : {std::int64_t{0}, std::int64_t{1}, std::int64_t{17}, NOON_TICK,
                                    std::int64_t{1'573'039}, std::int64_t{3'146'000}}) {
        // Tick starts must agree to the nanosecond, or a sleep until a tick could end in the tone
        // step before it.
        EXPECT_EQ(toneStepStartNanos(tick * TONE_STEPS_PER_TICK), Clock::tickStartNanos(tick)) << tick;
    }
}

TEST_F(MusicTimeline, FirstTextStartsOneStepAfterTheNextClockTick) {
    EXPECT_EQ(host.attached, &music.timeline());
    music.playMusic(cueText(CUE_DIE));
    const std::int64_t tick = (NOON_TICK + 1) * TONE_STEPS_PER_TICK;
    // The note sounds for 21 steps and is silent for 2, so it ends 23 steps after its start.
    ASSERT_EQ(entries(), (std::vector<ToneEntry>{{tick + 1, {18078, 21, 2}}}));
    // playMusic waits for the tick, then for the note to have 10 steps left.
    EXPECT_EQ(host.sleeps, (std::vector<std::int64_t>{toneStepStartNanos(tick), toneStepStartNanos(tick + 12)}));
    // The note starts at tick + 1 and has 10 sounding steps left after 21 - 10 = 11 of them, which
    // gives tick + 12.
    EXPECT_EQ(host.now, toneStepStartNanos(tick + 12));
}

struct WaitCase {
    SoundCue cue;
    std::size_t entries;
    // From the start of the first note to the end of the last, silent parts included.
    std::int64_t totalSteps;
    // Steps from the start of the first note to the moment playMusic returns.
    std::int64_t returnAfterStart;
};

class CallerWaits : public MusicTimeline, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(CallerWaits, ReturnWhenTheLastNoteHasTenStepsToSound) {
    const WaitCase& c = GetParam();
    music.playMusic(cueText(c.cue));
    const std::vector<ToneEntry> played = entries();
    ASSERT_EQ(played.size(), c.entries);
    for (std::size_t i = 1; i < played.size(); ++i) {
        EXPECT_EQ(played[i].startStep, played[i - 1].endStep()) << "gap before note " << i;
    }
    const std::int64_t start = played.front().startStep;
    EXPECT_EQ(played.back().endStep() - start, c.totalSteps);
    EXPECT_EQ(host.now, toneStepStartNanos(start + c.returnAfterStart));
    // nextTickStep gives the tick strictly after its argument, and the generator runs one more
    // whole tick from there. With 32 steps to a tick, a note starting at tick + 1 and lasting 23
    // steps ends at tick + 24, so the shutdown is at tick + 64.
    EXPECT_EQ(music.timeline().shutdownStep(), nextTickStep(start + c.totalSteps) + TONE_STEPS_PER_TICK);
}

// CUE_WIN is ten notes of 23 steps: 230 in all, with the return 11 steps into the tenth, at 9 * 23
// + 11 = 218. CUE_LOSS returns 1395 - 1356 = 39 steps before its end, 10 of them sounding and 29
// silent.
INSTANTIATE_TEST_SUITE_P(Cues, CallerWaits,
                         ::testing::Values(WaitCase{CUE_DIE, 1, 23, 11}, WaitCase{CUE_BET, 1, 23, 11},
                                           WaitCase{CUE_WIN, 10, 230, 218}, WaitCase{CUE_LOSS, 9, 1395, 1356}));

TEST_F(MusicTimeline, FullQueueKeepsTheCallerWaitingUntilTheGeneratorTakesAnEntry) {
    music.playMusic(cueText(CUE_WIN));
    const std::int64_t tick = (NOON_TICK + 1) * TONE_STEPS_PER_TICK;
    const std::int64_t start = tick + 1;
    // The ninth note waits for the first to be taken, the tenth for the second.
    EXPECT_EQ(host.sleeps, (std::vector<std::int64_t>{toneStepStartNanos(tick), toneStepStartNanos(start),
                                                      toneStepStartNanos(start + 23),
                                                      toneStepStartNanos(start + 218)}));
}

TEST_F(MusicTimeline, ForegroundTextsInARowLeaveNoGap) {
    music.playMusic(cueText(CUE_WIN));
    const std::int64_t firstEnd = entries().back().endStep();
    music.playMusic(cueText(CUE_DIE));
    const ToneEntry die = entries().back();
    // The first call returns while its last note still sounds, so the second text is queued in
    // time to follow on directly, with no wait for a tick.
    EXPECT_EQ(die.startStep, firstEnd);
    EXPECT_EQ(host.now, toneStepStartNanos(die.startStep + 11));
}

TEST_F(MusicTimeline, TextWithoutNotesWaitsOutALongSilentPart) {
    music.playMusic(cueText(CUE_LOSS));
    const ToneEntry last = entries().back();
    // One step into the silent part, which in this cue is longer than 10 steps, so there is still
    // something to wait for.
    host.moveToStep(last.soundingEndStep() + 1);
    // The text adds no entry, yet the call still waits until the silent part has 10 steps left.
    music.playMusic("T60");
    EXPECT_EQ(host.now, toneStepStartNanos(last.endStep() - 10));
}

struct RestartCase {
    const char* when;
    std::int64_t afterEnd;  // steps after the last entry ended; -1: at the shutdown step
    // Chooses what afterEnd counts from: the shutdown step if true, the end of the last entry if
    // false. In both cases -1 means one step before that point.
    bool atShutdown;
    std::int64_t stepsToStart;  // from the call's step to the new entry's start
};

// Names the case in test listings by its description rather than its bytes.
void PrintTo(const RestartCase& c, std::ostream* out) { *out << c.when; }

class GeneratorRestart : public MusicTimeline, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(GeneratorRestart, IdleStartsAtTheNextStepShutDownAtTheNextTick) {
    const RestartCase& c = GetParam();
    music.playMusic(cueText(CUE_DIE));
    const std::int64_t end = entries().back().endStep();
    const std::int64_t shutdown = music.timeline().shutdownStep();
    ASSERT_EQ(shutdown, nextTickStep(end) + TONE_STEPS_PER_TICK);
    const std::int64_t callStep = c.atShutdown ? shutdown + c.afterEnd : end + c.afterEnd;
    host.moveToStep(callStep);
    music.playMusic(cueText(CUE_DIE));
    // A generator still running starts the note at the next step. Once shut down it waits for a
    // tick and starts one step later: 1000 steps after the shutdown is 31 ticks and 8 steps, so
    // the next tick is 24 steps away and the note starts after 25.
    EXPECT_EQ(entries().back().startStep - callStep, c.stepsToStart) << c.when;
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, GeneratorRestart,
    ::testing::Values(RestartCase{"in the last silent step", -1, false, 1},
                      RestartCase{"right after the end", 0, false, 1},
                      RestartCase{"one step before shutting down", -1, true, 1},
                      // The shutdown step is a tick: the next tick is a whole tick later.
                      RestartCase{"at the shutdown", 0, true, TONE_STEPS_PER_TICK + 1},
                      RestartCase{"long after", 1000, true, 24 + 1}));

TEST_F(MusicTimeline, TextAfterLongSilenceWaitsForTheNextTick) {
    playAndFallSilent();
    const std::int64_t call = host.step();
    // Marks where this call's sleeps begin, since the earlier note has already left some in the
    // list.
    const std::size_t sleepsBefore = host.sleeps.size();
    music.playMusic(cueText(CUE_BET));
    const std::int64_t tick = nextTickStep(call);
    EXPECT_EQ(entries().back().startStep, tick + 1);
    EXPECT_EQ(host.sleeps[sleepsBefore], toneStepStartNanos(tick));
}

TEST_F(MusicTimeline, BackgroundTextReturnsAfterReading) {
    music.playMusic("MBL1CDE");
    const std::int64_t tick = (NOON_TICK + 1) * TONE_STEPS_PER_TICK;
    // The three notes fit in the queue, so the only wait is the one for the starting tick.
    EXPECT_EQ(host.now, toneStepStartNanos(tick));
    EXPECT_EQ(entries().size(), 3u);
    EXPECT_TRUE(music.state().background);
}

TEST_F(MusicTimeline, ResetCutsThePlayingNoteAtTheNextTickAndDropsTheQueue) {
    music.playMusic("MBL1CDE");
    const ToneEntry first = entries().front();
    host.moveToStep(first.startStep + 100);
    music.resetMusic();
    // The first note starts at tick + 1, so the reset comes at tick + 101 and the cut falls on
    // tick + 128, leaving 127 sounding steps.
    const std::int64_t cut = nextTickStep(first.startStep + 100);
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries().front().endStep(), cut);
    EXPECT_EQ(entries().front().note.soundingSteps, cut - first.startStep);
    // After a reset the generator stops at the cut itself, without the extra tick it runs after a
    // text that ends normally.
    EXPECT_EQ(music.timeline().shutdownStep(), cut);
    EXPECT_EQ(music.state(), MusicState{});

    // A text right after the reset starts with the generator, not behind
    // the cut note.
    music.playMusic(cueText(CUE_DIE));
    // The clock is still before the cut here, but the new text waits for that tick and starts one
    // step after it, as on a generator that is off.
    EXPECT_EQ(entries().back().startStep, cut + 1);
    EXPECT_EQ(host.now, toneStepStartNanos(cut + 12));
}

TEST_F(MusicTimeline, ResetCutsInTheSilentPartToo) {
    music.playMusic("MBL1C");
    const ToneEntry note = entries().front();
    host.moveToStep(note.soundingEndStep() + 3);
    music.resetMusic();
    const std::int64_t cut = nextTickStep(note.soundingEndStep() + 3);
    // The sounding part was already over, so the cut shortens only the silent part.
    EXPECT_EQ(entries().front().note.soundingSteps, note.note.soundingSteps);
    EXPECT_EQ(entries().front().endStep(), cut);
}

TEST_F(MusicTimeline, ResetWhileShutDownChangesNothingButTheState) {
    playAndFallSilent();
    const std::vector<ToneEntry> before = entries();
    const std::int64_t shutdown = music.timeline().shutdownStep();
    // Settings without notes: they change the state but queue nothing, so the reset has a state to
    // restore and no entry to cut.
    music.playMusic("T60O1MS");
    music.resetMusic();
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(music.timeline().shutdownStep(), shutdown);
    EXPECT_EQ(music.state(), MusicState{});
}

TEST_F(MusicTimeline, FinishWaitsForTheLastSilentStep) {
    music.playMusic(cueText(CUE_WIN));
    music.finish();
    // playMusic returned with 10 sounding and 2 silent steps to go; finish waits out those 12.
    EXPECT_EQ(host.now, toneStepStartNanos(entries().back().endStep()));
    const std::size_t sleeps = host.sleeps.size();
    music.finish();
    // With nothing left to play, finish must not call the host at all, since even a past deadline
    // would be recorded.
    EXPECT_EQ(host.sleeps.size(), sleeps);
}

TEST_F(MusicTimeline, RejectedTextPlaysWhatWasQueuedThenEndsTheProgram) {
    try {
        music.playMusic("L50CC X");
        FAIL() << "the text was accepted";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.status, 5);
    }
    const std::vector<ToneEntry> played = entries();
    // Both notes before the X were queued while the text was being read, and they play to their
    // end before the exception leaves playMusic.
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(host.now, toneStepStartNanos(played.back().endStep()));
    // Characters count from 1 and the space counts too, so the X is number 7.
    EXPECT_EQ(errors, "keilo: error 5: music text \"L50CC X\" rejected at character 7\n");
}

TEST_F(MusicTimeline, RejectedTextWithNothingQueuedEndsAtOnce) {
    const std::int64_t before = host.now;
    EXPECT_THROW(music.playMusic("o9"), ProgramEnd);
    // No note came before the bad character, so there is nothing to wait for and the clock does
    // not move.
    EXPECT_EQ(host.now, before);
    EXPECT_EQ(errors, "keilo: error 5: music text \"o9\" rejected at character 2\n");
}

TEST(MusicPlayerLifetime, TakesItsTimelineBackFromTheHost) {
    VirtualHost host;
    Clock clock{host};
    {
        MusicPlayer music{host, clock};
        EXPECT_EQ(host.attached, &music.timeline());
    }
    // The destructor detaches the timeline, so the host is not left with a pointer to a destroyed
    // object.
    EXPECT_EQ(host.attached, nullptr);
}

TEST(ToneTimeline, RefusesANinthWaitingEntry) {
    ToneTimeline timeline;
    // All appends happen at step 100, before the first entry starts, so none is taken and the
    // queue fills up.
    for (std::size_t i = 0; i < TONE_QUEUE_CAPACITY; ++i) timeline.append(100, {1000, 10, 1});
    EXPECT_THROW(timeline.append(100, {1000, 10, 1}), std::logic_error);
    const std::int64_t firstStart = timeline.entries().front().startStep;
    EXPECT_EQ(timeline.nextTakeStep(100), firstStart);
    // An entry leaves the queue at its start step, so by then one place is free again. This is the
    // step a caller with a full queue has to wait for.
    EXPECT_NO_THROW(timeline.append(firstStart, {1000, 10, 1}));
}

}  // namespace
}  // namespace keilo
