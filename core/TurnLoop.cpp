#include "core/Game.h"

namespace keilo {

namespace {

constexpr float SLOT_LEFT = 190;
constexpr float SLOT_MIDDLE = 290;
constexpr float SLOT_RIGHT = 390;

}  // namespace

// One pass per key read. Keys count only while waiting for a deal; in the
// passes between dice the key read is dropped, which is how keys typed during
// a fall are used up one per pass.
Stage Game::turnLoop() {
    GameState& s = state_;
    for (;;) {
        drawStatusPanel();
        s.lastKey = platform_.keyboard.pollKey();

        const bool waitingForDeal = s.doubleUpActive == 0 && s.rollPhase == 0;
        if (waitingForDeal && s.winnings == 0 && s.bet > s.money) {
            s.bet = s.money;
            drawStatusPanel();
        }
        if (waitingForDeal && s.money == 0 && s.bet > s.winnings) {
            s.bet = static_cast<float>(s.winnings);
            drawStatusPanel();
        }

        if (s.doubleUpActive == 1) {
            if (s.rollPhase == 0) {
                s.dieX = SLOT_LEFT;
                return Stage::STAGE_ROLL_DIE;
            }
            if (s.rollPhase == 1) {
                s.dieX = SLOT_RIGHT;
                s.die1 = s.lastRoll;
                return Stage::STAGE_ROLL_DIE;
            }
            if (s.rollPhase == 2) {
                s.die2 = s.lastRoll;
                s.rollPhase = 0;
                return Stage::STAGE_JUDGE_DOUBLE_UP;
            }
        } else if (s.rollPhase == 0) {
            s.dieX = SLOT_LEFT;
        } else if (s.rollPhase == 1) {
            s.dieX = SLOT_MIDDLE;
            playCue(CUE_DIE);
            s.die1 = s.lastRoll;
            return Stage::STAGE_ROLL_DIE;
        } else if (s.rollPhase == 2) {
            s.dieX = SLOT_RIGHT;
            playCue(CUE_DIE);
            s.die2 = s.lastRoll;
            return Stage::STAGE_ROLL_DIE;
        } else if (s.rollPhase == 3) {
            s.rollPhase = 0;
            playCue(CUE_DIE);
            s.die3 = s.lastRoll;
            return Stage::STAGE_EVALUATE_OUTCOME;
        }

        if (s.lastKey == KEY_ESC) runMenu();
        if (s.lastKey == KEY_SPACE) {
            payStake();
            drawStatusPanel();
            return Stage::STAGE_ROLL_DIE;
        }
        if (s.lastKey == "P" || s.lastKey == "p") {
            playCue(CUE_BET);
            s.bet = s.bet + 1;
            if (s.bet > 5) s.bet = 1;
        }
    }
}

}  // namespace keilo
