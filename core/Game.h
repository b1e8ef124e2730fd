// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <optional>

#include "core/Narration.h"
#include "core/Stage.h"
#include "core/state/GameState.h"
#include "core/SoundCue.h"
#include "menu/Menu.h"
#include "platform/Platform.h"
#include "platform/Screen.h"
#include "table/DieFaces.h"

namespace keilo {

// Thrown where control leaves a called operation for good (a new game or the
// exit chosen in the menu): everything in progress is abandoned and the driver
// continues with `next`.
struct StageHandOver {
    Stage next;
};

class Game {
public:
    explicit Game(Platform& platform);

    // Runs the program from start-up to its end; returns the exit status.
    int run();

    GameState& state() { return state_; }
    [[nodiscard]] const FaceImages& faceImages() const { return faces_; }

    // The stages of a turn and the operations they call. They draw with the
    // operations of table/ and open the menu of menu/. Each stage returns the
    // stage it hands control to.
    Stage startUp();
    Stage redrawTable();
    Stage turnLoop();
    Stage rollDie();
    Stage evaluateOutcome();
    Stage gameOver();
    Stage offerDoubleOrCollect();
    Stage playDoubleUp();
    Stage judgeDoubleUp();
    void payStake();
    void playCue(SoundCue cue);
    // The status and pay-table panels from the game state.
    void drawStatusPanel();

    // Returns when the player continues; a new game and the exit leave the
    // caller for good.
    void runMenu();
    Stage showExitScreen();

private:
    Stage step(Stage stage);
    void capBetForDeal();
    // The stage the dice in progress hand control to; nothing while waiting
    // for a deal.
    std::optional<Stage> continueDice();
    std::optional<Stage> actOnKey();
    void waitForAnyKey();
    [[noreturn]] void restartProgram();

    Platform& platform_;
    Screen& screen_;
    GameState state_;
    FaceImages faces_;
    Menu menu_;
    // What the screen says, in words, while the host listens.
    std::optional<Narration> narration_;
};

}  // namespace keilo
