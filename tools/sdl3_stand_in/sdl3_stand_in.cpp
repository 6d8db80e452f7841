// A stand-in SDL3.dll for tests: virtual gamepads, wheels and joysticks driven by a script file
// named by KZ8_SDL3_SCRIPT, read a line at a time as the test appends to it. Rumble commands
// are written to the file named by KZ8_SDL3_RECORD. Script lines:
//   version MAJOR MINOR MICRO        the version SDL_GetVersion gives (3.2.0 by default)
//   fail TEXT                        SDL_Init fails with this error
//   add ID KIND NAME                 KIND: gamepad (A/B/X/Y, Xbox 360), ps (shapes, PS4),
//                                    wheel (6 axes, 12 buttons, 1 hat), joystick (4, 16, 1)
//   remove ID
//   button ID N 0|1, axis ID N VALUE, hat ID N BITS
// A wheel has force feedback (a spring and a constant force); its effects' calls are recorded as
// "haptic open ID", "haptic create ID EFFECT KIND", "haptic update ID EFFECT spring LEFT RIGHT
// SATURATION" or "... constant LEVEL AXIS", "haptic run ID EFFECT", "haptic stop ...",
// "haptic destroy ..." and "haptic close ID".
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>

namespace {

struct Device {
    uint32_t id = 0;
    std::string name, kind;
    bool present = true;
    int axes = 6, buttons = 26, hats = 0;
    int16_t axis[16] = {};
    uint8_t button[128] = {};
    uint8_t hat[4] = {};
    bool gamepad() const { return kind == "gamepad" || kind == "ps"; }
};

std::map<uint32_t, Device*> g_devices;
// Pending events: their types and the device ids they carry.
std::deque<uint32_t> g_events;
std::deque<uint32_t> g_event_ids;
int g_version = 3002000;
std::string g_fail;
std::string g_error;
long g_offset = 0;
std::string g_script;

std::string env(const char* name) {
    char value[1024];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n && n < sizeof value ? std::string(value, n) : std::string();
}

void record(const std::string& line) {
    std::string path = env("KZ8_SDL3_RECORD");
    if (path.empty()) return;
    FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) return;
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
}

void queue(uint32_t type, uint32_t id) {
    g_events.push_back(type);
    g_event_ids.push_back(id);
}

void run_line(const std::string& line) {
    char word[32] = "";
    unsigned id = 0;
    int n = 0, value = 0, used = 0;
    if (std::sscanf(line.c_str(), "%31s%n", word, &used) != 1) return;
    std::string cmd = word;
    const char* rest = line.c_str() + used;
    if (cmd == "version") {
        int a = 0, b = 0, c = 0;
        if (std::sscanf(rest, "%d %d %d", &a, &b, &c) == 3) g_version = a * 1000000 + b * 1000 + c;
    } else if (cmd == "fail") {
        g_fail = rest + (*rest == ' ');
    } else if (cmd == "add") {
        char kind[32];
        if (std::sscanf(rest, "%u %31s %n", &id, kind, &used) < 2) return;
        Device* d = new Device;
        d->id = id;
        d->kind = kind;
        d->name = rest + used;
        if (d->kind == "wheel") d->axes = 6, d->buttons = 12, d->hats = 1;
        if (d->kind == "joystick") d->axes = 4, d->buttons = 16, d->hats = 1;
        if (g_devices.count(id)) g_devices[id]->present = false;
        g_devices[id] = d;
        queue(0x605, id);
        if (d->gamepad()) queue(0x653, id);
    } else if (cmd == "remove") {
        if (std::sscanf(rest, "%u", &id) != 1 || !g_devices.count(id)) return;
        Device* d = g_devices[id];
        d->present = false;
        if (d->gamepad()) queue(0x654, id);
        queue(0x606, id);
    } else if (std::sscanf(rest, "%u %d %d", &id, &n, &value) == 3 && g_devices.count(id) && n >= 0) {
        Device* d = g_devices[id];
        if (cmd == "button" && n < 128) d->button[n] = value ? 1 : 0;
        if (cmd == "axis" && n < 16) d->axis[n] = static_cast<int16_t>(value);
        if (cmd == "hat" && n < 4) d->hat[n] = static_cast<uint8_t>(value);
    }
}

// Runs the lines appended to the script since the last look (whole lines only).
void pump() {
    std::string path = env("KZ8_SDL3_SCRIPT");
    if (path.empty()) return;
    if (path != g_script) {
        // Another script: its own devices from its first line (those of the last one are kept
        // allocated, a handle may still name them, but are gone).
        g_script = path;
        g_offset = 0;
        for (auto& entry : g_devices) entry.second->present = false;
        g_devices.clear();
        g_events.clear();
        g_event_ids.clear();
        g_version = 3002000;
        g_fail.clear();
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return;
    std::fseek(f, g_offset, SEEK_SET);
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
    std::fclose(f);
    size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        run_line(line);
        start = end + 1;
    }
    g_offset += static_cast<long>(start);
}

Device* present(uint32_t id) {
    auto it = g_devices.find(id);
    return it != g_devices.end() && it->second->present ? it->second : nullptr;
}

uint32_t* list(int* count, bool gamepads) {
    uint32_t* ids = static_cast<uint32_t*>(std::calloc(g_devices.size() + 1, sizeof(uint32_t)));
    int n = 0;
    for (auto& entry : g_devices)
        if (entry.second->present && (!gamepads || entry.second->gamepad())) ids[n++] = entry.first;
    if (count) *count = n;
    return ids;
}

Device* dev(void* handle) { return static_cast<Device*>(handle); }

}  // namespace

#define EXPORT extern "C" __declspec(dllexport)

EXPORT int SDL_GetVersion() {
    pump();
    return g_version;
}
EXPORT bool SDL_SetHint(const char*, const char*) { return true; }
EXPORT bool SDL_Init(uint32_t) {
    pump();
    if (!g_fail.empty()) {
        g_error = g_fail;
        return false;
    }
    record("init");
    return true;
}
EXPORT void SDL_Quit() { record("quit"); }
EXPORT const char* SDL_GetError() { return g_error.c_str(); }
EXPORT bool SDL_PollEvent(void* event) {
    if (g_events.empty()) pump();
    if (g_events.empty()) return false;
    uint8_t* e = static_cast<uint8_t*>(event);
    std::memset(e, 0, 128);
    uint32_t type = g_events.front(), id = g_event_ids.front();
    g_events.pop_front();
    g_event_ids.pop_front();
    std::memcpy(e, &type, 4);
    std::memcpy(e + 16, &id, 4);
    return true;
}
EXPORT void SDL_free(void* p) { std::free(p); }
EXPORT uint32_t* SDL_GetJoysticks(int* count) { return list(count, false); }
EXPORT uint32_t* SDL_GetGamepads(int* count) { return list(count, true); }
EXPORT const char* SDL_GetJoystickNameForID(uint32_t id) {
    Device* d = present(id);
    return d ? d->name.c_str() : nullptr;
}
EXPORT int SDL_GetJoystickTypeForID(uint32_t id) {
    Device* d = present(id);
    return !d ? 0 : d->kind == "wheel" ? 2 : d->gamepad() ? 1 : 0;
}
EXPORT bool SDL_IsGamepad(uint32_t id) {
    Device* d = present(id);
    return d && d->gamepad();
}
EXPORT void* SDL_OpenJoystick(uint32_t id) {
    Device* d = present(id);
    if (!d) g_error = "no such joystick";
    return d;
}
EXPORT void* SDL_OpenGamepad(uint32_t id) {
    Device* d = present(id);
    if (!d || !d->gamepad()) {
        g_error = "no such gamepad";
        return nullptr;
    }
    return d;
}
EXPORT const char* SDL_GetJoystickName(void* j) { return dev(j)->name.c_str(); }
EXPORT const char* SDL_GetGamepadName(void* g) { return dev(g)->name.c_str(); }
EXPORT int SDL_GetNumJoystickAxes(void* j) { return dev(j)->axes; }
EXPORT int SDL_GetNumJoystickHats(void* j) { return dev(j)->hats; }
EXPORT int SDL_GetNumJoystickButtons(void* j) { return dev(j)->buttons; }
EXPORT int16_t SDL_GetJoystickAxis(void* j, int a) { return a >= 0 && a < 16 ? dev(j)->axis[a] : 0; }
EXPORT uint8_t SDL_GetJoystickHat(void* j, int h) { return h >= 0 && h < 4 ? dev(j)->hat[h] : 0; }
EXPORT bool SDL_GetJoystickButton(void* j, int b) { return b >= 0 && b < 128 && dev(j)->button[b]; }
EXPORT void SDL_CloseJoystick(void* j) { record("close joystick " + std::to_string(dev(j)->id)); }
EXPORT int SDL_GetGamepadType(void* g) { return dev(g)->kind == "ps" ? 5 : 2; }
EXPORT bool SDL_SetGamepadPlayerIndex(void*, int) { return true; }
EXPORT int16_t SDL_GetGamepadAxis(void* g, int a) { return a >= 0 && a < 6 ? dev(g)->axis[a] : 0; }
EXPORT bool SDL_GetGamepadButton(void* g, int b) { return b >= 0 && b < 26 && dev(g)->button[b]; }
EXPORT int SDL_GetGamepadButtonLabel(void* g, int b) {
    if (b < 0 || b > 3) return 0;
    return dev(g)->kind == "ps" ? 5 + b : 1 + b;  // south, east, west, north: cross, circle, square, triangle
}
EXPORT bool SDL_RumbleGamepad(void* g, uint16_t low, uint16_t high, uint32_t ms) {
    record("rumble " + std::to_string(dev(g)->id) + " " + std::to_string(low) + " " + std::to_string(high) + " " +
           std::to_string(ms));
    return true;
}
EXPORT void SDL_CloseGamepad(void* g) { record("close gamepad " + std::to_string(dev(g)->id)); }

namespace {

// SDL 3's haptic effects as far as the stand-in reads them.
struct HapticDirection {
    uint8_t type;
    int32_t dir[3];
};
// Flat, as SDL declares them: a nested head would move the fields after it.
struct HapticHead {
    uint16_t type;
    HapticDirection direction;
};
struct HapticConstant {
    uint16_t type;
    HapticDirection direction;
    uint32_t length;
    uint16_t delay, button, interval;
    int16_t level;
};
struct HapticCondition {
    uint16_t type;
    HapticDirection direction;
    uint32_t length;
    uint16_t delay, button, interval;
    uint16_t right_sat[3], left_sat[3];
    int16_t right_coeff[3], left_coeff[3];
};
static_assert(offsetof(HapticConstant, level) == 30, "SDL's constant level");
static_assert(offsetof(HapticCondition, right_sat) == 30, "SDL's condition saturations");

std::map<Device*, int> g_effects;  // effects made on each haptic device

std::string effect_text(const void* effect) {
    const HapticHead* head = static_cast<const HapticHead*>(effect);
    if (head->type == 1) {
        const HapticConstant* c = static_cast<const HapticConstant*>(effect);
        return "constant " + std::to_string(c->level) + " " + std::to_string(int(head->direction.type));
    }
    if (head->type == 128) {
        const HapticCondition* c = static_cast<const HapticCondition*>(effect);
        return "spring " + std::to_string(c->left_coeff[0]) + " " + std::to_string(c->right_coeff[0]) + " " +
               std::to_string(c->left_sat[0]);
    }
    return "type " + std::to_string(head->type);
}

std::string haptic_line(const char* what, void* h, int effect) {
    return std::string("haptic ") + what + " " + std::to_string(dev(h)->id) + " " + std::to_string(effect);
}

}  // namespace

EXPORT bool SDL_IsJoystickHaptic(void* j) { return dev(j)->kind == "wheel"; }
EXPORT void* SDL_OpenHapticFromJoystick(void* j) {
    if (dev(j)->kind != "wheel") {
        g_error = "not a haptic device";
        return nullptr;
    }
    record("haptic open " + std::to_string(dev(j)->id));
    g_effects[dev(j)] = 0;
    return j;
}
EXPORT uint32_t SDL_GetHapticFeatures(void*) { return 1u | 128u; }
EXPORT int SDL_CreateHapticEffect(void* h, const void* effect) {
    const int n = g_effects[dev(h)]++;
    const std::string text = effect_text(effect);
    record(haptic_line("create", h, n) + " " + text.substr(0, text.find(' ')));
    return n;
}
EXPORT bool SDL_UpdateHapticEffect(void* h, int effect, const void* data) {
    record(haptic_line("update", h, effect) + " " + effect_text(data));
    return true;
}
EXPORT bool SDL_RunHapticEffect(void* h, int effect, uint32_t) {
    record(haptic_line("run", h, effect));
    return true;
}
EXPORT bool SDL_StopHapticEffect(void* h, int effect) {
    record(haptic_line("stop", h, effect));
    return true;
}
EXPORT void SDL_DestroyHapticEffect(void* h, int effect) { record(haptic_line("destroy", h, effect)); }
EXPORT void SDL_CloseHaptic(void* h) { record("haptic close " + std::to_string(dev(h)->id)); }
