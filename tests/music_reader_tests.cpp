// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/SoundCue.h"
#include "platform/Music.h"

namespace keilo {
namespace {

// Divisors used below, from the octave-0 table shifted by the octave.
constexpr std::uint16_t C0 = 18078;
constexpr std::uint16_t D0 = 16070;
constexpr std::uint16_t E0 = 14463;
constexpr std::uint16_t F0 = 13559;
// The shift drops the fraction: 18078 / 16 is 1129.875, so C4 is 1129. A smaller divisor is a
// higher tone, since the frequency is 1193180 / divisor.
constexpr std::uint16_t C4 = 18078 >> 4;
constexpr std::uint16_t CSHARP4 = 17016 >> 4;
constexpr std::uint16_t DSHARP4 = 15225 >> 4;
constexpr std::uint16_t ASHARP4 = 10220 >> 4;
constexpr std::uint16_t C6 = 18078 >> 6;
constexpr std::uint16_t B6 = 9642 >> 6;
constexpr std::uint16_t E2 = 14463 >> 2;
constexpr std::uint16_t F2 = 13559 >> 2;

// A quarter note at tempo 120 lasts 291 steps: 255 sounding, 36 silent.
constexpr ToneNote QUARTER_C4{C4, 255, 36};
// A rest splits its 291 steps the same way as a note; only the divisor tells them apart.
constexpr ToneNote QUARTER_REST{TONE_REST, 255, 36};

// What one text produced: the notes in the order they were handed over, and the state the reader
// was left in, also after a rejection.
struct Reading {
    std::vector<ToneNote> notes;
    // Counted from 1, and empty when the whole text was accepted. A number missing at the end of
    // the text is reported one past it, so "O" gives 2.
    std::optional<std::size_t> rejectedAt;
    MusicState state;
};

// Takes the state by value, so the reader changes this copy and the caller's stays as it was. The
// copy goes into the result only after the text has been read.
Reading readFrom(MusicState state, std::string_view text) {
    Reading r;
    r.rejectedAt = readMusic(text, state, [&r](const ToneNote& note) { r.notes.push_back(note); });
    r.state = state;
    return r;
}

// Starts from the defaults, tempo 120, octave 4 and length 4, so a bare "P" lasts a quarter note.
Reading read(std::string_view text) { return readFrom(MusicState{}, text); }

struct ReaderCase {
    const char* what;
    std::string_view text;
    std::vector<ToneNote> notes;
    std::optional<std::size_t> rejectedAt;
};

class ReaderEdgeCases : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderEdgeCases, QueuesNotesOrRejectsAtPosition) {
    const ReaderCase& c = GetParam();
    const Reading r = read(c.text);
    // Both results are compared for each row, so a rejected text must also have queued exactly the
    // notes before the rejection, and an accepted one must report no position.
    EXPECT_EQ(r.notes, c.notes) << c.what;
    EXPECT_EQ(r.rejectedAt, c.rejectedAt) << c.what;
}

// Lengths come from integer division. At tempo 120 a whole note is 1165 steps, so a quarter is
// 1165 / 4 = 291; normal play rests 291 / 8 = 36 and sounds the remaining 255. Each dot adds half
// of the previous addition: 291 + 145 + 72 = 508. For L64 the additions 9, 4, 2 and 1 bring 18 to
// 34, and further dots add 0. The wrap-around rows use numbers that would turn into valid ones,
// 65656 into 120 and 4294967297 into 1, so a reader that overflowed would accept them.
const ReaderCase READER_CASES[] = {
    {"octave raised past 6 stays 6", ">>>>>c", {{C6, 255, 36}}, {}},
    {"octave 6 raised stays 6", "O6>C", {{C6, 255, 36}}, {}},
    {"octave 0 lowered stays 0", "O0<<C", {{C0, 255, 36}}, {}},
    {"octave 7 rejected", "O7C", {}, 2},
    {"octave without number", "O", {}, 2},
    {"note number 0 is a rest", "N0", {QUARTER_REST}, {}},
    {"note number 1 is C of octave 0", "N1", {{C0, 255, 36}}, {}},
    {"note number 84 is B of octave 6", "N84", {{B6, 255, 36}}, {}},
    {"note number 85 rejected", "N85", {}, 2},
    {"note number without number", "N", {}, 2},
    {"note number with a dot", "N1.", {{C0, 382, 54}}, {}},
    {"pause without length", "P", {QUARTER_REST}, {}},
    {"pause 64", "P64", {{TONE_REST, 16, 2}}, {}},
    {"pause 0 rejected", "P0", {}, 2},
    {"pause 65 rejected", "P65", {}, 2},
    {"default length 64", "L64C", {{C4, 16, 2}}, {}},
    {"default length 0 rejected", "L0C", {}, 2},
    {"default length 65 rejected", "L65C", {}, 2},
    {"default length without number", "LC", {}, 2},
    {"note length 0 rejected", "C0", {}, 2},
    {"note length 65 rejected", "C65", {}, 2},
    {"tempo 31 rejected", "T31C", {}, 2},
    {"tempo 32: whole note 4369 steps", "T32C", {{C4, 956, 136}}, {}},
    {"tempo 255: whole note 548 steps", "T255C", {{C4, 120, 17}}, {}},
    {"tempo 256 rejected", "T256C", {}, 2},
    {"tempo beyond 16 bits rejected", "T65536", {}, 2},
    {"quarter note", "C4", {QUARTER_C4}, {}},
    {"dotted quarter note: 436 steps", "C4.", {{C4, 382, 54}}, {}},
    {"double-dotted quarter note: 508 steps", "C4..", {{C4, 445, 63}}, {}},
    {"blanks before the dots", "C4 . \t.", {{C4, 445, 63}}, {}},
    {"many dots stop adding", "L64C.........", {{C4, 30, 4}}, {}},
    {"staccato: 23 steps sound 12, rest 11", "MSL50C", {{C4, 12, 11}}, {}},
    {"legato: 23 steps sound throughout", "MLL50C", {{C4, 23, 0}}, {}},
    {"normal after staccato", "MSMNL50C", {{C4, 21, 2}}, {}},
    {"E-flat is D#", "E-", {{DSHARP4, 255, 36}}, {}},
    {"D# with plus", "D+", {{DSHARP4, 255, 36}}, {}},
    {"B-flat is A#", "B-", {{ASHARP4, 255, 36}}, {}},
    {"blank before the sign", "C #", {{CSHARP4, 255, 36}}, {}},
    {"blank before the flat", "E -", {{DSHARP4, 255, 36}}, {}},
    {"C-flat rejected", "C-", {}, 2},
    {"F-flat rejected", "F-", {}, 2},
    {"E-sharp rejected", "E#", {}, 2},
    {"B-sharp rejected", "B+", {}, 2},
    {"sign, length and dot together", "C#8.", {{CSHARP4, 190, 27}}, {}},
    {"separators and blanks", " C , ; \n C ", {QUARTER_C4, QUARTER_C4}, {}},
    {"lower case", "t60o4l4c", {{C4, 510, 72}}, {}},
    {"notes before a rejection are queued", "CCX", {QUARTER_C4, QUARTER_C4}, 3},
    {"digit as a command", "5", {}, 1},
    {"dot as a command", ".", {}, 1},
    {"sign as a command", "#", {}, 1},
    {"digit after the dots", "C4.5", {{C4, 382, 54}}, 4},
    {"M at the end", "M", {}, 2},
    {"M followed by a blank", "M S", {}, 2},
    {"M with an unknown mode", "MX", {}, 2},
    {"number too long for 16 bits", "L100000", {}, 2},
    {"tempo that wraps around 16 bits", "T65656", {}, 2},
    {"length that wraps around 32 bits", "C4294967297", {}, 2},
};

// Makes one test of each row; without it the TEST_P body has no parameters to run with.
INSTANTIATE_TEST_SUITE_P(Table, ReaderEdgeCases, ::testing::ValuesIn(READER_CASES));

TEST(MusicReader, ModesAndBlanksChangeTheState) {
    const Reading background = read("mb");
    EXPECT_TRUE(background.state.background);
    // Starts from the state that "mb" left, so MF has to clear a flag that is set.
    EXPECT_FALSE(readFrom(background.state, "MF").state.background);
    EXPECT_EQ(read("MS").state.articulation, Articulation::ARTICULATION_STACCATO);
    EXPECT_EQ(read("ML").state.articulation, Articulation::ARTICULATION_LEGATO);
    // A blank before the number and leading zeros are accepted. The new tempo also changes the
    // stored whole note, to twice the 1165 steps of tempo 120.
    const Reading tempo = read("T 0060");
    EXPECT_EQ(tempo.state.tempo, 60);
    EXPECT_EQ(tempo.state.wholeNoteSteps, 2330);
}

TEST(MusicReader, ChangesBeforeARejectionPersist) {
    const Reading r = read("T60O2L8X");
    // X is the eighth character. Nothing is rolled back, so the three settings read before it must
    // hold.
    EXPECT_EQ(r.rejectedAt, 8u);
    EXPECT_EQ(r.state.tempo, 60);
    EXPECT_EQ(r.state.octave, 2);
    EXPECT_EQ(r.state.defaultLength, 8);
}

struct CueCase {
    SoundCue cue;
    std::vector<ToneNote> notes;
    // The state after the cue, not what its notes were played with: the bet cue sounds F2 but
    // leaves octave 4.
    std::uint16_t octave;
    std::uint16_t defaultLength;
    std::uint16_t tempo;
};

class CueTextsFromDefaults : public ::testing::TestWithParam<CueCase> {};

TEST_P(CueTextsFromDefaults, QueueTheirNotesAndLeaveTheirState) {
    const CueCase& c = GetParam();
    const Reading r = read(cueText(c.cue));
    // Stops here on a rejection, since comparing a partly read cue would only add follow-on
    // failures.
    ASSERT_FALSE(r.rejectedAt);
    EXPECT_EQ(r.notes, c.notes);
    EXPECT_EQ(r.state.octave, c.octave);
    EXPECT_EQ(r.state.defaultLength, c.defaultLength);
    EXPECT_EQ(r.state.tempo, c.tempo);
}

// A fiftieth of 1165 steps is 23, of which 23 / 8 = 2 are silent.
const ToneNote WIN_NOTE{E2, 21, 2};
// At tempo 60 a whole note is 2330 steps; a twentieth of it is 116, with 14 silent.
const ToneNote LOSS_SHORT_C{C0, 102, 14};
const ToneNote LOSS_SHORT_D{D0, 102, 14};
const ToneNote LOSS_SHORT_E{E0, 102, 14};
// A tenth of 2330 is 233 steps, with 29 silent.
const ToneNote LOSS_LONG_C{C0, 204, 29};
const ToneNote LOSS_LONG_E{E0, 204, 29};

const CueCase CUE_CASES[] = {
    {CUE_DIE, {{C0, 21, 2}}, 4, 50, 120},
    {CUE_BET, {{F2, 21, 2}}, 4, 50, 120},
    {CUE_WIN, std::vector<ToneNote>(10, WIN_NOTE), 2, 50, 120},
    {CUE_LOSS,
     {LOSS_SHORT_C, LOSS_SHORT_D, LOSS_SHORT_E, LOSS_SHORT_D, LOSS_SHORT_C, LOSS_SHORT_D, LOSS_LONG_E, LOSS_LONG_C,
      LOSS_LONG_C},
     0, 10, 60},
};

INSTANTIATE_TEST_SUITE_P(Cues, CueTextsFromDefaults, ::testing::ValuesIn(CUE_CASES));

// Runs the cues on the caller's state and returns the notes of the last one only; earlier cues
// count just through the state they leave.
std::vector<ToneNote> playInTurn(MusicState& state, std::initializer_list<SoundCue> cues) {
    std::vector<ToneNote> last;
    for (const SoundCue cue : cues) {
        last.clear();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function
        // returns a vector.
        EXPECT_FALSE(readMusic(cueText(cue), state, [&last](const ToneNote& n) { last.push_back(n); }));
    }
    return last;
}

TEST(CueTexts, TempoAndOctavePersistFromOneTextToTheNext) {
    MusicState state;
    // After the loss cue everything plays at tempo 60: 2330 / 50 = 46 steps.
    EXPECT_EQ(playInTurn(state, {CUE_LOSS, CUE_DIE}), (std::vector<ToneNote>{{C0, 41, 5}}));
    // The loss cue left octave 0, so the die cue must have set 4 itself.
    EXPECT_EQ(state.octave, 4);

    // After the win cue the bet cue sounds F of octave 0, 88.0 Hz.
    state = MusicState{};
    // The bet cue's octave is relative: from the default 4 it sounds F2, from the win cue's 2 it
    // sounds F0, and each time it ends in the octave it began with.
    const std::vector<ToneNote> bet = playInTurn(state, {CUE_WIN, CUE_BET});
    // Must stop the test on failure, as bet[0] is read next.
    ASSERT_EQ(bet.size(), 1u);
    EXPECT_EQ(bet[0].divisor, F0);
    EXPECT_NEAR(1193180.0 / bet[0].divisor, 88.0, 0.05);
    EXPECT_EQ(state.octave, 2);

    // The die cue brings the octave back to 4, so the bet cue is high again.
    EXPECT_EQ(playInTurn(state, {CUE_DIE, CUE_BET}), (std::vector<ToneNote>{{F2, 21, 2}}));
}

}  // namespace
}  // namespace keilo
