// The saved options: sound, laps, assists, screen adjust, camera values, the music play list and
// the controller configuration, in the 2184-byte layout of the save.
#pragma once

#include <cstdint>

#include "game/save/music_play_list.h"

struct ControllerConfig {
    static constexpr int kTypes = 4, kPlayers = 2, kActions = 10;
    void reset();
    void resetButtons(int type, int player);
    void resetCalibration(int type, int player);
    int32_t* buttonIndex(int type, int player, int action);
    void setButton(int type, int player, int action, int32_t value);
    int16_t buttonId(int type, int player, int action);
    int16_t button(int type, int player, int action);
    int16_t buttonMask(int type, int player, int action);
    // Calibration word (0..7) of a controller type with calibration (2 or 3); null for others.
    int32_t* calibration(int type, int player, int word);

    int32_t maps[kTypes][kPlayers][kActions];
    uint8_t carried1[80];
    int32_t calibrations[2][kPlayers][8];  // types 2 and 3
    uint8_t carried2[64];
};
static_assert(sizeof(ControllerConfig) == 592);

// The option values in save order (each an int32).
enum GameOption : int {
    kOptWideMode, kOptMenuMusic, kOptMenuSe, kOptRaceMusic, kOptRaceSe, kOptVibration1, kOptVibration2,
    kOptRaceLaps, kOptTyreDamage, kOptAutoGear, kOptGhost, kOptSplitLaps, kOptSplitTyreDamage, kOptSplitHandicap,
    kOptSplitBoost, kOptSteerAssist1, kOptForceFeedback1, kOptSteerAssist2, kOptForceFeedback2, kOptReplayItems,
    kOptReplaySplit, kOptReplayMusic, kOptReplaySe, kOptAsm, kOptTcs, kOptScreenAdjustH, kOptScreenAdjustV,
    kOptionCount
};

class GameOptions {
public:
    static constexpr int kSize = 2184;
    GameOptions() = default;
    GameOptions(const GameOptions&) = delete;
    GameOptions& operator=(const GameOptions& other);

    void reset();
    // The defaults, with their screen adjust applied to the picture.
    void resetAndApply();
    // Reads the 2184 bytes (the play list's count cut to 64); gives the place after them. Another
    // console's options are read without applying their screen adjust to this picture.
    const uint8_t* read(const uint8_t* src, bool applyToPicture = true);
    uint8_t* write(uint8_t* dst) const;
    int assistMode() const;
    void setAssistMode(int mode);
    static bool assistFlags(int mode, int32_t* tcs, int32_t* asmFlag);
    void setScreenAdjustH(int32_t v);
    void setScreenAdjustV(int32_t v);
    void setWideMode(int32_t v);
    void applyScreenAdjust() const;

    int32_t values[kOptionCount];
    uint8_t zero1[100];
    int32_t camera0;
    int32_t cameraValues[16];
    float cameraScale;
    int32_t camera3[3];
    uint8_t zero2[256];
    int32_t carried;
    MusicPlayList playList;
    ControllerConfig controller;
};
static_assert(sizeof(GameOptions) == GameOptions::kSize);

// The picture's screen adjust (the graphics side applies it; each value is doubled there).
using ScreenAdjustHook = void (*)(int32_t h, int32_t v);
void setScreenAdjustHook(ScreenAdjustHook hook);
