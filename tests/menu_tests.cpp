// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/OutcomeEvaluation.h"
#include "tests/GameHarness.h"
#include "tests/ScreenProbe.h"

namespace keilo::testing {
namespace {

// Plays scripted keys into the game through a GameHarness and checks what the menu draws, which
// settings it changes and what it leaves behind when it closes. A test hands playAll a list of
// steps; a step checks what the keys of the step before it did and then types its own, so the
// order of the steps matters. Where a test must start at a certain place in the game, the steps
// from reach come first and the checks are added with +. Both the screen and the GameState are
// read, since one could be right while the other is wrong.
constexpr std::string_view MENU_TITLE = "       - VALIKKO -";

struct MenuLine {
    int row;
    std::string_view text;
};

// The entries stand in item order, so index i is item i + 1 in menuSelection. Ä takes two bytes in
// UTF-8 but one cell on the screen, which is why the width of a text is taken from cellsOf and not
// from its size.
constexpr std::array<MenuLine, 7> MENU_LINES = {{
    {11, "     ALOITA UUSI PELI"},
    {13, "    TALLENNA TILANNE..."},
    {15, "     JATKA VANHASTA..."},
    {17, "       ÄÄNET: "},
    {19, "       NOPEUS:"},
    {21, "       JATKA PELIÄ"},
    {23, "      PALAA DOS:iin"},
}};

// The box of the menu and the band of its frame, both corners included.
constexpr Area MENU_BOX{150, 100, 450, 400};
constexpr int BAND = 6;

// The colour of each item's text, taken from its first letter.
std::array<int, 7> shownItemColors(const GameHarness& h) {
    std::array<int, 7> colors{};
    for (std::size_t i = 0; i < MENU_LINES.size(); ++i) {
        // The search counts bytes, which here equals cells because only spaces stand before the
        // first letter. Item 1 has five spaces, so its colour is read at column 26 + 5 = 31.
        const int firstLetter = static_cast<int>(MENU_LINES[i].text.find_first_not_of(' '));
        colors[i] = h.cellColor(MENU_LINES[i].row, 26 + firstLetter);
    }
    return colors;
}

// Items count from 1 and the array from 0, so item must lie between 1 and 7. Items 2 and 3, on
// which ENTER does nothing, are highlighted in light grey instead of light red.
std::array<int, 7> onlyHighlighted(int item) {
    std::array<int, 7> colors{};
    colors.fill(COLOR_WHITE);
    colors[static_cast<std::size_t>(item - 1)] = (item == 2 || item == 3) ? COLOR_LIGHT_GREY : COLOR_LIGHT_RED;
    return colors;
}

void expectMenuShowing(const GameHarness& h, int selectedItem) {
    EXPECT_EQ(h.textAt(8, 26, cellsOf(MENU_TITLE)), MENU_TITLE);
    EXPECT_EQ(h.cellColor(8, 33), COLOR_YELLOW);
    for (const MenuLine& line : MENU_LINES) {
        EXPECT_EQ(h.textAt(line.row, 26, cellsOf(line.text)), line.text);
    }
    // Comparing all seven colours at once also finds an old highlight that was not taken back when
    // the selection moved.
    EXPECT_EQ(shownItemColors(h), onlyHighlighted(selectedItem));
    EXPECT_EQ(h.cellColor(17, 41), COLOR_YELLOW);
    // The speed is shown from column 41 with a leading space, so its first digit is at column 42.
    // The sound setting has no such space and is read at 41.
    EXPECT_EQ(h.cellColor(19, 42), COLOR_YELLOW);
}

// The yellow band, 6 pixels wide on every side, and a black inside apart
// from the cells of the menu's texts and values.
void expectMenuBox(const GameHarness& h) {
    const std::array<int, 8> textRows = {8, 11, 13, 15, 17, 19, 21, 23};
    // Pixels count from 0 and cells from 1, hence the + 1. Cells that may hold text are let off
    // the check for black, because their pixels can have the colour of a letter; what they show is
    // left to expectMenuShowing.
    auto inTextCell = [&](int x, int y) {
        const int column = x / CELL_WIDTH + 1;
        const int row = y / CELL_HEIGHT + 1;
        return column >= 26 && column <= 48 && std::find(textRows.begin(), textRows.end(), row) != textRows.end();
    };
    int wrong = 0;
    std::string first;
    for (int y = MENU_BOX.top; y <= MENU_BOX.bottom; ++y) {
        for (int x = MENU_BOX.left; x <= MENU_BOX.right; ++x) {
            // Both edges belong to the box, so the band covers x from 150 to 155 on the left and
            // from 445 to 450 on the right.
            const bool band = x < MENU_BOX.left + BAND || x > MENU_BOX.right - BAND || y < MENU_BOX.top + BAND ||
                              y > MENU_BOX.bottom - BAND;
            const int p = h.screen().pixel(x, y);
            const bool right = band ? p == COLOR_YELLOW : (p == COLOR_BLACK || inTextCell(x, y));
            // The count goes up for a wrong pixel only, and just the first one is described. The
            // box has 301 * 301 = 90601 pixels, so a check for each would bury the report when the
            // whole menu is misplaced.
            if (!right && wrong++ == 0) {
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(p);
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "first wrong pixel " << first;
}

// Five cells take in a space, three digits and a space, so a digit left over from a longer number
// shows up in the comparison.
std::string shownSpeed(const GameHarness& h) { return h.textAt(19, 41, 5); }

// Tells the places where the menu can open apart by the state and by single letters on the screen,
// so that a test doesn't pass from the wrong place. In three of them the menu is closed; at game
// over it is already showing.
void expectAtCaller(GameHarness& h, Caller caller) {
    const GameState& s = h.state();
    switch (caller) {
        case Caller::WAITING_FOR_DEAL:
            EXPECT_EQ(s.rollPhase, 0);
            EXPECT_EQ(s.doubleUpActive, 0);
            EXPECT_NE(h.textAt(8, 26, cellsOf(MENU_TITLE)), MENU_TITLE);
            break;
        case Caller::COLLECT_OR_DOUBLE:
            EXPECT_GT(s.currentWin, 0);
            EXPECT_EQ(s.doubleUpActive, 0);
            EXPECT_EQ(h.textAt(17, 29, 1), "T");
            EXPECT_EQ(h.textAt(17, 39, 1), "V");
            break;
        case Caller::SMALL_OR_BIG:
            EXPECT_EQ(s.doubleUpActive, 1);
            EXPECT_EQ(h.textAt(17, 28, 1), "e");
            EXPECT_EQ(h.textAt(17, 41, 1), "S");
            break;
        case Caller::GAME_OVER:
            EXPECT_EQ(s.money, 0);
            EXPECT_EQ(s.winnings, 0);
            EXPECT_EQ(h.textAt(8, 26, cellsOf(MENU_TITLE)), MENU_TITLE);
            break;
    }
}

TEST(MenuOverlay, PutsBackTheScreenUnderItForEveryCaller) {
    // GAME_OVER is left out because the menu opens again at once there, so the picture beneath it
    // can't be compared after closing.
    for (const Caller caller : {Caller::WAITING_FOR_DEAL, Caller::COLLECT_OR_DOUBLE, Caller::SMALL_OR_BIG}) {
        SCOPED_TRACE(callerName(caller));
        // The dice are seeded from the time of day, so the starting time belongs to the caller
        // that the script has to reach.
        GameHarness h(timeOfDayFor(caller));
        // The steps capture this by reference and run inside playAll, so it has to be declared out
        // here to carry the picture from one step to the next.
        Picture before;
        const Steps checks = {
            [&] {
                expectAtCaller(h, caller);
                before = Picture::of(h.screen());
                h.type({KEY_ESC});
            },
            [&] {
                expectMenuBox(h);
                expectMenuShowing(h, 1);
                // With MENU_BOX given, the comparison leaves the box out and shows that opening
                // the menu drew nothing around it.
                EXPECT_EQ(differences(h.screen(), before, MENU_BOX), "");
                // Moving to item 4 before closing gives the second opening something to forget: it
                // must start at item 1 again.
                h.typeTimes(KEY_DOWN, 3);
            },
            [&] {
                expectMenuShowing(h, 4);
                h.type({KEY_ESC});
            },
            [&] {
                // No area is left out this time, so the pixels under the box must have come back
                // as well.
                EXPECT_EQ(differences(h.screen(), before), "");
                expectAtCaller(h, caller);
                h.type({KEY_ESC});
            },
            [&] {
                expectMenuBox(h);
                expectMenuShowing(h, 1);
                h.type({KEY_ESC});
            },
            [&] { EXPECT_EQ(differences(h.screen(), before), ""); },
        };
        playAll(h, reach(h, caller) + checks);
    }
}

// The key that closed the menu (ESC, or ENTER on its continue item) stays in
// lastKey; the caller neither acts on it nor opens the menu again, and goes
// on with the next key as if the menu had never been open.
TEST(MenuOverlay, TheKeyThatClosedItActsOnNothingAfterwards) {
    struct Closing {
        const char* name;
        std::vector<std::string_view> keys;
    };
    // The menu opens on item 1, so five presses of cursor down lead to item 6.
    const Closing closings[] = {
        {"ESC", {KEY_ESC}},
        {"ENTER on item 6", {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER}},
    };
    for (const Caller caller : {Caller::WAITING_FOR_DEAL, Caller::COLLECT_OR_DOUBLE, Caller::SMALL_OR_BIG}) {
        for (const Closing& closing : closings) {
            SCOPED_TRACE(::testing::Message() << callerName(caller) << ", closed with " << closing.name);
            GameHarness h(timeOfDayFor(caller));
            Picture before;
            GameState held;
            const Steps checks = {
                [&] {
                    expectAtCaller(h, caller);
                    before = Picture::of(h.screen());
                    // This copy is taken before the menu opens and is the measure for both later
                    // steps: first that nothing changed, then how much the next key changed.
                    held = h.state();
                    h.type({KEY_ESC});
                    h.typeEach(closing.keys);
                },
                [&] {
                    EXPECT_EQ(differences(h.screen(), before), "");
                    const GameState& s = h.state();
                    EXPECT_EQ(s.money, held.money);
                    EXPECT_EQ(s.winnings, held.winnings);
                    EXPECT_EQ(s.bet, held.bet);
                    EXPECT_EQ(s.currentWin, held.currentWin);
                    EXPECT_EQ(s.rollPhase, held.rollPhase);
                    EXPECT_EQ(s.doubleUpActive, held.doubleUpActive);
                    expectAtCaller(h, caller);
                    // Each caller gets a key that it acts on at once: P takes the bet to 2, V
                    // collects the win and E makes the guess 1. Had the closing key still been
                    // waiting to be handled, or the menu opened again, this key would not have had
                    // that effect.
                    const char* next = caller == Caller::WAITING_FOR_DEAL ? "P" : caller == Caller::COLLECT_OR_DOUBLE ? "V" : "E";
                    h.type({next});
                },
                [&] {
                    const GameState& s = h.state();
                    switch (caller) {
                        case Caller::WAITING_FOR_DEAL: EXPECT_EQ(s.bet, 2); break;
                        // Collecting adds the win to winnings that were still 0, so the two
                        // amounts are equal.
                        case Caller::COLLECT_OR_DOUBLE: EXPECT_EQ(s.winnings, held.currentWin); break;
                        case Caller::SMALL_OR_BIG: EXPECT_EQ(s.guess, 1); break;
                        // The loop above doesn't visit this caller; the case completes the switch
                        // over the enum.
                        case Caller::GAME_OVER: break;
                    }
                },
            };
            playAll(h, reach(h, caller) + checks);
        }
    }
}

// Nothing is written while no key arrives, neither in the menu's own key loop
// nor in the speed setting: not even identical pixels.
TEST(MenuNavigation, WritesNothingWhileNoKeyArrives) {
    // Cursor up ends the wait: it moves the highlight, or leaves the speed
    // setting with item 5 still highlighted.
    struct Case {
        const char* name;
        std::vector<std::string_view> keys;
        int selectedAfterUp;
    };
    const Case cases[] = {
        {"the menu", {KEY_ESC, KEY_DOWN}, 1},
        {"the speed setting", {KEY_ESC, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER, KEY_RIGHT}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameHarness h;
        std::uint64_t written = 0;
        std::int64_t keyAt = 0;
        int quietPolls = 0;
        playAll(h, {
                       [&] { h.typeEach(c.keys); },
                       [&] {
                           // The hook is set after the menu has been drawn, so the count starts at
                           // 0 with a finished picture. It counts bytes written, and so also
                           // notices a redraw that leaves the pixels as they were.
                           h.platform.screen.setWriteHook([&written](std::size_t bytes) { written += bytes; });
                           keyAt = h.now() + 3 * NANOS_PER_SECOND;
                           h.host.setPollObserver([&] {
                               // From keyAt on, the redraw for the key is expected, so only polls
                               // before that moment are judged.
                               if (h.now() >= keyAt) return;
                               ++quietPolls;
                               EXPECT_EQ(written, 0U) << "at " << h.now();
                           });
                           h.host.typeAt(keyAt, KEY_UP);
                           // The window's events wake the waiting menu now
                           // and then without a key.
                           for (std::int64_t at = h.now(); at < keyAt; at += 200 * NANOS_PER_MILLI) h.host.wakeAt(at);
                       },
                       [&] {
                           // This also proves that the hook was counting; otherwise the zeros seen
                           // during the wait would mean nothing.
                           EXPECT_GT(written, 0U) << "the key redrew the menu";
                           EXPECT_EQ(h.state().menuSelection, c.selectedAfterUp);
                       },
                   });
        // Three seconds with a wake every 200 ms make 15 wakes. Asking for more than 5 polls keeps
        // the test from passing when the observer hardly ran and so checked nothing.
        EXPECT_GT(quietPolls, 5);
    }
}

// In the game-over state the menu opens again the moment it is put away, so
// the picture under it is never on view; the new opening must look exactly
// like the first one, item 1 highlighted and nothing changed outside the box.
TEST(MenuOverlay, ReopensUnchangedInTheGameOverState) {
    const std::vector<std::vector<std::string_view>> closings = {
        {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ESC},
        {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER},
    };
    for (const auto& closing : closings) {
        SCOPED_TRACE(closing.back() == KEY_ESC ? "ESC" : "ENTER on item 6");
        GameHarness h(timeOfDayFor(Caller::GAME_OVER));
        Picture firstOpening;
        const Steps checks = {
            [&] {
                expectAtCaller(h, Caller::GAME_OVER);
                expectMenuBox(h);
                expectMenuShowing(h, 1);
                // The menu is already part of this picture, so the comparison after closing and
                // reopening covers the inside of the box too, with its highlight.
                firstOpening = Picture::of(h.screen());
                h.typeEach(closing);
            },
            [&] {
                EXPECT_EQ(differences(h.screen(), firstOpening), "");
                EXPECT_EQ(h.state().menuSelection, 1);
                EXPECT_EQ(h.state().money, 0);
                // Three presses reach item 4 from item 1, and ENTER switches the sound off. This
                // shows that the reopened menu still takes keys.
                h.typeEach({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER});
            },
            [&] {
                EXPECT_EQ(h.textAt(17, 41, 3), "OFF");
                // Cursor down leads to the speed item, ENTER only enters the setting, and the
                // cursor right after it raises 50 to 51. That leaves 100 - 51 = 49 for dropDelay.
                h.typeEach({KEY_DOWN, KEY_ENTER, KEY_RIGHT});
            },
            [&] {
                EXPECT_EQ(shownSpeed(h), " 51  ");
                EXPECT_EQ(h.state().dropDelay, 49);
            },
        };
        playAll(h, reach(h, Caller::GAME_OVER) + checks);
    }
}

TEST(MenuNavigation, MovesTheHighlightAndWrapsAtBothEnds) {
    struct Case {
        const char* name;
        std::vector<std::string_view> keys;
        int selected;
    };
    const std::vector<Case> cases = {
        {"just opened", {}, 1},
        {"up from item 1", {KEY_UP}, 7},
        {"up twice", {KEY_UP, KEY_UP}, 6},
        {"down to item 2", {KEY_DOWN}, 2},
        {"down to item 3", {KEY_DOWN, KEY_DOWN}, 3},
        {"down to item 4", {KEY_DOWN, KEY_DOWN, KEY_DOWN}, 4},
        {"down six times", {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN}, 7},
        {"down past item 7", {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN}, 1},
        {"up past item 1 and back", {KEY_UP, KEY_DOWN}, 1},
        {"down then up", {KEY_DOWN, KEY_UP}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each case makes it start with the menu closed and the highlight due on
        // item 1, whatever the case before it did.
        GameHarness h;
        playAll(h, {
                    [&] {
                        h.type({KEY_ESC});
                        h.typeEach(c.keys);
                    },
                    [&] {
                        expectMenuShowing(h, c.selected);
                        EXPECT_EQ(h.state().menuSelection, c.selected);
                    },
                });
    }
}

TEST(MenuActions, KeysWithoutAnActionOnAnItemChangeNothing) {
    struct Case {
        int item;
        std::string_view key;
        const char* keyName;
    };
    // ENTER is tried on items 2 and 3 alone, because on the others it does something. Left and
    // right are missing for items 4 and 5, where they change the sound and the speed.
    const Case cases[] = {
        {2, KEY_ENTER, "ENTER"}, {3, KEY_ENTER, "ENTER"}, {1, KEY_LEFT, "left"},  {1, KEY_RIGHT, "right"},
        {2, KEY_LEFT, "left"},   {2, KEY_RIGHT, "right"}, {3, KEY_LEFT, "left"},  {3, KEY_RIGHT, "right"},
        {6, KEY_LEFT, "left"},   {6, KEY_RIGHT, "right"}, {7, KEY_LEFT, "left"},  {7, KEY_RIGHT, "right"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.keyName << " on item " << c.item);
        GameHarness h;
        Picture before;
        playAll(h, {
                    [&] {
                        h.type({KEY_ESC});
                        h.typeTimes(KEY_DOWN, c.item - 1);
                    },
                    [&] {
                        // The picture is taken after the highlight has reached the item, so any
                        // difference found later comes from the one key being tried.
                        before = Picture::of(h.screen());
                        h.type({c.key});
                    },
                    [&] {
                        EXPECT_EQ(differences(h.screen(), before), "");
                        EXPECT_EQ(h.state().menuSelection, c.item);
                        EXPECT_EQ(h.state().soundSetting, "ON ");
                        EXPECT_EQ(h.state().speed, 50);
                        EXPECT_EQ(h.state().dropDelay, 50);
                        // Left or right on item 1 must not start a new game, and that request
                        // would not have to show on the screen yet.
                        EXPECT_EQ(h.state().newGameRequested, 0);
                        // Still in the menu's own key loop: the highlight moves.
                        h.type({KEY_DOWN});
                    },
                    [&] { expectMenuShowing(h, c.item % 7 + 1); },
                });
    }
}

TEST(MenuActions, SoundSwitchTurnsOffAndBackOn) {
    struct Case {
        const char* name;
        std::string_view first, second;
    };
    // The last row mixes two keys to show that they flip the same setting and don't each keep a
    // state of their own.
    const Case cases[] = {
        {"ENTER twice", KEY_ENTER, KEY_ENTER},
        {"left twice", KEY_LEFT, KEY_LEFT},
        {"right twice", KEY_RIGHT, KEY_RIGHT},
        {"left then ENTER", KEY_LEFT, KEY_ENTER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameHarness h;
        playAll(h, {
                    [&] { h.type({KEY_ESC, KEY_DOWN, KEY_DOWN, KEY_DOWN}); },
                    [&] {
                        // "ON " is padded to three characters, so that it covers the last letter
                        // of "OFF" when the sound comes back on.
                        EXPECT_EQ(h.textAt(17, 41, 3), "ON ");
                        h.type({c.first});
                    },
                    [&] {
                        EXPECT_EQ(h.state().soundSetting, "OFF");
                        EXPECT_EQ(h.textAt(17, 41, 3), "OFF");
                        expectMenuShowing(h, 4);
                        h.type({c.second});
                    },
                    [&] {
                        EXPECT_EQ(h.state().soundSetting, "ON ");
                        EXPECT_EQ(h.textAt(17, 41, 3), "ON ");
                        expectMenuShowing(h, 4);
                    },
                });
    }
}

void expectSpeed(GameHarness& h, float speed, std::string_view shown) {
    const GameState& s = h.state();
    EXPECT_EQ(s.speed, speed);
    // Speed and dropDelay are two sides of one setting: a speed of 51 goes with a delay of 49.
    // Both are small whole numbers, which a float holds exactly, so they can be compared without a
    // tolerance.
    EXPECT_EQ(s.speed + s.dropDelay, 100);
    EXPECT_EQ(shownSpeed(h), shown);
}

TEST(MenuSpeedSetting, FirstKeyOnlyEntersThenEachKeyStepsByOne) {
    const std::pair<std::string_view, const char*> entries[] = {
        {KEY_ENTER, "ENTER"}, {KEY_LEFT, "left"}, {KEY_RIGHT, "right"}};
    for (const auto& [key, name] : entries) {
        SCOPED_TRACE(name);
        // A plain local, since clang 14 cannot capture a structured binding.
        const std::string_view entry = key;
        GameHarness h;
        playAll(h, {
                    [&] { h.type({KEY_ESC, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN}); },
                    [&] { h.type({entry}); },
                    [&] {
                        // The speed is still 50 although the key that led here may have been left
                        // or right: the first key enters the setting and is not counted as a step.
                        expectSpeed(h, 50, " 50  ");
                        expectMenuShowing(h, 5);
                        h.type({KEY_RIGHT});
                    },
                    [&] {
                        expectSpeed(h, 51, " 51  ");
                        // Three steps down from 51 give 48, one change for each press.
                        h.type({KEY_LEFT, KEY_LEFT, KEY_LEFT});
                    },
                    [&] {
                        expectSpeed(h, 48, " 48  ");
                        expectMenuShowing(h, 5);
                    },
                });
    }
}

TEST(MenuSpeedSetting, WrapsBetween100And0WithoutAStrayDigit) {
    GameHarness h;
    playAll(h, {
                [&] { h.type({KEY_ESC, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER}); },
                [&] { h.typeTimes(KEY_RIGHT, 50); },
                [&] {
                    // Fifty steps up from the initial 50 reach the upper end exactly.
                    expectSpeed(h, 100, " 100 ");
                    h.type({KEY_RIGHT});
                },
                [&] {
                    // The padding after the 0 overwrites the last two digits of 100; without it
                    // the old zeros would stay on the screen.
                    expectSpeed(h, 0, " 0   ");
                    h.type({KEY_LEFT});
                },
                [&] {
                    expectSpeed(h, 100, " 100 ");
                    h.type({KEY_LEFT});
                },
                [&] {
                    expectSpeed(h, 99, " 99  ");
                    // Going down through the whole range also crosses from two digits to one, at
                    // 10 to 9, before it ends at 0.
                    h.typeTimes(KEY_LEFT, 99);
                },
                [&] {
                    expectSpeed(h, 0, " 0   ");
                    h.type({KEY_LEFT});
                },
                [&] {
                    expectSpeed(h, 100, " 100 ");
                    h.type({KEY_RIGHT});
                },
                [&] { expectSpeed(h, 0, " 0   "); },
            });
}

TEST(MenuSpeedSetting, OnlyCursorUpOrDownLeavesIt) {
    GameHarness h;
    playAll(h, {
                [&] { h.type({KEY_ESC, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER}); },
                [&] { h.type({KEY_ESC}); },
                [&] {
                    // ESC has not closed the menu. The cursor right typed next must change the
                    // speed at once, which shows that ESC has not left the setting either.
                    expectMenuShowing(h, 5);
                    h.type({KEY_RIGHT});
                },
                [&] {
                    expectSpeed(h, 51, " 51  ");
                    // ENTER led into the setting but doesn't lead out: the next cursor right makes
                    // 52 without entering again.
                    h.type({KEY_ENTER});
                },
                [&] {
                    expectMenuShowing(h, 5);
                    h.type({KEY_RIGHT});
                },
                [&] {
                    expectSpeed(h, 52, " 52  ");
                    h.type({KEY_DOWN});
                },
                [&] {
                    // This cursor down was used up by leaving the setting, so item 5 stays
                    // highlighted. It takes a second press to move on to item 6.
                    expectMenuShowing(h, 5);
                    EXPECT_EQ(h.state().menuSelection, 5);
                    h.type({KEY_DOWN});
                },
                [&] {
                    expectMenuShowing(h, 6);
                    // From item 6, up returns to item 5, the first right enters the setting, the
                    // second steps from 52 to 53, and the last up leaves it.
                    h.type({KEY_UP, KEY_RIGHT, KEY_RIGHT, KEY_UP});
                },
                [&] {
                    expectSpeed(h, 53, " 53  ");
                    expectMenuShowing(h, 5);
                    h.type({KEY_UP});
                },
                [&] { expectMenuShowing(h, 4); },
            });
}

TEST(MenuNavigation, UnknownKeysAreDroppedWithoutRedrawing) {
    // P, H, K and M are the second bytes of the cursor keys, so a menu that looked at the last
    // byte alone would move on them. The lower-case "\0p" and "\0h" would be taken for cursor keys
    // by a comparison that ignores case.
    const std::vector<std::string> keys = {
        "P", "p", "H", "K", "M", "x", " ", "1", "T", "V",
        std::string(KEY_HOME), std::string(KEY_END), std::string(KEY_PAGE_UP), std::string(KEY_PAGE_DOWN),
        std::string(KEY_INSERT), std::string(KEY_DELETE), std::string(KEY_TAB), std::string(KEY_BACKSPACE),
        functionKey(1), functionKey(10), std::string("\0p", 2), std::string("\0h", 2),
    };
    GameHarness h;
    std::uint64_t changes = 0;
    Steps steps = {[&] { h.type({KEY_ESC, KEY_DOWN, KEY_DOWN}); }};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // The index is captured by value because the loop is over by the time the step runs; a
        // reference to it would dangle. The counter is captured by reference, since each step
        // hands it to the next.
        steps.push_back([&, i] {
            // Step i checks the key typed by step i - 1, so the first has nothing to check, and
            // the last key is checked by the step added after the loop.
            if (i > 0) {
                SCOPED_TRACE(::testing::Message() << "key " << ::testing::PrintToString(keys[i - 1]));
                EXPECT_EQ(h.screen().changeCount(), changes);
                EXPECT_EQ(h.state().menuSelection, 3);
            }
            changes = h.screen().changeCount();
            h.type({keys[i]});
        });
    }
    steps.push_back([&] {
        EXPECT_EQ(h.screen().changeCount(), changes);
        expectMenuShowing(h, 3);
        // A key that the menu does know comes last, to show that it is still listening and that a
        // redraw does raise the change count.
        h.type({KEY_DOWN});
    });
    steps.push_back([&] {
        EXPECT_GT(h.screen().changeCount(), changes);
        expectMenuShowing(h, 4);
    });
    playAll(h, steps);
}

// The speed decides how long the dice take to fall: no wait at all at 100.
// The deal is timed up to the game's next wait for a key, on dice that win
// nothing so that no pause follows them.
TEST(MenuActions, ContinueKeepsTheNewSettingsForTheNextDeal) {
    struct Case {
        std::string_view key;
        int presses;
        float speed;
    };
    // The rows go from the slowest to the fastest speed, and the comparisons at the end rely on
    // that order. With 0 presses the key in the second row isn't used and the speed stays at 50.
    const Case cases[] = {{KEY_LEFT, 50, 0}, {KEY_LEFT, 0, 50}, {KEY_RIGHT, 50, 100}};
    std::vector<std::int64_t> dealNanos;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "speed " << c.speed);
        GameHarness h(timeOfDayFor(Caller::GAME_OVER));
        Picture before;
        std::int64_t dealtAt = 0;
        playAll(h, {
                    [&] {
                        before = Picture::of(h.screen());
                        // The keys open the menu, go to item 4, switch the sound off, move down to
                        // item 5 and enter the speed setting, so that the presses that follow each
                        // count as one step.
                        h.type({KEY_ESC, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER, KEY_DOWN, KEY_ENTER});
                        h.typeTimes(c.key, c.presses);
                        // The first cursor down leaves the speed setting, the second moves to item
                        // 6, and ENTER closes the menu.
                        h.type({KEY_DOWN, KEY_DOWN, KEY_ENTER});
                    },
                    [&] {
                        EXPECT_EQ(differences(h.screen(), before), "");
                        EXPECT_EQ(h.state().soundSetting, "OFF");
                        EXPECT_EQ(h.state().speed, c.speed);
                        EXPECT_EQ(h.state().dropDelay, 100 - c.speed);
                        // No dice have been dealt yet, so a value other than 0 in the next step
                        // proves that Space started a deal.
                        EXPECT_EQ(h.state().lastRoll, 0);
                        // The key is taken to arrive one millisecond from now. Measuring from that
                        // moment makes a deal without any waiting come out as exactly 0.
                        dealtAt = h.now() + NANOS_PER_MILLI;
                        h.type({KEY_SPACE});
                    },
                    [&] {
                        EXPECT_NE(h.state().lastRoll, 0);
                        dealNanos.push_back(h.now() - dealtAt);
                    },
                });
    }
    // The lines below index the vector, so the test has to stop here if a deal was not timed.
    ASSERT_EQ(dealNanos.size(), 3u);
    EXPECT_GT(dealNanos[0], dealNanos[1]);
    EXPECT_GT(dealNanos[1], dealNanos[2]);
    EXPECT_EQ(dealNanos[2], 0);
}

}  // namespace
}  // namespace keilo::testing
