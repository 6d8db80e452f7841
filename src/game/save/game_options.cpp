/*
 * Holds the saved options in memory, gives them their defaults, and turns them into the 2184 bytes
 * of the save and back. read and write walk the fields in the same order, so the two must change
 * together, and the static asserts pin the offsets that order rests on. A button is found in two
 * steps: the configuration stores an index per controller type, player and action, and that index
 * picks a row of a fixed table. Screen adjust leaves through one hook that is shared by every
 * GameOptions object.
 */
#include "game/save/game_options.h"

#include <cstddef>
#include <cstring>

#include "base/log/service_hooks.h"
#include "base/stdlib/game_printf.h"

namespace {

ScreenAdjustHook g_screenAdjust = nullptr;

const bool gScreenAdjustHookListed = service_hook_slot_listed<g_screenAdjust>("save.options.screenAdjust");

// Ordered like the GameOption enum: entry 7, the value 2, is kOptRaceLaps, and entry 11, also 2,
// is kOptSplitLaps. An option inserted in the enum moves the defaults after it.
constexpr int32_t kDefaults[kOptionCount] = {0, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 2, 0, 0,
                                             1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 0, 0};
// Only the first four are given; the language fills the other twelve with 0.
constexpr int32_t kCameraDefaults[16] = {0, 2, 2, 0};

// Indexed by controller type, then action. The values are rows of kButtons, not button codes: type
// 0, action 1 holds 12, and row 12 is (64, -1, 10).
constexpr int32_t kMapDefaults[4][10] = {{0, 12, 14, 13, 11, 16, 18, 17, 15, 19},
                                         {1, 12, 14, 13, 11, 16, 18, 17, 15, 19},
                                         {20, 27, 28, 26, 25, 24, 21, 22, 29, 23},
                                         {20, 27, 28, 30, 33, 26, 23, 21, 24, 19}};
// Row 0 belongs to controller type 2 and row 1 to type 3; types 0 and 1 have no calibration.
constexpr int32_t kCalibrationDefaults[2][8] = {{1, 0, 1024, 512, 41, 213, 43, 218},
                                                {1, 0, 1024, 512, 37, 180, 72, 223}};

// The program's button table: rows of (first, second, third); -1 none.
constexpr int16_t kButtons[34][3] = {
    {-1, -1, -1}, {0, 2, 2},     {0, 0, 0},      {0, 259, 259}, {0, 515, 515}, {0, 258, 258}, {0, 514, 514},
    {0, 257, 257}, {0, 513, 513}, {0, 256, 256}, {0, 512, 512}, {32, -1, 9},   {64, -1, 10},  {16, -1, 8},
    {128, -1, 11}, {8, -1, 13},   {2, -1, 15},    {4, -1, 12},   {1, -1, 14},   {2048, -1, -1}, {0, 0, -1},
    {1, -1, -1},  {2, -1, -1},   {4, -1, -1},    {8, -1, -1},   {16, -1, -1},  {32, -1, -1}, {0, 1, -1},
    {0, 2, -1},   {-1, -1, -1},  {1024, -1, -1}, {2048, -1, -1}, {4096, -1, -1}, {8192, -1, -1}};

// Assist modes as (TCS, ASM).
constexpr int32_t kAssist[4][2] = {{1, 1}, {1, 0}, {0, 0}, {0, 1}};

// 1592 bytes up to the controller plus its 592 make the 2184 of the save. Padding or a resized
// field would shift what follows, so it stops the build here.
constexpr size_t kOptionBytes = offsetof(GameOptions, controller);
static_assert(kOptionBytes == 1592);
static_assert(offsetof(GameOptions, zero1) == 108 && offsetof(GameOptions, camera0) == 208);
static_assert(offsetof(GameOptions, cameraScale) == 276 && offsetof(GameOptions, carried) == 548);
static_assert(offsetof(GameOptions, playList) == 552);
static_assert(offsetof(ControllerConfig, calibrations) == 400);

// Never gives null: a bad type, player or action, or a stored index outside 0 to 33, falls back to
// row 0, which is all -1. Saved indexes are not checked on reading, so this bound keeps them
// inside the table.
const int16_t* buttonRow(ControllerConfig* c, int type, int player, int action) {
    int32_t* e = c->buttonIndex(type, player, action);
    int32_t i = e ? *e : 0;
    return kButtons[i >= 0 && i < 34 ? i : 0];
}

}  // namespace

// Only stores the hook; values already set reach it at the next applyScreenAdjust.
void setScreenAdjustHook(ScreenAdjustHook hook) { g_screenAdjust = hook; }

// The carried areas are zeroed too, since the default constructor leaves them unset and write
// copies them into the save.
void ControllerConfig::reset() {
    std::memset(carried1, 0, sizeof carried1);
    std::memset(carried2, 0, sizeof carried2);
    for (int t = 0; t < kTypes; ++t) {
        for (int p = 0; p < kPlayers; ++p) {
            resetButtons(t, p);
            resetCalibration(t, p);
        }
    }
}

void ControllerConfig::resetButtons(int type, int player) {
    if (type < 0 || type >= kTypes || player < 0 || player >= kPlayers) return;
    std::memcpy(maps[type][player], kMapDefaults[type], sizeof maps[type][player]);
}

// Type 2 uses row 0 and type 3 row 1, hence the subtraction; 32 bytes are the eight words of one
// player.
void ControllerConfig::resetCalibration(int type, int player) {
    if (type < 2 || type >= kTypes || player < 0 || player >= kPlayers) return;
    std::memcpy(calibrations[type - 2][player], kCalibrationDefaults[type - 2], 32);
}

// The pointer leads into maps itself, so writing through it changes the configuration.
int32_t* ControllerConfig::buttonIndex(int type, int player, int action) {
    if (type < 0 || type >= kTypes || player < 0 || player >= kPlayers || action < 0 || action >= kActions)
        return nullptr;
    return &maps[type][player][action];
}

// A bad position is ignored, but the value is stored as given; buttonRow bounds it on use.
void ControllerConfig::setButton(int type, int player, int action, int32_t value) {
    if (int32_t* e = buttonIndex(type, player, action)) *e = value;
}

int16_t ControllerConfig::buttonId(int type, int player, int action) { return buttonRow(this, type, player, action)[0]; }
int16_t ControllerConfig::button(int type, int player, int action) { return buttonRow(this, type, player, action)[1]; }
int16_t ControllerConfig::buttonMask(int type, int player, int action) {
    return buttonRow(this, type, player, action)[2];
}

int32_t* ControllerConfig::calibration(int type, int player, int word) {
    if (type < 2 || type >= kTypes || player < 0 || player >= kPlayers || word < 0 || word >= 8) return nullptr;
    return &calibrations[type - 2][player][word];
}

// The early return matters because memcpy must not be given overlapping areas. A new field has to
// be added here as well, or copies would miss it.
GameOptions& GameOptions::operator=(const GameOptions& other) {
    if (this == &other) return *this;
    std::memcpy(values, other.values, sizeof values);
    std::memcpy(zero1, other.zero1, sizeof zero1);
    camera0 = other.camera0;
    std::memcpy(cameraValues, other.cameraValues, sizeof cameraValues);
    cameraScale = other.cameraScale;
    std::memcpy(camera3, other.camera3, sizeof camera3);
    std::memcpy(zero2, other.zero2, sizeof zero2);
    carried = other.carried;
    playList = other.playList;
    controller = other.controller;
    return *this;
}

// Leaves the picture alone; resetAndApply is the variant that also calls the hook.
void GameOptions::reset() {
    std::memcpy(values, kDefaults, sizeof values);
    std::memset(zero1, 0, sizeof zero1);
    camera0 = 0;
    std::memcpy(cameraValues, kCameraDefaults, sizeof cameraValues);
    cameraScale = 0.1f;
    std::memset(camera3, 0, sizeof camera3);
    std::memset(zero2, 0, sizeof zero2);
    carried = 0;
    playList.rebuild();
    controller.reset();
}

void GameOptions::resetAndApply() {
    reset();
    applyScreenAdjust();
}

const uint8_t* GameOptions::read(const uint8_t* src, bool applyToPicture) {
    const uint8_t* p = src;
    auto take = [&p](void* to, size_t n) {
        std::memcpy(to, p, n);
        p += n;
    };
    take(values, sizeof values);
    take(zero1, sizeof zero1);
    take(&camera0, 4);
    take(cameraValues, sizeof cameraValues);
    take(&cameraScale, 4);
    take(camera3, sizeof camera3);
    take(zero2, sizeof zero2);
    take(&carried, 4);
    take(&playList.data, sizeof playList.data);
    take(&controller, sizeof controller);
    // The count has just come from the save, so it is cut before anything walks the list by it.
    playList.limitCount();
    if (!applyToPicture) return p;
    if (values[kOptScreenAdjustH] || values[kOptScreenAdjustV])
        gamePrintf("menus: screen adjust %d, %d\n", values[kOptScreenAdjustH], values[kOptScreenAdjustV]);
    applyScreenAdjust();
    return p;
}

uint8_t* GameOptions::write(uint8_t* dst) const {
    uint8_t* p = dst;
    auto put = [&p](const void* from, size_t n) {
        std::memcpy(p, from, n);
        p += n;
    };
    put(values, sizeof values);
    put(zero1, sizeof zero1);
    put(&camera0, 4);
    put(cameraValues, sizeof cameraValues);
    put(&cameraScale, 4);
    put(camera3, sizeof camera3);
    put(zero2, sizeof zero2);
    put(&carried, 4);
    put(&playList.data, sizeof playList.data);
    put(&controller, sizeof controller);
    return p;
}

// A pair of values that is in no row, such as a TCS of 2, reads as mode 0.
int GameOptions::assistMode() const {
    for (int m = 0; m < 4; ++m) {
        if (values[kOptTcs] == kAssist[m][0] && values[kOptAsm] == kAssist[m][1]) return m;
    }
    return 0;
}

// A mode outside 0 to 3 leaves both options as they were, since assistFlags then writes nothing.
void GameOptions::setAssistMode(int mode) {
    assistFlags(mode, &values[kOptTcs], &values[kOptAsm]);
}

bool GameOptions::assistFlags(int mode, int32_t* tcs, int32_t* asmFlag) {
    if (mode < 0 || mode > 3) return false;
    *tcs = kAssist[mode][0];
    *asmFlag = kAssist[mode][1];
    return true;
}

void GameOptions::setScreenAdjustH(int32_t v) {
    values[kOptScreenAdjustH] = v;
    applyScreenAdjust();
}

void GameOptions::setScreenAdjustV(int32_t v) {
    values[kOptScreenAdjustV] = v;
    applyScreenAdjust();
}

void GameOptions::setWideMode(int32_t v) { values[kOptWideMode] = v; }

// Hands on twice the stored values: -3 and 5 reach the hook as -6 and 10. Without a hook the
// values simply stay stored.
void GameOptions::applyScreenAdjust() const {
    int32_t h = values[kOptScreenAdjustH], v = values[kOptScreenAdjustV];
    if (g_screenAdjust) g_screenAdjust(h * 2, v * 2);
}
