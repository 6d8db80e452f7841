// The console wheel's force commands as the PC wheel's forces: the force byte's direction and
// size, and the default spring's commands as the wheel's port sets it up.
#include <gtest/gtest.h>

#include <cstdlib>

#include "pc/ports/wheel_force.h"

// The force byte is 128 - 127 K of the car's force K (-1..1): 1 is the full force one way, 255
// the other; at standstill the force follows the wheel's angle alone and is half of full at
// most (bytes 65 and 191).
TEST(WheelForce, TheForceByteGivesDirectionAndSize) {
    const struct {
        uint8_t byte;
        double share;  // of the full force; negative to the left
    } cases[] = {
        {1, -1.0}, {255, 1.0}, {128, 0.0}, {127, 0.0},  // 127: the port's rest value between sends
        {65, -63.0 / 127.0}, {191, 63.0 / 127.0},
        {0, -1.0},  // the sweep's full drive, past the full force: held at full
        {96, -32.0 / 127.0}, {160, 32.0 / 127.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(wheel_force_level(c.byte), c.share * 32767.0, 1.0) << "byte " << int(c.byte);
}

// The port's spring set-up: 0xF0 with 0, then 0xF0 with slopes 3 and 3 and clip 30, then 0x20
// with 1 turns it on; 0x20 with 0 turns it off and keeps its strength.
TEST(WheelForce, TheSpringCommandsSetTheCentringSpring) {
    WheelForce force;
    wheel_force_command(&force, 0xF0, 0, 0, 0);
    EXPECT_FALSE(force.spring_on);
    EXPECT_EQ(force.spring_left, 0);
    wheel_force_command(&force, 0xF0, 3, 3, 30);
    EXPECT_FALSE(force.spring_on);
    EXPECT_NEAR(force.spring_left, 32767.0 * 3 / 7, 1.0);
    EXPECT_NEAR(force.spring_right, 32767.0 * 3 / 7, 1.0);
    EXPECT_NEAR(force.spring_saturation, 65535.0 * 30 / 255, 1.0);
    wheel_force_command(&force, 0x20, 1, 0, 0);
    EXPECT_TRUE(force.spring_on);
    wheel_force_command(&force, 0x12, 9, 9, 9);  // a command the PC wheel has no use for
    EXPECT_TRUE(force.spring_on);
    EXPECT_NEAR(force.spring_left, 32767.0 * 3 / 7, 1.0);
    wheel_force_command(&force, 0x20, 0, 0, 0);
    EXPECT_FALSE(force.spring_on);
    EXPECT_NEAR(force.spring_right, 32767.0 * 3 / 7, 1.0);
    // Slopes and clip past their ranges are held at their ends; the force byte is not touched.
    force.constant = 1234;
    wheel_force_command(&force, 0xF0, 12, -3, 400);
    EXPECT_EQ(force.spring_left, 32767);
    EXPECT_EQ(force.spring_right, 0);
    EXPECT_EQ(force.spring_saturation, 65535);
    EXPECT_EQ(force.constant, 1234);
}
