// The binding sets in the settings file, the process-wide map with its live dead zones and
// wheel input flags, and the evaluation of a binding against the current input.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "files/settings/ini_file.h"
#include "files/settings/input_map.h"
#include "files/settings/input_map_internal.h"
#include "files/settings/settings_reading.h"

namespace {

// Turns the settings file's binding lines into seven sets in memory and back, and reduces one
// binding with the current input to a value from 0 to 1. input_map_init fills g_sets and copies
// the dead zones and wheel input flags into atomics. The setters change those atomics and the file
// but not g_sets, so the live values come from input_map_dead_zone and
// input_map_wheel_as_controller. Init must come before the setters, which write nothing to the
// file while g_path is empty.
InputBindingSet g_sets[k_input_set_count];
std::string g_path;
std::atomic<int> g_dead_zones[k_input_set_count][k_input_dead_zones_max];
std::atomic<bool> g_as_controller[2];

// Applied on reading, setting and saving alike, so a stored 70 acts as 50 and a negative number as
// 0.
int clamp_zone(int percent) { return std::min(50, std::max(0, percent)); }

bool is_shifter(int set) { return set == 5 || set == 6; }
bool is_wheel(int set) { return set == 2 || set == 3; }

// Slot 0 takes the controller kinds, slot 1 the keyboard and mouse; the H-shifters read any
// controller input in slot 0 and nothing in slot 1.
bool fits_slot(int set, int slot, const InputBinding& b) {
    // An empty binding fits either slot, so a blank half is not refused for its kind.
    if (b.kind == 0) return true;
    // Keys and the mouse wheel (6 and 7) pass here too; mouse movement is refused, and slot 1
    // takes nothing but an empty binding.
    if (is_shifter(set)) return slot == 0 && b.kind != 8;
    return slot == 0 ? b.kind <= 5 : b.kind >= 6 && b.kind <= 8;
}

// How far an axis is pushed to one side, 0 on the other side. The divisors differ because a 16-bit
// axis runs from -32768 to 32767, and so both ends give exactly 1; -16384 read with direction -1
// gives 0.5.
float axis_half(int a, int direction) {
    if (direction > 0) return a > 0 ? std::min(1.0f, static_cast<float>(a) / 32767.0f) : 0.0f;
    return a < 0 ? std::min(1.0f, static_cast<float>(-a) / 32768.0f) : 0.0f;
}

}  // namespace

bool input_map_read_action(const std::string& value, int set, InputBinding out[2], std::string* refused) {
    // The last ";" splits the line, so an earlier one stays in the controller text. Without any,
    // the whole value is slot 0 and slot 1 is empty.
    size_t split = value.rfind(';');
    std::string texts[2] = {split == std::string::npos ? value : value.substr(0, split),
                            split == std::string::npos ? std::string() : value.substr(split + 1)};
    if (refused) refused->clear();
    for (int slot = 0; slot < 2; ++slot) {
        InputBinding b;
        if (!input_binding_read_slot(texts[slot].c_str(), &b) || !fits_slot(set, slot, b)) {
            // Only the first refusal is told; the other slot is still read and kept if it fits.
            if (refused && refused->empty()) {
                const std::string text = input_text_trim(texts[slot]);
                if (slot == 1 && is_shifter(set)) {
                    *refused = "has a second input " + text + ", which an H-shifter's line does not take";
                } else {
                    *refused = "has " + text + ", which is no " +
                               (slot == 1          ? "key or mouse input"
                                : is_shifter(set) ? "controller, wheel, key or mouse button input"
                                                  : "controller input");
                }
            }
            // A refused slot must end as none, even when its text parsed well and only its kind
            // was wrong for the slot.
            b = InputBinding{};
        }
        out[slot] = b;
    }
    return true;
}

// Two empty halves still give ";". That is a present line, so on the next load the action stays
// unbound instead of going back to its defaults.
std::string input_map_action_text(const InputBinding in[2]) {
    char pad[300], keys[64];
    input_binding_text(in[0], pad, sizeof pad);
    input_binding_text(in[1], keys, sizeof keys);
    return std::string(pad) + ";" + keys;
}

namespace {
// What an action took, for the log: "none" for an empty half.
std::string input_map_action_shown(const InputBinding in[2]) {
    char pad[300], keys[64];
    input_binding_text(in[0], pad, sizeof pad);
    input_binding_text(in[1], keys, sizeof keys);
    return std::string(pad[0] ? pad : "none") + ";" + (keys[0] ? keys : "none");
}
}  // namespace

// The defaults go in first and the file's lines then replace them one by one, so a missing file or
// key leaves a usable set. An unknown set number is read as set 0.
bool input_map_load_set(const char* path, int set, InputBindingSet* out) {
    if (set < 0 || set > 6) set = 0;
    input_set_defaults(set, out);
    const char* section = input_set_ini_name(set);
    for (int a = 0; a < input_set_action_count(set); ++a) {
        // The "\x01" default tells an absent key from an empty one: absent keeps the default
        // bindings, empty clears both.
        std::string value = ini_read_string(path, section, input_action_ini_name(set, a), "\x01", 400);
        if (value == "\x01") continue;  // absent: the action keeps its defaults
        std::string refused;
        input_map_read_action(value, set, out->bindings[a], &refused);
        if (!refused.empty()) {
            settings_replaced(section, input_action_ini_name(set, a), value, refused,
                              input_map_action_shown(out->bindings[a]));
        }
    }
    for (int z = 0; z < input_set_dead_zone_count(set); ++z) {
        const char* key = input_dead_zone_ini_name(set, z);
        const std::string text = ini_read_string(path, section, key, "", 64);
        if (text.empty()) continue;  // absent or empty: the set's default
        int read = 0;
        const value_number kind = value_read_int(text.c_str(), read);
        // A number too big to read keeps the set's default; anything else is limited to 0 to 50.
        const int zone = kind == value_number::too_big ? out->dead_zones[z] : clamp_zone(read);
        settings_tell_number(section, key, text, kind, read, zone, "0 to 50");
        out->dead_zones[z] = zone;
    }
    if (is_wheel(set)) {
        // "auto" is held as an empty name, and input_map_save_set turns an empty name back into
        // "auto".
        std::string device = input_text_trim(ini_read_string(path, section, "Device", "auto", 128));
        if (input_text_same(device, "auto")) device.clear();
        std::snprintf(out->device_name, sizeof out->device_name, "%s", device.c_str());
        const std::string input = input_text_trim(ini_read_string(path, section, "Input", "wheel", 16));
        out->as_controller = input_text_same(input, "controller");
        // Anything but "controller" means wheel, but only a text that is neither word nor empty is
        // reported.
        if (!out->as_controller && !input.empty() && !input_text_same(input, "wheel")) {
            settings_replaced(section, "Input", input, "is not wheel or controller", "wheel");
        }
    }
    return true;
}

bool input_map_save_set(const char* path, int set, const InputBindingSet& in) {
    if (set < 0 || set > 6) set = 0;
    const char* section = input_set_ini_name(set);
    bool ok = true;
    for (int a = 0; a < input_set_action_count(set); ++a) {
        // The write stands before "&& ok" so that one failed line does not stop the later ones;
        // the result is false if any failed.
        ok = ini_write_string(path, section, input_action_ini_name(set, a), input_map_action_text(in.bindings[a]).c_str()) && ok;
    }
    for (int z = 0; z < input_set_dead_zone_count(set); ++z) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", clamp_zone(in.dead_zones[z]));
        ok = ini_write_string(path, section, input_dead_zone_ini_name(set, z), text) && ok;
    }
    if (is_wheel(set)) {
        ok = ini_write_string(path, section, "Device", in.device_name[0] ? in.device_name : "auto") && ok;
        ok = ini_write_string(path, section, "Input", in.as_controller ? "controller" : "wheel") && ok;
    }
    return ok;
}

void input_map_init(const char* settings_path) {
    g_path = settings_path ? settings_path : "";
    for (int set = 0; set < k_input_set_count; ++set) {
        input_map_load_set(g_path.c_str(), set, &g_sets[set]);
        // All four slots are copied; those a set has no dead zone for hold 0 from the defaults.
        for (int z = 0; z < k_input_dead_zones_max; ++z) g_dead_zones[set][z].store(g_sets[set].dead_zones[z]);
    }
    g_as_controller[0].store(g_sets[2].as_controller != 0);
    g_as_controller[1].store(g_sets[3].as_controller != 0);
    hotkeys_read(g_path.c_str());
}

// The reference stays valid for the whole run, and an unknown set gives set 0.
const InputBindingSet& input_map_binding_set(int set) { return g_sets[set < 0 || set > 6 ? 0 : set]; }

int input_map_dead_zone(int set, int index) {
    if (set < 0 || set > 6 || index < 0 || index > 3) return 0;
    return g_dead_zones[set][index].load();
}

void input_map_set_dead_zone(int set, int index, int percent) {
    // The range check has to come first: input_set_dead_zone_count answers for set 0 when the
    // number is unknown, which would let a bad set index the array.
    if (set < 0 || set > 6 || index < 0 || is_shifter(set) || index >= input_set_dead_zone_count(set)) return;
    percent = clamp_zone(percent);
    // exchange stores the new value and gives the old one, so the live value changes even without
    // a file, and the file is written only on a real change.
    if (g_dead_zones[set][index].exchange(percent) == percent || g_path.empty()) return;
    char text[16];
    std::snprintf(text, sizeof text, "%d", percent);
    ini_write_string(g_path.c_str(), input_set_ini_name(set), input_dead_zone_ini_name(set, index), text);
}

bool input_map_wheel_as_controller(int wheel) { return wheel >= 0 && wheel <= 1 && g_as_controller[wheel].load(); }

// Wheels 0 and 1 are binding sets 2 and 3.
void input_map_set_wheel_input(int wheel, bool as_controller) {
    if (wheel < 0 || wheel > 1) return;
    if (g_as_controller[wheel].exchange(as_controller) == as_controller || g_path.empty()) return;
    ini_write_string(g_path.c_str(), input_set_ini_name(2 + wheel), "Input", as_controller ? "controller" : "wheel");
}

// The dead zone is a fraction here, not a percent. What lies beyond it is stretched over the full
// range, so the value rises from 0 without a jump: 0.575 with a dead zone of 0.15 gives 0.425 /
// 0.85 = 0.5.
float input_dead_zone(float value, float dead_zone) {
    if (value <= dead_zone) return 0.0f;
    if (dead_zone <= 0.0f) return std::min(value, 1.0f);
    return std::min(1.0f, (value - dead_zone) / (1.0f - dead_zone));
}

float input_map_eval(const InputBinding& b, const InputEvalContext& context) {
    const GamepadState* pad = context.gamepad;
    const JoystickView* joy = context.joystick;
    // A binding that names a device reads only that one. A number past the list leaves both
    // pointers null and the binding at 0; it does not fall back to the set's own device.
    if (b.device) {
        pad = nullptr;
        joy = nullptr;
        if (context.devices && b.device <= context.device_count) {
            pad = context.devices[b.device - 1].gamepad;
            joy = context.devices[b.device - 1].joystick;
        }
    }
    switch (b.kind) {
    // The limit of 32 keeps the shift within the 32-bit button word; a larger shift is undefined.
    case 1: return pad && b.code < 32 && (pad->buttons >> b.code & 1u) ? 1.0f : 0.0f;
    case 2: return pad && b.code < 6 ? axis_half(pad->axes[b.code], b.direction) : 0.0f;
    case 3: return joy && b.code < joy->button_count && joy->buttons && joy->buttons[b.code] ? 1.0f : 0.0f;
    case 4: {
        if (!joy || b.code >= joy->axis_count || !joy->axes) return 0.0f;
        int a = joy->axes[b.code];
        // Directions 2 and -2 read the whole travel from one end: with 2, -32768 gives 0, the
        // middle about 0.5 and 32767 gives 1; -2 is the reverse.
        if (b.direction == 2) return static_cast<float>(a + 32768) / 65535.0f;
        if (b.direction == -2) return static_cast<float>(32767 - a) / 65535.0f;
        return axis_half(a, b.direction);
    }
    case 5:
        // The direction is a bit mask, so a hat held diagonally with two bits set satisfies both
        // of its bindings.
        return joy && b.code < joy->hat_count && joy->hats && (joy->hats[b.code] & b.direction) ? 1.0f : 0.0f;
    case 6: return context.key_held && context.key_held(b.code, context.key_user) ? 1.0f : 0.0f;
    case 7: return (context.wheel_bits & (b.direction > 0 ? 1 : 2)) ? 1.0f : 0.0f;
    // Mouse movement (kind 8) also ends here and gives 0.
    default: return 0.0f;
    }
}

// Decides whether an axis has moved far enough to be taken as a binding, and which part of it; on
// false, out is an empty binding.
bool input_binding_capture_axis(bool joystick, int axis, int rest, int now, InputBinding* out) {
    *out = InputBinding{};
    // A pedal resting at -32768 is taken once it reaches 0, as direction 2; one resting at 32767
    // is taken at -1, as direction -2. Pad axes never take this path.
    if (joystick && (rest > 16384 || rest < -16384)) {
        // A pedal or trigger resting at one end: the whole axis, read from its resting end.
        if (std::abs(now - rest) < 32768) return false;
        *out = input_binding_pack(4, axis, now > rest ? 2 : -2);
        return true;
    }
    // An axis resting near the centre must be pushed half way out; -20000 gives the negative half.
    if (std::abs(now) < 16384) return false;
    *out = input_binding_pack(joystick ? 4 : 2, axis, now > 0 ? 1 : -1);
    return true;
}

std::string input_text_trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

bool input_text_same(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    // The cast matters: tolower is undefined for a negative char, which bytes above 127 can be.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}
