/*
 * Turns the driver's small command numbers into the signed 16-bit range of the PC wheel's force.
 */
#include "pc/ports/wheel_force.h"

#include <algorithm>

namespace {

int16_t slope(int k) { return static_cast<int16_t>(std::clamp(k, 0, 7) * 32767 / 7); }

}  // namespace

void wheel_force_command(WheelForce* force, int code, int a, int b, int c) {
    if (code == 0xF0) {
        force->spring_left = slope(a);
        force->spring_right = slope(b);
        force->spring_saturation = static_cast<uint16_t>(std::clamp(c, 0, 255) * 257);
    } else if (code == 0x20) {
        force->spring_on = a != 0;
    }
}

int16_t wheel_force_level(uint8_t byte) {
    // Two rest values share zero; 129 is the first push, 32767 / 127 = 258. Byte 0 would give
    // -33025, hence the clamp.
    if (byte == 127 || byte == 128) return 0;
    const int level = (int(byte) - 128) * 32767 / 127;
    return static_cast<int16_t>(std::clamp(level, -32767, 32767));
}
