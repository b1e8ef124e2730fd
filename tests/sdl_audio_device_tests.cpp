// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/Clock.h"
#include "platform/host/ToneOutput.h"
#include "platform/ToneTimeline.h"
#include "platform/host/sdl/AbsenceWatch.h"
#include "platform/host/sdl/SdlAudio.h"

namespace keilo {
namespace {

constexpr std::int64_t MILLI = 1'000'000;

struct LookCase {
    const char* what;
    std::int64_t lateMillis;         // how long after it was due the look came; -1: not scheduled
    std::int64_t clocksApartMillis;  // growth of CLOCK_BOOTTIME against CLOCK_MONOTONIC
    bool away;
};

class AbsenceLooks : public ::testing::TestWithParam<LookCase> {};

TEST_P(AbsenceLooks, AStopAFreezeOrASleepIsAnAbsenceASlowDeviceIsNot) {
    const LookCase& c = GetParam();
    constexpr std::int64_t BOOTED = 7'000 * MILLI;
    constexpr std::int64_t DUE = 90'000 * MILLI;
    AbsenceWatch watch(BOOTED);
    const std::int64_t due = c.lateMillis < 0 ? AbsenceWatch::ABSENCE_WATCH_UNSCHEDULED : DUE;
    const std::int64_t now = DUE + std::max<std::int64_t>(c.lateMillis, 0) * MILLI;
    EXPECT_EQ(watch.awaySinceLastLook(now, due, BOOTED + c.clocksApartMillis * MILLI), c.away);
    // Told once: the next look, on time, is not away.
    EXPECT_FALSE(watch.awaySinceLastLook(now + 100 * MILLI, now + 100 * MILLI, BOOTED + c.clocksApartMillis * MILLI));
}

INSTANTIATE_TEST_SUITE_P(
    Looks, AbsenceLooks,
    ::testing::Values(LookCase{"OnTime", 0, 0, false},
                      // A busy machine wakes a timer late by a little.
                      LookCase{"ALittleLate", 40, 0, false}, LookCase{"LateShortOfAnAbsence", 300, 0, false},
                      // Stopped or frozen: the look comes late by as long.
                      LookCase{"StoppedOrFrozen", 301, 0, true}, LookCase{"StoppedLong", 3'000'000, 0, true},
                      // A wake long after the last look tells nothing: it
                      // was not waited for on a timer.
                      LookCase{"UnscheduledLongAfter", -1, 0, false},
                      // The two clocks read one after the other differ by a little.
                      LookCase{"ClocksReadApart", 0, 1, false}, LookCase{"ShortOfASleep", 0, 100, false},
                      LookCase{"Slept", 0, 101, true}, LookCase{"SleptLong", -1, 3'600'000, true},
                      LookCase{"StoppedAndSlept", 5'000, 5'000, true}),
    [](const ::testing::TestParamInfo<LookCase>& info) { return std::string(info.param.what); });

// SdlAudio on SDL's dummy device, which asks for samples in real time, with
// a clock of the test's own: a jump of the clock is a device that did not
// ask for samples for that long.
class DummyDeviceAudio : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        audio_ = std::make_unique<SdlAudio>([this] { return clockNanos(); });
        audio_->tend(now_);
        ASSERT_TRUE(audio_->awaitFirstOpening(5'000 * MILLI));
        audio_->attachTones(&tones_);
        audio_->setFillHook([this](std::span<const std::int16_t> samples, std::int64_t) {
            for (const std::int16_t sample : samples) {
                if (sample != 0) sounding_.fetch_add(1);
            }
            buffers_.fetch_add(1);
        });
        awaitBuffers(2);
    }
    void TearDown() override {
        audio_.reset();
        unsetenv("SDL_AUDIODRIVER");
    }

    void awaitBuffers(int count) {
        const int until = buffers_.load() + count;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (buffers_.load() < until && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GE(buffers_.load(), until) << "the dummy device stopped asking for samples";
    }

    // A bet cue's note queued now, and the device held up for `heldMillis`.
    void queueANoteAndHoldTheDevice(std::int64_t heldMillis) {
        tones_.append(toneStepAt(now_.load()), ToneNote{3389, 21, 2});
        now_ += heldMillis * MILLI;
        // The note lasts 14 buffers of 128 samples.
        awaitBuffers(40);
    }

    // The test's clock, which moves only when the test moves it, or with
    // the steady clock as well once told to follow it.
    std::int64_t clockNanos() const {
        const std::int64_t since = followingFrom_.load();
        return now_.load() + (since == 0 ? 0 : steadyNanos() - since);
    }
    static std::int64_t steadyNanos() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    std::atomic<std::int64_t> now_{43'200'000 * MILLI};
    std::atomic<std::int64_t> followingFrom_{0};
    ToneTimeline tones_;
    std::unique_ptr<SdlAudio> audio_;
    std::atomic<int> buffers_{0};
    std::atomic<int> sounding_{0};
};

TEST_F(DummyDeviceAudio, ANoteHeldUpBySlowDeviceIsPlayedWhole) {
    queueANoteAndHoldTheDevice(5'000);
    // 21 steps of 2048 / 1193180 s at 48 kHz, to within a millisecond.
    EXPECT_NEAR(sounding_.load(), 1730, 48);
}

// Stops the whole test process for `millis` from a child of its own, and
// continues it: as a SIGSTOP from outside, or a frozen cgroup, would.
void stopThisProcessFor(int millis) {
    const pid_t self = getpid();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        kill(self, SIGSTOP);
        const timespec pause{millis / 1000, static_cast<long>(millis % 1000) * 1'000'000};
        nanosleep(&pause, nullptr);
        kill(self, SIGCONT);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
}

// The clock runs on through a stop of the process: the note queued just
// before it ended long before the process went on, and is not played late.
TEST_F(DummyDeviceAudio, ANoteDueLongBeforeTheProcessContinuedIsDropped) {
    followingFrom_ = steadyNanos();
    tones_.append(toneStepAt(clockNanos() + 300 * MILLI), ToneNote{3389, 21, 2});
    stopThisProcessFor(2'000);
    awaitBuffers(40);
    EXPECT_EQ(sounding_.load(), 0);
}

// A SIGCONT sent to a process that was never stopped is no absence: the
// note held up meanwhile by a slow device plays whole.
TEST_F(DummyDeviceAudio, AStraySigcontDropsNothing) {
    std::raise(SIGCONT);
    queueANoteAndHoldTheDevice(5'000);
    EXPECT_NEAR(sounding_.load(), 1730, 48);
}

TEST_F(DummyDeviceAudio, ANoteDueJustBeforeTheProcessContinuedIsPlayed) {
    followingFrom_ = steadyNanos();
    tones_.append(toneStepAt(clockNanos() + 300 * MILLI), ToneNote{3389, 21, 2});
    stopThisProcessFor(500);
    awaitBuffers(40);
    EXPECT_NEAR(sounding_.load(), 1730, 48);
}

// Waits up to five seconds for the device thread to have the device open
// or closed.
bool awaitDevice(SdlAudio& audio, bool open) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (audio.deviceOpen() != open && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return audio.deviceOpen() == open;
}

// A key opens the device at once and keeps it open, with no cue, until
// SDL_AUDIO_PLAYING_NANOS after the last key; the host is told when to close it.
TEST_F(DummyDeviceAudio, AKeyKeepsTheDeviceOpenForAWhile) {
    now_ += 3 * TONE_OUTPUT_LINGER_NANOS / 2;
    audio_->tend(now_);
    ASSERT_TRUE(awaitDevice(*audio_, false));
    EXPECT_EQ(audio_->nextTendNanos(now_), SDL_AUDIO_NEVER);

    const std::int64_t key = now_;
    audio_->keyPressed(key);
    EXPECT_TRUE(awaitDevice(*audio_, true));
    EXPECT_EQ(audio_->nextTendNanos(key), key + SDL_AUDIO_PLAYING_NANOS);
    now_ = key + SDL_AUDIO_PLAYING_NANOS - MILLI;
    audio_->tend(now_);
    EXPECT_TRUE(audio_->deviceOpen());

    // A second key moves the end on.
    audio_->keyPressed(now_);
    EXPECT_EQ(audio_->nextTendNanos(now_), now_ + SDL_AUDIO_PLAYING_NANOS);
    now_ += SDL_AUDIO_PLAYING_NANOS;
    EXPECT_EQ(audio_->nextTendNanos(now_), now_);
    audio_->tend(now_);
    EXPECT_EQ(audio_->nextTendNanos(now_), SDL_AUDIO_NEVER);
    EXPECT_TRUE(awaitDevice(*audio_, false));
}

}  // namespace
}  // namespace keilo
