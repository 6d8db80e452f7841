// The input map's text form, its sets in the settings file, and the evaluation of bindings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/ini_file.h"
#include "platform/input_map.h"
#include "settings_fixture.h"

namespace {

std::string ini_value_of(const std::string& path, const char* section, const char* key) {
    return ini_read_string(path.c_str(), section, key, "(absent)", 400);
}

std::string format(const InputBinding& b) {
    char text[300];
    input_binding_text(b, text, sizeof text);
    return text;
}

InputBinding parse(const char* text) {
    InputBinding b;
    EXPECT_TRUE(input_binding_parse(text, &b)) << text;
    return b;
}

struct Form {
    const char* text;
    InputBinding binding;
    const char* written;  // null: written back the same
};

TEST(InputBindingText, EveryFormReadsAndWritesBack) {
    const Form forms[] = {
        {"none", {}, ""},
        {"", {}, nullptr},
        {"button:south", input_binding_pack(1, 0, 0), nullptr},
        {"BUTTON:DPRight", input_binding_pack(1, 14, 0), "button:dpright"},
        {"button:misc6", input_binding_pack(1, 25, 0), nullptr},
        {"axis:lefttrigger+", input_binding_pack(2, 4, 1), nullptr},
        {"axis:righty-", input_binding_pack(2, 3, -1), nullptr},
        {"joy:button127", input_binding_pack(3, 127, 0), nullptr},
        {"joy:axis15-", input_binding_pack(4, 15, -1), nullptr},
        {"joy:axis2-full", input_binding_pack(4, 2, -2), nullptr},
        {"joy:axis0+FULL", input_binding_pack(4, 0, 2), "joy:axis0+full"},
        {"joy:hat3left", input_binding_pack(5, 3, 8), nullptr},
        {"joy:hat0up", input_binding_pack(5, 0, 1), nullptr},
        {"key:f12", input_binding_pack(6, 123, 0), "key:F12"},
        {"key:0x41", input_binding_pack(6, 65, 0), "key:A"},
        {"key:0xff", input_binding_pack(6, 255, 0), "key:0xFF"},
        {"key:numpad7", input_binding_pack(6, 0x67, 0), "key:Numpad7"},
        {"key:Oem102", input_binding_pack(6, 0xE2, 0), nullptr},
        {"key:7", input_binding_pack(6, 55, 0), nullptr},
        {"key:F24", input_binding_pack(6, 135, 0), nullptr},
        {"mouse:left", input_binding_pack(6, 1, 0), nullptr},
        {"mouse:x2", input_binding_pack(6, 6, 0), nullptr},
        {"key:0x04", input_binding_pack(6, 4, 0), "mouse:middle"},
        {"mouse:wheelup", input_binding_pack(7, 0, 1), nullptr},
        {"mouse:wheeldown", input_binding_pack(7, 0, -1), nullptr},
        {"mouse:moveleft", input_binding_pack(8, 0, -1), nullptr},
        {"mouse:movedown", input_binding_pack(8, 1, 1), nullptr},
    };
    for (const Form& f : forms) {
        InputBinding b = parse(f.text);
        EXPECT_EQ(b, f.binding) << f.text;
        EXPECT_EQ(format(b), f.written ? f.written : f.text) << f.text;
    }
}

TEST(InputBindingText, RefusesMalformedForms) {
    const char* const bad[] = {"key:F25", "key:F0", "key:0x100", "key:0x", "key:AB", "button:dpup ", "button:",
                               "axis:leftx", "axis:leftx+1", "axis:leftz+", "joy:button128", "joy:button 1",
                               "joy:button", "joy:axis16+", "joy:axis1", "joy:axis1+half", "joy:hat4up",
                               "joy:hat0", "joy:hat0north", "mouse:wheel", "key:", "pad:south", "joy:button+1"};
    for (const char* text : bad) {
        InputBinding b = input_binding_pack(1, 1, 0);
        EXPECT_FALSE(input_binding_parse(text, &b)) << text;
    }
}

TEST(InputBindingText, DeviceSuffixAddsTheNameOnce) {
    InputBinding a, b, c;
    ASSERT_TRUE(input_binding_read_slot("joy:axis2-full@My Wheel ", &a));
    ASSERT_TRUE(input_binding_read_slot("  joy:button3 @  my wheel", &b));
    EXPECT_EQ(a.direction, -2);
    ASSERT_NE(a.device, 0);
    EXPECT_EQ(a.device, b.device);
    EXPECT_STREQ(input_device_name(a.device), "My Wheel");
    EXPECT_EQ(format(b), "joy:button3@My Wheel");
    // Keys and the mouse are shared by all devices: their suffix is ignored.
    ASSERT_TRUE(input_binding_read_slot("key:Z@Other", &c));
    EXPECT_EQ(c.device, 0);
    ASSERT_TRUE(input_binding_read_slot("button:south@", &c));
    EXPECT_EQ(c.device, 0);
    EXPECT_FALSE(input_binding_read_slot("joy:bogus@My Wheel", &c));
    EXPECT_STREQ(input_device_name(0), "");
    EXPECT_STREQ(input_device_name(input_device_count() + 1), "");
}

TEST(InputMapSets, DefaultsReadAndWriteBackTheSameLines) {
    settings_fixture fx("input_defaults");
    std::string path = fx.program + "kz8pc.ini";
    fx.put("kz8pc.ini", "[Controller1]\nCross=button:south;key:Z\n");
    InputBindingSet set, defaults;
    input_map_load_set(path.c_str(), 0, &set);
    input_set_defaults(0, &defaults);
    EXPECT_EQ(0, std::memcmp(&set, &defaults, sizeof set));
    EXPECT_EQ(set.bindings[4][0], input_binding_button(0));
    EXPECT_EQ(set.bindings[4][1], input_binding_key('Z'));
    EXPECT_EQ(set.dead_zones[0], 15);
    EXPECT_EQ(set.dead_zones[2], 0);

    std::string out = fx.program + "out.ini";
    ASSERT_TRUE(input_map_save_set(out.c_str(), 0, set));
    EXPECT_EQ(ini_value_of(out, "Controller1", "Cross"), "button:south;key:Z");
    EXPECT_EQ(ini_value_of(out, "Controller1", "Clutch"), ";");
    EXPECT_EQ(ini_value_of(out, "Controller1", "L2"), "axis:lefttrigger+;key:E");
    EXPECT_EQ(ini_value_of(out, "Controller1", "LeftStickDeadzone"), "15");
    InputBindingSet again;
    input_map_load_set(out.c_str(), 0, &again);
    EXPECT_EQ(0, std::memcmp(&again, &set, sizeof set));

    // The second controller starts with no keys.
    input_map_load_set(path.c_str(), 1, &set);
    EXPECT_EQ(set.bindings[4][0], input_binding_button(0));
    EXPECT_EQ(set.bindings[4][1].kind, 0);
}

TEST(InputMapSets, SlotsRefuseWhatDoesNotFit) {
    settings_fixture fx("input_slots");
    std::string path = fx.program + "kz8pc.ini";
    fx.put("kz8pc.ini",
           "[Controller1]\nUp=key:Up;button:dpup\nL2=axis:lefttrigger+\nDown=\nLeft=button:dpleft;key:Left;key:X\n"
           "Square=bogus;key:Q\nLeftStickDeadzone=80\nRightStickDeadzone=-5\n"
           "[Wheel1]\nSteerLeft=joy:axis2-full@My Wheel \nSteerRight=joy:axis2+full@my wheel\nDevice= AUTO \n"
           "Input=Controller\nGasDeadzone=12\n"
           "[Wheel2]\nDevice= Pedals \n"
           "[HShifter1]\nGear1=joy:button3@Shifter;key:A\nGear2=mouse:moveup\nGear3=key:1\n");
    InputBindingSet set;
    input_map_load_set(path.c_str(), 0, &set);
    EXPECT_EQ(set.bindings[0][0].kind, 0);  // a key in the controller slot
    EXPECT_EQ(set.bindings[0][1].kind, 0);  // a button in the keyboard slot
    EXPECT_EQ(set.bindings[10][0], input_binding_axis(4, 1));
    EXPECT_EQ(set.bindings[10][1].kind, 0);
    EXPECT_EQ(set.bindings[1][0].kind, 0);
    EXPECT_EQ(set.bindings[1][1].kind, 0);
    // The value splits at the last ";": "button:dpleft;key:Left" does not parse as one slot.
    EXPECT_EQ(set.bindings[2][0].kind, 0);
    EXPECT_EQ(set.bindings[2][1], input_binding_key('X'));
    EXPECT_EQ(set.bindings[6][0].kind, 0);
    EXPECT_EQ(set.bindings[6][1], input_binding_key('Q'));
    EXPECT_EQ(set.dead_zones[0], 50);
    EXPECT_EQ(set.dead_zones[1], 0);

    input_map_load_set(path.c_str(), 2, &set);
    EXPECT_EQ(set.bindings[0][0].direction, -2);
    EXPECT_NE(set.bindings[0][0].device, 0);
    EXPECT_EQ(set.bindings[0][0].device, set.bindings[1][0].device);
    EXPECT_STREQ(set.device_name, "");
    EXPECT_EQ(set.as_controller, 1);
    EXPECT_EQ(set.dead_zones[1], 12);
    EXPECT_EQ(set.bindings[4][0], input_binding_pack(3, 0, 0));  // defaults kept
    input_map_load_set(path.c_str(), 3, &set);
    EXPECT_STREQ(set.device_name, "Pedals");
    EXPECT_EQ(set.as_controller, 0);

    input_map_load_set(path.c_str(), 5, &set);
    EXPECT_EQ(set.bindings[1][0].kind, 3);
    EXPECT_EQ(set.bindings[1][1].kind, 0);  // the H-shifter's second slot stays empty
    EXPECT_EQ(set.bindings[2][0].kind, 0);  // no mouse movement
    EXPECT_EQ(set.bindings[3][0], input_binding_key('1'));
}

TEST(InputMapSets, LookupsAndDisplayOrder) {
    EXPECT_STREQ(input_set_ini_name(6), "HShifter2");
    EXPECT_STREQ(input_set_ini_name(7), "");
    EXPECT_STREQ(input_set_display_name(4), "Debug camera");
    EXPECT_EQ(input_set_action_count(9), 29);
    EXPECT_EQ(input_set_action_count(3), 25);
    EXPECT_EQ(input_set_dead_zone_count(5), 0);
    EXPECT_STREQ(input_action_ini_name(4, 16), "GroundCollision");
    EXPECT_STREQ(input_dead_zone_ini_name(2, 3), "ClutchDeadzone");
    int order[29];
    ASSERT_EQ(input_set_display_order(0, order, 29), 29);
    EXPECT_EQ(order[0], 24);
    EXPECT_EQ(order[5], 0);
    ASSERT_EQ(input_set_display_order(2, order, 29), 25);
    EXPECT_EQ(order[4], 0);
    EXPECT_EQ(order[8], 20);
    EXPECT_EQ(order[9], 4);
    ASSERT_EQ(input_set_display_order(6, order, 29), 11);
    EXPECT_EQ(order[1], 10);
    EXPECT_EQ(order[2], 1);
    InputBindingSet camera;
    input_set_defaults(4, &camera);
    EXPECT_EQ(camera.bindings[10][1], input_binding_pack(7, 0, 1));
    EXPECT_EQ(camera.bindings[6][1], input_binding_mouse_move(1, -1));
    EXPECT_EQ(camera.dead_zones[0], 0);
}

TEST(InputMapSets, LiveDeadZonesAndWheelInputAreWrittenWhenChanged) {
    settings_fixture fx("input_live");
    std::string path = fx.program + "kz8pc.ini";
    fx.put("kz8pc.ini", "[Wheel2]\nInput=controller\n");
    input_map_init(path.c_str());
    EXPECT_EQ(input_map_dead_zone(0, 0), 15);
    EXPECT_EQ(input_map_dead_zone(7, 0), 0);
    EXPECT_TRUE(input_map_wheel_as_controller(1));
    EXPECT_FALSE(input_map_wheel_as_controller(0));
    input_map_set_dead_zone(1, 2, 70);
    EXPECT_EQ(input_map_dead_zone(1, 2), 50);
    EXPECT_EQ(ini_value_of(path, "Controller2", "TriggerDeadzone"), "50");
    input_map_set_dead_zone(5, 0, 10);  // the H-shifters have none
    EXPECT_EQ(input_map_dead_zone(5, 0), 0);
    input_map_set_dead_zone(0, 3, 10);  // the controller has three
    EXPECT_EQ(input_map_dead_zone(0, 3), 0);
    input_map_set_wheel_input(0, true);
    EXPECT_TRUE(input_map_wheel_as_controller(0));
    EXPECT_EQ(ini_value_of(path, "Wheel1", "Input"), "controller");
    input_map_init("");
}

bool held_z(int vk, void*) { return vk == 'Z'; }

TEST(InputMapEval, EveryKindAgainstItsDevice) {
    GamepadState pad;
    pad.buttons = 1u << 11;
    pad.axes[0] = -32768;
    pad.axes[1] = 16384;
    pad.axes[5] = 3277;
    uint8_t buttons[4] = {0, 1, 0, 0};
    int16_t axes[3] = {-32768, 32767, -20000};
    uint8_t hats[1] = {2 | 4};
    JoystickView joy{4, 3, 1, buttons, axes, hats};
    GamepadState other;
    other.buttons = 1;
    InputDeviceEntry devices[1] = {{&other, nullptr}};
    InputEvalContext ctx;
    ctx.gamepad = &pad;
    ctx.joystick = &joy;
    ctx.key_held = held_z;
    ctx.wheel_bits = 2;
    ctx.devices = devices;
    ctx.device_count = 1;

    struct Case {
        InputBinding b;
        float value;
    };
    InputBinding on_device = input_binding_button(0);
    on_device.device = 1;
    InputBinding missing_device = input_binding_button(0);
    missing_device.device = 2;
    const Case cases[] = {
        {input_binding_button(11), 1.0f},
        {input_binding_button(12), 0.0f},
        {input_binding_button(40), 0.0f},
        {input_binding_axis(0, -1), 1.0f},
        {input_binding_axis(0, 1), 0.0f},
        {input_binding_axis(1, 1), 16384.0f / 32767.0f},
        {input_binding_axis(5, 1), 3277.0f / 32767.0f},
        {input_binding_pack(3, 1, 0), 1.0f},
        {input_binding_pack(3, 4, 0), 0.0f},
        {input_binding_pack(4, 0, 2), 0.0f},
        {input_binding_pack(4, 1, 2), 1.0f},
        {input_binding_pack(4, 0, -2), 1.0f},
        {input_binding_pack(4, 2, 1), 0.0f},
        {input_binding_pack(4, 2, -1), 20000.0f / 32768.0f},
        {input_binding_pack(4, 3, -1), 0.0f},
        {input_binding_pack(5, 0, 4), 1.0f},
        {input_binding_pack(5, 0, 1), 0.0f},
        {input_binding_pack(5, 1, 4), 0.0f},
        {input_binding_key('Z'), 1.0f},
        {input_binding_key('X'), 0.0f},
        {input_binding_pack(7, 0, -1), 1.0f},
        {input_binding_pack(7, 0, 1), 0.0f},
        {input_binding_mouse_move(0, 1), 0.0f},
        {on_device, 1.0f},
        {missing_device, 0.0f},
        {InputBinding{}, 0.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(input_map_eval(c.b, ctx), c.value) << format(c.b);
    EXPECT_FLOAT_EQ(input_map_eval(input_binding_button(11), InputEvalContext{}), 0.0f);
}

TEST(InputBindingText, Descriptions) {
    struct Case {
        const char* binding;
        const char* text;
    };
    const Case cases[] = {
        {"button:south", "South (A / Cross)"},
        {"button:misc6", "Misc 6"},
        {"axis:leftx-", "Left stick left"},
        {"axis:righttrigger+", "Right trigger (RT / R2)"},
        {"axis:lefttrigger-", "Left trigger -"},
        {"joy:button12", "Button 12"},
        {"joy:axis3+full", "Axis 3 (whole, at rest -)"},
        {"joy:axis3-full", "Axis 3 (whole, at rest +)"},
        {"joy:axis1-", "Axis 1 -"},
        {"joy:hat2left", "Hat 2 left"},
        {"mouse:x1", "Mouse X1"},
        {"mouse:wheeldown", "Mouse wheel down"},
        {"mouse:moveup", "Mouse move up"},
        {"none", ""},
    };
    for (const Case& c : cases) {
        char text[256];
        input_binding_describe(parse(c.binding), text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.binding;
    }
    InputBinding b;
    ASSERT_TRUE(input_binding_read_slot("joy:button1@Desk Pedals", &b));
    char text[256];
    input_binding_describe_on(b, text, sizeof text);
    EXPECT_STREQ(text, "Button 1 on Desk Pedals");
    input_binding_describe_on(InputBinding{}, text, sizeof text);
    EXPECT_STREQ(text, "");
}

TEST(InputMapEval, DeadZoneAndAxisCapture) {
    EXPECT_FLOAT_EQ(input_dead_zone(0.6f, 0.2f), 0.5f);
    EXPECT_FLOAT_EQ(input_dead_zone(0.2f, 0.2f), 0.0f);
    EXPECT_FLOAT_EQ(input_dead_zone(1.3f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(input_dead_zone(0.5f, 0.2f), 0.375f);
    InputBinding b;
    EXPECT_TRUE(input_binding_capture_axis(true, 3, -32768, 200, &b));
    EXPECT_EQ(b, input_binding_pack(4, 3, 2));
    EXPECT_FALSE(input_binding_capture_axis(true, 3, -32768, -100, &b));
    EXPECT_TRUE(input_binding_capture_axis(true, 1, 32767, -1, &b));
    EXPECT_EQ(b, input_binding_pack(4, 1, -2));
    EXPECT_TRUE(input_binding_capture_axis(false, 2, 0, -16384, &b));
    EXPECT_EQ(b, input_binding_axis(2, -1));
    EXPECT_FALSE(input_binding_capture_axis(false, 2, 0, 16383, &b));
    EXPECT_EQ(b.kind, 0);
}

}  // namespace
