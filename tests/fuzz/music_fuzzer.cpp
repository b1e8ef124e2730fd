// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: the music reader and the tone generator's timeline, driven
// through the music player on a virtual clock. Every text must either be
// played or end the program with error 5; the player must queue exactly what
// the reader reads, keep the timeline in order without gaps or overlaps, never
// hold more than eight waiting entries, and return from a foreground text at
// its tail.
//
// An input is a run of texts separated by NUL bytes. The first is played at
// once; in front of each later text one byte moves the clock on by its low
// seven bits times 3 tone steps (so texts meet the generator playing, idle or
// shut down), and a set high bit resets the music first.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/host/Host.h"
#include "platform/Music.h"
#include "platform/ToneTimeline.h"

namespace keilo {
namespace {

// Long enough for every command and many notes; short enough that no input
// takes long.
constexpr std::size_t MAX_INPUT_BYTES = 4096;
// Noon, 5 steps into a clock tick.
constexpr std::int64_t NOON_STEP = 786'432 * TONE_STEPS_PER_TICK + 5;
constexpr std::int64_t NANOS_INTO_STEP = 1000;
constexpr std::uint32_t WHOLE_NOTE_TEMPO_STEPS = 139825;

void check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "music fuzzer: %s\n", what);
    std::abort();
}

// A clock that moves only when the player sleeps, and never backwards.
class FuzzHost : public Host {
public:
    void attach(KeyQueue&, const Screen&) override {}
    std::int64_t clockNanos() override { return now_; }
    void pumpEvents() override {}
    void sleepUntil(std::int64_t deadlineNanos) override { now_ = std::max(now_, deadlineNanos); }
    void waitForInput(std::int64_t deadlineNanos) override { sleepUntil(deadlineNanos); }

    [[nodiscard]] std::int64_t step() const { return toneStepAt(now_); }
    void moveToStep(std::int64_t step) { now_ = toneStepStartNanos(step) + NANOS_INTO_STEP; }

private:
    std::int64_t now_ = 0;
};

bool isKnownDivisor(std::uint16_t divisor) {
    if (divisor == TONE_REST) return true;
    for (int octave = 0; octave <= 6; ++octave) {
        for (int semitone = 0; semitone < 12; ++semitone) {
            if (toneDivisor(octave, semitone) == divisor) return true;
        }
    }
    return false;
}

void checkState(const MusicState& s) {
    check(s.octave <= 6, "octave beyond 0..6");
    check(s.defaultLength >= 1 && s.defaultLength <= 64, "default length beyond 1..64");
    check(s.tempo >= 32 && s.tempo <= 255, "tempo beyond 32..255");
    check(s.wholeNoteSteps == WHOLE_NOTE_TEMPO_STEPS / s.tempo, "whole note does not follow the tempo");
}

// Kept entries are in time order and never overlap.
void checkOrder(const std::vector<ToneEntry>& entries) {
    for (std::size_t i = 1; i < entries.size(); ++i) {
        check(entries[i].startStep >= entries[i - 1].endStep(), "entries overlap or are out of order");
    }
}

class Session {
public:
    Session() { host_.moveToStep(NOON_STEP); }

    // False once a text has ended the program.
    bool play(std::string_view text) {
        MusicState expectedState = music_.state();
        std::vector<ToneNote> expectedNotes;
        const std::optional<std::size_t> rejectedAt =
            readMusic(text, expectedState, [&](const ToneNote& note) { expectedNotes.push_back(note); });
        check(!rejectedAt || (*rejectedAt >= 1 && *rejectedAt <= text.size() + 1), "rejection outside the text");
        for (const ToneNote& note : expectedNotes) {
            check(isKnownDivisor(note.divisor), "a pitch off the scale");
            const int steps = note.soundingSteps + note.silentSteps;
            check(steps >= 8 && steps <= 2 * 4369, "a note longer or shorter than any length allows");
        }

        const std::int64_t startStep = host_.step();
        const std::int64_t previousEnd = music_.timeline().endStep();
        const std::int64_t shutdown = music_.timeline().shutdownStep();
        bool ended = false;
        try {
            music_.playMusic(text);
        } catch (const ProgramEnd& end) {
            check(end.status == MUSIC_ERROR_STATUS, "a rejected text ends with a status other than 5");
            ended = true;
        }
        check(ended == rejectedAt.has_value(), "the player and the reader disagree on the text");
        check(music_.state() == expectedState, "the player leaves another state than the reader");
        checkState(music_.state());

        const std::vector<ToneEntry> entries = music_.timeline().entries();
        checkOrder(entries);
        const std::size_t kept = std::min(expectedNotes.size(), entries.size());
        const std::size_t keepable = std::min(expectedNotes.size(), TONE_HISTORY_ENTRIES);
        check(kept == keepable, "the timeline lost queued notes");
        const std::size_t firstNew = entries.size() - kept;
        for (std::size_t i = 0; i < kept; ++i) {
            check(entries[firstNew + i].note == expectedNotes[expectedNotes.size() - kept + i],
                  "the timeline holds other notes than the text");
            if (i > 0) {
                check(entries[firstNew + i].startStep == entries[firstNew + i - 1].endStep(),
                      "a gap between the notes of one text");
            }
        }
        if (!expectedNotes.empty() && expectedNotes.size() == kept) {
            // The first note was queued at the step the text came in.
            const std::int64_t first = entries[firstNew].startStep;
            if (!resetSinceLastNote_ && previousEnd > startStep) {
                check(first == previousEnd, "a text does not follow the notes still playing");
            } else if (!resetSinceLastNote_ && startStep < shutdown) {
                check(first == startStep + 1, "an idle generator does not start at the next step");
            } else {
                check(first == nextTickStep(startStep) + 1, "a shut-down generator does not start after the tick");
            }
        }
        if (!expectedNotes.empty()) resetSinceLastNote_ = false;

        const std::int64_t now = host_.step();
        const auto waiting = std::count_if(entries.begin(), entries.end(),
                                           [now](const ToneEntry& e) { return e.startStep > now; });
        check(static_cast<std::size_t>(waiting) == music_.timeline().waitingCount(now),
              "the timeline miscounts the waiting entries");
        check(static_cast<std::size_t>(waiting) <= TONE_QUEUE_CAPACITY, "more than 8 entries wait");
        checkSoundOutputCopy(now, entries);
        if (ended) {
            check(now >= music_.timeline().endStep(), "a rejected text ends the program before the queue has played");
            check(errors_.find("error 5") != std::string::npos, "a rejected text is not reported as error 5");
            return false;
        }
        if (!music_.state().background) checkForegroundReturn(now, entries, !expectedNotes.empty());
        return true;
    }

    void pause(std::int64_t steps) { host_.moveToStep(host_.step() + steps); }

    void reset() {
        const std::int64_t now = host_.step();
        music_.resetMusic();
        resetSinceLastNote_ = true;
        check(music_.state() == MusicState{}, "a reset leaves the music state changed");
        const std::vector<ToneEntry> entries = music_.timeline().entries();
        checkOrder(entries);
        for (const ToneEntry& e : entries) {
            check(e.startStep <= now, "a reset keeps a waiting entry");
            check(e.endStep() <= nextTickStep(now), "a reset lets a note play past the next tick");
        }
    }

    void finish() {
        music_.finish();
        check(host_.step() >= music_.timeline().endStep(), "finish returns before the last note has ended");
    }

private:
    // What a sound output copies from `now` on is the tail of the kept
    // entries that have not ended.
    void checkSoundOutputCopy(std::int64_t now, const std::vector<ToneEntry>& entries) {
        std::array<ToneEntry, TONE_QUEUE_CAPACITY + 2> copied;
        const std::size_t count = music_.timeline().copyEntriesEndingAfter(now, copied);
        const auto firstLive = std::find_if(entries.begin(), entries.end(),
                                            [now](const ToneEntry& e) { return e.endStep() > now; });
        const auto live = static_cast<std::size_t>(entries.end() - firstLive);
        check(count == std::min(live, copied.size()), "the sound output copies another number of entries");
        check(std::equal(copied.begin(), copied.begin() + static_cast<std::ptrdiff_t>(count), firstLive),
              "the sound output copies other entries");
    }

    // A foreground text returns once nothing waits and the playing part has at
    // most ten steps left, and not later than that.
    void checkForegroundReturn(std::int64_t now, const std::vector<ToneEntry>& entries, bool queuedNotes) {
        check(music_.timeline().waitingCount(now) == 0, "a foreground text returns with entries waiting");
        if (entries.empty()) return;
        const ToneEntry& last = entries.back();
        if (now < last.soundingEndStep()) {
            check(last.soundingEndStep() - now <= TONE_FOREGROUND_TAIL_STEPS, "a foreground text returns too early");
        } else if (now < last.endStep()) {
            check(last.endStep() - now <= TONE_FOREGROUND_TAIL_STEPS, "a foreground text returns too early");
        }
        if (queuedNotes) {
            check(now <= std::max(last.startStep, last.soundingEndStep() - TONE_FOREGROUND_TAIL_STEPS),
                  "a foreground text waits past the tail of its last note");
        }
    }

    FuzzHost host_;
    Clock clock_{host_};
    std::string errors_;
    MusicPlayer music_{host_, clock_, [this](std::string_view line) { errors_ += line; }};
    bool resetSinceLastNote_ = true;
};

}  // namespace
}  // namespace keilo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > keilo::MAX_INPUT_BYTES) return -1;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    keilo::Session session;
    std::size_t at = 0;
    for (bool first = true;; first = false) {
        const std::size_t end = std::min(input.find('\0', at), input.size());
        std::string_view text = input.substr(at, end - at);
        if (!first && !text.empty()) {
            const auto control = static_cast<std::uint8_t>(text.front());
            text.remove_prefix(1);
            session.pause(3 * (control & 0x7F));
            if ((control & 0x80) != 0) session.reset();
        }
        if (!session.play(text)) return 0;
        if (end == input.size()) break;
        at = end + 1;
    }
    session.finish();
    return 0;
}
