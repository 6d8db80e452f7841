/*
 * Looks up the player's camera records and turns one into a pose for a given car. Settings are
 * read per key into a cache that later lookups share. Separately, a camera object, known by its
 * pointer, has a slot holding two shake springs and the eye noted last. The eye has to be noted
 * before it can be read back or used for the cockpit clip.
 */
#include "game/camera/race/custom_cameras.h"

#include <cstring>
#include <map>
#include <string>

#include "base/stdlib/game_printf.h"
#include "game/camera/race/onboard_camera.h"
#include "game/race/setup/race_entry_car.h"
#include "game/race/setup/race_services.h"

namespace {

std::map<std::string, CustomCamList>& lists() {
    static std::map<std::string, CustomCamList> map;
    return map;
}

// An empty or rejected list is cached as well, so the settings are not read again for that key
// until customcam_forget. A count outside 0 to 8 becomes 0, which keeps later indexing inside
// records.
CustomCamList& listOf(const char* key) {
    auto found = lists().find(key);
    if (found != lists().end()) return found->second;
    CustomCamList& list = lists()[key];
    list.count = settings_read_custom_cameras(key, list.records);
    if (list.count < 0 || list.count > 8) list.count = 0;
    if (list.count > 0) gamePrintf("PC: custom cameras: %d of %s\n", list.count, key);
    return list;
}

// Numbers run from 1, global cameras first. With 3 global and 2 own, n = 4 is the car's first
// record and n = 6 gives null.
const custom_camera* record(const RaceEntryCar* car, int n) {
    if (n <= 0 || !car) return nullptr;
    // This reference survives the second lookup, because inserting into a std::map does not move
    // its elements.
    const CustomCamList& global = listOf("global");
    if (n <= global.count) return &global.records[n - 1];
    const CustomCamList& own = listOf(customcam_car_key(car));
    int i = n - global.count - 1;
    return i < own.count ? &own.records[i] : nullptr;
}

struct ShakeSlot {
    const void* owner = nullptr;
    WanderSpring springs[2];
    float eye[3] = {};  // in the car's frame, for what the eye's drawing hides
    bool eyeValid = false;
};
ShakeSlot g_shake[8];

ShakeSlot& slotOf(const void* camera) { return cameraSlotOf(g_shake, camera); }

}  // namespace

CustomCamList& customcam_list(const char* key) { return listOf(key); }

const char* customcam_car_key(const RaceEntryCar* car) {
    const char* name = car ? car_model_file_name(car->information.getModelCode()) : nullptr;
    return name ? name : "";
}

// Destroys the cached lists, so references from customcam_list must not be used after it.
void customcam_forget() {
    lists().clear();
    headcam_forget();
}

int customcam_count(const RaceEntryCar* car) {
    if (!car) return 0;
    return listOf("global").count + listOf(customcam_car_key(car)).count;
}

const char* customcam_name(const RaceEntryCar* car, int n) {
    const custom_camera* r = record(car, n);
    return r ? r->name : "";
}

bool customcam_is_onboard(const RaceEntryCar* car, int n) {
    const custom_camera* r = record(car, n);
    return r && r->type == 1;
}

// Leaves out untouched when n names no camera. The record's offsets are added to the reference
// point that its from field selects.
bool customcam_apply(const RaceEntryCar* car, int n, CustomCamPose* out) {
    const custom_camera* r = record(car, n);
    if (!r) return false;
    headcam_reference_point(car, r->from, out->eye);
    out->eye[0] += r->side;
    out->eye[1] += r->height;
    out->eye[2] += r->forward;
    out->pan = r->pan;
    out->tilt = r->tilt;
    out->angle = r->angle;
    out->fieldOfView = r->fov;
    out->onBoard = r->type == 1;
    // A rigidity of 100 gives 0, 25 gives 0.75 and 0 gives 1.
    for (int i = 0; i < 8; ++i) out->looseness[i] = float(100 - r->rigidity[i]) / 100.0f;
    return true;
}

void customcam_shake_update(const void* camera, omkstd::Random& random, float stiffness) {
    ShakeSlot& s = slotOf(camera);
    for (WanderSpring& w : s.springs) w.step(stiffness, random);
}

void customcam_shake_values(const void* camera, float* a, float* b) {
    ShakeSlot& s = slotOf(camera);
    *a = s.springs[0].output();
    *b = s.springs[1].output();
}

void customcam_shake_reset(const void* camera) {
    ShakeSlot& s = slotOf(camera);
    for (WanderSpring& w : s.springs) w.clear();
}

// Searches the slots directly, so releasing a camera that holds none changes nothing.
void customcam_shake_release(const void* camera) {
    for (ShakeSlot& s : g_shake)
        if (s.owner == camera) s = ShakeSlot{};
}

bool customcam_note_eye(const void* camera, const float* view, const float* car) {
    ShakeSlot& s = slotOf(camera);
    // Cleared first, so a failure below cannot leave the previous eye marked as valid.
    s.eyeValid = false;
    // The eye in the world: minus the translation carried back through the view's rotation,
    // each axis divided by its length squared (a view scaled on an axis still gives its eye).
    float world[3] = {};
    for (int i = 0; i < 3; ++i) {
        const float row[3] = {view[i], view[i + 4], view[i + 8]};
        const float length2 = row[0] * row[0] + row[1] * row[1] + row[2] * row[2];
        // Written as a negation so that a NaN length is refused along with zero.
        if (!(length2 > 0.0f)) return false;
        // With x scaled by 2 and the eye at x = 3, the row is (2, 0, 0) and the translation -6, so
        // 2 * 6 / 4 gives back 3.
        for (int k = 0; k < 3; ++k) world[k] -= row[k] * view[12 + i] / length2;
    }
    for (int i = 0; i < 3; ++i) s.eye[i] = car[i] * world[0] + car[i + 4] * world[1] + car[i + 8] * world[2] + car[i + 12];
    s.eyeValid = true;
    return true;
}

bool customcam_noted_eye(const void* camera, float* out) {
    ShakeSlot& s = slotOf(camera);
    if (!s.eyeValid) return false;
    std::memcpy(out, s.eye, sizeof s.eye);
    return true;
}

void customcam_cockpit_clip(const void* camera, const RaceEntryCar* car, bool wanted) {
    ShakeSlot& s = slotOf(camera);
    // Without a valid eye the clip is passed on as not wanted, so a stale position is not applied.
    headcam_clip_eye(car, s.eye, wanted && s.eyeValid);
}
