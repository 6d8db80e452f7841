// The clutch pedal and H-shifter readings over the input map.
#include <gtest/gtest.h>

#include <cstdint>

#include "files/settings/input_clutch.h"
#include "files/settings/input_map.h"
#include "settings_fixture.h"

namespace {

int g_key = 0;
bool key_held(int vk, void*) { return vk == g_key; }

class InputClutchTest : public ::testing::Test {
protected:
    void SetUp() override {
        fx.put("kz8pc.ini",
               "[Controller1]\nClutch=axis:lefttrigger+\n"
               "[Wheel1]\nClutch=joy:axis1+\nClutchDeadzone=10\n"
               "[HShifter1]\nGear2=joy:button2\nGear3=key:A\nReverse=joy:button3\n");
        input_map_init((fx.program + "kz8pc.ini").c_str());
        context.joystick = &joy;
        context.gamepad = &pad;
        context.key_held = key_held;
        g_key = 0;
    }
    void TearDown() override { input_map_init(""); }
    void wheelAt(float travel) { axes[1] = int16_t(travel * 32767.0f); }

    settings_fixture fx{"input_clutch"};
    uint8_t buttons[4] = {};
    int16_t axes[2] = {};
    JoystickView joy{4, 2, 0, buttons, axes, nullptr};
    GamepadState pad;
    InputEvalContext context;
};

TEST_F(InputClutchTest, PedalOfAControllerAndAWheel) {
    // The wheel's 10 % dead zone: 0 up to it, (v - 0.1) / 0.9 above.
    const struct {
        float travel, value;
    } wheel[] = {{0.0f, 0.0f}, {0.08f, 0.0f}, {0.55f, 0.5f}, {1.0f, 1.0f}};
    for (const auto& c : wheel) {
        wheelAt(c.travel);
        EXPECT_NEAR(clutch_axis_from(2, context, false), c.value, 1e-3f) << c.travel;
    }
    // A controller's trigger half down reads half.
    pad.axes[4] = 16384;
    EXPECT_NEAR(clutch_axis_from(0, context, false), 16384.0f / 32767.0f, 1e-4f);
    // Held back by a menu: 0; not bound (the second wheel, the second controller): -1.
    EXPECT_EQ(clutch_axis_from(0, context, true), 0.0f);
    EXPECT_EQ(clutch_axis_from(3, context, false), -1.0f);
    EXPECT_EQ(clutch_axis_from(1, context, false), -1.0f);
    EXPECT_EQ(clutch_axis_from(5, context, false), -1.0f);
}

TEST_F(InputClutchTest, ShifterGatesLatchOnlyForKeys) {
    HShifterLatch latch;
    // A key's gate stays engaged when the key is let go.
    g_key = 'A';
    EXPECT_EQ(h_shifter_from(5, context, false, latch), 3);
    g_key = 0;
    EXPECT_EQ(h_shifter_from(5, context, false, latch), 3);
    // A wheel button's gate falls back to neutral.
    buttons[2] = 1;
    EXPECT_EQ(h_shifter_from(5, context, false, latch), 2);
    buttons[2] = 0;
    EXPECT_EQ(h_shifter_from(5, context, false, latch), 0);
    // Two gates at once: the highest, reverse.
    buttons[2] = buttons[3] = 1;
    EXPECT_EQ(h_shifter_from(5, context, false, latch), 10);
    // Held back: the stored gate, whatever is pressed.
    buttons[2] = buttons[3] = 0;
    g_key = 'A';
    EXPECT_EQ(h_shifter_from(5, context, true, latch), 10);
    // A shifter without a bound gate.
    HShifterLatch other;
    EXPECT_EQ(h_shifter_from(6, context, false, other), -1);
}

}  // namespace
