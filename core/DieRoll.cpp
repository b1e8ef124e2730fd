// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/Game.h"

namespace keilo {

namespace {

// One wait iteration of the fall. At the starting delay of 50 a die takes
// 95 * 50 * 160 us = 0.76 s to fall, long enough to be seen in about 45
// frames; at 100 twice as long.
constexpr std::int64_t DROP_ITERATION_NANOS = 160'000;
constexpr float FALL_START_Y = 6;
constexpr float FALL_LAST_STEP_Y = 100;

}  // namespace

// The die is drawn one pixel lower at every step and the two rows above it are
// painted green again; the waits run against a deadline, so the time spent
// drawing and presenting never slows the fall down.
Stage Game::rollDie() {
    GameState& s = state_;
    s.lastRoll = static_cast<float>(dieFromUnit(platform_.random.randomUnit()));
    const PixelImage& face = faces_[static_cast<std::size_t>(s.lastRoll)];
    const int x = static_cast<int>(s.dieX);
    std::int64_t deadline = platform_.clock.nowNanos();
    for (;;) {
        const int y = static_cast<int>(s.dieY);
        screen_.putImage(x, y, face);
        if (s.dropDelay > 0) {
            deadline += static_cast<std::int64_t>(s.dropDelay) * DROP_ITERATION_NANOS;
            platform_.clock.waitUntil(deadline);
        }
        screen_.fillBox(x, y - 2, x + 30, y - 1, COLOR_GREEN);
        s.dieY = s.dieY + 1;
        if (s.dieY > FALL_LAST_STEP_Y) {
            screen_.putImage(x, static_cast<int>(s.dieY), face);
            break;
        }
    }
    s.dieY = FALL_START_Y;
    s.rollPhase = s.rollPhase + 1;
    return Stage::STAGE_TURN_LOOP;
}

}  // namespace keilo
