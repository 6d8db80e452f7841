// The console's pad form of an SDL gamepad's state.
#include "devices/pads/gamepad.h"

namespace {

struct Mapped {
    int sdl_button, console_bit, pressure;  // pressure -1: none
};
// Bits 8 and 9 and pressures 10 and 11 have no row because trigger() sets them from the analogue
// axes. The row {11, 4, 2} turns SDL button 11 into bit 4 and pressures[2] = 255.
const Mapped k_mapped[] = {
    {4, 0, -1},  {7, 1, -1},  {8, 2, -1},  {6, 3, -1},  {11, 4, 2}, {14, 5, 0}, {12, 6, 3},
    {13, 7, 1},  {9, 10, 8},  {10, 11, 9}, {3, 12, 4},  {1, 13, 5}, {0, 14, 6}, {2, 15, 7},
};

// Scales 1..32767 to 0..255 with rounding and presses the button from 16 up: 1992 gives 16 and
// sets the bit, 1991 gives 15 and leaves only the pressure.
void trigger(int value, int bit, int pressure, ConsolePadForm* form) {
    if (value <= 0) return;
    int p = (value * 255 + 16383) / 32767;
    form->pressures[pressure] = static_cast<uint8_t>(p);
    if (p >= 16) form->buttons = static_cast<uint16_t>(form->buttons | 1u << bit);
}

// Maps -32768 to 0, 0 to 128 and 32767 to 255.
uint8_t stick(int16_t axis) { return static_cast<uint8_t>((axis + 32768) / 256); }

}  // namespace

ConsolePadForm gamepad_pad_form(const GamepadState& raw) {
    ConsolePadForm form;
    for (const Mapped& m : k_mapped) {
        if (!(raw.buttons >> m.sdl_button & 1u)) continue;
        form.buttons = static_cast<uint16_t>(form.buttons | 1u << m.console_bit);
        if (m.pressure >= 0) form.pressures[m.pressure] = 255;
    }
    trigger(raw.axes[4], 8, 10, &form);
    trigger(raw.axes[5], 9, 11, &form);
    // The form puts the right stick first, the raw axes the left.
    form.sticks[0] = stick(raw.axes[2]);
    form.sticks[1] = stick(raw.axes[3]);
    form.sticks[2] = stick(raw.axes[0]);
    form.sticks[3] = stick(raw.axes[1]);
    return form;
}

JoystickView gamepad_joystick_view(const JoystickState& state) {
    return JoystickView{state.button_count, state.axis_count, state.hat_count, state.buttons, state.axes, state.hats};
}
