// SPDX-License-Identifier: GPL-2.0-or-later
// Whole games driven by seeded random key streams, with a referee that
// follows the game poll by poll and checks after every pass of every polling
// loop that the amounts, the dice and the settings keep their rules.
//
// KEILO_RANDOM_PLAY_KEYS sets how many keys are typed in all (the normal
// build types a million by default). A failure names its seed; set
// KEILO_RANDOM_PLAY_SEED to that number to play that run alone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "tests/GameHarness.h"
#include "tests/random_play/Coverage.h"
#include "tests/random_play/CrashNote.h"
#include "tests/random_play/KeyStream.h"
#include "tests/random_play/Referee.h"

#ifndef KEILO_RANDOM_PLAY_DEFAULT_KEYS
#define KEILO_RANDOM_PLAY_DEFAULT_KEYS 1000000
#endif

namespace keilo::testing {
namespace {

constexpr std::uint64_t DEFAULT_KEYS = KEILO_RANDOM_PLAY_DEFAULT_KEYS;
constexpr std::uint64_t FIRST_SEED = 1;
// Below this many keys a stream is not expected to reach every state.
constexpr std::uint64_t KEYS_FOR_FULL_COVERAGE = 100'000;

std::optional<std::uint64_t> environmentNumber(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return std::nullopt;
    return std::strtoull(text, nullptr, 10);
}

struct RunResult {
    std::uint64_t keysTyped = 0;
    bool failed = false;
    std::string failure;
};

// One run of the program, from start-up to its exit, or until `keyLimit`
// keys have been typed.
RunResult playRun(std::uint64_t seed, std::uint64_t keyLimit, Coverage& seen) {
    KeyStream keys(seed);
    // Dice depend on the time of day the run starts at.
    GameHarness harness(millis(keys.below(86'000'000)));
    HeadlessHost& host = harness.host;
    Referee referee(harness, seen);
    RunResult result;
    host.setPollObserver([&] { referee.observe(); });
    host.setIdleHandler([&] {
        if (result.keysTyped < keyLimit) result.keysTyped += keys.typeChunk(host, keyLimit - result.keysTyped);
    });
    try {
        const int status = harness.game.run();
        seen.count(Event::DROPPED_KEYS, host.droppedKeys());
        if (status != 0) {
            result.failed = true;
            result.failure = "the run ended with status " + std::to_string(status) + ": " + referee.describe();
        } else if (result.keysTyped < keyLimit && referee.where() != Where::EXIT_WAIT) {
            result.failed = true;
            result.failure = "the run ended away from the exit screen: " + referee.describe();
        }
    } catch (const InvariantBroken& broken) {
        result.failed = true;
        result.failure = broken.what;
    }
    if (result.failed) {
        result.failure = "seed " + std::to_string(seed) + " (replay: KEILO_RANDOM_PLAY_SEED=" + std::to_string(seed) +
                         "), " + std::to_string(result.keysTyped) + " keys typed: " + result.failure;
    }
    return result;
}

TEST(RandomPlay, RandomKeyStreamsKeepEveryRuleOfTheGame) {
    const std::uint64_t budget = environmentNumber("KEILO_RANDOM_PLAY_KEYS").value_or(DEFAULT_KEYS);
    const std::optional<std::uint64_t> replay = environmentNumber("KEILO_RANDOM_PLAY_SEED");
    const CrashNote crashes;
    Coverage seen;
    std::uint64_t typed = 0;
    std::uint64_t runs = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t seed = replay.value_or(FIRST_SEED); typed < budget; ++seed) {
        CrashNote::runOf(seed);
        const RunResult run = playRun(seed, budget - typed, seen);
        typed += run.keysTyped;
        ++runs;
        ASSERT_FALSE(run.failed) << run.failure;
        if (replay) break;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "random play: " << typed << " keys in " << runs << " runs, " << seconds
              << " s = " << static_cast<double>(typed) / seconds << " keys/s";
    seen.print(std::cout);
    if (!replay && budget >= KEYS_FOR_FULL_COVERAGE) seen.expectEveryRequiredEventSeen();
}

}  // namespace
}  // namespace keilo::testing
