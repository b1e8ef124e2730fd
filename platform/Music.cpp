// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/Music.h"

#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/Clock.h"
#include "platform/host/Host.h"

namespace keilo {

namespace {

// Divisors of C .. B in octave 0; octave k shifts them right by k bits.
constexpr std::array<std::uint16_t, 12> OCTAVE_ZERO_DIVISORS = {
    18078, 17016, 16070, 15225, 14463, 13559, 12761, 12052, 11418, 10847, 10220, 9642,
};
// Semitones of the note letters A .. G.
constexpr std::array<int, 7> LETTER_SEMITONES = {9, 11, 0, 2, 4, 5, 7};
// The semitones of the black keys, the only ones a sharp or flat may reach.
constexpr std::array<bool, 12> BLACK_KEYS = {false, true, false, true, false, false,
                                             true, false, true, false, true, false};

// Steps of a whole note times quarter notes per minute.
constexpr std::uint32_t MUSIC_WHOLE_NOTE_TEMPO_STEPS = 139825;
constexpr std::uint32_t MUSIC_MAX_NUMBER = 0xFFFF;
constexpr std::uint32_t MUSIC_MAX_OCTAVE = 6;
constexpr std::uint32_t MUSIC_MAX_LENGTH = 64;
constexpr std::uint32_t MUSIC_MIN_TEMPO = 32;
constexpr std::uint32_t MUSIC_MAX_TEMPO = 255;
// Seven octaves of twelve semitones, numbered from 1; 0 is a pause.
constexpr std::uint32_t MUSIC_MAX_NOTE_NUMBER = 84;
constexpr int SEMITONES_PER_OCTAVE = 12;

// Thrown from any depth of the reader and caught in readMusic(), which turns it into the returned
// position.
struct Rejection {
    std::size_t position;  // 1-based
};

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the text in one pass, one command letter at a time. It works on the caller's state by
// reference, so an L, O or T already shapes the notes after it within the same text.
class NotationReader {
public:
    NotationReader(std::string_view text, MusicState& state, const std::function<void(const ToneNote&)>& queue)
        : text_(text), state_(state), queue_(queue) {}

    void readAll() {
        for (;;) {
            skipBlanks();
            if (atEnd()) return;
            const std::size_t position = pos_ + 1;
            command(upper(text_[pos_++]), position);
        }
    }

private:
    [[nodiscard]] bool atEnd() const { return pos_ >= text_.size(); }
    [[nodiscard]] std::size_t position() const { return pos_ + 1; }

    void skipBlanks() {
        while (!atEnd() && isBlank(text_[pos_])) ++pos_;
    }

    bool take(char wanted) {
        if (atEnd() || text_[pos_] != wanted) return false;
        ++pos_;
        return true;
    }

    // A 16-bit number after blanks, or nothing when no digit follows.
    std::optional<std::uint32_t> number() {
        skipBlanks();
        if (atEnd() || !isDigit(text_[pos_])) return std::nullopt;
        const std::size_t start = position();
        std::uint32_t value = 0;
        while (!atEnd() && isDigit(text_[pos_])) {
            value = value * 10 + static_cast<std::uint32_t>(text_[pos_++] - '0');
            // Checked after every digit: the value before is at most 65535, so the next step
            // reaches at most 655359 and cannot overflow 32 bits, however many digits follow. The
            // position reported is that of the first digit.
            if (value > MUSIC_MAX_NUMBER) throw Rejection{start};
        }
        return value;
    }

    std::uint32_t requiredNumber() {
        const std::optional<std::uint32_t> n = number();
        // The blanks are already skipped, so this is the character found in the number's place, or
        // one past the end.
        if (!n) throw Rejection{position()};
        return *n;
    }

    // An optional note length: 1 .. 64 when given.
    std::uint32_t lengthOrDefault() {
        skipBlanks();
        const std::size_t at = position();
        const std::optional<std::uint32_t> n = number();
        if (!n) return state_.defaultLength;
        if (*n == 0 || *n > MUSIC_MAX_LENGTH) throw Rejection{at};
        return *n;
    }

    int dots() {
        int count = 0;
        for (;;) {
            skipBlanks();
            if (!take('.')) return count;
            ++count;
        }
    }

    void command(char c, std::size_t at) {
        switch (c) {
            case ',':
            case ';': return;
            case '<':
                // At either end of the range the octave stays put; unlike O with a number too
                // high, this is no rejection.
                if (state_.octave > 0) --state_.octave;
                return;
            case '>':
                if (state_.octave < MUSIC_MAX_OCTAVE) ++state_.octave;
                return;
            case 'A':
            case 'B':
            case 'C':
            case 'D':
            case 'E':
            case 'F':
            case 'G': return note(c);
            case 'L': {
                const std::size_t numberAt = numberPosition();
                const std::uint32_t n = requiredNumber();
                if (n == 0 || n > MUSIC_MAX_LENGTH) throw Rejection{numberAt};
                state_.defaultLength = static_cast<std::uint16_t>(n);
                return;
            }
            case 'O': {
                const std::size_t numberAt = numberPosition();
                const std::uint32_t n = requiredNumber();
                if (n > MUSIC_MAX_OCTAVE) throw Rejection{numberAt};
                state_.octave = static_cast<std::uint16_t>(n);
                return;
            }
            case 'T': {
                const std::size_t numberAt = numberPosition();
                const std::uint32_t n = requiredNumber();
                if (n < MUSIC_MIN_TEMPO || n > MUSIC_MAX_TEMPO) throw Rejection{numberAt};
                state_.tempo = static_cast<std::uint16_t>(n);
                // Kept in step with the tempo, as emit() reads only this value. The division drops
                // the fraction: T120 gives 1165, and the limits 32 and 255 give 4369 and 548, so
                // it fits 16 bits and stays above the longest divisor, 64.
                state_.wholeNoteSteps = static_cast<std::uint16_t>(MUSIC_WHOLE_NOTE_TEMPO_STEPS / n);
                return;
            }
            case 'N': return noteNumber();
            case 'P': {
                // A statement of its own, since the length must be read before the dots and C++
                // leaves the order of a call's arguments open.
                const std::uint32_t length = lengthOrDefault();
                emit(TONE_REST, length, dots());
                return;
            }
            case 'M': return mode();
            default: throw Rejection{at};
        }
    }

    // Where a number would start after the blanks that precede it.
    std::size_t numberPosition() {
        skipBlanks();
        return position();
    }

    void note(char letter) {
        int semitone = LETTER_SEMITONES[static_cast<std::size_t>(letter - 'A')];
        skipBlanks();
        const std::size_t signAt = position();
        int shift = 0;
        if (take('#') || take('+')) {
            shift = 1;
        } else if (take('-')) {
            shift = -1;
        }
        if (shift != 0) {
            semitone += shift;
            // The range test comes first and guards the table index. C- gives -1 and B# gives 12,
            // both rejected, and so is E#, which lands on 5, a white key; D- gives 1 and passes.
            if (semitone < 0 || semitone >= SEMITONES_PER_OCTAVE ||
                !BLACK_KEYS[static_cast<std::size_t>(semitone)]) {
                throw Rejection{signAt};
            }
        }
        const std::uint32_t length = lengthOrDefault();
        emit(toneDivisor(state_.octave, semitone), length, dots());
    }

    void noteNumber() {
        const std::size_t numberAt = numberPosition();
        const std::uint32_t n = requiredNumber();
        if (n > MUSIC_MAX_NOTE_NUMBER) throw Rejection{numberAt};
        // Read before the branch so that a pause written as N0 takes its dots too.
        const int dotCount = dots();
        if (n == 0) {
            emit(TONE_REST, state_.defaultLength, dotCount);
            return;
        }
        // N34 becomes index 33, octave 2 and semitone 9, the A whose divisor is 10847 >> 2 = 2711.
        // The current octave plays no part and is left alone.
        const int index = static_cast<int>(n) - 1;
        emit(toneDivisor(index / SEMITONES_PER_OCTAVE, index % SEMITONES_PER_OCTAVE), state_.defaultLength,
             dotCount);
    }

    void mode() {
        // No blanks are skipped here: the letter must follow the M directly.
        if (atEnd()) throw Rejection{position()};
        const std::size_t at = position();
        switch (upper(text_[pos_++])) {
            case 'F': state_.background = false; return;
            case 'B': state_.background = true; return;
            case 'N': state_.articulation = Articulation::ARTICULATION_NORMAL; return;
            case 'L': state_.articulation = Articulation::ARTICULATION_LEGATO; return;
            case 'S': state_.articulation = Articulation::ARTICULATION_STACCATO; return;
            default: throw Rejection{at};
        }
    }

    // Splits a note's length into a sounding and a silent part that add up to the whole, so
    // articulation never shifts the notes that follow. At the defaults a quarter note is 1165 / 4
    // = 291 steps; one dot adds 145 for 436, of which 436 >> 3 = 54 are silent and 382 sound.
    void emit(std::uint16_t divisor, std::uint32_t length, int dotCount) {
        const std::uint32_t base = state_.wholeNoteSteps / length;
        std::uint32_t total = base;
        std::uint32_t added = base >> 1;
        // Each dot adds half of what the one before added. Stopping at zero bounds the loop for
        // long rows of dots, and the total stays below twice the base, so below 8738, within the
        // 16 bits of the casts below.
        for (int i = 0; i < dotCount && added > 0; ++i) {
            total += added;
            added >>= 1;
        }
        std::uint32_t silent = 0;
        switch (state_.articulation) {
            case Articulation::ARTICULATION_NORMAL: silent = total >> 3; break;
            case Articulation::ARTICULATION_STACCATO: silent = total >> 1; break;
            case Articulation::ARTICULATION_LEGATO: silent = 0; break;
        }
        queue_(ToneNote{divisor, static_cast<std::uint16_t>(total - silent), static_cast<std::uint16_t>(silent)});
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    MusicState& state_;
    const std::function<void(const ToneNote&)>& queue_;
};

// The text as one printable line.
std::string printable(std::string_view text) {
    // The cast to unsigned keeps bytes from 0x80 up, which a signed char would make negative, out
    // of the control characters; UTF-8 text goes through as it is.
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += '?';
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::uint16_t toneDivisor(int octave, int semitone) {
    // Each octave up halves the divisor, which doubles the pitch: A in octave 4 is 10847 >> 4 =
    // 677. The semitone indexes the table unchecked, so callers keep it within 0 .. 11.
    return static_cast<std::uint16_t>(OCTAVE_ZERO_DIVISORS[static_cast<std::size_t>(semitone)] >> octave);
}

std::optional<std::size_t> readMusic(std::string_view text, MusicState& state,
                                     const std::function<void(const ToneNote&)>& queue) {
    try {
        // Only a Rejection ends here; an exception thrown by queue passes through to the caller.
        NotationReader(text, state, queue).readAll();
    } catch (const Rejection& rejection) {
        return rejection.position;
    }
    return std::nullopt;
}

MusicPlayer::MusicPlayer(Host& host, Clock& clock, ErrorSink errors)
    : host_(host), clock_(clock), errors_(std::move(errors)) {
    // The host gets the address of a member, so the destructor takes it back before timeline_
    // goes.
    host_.attachTones(&timeline_);
}

// Plain stdio: the stream library would cost the program its locales at start-up.
MusicPlayer::MusicPlayer(Host& host, Clock& clock)
    : MusicPlayer(host, clock, [](std::string_view line) {
          std::fwrite(line.data(), 1, line.size(), stderr);
          std::fputc('\n', stderr);
          std::fflush(stderr);
      }) {}

MusicPlayer::~MusicPlayer() { host_.attachTones(nullptr); }

// The notes are queued while the text is read, so a text with more notes than the queue holds can
// block during the reading, in background mode too.
void MusicPlayer::playMusic(std::string_view text) {
    const std::optional<std::size_t> rejectedAt =
        readMusic(text, state_, [this](const ToneNote& note) { queueNote(note); });
    if (rejectedAt) {
        finish();
        errors_("keilo: error " + std::to_string(MUSIC_ERROR_STATUS) + ": music text \"" + printable(text) +
                "\" rejected at character " + std::to_string(*rejectedAt));
        throw ProgramEnd{MUSIC_ERROR_STATUS};
    }
    if (!state_.background) waitForStep(timeline_.foregroundReturnStep(nowStep()));
}

void MusicPlayer::queueNote(const ToneNote& note) {
    std::int64_t now = nowStep();
    while (timeline_.waitingCount(now) >= TONE_QUEUE_CAPACITY) {
        waitForStep(timeline_.nextTakeStep(now));
        now = nowStep();
    }
    // Asked before the append, while the timeline is still without this note.
    const bool startsGenerator = timeline_.startsOnTick(now);
    const ToneEntry entry = timeline_.append(now, note);
    // Starting the generator takes until the clock tick it waits for.
    if (startsGenerator) waitForStep(entry.startStep - 1);
}

void MusicPlayer::resetMusic() {
    timeline_.reset(nowStep());
    state_ = MusicState{};
}

void MusicPlayer::finish() {
    const std::int64_t end = timeline_.endStep();
    if (end > nowStep()) waitForStep(end);
}

std::int64_t MusicPlayer::nowStep() const { return toneStepAt(clock_.nowNanos()); }

void MusicPlayer::waitForStep(std::int64_t step) {
    const std::int64_t deadline = toneStepStartNanos(step);
    // A deadline already past costs no sleep, and skips the clock's wait with the announcement it
    // makes first.
    if (clock_.nowNanos() < deadline) clock_.waitUntil(deadline);
}

}  // namespace keilo
