// Controllers through the real loading path: the stand-in SDL3.dll beside this program, driven
// by a script of virtual devices, up to the console pad library's reports and the rumble calls.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "devices/pads/gamepad.h"
#include "devices/pads/hotkey_hint.h"
#include "devices/window/window_input.h"
#include "files/settings/input_map.h"
#include "pc/ports/pad_lib.h"
#include "pc/ports/usb_wheel.h"
#include "support/log_capture.h"

namespace {

struct Script {
    std::string folder = make_temp_folder("gamepad");
    std::string script = folder + "script.txt";
    std::string record = folder + "record.txt";
    std::string ini = folder + "kz8pc.ini";
    Script() {
        std::ofstream(script, std::ios::binary) << "";
        SetEnvironmentVariableA("KZ8_SDL3_SCRIPT", script.c_str());
        SetEnvironmentVariableA("KZ8_SDL3_RECORD", record.c_str());
    }
    ~Script() {
        SetEnvironmentVariableA("KZ8_SDL3_SCRIPT", nullptr);
        SetEnvironmentVariableA("KZ8_SDL3_RECORD", nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    void add(const std::string& lines) const { std::ofstream(script, std::ios::binary | std::ios::app) << lines; }
    std::string recorded() const {
        std::ifstream in(record, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// Waits for the pad thread to show the condition, ten seconds at most.
template <class F>
bool wait_for(F done) {
    for (int i = 0; i < 2000 && !done(); ++i) Sleep(5);
    return done();
}

bool cross_down(int port) {
    uint8_t record[32];
    return pad_read(port, 0, record) == 32 && !(record[3] & 0x40);
}

// The wheel's spring and force go to its force feedback: the port's spring set-up, then the
// force byte of each actuator record (128 none, 1 full to one side, 255 full to the other) and
// of a force record, as SDL effects on the steering axis.
TEST(Gamepad, TheWheelsSpringAndForceReachItsDevice) {
    Script s;
    std::ofstream(s.ini, std::ios::binary) << "";
    input_map_init(s.ini.c_str());
    s.add("add 4 wheel Stand-in Wheel\n");
    LogCapture log;
    ASSERT_TRUE(gamepad_start());
    ASSERT_TRUE(wait_for([&] { return log.contains("wheel: wheel 1: force feedback (spring yes, constant force yes)"); }));
    ASSERT_EQ(usb_wheel_present(0), 1);
    const auto seen = [&](const std::string& line) {
        return wait_for([&] { return s.recorded().find(line + "\n") != std::string::npos; });
    };
    EXPECT_TRUE(seen("haptic open 4"));
    EXPECT_TRUE(seen("haptic create 4 0 spring"));
    EXPECT_TRUE(seen("haptic create 4 1 constant"));

    // The port's spring set-up: its slopes 3 of 7 and clip 30 of 255, then on.
    EXPECT_EQ(usb_wheel_command(0, 0xF0, 0, 0, 0), 0);
    EXPECT_EQ(usb_wheel_command(0, 0xF0, 3, 3, 30), 0);
    EXPECT_EQ(usb_wheel_command(0, 0x20, 1, 0, 0), 0);
    EXPECT_TRUE(seen("haptic update 4 0 spring 14043 14043 7710"));
    EXPECT_TRUE(seen("haptic run 4 0"));

    // The car's force: full to the left, full to the right, then none; the steering axis is 3.
    const uint8_t left[4] = {127, 127, 1, 127}, right[4] = {127, 127, 255, 127}, none[4] = {127, 127, 128, 127};
    EXPECT_EQ(usb_wheel_send(0, left), 0);
    EXPECT_TRUE(seen("haptic update 4 1 constant -32767 3"));
    EXPECT_TRUE(seen("haptic run 4 1"));
    EXPECT_EQ(usb_wheel_send(0, right), 0);
    EXPECT_TRUE(seen("haptic update 4 1 constant 32767 3"));
    EXPECT_EQ(usb_wheel_send(0, none), 0);
    EXPECT_TRUE(seen("haptic stop 4 1"));
    // A force record (0x80, the byte twice, 0, 0) pushes the same way.
    const uint8_t record_left[5] = {0x80, 1, 1, 0, 0};
    EXPECT_EQ(usb_wheel_force(0, record_left), 0);
    EXPECT_TRUE(wait_for([&] {
        const std::string r = s.recorded();
        const size_t again = r.rfind("haptic update 4 1 constant -32767 3"), stop = r.find("haptic stop 4 1");
        return again != std::string::npos && stop != std::string::npos && again > stop;
    }));
    // The spring off.
    EXPECT_EQ(usb_wheel_command(0, 0x20, 0, 0, 0), 0);
    EXPECT_TRUE(seen("haptic stop 4 0"));
    // No wheel on the second port: "not connected", nothing sent.
    EXPECT_EQ(usb_wheel_command(1, 0x20, 1, 0, 0), 3);
    EXPECT_EQ(usb_wheel_force(1, record_left), 3);

    // Unplugged, its effects and device are given back.
    s.add("remove 4\n");
    EXPECT_TRUE(seen("haptic destroy 4 0"));
    EXPECT_TRUE(seen("haptic destroy 4 1"));
    EXPECT_TRUE(seen("haptic close 4"));
    gamepad_stop();
}

TEST(Gamepad, StandInDevicesReachThePadLibrary) {
    Script s;
    std::ofstream(s.ini, std::ios::binary) << "[Controller2]\nCross=joy:button3@Stand-in Stick;\n"
                                           << "[Hotkeys]\nScreenshot=F1;button:south\n";
    input_map_init(s.ini.c_str());
    s.add("version 3 2 4\nadd 1 gamepad Stand-in Pad\n");
    LogCapture log;
    ASSERT_TRUE(gamepad_start());
    EXPECT_TRUE(log.contains("pad: device 1 named by the bindings: Stand-in Stick"));
    EXPECT_TRUE(log.contains("pad: SDL 3.2.4: controllers on ports 1 and 2, wheels 1 and 2"));
    GamepadState raw;
    ASSERT_TRUE(wait_for([&] { return gamepad_raw_state(0, &raw); }));
    EXPECT_TRUE(wait_for([&] { return log.contains("pad: port 1: Stand-in Pad (its buttons A, B, X, Y, XBOX)"); }));
    const char* labels[5];
    gamepad_button_labels(labels);
    EXPECT_STREQ(labels[4], "XBOX");

    pad_port_open(0, 0, nullptr);
    pad_port_open(1, 0, nullptr);
    EXPECT_EQ(pad_ready(0, 0), 1);
    EXPECT_EQ(pad_ready(1, 0), 0);  // nothing drives the second port yet
    EXPECT_EQ(pad_ready(0, 1), 0);

    // Buttons and a trigger at 10% travel: cross and R2 with its pressure.
    s.add("button 1 0 1\naxis 1 5 3277\naxis 1 0 -32768\n");
    // The pad thread may see the script's lines over more than one poll: wait for all three.
    ASSERT_TRUE(wait_for([] {
        uint8_t r[32];
        return pad_read(0, 0, r) == 32 && !(r[3] & 0x40) && !(r[3] & 0x02) && r[19] == 26 && r[6] == 0;
    }));
    uint8_t record[32];
    ASSERT_EQ(pad_read(0, 0, record), 32);
    EXPECT_EQ(record[0], 0x00);
    EXPECT_EQ(record[1], 0x79);
    EXPECT_EQ(record[3] & 0x02, 0);  // R2 pressed
    EXPECT_EQ(record[19], 26);       // its pressure
    EXPECT_EQ(record[14], 255);      // cross
    EXPECT_EQ(record[6], 0);         // left stick full left
    EXPECT_EQ(record[7], 128);
    ConsolePadForm form;
    ASSERT_TRUE(gamepad_state(0, &form));
    EXPECT_EQ(form.buttons & (1u << 14), 1u << 14);

    // A short press is kept for the next frame's read.
    s.add("button 1 3 1\n");
    ASSERT_TRUE(wait_for([] { GamepadState r; return gamepad_raw_state(0, &r) && (r.buttons & 8u); }));
    s.add("button 1 3 0\n");
    ASSERT_TRUE(wait_for([] { GamepadState r; return gamepad_raw_state(0, &r) && !(r.buttons & 8u); }));
    pad_latch_frame();
    ASSERT_EQ(pad_read(0, 0, record), 32);
    EXPECT_EQ(record[3] & 0x10, 0);  // triangle, latched
    EXPECT_EQ(record[12], 255);
    pad_latch_frame();
    ASSERT_EQ(pad_read(0, 0, record), 32);
    EXPECT_EQ(record[3] & 0x10, 0x10);

    // Keys: a held key, and a tap between two frames seen in exactly one record.
    window_input_set_focus(true);
    window_input_key('X', true);
    ASSERT_EQ(pad_read(0, 0, record), 32);
    EXPECT_EQ(record[3] & 0x20, 0);  // circle
    window_input_key('X', false);
    window_input_key('A', true);
    window_input_key('A', false);
    pad_latch_frame();
    ASSERT_EQ(pad_read(0, 0, record), 32);
    EXPECT_EQ(record[3] & 0x80, 0);  // square
    pad_latch_frame();
    ASSERT_EQ(pad_read(0, 0, record), 32);
    EXPECT_EQ(record[3] & 0x80, 0x80);

    // Hot-plug: a third controller waits for a port and takes the one freed.
    s.add("add 2 ps Second Pad\nadd 3 gamepad Third Pad\n");
    ASSERT_TRUE(wait_for([&] { return log.contains("pad: a controller was connected, but both ports are in use"); }));
    EXPECT_TRUE(log.contains("pad: port 2: Second Pad (its buttons CROSS, CIRCLE, SQUARE, TRIANGLE, PS)"));
    EXPECT_EQ(pad_ready(1, 0), 1);
    s.add("remove 1\n");
    ASSERT_TRUE(wait_for([&] { return log.contains("pad: port 1: Third Pad"); }));
    EXPECT_TRUE(log.contains("pad: port 1: disconnected"));
    ASSERT_TRUE(gamepad_raw_state(0, &raw));
    EXPECT_EQ(raw.buttons, 0u);

    // A named device drives the binding that names it.
    s.add("add 5 joystick Stand-in Stick\nbutton 5 3 1\n");
    ASSERT_TRUE(wait_for([] { return gamepad_device_connected(1) && cross_down(1); }));
    // The pad thread logs the device after it has marked it connected.
    EXPECT_TRUE(wait_for([&] { return log.contains("pad: device 1: Stand-in Stick (4 axes, 16 buttons, 1 hats)"); }));

    // A wheel takes a wheel slot with its ranges.
    s.add("add 4 wheel Stand-in Wheel\naxis 4 0 -32768\naxis 4 2 32767\nhat 4 0 4\n");
    JoystickState wheel;
    ASSERT_TRUE(wait_for([&] { return gamepad_wheel_state(0, &wheel) && wheel.axes[0] == -32768 && wheel.hats[0] == 4; }));
    EXPECT_TRUE(wait_for([&] { return log.contains("wheel: wheel 1: Stand-in Wheel (6 axes, 12 buttons, 1 hats)"); }));
    EXPECT_EQ(wheel.axis_count, 6);
    EXPECT_EQ(wheel.axes[2], 32767);
    JoystickView view = gamepad_joystick_view(wheel);
    InputEvalContext c;
    c.joystick = &view;
    const InputBindingSet& wheel_set = input_map_binding_set(2);
    EXPECT_FLOAT_EQ(input_map_eval(wheel_set.bindings[0][0], c), 1.0f);   // steer left
    EXPECT_FLOAT_EQ(input_map_eval(wheel_set.bindings[17][0], c), 1.0f);  // d-pad down on the hat
    EXPECT_FLOAT_EQ(input_map_eval(input_binding_pack(4, 2, -2), c), 0.0f);

    // The wheel driver's calls on that wheel: steering fully left, the d-pad's hat down.
    EXPECT_EQ(usb_wheel_present(0), 1);
    EXPECT_EQ(usb_wheel_present(1), 0);
    const uint8_t no_force[4] = {127, 127, 128, 127};
    EXPECT_EQ(usb_wheel_send(1, no_force), 3);
    EXPECT_EQ(usb_wheel_calibration(1), -1);
    uint32_t identity[28];
    ASSERT_EQ(usb_wheel_identity(0, identity), 0);
    EXPECT_EQ(identity[0], 0xc294046du);
    EXPECT_EQ(usb_wheel_identity(1, identity), 3);
    uint32_t report[14];
    ASSERT_EQ(usb_wheel_state(0, report), 0);
    EXPECT_EQ(report[0], 1u);
    EXPECT_EQ(report[6], 255u);  // no gas bound: released
    EXPECT_EQ(report[8], 4u);
    s.add("axis 4 0 0\nbutton 4 0 1\nhat 4 0 3\n");
    ASSERT_TRUE(wait_for([&] { return usb_wheel_state(0, report) == 0 && report[0] == 512 && report[8] == 1; }));
    EXPECT_EQ(report[9] & 0xFF, 1u);  // Cross, the first button byte
    EXPECT_EQ(pad_port_is_wheel(0), 1);
    EXPECT_EQ(usb_wheel_state(1, report), 3);

    // Rumble: alignment 0, 1 with values 1, 200 runs both motors.
    const uint8_t align[6] = {0, 1, 255, 255, 255, 255};
    const uint8_t values[6] = {1, 200, 0, 0, 0, 0};
    EXPECT_EQ(pad_set_actuator_align(0, 0, align), 1);
    EXPECT_EQ(pad_actuators(0, 0, values), 1);
    ASSERT_TRUE(wait_for([&] { return s.recorded().find("rumble 3 51400 65535 2000") != std::string::npos; }));
    const uint8_t stop[6] = {};
    EXPECT_EQ(pad_actuators(0, 0, stop), 1);
    ASSERT_TRUE(wait_for([&] { return s.recorded().find("rumble 3 0 0 0") != std::string::npos; }));

    s.add("remove 4\n");
    ASSERT_TRUE(wait_for([&] { return log.contains("wheel: wheel 1: disconnected"); }));
    gamepad_stop();
    EXPECT_NE(s.recorded().find("quit"), std::string::npos);
    EXPECT_FALSE(gamepad_raw_state(0, &raw));
    EXPECT_EQ(pad_ready(1, 0), 0);
    pad_lib_end();

    // Hints with no controller connected: the console's names, the key in the layout's name.
    EXPECT_EQ(hotkey_hint(23, "Shot"), "CROSS (F1) Shot");
    std::string song = hotkey_hint(10, "Songs");
    EXPECT_EQ(song.rfind("UP (", 0), 0u) << song;
    EXPECT_EQ(song.substr(song.size() - 7), ") Songs") << song;
    EXPECT_EQ(hotkey_hint(0, "Menu"), "F2 Menu");
    EXPECT_EQ(hotkey_hint_button(input_binding_axis(4, 1)), "L2");
    EXPECT_EQ(hotkey_hint_button(input_binding_pack(3, 7, 0)), "Button 7");

    // Too old, then not starting: the keyboard alone.
    log.clear();
    s.add("version 3 1 7\n");
    EXPECT_FALSE(gamepad_start());
    EXPECT_TRUE(log.contains("pad: SDL3.dll is version 3.1.7, 3.2 or later is needed: keyboard only"));
    s.add("version 3 2 0\nfail no devices here\n");
    EXPECT_FALSE(gamepad_start());
    EXPECT_TRUE(log.contains("pad: SDL3 did not start (no devices here): keyboard only"));
    input_map_init("");
}

}  // namespace
