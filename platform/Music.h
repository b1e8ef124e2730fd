// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/ToneTimeline.h"

namespace keilo {

class Clock;
class Host;

enum class Articulation { ARTICULATION_NORMAL, ARTICULATION_STACCATO, ARTICULATION_LEGATO };

// The persisting state of the music player.
struct MusicState {
    bool background = false;
    std::uint16_t octave = 4;
    std::uint16_t defaultLength = 4;
    std::uint16_t tempo = 120;
    std::uint16_t wholeNoteSteps = 1165;
    Articulation articulation = Articulation::ARTICULATION_NORMAL;

    friend bool operator==(const MusicState&, const MusicState&) = default;
};

// The exit status of a program that ends on a rejected music text.
inline constexpr int MUSIC_ERROR_STATUS = 5;

// The timer divisor of a semitone (0 = C .. 11 = B) in an octave (0..6).
std::uint16_t toneDivisor(int octave, int semitone);

// Reads a text in the music macro notation from its start, changes `state`
// as its commands say and hands every note, note number and pause to
// `queue`, in order, as it reaches them. Returns the 1-based position of the
// character at which the text was rejected (one past its end when something
// is missing at the end), or nothing when the whole text was read. Whatever
// was read before a rejection keeps its effect.
std::optional<std::size_t> readMusic(std::string_view text, MusicState& state,
                                     const std::function<void(const ToneNote&)>& queue);

// Plays texts in the music macro notation on the single-voice tone generator.
// All waiting is done by sleeping on the host clock until deadlines computed
// from the timeline; the host's sound output only renders that timeline.
class MusicPlayer {
public:
    // Takes the one line (without its line end) that reports a rejection.
    using ErrorSink = std::function<void(std::string_view line)>;

    // Rejections are reported to `errors`; without one, on the standard error
    // stream.
    MusicPlayer(Host& host, Clock& clock, ErrorSink errors);
    MusicPlayer(Host& host, Clock& clock);
    ~MusicPlayer();
    MusicPlayer(const MusicPlayer&) = delete;
    MusicPlayer& operator=(const MusicPlayer&) = delete;

    // Reads `text`, queueing its notes, and in foreground mode returns when
    // the last of them has at most a few steps of its playing part to go. A
    // rejected text ends the program: what was queued before it is played to
    // its end, one line names error 5 and the position, and ProgramEnd{5} is
    // thrown.
    void playMusic(std::string_view text);
    // Drops the queue, shuts the generator down at the next clock tick (in
    // the middle of a note if need be) and returns the state to its defaults.
    void resetMusic();
    // Waits until every queued note has been played to its end.
    void finish();

    [[nodiscard]] const MusicState& state() const { return state_; }
    [[nodiscard]] const ToneTimeline& timeline() const { return timeline_; }

private:
    void queueNote(const ToneNote& note);
    [[nodiscard]] std::int64_t nowStep() const;
    void waitForStep(std::int64_t step);

    Host& host_;
    Clock& clock_;
    ErrorSink errors_;
    MusicState state_;
    ToneTimeline timeline_;
};

}  // namespace keilo
