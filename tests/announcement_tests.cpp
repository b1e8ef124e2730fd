// SPDX-License-Identifier: GPL-2.0-or-later
// What the game tells in words, heard on the headless host: a whole game in
// order, the announcer's own rules, and that listening changes nothing of
// the game.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "GameHarness.h"
#include "core/DoubleUp.h"
#include "platform/Announcer.h"
#include "tests/random_play/KeyStream.h"

namespace keilo::testing {
namespace {

// Every line told, in order, and the state line after each announcement.
struct Heard {
    std::vector<std::string> lines;
    std::vector<std::string> states;

    void listen(HeadlessHost& host) {
        host.listen([this](std::string_view told, std::string_view state) {
            std::size_t start = 0;
            while (start < told.size()) {
                const std::size_t end = told.find('\n', start);
                lines.emplace_back(told.substr(start, end - start));
                start = end + 1;
            }
            states.emplace_back(state);
        });
    }
    // The lines told since the last call.
    std::vector<std::string> take() {
        std::vector<std::string> taken(lines.begin() + static_cast<std::ptrdiff_t>(taken_), lines.end());
        taken_ = lines.size();
        return taken;
    }

private:
    std::size_t taken_ = 0;
};

using Lines = std::vector<std::string>;

// A deal that wins, a double-up won and one lost, a deal without a win.
std::int64_t storyTime() {
    return findTimeOfDay(13, [](const auto& d) {
        return diceWin(d) &&
               doubleUpGuessRight(d[3], d[4], GUESS_BIG) && !doubleUpGuessRight(d[5], d[6], GUESS_BIG) &&
               !diceWin({d[7], d[8], d[9]}) && !diceWin({d[10], d[11], d[12]});
    });
}

std::string diceLine(const std::vector<int>& dice, std::size_t first, std::size_t count) {
    std::string line = "(";
    for (std::size_t i = first; i < first + count; ++i) line += (i == first ? "" : ", ") + std::to_string(dice[i]);
    return line + ")";
}

// The story of a whole game, step by step: what the player hears after each
// wait for a key, before typing the next keys.
TEST(Announcements, AWholeGameIsToldInOrder) {
    const std::int64_t at = storyTime();
    const std::vector<int> d = diceForTimeOfDay(at, 13);
    const auto die = [&d](std::size_t i) { return std::to_string(d[i]); };
    const PayLine firstLine = *judgeDice(d[0], d[1], d[2]);
    const int win = 2 * firstLine.multiplier;  // at bet 2
    const auto mk = [](int amount) { return std::to_string(amount); };
    std::string firstMessage = std::string(firstLine.firstPiece.substr(firstLine.firstPiece.find_first_not_of(' ')));
    firstMessage += " " + mk(win) + " MK !";

    GameHarness h(at);
    Heard heard;
    heard.listen(h.host);
    struct Step {
        Lines heard;
        std::function<void()> then;
    };
    const std::vector<Step> story = {
        {{"RAHAT: 20", "VOITOT: 0", "PANOS: 1"}, [&] { h.type({"P"}); }},
        {{"PANOS: 2"}, [&] { h.deal(); }},
        {{"RAHAT: 18", die(0), die(1), die(2), diceLine(d, 0, 3), firstMessage, "VOITIT: " + mk(win) + " MK",
          "Tuplaus / Voitonmaksu ?"},
         [&] { h.type({"T"}); }},
        {{"Pieni(1 - 5) / Suuri(7 - 12)", "VOITIT: " + mk(2 * win) + " MK"}, [&] { h.type({"S"}); }},
        {{die(3), die(4), diceLine(d, 3, 2), "OIKEIN ! VOITIT " + mk(2 * win) + " MK !", "Tuplaus / Voitonmaksu ?"},
         [&] { h.type({"t"}); }},
        {{"Pieni(1 - 5) / Suuri(7 - 12)", "VOITIT: " + mk(4 * win) + " MK"}, [&] { h.type({"s"}); }},
        {{die(5), die(6), diceLine(d, 5, 2), "VÄÄRIN !"}, [&] { h.deal(); }},
        {{"RAHAT: 16", die(7), die(8), die(9), diceLine(d, 7, 3), "EI VOITTOJA"}, [&] { h.type({"x"}); }},
        // The title that comes back with the table is not told.
        {{}, [&] { h.type({KEY_ESC}); }},
        {{"- VALIKKO -", "ALOITA UUSI PELI"},
         [&] {
             h.typeEach({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_RIGHT, KEY_DOWN, KEY_RIGHT, KEY_RIGHT, KEY_UP, KEY_ESC});
         }},
        // Into the speed setting, which the first key leaves as it is.
        {{"TALLENNA TILANNE...", "JATKA VANHASTA...", "ÄÄNET: ON", "ÄÄNET: OFF", "NOPEUS: 50", "NOPEUS: 51"},
         [&] {
             h.state().money = 0;
             h.state().winnings = 0;
             h.deal();
         }},
        {{"RAHAT: 0", "PANOS: 0", die(10), die(11), die(12), diceLine(d, 10, 3), "GAME OVER !", "- VALIKKO -",
          "ALOITA UUSI PELI"},
         [&] { h.typeEach({KEY_ESC, KEY_UP, KEY_ENTER}); }},
        // Closed, the menu shows the table again for a moment, and opens anew.
        {{"GAME OVER !", "- VALIKKO -", "ALOITA UUSI PELI", "PALAA DOS:iin", "KEILO 1.0 Keilo-kehittäjät",
          "Kiitos kun pelasit !", "E-Mail: keilo@example.org", "palaute@example.org",
          "Internet: http://keilo.example.org"},
         [&] { h.type({"x"}); }},
    };
    Steps steps;
    for (std::size_t i = 0; i < story.size(); ++i) {
        steps.emplace_back([&, i] {
            EXPECT_EQ(heard.take(), story[i].heard) << "heard before step " << i + 1;
            story[i].then();
        });
    }
    playAll(h, steps);
    EXPECT_EQ(heard.take(), Lines{}) << "after the last key";
}

TEST(Announcements, TheStateLineSaysTheTableTheDiceAndThePrompt) {
    const std::int64_t at = storyTime();
    const std::vector<int> d = diceForTimeOfDay(at, 3);
    GameHarness h(at);
    Heard heard;
    heard.listen(h.host);
    playAll(h, {
                   [&] {
                       EXPECT_EQ(heard.states.back(), "RAHAT: 20; VOITOT: 0; PANOS: 1");
                       h.deal();
                   },
                   [&] {
                       const int win = judgeDice(d[0], d[1], d[2])->multiplier;
                       EXPECT_EQ(heard.states.back(), "RAHAT: 19; VOITOT: 0; PANOS: 1; " + diceLine(d, 0, 3) +
                                                          "; Tuplaus / Voitonmaksu ?; VOITIT: " + std::to_string(win) +
                                                          " MK");
                       h.type({"V"});
                   },
                   [&] {
                       const int win = judgeDice(d[0], d[1], d[2])->multiplier;
                       // Collected: the felt and the message bar are clear again.
                       EXPECT_EQ(heard.take().back(), "VOITOT: " + std::to_string(win));
                       EXPECT_EQ(heard.states.back(),
                                 "RAHAT: 19; VOITOT: " + std::to_string(win) + "; PANOS: 1");
                       h.type({KEY_ESC});
                   },
                   [&] {
                       EXPECT_EQ(heard.states.back(), "RAHAT: 19; VOITOT: " +
                                                          std::to_string(judgeDice(d[0], d[1], d[2])->multiplier) +
                                                          "; PANOS: 1; - VALIKKO -; ALOITA UUSI PELI");
                   },
               });
}

// A new game starts the screen anew: the table is told again, though it
// reads as it did, and nothing of the menu is left over.
TEST(Announcements, ANewGameTellsTheTableAgain) {
    GameHarness h;
    Heard heard;
    heard.listen(h.host);
    playAll(h, {
                   [&] {
                       EXPECT_EQ(heard.take(), (Lines{"RAHAT: 20", "VOITOT: 0", "PANOS: 1"}));
                       h.type({KEY_ESC});
                   },
                   [&] {
                       EXPECT_EQ(heard.take(), (Lines{"- VALIKKO -", "ALOITA UUSI PELI"}));
                       h.type({KEY_ENTER});
                   },
                   [&] {
                       EXPECT_EQ(heard.take(), (Lines{"RAHAT: 20", "VOITOT: 0", "PANOS: 1"}));
                       EXPECT_EQ(heard.states.back(), "RAHAT: 20; VOITOT: 0; PANOS: 1");
                   },
               });
}

// A listener hears the game and changes none of it: the same keys give the
// same picture at the same virtual time.
TEST(Announcements, ListeningChangesNothingOfTheGame) {
    const std::int64_t at = storyTime();
    const auto playStory = [at](bool listening) {
        GameHarness h(at);
        Heard heard;
        if (listening) heard.listen(h.host);
        std::vector<std::int64_t> waits;
        const auto note = [&h, &waits] { waits.push_back(h.now()); };
        playAll(h, {
                       [&] { note(); h.type({"P"}); },
                       [&] { note(); h.deal(); },
                       [&] { note(); h.type({"T"}); },
                       [&] { note(); h.type({"S"}); },
                       [&] { note(); h.type({KEY_ESC}); },
                       [&] { note(); h.typeEach({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER, KEY_ESC}); },
                       [&] { note(); h.type({"V"}); },
                   });
        // The picture as an FNV-1a digest of its pixels.
        std::uint64_t digest = 14695981039346656037ULL;
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            for (int x = 0; x < SCREEN_WIDTH; ++x) {
                digest = (digest ^ static_cast<std::uint64_t>(h.screen().pixel(x, y))) * 1099511628211ULL;
            }
        }
        return std::make_tuple(waits, digest, h.state().winnings, heard.lines.empty());
    };
    const auto [quietWaits, quietPixels, quietWinnings, quietHeardNothing] = playStory(false);
    const auto [waits, pixels, winnings, heardNothing] = playStory(true);
    EXPECT_TRUE(quietHeardNothing);
    EXPECT_FALSE(heardNothing);
    EXPECT_EQ(waits, quietWaits);
    EXPECT_EQ(winnings, quietWinnings);
    EXPECT_EQ(pixels, quietPixels);
}

// Random key streams through whole games: every line told is the screen's
// words, blanks closed up, never empty, and the state line is one line that
// holds every shown field.
TEST(Announcements, RandomPlayTellsOnlyWellFormedLines) {
    // A run ends where a stream leaves through the menu: runs follow each
    // other until this many keys have been typed in all.
    constexpr std::uint64_t KEYS_PER_RUN = 20'000;
    constexpr std::uint64_t KEYS_IN_ALL = 100'000;
    std::uint64_t typedInAll = 0;
    for (std::uint64_t seed = 1; typedInAll < KEYS_IN_ALL; ++seed) {
        KeyStream keys(seed);
        GameHarness h(millis(keys.below(86'000'000)));
        std::uint64_t typed = 0;
        std::uint64_t told = 0;
        h.host.listen([&](std::string_view lines, std::string_view state) {
            ASSERT_EQ(state.find('\n'), std::string_view::npos) << state;
            ASSERT_EQ(state.find("  "), std::string_view::npos) << state;
            ASSERT_TRUE(lines.empty() || lines.back() == '\n') << lines;
            std::size_t start = 0;
            while (start < lines.size()) {
                const std::string_view line = lines.substr(start, lines.find('\n', start) - start);
                start += line.size() + 1;
                ++told;
                ASSERT_FALSE(line.empty()) << "seed " << seed;
                ASSERT_NE(line.front(), ' ') << line;
                ASSERT_NE(line.back(), ' ') << line;
                ASSERT_EQ(line.find("  "), std::string_view::npos) << line;
                ASSERT_EQ(line.find('\0'), std::string_view::npos) << "seed " << seed;
                ASSERT_LE(line.size(), 80U) << line;
            }
        });
        h.host.setIdleHandler([&] {
            if (typed < KEYS_PER_RUN) typed += keys.typeChunk(h.host, KEYS_PER_RUN - typed);
        });
        h.game.run();
        typedInAll += typed;
        EXPECT_GT(told, 0U) << "seed " << seed;
    }
}

// The announcer's rules, field by field: what one moment tells after the
// changes before it.
struct AnnouncerCase {
    const char* what;
    std::function<void(Announcer&)> before;  // changes told at a first moment
    std::function<void(Announcer&)> changes;
    std::string lines;  // told at the next moment
    std::string state;
};

class RecordingHost : public HeadlessHost {
public:
    bool announces() override { return true; }
    void announce(std::string_view lines, std::string_view state) override {
        told += lines;
        this->state = state;
        ++calls;
    }
    std::string told;
    std::string state;
    int calls = 0;
};

TEST(Announcer, ToldOnceInFieldOrder) {
    const std::vector<AnnouncerCase> cases = {
        {"fields in the order of their numbers", [](Announcer&) {},
         [](Announcer& a) {
             a.show(2, "PANOS: 1");
             a.show(0, "RAHAT: 20");
         },
         "RAHAT: 20\nPANOS: 1\n", "RAHAT: 20; PANOS: 1"},
        {"unchanged text is not told again", [](Announcer& a) { a.show(0, "RAHAT: 20"); },
         [](Announcer& a) {
             a.show(0, "RAHAT: 19");
             a.show(0, "RAHAT: 20");
         },
         "", "RAHAT: 20"},
        {"a change is told", [](Announcer& a) { a.show(0, "RAHAT: 20"); }, [](Announcer& a) { a.show(0, "RAHAT: 19"); },
         "RAHAT: 19\n", "RAHAT: 19"},
        {"a forgotten field tells its old text anew", [](Announcer& a) { a.tell(3, "4"); },
         [](Announcer& a) {
             a.forget(3);
             a.tell(3, "4");
         },
         "4\n", ""},
        {"an emptied field is not told", [](Announcer& a) { a.show(7, "EI VOITTOJA"); },
         [](Announcer& a) { a.show(7, ""); }, "", ""},
        {"a reminder tells the same text again", [](Announcer& a) { a.show(7, "GAME OVER !"); },
         [](Announcer& a) { a.remind(7); }, "GAME OVER !\n", "GAME OVER !"},
        {"told fields stay out of the state line", [](Announcer&) {},
         [](Announcer& a) {
             a.tell(3, "6");
             a.show(6, "(6, 6, 6)");
         },
         "6\n(6, 6, 6)\n", "(6, 6, 6)"},
        {"a field of several lines is one line each, and one state line", [](Announcer&) {},
         [](Announcer& a) { a.show(1, "Kiitos\nE-Mail"); }, "Kiitos\nE-Mail\n", "Kiitos; E-Mail"},
        {"clearing all tells nothing", [](Announcer& a) { a.show(0, "RAHAT: 20"); },
         [](Announcer& a) { a.clearAll(); }, "", ""},
    };
    for (const AnnouncerCase& c : cases) {
        RecordingHost host;
        Announcer announcer(host);
        c.before(announcer);
        announcer.deliver();
        host.told.clear();
        c.changes(announcer);
        announcer.deliver();
        EXPECT_EQ(host.told, c.lines) << c.what;
        EXPECT_EQ(host.state, c.state) << c.what;
    }
}

TEST(Announcer, AMomentWithoutChangesCallsNoHost) {
    RecordingHost host;
    Announcer announcer(host);
    announcer.deliver();
    announcer.show(0, "RAHAT: 20");
    announcer.deliver();
    announcer.deliver();
    announcer.show(0, "RAHAT: 20");
    announcer.deliver();
    EXPECT_EQ(host.calls, 1);
}

}  // namespace
}  // namespace keilo::testing
