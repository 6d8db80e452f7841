// The console wheel's state from a wheel set's slot values: steering, pedals, buttons and hat.
#include <cmath>

#include "files/settings/input_map.h"
#include "pc/ports/usb_wheel.h"

namespace {

// Maps slot values to the console's ranges, rounding halves away from zero so that left and right
// come out alike: steering of 0.5 and -0.5 after the dead zone gives 768 and 256, both 256 from
// the centre.
int wheel_round_half_away(float v) { return static_cast<int>(v < 0 ? std::ceil(v - 0.5f) : std::floor(v + 0.5f)); }

}  // namespace

WheelPortState wheel_state_from_slots(const float slots[25], const int32_t dead_zones[3]) {
    WheelPortState out;
    const float s = slots[1] - slots[0];
    const float a = std::copysign(input_dead_zone(std::fabs(s), dead_zones[0] / 100.0f), s);
    out.steering = wheel_round_half_away(a * 511.0f) + 512;
    out.gas = wheel_round_half_away(input_dead_zone(slots[2], dead_zones[1] / 100.0f) * 255.0f);
    out.brake = wheel_round_half_away(input_dead_zone(slots[3], dead_zones[2] / 100.0f) * 255.0f);
    for (int b = 0; b < 12; ++b) out.buttons[b] = slots[4 + b] >= 0.5f ? 1 : 0;
    const int dy = (slots[17] >= 0.5f ? 1 : 0) - (slots[16] >= 0.5f ? 1 : 0);
    const int dx = (slots[19] >= 0.5f ? 1 : 0) - (slots[18] >= 0.5f ? 1 : 0);
    static const int grid[3][3] = {{7, 0, 1}, {6, 8, 2}, {5, 4, 3}};
    // Rows run up, none, down and columns left, none, right: up with right is grid[0][2], 1.
    // Opposite directions cancel out to the centre.
    out.hat = grid[dy + 1][dx + 1];
    return out;
}
