// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "core/SoundCue.h"
#include "platform/Music.h"
#include "platform/ToneTimeline.h"

namespace keilo::testing {

// A cue as the tone generator played it: its notes' first and last steps on
// the virtual clock.
struct PlayedCue {
    SoundCue cue;
    std::int64_t startStep;
    std::int64_t soundingEndStep;  // where the sound of its last note ends

    friend bool operator==(const PlayedCue&, const PlayedCue&) = default;
};

// The cues behind the notes the tone generator holds, oldest first. Each run
// of notes is matched against what every cue's text queues from the music
// state the notes before it left (tempo and octave carry over from cue to
// cue), so a cue counts only when the game really queued its notes.
inline std::vector<PlayedCue> playedCues(const ToneTimeline& tones, MusicState state = {}) {
    const std::vector<ToneEntry> entries = tones.entries();
    EXPECT_LT(entries.size(), TONE_HISTORY_ENTRIES) << "older notes may have been dropped";
    std::vector<PlayedCue> cues;
    std::size_t next = 0;
    while (next < entries.size()) {
        bool matched = false;
        for (const SoundCue cue : {CUE_DIE, CUE_BET, CUE_WIN, CUE_LOSS}) {
            MusicState after = state;
            std::vector<ToneNote> notes;
            readMusic(cueText(cue), after, [&notes](const ToneNote& note) { notes.push_back(note); });
            if (notes.empty() || next + notes.size() > entries.size()) continue;
            const bool same = std::equal(notes.begin(), notes.end(), entries.begin() + static_cast<std::ptrdiff_t>(next),
                                         [](const ToneNote& n, const ToneEntry& e) { return n == e.note; });
            if (!same) continue;
            cues.push_back({cue, entries[next].startStep, entries[next + notes.size() - 1].soundingEndStep()});
            next += notes.size();
            state = after;
            matched = true;
            break;
        }
        if (!matched) {
            ADD_FAILURE() << "the note at step " << entries[next].startStep << " belongs to no cue";
            break;
        }
    }
    return cues;
}

inline std::vector<SoundCue> cueSequence(const std::vector<PlayedCue>& played) {
    std::vector<SoundCue> cues;
    cues.reserve(played.size());
    for (const PlayedCue& p : played) cues.push_back(p.cue);
    return cues;
}

}  // namespace keilo::testing
