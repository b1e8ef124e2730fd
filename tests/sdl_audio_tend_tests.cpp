// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/host/ToneOutput.h"
#include "platform/ToneTimeline.h"
#include "platform/host/sdl/SdlAudio.h"

namespace keilo {
namespace {

constexpr std::int64_t MILLI = 1'000'000;
constexpr std::int64_t NOON = 43'200'000 * MILLI;

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// When a waiting host must wake to tend the sound device, on SDL's dummy
// device and a clock that moves only when the test moves it: the linger's
// end while the device is open, at once when the device is wanted otherwise
// than the notes need, and never once it is closed in silence.
TEST(SdlAudioTending, DueAtTheLingersEndAndNeverOnceClosed) {
    const ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    std::atomic<std::int64_t> now{NOON};
    SdlAudio audio([&now] { return now.load(); });
    // Due at once: the first tend lets the device open.
    EXPECT_EQ(audio.nextTendNanos(NOON), NOON);
    audio.tend(NOON);
    ASSERT_TRUE(audio.awaitFirstOpening(5'000 * MILLI));
    ToneTimeline tones;
    audio.attachTones(&tones);

    // Opened at noon, it lingers for a second with nothing to play.
    EXPECT_EQ(audio.nextTendNanos(NOON), NOON + TONE_OUTPUT_LINGER_NANOS);
    now = NOON + 3 * TONE_OUTPUT_LINGER_NANOS / 2;
    EXPECT_EQ(audio.nextTendNanos(now), now);
    audio.tend(now);
    EXPECT_EQ(audio.nextTendNanos(now), SDL_AUDIO_NEVER);

    // A note queued wants the device at once, and it is needed until a
    // linger after the note's end.
    const ToneEntry note = tones.append(toneStepAt(now), ToneNote{1000, 21, 0});
    EXPECT_EQ(audio.nextTendNanos(now), now);
    audio.tend(now);
    EXPECT_EQ(audio.nextTendNanos(now), toneStepStartNanos(note.endStep()) + TONE_OUTPUT_LINGER_NANOS);
    // The clock stands still: closing must not wait for the note.
    audio.closeBy(now);
    audio.attachTones(nullptr);
}

TEST(SdlAudioTending, NeverDueWithoutADevice) {
    const ScopedEnv driver("SDL_AUDIODRIVER", "keilo-none");
    std::atomic<std::int64_t> now{NOON};
    SdlAudio audio([&now] { return now.load(); });
    audio.tend(NOON);
    ASSERT_FALSE(audio.awaitFirstOpening(5'000 * MILLI));
    // Wanted for the linger after the start, tried again meanwhile; then
    // nothing to play: not wanted, and no wake for it.
    EXPECT_EQ(audio.nextTendNanos(NOON), NOON + TONE_OUTPUT_LINGER_NANOS);
    now = NOON + TONE_OUTPUT_LINGER_NANOS;
    audio.tend(now);
    EXPECT_EQ(audio.nextTendNanos(now), SDL_AUDIO_NEVER);
    EXPECT_FALSE(audio.deviceOpen());
}

}  // namespace
}  // namespace keilo
