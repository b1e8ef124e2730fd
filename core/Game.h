#pragma once

#include <array>
#include <optional>

#include "core/GameState.h"
#include "core/SoundCue.h"
#include "menu/Menu.h"
#include "platform/Platform.h"
#include "platform/Screen.h"
#include "table/DieFaces.h"

namespace keilo {

// The stages of the game. Each stage runs until it hands control to the next
// one by returning it to the driver, so the call depth stays the same however
// long the game goes on.
enum class Stage {
    STAGE_START_UP,
    STAGE_REDRAW_TABLE,
    STAGE_TURN_LOOP,
    STAGE_ROLL_DIE,
    STAGE_EVALUATE_OUTCOME,
    STAGE_OFFER_DOUBLE_OR_COLLECT,
    STAGE_PLAY_DOUBLE_UP,
    STAGE_JUDGE_DOUBLE_UP,
    STAGE_GAME_OVER,
    STAGE_EXIT_SCREEN,
    STAGE_PROGRAM_END,
};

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

    // The game's members are defined in two folders: core/ runs the turns
    // and draws the table with the operations of table/; menu/ runs the menu
    // and the exit screen. Each stage returns the stage it hands control to.

    // core/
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

    // menu/
    // Returns when the player continues; a new game and the exit leave it
    // for good.
    void runMenu();
    Stage showExitScreen();

private:
    // core/
    Stage step(Stage stage);
    void capBetForDeal();
    // The stage the dice in progress hand control to; nothing while waiting
    // for a deal.
    std::optional<Stage> continueDice();
    std::optional<Stage> actOnKey();
    void waitForAnyKey();
    [[noreturn]] void restartProgram();

    // menu/
    float& itemColor(int item);
    void markAndDrawMenu();
    // False when the action closes the menu.
    bool menuEnterAction();
    void menuLeftOrRightAction();
    void switchSound();
    void adjustSpeed();

    Platform& platform_;
    Screen& screen_;
    GameState state_;
    FaceImages faces_;
    MenuOverlay menuOverlay_;
};

}  // namespace keilo
