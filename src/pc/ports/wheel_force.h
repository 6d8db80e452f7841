// The console wheel driver's force commands as forces of the PC wheel: the default spring's
// commands (its slopes and clip, then on or off) and the force byte of the actuator and force
// records (128 none, 1 full force one way, 255 the other).
#pragma once

#include <cstdint>

#include "devices/pads/gamepad.h"

// A wheel command: 0xF0 sets the spring's slopes to the left and the right (0..7) and its clip
// (0..255), 0x20 turns it on (a not 0) or off. Others leave the force as it is.
void wheel_force_command(WheelForce* force, int code, int a, int b, int c);

// The constant force of a force byte: 128 and the port's rest value 127 give none; below 128
// the wheel is pushed to the left, above to the right, full at 1 and 255.
int16_t wheel_force_level(uint8_t byte);
