/*
 * Moves a cursor over the rows of the replay option panel and writes each choice straight into the
 * settings, which are reached through pointers into the game status. openPanel has to run first,
 * as it sets the cursors from those settings. Each frame handlePad then moves or decides and ends
 * in refresh, which repaints the items and picks the one that draw highlights. Mode and target go
 * through the camera manager when one is attached.
 */
#include "game/race/pause/replay_option.h"

#include <algorithm>

#include "base/stdlib/game_printf.h"
#include "game/camera/race/camera_manager.h"
#include "game/camera/tracks/camera_modes.h"
#include "game/control/control.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_matrix.h"
#include "game/hud/objects/hud_draw.h"
#include "game/menu/framework/item.h"
#include "game/menu/framework/menu_object.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/screens/raw_window.h"
#include "game/save/game_status.h"

namespace {

constexpr int kRepeatDelay = 30, kRepeatInterval = 3;
enum { kColourOff, kColourOn, kColourDisable, kColourSelectOff, kColourSelectOn };
const char* const kColourNames[5] = {"color_off", "color_on", "color_disable", "color_select_off",
                                     "color_select_on"};
// The panel's items: modes 0..3, display items 0..6, targets 0..2, music and effects, screens.
enum { kMode = 0, kDisplayItem = 4, kTarget = 11, kSoundMusic = 14, kSoundEffects = 15, kScreen = 16 };
// The order must match the offsets above, since an item is found by offset plus column. The two
// screen items come last so that the one-player panel can stop after 16.
const char* const kItemNames[18] = {
    "mode_traditional", "mode_avantgarde", "mode_broadcast", "mode_crs",    "item_easymeter", "item_carname",
    "item_time",        "item_map",        "item_steering",  "item_tire",   "item_accel",     "target_manual",
    "target_top",       "target_auto",     "sound_bgm",      "sound_se",    "screen_single",  "screen_h_split"};
constexpr int kAvantgarde = 1;
constexpr int kCarNameColumn = 1;
constexpr float kMenuHeight = 448.0f;

// The row's mask has one bit for each target: a mask of 5 allows targets 0 and 2 but not 1.
bool allows(int mode, int target) { return (cameraModeRow(mode).allowed >> target) & 1; }

// A stored mode outside 0 to 3 counts as 0, which keeps it usable as an index into the targets.
int clampMode(int mode) { return mode < 0 || mode > 3 ? 0 : mode; }

}  // namespace

ReplaySettings replaySettings() {
    // Stands in while there is no game status, laid out as mode, four targets from 1, items at 5,
    // split, music and effects. It is static because the caller keeps pointers into it.
    static int32_t fallback[10] = {};
    kzqx_game::GameStatus* g = gameStatus;
    if (!g) return {&fallback[0], &fallback[1], &fallback[5], &fallback[6], &fallback[7], &fallback[8]};
    GameOptions& o = g->options;
    return {&o.camera0, o.cameraValues, &o.values[kOptReplayItems], &o.values[kOptReplaySplit],
            &o.values[kOptReplayMusic], &o.values[kOptReplaySe]};
}

ReplayOption::ReplayOption(bool two) : twoPlayers(two ? 1 : 0) {
    // Set before the load, so the colours hold a middle grey even when the page is missing and the
    // constructor returns early.
    for (auto& c : colours) c[0] = c[1] = c[2] = c[3] = 0.502f;
    if (!menu.load(two ? "replay_panel2" : "replay_panel1", two ? "replay_option_2p" : "replay_option")) return;
    RaceMenuLayer::load(menu.layout, "defaultLayer");
    for (int k = 0; k < 5; ++k) raceMenuReadColour(colours[k], menu.layout, kColourNames[k], 0);
    if (!layer) return;
    const int n = two ? 18 : 16;
    for (int i = 0; i < n; ++i) {
        items[i] = findItem(menu.layout, kItemNames[i], 1);
    }
}

void ReplayOption::attach(RaceOrganization* o, CameraManager* c) {
    organization = o;
    cameras = c;
}

// The split setting counts only on the two-player panel; with one player a stored split closes no
// rows.
bool ReplayOption::splitOn() const { return twoPlayers && *replaySettings().split; }

// The one-player panel lacks the screen row, so its cursor is one behind: cursor 0 is row 1, the
// mode row.
ReplayOption::Row ReplayOption::row() const { return Row(twoPlayers ? cursorRow : cursorRow + 1); }

void ReplayOption::openPanel() {
    const ReplaySettings s = replaySettings();
    modeCursor = clampMode(*s.mode);
    // Each mode remembers its own target, so the mode must be clamped before it is used as the
    // index.
    targetCursor = s.targets[modeCursor];
    screenColumn = twoPlayers ? (*s.split ? 1 : 0) : 0;
    cursorRow = 0;
    blink = 0;
    open = 1;
    refresh();
}

void ReplayOption::applyMode(int mode, int target) {
    const ReplaySettings s = replaySettings();
    // A target the mode does not allow is replaced by the mode's default, so callers may pass a
    // remembered one unchecked.
    if (!allows(mode, target)) target = cameraModeRow(mode).defaultSub;
    if (cameras) {
        cameras->setViewMode(organization, 0, mode, target);
    } else {
        *s.mode = mode;
        s.targets[mode] = target;
    }
    targetCursor = target;
    gamePrintf("game: replay display mode %d, camera target %d\n", mode, target);
}

void ReplayOption::blinkAgain() {
    blink = 0.5f;
    kzqx_menu::playSe(3);
}

// Steps past targets the mode does not allow. With 0 and 2 allowed, a step right from 0 refuses 1
// and lands on 2. If none is left that way, the cursor stays and no sound plays.
void ReplayOption::moveTarget(int step) {
    const int mode = clampMode(*replaySettings().mode);
    for (int t = targetCursor + step; t >= 0 && t <= 2; t += step) {
        if (allows(mode, t)) {
            targetCursor = t;
            blinkAgain();
            return;
        }
    }
}

// The display items stand in a row of three over a row of four. Both columns are kept in step, so
// that moving up or down between the rows lands near the same place.
void ReplayOption::moveItems(bool rowA, int step) {
    if (rowA) {
        int c = columnA + step;
        // A split screen closes the car name, so the cursor jumps over it: from 0 a step right
        // gives 2.
        if (splitOn() && c == kCarNameColumn) c += step;
        if (c < 0 || c > 2) return;
        columnA = c;
        // The lower row's fourth column has only the upper row's third above it, so a cursor at 3
        // is kept when the upper one arrives at 2.
        if (!(c == 2 && columnB == 3)) columnB = c;
    } else {
        const int c = columnB + step;
        if (c < 0 || c > 3) return;
        columnB = c;
        columnA = std::min(c, 2);
        // The upper column may not rest on the closed car name, so it falls back to 0.
        if (splitOn() && columnA == kCarNameColumn) columnA = 0;
    }
    blinkAgain();
}

void ReplayOption::handlePad(Control& control) {
    root.update();
    const uint32_t pressed = control.pressed();
    // Decide wins over cancel when both are pressed in one frame.
    const bool decide = (pressed & kControlDecide) != 0;
    if (!decide && (pressed & kControlCancel)) {
        kzqx_menu::playSe(1);
        open = 0;
        return;
    }
    const ReplaySettings s = replaySettings();
    const int rows = twoPlayers ? 6 : 5;
    const bool up = control.repeat(kControlUp, kRepeatDelay, kRepeatInterval) != 0;
    const bool down = control.repeat(kControlDown, kRepeatDelay, kRepeatInterval) != 0;
    const bool left = control.repeat(kControlLeft, kRepeatDelay, kRepeatInterval) != 0;
    const bool right = control.repeat(kControlRight, kRepeatDelay, kRepeatInterval) != 0;
    if (down || up) {
        int r = cursorRow + (down ? 1 : -1);
        if (r >= 0 && r < rows) {
            // A split needs the two-player panel, so cursor and row numbers agree here. Down from
            // the screen row gives 1 and is sent on to 3, the first item row; up from there gives
            // 2 and is sent to 0.
            if (splitOn()) {
                // The mode and target rows are closed to a split screen.
                if (r == kRowMode) r = kRowItemsA;
                else if (r == kRowTarget) r = kRowScreen;
            }
            cursorRow = r;
            blinkAgain();
        }
    }
    // Left wins when both directions are held.
    const int step = left ? -1 : right ? 1 : 0;
    switch (row()) {
    case kRowScreen:
        if (step && screenColumn + step >= 0 && screenColumn + step <= 1) {
            screenColumn += step;
            blinkAgain();
        }
        if (decide) {
            *s.split = screenColumn == 1 ? 1 : 0;
            // Comes after the split is stored, as the manager works from the saved settings.
            if (cameras) cameras->applySavedViewMode(organization, 0);
            kzqx_menu::playSe(7);
        }
        break;
    case kRowMode:
        if (step && modeCursor + step >= 0 && modeCursor + step <= 3) {
            modeCursor += step;
            blinkAgain();
        }
        if (decide) {
            // Uses the target remembered for the chosen mode, which may differ from the one now
            // shown.
            applyMode(modeCursor, s.targets[modeCursor]);
            if (modeCursor == kAvantgarde) *s.music = 1;
            kzqx_menu::playSe(7);
        }
        break;
    case kRowTarget: {
        const int mode = clampMode(*s.mode);
        // Puts a stored target right as soon as the cursor stands on this row, before a step
        // starts from it.
        if (!allows(mode, s.targets[mode])) applyMode(mode, cameraModeRow(mode).defaultSub);
        if (step) moveTarget(step);
        if (decide) {
            if (allows(mode, targetCursor)) applyMode(mode, targetCursor);
            kzqx_menu::playSe(7);
        }
        break;
    }
    case kRowItemsA:
    case kRowItemsB: {
        const bool rowA = row() == kRowItemsA;
        if (step) moveItems(rowA, step);
        // Each item is one bit, the upper row 0 to 2 and the lower 3 to 6, so lower column 2
        // toggles bit 5.
        if (decide) {
            *s.items ^= 1 << (rowA ? columnA : 3 + columnB);
            kzqx_menu::playSe(7);
        }
        break;
    }
    case kRowSound:
        if (step && soundColumn + step >= 0 && soundColumn + step <= 1) {
            soundColumn += step;
            blinkAgain();
        }
        // In this mode the cursor is held on the effects, so the music that choosing the mode
        // turned on cannot be switched off here.
        if (clampMode(*s.mode) == kAvantgarde) soundColumn = 1;
        if (decide) {
            int32_t* v = soundColumn ? s.effects : s.music;
            *v = *v ? 0 : 1;
            kzqx_menu::playSe(7);
        }
        break;
    }
    refresh();
    // Falls from 0.5 to 0 in about 30 frames and starts over; at 60 frames a second that is one
    // pulse each half second.
    blink -= 1.0f / 60.0f;
    if (blink < 0) blink = 0.5f;
}

void ReplayOption::refresh() {
    const ReplaySettings s = replaySettings();
    const int mode = clampMode(*s.mode);
    const bool split = splitOn();
    // Disabled wins over on, so a closed item does not look chosen even when its setting is.
    auto paint = [&](int i, bool disabled, bool on) {
        raceMenuItemColour(colours[disabled ? kColourDisable : on ? kColourOn : kColourOff], items[i]);
    };
    for (int m = 0; m < 4; ++m) paint(kMode + m, split, m == mode);
    // The lit target is the cursor's, which can be ahead of the saved one until the player
    // decides.
    for (int t = 0; t < 3; ++t) paint(kTarget + t, split || !allows(mode, t), t == targetCursor);
    for (int b = 0; b < 7; ++b) paint(kDisplayItem + b, split && b == kCarNameColumn, (*s.items >> b) & 1);
    paint(kSoundMusic, false, *s.music != 0);
    paint(kSoundEffects, false, *s.effects != 0);
    if (twoPlayers) {
        paint(kScreen, false, !*s.split);
        paint(kScreen + 1, false, *s.split != 0);
    }
    switch (row()) {
    case kRowScreen: selected = items[kScreen + screenColumn]; break;
    case kRowMode: selected = items[kMode + modeCursor]; break;
    case kRowTarget: selected = items[kTarget + targetCursor]; break;
    case kRowItemsA: selected = items[kDisplayItem + columnA]; break;
    case kRowItemsB: selected = items[kDisplayItem + 3 + columnB]; break;
    case kRowSound: selected = items[kSoundMusic + soundColumn]; break;
    }
}

void ReplayOption::draw(FrameBuffer* frame) {
    raceMenuBeginDraw(frame);
    drawPlain(1);
    if (selected && selected->record) {
        // The highlight over the chosen item, white at the blink's alpha, additive.
        const kzqx_menu::ItemRecord& r = selected->record;
        rvgPushMatrix();
        rvgBlendFunc(kHudBlendAdd, 1.0f);
        // The page counts up from the screen's foot, the rectangle down from its top.
        const float top = kMenuHeight - r.bottom() - r.height();
        kzqx_menu::drawFlatRect(r.left(), top, r.left() + r.width(), top + r.height(),
                     kzqx_menu::Colour::pack(1.0f, 1.0f, 1.0f, blink));
        // Puts normal blending back, so what is drawn next is not added to the picture.
        rvgBlendFunc(kHudBlendNormal, 0.0f);
        rvgPopMatrix();
    }
    raceMenuEndDraw();
}
