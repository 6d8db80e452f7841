// PC game controllers through SDL 3, loaded at run time from SDL3.dll beside the program: two
// controller ports, two wheel slots and the devices that bindings name. One pad thread owns
// every SDL call; everyone else copies the shared state out under the pad lock.
#pragma once

#include <cstdint>

#include "files/settings/input_map.h"

struct JoystickState {
    int32_t button_count = 0, axis_count = 0, hat_count = 0;
    uint8_t buttons[128] = {};
    int16_t axes[16] = {};
    uint8_t hats[4] = {};
};
static_assert(sizeof(JoystickState) == 176, "the joystick state is 176 bytes");

// The controller in the console's pad form: buttons in report order (a set bit is pressed),
// right x, right y, left x, left y, then twelve pressures.
struct ConsolePadForm {
    uint16_t buttons = 0;
    uint8_t sticks[4] = {128, 128, 128, 128};
    uint8_t pressures[12] = {};
};
static_assert(sizeof(ConsolePadForm) == 18, "the pad form is 18 bytes");

enum : int { k_gamepad_devices_max = 16 };

struct GamepadDevices {
    int count = 0;
    bool connected[k_gamepad_devices_max] = {};
    bool is_gamepad[k_gamepad_devices_max] = {};
    GamepadState gamepad[k_gamepad_devices_max];
    JoystickState joystick[k_gamepad_devices_max];
    JoystickView views[k_gamepad_devices_max];
    InputDeviceEntry entries[k_gamepad_devices_max];
};

// Loads SDL and starts the pad thread; false (keyboard only) when SDL3.dll is missing, too old
// or does not start.
bool gamepad_start();
void gamepad_stop();
bool gamepad_state(int port, ConsolePadForm* out);
bool gamepad_raw_state(int port, GamepadState* out);
bool gamepad_wheel_state(int slot, JoystickState* out);
void gamepad_devices_state(GamepadDevices* out);
// Takes the presses seen on each named device since the last take.
void gamepad_devices_latched(uint32_t bits[k_gamepad_devices_max], uint8_t buttons[k_gamepad_devices_max][128]);
uint32_t gamepad_take_latched(int port);
void gamepad_set_rumble(int port, bool small, int large);

// What a wheel slot's device is asked to push with, in SDL's haptic units: the centring spring
// (on or off, its slopes to the left and the right 0..32767 and its saturation 0..65535) and a
// constant force along the steering axis (-32767..32767, positive toward the right, 0 none).
struct WheelForce {
    bool spring_on = false;
    int16_t spring_left = 0, spring_right = 0;
    uint16_t spring_saturation = 0;
    int16_t constant = 0;
    bool operator==(const WheelForce& o) const {
        return spring_on == o.spring_on && spring_left == o.spring_left && spring_right == o.spring_right &&
               spring_saturation == o.spring_saturation && constant == o.constant;
    }
    bool operator!=(const WheelForce& o) const { return !(*this == o); }
};
// The pad thread plays it on the wheel's haptic device (when it has one) at its next poll.
void gamepad_set_wheel_force(int slot, const WheelForce& force);
void gamepad_button_labels(const char* out[5]);
bool gamepad_device_connected(int device);

// The console's pad form of a controller's raw state.
ConsolePadForm gamepad_pad_form(const GamepadState& raw);
// A joystick view over a joystick state.
JoystickView gamepad_joystick_view(const JoystickState& state);
