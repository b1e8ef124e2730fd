#pragma once

#include <array>

#include "core/GameState.h"
#include "core/SoundCue.h"
#include "platform/Platform.h"
#include "platform/Screen.h"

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

inline constexpr int MENU_ITEM_NEW_GAME = 1;
inline constexpr int MENU_ITEM_SAVE = 2;
inline constexpr int MENU_ITEM_LOAD = 3;
inline constexpr int MENU_ITEM_SOUND = 4;
inline constexpr int MENU_ITEM_SPEED = 5;
inline constexpr int MENU_ITEM_CONTINUE = 6;
inline constexpr int MENU_ITEM_EXIT = 7;

// The screen under the pop-up menu, saved when it opens.
struct MenuOverlay {
    PixelImage leftHalf;
    PixelImage rightHalf;
};

class Game {
public:
    explicit Game(Platform& platform);

    // Runs the program from start-up to its end; returns the exit status.
    int run();

    GameState& state() { return state_; }
    [[nodiscard]] const std::array<PixelImage, 7>& faceImages() const { return faces_; }

    // Stages (Stage names the one each returns to).
    Stage startUp();
    Stage redrawTable();
    Stage turnLoop();
    Stage rollDie();
    Stage evaluateOutcome();
    Stage gameOver();
    Stage offerDoubleOrCollect();
    Stage playDoubleUp();
    Stage judgeDoubleUp();
    Stage showExitScreen();

    // Operations that are called and return.
    void drawStatusPanel();
    void payStake();
    void playCue(SoundCue cue);
    void runMenu();

private:
    Stage step(Stage stage);
    void buildFaceImages();
    void drawTableScreen();
    void waitForAnyKey();
    float& itemColor(int item);
    void markAndDrawMenu();
    // False when the action closes the menu.
    bool menuEnterAction();
    void menuLeftOrRightAction();
    void switchSound();
    void adjustSpeed();
    [[noreturn]] void restartProgram();

    Platform& platform_;
    Screen& screen_;
    GameState state_;
    std::array<PixelImage, 7> faces_;  // indexed by face value 1..6
    MenuOverlay menuOverlay_;
};

}  // namespace keilo
