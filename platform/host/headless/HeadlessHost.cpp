// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/headless/HeadlessHost.h"

#include <algorithm>

#include "platform/Keyboard.h"

namespace keilo {

// Runs a game on a clock that moves only in sleeps and waits, and never backwards. Scripted keys
// are kept sorted by time and pushed into the attached queue once the clock has reached them. A
// sleep stops at each probe on its way; a wait runs no probes and ends at its deadline, the next
// scripted key or a wake, whichever comes first.
HeadlessHost::HeadlessHost(std::int64_t timeOfDayNanos) : now_(timeOfDayNanos) {}

void HeadlessHost::attach(KeyQueue& keys, const Screen& screen) {
    keys_ = &keys;
    screen_ = &screen;
}

void HeadlessHost::typeAt(std::int64_t nanos, std::string_view key) {
    const auto after = std::upper_bound(script_.begin(), script_.end(), nanos,
                                        [](std::int64_t t, const ScriptedKey& k) { return t < k.at; });
    script_.insert(after, ScriptedKey{nanos, std::string(key)});
}

void HeadlessHost::typeKeys(std::initializer_list<std::string_view> keys, std::int64_t gapNanos) {
    std::int64_t at = script_.empty() ? now_ : std::max(now_, script_.back().at);
    for (const std::string_view key : keys) {
        at += gapNanos;
        typeAt(at, key);
    }
}

void HeadlessHost::deliverDueKeys() {
    while (!script_.empty() && script_.front().at <= now_) {
        // A key that finds no queue, or is refused by it, is counted and still leaves the script.
        if (keys_ == nullptr || !keys_->push(script_.front().key)) ++dropped_;
        script_.pop_front();
    }
}

void HeadlessHost::noteStackDepth() {
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    // Where the stack grows downwards, the lowest frame address is the deepest.
    deepestStack_ = std::min(deepestStack_, here);
}

void HeadlessHost::pumpEvents() {
    noteStackDepth();
    if (pollObserver_) pollObserver_();
    deliverDueKeys();
}

void HeadlessHost::probeAt(std::int64_t nanos, std::function<void()> probe) { probes_.emplace(nanos, std::move(probe)); }

void HeadlessHost::sleepUntil(std::int64_t deadlineNanos) {
    noteStackDepth();
    while (!probes_.empty() && probes_.begin()->first <= deadlineNanos) {
        auto probe = std::move(probes_.begin()->second);
        now_ = std::max(now_, probes_.begin()->first);
        // Erased before it is called, so that a probe may itself add probes or sleep.
        probes_.erase(probes_.begin());
        deliverDueKeys();
        probe();
    }
    now_ = std::max(now_, deadlineNanos);
    deliverDueKeys();
}

void HeadlessHost::waitForInput(std::int64_t deadlineNanos) {
    noteStackDepth();
    deliverDueKeys();
    if (keys_ != nullptr && !keys_->empty()) return;
    if (script_.empty() && idleHandler_) idleHandler_();
    if (script_.empty()) throw ProgramEnd{0};
    std::int64_t end = std::min(deadlineNanos, script_.front().at);
    // Wakes at or before the current time cannot end this wait. At 10 with wakes at 8 and 15 and a
    // key at 20, the wait ends at 15 and both wakes are erased.
    if (const auto wake = wakes_.upper_bound(now_); wake != wakes_.end()) end = std::min(end, *wake);
    wakes_.erase(wakes_.begin(), wakes_.upper_bound(end));
    now_ = std::max(now_, end);
    deliverDueKeys();
}

void HeadlessHost::announce(std::string_view lines, std::string_view state) {
    if (listener_) listener_(lines, state);
}

}  // namespace keilo
