// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/DoubleUp.h"
#include "tests/CueLog.h"
#include "tests/GameHarness.h"

namespace keilo::testing {
namespace {

// A die falls 95 pixels, 50 wait iterations of 160 us each at the start speed.
constexpr std::int64_t FALL_NANOS = 95LL * 50 * 160'000;

std::vector<PlayedCue> cuesOf(const GameHarness& h) { return playedCues(h.platform.music.timeline()); }

// Dice for a deal that wins, then for one double-up pair, right or wrong for
// a guess of big.
std::int64_t winThenDoubleUp(bool right) {
    return findTimeOfDay(5, [right](const std::vector<int>& d) {
        return diceWin(d) && doubleUpGuessRight(d[3], d[4], GUESS_BIG) == right;
    });
}

struct TurnCase {
    const char* name;
    std::int64_t timeOfDay;
    bool nothingLeft;  // no cash and no winnings: a deal without a win ends the game
    std::vector<std::string_view> keysAfterTheDeal;
    std::vector<SoundCue> cues;
};

// What each way through a turn plays, counted from the notes the tone
// generator was given; with the sound off, nothing reaches it.
TEST(SoundCues, EachWayThroughATurnPlaysItsCues) {
    const std::vector<TurnCase> cases = {
        {"a deal without a win", losingTime(), false, {"x"}, {CUE_DIE, CUE_DIE, CUE_DIE}},
        {"a win collected", winningTime(), false, {"V"}, {CUE_DIE, CUE_DIE, CUE_DIE, CUE_WIN, CUE_WIN}},
        {"a right guess, then collected",
         winThenDoubleUp(true),
         false,
         {"T", "S", "V"},
         {CUE_DIE, CUE_DIE, CUE_DIE, CUE_WIN, CUE_WIN, CUE_WIN}},
        {"a wrong guess", winThenDoubleUp(false), false, {"T", "S"}, {CUE_DIE, CUE_DIE, CUE_DIE, CUE_WIN, CUE_LOSS}},
        {"game over", losingTime(), true, {}, {CUE_DIE, CUE_DIE, CUE_DIE, CUE_LOSS}},
    };
    for (const TurnCase& c : cases) {
        for (const bool soundOn : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (soundOn ? ", sound on" : ", sound off"));
            GameHarness h(c.timeOfDay);
            Steps steps = {[&] {
                if (!soundOn) h.state().soundSetting = SOUND_OFF;
                if (c.nothingLeft) {
                    h.state().money = 0;
                    h.state().winnings = 0;
                }
                h.deal();
            }};
            for (const std::string_view key : c.keysAfterTheDeal) steps.emplace_back([&h, key] { h.type({key}); });
            steps.emplace_back([&] {
                EXPECT_EQ(h.state().rollPhase, 0);
                EXPECT_EQ(h.state().doubleUpActive, 0);
            });
            playAll(h, steps);
            EXPECT_EQ(cueSequence(cuesOf(h)), soundOn ? c.cues : std::vector<SoundCue>{});
            if (!soundOn) {
                EXPECT_TRUE(h.platform.music.timeline().entries().empty());
                EXPECT_EQ(h.platform.music.state(), MusicState{}) << "a loss with the sound off leaves the tempo alone";
            }
        }
    }
}

// None before the first die falls: each die cue starts once its die has
// landed, and the next die falls only when the cue has all but ended.
TEST(SoundCues, DieCueFollowsEachLanding) {
    GameHarness h(losingTime());
    std::int64_t dealtAt = 0;
    playAll(h, {
                   [&] {
                       dealtAt = h.now() + NANOS_PER_MILLI;
                       h.type({" "});
                   },
                   [&] {},
               });
    const std::vector<PlayedCue> cues = cuesOf(h);
    ASSERT_EQ(cueSequence(cues), (std::vector<SoundCue>{CUE_DIE, CUE_DIE, CUE_DIE}));
    EXPECT_GE(toneStepStartNanos(cues[0].startStep), dealtAt + FALL_NANOS);
    for (std::size_t i = 1; i < cues.size(); ++i) {
        const std::int64_t returned = toneStepStartNanos(cues[i - 1].soundingEndStep - TONE_FOREGROUND_TAIL_STEPS);
        EXPECT_GE(toneStepStartNanos(cues[i].startStep), returned + FALL_NANOS) << "cue " << i;
    }
}

// The win is shown only when its cue has all but ended, and the second win
// cue comes with the collection.
TEST(SoundCues, WinCueEndsBeforeTheWinIsShownAndPlaysAgainOnCollecting) {
    GameHarness h(winningTime());
    std::int64_t shownAt = 0;
    std::int64_t collectedAt = 0;
    playAll(h, {
                   [&] {
                       h.watch(h.now(), h.now() + 6 * NANOS_PER_SECOND, NANOS_PER_MILLI, [&](std::int64_t at) {
                           if (shownAt == 0 && h.textAt(17, 3, 7) == "VOITIT:") shownAt = at;
                       });
                       h.type({" "});
                   },
                   [&] {
                       collectedAt = h.now() + NANOS_PER_MILLI;
                       h.type({"V"});
                   },
                   [&] {},
               });
    const std::vector<PlayedCue> cues = cuesOf(h);
    ASSERT_EQ(cueSequence(cues), (std::vector<SoundCue>{CUE_DIE, CUE_DIE, CUE_DIE, CUE_WIN, CUE_WIN}));
    ASSERT_NE(shownAt, 0);
    EXPECT_GE(shownAt, toneStepStartNanos(cues[3].soundingEndStep - TONE_FOREGROUND_TAIL_STEPS));
    EXPECT_LT(shownAt, toneStepStartNanos(cues[3].soundingEndStep));
    EXPECT_GE(toneStepStartNanos(cues[4].startStep), collectedAt);
}

// The message stays in light red for as long as the loss cue plays; the menu
// opens over it only when the cue has all but ended.
TEST(SoundCues, GameOverMessageShowsWhileTheLossCuePlays) {
    GameHarness h(losingTime());
    struct Look {
        std::int64_t at;
        std::string text;
        int color;
    };
    std::vector<Look> looks;
    playAll(h, {
                   [&] {
                       h.state().money = 0;
                       h.watch(h.now(), h.now() + 8 * NANOS_PER_SECOND, 5 * NANOS_PER_MILLI, [&](std::int64_t at) {
                           looks.push_back({at, h.textAt(17, 32, 11), h.cellColor(17, 32)});
                       });
                       h.type({" "});
                   },
               });
    const std::vector<PlayedCue> cues = cuesOf(h);
    ASSERT_EQ(cueSequence(cues), (std::vector<SoundCue>{CUE_DIE, CUE_DIE, CUE_DIE, CUE_LOSS}));
    const std::int64_t from = toneStepStartNanos(cues[3].startStep);
    const std::int64_t to = toneStepStartNanos(cues[3].soundingEndStep - TONE_FOREGROUND_TAIL_STEPS);
    int during = 0;
    for (const Look& look : looks) {
        if (look.at < from || look.at >= to) continue;
        ++during;
        EXPECT_EQ(look.text, "GAME OVER !") << "at " << look.at;
        EXPECT_EQ(look.color, COLOR_LIGHT_RED) << "at " << look.at;
    }
    EXPECT_GT(during, 100) << "the loss cue lasts about two seconds";
}

}  // namespace
}  // namespace keilo::testing
