// The replay option panel: while a replay is paused the player chooses how it is shown (the
// display mode and its camera target, the display items, music and effects, and with two
// players the split screen). The choices live in the game status; the camera manager applies
// the mode and target to the views.
#pragma once

#include <cstdint>

#include "game/hud/menus/race_menu.h"
#include "game/hud/menus/race_menu_layer.h"

class CameraManager;
class Control;
class RaceOrganization;
struct FrameBuffer;

// The replay settings as the game status keeps them.
struct ReplaySettings {
    int32_t* mode;
    int32_t* targets;  // one for each mode
    int32_t* items;    // bits 0..6
    int32_t* split;
    int32_t* music;
    int32_t* effects;
};
ReplaySettings replaySettings();

class ReplayOption : public RaceMenuWindow {
public:
    enum Row { kRowScreen, kRowMode, kRowTarget, kRowItemsA, kRowItemsB, kRowSound };
    enum { kItemCount = 20 };

    explicit ReplayOption(bool twoPlayers);
    void attach(RaceOrganization* organization, CameraManager* cameras);
    void openPanel();
    // One paused frame while the panel is open.
    void handlePad(Control& control);
    void refresh();
    void draw(FrameBuffer* frame);

    // The row the cursor stands on (the two-player panel has the screen row first).
    Row row() const;
    bool splitOn() const;

    uint32_t twoPlayers;
    RaceMenu menu;
    uint32_t open = 0;
    int32_t cursorRow = 0;
    int32_t modeCursor = 0, targetCursor = 0;
    int32_t columnA = 0, columnB = 0;
    int32_t soundColumn = 0, screenColumn = 0;
    float blink = 0;
    float colours[5][4];
    kzqx_menu::Item* items[kItemCount] = {};
    kzqx_menu::Item* selected = nullptr;
    RaceOrganization* organization = nullptr;
    CameraManager* cameras = nullptr;

private:
    void applyMode(int mode, int target);
    void moveTarget(int step);
    void moveItems(bool rowA, int step);
    void blinkAgain();
};
