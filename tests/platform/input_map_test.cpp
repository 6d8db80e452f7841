// The input map's text form, its sets in the settings file, and the evaluation of bindings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "files/settings/ini_file.h"
#include "files/settings/input_map.h"
#include "pc/ports/usb_wheel.h"
#include "settings_fixture.h"

namespace {

std::string ini_value_of(const std::string& path, const char* section, const char* key) {
    // The "(absent)" fallback tells a missing key from one that is present with an empty value.
    return ini_read_string(path.c_str(), section, key, "(absent)", 400);
}

std::string format(const InputBinding& b) {
    char text[300];
    input_binding_text(b, text, sizeof text);
    return text;
}

InputBinding parse(const char* text) {
    InputBinding b;
    // A failed parse is reported with its text but does not stop the caller, which goes on with
    // whatever b holds.
    EXPECT_TRUE(input_binding_parse(text, &b)) << text;
    return b;
}

// One text, the binding it must parse to and the text that binding must be written as. For example
// "key:0x41" parses to code 65 and is written as "key:A".
struct Form {
    const char* text;
    InputBinding binding;
    const char* written;  // null: written back the same
};

// Every action of every set as the tables give it: ini key, label, and the default controller
// and keyboard bindings as {kind, code, direction} (the codes are SDL's button and axis numbers,
// Windows virtual-key codes, hat bits 1 up, 2 right, 4 down, 8 left).
struct DefaultRow {
    const char* key;
    const char* label;
    // The pad binding belongs in slot 0 of an action and the keys binding in slot 1. For the
    // wheels, pad holds the joystick binding.
    InputBinding pad, keys;
};

// The row index is the action number, so the order matters: row 4 is Cross, with pad button 0 and
// key 90 (Z). The four camera rows repeat the bindings of the right stick, so one input may serve
// two actions, and Clutch starts unbound.
const DefaultRow k_controller_rows[29] = {
    {"Up", "D-pad up", {1, 11, 0}, {6, 38, 0}},
    {"Down", "D-pad down", {1, 12, 0}, {6, 40, 0}},
    {"Left", "D-pad left", {1, 13, 0}, {6, 37, 0}},
    {"Right", "D-pad right", {1, 14, 0}, {6, 39, 0}},
    {"Cross", "Cross", {1, 0, 0}, {6, 90, 0}},
    {"Circle", "Circle", {1, 1, 0}, {6, 88, 0}},
    {"Square", "Square", {1, 2, 0}, {6, 65, 0}},
    {"Triangle", "Triangle", {1, 3, 0}, {6, 83, 0}},
    {"L1", "L1", {1, 9, 0}, {6, 81, 0}},
    {"R1", "R1", {1, 10, 0}, {6, 87, 0}},
    {"L2", "L2", {2, 4, 1}, {6, 69, 0}},
    {"R2", "R2", {2, 5, 1}, {6, 82, 0}},
    {"L3", "L3 (left stick click)", {1, 7, 0}, {6, 103, 0}},
    {"R3", "R3 (right stick click)", {1, 8, 0}, {6, 105, 0}},
    {"Select", "Select", {1, 4, 0}, {6, 8, 0}},
    {"Start", "Start", {1, 6, 0}, {6, 13, 0}},
    {"LeftStickUp", "Left stick up", {2, 1, -1}, {6, 104, 0}},
    {"LeftStickDown", "Left stick down", {2, 1, 1}, {6, 98, 0}},
    {"LeftStickLeft", "Left stick left", {2, 0, -1}, {6, 100, 0}},
    {"LeftStickRight", "Left stick right", {2, 0, 1}, {6, 102, 0}},
    {"RightStickUp", "Right stick up", {2, 3, -1}, {6, 73, 0}},
    {"RightStickDown", "Right stick down", {2, 3, 1}, {6, 75, 0}},
    {"RightStickLeft", "Right stick left", {2, 2, -1}, {6, 74, 0}},
    {"RightStickRight", "Right stick right", {2, 2, 1}, {6, 76, 0}},
    {"Clutch", "Clutch", {0, 0, 0}, {0, 0, 0}},
    {"CameraLeft", "Chase cam left", {2, 2, -1}, {6, 74, 0}},
    {"CameraRight", "Chase cam right", {2, 2, 1}, {6, 76, 0}},
    {"CameraUp", "Chase cam up", {2, 3, -1}, {6, 73, 0}},
    {"CameraDown", "Chase cam down", {2, 3, 1}, {6, 75, 0}},
};

// Both steering rows use joystick axis 0 with opposite signs, while the pedals, the clutch and the
// camera start unbound. Square comes before Circle here, unlike in the controller table, so action
// numbers cannot be carried from one table to the other. The hat bits of Up, Down, Left and Right
// are 1, 4, 8 and 2, not in counting order.
const DefaultRow k_wheel_rows[25] = {
    {"SteerLeft", "Steer left", {4, 0, -1}, {0, 0, 0}},
    {"SteerRight", "Steer right", {4, 0, 1}, {0, 0, 0}},
    {"Gas", "Gas pedal", {0, 0, 0}, {0, 0, 0}},
    {"Brake", "Brake pedal", {0, 0, 0}, {0, 0, 0}},
    {"Cross", "Cross", {3, 0, 0}, {0, 0, 0}},
    {"Square", "Square", {3, 1, 0}, {0, 0, 0}},
    {"Circle", "Circle", {3, 2, 0}, {0, 0, 0}},
    {"Triangle", "Triangle", {3, 3, 0}, {0, 0, 0}},
    {"R1", "R1", {3, 4, 0}, {0, 0, 0}},
    {"L1", "L1", {3, 5, 0}, {0, 0, 0}},
    {"R2", "R2", {3, 6, 0}, {0, 0, 0}},
    {"L2", "L2", {3, 7, 0}, {0, 0, 0}},
    {"Select", "Select", {3, 8, 0}, {0, 0, 0}},
    {"Start", "Start", {3, 9, 0}, {0, 0, 0}},
    {"R3", "R3", {3, 10, 0}, {0, 0, 0}},
    {"L3", "L3", {3, 11, 0}, {0, 0, 0}},
    {"Up", "D-pad up", {5, 0, 1}, {0, 0, 0}},
    {"Down", "D-pad down", {5, 0, 4}, {0, 0, 0}},
    {"Left", "D-pad left", {5, 0, 8}, {0, 0, 0}},
    {"Right", "D-pad right", {5, 0, 2}, {0, 0, 0}},
    {"Clutch", "Clutch pedal", {0, 0, 0}, {0, 0, 0}},
    {"CameraLeft", "Chase cam left", {0, 0, 0}, {0, 0, 0}},
    {"CameraRight", "Chase cam right", {0, 0, 0}, {0, 0, 0}},
    {"CameraUp", "Chase cam up", {0, 0, 0}, {0, 0, 0}},
    {"CameraDown", "Chase cam down", {0, 0, 0}, {0, 0, 0}},
};

// The second column mixes kinds: 6 is a key, 7 the mouse wheel and 8 mouse movement. For movement,
// code 0 is horizontal and 1 vertical, with a negative direction for left or up.
const DefaultRow k_camera_rows[17] = {
    {"Forward", "Move forward", {2, 1, -1}, {6, 87, 0}},
    {"Back", "Move back", {2, 1, 1}, {6, 83, 0}},
    {"Left", "Move left", {2, 0, -1}, {6, 65, 0}},
    {"Right", "Move right", {2, 0, 1}, {6, 68, 0}},
    {"Up", "Move up", {2, 5, 1}, {6, 69, 0}},
    {"Down", "Move down", {2, 4, 1}, {6, 81, 0}},
    {"LookUp", "Look up", {2, 3, -1}, {8, 1, -1}},
    {"LookDown", "Look down", {2, 3, 1}, {8, 1, 1}},
    {"LookLeft", "Look left", {2, 2, -1}, {8, 0, -1}},
    {"LookRight", "Look right", {2, 2, 1}, {8, 0, 1}},
    {"Faster", "Move speed up", {1, 10, 0}, {7, 0, 1}},
    {"Slower", "Move speed down", {1, 9, 0}, {7, 0, -1}},
    {"FovUp", "Field of view up", {1, 11, 0}, {6, 33, 0}},
    {"FovDown", "Field of view down", {1, 12, 0}, {6, 34, 0}},
    {"Lock", "Lock camera (drive)", {1, 8, 0}, {6, 70, 0}},
    {"YAxisLook", "Y-axis look", {1, 7, 0}, {6, 89, 0}},
    {"GroundCollision", "Ground collision", {1, 3, 0}, {6, 71, 0}},
};

// Each pair is the ini name and the label. The index is the action number, so Neutral is 0, a gear
// is its own number and Reverse is 10.
const char* const k_shifter_keys[11][2] = {{"Neutral", "Neutral"}, {"Gear1", "1st"}, {"Gear2", "2nd"}, {"Gear3", "3rd"},
                                          {"Gear4", "4th"},       {"Gear5", "5th"}, {"Gear6", "6th"}, {"Gear7", "7th"},
                                          {"Gear8", "8th"},       {"Gear9", "9th"}, {"Reverse", "Reverse"}};


TEST(InputMapSets, EveryDefaultBindingOfEverySet) {
    struct SetCase {
        int set;
        const DefaultRow* rows;
        int count;
        bool keys;                 // whether the keyboard defaults apply
        int zones;                 // dead-zone count
        int32_t stick_zone;        // default of the first two dead zones
    };
    // Sets 0 and 1 are the controllers, 2 and 3 the wheels, 4 the debug camera, 5 and 6 the
    // H-shifters. The two controllers share a table and differ only in the keyboard flag. The
    // shifters have no table, since none of their actions has a default binding.
    const SetCase sets[] = {
        {0, k_controller_rows, 29, true, 3, 15}, {1, k_controller_rows, 29, false, 3, 15},
        {2, k_wheel_rows, 25, false, 4, 0},      {3, k_wheel_rows, 25, false, 4, 0},
        {4, k_camera_rows, 17, true, 3, 0},      {5, nullptr, 11, false, 0, 0},
        {6, nullptr, 11, false, 0, 0},
    };
    for (const SetCase& s : sets) {
        SCOPED_TRACE(testing::Message() << "set " << s.set);
        InputBindingSet set;
        // Filled with values that no default uses, so any slot, dead zone or flag that
        // input_set_defaults leaves untouched fails the checks below.
        for (auto& slots : set.bindings) slots[0] = slots[1] = InputBinding{9, 9, 9, 9};
        for (auto& zone : set.dead_zones) zone = 77;
        set.as_controller = 1;
        input_set_defaults(s.set, &set);
        // A wrong count ends the whole test, as the rows below could no longer be matched to
        // actions.
        ASSERT_EQ(input_set_action_count(s.set), s.count);
        EXPECT_EQ(input_set_dead_zone_count(s.set), s.zones);
        // Runs past the set's own actions up to the array's size: the unused slots must be cleared
        // too and their names must be empty.
        for (int a = 0; a < k_input_actions_max; ++a) {
            SCOPED_TRACE(testing::Message() << "action " << a);
            if (a >= s.count) {
                EXPECT_EQ(set.bindings[a][0], InputBinding{});
                EXPECT_EQ(set.bindings[a][1], InputBinding{});
                EXPECT_STREQ(input_action_ini_name(s.set, a), "");
                continue;
            }
            // A null table marks an H-shifter: names and labels come from k_shifter_keys and both
            // slots must be empty.
            if (!s.rows) {
                EXPECT_STREQ(input_action_ini_name(s.set, a), k_shifter_keys[a][0]);
                EXPECT_STREQ(input_action_label(s.set, a), k_shifter_keys[a][1]);
                EXPECT_EQ(set.bindings[a][0], InputBinding{});
                EXPECT_EQ(set.bindings[a][1], InputBinding{});
                continue;
            }
            const DefaultRow& row = s.rows[a];
            EXPECT_STREQ(input_action_ini_name(s.set, a), row.key);
            EXPECT_STREQ(input_action_label(s.set, a), row.label);
            EXPECT_EQ(set.bindings[a][0], row.pad);
            // Where the keyboard defaults do not apply, slot 1 must be empty even though the
            // shared row names a key.
            EXPECT_EQ(set.bindings[a][1], s.keys ? row.keys : InputBinding{});
        }
        // Only the first two zones take the stick default: a controller has 15, 15 and then 0 for
        // the triggers. Entries beyond the set's own zones must be 0 as well.
        for (int z = 0; z < k_input_dead_zones_max; ++z)
            EXPECT_EQ(set.dead_zones[z], z < 2 ? s.stick_zone : 0) << "dead zone " << z;
        EXPECT_STREQ(set.device_name, "");
        EXPECT_EQ(set.as_controller, 0);
    }
}


TEST(InputBindingText, EveryFormReadsAndWritesBack) {
    // The third column shows the spelling that is written back. Input is read in any case, and a
    // code that has a name is written by it, so "key:0x04" becomes "mouse:middle", while 0xFF has
    // none and stays hexadecimal. A direction of 2 or -2 stands for the whole travel of a joystick
    // axis, 1 or -1 for one half.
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
        // A null third column means that the text must come back unchanged. "none" needs its own
        // entry because an unbound slot is written as empty text.
        EXPECT_EQ(format(b), f.written ? f.written : f.text) << f.text;
    }
}

TEST(InputBindingText, RefusesMalformedForms) {
    // Many entries sit just outside a limit: function keys end at F24, key codes at 0xFF, joystick
    // buttons at 127, axes at 15 and hats at 3. Others lack a needed part, such as the sign of an
    // axis or the direction of a hat, or carry a stray space or sign.
    const char* const bad[] = {"key:F25", "key:F0", "key:0x100", "key:0x", "key:AB", "button:dpup ", "button:",
                               "axis:leftx", "axis:leftx+1", "axis:leftz+", "joy:button128", "joy:button 1",
                               "joy:button", "joy:axis16+", "joy:axis1", "joy:axis1+half", "joy:hat4up",
                               "joy:hat0", "joy:hat0north", "mouse:wheel", "key:", "pad:south", "joy:button+1"};
    for (const char* text : bad) {
        // Preset to a valid binding; only the refusal is checked, not what the failed parse leaves
        // in b.
        InputBinding b = input_binding_pack(1, 1, 0);
        EXPECT_FALSE(input_binding_parse(text, &b)) << text;
    }
}

TEST(InputBindingText, DeviceSuffixAddsTheNameOnce) {
    InputBinding a, b, c;
    ASSERT_TRUE(input_binding_read_slot("joy:axis2-full@My Wheel ", &a));
    // The spaces round the "@" and the lower case must not create a second device: the name is
    // trimmed and compared without regard to case.
    ASSERT_TRUE(input_binding_read_slot("  joy:button3 @  my wheel", &b));
    EXPECT_EQ(a.direction, -2);
    // Device numbers start at 1, as 0 means that no device is named.
    ASSERT_NE(a.device, 0);
    EXPECT_EQ(a.device, b.device);
    EXPECT_STREQ(input_device_name(a.device), "My Wheel");
    // The first spelling seen is the one kept, so b is written with the capitals that came in with
    // a.
    EXPECT_EQ(format(b), "joy:button3@My Wheel");
    // Keys and the mouse are shared by all devices: their suffix is ignored.
    ASSERT_TRUE(input_binding_read_slot("key:Z@Other", &c));
    EXPECT_EQ(c.device, 0);
    // An "@" with nothing after it names no device, but the binding itself is still read.
    ASSERT_TRUE(input_binding_read_slot("button:south@", &c));
    EXPECT_EQ(c.device, 0);
    // A known device name does not rescue a binding that fails to parse.
    EXPECT_FALSE(input_binding_read_slot("joy:bogus@My Wheel", &c));
    EXPECT_STREQ(input_device_name(0), "");
    // Valid numbers run from 1 to the count; one past the end gives an empty name, as 0 does.
    EXPECT_STREQ(input_device_name(input_device_count() + 1), "");
}

TEST(InputMapSets, DefaultsReadAndWriteBackTheSameLines) {
    settings_fixture fx("input_defaults");
    std::string path = fx.program + "kz8pc.ini";
    // Only Cross is written, with its default values; every other action is absent and must take
    // its default.
    fx.put("kz8pc.ini", "[Controller1]\nCross=button:south;key:Z\n");
    InputBindingSet set, defaults;
    input_map_load_set(path.c_str(), 0, &set);
    input_set_defaults(0, &defaults);
    // The byte comparison also covers the unused actions, the rest of the name buffer and any
    // padding, so loading must fill the whole struct just as the defaults do.
    EXPECT_EQ(0, std::memcmp(&set, &defaults, sizeof set));
    EXPECT_EQ(set.bindings[4][0], input_binding_button(0));
    EXPECT_EQ(set.bindings[4][1], input_binding_key('Z'));
    EXPECT_EQ(set.dead_zones[0], 15);
    EXPECT_EQ(set.dead_zones[2], 0);

    std::string out = fx.program + "out.ini";
    // Saved to a second file, so that reading it back depends only on what was written.
    ASSERT_TRUE(input_map_save_set(out.c_str(), 0, set));
    EXPECT_EQ(ini_value_of(out, "Controller1", "Cross"), "button:south;key:Z");
    // An action with two empty slots is still written, as a lone semicolon. A missing line would
    // mean the default instead.
    EXPECT_EQ(ini_value_of(out, "Controller1", "Clutch"), ";");
    EXPECT_EQ(ini_value_of(out, "Controller1", "L2"), "axis:lefttrigger+;key:E");
    EXPECT_EQ(ini_value_of(out, "Controller1", "LeftStickDeadzone"), "15");
    InputBindingSet again;
    input_map_load_set(out.c_str(), 0, &again);
    // The reloaded set must equal the saved one byte for byte, which covers every action and dead
    // zone and not just the lines checked above.
    EXPECT_EQ(0, std::memcmp(&again, &set, sizeof set));

    // The second controller starts with no keys.
    input_map_load_set(path.c_str(), 1, &set);
    // The file has no Controller2 section, so these are pure defaults, and they replace all that
    // set held for the first controller.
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
    // Without a semicolon the whole value belongs to the first slot. The second is then empty and
    // does not fall back to the default key E.
    EXPECT_EQ(set.bindings[10][0], input_binding_axis(4, 1));
    EXPECT_EQ(set.bindings[10][1].kind, 0);
    // "Down=" is present but empty, which unbinds both slots; only an absent line keeps the
    // defaults.
    EXPECT_EQ(set.bindings[1][0].kind, 0);
    EXPECT_EQ(set.bindings[1][1].kind, 0);
    // The value splits at the last ";": "button:dpleft;key:Left" does not parse as one slot.
    EXPECT_EQ(set.bindings[2][0].kind, 0);
    // Only the part after the last semicolon, "key:X", reaches the keyboard slot. The part before
    // it fails as a whole, so neither dpleft nor Left is bound.
    EXPECT_EQ(set.bindings[2][1], input_binding_key('X'));
    // A bad half costs only its own slot: it is left empty, not set to the default, and the key
    // beside it is still read.
    EXPECT_EQ(set.bindings[6][0].kind, 0);
    EXPECT_EQ(set.bindings[6][1], input_binding_key('Q'));
    // Dead zones are clamped to 0..50, so 80 becomes 50 and -5 becomes 0.
    EXPECT_EQ(set.dead_zones[0], 50);
    EXPECT_EQ(set.dead_zones[1], 0);

    input_map_load_set(path.c_str(), 2, &set);
    // "-full" reads as direction -2: the whole axis, pressed towards its negative end.
    EXPECT_EQ(set.bindings[0][0].direction, -2);
    EXPECT_NE(set.bindings[0][0].device, 0);
    // "My Wheel " and "my wheel" resolve to one device number.
    EXPECT_EQ(set.bindings[0][0].device, set.bindings[1][0].device);
    // "AUTO" is trimmed and read in any case; it names no particular device, so the stored name is
    // empty.
    EXPECT_STREQ(set.device_name, "");
    EXPECT_EQ(set.as_controller, 1);
    EXPECT_EQ(set.dead_zones[1], 12);
    EXPECT_EQ(set.bindings[4][0], input_binding_pack(3, 0, 0));  // defaults kept
    // The same struct is used again, so the cleared as_controller shows that nothing of the first
    // wheel's settings is carried over.
    input_map_load_set(path.c_str(), 3, &set);
    EXPECT_STREQ(set.device_name, "Pedals");
    EXPECT_EQ(set.as_controller, 0);

    input_map_load_set(path.c_str(), 5, &set);
    EXPECT_EQ(set.bindings[1][0].kind, 3);
    EXPECT_EQ(set.bindings[1][1].kind, 0);  // the H-shifter's second slot stays empty
    EXPECT_EQ(set.bindings[2][0].kind, 0);  // no mouse movement
    // The first slot of an H-shifter takes a key, which the first slot of a controller refuses.
    EXPECT_EQ(set.bindings[3][0], input_binding_key('1'));
}

TEST(InputMapSets, LookupsAndDisplayOrder) {
    EXPECT_STREQ(input_set_ini_name(6), "HShifter2");
    // Set 7 is past the last one and has an empty name.
    EXPECT_STREQ(input_set_ini_name(7), "");
    EXPECT_STREQ(input_set_display_name(4), "Debug camera");
    // An unknown set is not treated as empty here: its action count is that of a controller, 29.
    // The name lookup above does not fall back like this.
    EXPECT_EQ(input_set_action_count(9), 29);
    EXPECT_EQ(input_set_action_count(3), 25);
    EXPECT_EQ(input_set_dead_zone_count(5), 0);
    EXPECT_STREQ(input_action_ini_name(4, 16), "GroundCollision");
    EXPECT_STREQ(input_dead_zone_ini_name(2, 3), "ClutchDeadzone");
    // 29 entries hold the order of the largest set, a controller.
    int order[29];
    ASSERT_EQ(input_set_display_order(0, order, 29), 29);
    // The display order is a list of action numbers. On a controller, Clutch (24) and the four
    // camera actions come first, so action 0 is at position 5.
    EXPECT_EQ(order[0], 24);
    EXPECT_EQ(order[5], 0);
    ASSERT_EQ(input_set_display_order(2, order, 29), 25);
    // The wheel's four camera actions come first, then actions 0 to 3 for steering and pedals,
    // then Clutch (20) ahead of the buttons.
    EXPECT_EQ(order[4], 0);
    EXPECT_EQ(order[8], 20);
    EXPECT_EQ(order[9], 4);
    ASSERT_EQ(input_set_display_order(6, order, 29), 11);
    // Reverse (10) is shown right after Neutral, before first gear.
    EXPECT_EQ(order[1], 10);
    EXPECT_EQ(order[2], 1);
    InputBindingSet camera;
    input_set_defaults(4, &camera);
    // Action 10 is Faster on the mouse wheel turned up, and action 6 is LookUp on the mouse moved
    // up (vertical, -1).
    EXPECT_EQ(camera.bindings[10][1], input_binding_pack(7, 0, 1));
    EXPECT_EQ(camera.bindings[6][1], input_binding_mouse_move(1, -1));
    EXPECT_EQ(camera.dead_zones[0], 0);
}

TEST(InputMapSets, WholeDisplayOrdersAndDeadZoneNames) {
    struct OrderCase {
        int set;
        std::vector<int> order;
    };
    // Built as the special actions first and the remaining ones in ascending order, so each
    // expected list names every action of its set exactly once.
    std::vector<int> controller = {24, 25, 26, 27, 28};
    for (int a = 0; a <= 23; ++a) controller.push_back(a);
    std::vector<int> wheel = {21, 22, 23, 24, 0, 1, 2, 3, 20};
    for (int a = 4; a <= 19; ++a) wheel.push_back(a);
    std::vector<int> camera;
    for (int a = 0; a <= 16; ++a) camera.push_back(a);
    const std::vector<int> shifter = {0, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const OrderCase orders[] = {{0, controller}, {1, controller}, {2, wheel}, {3, wheel},
                                {4, camera},     {5, shifter},    {6, shifter}};
    for (const OrderCase& k : orders) {
        // Larger than any set, so the returned count comes from the set and not from the room
        // given.
        int out[40];
        const int n = input_set_display_order(k.set, out, 40);
        // Comparing whole vectors checks the length as well as each position.
        EXPECT_EQ(std::vector<int>(out, out + n), k.order) << "set " << k.set;
    }

    struct ZoneCase {
        int set;
        std::vector<std::pair<std::string, std::string>> zones;
    };
    const std::vector<std::pair<std::string, std::string>> sticks = {{"LeftStickDeadzone", "Left stick dead zone"},
                                                                     {"RightStickDeadzone", "Right stick dead zone"},
                                                                     {"TriggerDeadzone", "Trigger dead zone"}};
    const std::vector<std::pair<std::string, std::string>> pedals = {{"SteeringDeadzone", "Steering dead zone"},
                                                                     {"GasDeadzone", "Gas pedal dead zone"},
                                                                     {"BrakeDeadzone", "Brake pedal dead zone"},
                                                                     {"ClutchDeadzone", "Clutch pedal dead zone"}};
    // The debug camera shares the stick names with the controllers; the H-shifters have no dead
    // zones at all.
    const ZoneCase zones[] = {{0, sticks}, {1, sticks}, {2, pedals}, {3, pedals}, {4, sticks}, {5, {}}, {6, {}}};
    for (const ZoneCase& k : zones) {
        // Goes on past the set's own zones: an index without a zone must give an empty name and
        // label. The has test also keeps k.zones from being read out of range.
        for (int z = 0; z < k_input_dead_zones_max; ++z) {
            const bool has = z < int(k.zones.size());
            EXPECT_EQ(input_dead_zone_ini_name(k.set, z), has ? k.zones[z].first : "") << k.set << " " << z;
            EXPECT_EQ(input_dead_zone_label(k.set, z), has ? k.zones[z].second : "") << k.set << " " << z;
        }
    }
    // Ini section name and display name, indexed by set number.
    const char* const sections[7][2] = {{"Controller1", "Controller 1"}, {"Controller2", "Controller 2"},
                                        {"Wheel1", "Wheel 1"},           {"Wheel2", "Wheel 2"},
                                        {"DebugCamera", "Debug camera"}, {"HShifter1", "H-Shifter 1"},
                                        {"HShifter2", "H-Shifter 2"}};
    for (int set = 0; set < 7; ++set) {
        EXPECT_STREQ(input_set_ini_name(set), sections[set][0]);
        EXPECT_STREQ(input_set_display_name(set), sections[set][1]);
    }
}

TEST(InputMapSets, LiveDeadZonesAndWheelInputAreWrittenWhenChanged) {
    settings_fixture fx("input_live");
    std::string path = fx.program + "kz8pc.ini";
    // Only the second wheel's input is set, so every dead zone starts at its default.
    fx.put("kz8pc.ini", "[Wheel2]\nInput=controller\n");
    input_map_init(path.c_str());
    EXPECT_EQ(input_map_dead_zone(0, 0), 15);
    // A set that does not exist reads as 0.
    EXPECT_EQ(input_map_dead_zone(7, 0), 0);
    // The argument counts wheels, not sets: 1 is Wheel2, which is set 3 elsewhere.
    EXPECT_TRUE(input_map_wheel_as_controller(1));
    EXPECT_FALSE(input_map_wheel_as_controller(0));
    // 70 is clamped to 50 before it is stored, so the live value and the file agree.
    input_map_set_dead_zone(1, 2, 70);
    EXPECT_EQ(input_map_dead_zone(1, 2), 50);
    EXPECT_EQ(ini_value_of(path, "Controller2", "TriggerDeadzone"), "50");
    input_map_set_dead_zone(0, 0, 20);  // the first zone of a set is settable too
    EXPECT_EQ(input_map_dead_zone(0, 0), 20);
    EXPECT_EQ(ini_value_of(path, "Controller1", "LeftStickDeadzone"), "20");
    // A negative index must change nothing: zone 0 keeps the 20 set above.
    input_map_set_dead_zone(0, -1, 30);
    EXPECT_EQ(input_map_dead_zone(0, 0), 20);
    input_map_set_dead_zone(5, 0, 10);  // the H-shifters have none
    EXPECT_EQ(input_map_dead_zone(5, 0), 0);
    input_map_set_dead_zone(0, 3, 10);  // the controller has three
    // An index past the set's zones is ignored when set and reads as 0.
    EXPECT_EQ(input_map_dead_zone(0, 3), 0);
    input_map_set_wheel_input(0, true);
    EXPECT_TRUE(input_map_wheel_as_controller(0));
    // The setter takes a flag and writes it as the word that the loader reads.
    EXPECT_EQ(ini_value_of(path, "Wheel1", "Input"), "controller");
    // Leaves the global map without a file, so that later tests do not see or write this one's
    // settings.
    input_map_init("");
}

bool held_z(int vk, void*) { return vk == 'Z'; }

TEST(InputMapEval, EveryKindAgainstItsDevice) {
    GamepadState pad;
    // Buttons are one bit each by number, so only button 11 (D-pad up) is down.
    pad.buttons = 1u << 11;
    pad.axes[0] = -32768;
    pad.axes[1] = 16384;
    pad.axes[5] = 3277;
    uint8_t buttons[4] = {0, 1, 0, 0};
    // The two ends of the travel test whole-axis bindings, and -20000 tests a value inside the
    // negative half.
    int16_t axes[3] = {-32768, 32767, -20000};
    // Bits 2 and 4 together are right and down, a diagonal; a binding to either one must read as
    // pressed.
    uint8_t hats[1] = {2 | 4};
    JoystickView joy{4, 3, 1, buttons, axes, hats};
    GamepadState other;
    // Button 0 is down only on this second pad, so a binding that reads it as pressed must have
    // gone through the device list.
    other.buttons = 1;
    InputDeviceEntry devices[1] = {{&other, nullptr}};
    InputEvalContext ctx;
    ctx.gamepad = &pad;
    ctx.joystick = &joy;
    ctx.key_held = held_z;
    // Bit 2 is the mouse wheel turned down, as the two kind 7 cases below show.
    ctx.wheel_bits = 2;
    ctx.devices = devices;
    ctx.device_count = 1;

    struct Case {
        InputBinding b;
        float value;
    };
    InputBinding on_device = input_binding_button(0);
    // Device number 1 is the first entry of the list, devices[0].
    on_device.device = 1;
    InputBinding missing_device = input_binding_button(0);
    // Device number 2 has no entry, as the list holds one, and must read 0.
    missing_device.device = 2;
    // Positive values are divided by 32767 and negative ones by 32768, so both ends reach exactly
    // 1, and the opposite half reads 0. A whole axis with direction 2 runs from 0 at -32768 to 1
    // at 32767; -2 turns that round. Codes beyond the device's counts, such as button 4 of 4, axis
    // 3 of 3 or hat 1 of 1, read 0. No dead zone is applied here: 3277 still gives about 0.1.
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
    // A default context has no pad, so even a valid binding reads 0.
    EXPECT_FLOAT_EQ(input_map_eval(input_binding_button(11), InputEvalContext{}), 0.0f);
}

TEST(InputBindingText, Descriptions) {
    struct Case {
        const char* binding;
        const char* text;
    };
    // The whole-axis texts name the resting end, which is opposite to the sign in the binding:
    // "+full" rests at minus. A trigger has no name for its negative half, so the sign is added to
    // a shorter name.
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
    // This variant adds the device's name, which the plain description does not need.
    input_binding_describe_on(b, text, sizeof text);
    EXPECT_STREQ(text, "Button 1 on Desk Pedals");
    // An unbound slot gives empty text, without a dangling "on".
    input_binding_describe_on(InputBinding{}, text, sizeof text);
    EXPECT_STREQ(text, "");
}

// The wheel's state from its slot values (slots 0 steer left, 1 steer right, 2 gas, 3 brake,
// 4..15 the button bytes, 16..19 up, down, left, right): steering 1..1023 round 512, pedals 0..255,
// halves rounded away from zero, a button or d-pad slot pressed from 0.5.
TEST(WheelState, SteeringPedalsButtonsAndEveryHatPosition) {
    struct Steer {
        float left, right;
        int32_t zone;
        int32_t want;
    };
    // Steering is right minus left, scaled by 511 round 512: full right is 512 + 511 = 1023, full
    // left is 1, and equal values cancel. Left 0.6 with a 20% zone gives -255.5, which rounds away
    // from zero to -256 and so to 256, mirroring the 768 on the right.
    const Steer steers[] = {
        {0, 1, 0, 1023}, {1, 0, 0, 1}, {0, 0, 0, 512}, {0.3f, 0.3f, 0, 512},
        {0, 0.05f, 10, 512},  // inside a 10% dead zone
        {0, 0.6f, 20, 768},   // (0.6 - 0.2) / 0.8 = 0.5: 255.5 rounds to 256
        {0.6f, 0, 20, 256},
    };
    for (const Steer& k : steers) {
        float slots[25] = {};
        slots[0] = k.left, slots[1] = k.right;
        // The zones are whole percentages in the order steering, gas, brake.
        const int32_t zones[3] = {k.zone, 0, 0};
        EXPECT_EQ(wheel_state_from_slots(slots, zones).steering, k.want) << k.left << " " << k.right << " " << k.zone;
    }

    struct Pedal {
        float gas, brake;
        int32_t gas_zone, brake_zone;
        int32_t want_gas, want_brake;
    };
    // Pedals scale to 255 after their own dead zone: 0.5 gives 127.5 and rounds to 128, and 0.6
    // with a 20% zone also becomes 0.5 and 128, while the brake at 0.6 without one gives 153. In
    // the last row 0.1 gives 25.5, so 26, and 0.15 lies inside the brake's 20% zone and gives 0.
    const Pedal pedals[] = {
        {0.5f, 0, 0, 0, 128, 0}, {1, 1, 0, 0, 255, 255}, {0.6f, 0.6f, 20, 0, 128, 153},
        {0.1f, 0.15f, 0, 20, 26, 0},
    };
    for (const Pedal& k : pedals) {
        float slots[25] = {};
        slots[2] = k.gas, slots[3] = k.brake;
        const int32_t zones[3] = {0, k.gas_zone, k.brake_zone};
        const WheelPortState w = wheel_state_from_slots(slots, zones);
        EXPECT_EQ(w.gas, k.want_gas) << k.gas;
        EXPECT_EQ(w.brake, k.want_brake) << k.brake;
    }

    const int32_t no_zones[3] = {};
    for (int b = 0; b < 12; ++b) {
        float slots[25] = {};
        slots[4 + b] = 0.5f;
        // The neighbour sits just under the threshold of 0.5 and must stay released. The modulo
        // wraps the last button round to the first, so every button is tried on both sides of the
        // threshold.
        slots[4 + (b + 1) % 12] = 0.49f;
        const WheelPortState w = wheel_state_from_slots(slots, no_zones);
        for (int k = 0; k < 12; ++k) EXPECT_EQ(w.buttons[k], k == b ? 1 : 0) << b << " " << k;
        // Buttons alone must leave the hat centred.
        EXPECT_EQ(w.hat, 8);
    }

    // Bits 1 up, 2 down, 4 left, 8 right held: up and down (left and right) cancel; the hat
    // counts from up clockwise, 8 centred.
    const int32_t hat_of[16] = {8, 0, 4, 8, 6, 7, 5, 6, 2, 1, 3, 2, 8, 0, 4, 8};
    // All 16 combinations are tried. Bits 1 and 4 (up and left) give 7 and bits 1 and 8 (up and
    // right) give 1, while bits 1, 2 and 4 lose up and down to each other and leave left, 6.
    for (int bits = 0; bits < 16; ++bits) {
        float slots[25] = {};
        // A direction that is not held gets 0.3 instead of 0, so the press threshold is tested as
        // well.
        for (int d = 0; d < 4; ++d) slots[16 + d] = bits >> d & 1 ? 1.0f : 0.3f;
        EXPECT_EQ(wheel_state_from_slots(slots, no_zones).hat, hat_of[bits]) << "d-pad bits " << bits;
    }
}

TEST(InputMapEval, DeadZoneAndAxisCapture) {
    // The travel above the zone is stretched to the full range: (0.6 - 0.2) / 0.8 = 0.5, and 0.5
    // gives 0.3 / 0.8 = 0.375. A value at the edge gives 0, and one above 1 is cut to 1.
    EXPECT_FLOAT_EQ(input_dead_zone(0.6f, 0.2f), 0.5f);
    EXPECT_FLOAT_EQ(input_dead_zone(0.2f, 0.2f), 0.0f);
    EXPECT_FLOAT_EQ(input_dead_zone(1.3f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(input_dead_zone(0.5f, 0.2f), 0.375f);
    InputBinding b;
    // The arguments are joystick or pad, axis, value at rest and value now. An axis that rests at
    // one end is taken as a whole axis once it has moved about half its range: from -32768, a
    // value of 200 is enough and -100 is not.
    EXPECT_TRUE(input_binding_capture_axis(true, 3, -32768, 200, &b));
    EXPECT_EQ(b, input_binding_pack(4, 3, 2));
    EXPECT_FALSE(input_binding_capture_axis(true, 3, -32768, -100, &b));
    EXPECT_TRUE(input_binding_capture_axis(true, 1, 32767, -1, &b));
    // Resting at the positive end and moving down gives the inverted whole axis, -2.
    EXPECT_EQ(b, input_binding_pack(4, 1, -2));
    // An axis that rests in the middle is taken as one half, with the sign of the movement; 16384
    // is enough and 16383 is not.
    EXPECT_TRUE(input_binding_capture_axis(false, 2, 0, -16384, &b));
    EXPECT_EQ(b, input_binding_axis(2, -1));
    EXPECT_FALSE(input_binding_capture_axis(false, 2, 0, 16383, &b));
    // A refused capture clears the binding, so the axis captured just before does not remain in b.
    EXPECT_EQ(b.kind, 0);
}

// Pressures and press thresholds are read from axes only: pad and joystick axes are axes; buttons,
// hats, keys, the wheel and mouse moves are not.
TEST(InputBindingText, OnlyPadAndJoystickAxesAreAxes) {
    // Indexed by kind; only 2 (pad axis) and 4 (joystick axis) are true.
    const bool expected[] = {false, false, true, false, true, false, false, false, false};
    // Code and direction stay the same for each kind, so a direction alone must not make a hat or
    // a mouse move count as an axis.
    for (int kind = 0; kind < 9; ++kind)
        EXPECT_EQ(input_binding_is_axis(input_binding_pack(kind, 3, 1)), expected[kind]) << "kind " << kind;
    EXPECT_TRUE(input_binding_is_axis(input_binding_axis(1, -1)));
    EXPECT_FALSE(input_binding_is_axis(input_binding_button(1)));
}

}  // namespace

