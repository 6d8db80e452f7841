// USB wheel calls: reports built from the wheel binding sets; the spring and force commands go to
// the wheel's force feedback.
#include "pc/ports/usb_wheel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "devices/pads/gamepad.h"
#include "devices/window/window_input.h"
#include "devices/window/window_services.h"
#include "files/settings/input_map.h"
#include "pc/menus/settings_menu.h"
#include "pc/menus/system_menu.h"
#include "pc/ports/wheel_force.h"

namespace {

// Answers the console's wheel calls for ports 0 and 1. State calls go through pad_port_read, which
// evaluates the port's bindings into slots and has them turned into a wheel state; usb_wheel_state
// then packs that into the report. Force calls change part of the port's stored force and send the
// whole of it to the device, so spring and constant force last beside each other.
int32_t g_wheel_counts[2][2];
WheelForce g_force[2];  // what each port's wheel was last told (game threads, one at a time)

bool wheel_key_held(int vk, void*) { return window_key_down(vk); }

}  // namespace

int usb_wheel_present(int port) {
    JoystickState state;
    return port >= 0 && port <= 1 && gamepad_wheel_state(port, &state) ? 1 : 0;
}

int usb_wheel_command(int port, int code, int a, int b, int c) {
    if (!usb_wheel_present(port)) return 3;
    wheel_force_command(&g_force[port], code, a, b, c);
    gamepad_set_wheel_force(port, g_force[port]);
    return 0;
}

int usb_wheel_send(int port, const uint8_t values[4]) {
    if (!usb_wheel_present(port)) return 3;
    // Just the constant part changes; the spring left by earlier usb_wheel_command calls stays in
    // g_force and is sent along again.
    g_force[port].constant = wheel_force_level(values[2]);
    gamepad_set_wheel_force(port, g_force[port]);
    return 0;
}

int usb_wheel_force(int port, const uint8_t values[5]) {
    if (!usb_wheel_present(port)) return 3;
    g_force[port].constant = wheel_force_level(values[1]);
    gamepad_set_wheel_force(port, g_force[port]);
    return 0;
}
int usb_wheel_calibration(int) { return -1; }

int usb_wheel_identity(int port, uint32_t record[28]) {
    if (!usb_wheel_present(port)) return 3;
    std::memset(record, 0, 28 * sizeof(uint32_t));
    record[0] = 0xc294046du;
    return 0;
}

bool pad_port_read(int port, WheelPortState* out) {
    if (port < 0 || port > 1) return false;
    static thread_local JoystickState wheel;
    if (!gamepad_wheel_state(port, &wheel)) return false;
    *out = WheelPortState{};
    // The wheel is there, so the read succeeds, but a menu or the debug camera has the input: the
    // caller gets the centred, released state set just above.
    if (settings_menu_is_open() || system_menu_is_open() || debug_camera_takes_input()) return true;
    int32_t up = 0, down = 0;
    window_mouse_wheel(&up, &down);
    // A bit is set when the running count differs from the one at this port's last read, however
    // far it moved. Counts are kept per port, so a read of one port does not use up the turn for
    // the other.
    int bits = (up != g_wheel_counts[port][0] ? 1 : 0) | (down != g_wheel_counts[port][1] ? 2 : 0);
    g_wheel_counts[port][0] = up;
    g_wheel_counts[port][1] = down;
    static thread_local GamepadDevices devices;
    gamepad_devices_state(&devices);
    JoystickView view = gamepad_joystick_view(wheel);
    InputEvalContext c;
    c.joystick = &view;
    c.key_held = wheel_key_held;
    c.wheel_bits = bits;
    c.devices = devices.entries;
    c.device_count = devices.count;
    // Wheel ports 0 and 1 use binding sets 2 and 3.
    const InputBindingSet& set = input_map_binding_set(2 + port);
    float slots[25];
    // A slot has two bindings and the stronger one counts: 0.2 and 0.9 give 0.9.
    for (int slot = 0; slot < 25; ++slot)
        slots[slot] = std::max(input_map_eval(set.bindings[slot][0], c), input_map_eval(set.bindings[slot][1], c));
    const int32_t zones[3] = {input_map_dead_zone(2 + port, 0), input_map_dead_zone(2 + port, 1),
                              input_map_dead_zone(2 + port, 2)};
    *out = wheel_state_from_slots(slots, zones);
    if (cockpit_osd_active()) {
        // The adjustment panel's pad hook: what it takes the game does not see.
        int panel = (slots[16] >= 0.5f ? 1 : 0) | (slots[17] >= 0.5f ? 2 : 0) | (slots[18] >= 0.5f ? 4 : 0) |
                    (slots[19] >= 0.5f ? 8 : 0) | (out->buttons[0] ? 16 : 0) | (out->buttons[2] ? 32 : 0) |
                    (out->buttons[3] ? 64 : 0);
        // Bits 0 to 3 are up, down, left and right, bits 4 to 6 Cross, Circle and Triangle, so up
        // with Cross is 17. Steering, pedals and the other buttons still reach the game when the
        // panel takes the input.
        if (cockpit_osd_pad_input(kCockpitPadWheel, port, panel)) {
            out->hat = 8;
            out->buttons[0] = out->buttons[2] = out->buttons[3] = 0;
        }
    }
    return true;
}

int usb_wheel_state(int port, uint32_t report[14]) {
    WheelPortState state;
    if (!pad_port_read(port, &state)) return 3;
    std::memset(report, 0, 14 * sizeof(uint32_t));
    report[0] = static_cast<uint32_t>(state.steering);
    // The report counts pedals downwards: released is 255, fully pressed 0.
    report[6] = static_cast<uint32_t>(255 - state.gas);
    report[7] = static_cast<uint32_t>(255 - state.brake);
    report[8] = static_cast<uint32_t>(state.hat);
    std::memcpy(&report[9], state.buttons, 12);
    return 0;
}

int pad_port_is_wheel(int port) { return port >= 0 && port <= 1 && !input_map_wheel_as_controller(port) ? 1 : 0; }
