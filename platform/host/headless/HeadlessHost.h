// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "platform/host/Host.h"

namespace keilo {

// A host for tests and tools: a virtual clock that every sleep advances at
// once, keys scripted at virtual times, and a chosen time of day, so whole
// games run deterministically in milliseconds.
class HeadlessHost : public Host {
public:
    explicit HeadlessHost(std::int64_t timeOfDayNanos = 12LL * 3600 * 1'000'000'000);

    void attach(KeyQueue& keys, const Screen& screen) override;
    std::int64_t clockNanos() override { return now_; }
    void pumpEvents() override;
    void sleepUntil(std::int64_t deadlineNanos) override;
    void waitForInput(std::int64_t deadlineNanos) override;
    bool announces() override { return static_cast<bool>(listener_); }
    void announce(std::string_view lines, std::string_view state) override;

    // The key is typed at the given virtual time (keys at equal times keep
    // their order).
    void typeAt(std::int64_t nanos, std::string_view key);
    // Types each key one after another, `gapNanos` apart, from now on (or
    // after the last key already scripted, if that is later).
    void typeKeys(std::initializer_list<std::string_view> keys, std::int64_t gapNanos = 1'000'000);
    [[nodiscard]] bool scriptDone() const { return script_.empty(); }
    // Ends a wait for a key at the given virtual time without a key, as an
    // event of the window would on the desktop, so that a waiting loop makes
    // a pass.
    void wakeAt(std::int64_t nanos) { wakes_.insert(nanos); }

    // Calls `probe` once, when a sleep of the game passes the virtual time,
    // so that tests can look at what is on the screen mid-way through waits.
    void probeAt(std::int64_t nanos, std::function<void()> probe);

    // Called when the game waits for a key and nothing more is scripted; it
    // may inspect the game and script more keys. Without a handler, or when
    // it scripts nothing, the run ends with ProgramEnd{0}.
    void setIdleHandler(std::function<void()> handler) { idleHandler_ = std::move(handler); }

    // Called at the start of every pumpEvents, that is on every key poll of
    // every polling loop, so that tests can check the game between passes.
    void setPollObserver(std::function<void()> observer) { pollObserver_ = std::move(observer); }

    // Hears what the game tells in words: the lines and the state line of
    // every announcement. Set before the game runs; without it the host
    // does not announce.
    using Listener = std::function<void(std::string_view lines, std::string_view state)>;
    void listen(Listener listener) { listener_ = std::move(listener); }

    [[nodiscard]] const Screen& screen() const { return *screen_; }
    [[nodiscard]] std::uint64_t droppedKeys() const { return dropped_; }
    // The deepest stack address seen in any wait of the game, which shows
    // whether the call depth grows while the game goes on.
    [[nodiscard]] std::uintptr_t deepestStackAddress() const { return deepestStack_; }

private:
    struct ScriptedKey {
        std::int64_t at;
        std::string key;
    };
    void deliverDueKeys();
    void noteStackDepth();

    std::int64_t now_;
    std::deque<ScriptedKey> script_;
    std::multimap<std::int64_t, std::function<void()>> probes_;
    std::set<std::int64_t> wakes_;
    KeyQueue* keys_ = nullptr;
    const Screen* screen_ = nullptr;
    std::function<void()> idleHandler_;
    std::function<void()> pollObserver_;
    Listener listener_;
    std::uint64_t dropped_ = 0;
    std::uintptr_t deepestStack_ = UINTPTR_MAX;
};

}  // namespace keilo
