// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace keilo {

// Speaks lines through speech-dispatcher, the speech server that screen
// readers on the desktop speak through, in Finnish. Its client library
// (libspeechd.so.2) is loaded when speech is asked for, so the game neither
// needs it to build nor to run. A thread of its own connects to the server
// and speaks, one message a line in the order given; say() only hands the
// lines over and never waits, and the thread sleeps while there is nothing
// to say. A server that cannot be reached is told once on stderr, and the
// lines are dropped from then on.
class SpeechOutput {
public:
    // Loads the library; nothing, with the reason in `whyNot`, when it
    // cannot be loaded or lacks what is needed.
    static std::unique_ptr<SpeechOutput> open(std::string& whyNot);
    ~SpeechOutput();
    SpeechOutput(const SpeechOutput&) = delete;
    SpeechOutput& operator=(const SpeechOutput&) = delete;

    // Lines separated by '\n'; empty ones are skipped.
    void say(std::string_view lines);

    struct Shared;

private:
    explicit SpeechOutput(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
};

}  // namespace keilo
