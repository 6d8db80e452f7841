// The player's camera choices live in the game status, so that they are saved with it and carry
// from race to race: the replay mode and its sub-choices, the director and demo words among the
// options' camera values, and the two players' on-board views in the menu state.
#include "game/camera/race/camera_manager.h"
#include "game/save/game_status.h"

namespace {

enum : int { kDirectorUsed = 4, kKeepModeZero = 5, kLastDemoMode = 6, kDemoCounter = 7 };

}  // namespace

void cameraSavedStateLoad() {
    kzqx_game::GameStatus* g = gameStatus;
    if (!g) return;
    CameraSavedState& s = cameraSavedState();
    const GameOptions& o = g->options;
    // A save from outside holds any number: a mode out of range reads as mode 0.
    s.replayMode = o.camera0 >= 0 && o.camera0 < 4 ? o.camera0 : 0;
    for (int i = 0; i < 4; ++i) s.subChoice[i] = o.cameraValues[i];
    s.directorUsed = o.cameraValues[kDirectorUsed];
    s.keepModeZero = o.cameraValues[kKeepModeZero];
    s.lastDemoMode = o.cameraValues[kLastDemoMode];
    s.demoCounter = o.cameraValues[kDemoCounter];
    s.viewCode[0] = g->menuState.cameras[0];
    s.viewCode[1] = g->menuState.cameras[1];
}

void cameraSavedStateStore() {
    kzqx_game::GameStatus* g = gameStatus;
    if (!g) return;
    const CameraSavedState& s = cameraSavedState();
    GameOptions& o = g->options;
    o.camera0 = s.replayMode;
    for (int i = 0; i < 4; ++i) o.cameraValues[i] = s.subChoice[i];
    o.cameraValues[kDirectorUsed] = s.directorUsed;
    o.cameraValues[kKeepModeZero] = s.keepModeZero;
    o.cameraValues[kLastDemoMode] = s.lastDemoMode;
    o.cameraValues[kDemoCounter] = s.demoCounter;
    g->menuState.cameras[0] = s.viewCode[0];
    g->menuState.cameras[1] = s.viewCode[1];
}
