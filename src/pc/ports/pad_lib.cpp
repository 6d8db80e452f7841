// The console pad library over the binding sets, the SDL devices, the keyboard and the mouse.
#include "pc/ports/pad_lib.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "base/log/log.h"
#include "devices/pads/gamepad.h"
#include "devices/screenshot/screenshot.h"
#include "devices/window/debug_camera.h"
#include "devices/window/window_input.h"
#include "devices/window/window_services.h"
#include "files/settings/input_clutch.h"
#include "files/settings/input_map.h"
#include "pc/menus/settings_menu.h"
#include "pc/menus/system_menu.h"
#include "pc/ports/input_script.h"

namespace {

struct ButtonRow {
    int bit, pressure;  // pressure -1: none
};
// Slots 0..15 in binding order: their bit in the report and their pressure byte.
const ButtonRow k_button_rows[16] = {{4, 2},  {6, 3},  {7, 1},   {5, 0},   {14, 6},  {13, 5}, {15, 7}, {12, 4},
                                     {10, 8}, {11, 9}, {8, 10}, {9, 11}, {1, -1}, {2, -1}, {0, -1}, {3, -1}};
// Stick bytes 4..7: the slot read negative, the slot read positive.
const int k_stick_slots[4][2] = {{22, 23}, {20, 21}, {18, 19}, {16, 17}};

std::atomic<uint8_t> g_open[2];
std::atomic<uint16_t> g_latched[2];
int32_t g_wheel_up = 0, g_wheel_down = 0;
uint8_t g_align[2][6];
std::atomic<bool> g_hold{false};

// The scripted controller of test runs (the file KZ8PC_INPUT_SCRIPT names): its buttons join
// the first port's, and every tick reads the pads afresh so that each tick plays its own step.
std::mutex g_script_lock;
InputScriptPlayer* g_script = nullptr;
std::atomic<bool> g_scripted{false};
std::atomic<uint16_t> g_script_buttons{0}, g_script_buttons2{0};
std::atomic<uint8_t> g_script_sticks{0};
// The player's look at the road that steers the script's drive steps (set by the program's
// wiring; none: a drive step holds its buttons alone).
std::atomic<InputScriptLook (*)()> g_road_look{nullptr};

void script_saw_line(const char* bytes, int length, void*) {
    std::lock_guard lock(g_script_lock);
    if (g_script) g_script->sawLine(bytes, length);
}

void script_start() {
    const char* path = std::getenv("KZ8PC_INPUT_SCRIPT");
    if (!path || !*path || g_scripted.load()) return;
    std::string text;
    if (FILE* f = std::fopen(path, "rb")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < (1u << 20)) text.append(buffer, got);
        std::fclose(f);
    } else {
        log_printf("input script: %s cannot be read: no scripted input", path);
        return;
    }
    std::vector<InputScriptStep> steps;
    std::string error;
    if (text.size() >= (1u << 20) || !input_script_parse(text, &steps, &error)) {
        log_printf("input script: %s is refused (%s): no scripted input", path,
                   error.empty() ? "over 1 MB" : error.c_str());
        return;
    }
    {
        std::lock_guard lock(g_script_lock);
        g_script = new InputScriptPlayer(std::move(steps));
    }
    g_scripted.store(true);
    log_set_tap(script_saw_line, nullptr);
    log_printf("input script: %s, %d steps", path, int(g_script->stepCount()));
}

// One tick of the script; what it says is logged once the script's lock is let go (the log
// hands its lines to the script under its own lock).
void script_tick() {
    if (!g_scripted.load()) return;
    bool driving;
    {
        std::lock_guard lock(g_script_lock);
        driving = g_script->driving();
    }
    // The look reads the race this thread steps, outside the script's lock (the log's tap takes it).
    InputScriptLook (*const road_look)() = g_road_look.load();
    const InputScriptLook look = driving && road_look ? road_look() : InputScriptLook{};
    InputScriptTick t;
    {
        std::lock_guard lock(g_script_lock);
        t = g_script->tick(look);
    }
    g_script_buttons.store(t.buttons);
    g_script_buttons2.store(t.buttons2);
    g_script_sticks.store(t.sticks);
    for (const std::string& text : t.said) log_printf("input script: %s", text.c_str());
    for (int i = 0; i < t.shots; ++i) screenshot_hotkey();
    if (t.finished) log_printf("input script: done");
}

bool menus_have_input() { return settings_menu_is_open() || system_menu_is_open() || debug_camera_takes_input(); }

bool key_held(int vk, void*) { return window_key_down(vk); }

int round_half_away(float v) { return static_cast<int>(v < 0 ? std::ceil(v - 0.5f) : std::floor(v + 0.5f)); }

int16_t to_axis(float f) { return static_cast<int16_t>(std::min(32767, std::max(-32768, round_half_away(f * 32767.0f)))); }

// Radial dead zones for the sticks, one for both triggers, as the settings give them.
void apply_dead_zones(int set, GamepadState* s) {
    for (int stick = 0; stick < 2; ++stick) {
        float d = static_cast<float>(input_map_dead_zone(set, stick)) / 100.0f;
        if (d <= 0.0f) continue;
        float x = s->axes[stick * 2] / 32767.0f, y = s->axes[stick * 2 + 1] / 32767.0f;
        float m = std::sqrt(x * x + y * y);
        if (m <= d) {
            s->axes[stick * 2] = s->axes[stick * 2 + 1] = 0;
            continue;
        }
        float scale = input_dead_zone(std::min(m, 1.0f), d) / m;
        s->axes[stick * 2] = to_axis(x * scale);
        s->axes[stick * 2 + 1] = to_axis(y * scale);
    }
    float t = static_cast<float>(input_map_dead_zone(set, 2)) / 100.0f;
    if (t > 0.0f)
        for (int a = 4; a < 6; ++a) s->axes[a] = to_axis(input_dead_zone(s->axes[a] / 32767.0f, t));
}

// The adjustment panel's pad hook: the buttons it takes are released for the game.
void offer_to_panel(int port, uint8_t record[32]) {
    // Record bit, panel bit and pressure byte of up, down, left, right, cross, circle, triangle.
    static const int k_rows[7][3] = {{4, 1, 2}, {6, 2, 3}, {7, 4, 1}, {5, 8, 0}, {14, 16, 6}, {13, 32, 5}, {12, 64, 4}};
    uint16_t released = static_cast<uint16_t>(record[2] | record[3] << 8);
    int bits = 0;
    for (const auto& row : k_rows)
        if (!(released >> row[0] & 1u)) bits |= row[1];
    if (!cockpit_osd_pad_input(kCockpitPadController, port, bits)) return;
    for (const auto& row : k_rows) {
        released = static_cast<uint16_t>(released | 1u << row[0]);
        record[8 + row[2]] = 0;
    }
    record[2] = static_cast<uint8_t>(released & 0xFF);
    record[3] = static_cast<uint8_t>(released >> 8);
}

bool valid(int port, int slot) { return port >= 0 && port <= 1 && slot == 0; }

// The larger of a slot's two bindings, and the binding that gave it.
float slot_value(const InputBindingSet& set, int slot, const InputEvalContext& c, const InputBinding** from) {
    float v0 = input_map_eval(set.bindings[slot][0], c), v1 = input_map_eval(set.bindings[slot][1], c);
    *from = v1 > v0 ? &set.bindings[slot][1] : &set.bindings[slot][0];
    return std::max(v0, v1);
}

struct Inputs {
    GamepadState raw;
    bool have_raw = false;
    GamepadDevices devices;
    InputEvalContext context;
};

// The port's own controller and the named devices, with the dead zones of a binding set.
void gather(int port, int set, Inputs* in) {
    in->have_raw = gamepad_raw_state(port, &in->raw);
    if (in->have_raw) apply_dead_zones(set, &in->raw);
    gamepad_devices_state(&in->devices);
    for (int d = 0; d < in->devices.count; ++d)
        if (in->devices.connected[d] && in->devices.is_gamepad[d]) apply_dead_zones(set, &in->devices.gamepad[d]);
    in->context = InputEvalContext{};
    in->context.gamepad = in->have_raw ? &in->raw : nullptr;
    in->context.key_held = key_held;
    in->context.devices = in->devices.entries;
    in->context.device_count = in->devices.count;
}

}  // namespace

void pad_lib_debug_camera_devices(int set, InputEvalContext* out) {
    // Port 0's controller and the named devices, kept for the frame the camera reads them in.
    static thread_local Inputs in;
    gather(0, set, &in);
    *out = in.context;
}

void pad_lib_set_road_look(InputScriptLook (*look)()) { g_road_look.store(look); }

int pad_lib_init() {
    script_start();
    return 1;
}
int pad_lib_init_ports() { return 1; }
int pad_lib_end() {
    g_open[0].store(0);
    g_open[1].store(0);
    return 1;
}

int pad_port_open(int port, int slot, void*) {
    if (!valid(port, slot)) return 0;
    g_open[port].store(1);
    return 1;
}

int pad_port_close(int port, int slot) {
    if (!valid(port, slot)) return 0;
    g_open[port].store(0);
    return 1;
}

int pad_ready(int port, int slot) {
    if (!valid(port, slot) || !g_open[port].load()) return 0;
    if (port == 0) return 1;
    GamepadState raw;
    if (gamepad_raw_state(port, &raw)) return 1;
    // The second player may play on keys or on a named device alone.
    const InputBindingSet& set = input_map_binding_set(port);
    for (int a = 0; a < input_set_action_count(port); ++a) {
        if (set.bindings[a][1].kind) return 1;
        if (set.bindings[a][0].device && gamepad_device_connected(set.bindings[a][0].device)) return 1;
    }
    return 0;
}

int pad_state(int port, int slot) { return pad_ready(port, slot) ? 6 : 0; }

int pad_read(int port, int slot, uint8_t record[32]) {
    if (!pad_ready(port, slot)) return 0;
    std::memset(record, 0, 32);
    record[1] = 0x79;
    record[2] = record[3] = 0xFF;
    record[4] = record[5] = record[6] = record[7] = 0x80;
    if (menus_have_input()) return 32;
    static thread_local Inputs in;
    gather(port, port, &in);
    const InputBindingSet& set = input_map_binding_set(port);
    uint16_t released = 0xFFFF;
    uint16_t latched = g_latched[port].load();
    for (int s = 0; s < 16; ++s) {
        const InputBinding* from = nullptr;
        float value = slot_value(set, s, in.context, &from);
        float threshold = 0.5f;
        int pressure = 255;
        if (value > 0.0f && input_binding_is_axis(*from)) {
            bool trigger = (from->kind == 2 && (from->code == 4 || from->code == 5)) ||
                           (from->kind == 4 && (from->direction == 2 || from->direction == -2));
            threshold = trigger ? 16.0f / 255.0f : 0.5f;
            pressure = round_half_away(value * 255.0f);
            if (pressure < 1 || pressure > 255) pressure = 255;
        }
        bool by_latch = (latched >> s & 1u) != 0;
        if (value >= threshold || by_latch) {
            if (value < threshold && value <= 0.0f) pressure = 255;
            released = static_cast<uint16_t>(released & ~(1u << k_button_rows[s].bit));
            if (k_button_rows[s].pressure >= 0) record[8 + k_button_rows[s].pressure] = static_cast<uint8_t>(pressure);
        }
    }
    record[2] = static_cast<uint8_t>(released & 0xFF);
    record[3] = static_cast<uint8_t>(released >> 8);
    for (int b = 0; b < 4; ++b) {
        const InputBinding* from = nullptr;
        float minus = slot_value(set, k_stick_slots[b][0], in.context, &from);
        float plus = slot_value(set, k_stick_slots[b][1], in.context, &from);
        int v = round_half_away((plus - minus) * 127.5f + 127.5f);
        record[4 + b] = static_cast<uint8_t>(std::min(255, std::max(0, v)));
    }
    if ((port == 0 || port == 1) && g_scripted.load()) {
        // Scripted buttons press fully but the directions (pressures 0..3), which press half way:
        // the menus repeat a direction pressed hard every frame, so that one press would move
        // by as many frames as it lasts. The second port takes the script's taps of player 2.
        const uint16_t scripted = port == 0 ? g_script_buttons.load() : g_script_buttons2.load();
        for (const ButtonRow& row : k_button_rows) {
            if (!(scripted >> row.bit & 1u)) continue;
            released = static_cast<uint16_t>(released & ~(1u << row.bit));
            if (row.pressure >= 0) record[8 + row.pressure] = row.pressure < 4 ? 128 : 255;
        }
        record[2] = static_cast<uint8_t>(released & 0xFF);
        record[3] = static_cast<uint8_t>(released >> 8);
        const uint8_t sticks = port == 0 ? g_script_sticks.load() : 0;
        for (int b = 0; b < 4; ++b) {
            if (sticks >> (2 * b) & 1u) record[4 + b] = 0;
            if (sticks >> (2 * b + 1) & 1u) record[4 + b] = 255;
        }
    }
    if (cockpit_osd_active()) offer_to_panel(port, record);
    return 32;
}

int pad_actuator_info(int port, int slot, int a, int b) {
    if (!pad_ready(port, slot)) return 0;
    if (a < 0) return 2;
    switch (b) {
    case 1: return 1;
    case 2: case 3: return a != 0 ? 1 : 0;
    case 4: return a != 0 ? 20 : 10;
    default: return 0;
    }
}

int pad_mode_info(int port, int slot, int a, int b) {
    if (!pad_ready(port, slot)) return 0;
    switch (a) {
    case 1: case 2: return 7;
    case 3: return 1;
    case 4: return b == -1 ? 2 : b == 0 ? 4 : b == 1 ? 7 : 0;
    default: return 0;
    }
}

int pad_request_state(int, int) { return 0; }

int pad_set_actuator_align(int port, int slot, const uint8_t align[6]) {
    if (!pad_ready(port, slot)) return 0;
    std::memcpy(g_align[port], align, 6);
    return 1;
}

int pad_actuators(int port, int slot, const uint8_t values[6]) {
    if (!pad_ready(port, slot)) return 0;
    int small = 0, large = 0;
    for (int i = 0; i < 6; ++i) {
        if (g_align[port][i] == 0) small = values[i];
        else if (g_align[port][i] == 1) large = values[i];
    }
    gamepad_set_rumble(port, small != 0, large);
    return 1;
}

void pad_latch_frame() {
    script_tick();
    int32_t up = 0, down = 0;
    window_mouse_wheel(&up, &down);
    bool wheel_up = up != g_wheel_up, wheel_down = down != g_wheel_down;
    g_wheel_up = up;
    g_wheel_down = down;
    static thread_local uint32_t device_bits[k_gamepad_devices_max];
    static thread_local uint8_t device_buttons[k_gamepad_devices_max][128];
    gamepad_devices_latched(device_bits, device_buttons);
    uint32_t port_bits[2] = {gamepad_take_latched(0), gamepad_take_latched(1)};
    // Each key is taken once per call, whichever slots bind it.
    int8_t keys[256];
    std::memset(keys, -1, sizeof keys);
    for (int port = 0; port < 2; ++port) {
        const InputBindingSet& set = input_map_binding_set(port);
        uint16_t mask = 0;
        for (int s = 0; s < 16; ++s) {
            for (const InputBinding& b : set.bindings[s]) {
                bool hit = false;
                int dev = b.device - 1;
                bool has_dev = b.device && dev < k_gamepad_devices_max;
                if (b.kind == 1 && b.code < 32)
                    hit = (b.device ? (has_dev ? device_bits[dev] : 0u) : port_bits[port]) >> b.code & 1u;
                else if (b.kind == 3 && has_dev && b.code < 128)
                    hit = device_buttons[dev][b.code] != 0;
                else if (b.kind == 6) {
                    if (keys[b.code] < 0) keys[b.code] = window_take_key(b.code) ? 1 : 0;
                    hit = keys[b.code] == 1;
                } else if (b.kind == 7)
                    hit = b.direction > 0 ? wheel_up : wheel_down;
                if (hit) mask = static_cast<uint16_t>(mask | 1u << s);
            }
        }
        g_latched[port].store(menus_have_input() ? 0 : mask);
    }
}

void pad_hold_input(bool hold) { g_hold.store(hold); }
bool pad_input_held() { return g_hold.load() && !g_scripted.load(); }

void pad_menu_read(int player, uint32_t raw) {
    if (!g_scripted.load()) return;
    // The raw word has the report's first button byte high.
    std::lock_guard lock(g_script_lock);
    g_script->sawMenuRead(static_cast<uint16_t>((raw >> 8 & 0xFFu) | (raw & 0xFFu) << 8), player);
}

void pad_camera_axes(int port, bool wheel, bool x_skip, bool y_skip, float* x, float* y) {
    *x = *y = 0.0f;
    if (port < 0 || port > 1 || settings_menu_is_open() || system_menu_is_open()) return;
    static thread_local Inputs in;
    static thread_local JoystickState wheel_state;
    static thread_local JoystickView wheel_view;
    gather(port, port, &in);
    int set_number = wheel ? 2 + port : port;
    const InputBindingSet& set = input_map_binding_set(set_number);
    if (wheel) {
        in.context.gamepad = nullptr;
        in.context.joystick = nullptr;
        if (gamepad_wheel_state(port, &wheel_state)) {
            wheel_view = gamepad_joystick_view(wheel_state);
            in.context.joystick = &wheel_view;
        }
    }
    const int camera = wheel ? 21 : 25;  // left, right, up, down
    auto value = [&](int slot, bool skip, int stick_a, int stick_b) {
        float best = 0.0f;
        for (const InputBinding& b : set.bindings[slot]) {
            // A right stick that already drives the game does not also turn the camera.
            if (skip && !wheel && b.kind &&
                (b == set.bindings[stick_a][0] || b == set.bindings[stick_a][1] || b == set.bindings[stick_b][0] ||
                 b == set.bindings[stick_b][1]))
                continue;
            best = std::max(best, input_map_eval(b, in.context));
        }
        return best;
    };
    *x = value(camera + 1, x_skip, 22, 23) - value(camera, x_skip, 22, 23);
    *y = value(camera + 3, y_skip, 20, 21) - value(camera + 2, y_skip, 20, 21);
}

namespace {

bool input_held_back() { return settings_menu_is_open() || system_menu_is_open() || debug_camera_takes_input(); }

std::mutex g_shifter_lock;
HShifterLatch g_shifters[2];

}  // namespace

float clutch_axis_value(int player, bool wheel) {
    if (player < 0 || player > 1) return -1.0f;
    static thread_local Inputs in;
    static thread_local JoystickState wheel_state;
    static thread_local JoystickView wheel_view;
    const int set = player + (wheel ? 2 : 0);
    gather(player, set, &in);
    if (wheel) {
        in.context.gamepad = nullptr;
        in.context.joystick = nullptr;
        if (gamepad_wheel_state(player, &wheel_state)) {
            wheel_view = gamepad_joystick_view(wheel_state);
            in.context.joystick = &wheel_view;
        }
    }
    return clutch_axis_from(set, in.context, input_held_back());
}

int input_hshifter_gate(int player) {
    if (player < 0 || player > 1) return -1;
    static thread_local Inputs in;
    gather(player, 5 + player, &in);
    std::lock_guard lock(g_shifter_lock);
    return h_shifter_from(5 + player, in.context, input_held_back(), g_shifters[player]);
}
