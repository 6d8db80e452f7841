/*
 * Edits custom race cameras in place while the panel is open. A camera's update hands its shown
 * number to customcam_update, which takes the panel's requests, finds or creates the record,
 * applies steps and stick to it and refills the rows. One edit exists at a time, held in g_custom
 * and shared by the cameras, so starting another first undoes the one under way. Changes go
 * straight into the list's record; a copy taken at the start lets cancel put it back, and only
 * saving or deleting writes the list to the settings.
 */
#include "game/camera/race/pc_customcam.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/stdlib/game_printf.h"
#include "base/ui_text/ui_text.h"
#include "files/settings/settings_menu_notice.h"
#include "game/camera/race/custom_cameras.h"
#include "game/camera/race/pc_headcam.h"

namespace {

const char* const kFromNames[4] = {"CAR CENTER", "BUMPER CAM", "CHASE CAM", "COCKPIT CAM"};
const char* const kFromLogNames[4] = {"center", "bumper", "chase", "cockpit"};
const char* const kTypeNames[2] = {"CHASE", "ONBOARD"};
// Same order as the rigidity array: name i labels row 9 + i.
const char* const kRigidityRows[8] = {"TURN", "PITCH", "ROLL", "SPEED SHAKE", "SLIP SHAKE", "SIDE FORCE", "BUMPS", "SWAY"};

// The state of a run of steps, which makes a held key move faster the longer it is held.
struct Accelerator {
    int lastRow = -1;
    int total = 0;
    // Calls since the last step, capped at 41. Starting there makes the first step open a new run.
    int frames = 41;
    int lastDirection = 0;
    // The part of a stick movement too small for a whole percent, carried to the next call.
    float fraction = 0;
};

// The edit in progress. The record is named by list key and index, not by pointer, and looked up
// again when needed.
struct CustomEdit {
    bool editing = false;
    // Only compared, to tell which camera owns the edit; it is not dereferenced here.
    const void* camera = nullptr;
    std::string key;
    int index = 0;
    // Decides how an edit is undone: a new record is removed, an existing one gets its copy back.
    bool isNew = false;
    custom_camera copy{};
    Accelerator accelerator;
};
CustomEdit g_custom;

std::string upper(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

void notice(const char* text) {
    char line[256];
    std::snprintf(line, sizeof line, "%s", text);
    settings_menu_notice(upper(line).c_str(), 2.0);
}

// Corrects by one turn at most, which is enough for the small changes of one call: 181.5 becomes
// -178.5.
float wrap180(float a) {
    if (a > 180.0f) a -= 360.0f;
    if (a < -180.0f) a += 360.0f;
    return a;
}

float roundTo(float v, float step) { return float(std::round(double(v) / double(step)) * double(step)); }

int globalCount() { return customcam_list("global").count; }

// The number the edited record has on this car: global ones first, then the car's own.
int editedNumber(const RaceEntryCar* car) {
    // With three global cameras, global index 2 is number 3 and the car's own index 0 is number 4.
    // A result of 0 means that the edited list does not belong to this car.
    if (g_custom.key == "global") return g_custom.index + 1;
    if (g_custom.key == customcam_car_key(car)) return globalCount() + g_custom.index + 1;
    return 0;
}

// Null when no edit is open or the index no longer lies in the list.
custom_camera* editedCamera() {
    if (!g_custom.editing) return nullptr;
    CustomCamList& list = customcam_list(g_custom.key.c_str());
    return g_custom.index >= 0 && g_custom.index < list.count ? &list.records[g_custom.index] : nullptr;
}

// Closes the gap by moving later records down, so their indices drop by one. The index must lie in
// the list, which therefore can't be empty.
void removeRecord(CustomCamList& list, int index) {
    for (int i = index; i + 1 < list.count; ++i) list.records[i] = list.records[i + 1];
    list.records[list.count - 1] = custom_camera{};
    --list.count;
}

// Rows 0 and 1, the reference point and the type, have no default and stay as they are.
void defaultRow(custom_camera& r, int row) {
    if (row >= 2 && row <= 7) {
        float* values[6] = {&r.side, &r.height, &r.forward, &r.pan, &r.tilt, &r.angle};
        *values[row - 2] = 0;
    } else if (row == 8) {
        r.fov = 60;
    } else if (row >= 9 && row <= 16) {
        r.rigidity[row - 9] = 100;
    }
}

// The panel with nothing to edit.
void emptyPanel() {
    cockpit_osd_take_step();
    const int action =
        cockpit_osd_set_rows(ui_text_tr("CUSTOM CAMERA"), ui_text_tr("SWITCH TO A CUSTOM CAMERA"), nullptr, 0);
    // There is nothing to store or undo here, so save and cancel both just close the panel.
    if (action == k_cockpit_action_save || action == k_cockpit_action_cancel) cockpit_osd_reset();
}

}  // namespace

bool customcam_menu_active() { return cockpit_osd_active() && cockpit_osd_mode() == 1; }
bool customcam_editing() { return g_custom.editing; }
// Drops the edit without restoring the record, unlike customcam_edit_revert.
void customcam_edit_forget() { g_custom = CustomEdit{}; }

// Turns a camera number into list key and index. Numbers start at 1, global cameras first: with
// two of them, number 3 is the car's own index 0. On false, key and index are left untouched.
bool customcam_record(const RaceEntryCar* car, int n, const char** key, int* index) {
    if (n <= 0 || !car) return false;
    const int g = globalCount();
    if (n <= g) {
        *key = "global";
        *index = n - 1;
        return true;
    }
    const char* own = customcam_car_key(car);
    if (n - g - 1 >= customcam_list(own).count) return false;
    *key = own;
    *index = n - g - 1;
    return true;
}

// Applies one call's input to the selected row. Returns 4 when the type was switched, which the
// caller passes on in its flags, else 0. Stick rates are per second, divided by 60 for one call.
int customcam_adjust(custom_camera& r, const RaceEntryCar* car, int row, int step, float stickX, float stickY) {
    Accelerator& a = g_custom.accelerator;
    if (row != a.lastRow) {
        a.lastRow = row;
        a.total = 0;
        a.fraction = 0;
    }
    int m = 1;
    if (step != 0) {
        const int direction = step > 0 ? 1 : -1;
        // A change of direction or 41 calls without a step ends the run, and the speed drops back
        // to the slowest.
        if (direction != a.lastDirection || a.frames > 40) a.total = 0;
        a.total += std::abs(step);
        // With one step a call, the first 20 move an offset by 0.01 m, the 21st to the 60th by
        // 0.05 m and later ones by 0.25 m.
        m = a.total > 60 ? 25 : a.total <= 20 ? 1 : 5;
        a.lastDirection = direction;
        a.frames = 0;
    } else {
        a.frames = std::min(a.frames + 1, 41);
    }
    const float fine = float(step) * 0.01f * float(m);
    switch (row) {
    case 0:
        if (step != 0) {
            // Adding 3 modulo 4 steps back by one without going negative: from 0 it gives 3.
            const int from = (r.from + (step > 0 ? 1 : 3)) % 4;
            float before[3], after[3];
            headcam_reference_point(car, r.from, before);
            headcam_reference_point(car, from, after);
            // The camera stays where it was in the car's frame.
            r.side += before[0] - after[0];
            r.height += before[1] - after[1];
            r.forward += before[2] - after[2];
            r.from = from;
        }
        break;
    case 1:
        if (step != 0) {
            r.type = r.type ? 0 : 1;
            return 4;
        }
        break;
    case 2: r.side += fine - stickX * 3.0f / 60.0f; break;
    case 3: r.height += fine + stickY * 3.0f / 60.0f; break;
    // The panel shows this offset negated, so subtracting makes a positive step raise the number
    // shown.
    case 4: r.forward -= fine + stickY * 3.0f / 60.0f; break;
    // Pan wraps around, while tilt and angle stop at 90 degrees either way.
    case 5: r.pan = wrap180(r.pan + float(step) * 0.5f - stickX * 30.0f / 60.0f); break;
    case 6: r.tilt = std::clamp(r.tilt + float(step) * 0.5f - stickY * 30.0f / 60.0f, -90.0f, 90.0f); break;
    case 7: r.angle = std::clamp(r.angle + float(step) + stickY * 30.0f / 60.0f, -90.0f, 90.0f); break;
    case 8: r.fov = std::clamp(r.fov + float(step) + stickY * 30.0f / 60.0f, 10.0f, 150.0f); break;
    default:
        if (row >= 9 && row <= 16) {
            // A full stick gives 0.83 percent a call, which would truncate to nothing. With the
            // remainder kept, the first call adds 0 and carries 0.83, and the second reaches 1.67,
            // adds 1 and carries 0.67.
            const float u = stickY * 50.0f / 60.0f + a.fraction;
            const float whole = std::trunc(u);
            a.fraction = u - whole;
            int& v = r.rigidity[row - 9];
            v = std::clamp(v + step * 5 + int(whole), 0, 100);
        }
        break;
    }
    return 0;
}

void customcam_panel_rows(const custom_camera& r, CockpitOsdRow rows[17]) {
    // Leaves the headers empty except for the one set below.
    std::memset(rows, 0, sizeof(CockpitOsdRow) * 17);
    auto label = [&](int i, const char* text) { std::snprintf(rows[i].label, sizeof rows[i].label, "%s", ui_text_tr(text)); };
    label(0, "FROM");
    std::snprintf(rows[0].value, sizeof rows[0].value, "%s", ui_text_tr(kFromNames[std::clamp(r.from, 0, 3)]));
    label(1, "TYPE");
    std::snprintf(rows[1].value, sizeof rows[1].value, "%s", ui_text_tr(kTypeNames[r.type ? 1 : 0]));
    const char* const metres[3] = {"SIDE", "HEIGHT", "FORWARD"};
    const float offsets[3] = {r.side, r.height, -r.forward};
    for (int i = 0; i < 3; ++i) {
        label(2 + i, metres[i]);
        // The translated text serves as the format, so a translation must keep exactly one
        // floating-point conversion.
        std::snprintf(rows[2 + i].value, sizeof rows[2 + i].value, ui_text_tr("%+8.3f M"), double(offsets[i]));
    }
    const char* const degrees[3] = {"PAN", "TILT", "ANGLE"};
    const float angles[3] = {r.pan, r.tilt, r.angle};
    for (int i = 0; i < 3; ++i) {
        label(5 + i, degrees[i]);
        std::snprintf(rows[5 + i].value, sizeof rows[5 + i].value, ui_text_tr("%+8.1f DEG"), double(angles[i]));
    }
    label(8, "FOV");
    std::snprintf(rows[8].value, sizeof rows[8].value, ui_text_tr("%8.1f DEG"), double(r.fov));
    // The heading stands over the rigidities, the rows after the field of view.
    std::snprintf(rows[9].header, sizeof rows[9].header, "%s", ui_text_tr("RIGIDITY (100: FIXED TO THE CAR)"));
    for (int i = 0; i < 8; ++i) {
        label(9 + i, kRigidityRows[i]);
        std::snprintf(rows[9 + i].value, sizeof rows[9 + i].value, ui_text_tr("%8d %%"), int(r.rigidity[i]));
    }
}

// Takes the copy that cancelling restores, so it must run before the record is changed. For a new
// camera the record must already be in the list at this index.
void customcam_edit_begin(const void* camera, const char* key, int index, bool isNew, const custom_camera& record) {
    g_custom.editing = true;
    g_custom.camera = camera;
    g_custom.key = key;
    g_custom.index = index;
    g_custom.isNew = isNew;
    g_custom.copy = record;
    g_custom.accelerator.lastRow = -1;
    g_custom.accelerator.total = 0;
    g_custom.accelerator.fraction = 0;
}

// Undoes the edit in the list only; the settings are not written. The caller's number becomes 0
// when a new record goes, unless null is passed because that number belongs to another camera or
// view.
void customcam_edit_revert(int* current) {
    if (editedCamera()) {
        CustomCamList& list = customcam_list(g_custom.key.c_str());
        if (g_custom.isNew) {
            removeRecord(list, g_custom.index);
            if (current) *current = 0;
        } else {
            list.records[g_custom.index] = g_custom.copy;
        }
    }
    g_custom.editing = false;
}

void customcam_edit_save() {
    if (custom_camera* r = editedCamera()) {
        // Rounds to the decimals the panel shows, so the stored values match what was read there.
        r->side = roundTo(r->side, 0.001f);
        r->height = roundTo(r->height, 0.001f);
        r->forward = roundTo(r->forward, 0.001f);
        r->pan = roundTo(r->pan, 0.1f);
        r->tilt = roundTo(r->tilt, 0.1f);
        r->angle = roundTo(r->angle, 0.1f);
        r->fov = roundTo(r->fov, 0.1f);
        const CustomCamList& list = customcam_list(g_custom.key.c_str());
        // The settings take the whole list under its key, not the single record.
        settings_set_custom_cameras(g_custom.key.c_str(), list.records, list.count);
        const int* k = r->rigidity;
        gamePrintf("PC: custom camera: %s.%d \"%s\" saved: from %s, %s, offset %+.3f %+.3f %+.3f m, pan %+.1f, tilt %+.1f, "
                   "angle %+.1f, field of view %.1f, rigidity %d %d %d %d %d %d %d %d\n",
                   g_custom.key.c_str(), g_custom.index + 1, r->name, kFromLogNames[std::clamp(r->from, 0, 3)],
                   r->type ? "onboard" : "chase", double(r->side), double(r->height), double(r->forward), double(r->pan),
                   double(r->tilt), double(r->angle), double(r->fov), k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7]);
    }
    g_custom.editing = false;
}

// Adds a camera and opens it for editing at once. Its start values come from the given view, else
// from the custom camera shown, else from a plain chase setting.
void customcam_new(const void* camera, const RaceEntryCar* car, const char* key, const custom_camera* view, int* current) {
    CustomCamList& list = customcam_list(key);
    if (list.count >= 8) {
        char text[64];
        std::snprintf(text, sizeof text, "%d cameras already: delete one", 8);
        notice(text);
        cockpit_osd_reset();
        return;
    }
    custom_camera r{};
    const char* shownKey = nullptr;
    int shownIndex = 0;
    if (view) {
        // Copied field by field so that the view's name stays out; a name is chosen below.
        r.from = view->from;
        r.type = view->type != 0 ? 1 : 0;
        r.side = view->side, r.height = view->height, r.forward = view->forward;
        r.pan = view->pan, r.tilt = view->tilt;
        r.angle = std::clamp(view->angle, -90.0f, 90.0f);
        r.fov = std::clamp(view->fov, 10.0f, 150.0f);
        std::memcpy(r.rigidity, view->rigidity, sizeof r.rigidity);
    } else if (current && customcam_record(car, *current, &shownKey, &shownIndex)) {
        r = customcam_list(shownKey).records[shownIndex];
    } else {
        r.from = 2;
        r.fov = 60;
        // The first three, turn, pitch and roll, keep their initial values; the other five are
        // fixed to the car.
        for (int i = 3; i < 8; ++i) r.rigidity[i] = 100;
    }
    const bool global = std::strcmp(key, "global") == 0;
    const char* stem = global ? "Custom" : "Car custom";
    // The lowest number no camera of the list is named with: eight cameras leave one of nine.
    for (int n = 1; n <= 9; ++n) {
        char name[sizeof r.name];
        std::snprintf(name, sizeof name, "%s %d", stem, n);
        bool used = false;
        // Names are compared in upper case, so "custom 1" also takes number 1.
        for (int i = 0; i < list.count; ++i) used = used || upper(list.records[i].name) == upper(name);
        if (used) continue;
        std::memcpy(r.name, name, sizeof r.name);
        break;
    }
    list.records[list.count++] = r;
    // The count already includes the new record: with two global cameras, the car's second own
    // camera gets number 4.
    if (current) *current = global ? list.count : globalCount() + list.count;
    customcam_edit_begin(camera, key, list.count - 1, true, r);
}

void customcam_delete(const RaceEntryCar* car, int* current) {
    const char* key = nullptr;
    int index = 0;
    if (!current || !customcam_record(car, *current, &key, &index)) {
        notice(ui_text_tr("No custom camera in view"));
        return;
    }
    const std::string listKey = key;
    CustomCamList& list = customcam_list(listKey.c_str());
    char text[128];
    // The name must be read before the removal, which shifts the records.
    std::snprintf(text, sizeof text, "Camera deleted: %s", list.records[index].name);
    notice(text);
    // An edit of this very record just ends, since reverting a new one would remove it twice. An
    // edit of another record is reverted before the removal, while its index still points at it.
    if (g_custom.editing) {
        if (g_custom.key == listKey && g_custom.index == index)
            g_custom.editing = false;
        else
            customcam_edit_revert(nullptr);
        cockpit_osd_reset();
    }
    removeRecord(list, index);
    settings_set_custom_cameras(listKey.c_str(), list.records, list.count);
    *current = 0;
}

// Returns 3 while a record is being edited, with 4 added when the shown camera's type changed. The
// current number must not be null and may be rewritten.
int customcam_update(const void* camera, const RaceEntryCar* car, int player, int* current, const custom_camera* view,
                     float stickX, float stickY) {
    int flags = 0;
    const bool up = customcam_menu_active();
    if (g_custom.editing && g_custom.camera == camera) {
        if (up) {
            // The player has moved to another view or car during the edit. Null is passed so the
            // newly chosen number is kept.
            if (editedNumber(car) != *current) {
                customcam_edit_revert(nullptr);
                cockpit_osd_reset();
            }
        } else {
            // The panel was closed elsewhere: the edit is undone at this camera's next frame.
            const bool wasOnBoard = customcam_is_onboard(car, *current);
            customcam_edit_revert(current);
            if (*current > 0 && customcam_is_onboard(car, *current) != wasOnBoard) flags |= 4;
        }
    }
    if (cockpit_osd_active()) cockpit_osd_note_view(std::max(player, 0));
    // Tested before the request is taken, so another player's camera does not use it up.
    if (player != cockpit_osd_player()) return flags;
    const int request = cockpit_osd_take_request();
    if (request == 4) {
        customcam_delete(car, current);
    } else if ((request == 1 || request == 2) && customcam_menu_active()) {
        // Reverting an unsaved new camera sets this camera's number to 0, and the next line then
        // starts from the view instead of a custom camera.
        if (g_custom.editing) customcam_edit_revert(g_custom.camera == camera ? current : nullptr);
        customcam_new(camera, car, request == 1 ? "global" : customcam_car_key(car), *current > 0 ? nullptr : view, current);
    }
    if (!customcam_menu_active()) return flags;
    // The panel is up but this camera has no edit, so one begins on the custom camera it shows.
    if (!g_custom.editing || g_custom.camera != camera) {
        if (g_custom.editing) customcam_edit_revert(nullptr);
        const char* key = nullptr;
        int index = 0;
        if (*current <= 0 || !customcam_record(car, *current, &key, &index)) {
            emptyPanel();
            return flags;
        }
        customcam_edit_begin(camera, key, index, false, customcam_list(key).records[index]);
    }
    custom_camera* r = editedCamera();
    if (!r) {
        g_custom.editing = false;
        cockpit_osd_reset();
        return flags;
    }
    flags |= 3;
    int row = cockpit_osd_row();
    if (row > 16) row = 0;
    // With the limit of 8 and the fastest factor of 25, steps move an offset by at most 2 m a
    // call.
    const int step = std::clamp(cockpit_osd_take_step(), -8, 8);
    flags |= customcam_adjust(*r, car, row, step, stickX, stickY);
    CockpitOsdRow rows[17];
    // Filled after the adjustment, so the panel shows this call's values.
    customcam_panel_rows(*r, rows);
    const std::string where = g_custom.key == "global" ? upper(ui_text_tr("every car")) : upper(g_custom.key);
    char subtitle[160];
    std::snprintf(subtitle, sizeof subtitle, "%s   %s%s%s", upper(r->name).c_str(), where.c_str(), g_custom.isNew ? "   " : "",
                  g_custom.isNew ? "NEW" : "");
    const int action = cockpit_osd_set_rows(ui_text_tr("CUSTOM CAMERA"), subtitle, rows, 17);
    if (action == k_cockpit_action_save) {
        char text[96];
        std::snprintf(text, sizeof text, "Camera saved: %s", r->name);
        notice(text);
        customcam_edit_save();
        cockpit_osd_reset();
    } else if (action == k_cockpit_action_cancel) {
        // Both values are saved first because the revert overwrites or removes the record that r
        // points to.
        const bool wasNew = g_custom.isNew;
        const int typeBefore = r->type;
        customcam_edit_revert(current);
        cockpit_osd_reset();
        const char* key = nullptr;
        int index = 0;
        if (!wasNew && customcam_record(car, *current, &key, &index) && customcam_list(key).records[index].type != typeBefore)
            flags |= 4;
    } else if (action == k_cockpit_action_zero) {
        // The rows have already been handed over, so the default appears in the panel at the next
        // call.
        defaultRow(*r, row);
    }
    return flags;
}
