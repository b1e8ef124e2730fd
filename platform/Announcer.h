// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace keilo {

class Host;

// What the screen says, in words, for a player who cannot see it. Whoever
// reads the screen keeps a few fields up to date (the cash, a die, the
// message bar); at every moment the host gets control (a key poll, a wait)
// the fields that changed since the last moment are told to the host, in
// the order of their numbers, each once. A field that is cleared and then
// shows the same text again is told again. With a host that does not listen
// nothing is kept and a moment costs one test.
class Announcer {
public:
    // Fields are numbered from 0; a higher number is ignored.
    static constexpr std::size_t FIELD_COUNT = 16;

    explicit Announcer(Host& host);

    // Whether the host listens; asked of it once, at the first call.
    [[nodiscard]] bool listening();

    // A field the state line holds, told whenever its text changes.
    void show(std::size_t field, std::string_view text);
    // A field that is told when it changes but left out of the state line.
    void tell(std::size_t field, std::string_view text);
    // Tells the field's text again at the next moment, unchanged.
    void remind(std::size_t field);
    // Empties the field: its next text is told even if it is the last one.
    void forget(std::size_t field);
    // Every field empty, nothing told: the screen starts anew.
    void clearAll();

    // The moment: hands the host what changed, one line each (a field of
    // several lines gives them all), and the state line, every shown field
    // in one line, when either is new.
    void deliver();

private:
    struct Field {
        std::string text;
        std::string told;
        bool inState = true;
    };
    void set(std::size_t field, std::string_view text, bool inState);

    Host& host_;
    int listening_ = -1;
    std::array<Field, FIELD_COUNT> fields_;
    bool pending_ = false;
    std::string state_;
};

}  // namespace keilo
