// A wheel's saved calibration applied to its report, including blocks that cannot apply.
#include <gtest/gtest.h>

#include "devices/pads/gamepad.h"
#include "files/settings/wheel_calibration.h"

namespace {

struct Case {
    WheelCalibration block;
    int32_t steering, gas, brake;
    int32_t want_steering, want_gas, want_brake;
};

TEST(WheelCalibration, AppliesUsableBlocksOnly) {
    const WheelCalibration full{true, 0, 1024, 0, 0, 256, 0, 256};
    const WheelCalibration narrow{true, 100, 612, 12, 10, 138, 20, 84};
    const Case cases[] = {
        // (s - low - offset) * 1024 + 524288, over (high - low): the centre sits at 512 + ...
        {full, 0, 0, 0, 512, 0, 0},
        {full, 511, 255, 300, 1023, 255, 255},
        {full, -600, -5, 128, 0, 0, 128},
        {narrow, 100, 74, 52, 1000, 128, 128},  // (100-100-12)*1024+524288 = 512000 / 512 = 1000
        {narrow, -400, 10, 20, 0, 0, 0},
        // Equal bounds in any range: the block is treated as disabled and the report kept.
        {{true, 300, 300, 0, 0, 255, 0, 255}, 700, 40, 50, 700, 40, 50},
        {{true, 0, 1024, 0, 9, 9, 0, 255}, 700, 40, 50, 700, 40, 50},
        {{true, 0, 1024, 0, 0, 255, 7, 7}, 700, 40, 50, 700, 40, 50},
        {{false, 0, 1024, 0, 0, 256, 0, 256}, 700, 40, 50, 700, 40, 50},
        // Extreme saved bounds do not overflow.
        {{true, -2147483647, 2147483647, 0, 0, 1, 0, 1}, 2147483647, 1, 0, 1023, 255, 0},
    };
    for (const Case& c : cases) {
        int32_t s = c.steering, g = c.gas, b = c.brake;
        wheel_calibration_apply(c.block, &s, &g, &b);
        EXPECT_EQ(s, c.want_steering) << c.steering;
        EXPECT_EQ(g, c.want_gas) << c.gas;
        EXPECT_EQ(b, c.want_brake) << c.brake;
    }
}

TEST(GamepadForm, ControllerToConsolePadForm) {
    GamepadState raw;
    raw.buttons = (1u << 0) | (1u << 4) | (1u << 11) | (1u << 14);  // south, back, d-pad up, d-pad right
    raw.axes[0] = -32768;
    raw.axes[1] = 32767;
    raw.axes[4] = 1927;   // p = (1927*255+16383)/32767 = 15: pressure without the button
    raw.axes[5] = 32767;  // 255
    ConsolePadForm f = gamepad_pad_form(raw);
    EXPECT_EQ(f.buttons, (1u << 14) | (1u << 0) | (1u << 4) | (1u << 5) | (1u << 9));
    EXPECT_EQ(f.pressures[6], 255);  // cross
    EXPECT_EQ(f.pressures[2], 255);  // up
    EXPECT_EQ(f.pressures[0], 255);  // right
    EXPECT_EQ(f.pressures[10], 15);
    EXPECT_EQ(f.pressures[11], 255);
    EXPECT_EQ(f.sticks[2], 0);
    EXPECT_EQ(f.sticks[3], 255);
    EXPECT_EQ(f.sticks[0], 128);
}

}  // namespace
