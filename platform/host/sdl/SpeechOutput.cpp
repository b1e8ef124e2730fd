// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/sdl/SpeechOutput.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/host/sdl/StderrGate.h"

namespace keilo {

namespace {

constexpr const char* SPEECH_LIBRARY = "libspeechd.so.2";
constexpr const char* SPEECH_LANGUAGE = "fi";
// The library's connection mode without an event thread, and the priority
// of messages that are queued in order, none cancelling another.
constexpr int SPEECH_MODE_SINGLE = 0;
constexpr int SPEECH_PRIORITY_MESSAGE = 2;
// How long the end of the program waits for the speech thread to finish the
// line it is handing over before it leaves without it.
constexpr auto SPEECH_CLOSE_WAIT = std::chrono::milliseconds(200);

using OpenFunction = void* (*)(const char* client, const char* connection, const char* user, int mode,
                               void* address, int autospawn, char** error);
using CloseFunction = void (*)(void* connection);
using SayFunction = int (*)(void* connection, int priority, const char* text);
using SetLanguageFunction = int (*)(void* connection, const char* language);

}  // namespace

// What the game's thread and the speech thread share; it lives as long as
// either of them.
struct SpeechOutput::Shared {
    void* library = nullptr;
    OpenFunction open = nullptr;
    CloseFunction close = nullptr;
    SayFunction say = nullptr;
    SetLanguageFunction setLanguage = nullptr;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> lines;
    bool stopping = false;
    bool finished = false;

    void run();
};

// The connection is made here, not on the game's thread: the server may be
// started for it (speech-dispatcher's autospawn), which takes a while. An
// address given in SPEECHD_ADDRESS is the user's own server; none is
// started for it.
void SpeechOutput::Shared::run() {
    char* error = nullptr;
    const bool ownAddress = std::getenv("SPEECHD_ADDRESS") != nullptr;
    void* connection = open("keilo", "main", nullptr, SPEECH_MODE_SINGLE, nullptr, ownAddress ? 0 : 1, &error);
    // The library's error text is the caller's to free.
    const std::unique_ptr<char, void (*)(void*)> ownedError(error, &std::free);
    if (connection == nullptr) {
        std::string reason = error != nullptr ? error : "no connection";
        std::replace(reason.begin(), reason.end(), '\n', ' ');
        sayOnStderr("no speech (cannot reach speech-dispatcher: " + reason + "); playing on without it");
    } else {
        setLanguage(connection, SPEECH_LANGUAGE);
    }
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return stopping || !lines.empty(); });
        if (lines.empty()) break;
        const std::string line = std::move(lines.front());
        lines.pop_front();
        if (connection == nullptr) continue;
        lock.unlock();
        say(connection, SPEECH_PRIORITY_MESSAGE, line.c_str());
        lock.lock();
    }
    lock.unlock();
    if (connection != nullptr) close(connection);
    lock.lock();
    finished = true;
    changed.notify_all();
}

std::unique_ptr<SpeechOutput> SpeechOutput::open(std::string& whyNot) {
    void* library = dlopen(SPEECH_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        whyNot = std::string("cannot load ") + SPEECH_LIBRARY + (reason != nullptr ? std::string(": ") + reason : "");
        return nullptr;
    }
    auto shared = std::make_shared<Shared>();
    shared->library = library;
    shared->open = reinterpret_cast<OpenFunction>(dlsym(library, "spd_open2"));
    shared->close = reinterpret_cast<CloseFunction>(dlsym(library, "spd_close"));
    shared->say = reinterpret_cast<SayFunction>(dlsym(library, "spd_say"));
    shared->setLanguage = reinterpret_cast<SetLanguageFunction>(dlsym(library, "spd_set_language"));
    if (shared->open == nullptr || shared->close == nullptr || shared->say == nullptr ||
        shared->setLanguage == nullptr) {
        whyNot = std::string(SPEECH_LIBRARY) + " lacks the functions the game speaks with";
        dlclose(library);
        return nullptr;
    }
    std::thread([shared] { shared->run(); }).detach();
    return std::unique_ptr<SpeechOutput>(new SpeechOutput(std::move(shared)));
}

SpeechOutput::SpeechOutput(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

// The lines still queued are dropped; a line being handed over to a server
// that does not answer is left to the thread, which the end of the program
// takes with it. The library stays loaded for that thread.
SpeechOutput::~SpeechOutput() {
    std::unique_lock lock(shared_->mutex);
    shared_->lines.clear();
    shared_->stopping = true;
    shared_->changed.notify_all();
    shared_->changed.wait_for(lock, SPEECH_CLOSE_WAIT, [this] { return shared_->finished; });
}

void SpeechOutput::say(std::string_view lines) {
    {
        const std::lock_guard lock(shared_->mutex);
        while (!lines.empty()) {
            const std::size_t end = std::min(lines.find('\n'), lines.size());
            if (end > 0) shared_->lines.emplace_back(lines.substr(0, end));
            lines.remove_prefix(std::min(end + 1, lines.size()));
        }
    }
    shared_->changed.notify_one();
}

}  // namespace keilo
