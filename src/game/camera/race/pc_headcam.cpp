/*
 * Places the on-board camera's eye at a driver's head, runs the panel that adjusts it, and tells
 * the graphics library what to leave out of the picture. The offsets of a cockpit are read from
 * the settings on first use and then changed in place, so an adjustment shows before it is saved.
 * g_edit keeps them as they were when the adjustment began: saving rounds and writes the live
 * values, cancelling copies the old ones back. The clip functions share one hide list, so the
 * latest call decides what is hidden.
 */
#include "game/camera/race/pc_headcam.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "base/stdlib/game_printf.h"
#include "base/ui_text/ui_text.h"
#include "devices/osd/cockpit_osd.h"
#include "files/settings/settings.h"
#include "game/camera/race/custom_cameras.h"
#include "game/camera/race/onboard_camera.h"
#include "game/carmodel/pc_cockpit_model.h"
#include "game/gl/gl_model.h"
#include "game/race/setup/race_entry_car.h"

namespace {

// A car whose model was never analysed (a test's car without a model) still takes the player's
// offsets of its model name, kept here.
struct LooseCalibration {
    bool read[2] = {false, false};
    float values[2][4] = {};
};
// A std::map keeps its elements in place while others are added, so the pointers headcam_offsets
// returns into it hold until headcam_forget clears it.
std::map<std::string, LooseCalibration>& looseCalibrations() {
    static std::map<std::string, LooseCalibration> map;
    return map;
}

// The calibration running on the panel.
struct HeadcamEdit {
    bool editing = false;
    const void* block = nullptr;
    // Compared by editedRecord, so that a record whose number has changed since the start is not
    // written to.
    uint32_t analysis = 0;
    int cockpit = 1;
    char name[64] = {};
    // The offsets before the edit, for headcam_cancel; the values being edited live in the record
    // itself.
    float values[4] = {};
    uint8_t menuModel = 0;
};
HeadcamEdit g_edit;

const void* blockOf(const RaceEntryCar* car) { return car && car->model.hasModel() ? car->model.block() : nullptr; }

CockpitRecord* recordOf(const RaceEntryCar* car) {
    const void* block = blockOf(car);
    return block ? cockpit_record(block) : nullptr;
}

// The record of the calibration running, while its block's record is still the one it began on.
CockpitRecord* editedRecord() {
    // Saving and cancelling both go through this test: on null they end the edit and leave the
    // settings and the record alone.
    if (!g_edit.editing) return nullptr;
    CockpitRecord* r = cockpit_record(g_edit.block);
    return r && r->analysis == g_edit.analysis ? r : nullptr;
}

// The flag goes up before the read and a failed read leaves zeros, so the settings are asked once
// per record and cockpit, and a later call can't overwrite a running edit.
void readCalibration(CockpitRecord& r, const char* key, int n) {
    if (r.calibrationRead[n - 1]) return;
    r.calibrationRead[n - 1] = 1;
    if (!settings_read_cockpit_offsets(key, n, r.calibration[n - 1]))
        std::memset(r.calibration[n - 1], 0, sizeof r.calibration[n - 1]);
}

void readMenuModel(CockpitRecord& r, const char* key) {
    if (r.menuModelRead) return;
    r.menuModelRead = 1;
    // An empty key means off, without asking the settings.
    r.menuModel = *key && settings_cockpit_menu_model(key) ? 1 : 0;
}

// Works in double to lose little in the division: 0.0123 with step 0.001 becomes 12.3, rounds to
// 12 and returns as 0.012.
float round_to(float v, float step) { return float(std::round(double(v) / double(step)) * double(step)); }

// Grows the head's bounds by 3 cm, but by 18 cm downwards, and turns them into centre and half
// size. A head from 0.60 to 0.90 in height gives 0.42 to 0.93, so centre 0.675 and half 0.255.
void headBoxAround(const CockpitHead& h, float* centre, float* half) {
    const float lo[3] = {h.min[0] - 0.03f, h.min[1] - 0.18f, h.min[2] - 0.03f};
    const float hi[3] = {h.max[0] + 0.03f, h.max[1] + 0.03f, h.max[2] + 0.03f};
    for (int k = 0; k < 3; ++k) {
        centre[k] = (lo[k] + hi[k]) * 0.5f;
        half[k] = (hi[k] - lo[k]) * 0.5f;
    }
}

// A point exactly on a face counts as inside.
bool inBox(const float* p, const float* centre, const float* half) {
    for (int k = 0; k < 3; ++k)
        if (std::fabs(p[k] - centre[k]) > half[k]) return false;
    return true;
}

// The hide list handed to the graphics library lives until the next clip.
RvgHideEntry g_hide[16];

// The format is translated too, so a translation must keep its one conversion for a double.
void panelRow(CockpitOsdRow& row, const char* label, const char* format, double value) {
    std::memset(&row, 0, sizeof row);
    std::snprintf(row.label, sizeof row.label, "%s", ui_text_tr(label));
    std::snprintf(row.value, sizeof row.value, ui_text_tr(format), value);
}

}  // namespace

bool headcam_enabled() { return settings_cockpit_camera(); }
float headcam_setting() { return float(settings_cockpit_fov()); }

// Without a record the answer is still 1, since headcam_eye_position can fall back on the driver's
// eye.
int headcam_cockpit_count(const RaceEntryCar* car) {
    const CockpitRecord* r = recordOf(car);
    return r && r->headCount > 1 ? 2 : 1;
}

bool headcam_driver_eye(const RaceEntryCar* car, float* out) {
    CameraMounts table = cameraMountsOf(car);
    if (table.count < 1) {
        out[0] = 0, out[1] = 0.8f, out[2] = 0;
        return false;
    }
    out[0] = -table.records[0].x, out[1] = -table.records[0].y, out[2] = -table.records[0].z;
    return true;
}

const float* headcam_offsets(const RaceEntryCar* car, int n) {
    if (n < 1 || n > 2 || !car) return nullptr;
    const char* key = customcam_car_key(car);
    // The record's offsets come first; the loose ones, kept by key, serve a car without a record.
    // The pointer leads to the live values, so a running edit is seen through it.
    if (CockpitRecord* r = recordOf(car)) {
        readCalibration(*r, key, n);
        return r->calibration[n - 1];
    }
    if (!*key) return nullptr;
    LooseCalibration& c = looseCalibrations()[key];
    if (!c.read[n - 1]) {
        c.read[n - 1] = true;
        if (!settings_read_cockpit_offsets(key, n, c.values[n - 1])) std::memset(c.values[n - 1], 0, sizeof c.values[n - 1]);
    }
    return c.values[n - 1];
}

const CockpitHead* cockpit_head(const RaceEntryCar* car, int n) {
    const CockpitRecord* r = recordOf(car);
    return r && n >= 1 && n <= r->headCount ? &r->heads[n - 1] : nullptr;
}

void headcam_eye_position(const RaceEntryCar* car, int n, float* out) {
    if (const CockpitHead* head = cockpit_head(car, n))
        std::memcpy(out, head->eye, 3 * sizeof(float));
    else
        headcam_driver_eye(car, out);
    // The fourth value is an angle and stays out of the sum; headcam_tilt returns it.
    if (const float* c = headcam_offsets(car, n))
        for (int k = 0; k < 3; ++k) out[k] += c[k];
}

float headcam_tilt(const RaceEntryCar* car, int n) {
    const float* c = headcam_offsets(car, n);
    return c ? c[3] : 0.0f;
}

void headcam_reference_point(const RaceEntryCar* car, int from, float* out) {
    static const float kDefaults[2][3] = {{0, 0.8f, 0}, {0, 1.5f, 6.0f}};
    out[0] = out[1] = out[2] = 0;
    if (from == 1 || from == 2) {
        CameraMounts table = cameraMountsOf(car);
        const int i = from - 1;
        for (int k = 0; k < 3; ++k) out[k] = kDefaults[i][k];
        // Both mounts must be there: a table with fewer than two entries gives the defaults for
        // either. A `from` outside 1 to 3 leaves the point at the origin.
        if (table.count > 1)
            out[0] = -table.records[i].x, out[1] = -table.records[i].y, out[2] = -table.records[i].z;
    } else if (from == 3) {
        headcam_eye_position(car, 1, out);
    }
}

bool headcam_calibrated(const RaceEntryCar* car) { return recordOf(car) != nullptr; }

bool headcam_menu_model(const RaceEntryCar* car) {
    CockpitRecord* r = recordOf(car);
    if (!r) return false;
    readMenuModel(*r, customcam_car_key(car));
    return r->menuModel != 0;
}

bool headcam_use_menu_model(const RaceEntryCar* car) { return headcam_enabled() && headcam_menu_model(car); }

bool headcam_menu_active() {
    if (cockpit_osd_active() && cockpit_osd_mode() == 0) return true;
    headcam_cancel();
    return false;
}

void headcam_save() {
    if (CockpitRecord* r = editedRecord()) {
        float* v = r->calibration[g_edit.cockpit - 1];
        // Rounds the live values as well, so the record and the settings agree: 0.0973 becomes
        // 0.097 in both.
        for (int k = 0; k < 3; ++k) v[k] = round_to(v[k], 0.001f);
        v[3] = round_to(v[3], 0.1f);
        settings_set_cockpit_offsets(g_edit.name, g_edit.cockpit, v);
        settings_set_cockpit_menu_models(g_edit.name, r->menuModel != 0);
        gamePrintf("PC: cockpit camera: %s cockpit %d calibrated: eye %+.3f %+.3f %+.3f m, tilt %+.1f degrees, menu model %s\n",
                   g_edit.name, g_edit.cockpit, double(v[0]), double(v[1]), double(v[2]), double(v[3]),
                   r->menuModel ? "on" : "off");
    }
    g_edit.editing = false;
}

void headcam_cancel() {
    if (CockpitRecord* r = editedRecord()) {
        // The menu-model flag goes back with the offsets, since headcam_update changes both in the
        // live record.
        std::memcpy(r->calibration[g_edit.cockpit - 1], g_edit.values, sizeof g_edit.values);
        r->menuModel = g_edit.menuModel;
    }
    g_edit.editing = false;
}

// The order of a frame matters. The edit is opened, with its copy of the old values, before the
// step and the stick are applied, so cancelling undoes the very first change too. The panel's
// action is handled after the rows are filled, so a zeroed value shows from the next frame on.
int headcam_update(const RaceEntryCar* car, int n, int player, float stickX, float stickY) {
    cockpit_osd_note_view(std::max(player, 0));
    if (player != cockpit_osd_player()) return 0;
    const char* title = ui_text_tr("COCKPIT CAMERA CALIBRATION");
    CockpitRecord* r = n >= 1 && n <= 2 ? recordOf(car) : nullptr;
    if (!r) {
        // The step is taken and dropped, as no row can use it. Save and cancel still work from
        // this view, because they act on the camera in g_edit and not on the one shown.
        cockpit_osd_take_step();
        const int action = cockpit_osd_set_rows(title, ui_text_tr("SWITCH TO THE COCKPIT VIEW"), nullptr, 0);
        if (action == k_cockpit_action_save || action == k_cockpit_action_cancel) {
            if (action == k_cockpit_action_save)
                headcam_save();
            else
                headcam_cancel();
            cockpit_osd_reset();
        }
        return 1;
    }
    const char* key = customcam_car_key(car);
    readCalibration(*r, key, n);
    readMenuModel(*r, key);
    const void* block = blockOf(car);
    // Worked out before g_edit is replaced below, because editedRecord depends on it.
    const bool sameBlock = editedRecord() && g_edit.block == block;
    if (!sameBlock || g_edit.cockpit != n) {
        // Another model's calibration is left as it stands; the other cockpit of the same model
        // keeps the menu-model flag as it was before the first one's edit.
        const uint8_t menuModel = sameBlock ? g_edit.menuModel : r->menuModel;
        g_edit = HeadcamEdit{};
        g_edit.editing = true;
        g_edit.block = block;
        g_edit.analysis = r->analysis;
        g_edit.cockpit = n;
        std::snprintf(g_edit.name, sizeof g_edit.name, "%s", key);
        std::memcpy(g_edit.values, r->calibration[n - 1], sizeof g_edit.values);
        g_edit.menuModel = menuModel;
    }
    int row = cockpit_osd_row();
    if (row > 4) row = 0;
    const int step = std::clamp(cockpit_osd_take_step(), -8, 8);
    float* v = r->calibration[n - 1];
    if (row == 4) {
        if (step != 0) r->menuModel = step > 0 ? 1 : 0;
    } else {
        const bool tilt = row == 3;
        const float s = tilt ? 0.5f : 0.005f, rate = tilt ? 20.0f : 0.15f;
        const float stick = row == 0 ? -stickX : row == 3 ? -stickY : stickY;
        const float sign = row == 2 ? -1.0f : 1.0f;
        // A step is 5 mm or half a degree; a fully pushed stick moves 0.15 m or 20 degrees in 60
        // frames, so 2.5 mm a frame. Forward is negative z: one step up on that row makes v[2]
        // 0.005 smaller, and the row shows it negated, as +0.005.
        v[row] += (float(step) * s + rate * stick / 60.0f) * sign;
        for (int k = 0; k < 3; ++k) v[k] = std::clamp(v[k], -1.0f, 1.0f);
        v[3] = std::clamp(v[3], -45.0f, 45.0f);
    }
    CockpitOsdRow rows[5];
    panelRow(rows[0], "SIDE", "%+7.3f M", double(v[0]));
    panelRow(rows[1], "HEIGHT", "%+7.3f M", double(v[1]));
    panelRow(rows[2], "FORWARD", "%+7.3f M", double(-v[2]));
    panelRow(rows[3], "TILT", "%+7.1f DEG", double(v[3]));
    std::memset(&rows[4], 0, sizeof rows[4]);
    std::snprintf(rows[4].label, sizeof rows[4].label, "%s", ui_text_tr("MENU MODEL"));
    // State 2 changes just the text; the player's choice stays on.
    std::snprintf(rows[4].value, sizeof rows[4].value, "%7s", ui_text_tr(!r->menuModel                            ? "OFF"
                                                      : car->model.cockpitMenuModelState() == 2 ? "ON (NOT FOUND)"
                                                                                                : "ON"));
    char subtitle[96];
    std::snprintf(subtitle, sizeof subtitle, "%s   COCKPIT%s", key, n == 2 ? " 2" : "");
    const int action = cockpit_osd_set_rows(title, subtitle, rows, 5);
    if (action == k_cockpit_action_save) {
        headcam_save();
        cockpit_osd_reset();
    } else if (action == k_cockpit_action_cancel) {
        headcam_cancel();
        cockpit_osd_reset();
    } else if (action == k_cockpit_action_zero) {
        if (row == 4)
            r->menuModel = 0;
        else
            v[row] = 0;
    }
    return 1;
}

// All the glass of the record goes with the head, while headcam_clip_eye picks the panes around
// its eye. With `wanted` false, no record or no such head, both the box and the list are cleared.
void headcam_clip_parts(const RaceEntryCar* car, int n, bool wanted) {
    const CockpitRecord* r = wanted ? recordOf(car) : nullptr;
    const CockpitHead* head = r ? cockpit_head(car, n) : nullptr;
    if (!head) {
        rvgClipBox(nullptr, nullptr, nullptr, 0);
        return;
    }
    float centre[3], half[3];
    headBoxAround(*head, centre, half);
    for (int i = 0; i < r->glassCount; ++i) g_hide[i] = r->glass[i].shell;
    rvgClipBox(centre, half, g_hide, r->glassCount);
}

// Takes the first head box that holds the eye, and any glass whose bounds hold it. An eye in
// neither clears the clip.
void headcam_clip_eye(const RaceEntryCar* car, const float* eye, bool wanted) {
    const CockpitRecord* r = wanted && eye ? recordOf(car) : nullptr;
    if (!r) {
        rvgClipBox(nullptr, nullptr, nullptr, 0);
        return;
    }
    float centre[3] = {}, half[3] = {};
    bool box = false;
    for (int i = 0; i < r->headCount && !box; ++i) {
        headBoxAround(r->heads[i], centre, half);
        // After a miss, centre and half keep the last head tried, so from here on `box` tells
        // whether they may be used.
        box = inBox(eye, centre, half);
    }
    int n = 0;
    for (int i = 0; i < r->glassCount; ++i) {
        const CockpitGlass& g = r->glass[i];
        bool inside = true;
        for (int k = 0; k < 3; ++k)
            if (eye[k] < g.min[k] || eye[k] > g.max[k]) inside = false;
        if (inside) g_hide[n++] = g.shell;
    }
    if (!box && n == 0) {
        rvgClipBox(nullptr, nullptr, nullptr, 0);
        return;
    }
    // A list alone still needs a box the graphics library keeps: an empty one hides nothing.
    const float none[3] = {0, 0, 0};
    rvgClipBox(box ? centre : none, box ? half : none, g_hide, n);
}

// Needs no car, just the model's block. A null block, or one without a record, passes a count of
// 0.
void headcam_glass_list(const void* block) {
    const CockpitRecord* r = block ? cockpit_record(block) : nullptr;
    const int n = r ? r->glassCount : 0;
    for (int i = 0; i < n; ++i) g_hide[i] = r->glass[i].shell;
    rvgClipBox(nullptr, nullptr, g_hide, n);
}

// Offsets already read into a model's record stay there; those kept by key are read again at the
// next request.
void headcam_forget() {
    looseCalibrations().clear();
    g_edit = HeadcamEdit{};
}
