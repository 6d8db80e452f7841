// The Controls page's rules without a window: a binding found from device snapshots, what each
// capture cell takes, the device a binding names, refusals of keys already used, the devices a
// set reads and the live readout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/text/util.h"
#include "launcher/ui/controls_rules.h"

namespace {

using namespace controls;

// Makes a pad with just an id and a name. The tests then set the buttons and axes they need and
// count on the others being at rest.
PadState pad(uint32_t id, const char* name) {
    PadState p;
    p.id = id;
    p.name = name;
    return p;
}

// The buttons, axes and hat moved by the tests lie within these counts, so a test that uses a
// higher index has to raise them.
DeviceState device(uint32_t id, const char* name, bool wheel, bool gamepad = false) {
    DeviceState d;
    d.id = id;
    d.name = name;
    d.is_wheel = wheel;
    d.is_gamepad = gamepad;
    d.button_count = 12;
    d.axis_count = 6;
    d.hat_count = 1;
    return d;
}

// EXPECT and not ASSERT, because gtest's ASSERT macros need a function returning void. A text that
// cannot be read is therefore reported, and the test carries on with whatever b holds.
InputBinding binding(const char* text) {
    InputBinding b;
    EXPECT_TRUE(input_binding_read_slot(text, &b)) << text;
    return b;
}

// Turns a binding back into its slot text, so that one comparison covers the input, its direction
// and the device named after the @.
std::string text_of(const InputBinding& b) {
    char text[300];
    input_binding_text(b, text, sizeof text);
    return text;
}

// A held button binds only once released and pressed again; the guide button never binds; a pad
// that appears during the capture joins the baseline without binding on that look.
TEST(ControlsCapture, GamepadButtonsAndAxes) {
    DeviceSnapshot now;
    now.pads.push_back(pad(7, "Pad"));
    now.pads[0].buttons = 1u << 0;  // south held when the capture starts
    // The baseline is a copy taken while south is down. Each look compares the new state with it
    // and also updates it, so the order of the looks below matters.
    DeviceSnapshot base = now;
    EXPECT_FALSE(detect_device_input(base, now).found);
    // This look at the released button is what frees south. Without it the press further down
    // would still count as the one held from the start.
    now.pads[0].buttons = 0;
    EXPECT_FALSE(detect_device_input(base, now).found);
    now.pads[0].buttons = 1u << 5;  // guide
    EXPECT_FALSE(detect_device_input(base, now).found);
    // South and bit 3 go down in the same look, along with guide. The lowest bit that may bind
    // wins, which gives south.
    now.pads[0].buttons = (1u << 5) | (1u << 0) | (1u << 3);
    Captured c = detect_device_input(base, now);
    ASSERT_TRUE(c.found);
    EXPECT_TRUE(c.from_pad);
    EXPECT_EQ(c.id, 7u);
    EXPECT_EQ(text_of(c.binding), "button:south");

    // Axes: a nudge under a quarter of the range binds nothing; a quarter away from rest and from 0 does.
    DeviceSnapshot rest;
    rest.pads.push_back(pad(3, "Other"));
    // Here b2 is the baseline and rest, despite its name, becomes the later state. The quarter is
    // 16384 of the 65536 steps, so -16383 falls one short.
    DeviceSnapshot b2 = rest;
    rest.pads[0].axes[1] = -16383;
    EXPECT_FALSE(detect_device_input(b2, rest).found);
    rest.pads[0].axes[1] = -16384;
    c = detect_device_input(b2, rest);
    ASSERT_TRUE(c.found);
    EXPECT_EQ(text_of(c.binding), "axis:lefty-");

    // A trigger held at the start, moved less than a quarter: nothing.
    DeviceSnapshot t;
    t.pads.push_back(pad(4, "T"));
    // Travel is measured from the baseline as well as from 0: 20000 to 32767 is 12767 steps, under
    // the 16384 needed, although the trigger ends fully down.
    t.pads[0].axes[5] = 20000;
    DeviceSnapshot tb = t;
    t.pads[0].axes[5] = 32767;
    EXPECT_FALSE(detect_device_input(tb, t).found);

    // A pad plugged in during the capture.
    DeviceSnapshot later = now;
    later.pads.push_back(pad(9, "New"));
    later.pads[1].buttons = 1u << 1;
    DeviceSnapshot lb = now;
    lb.pads[0].buttons = now.pads[0].buttons;
    EXPECT_FALSE(detect_device_input(lb, later).found);
    // The detection itself added the new pad to the baseline, with its held button, so only the
    // button pressed next can bind.
    EXPECT_EQ(lb.pads.size(), 2u);
    later.pads[1].buttons = 1u << 1 | 1u << 2;
    c = detect_device_input(lb, later);
    ASSERT_TRUE(c.found);
    EXPECT_EQ(c.id, 9u);
    EXPECT_EQ(text_of(c.binding), "button:west");
}

TEST(ControlsCapture, DeviceButtonsHatsAndPedals) {
    DeviceSnapshot now;
    now.devices.push_back(device(1, "Plain pad", false, true));  // a plain gamepad: not read as a device
    now.devices.push_back(device(2, "Wheel", true, true));
    // A reference into the vector: adding another device after this line could move the elements
    // and leave w dangling.
    DeviceState& w = now.devices[1];
    w.axes[2] = -32768;  // a pedal at rest at one end
    w.buttons[4] = 1;    // held at the start
    w.hats[0] = 1;       // up held
    now.devices[0].buttons[0] = 0;
    DeviceSnapshot base = now;
    now.devices[0].buttons[0] = 1;
    EXPECT_FALSE(detect_device_input(base, now).found);

    // The pedal: half its travel is not enough, the other half is.
    w.axes[2] = -1;
    EXPECT_FALSE(detect_device_input(base, now).found);
    w.axes[2] = 0;
    Captured c = detect_device_input(base, now);
    ASSERT_TRUE(c.found);
    EXPECT_FALSE(c.from_pad);
    EXPECT_EQ(c.name, "Wheel");
    EXPECT_EQ(text_of(c.binding), "joy:axis2+full");
    // Back to rest, so that the pedal does not answer the looks that follow.
    w.axes[2] = -32768;

    // Hat: up still held gives nothing; right added gives right.
    w.hats[0] = 1 | 2;
    c = detect_device_input(base, now);
    ASSERT_TRUE(c.found);
    EXPECT_EQ(c.binding.kind, 5);
    EXPECT_EQ(c.binding.direction, 2);
    // Centring the hat in a look of its own releases up, which can then bind on the next press.
    w.hats[0] = 0;
    EXPECT_FALSE(detect_device_input(base, now).found);
    w.hats[0] = 1;
    c = detect_device_input(base, now);
    ASSERT_TRUE(c.found);
    EXPECT_EQ(c.binding.direction, 1);
    w.hats[0] = 0;
    // Called for its effect on the baseline, which has to see the hat centred; the answer is not
    // needed.
    detect_device_input(base, now);

    // Button 4 held since the start: bound only after a release.
    EXPECT_FALSE(detect_device_input(base, now).found);
    // The release must be seen by a look before the new press counts. Going from held to held
    // would find nothing.
    w.buttons[4] = 0;
    EXPECT_FALSE(detect_device_input(base, now).found);
    w.buttons[4] = 1;
    c = detect_device_input(base, now);
    ASSERT_TRUE(c.found);
    EXPECT_EQ(text_of(c.binding), "joy:button4");
    w.buttons[4] = 0;
    detect_device_input(base, now);

    // A centred axis: a half axis at a quarter range from rest.
    w.axes[0] = 16383;
    EXPECT_FALSE(detect_device_input(base, now).found);
    w.axes[0] = -16384;
    c = detect_device_input(base, now);
    ASSERT_TRUE(c.found);
    EXPECT_EQ(text_of(c.binding), "joy:axis0-");
}

// Column 0 is the device column and column 1 the keyboard and mouse. Sets 0 and 1 are controllers,
// 2 and 3 wheels, 4 the debug camera, and 5 and 6 H-shifters. A shifter has one column, which
// takes devices, keys and mouse buttons together but neither the wheel nor mouse movement.
// Movement is for rows 6 to 9 of the camera set; rows 5 and 10 check both edges.
TEST(ControlsCapture, WhatEachCellTakes) {
    struct Case {
        int set, row, column;
        bool keys, mouse, wheel, movement, devices;
    };
    const Case cases[] = {
        {0, 4, 0, false, false, false, false, true},  {0, 4, 1, true, true, true, false, false},
        {4, 6, 1, true, true, true, true, false},     {4, 9, 1, true, true, true, true, false},
        {4, 5, 1, true, true, true, false, false},    {4, 10, 1, true, true, true, false, false},
        {2, 6, 1, true, true, true, false, false},    {5, 0, 0, true, true, false, false, true},
        {6, 3, 0, true, true, false, false, true},
    };
    for (const Case& c : cases) {
        const Takes t = mapping_takes(c.set, c.row, c.column);
        EXPECT_EQ(t.keys, c.keys) << c.set << " " << c.row << " " << c.column;
        EXPECT_EQ(t.mouse_buttons, c.mouse) << c.set << " " << c.row;
        EXPECT_EQ(t.wheel, c.wheel) << c.set << " " << c.row;
        EXPECT_EQ(t.movement, c.movement) << c.set << " " << c.row;
        EXPECT_EQ(t.devices, c.devices) << c.set << " " << c.row;
    }
    // The wording follows from what the cell takes. A text passed as the last argument replaces it
    // entirely, which is how a missing SDL3.dll is announced.
    EXPECT_EQ(mapping_prompt(4, 7, 1, L""), L"Press a key, click or move the mouse... (Esc)");
    EXPECT_EQ(mapping_prompt(5, 0, 0, L""), L"Press or move on any device, press a key or click... (Esc)");
    EXPECT_EQ(mapping_prompt(0, 0, 1, L""), L"Press a key or click... (Esc)");
    EXPECT_EQ(mapping_prompt(2, 0, 0, L""), L"Press or move, on any device... (Esc)");
    EXPECT_EQ(mapping_prompt(2, 0, 0, L"No SDL3.dll (Esc)"), L"No SDL3.dll (Esc)");
    EXPECT_EQ(hotkey_prompt(0, L""), L"Press the key... (click: cancel)");
    EXPECT_EQ(hotkey_prompt(1, L""), L"Press, on any controller or device... (Esc)");
}

// The threshold grows with the display scale: 48 pixels at 96 dpi are 96 at 192 dpi, so 95 there
// is too little. When both directions move, the longer one decides, and a negative y is up: (30,
// -60) gives moveup.
TEST(ControlsCapture, MouseMovementNeedsFortyEightPixelsAtItsDpi) {
    InputBinding b;
    EXPECT_FALSE(movement_binding(47, -10, 96, &b));
    ASSERT_TRUE(movement_binding(48, -10, 96, &b));
    EXPECT_EQ(text_of(b), "mouse:moveright");
    ASSERT_TRUE(movement_binding(30, -60, 96, &b));
    EXPECT_EQ(text_of(b), "mouse:moveup");
    EXPECT_FALSE(movement_binding(0, 95, 192, &b));
    ASSERT_TRUE(movement_binding(-96, 20, 192, &b));
    EXPECT_EQ(text_of(b), "mouse:moveleft");
}

TEST(ControlsCapture, KeysInAMappingCell) {
    HotkeyKey keys[k_hotkey_count];
    for (int n = 0; n < k_hotkey_count; ++n) keys[n] = hotkey_default_key(n);
    std::wstring prompt;
    // One cell of each column in the same row. Esc cancels in both, while other keys are the
    // business of the keyboard column and are passed on by the device column.
    const Takes keyboard = mapping_takes(0, 4, 1), pad_column = mapping_takes(0, 4, 0);
    EXPECT_EQ(mapping_key(keyboard, 0x1B, keys, &prompt), KeyAnswer::cancel);
    EXPECT_EQ(mapping_key(pad_column, 0x1B, keys, &prompt), KeyAnswer::cancel);
    EXPECT_EQ(mapping_key(pad_column, 'B', keys, &prompt), KeyAnswer::pass);
    EXPECT_EQ(mapping_key(keyboard, 0x71, keys, &prompt), KeyAnswer::refuse);  // F2, the settings menu's
    EXPECT_EQ(prompt, L"The hotkey Settings menu's (Esc)");
    EXPECT_EQ(mapping_key(keyboard, 0x11, keys, &prompt), KeyAnswer::assign);  // Ctrl itself
    EXPECT_EQ(mapping_key(keyboard, 0x26, keys, &prompt), KeyAnswer::assign);  // Up: a calibration hotkey's
    EXPECT_EQ(mapping_key(keyboard, 0x0D, keys, &prompt), KeyAnswer::assign);  // Enter: its hotkey has Alt
    // With the settings hotkey cleared, F2 is free. The refusal has to look at the keys handed in
    // and not at the defaults.
    keys[0] = HotkeyKey{};
    EXPECT_EQ(mapping_key(keyboard, 0x71, keys, &prompt), KeyAnswer::assign);
}

TEST(ControlsCapture, HotkeyRefusals) {
    HotkeyKey keys[k_hotkey_count];
    InputBinding pads[k_hotkey_count];
    // Starts from the defaults of every hotkey and every set, so the refusals below name whatever
    // holds the key by default.
    for (int n = 0; n < k_hotkey_count; ++n) {
        keys[n] = hotkey_default_key(n);
        pads[n] = hotkey_default_pad(n);
    }
    InputBindingSet sets[k_sets];
    for (int s = 0; s < k_sets; ++s) input_set_defaults(s, &sets[s]);
    struct Case {
        int hotkey;
        HotkeyKey key;
        const wchar_t* refusal;
    };
    // The numbers after the key code are Ctrl, Alt and Shift, and they are part of the comparison:
    // Ctrl+F10 is taken, while Shift+F10 is free. A control's key stands without modifiers, so
    // plain K clashes with Controller 1 and Ctrl+K does not.
    const Case cases[] = {
        {0, {0x73, 0, 1, 0}, L"Alt+F4 closes the game (click: cancel)"},
        {0, {0x73, 0, 0, 0}, L"Taken by Calibration: save (click: cancel)"},
        {0, {0x79, 1, 0, 0}, L"Taken by Refresh replacement textures (click: cancel)"},
        {0, {0x79, 0, 0, 1}, L""},
        {0, {'K', 0, 0, 0}, L"Taken by Controller 1, Right stick down (click: cancel)"},
        {0, {'K', 1, 0, 0}, L""},
        {13, {'K', 0, 0, 0}, L""},  // a calibration hotkey may share a control's key
        {0, {0x71, 0, 0, 0}, L""},  // its own key
        {0, {'P', 0, 0, 0}, L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hotkey_key_refusal(c.hotkey, c.key, keys, sets), c.refusal) << c.hotkey << " " << int(c.key.code);
    }
    // An H-shifter's gate on a key.
    sets[6].bindings[3][0] = binding("key:P");
    EXPECT_EQ(hotkey_key_refusal(0, HotkeyKey{'P', 0, 0, 0}, keys, sets), L"Taken by H-Shifter 2, 3rd (click: cancel)");

    // The button is refused to hotkey 0 but not to hotkey 10. Naming a device makes it a different
    // input, so the same button on one particular wheel is free.
    EXPECT_EQ(hotkey_device_refusal(0, binding("button:dpup"), pads), L"Taken by Previous song (song changer) (Esc)");
    EXPECT_EQ(hotkey_device_refusal(10, binding("button:dpup"), pads), L"");
    EXPECT_EQ(hotkey_device_refusal(0, binding("button:dpup@Some wheel"), pads), L"");
}

// Numbers start above 0, because 0 stands for no device and is what an empty name gives. The
// spelling first registered is the one kept and shown.
TEST(ControlsDevices, ANameIsNumberedOnceIgnoringCase) {
    const uint8_t n = device_number_of("Numbered Device A");
    ASSERT_GT(n, 0);
    EXPECT_EQ(device_number_of("numbered device a"), n);
    EXPECT_EQ(device_number_of(""), 0);
    EXPECT_STREQ(input_device_name(n), "Numbered Device A");
}

TEST(ControlsDevices, WhatACapturedBindingNames) {
    DeviceSnapshot snap;
    snap.devices.push_back(device(1, "Wheel A", true));
    snap.devices.push_back(device(2, "Stick B", false));
    Captured from_pad;
    from_pad.found = true;
    from_pad.from_pad = true;
    from_pad.name = "Pad C";
    from_pad.binding = binding("button:south");
    Captured from_stick;
    from_stick.found = true;
    from_stick.id = 2;
    from_stick.name = "Stick B";
    from_stick.binding = binding("joy:button2");
    // The copy keeps the same button binding, so the results below differ by the device alone.
    Captured from_wheel = from_stick;
    from_wheel.id = 1;
    from_wheel.name = "Wheel A";

    // The first of these is the set being edited and the other is the second wheel set.
    // bind_mapping may write a device name into the first, and reports that through taken.
    InputBindingSet working, other;
    bool taken = false;
    // Controllers: any gamepad; a device by its name.
    EXPECT_EQ(text_of(bind_mapping(from_pad, 0, working, other, "", snap, &taken)), "button:south");
    EXPECT_EQ(text_of(bind_mapping(from_stick, 0, working, other, "", snap, &taken)), "joy:button2@Stick B");
    // H-shifters: always the name.
    EXPECT_EQ(text_of(bind_mapping(from_pad, 5, working, other, "", snap, &taken)), "button:south@Pad C");
    // Wheels: a gamepad by name; the set's own wheel without one; another device by name.
    EXPECT_EQ(text_of(bind_mapping(from_pad, 2, working, other, "", snap, &taken)), "button:south@Pad C");
    // Wheel A is the first wheel and so the automatic choice for this set. Its button needs no
    // name and goes on working if another wheel takes that place.
    EXPECT_EQ(text_of(bind_mapping(from_wheel, 2, working, other, "", snap, &taken)), "joy:button2");
    EXPECT_FALSE(taken);
    EXPECT_EQ(text_of(bind_mapping(from_stick, 2, working, other, "", snap, &taken)), "joy:button2@Stick B");
    // A set with a device of its own: another device is named.
    std::snprintf(working.device_name, sizeof working.device_name, "Gone Wheel");
    EXPECT_EQ(text_of(bind_mapping(from_stick, 2, working, other, "", snap, &taken)), "joy:button2@Stick B");
    // The set's own device is matched without regard to case, and its inputs then stay unnamed.
    std::snprintf(working.device_name, sizeof working.device_name, "stick b");
    EXPECT_EQ(text_of(bind_mapping(from_stick, 2, working, other, "", snap, &taken)), "joy:button2");
    EXPECT_FALSE(taken);

    // A wheel set that resolves to no device takes the first device pressed as its own.
    DeviceSnapshot sticks;
    // This snapshot has no wheel, so the automatic choice finds nothing and the set is free to
    // adopt the stick.
    sticks.devices.push_back(device(2, "Stick B", false));
    InputBindingSet fresh;
    EXPECT_EQ(text_of(bind_mapping(from_stick, 3, fresh, other, "", sticks, &taken)), "joy:button2");
    EXPECT_TRUE(taken);
    EXPECT_STREQ(fresh.device_name, "Stick B");
    // ... unless a binding of either wheel set already names it.
    InputBindingSet named;
    // The name sits in the other wheel set, yet it still keeps the stick from being adopted. The
    // binding then has to carry the name itself.
    named.bindings[0][0] = binding("joy:axis0-@Stick B");
    InputBindingSet clean;
    EXPECT_EQ(text_of(bind_mapping(from_stick, 2, clean, named, "", sticks, &taken)), "joy:button2@Stick B");
    // The flag was left true by the adoption above, so bind_mapping has to clear it when nothing
    // is taken.
    EXPECT_FALSE(taken);
    EXPECT_STREQ(clean.device_name, "");
    // Keys never name a device.
    Captured key;
    key.found = true;
    key.name = "Stick B";
    key.binding = binding("key:B");
    EXPECT_EQ(text_of(bind_mapping(key, 5, clean, other, "", snap, &taken)), "key:B");
    // Hotkeys follow the controller rule: a button on a device is tied to that device by name, and
    // a gamepad button works on any gamepad.
    EXPECT_EQ(text_of(bind_hotkey_device(from_stick)), "joy:button2@Stick B");
    EXPECT_EQ(text_of(bind_hotkey_device(from_pad)), "button:south");
}

// Both functions return an index into the snapshot's list, or -1 for none. Since entry 0 is a
// plain gamepad, the two wheels are at 1 and 2.
TEST(ControlsDevices, TheWheelsAndPadsASetReads) {
    DeviceSnapshot snap;
    snap.devices.push_back(device(1, "Pad X", false, true));
    snap.devices.push_back(device(2, "Wheel One", true));
    snap.devices.push_back(device(3, "Wheel Two", true));
    InputBindingSet w1, w2;
    // Both automatic: the first and the second wheel.
    EXPECT_EQ(wheel_for_set(snap, 2, w1, w2, ""), 1);
    // The set asked about comes first and the other wheel set second, so the two swap places for
    // Wheel 2.
    EXPECT_EQ(wheel_for_set(snap, 3, w2, w1, ""), 2);
    // Wheel 1 given the first wheel by name: Wheel 2 follows the first wheel that is not that one.
    std::snprintf(w1.device_name, sizeof w1.device_name, "Wheel One");
    EXPECT_EQ(wheel_for_set(snap, 2, w1, w2, ""), 1);
    EXPECT_EQ(wheel_for_set(snap, 3, w2, w1, "Wheel One"), 2);
    // Wheel 1 now holds the second wheel, so Wheel 2 falls back to the first. The name is given in
    // lower case to show that case does not matter.
    std::snprintf(w1.device_name, sizeof w1.device_name, "Wheel Two");
    EXPECT_EQ(wheel_for_set(snap, 3, w2, w1, "wheel two"), 1);
    // A named wheel that is not connected: none.
    std::snprintf(w1.device_name, sizeof w1.device_name, "Gone");
    EXPECT_EQ(wheel_for_set(snap, 2, w1, w2, ""), -1);
    // A wheel a binding names is not the automatic one.
    InputBindingSet plain;
    // Wheel One serves a single row through its named binding, so the automatic choice skips it
    // and takes index 2. A controller set, asked next, has no wheel at all.
    plain.bindings[3][0] = binding("joy:axis2+full@Wheel One");
    EXPECT_EQ(wheel_for_set(snap, 2, plain, w2, ""), 2);
    EXPECT_EQ(wheel_for_set(snap, 0, plain, w2, ""), -1);

    DeviceSnapshot pads;
    pads.pads.push_back(pad(1, "Wheelish"));
    pads.pads.push_back(pad(2, "Pad A"));
    pads.pads.push_back(pad(3, "Pad B"));
    // The two names are pads to leave out, compared without regard to case. Controller 1 takes the
    // first pad that remains and Controller 2 the second: without "Wheelish" they get 1 and 2. The
    // debug camera chooses as Controller 1 does, and a wheel set gets none.
    EXPECT_EQ(pad_for_set(pads, 0, "", ""), 0);
    EXPECT_EQ(pad_for_set(pads, 1, "", ""), 1);
    EXPECT_EQ(pad_for_set(pads, 0, "", "wheelish"), 1);
    EXPECT_EQ(pad_for_set(pads, 1, "WHEELISH", ""), 2);
    EXPECT_EQ(pad_for_set(pads, 4, "Wheelish", ""), 1);
    EXPECT_EQ(pad_for_set(pads, 2, "", ""), -1);
}

// Expected figures go through printf formatting too, so the rounding and the sign are those of a
// formatted number and need not be typed by hand.
std::wstring fixed(const char* format, double v) {
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    return utf8_to_wide(text);
}

TEST(ControlsReadout, GamepadSticksAndTriggersThroughTheirDeadZones) {
    DeviceSnapshot snap;
    InputBindingSet set;
    input_set_defaults(0, &set);
    // Dead zones are percentages, for the left stick, the right stick and the triggers in that
    // order.
    set.dead_zones[0] = 20;
    set.dead_zones[1] = 0;
    set.dead_zones[2] = 10;
    EXPECT_EQ(device_readout(snap, true, 0, set, {}, "", "", ""), L"No gamepad connected for Controller 1.");
    EXPECT_EQ(device_readout(snap, false, 0, set, {}, "", "", ""),
              L"SDL3.dll is missing next to the launcher: no gamepads or wheels.");
    snap.pads.push_back(pad(1, "Pad"));
    PadState& p = snap.pads[0];
    p.axes[0] = 16384;   // x 0.5, y 0.25 - length 0.559
    p.axes[1] = 8192;
    p.axes[2] = -32768;  // clamped to -1
    p.axes[4] = 32767;
    p.axes[5] = 3000;    // under the trigger dead zone
    // The dead zone works on the length of the stick's deflection, and what lies beyond it is
    // stretched back to the full range. The length 0.559 becomes (0.559 - 0.2) / 0.8 = 0.449, so k
    // is 0.803 and the stick shows +0.40 +0.20. R2 at 3000 is about 0.09, under its 10 percent,
    // and shows 0.
    const double x = 16384 / 32767.0, y = 8192 / 32767.0, l = std::sqrt(x * x + y * y), k = (l - 0.2) / 0.8 / l;
    const std::wstring expected = L"Pad\nLeft stick " + fixed("%+.2f", x * k) + L" " + fixed("%+.2f", y * k) +
                                  L"    Right stick -1.00 +0.00    L2 1.00    R2 0.00";
    EXPECT_EQ(device_readout(snap, true, 0, set, {}, "", "", ""), expected);
    // Stick inside its dead zone: both 0.
    p.axes[0] = 4000;
    p.axes[1] = -4000;
    EXPECT_NE(device_readout(snap, true, 0, set, {}, "", "", "").find(L"Left stick +0.00 +0.00"), std::wstring::npos);
    // The second controller needs a second pad; it does not share the first.
    EXPECT_EQ(device_readout(snap, true, 1, set, {}, "", "", ""), L"No gamepad connected for Controller 2.");
}

TEST(ControlsReadout, WheelRowsReadTheSetsWheel) {
    DeviceSnapshot snap;
    InputBindingSet set;
    input_set_defaults(2, &set);
    EXPECT_EQ(device_readout(snap, true, 2, set, {}, "", "", ""), L"No wheel connected for Wheel 1.");
    snap.devices.push_back(device(5, "My Wheel", true));
    DeviceState& w = snap.devices[0];
    w.axes[0] = -16384;  // steering half left
    w.axes[2] = 0;       // gas: whole axis resting at -32768, half pressed
    set.bindings[2][0] = binding("joy:axis2+full");
    set.dead_zones[0] = 10;
    // Steering loses its 10 percent and is stretched: (0.5 - 0.1) / 0.9 shows as -0.44. The pedal
    // is read over the whole axis, from -32768 up, so a raw 0 is 0.50.
    const double s = 16384 / 32767.0, steer = -(s - 0.1) / 0.9, gas = 32768 / 65535.0;
    EXPECT_EQ(device_readout(snap, true, 2, set, {}, "", "", ""),
              L"My Wheel\nSteering " + fixed("%+.2f", steer) + L"    Gas " + fixed("%.2f", gas) + L"    Brake 0.00    Clutch -");
    // A dash means the row has no binding at all. With just a key bound the clutch counts as
    // present and shows 0.00.
    set.bindings[20][1] = binding("key:C");
    EXPECT_NE(device_readout(snap, true, 2, set, {}, "", "", "").find(L"Clutch 0.00"), std::wstring::npos);
}

// A row bound to a gamepad input of a named device reads that device's gamepad state, and reads
// nothing while the device is connected without one.
TEST(ControlsReadout, WheelRowsNamingAGamepadReadItsPad) {
    InputBindingSet set;
    input_set_defaults(2, &set);
    set.bindings[2][0] = binding("axis:righttrigger+@Pad For Gas");
    struct Case {
        const char* what;
        bool pad_state;
        int16_t trigger;
        const wchar_t* gas;
    } cases[] = {
        {"the trigger fully down", true, 32767, L"Gas 1.00"},
        {"the trigger up", true, 0, L"Gas 0.00"},
        {"no gamepad state for the device", false, 32767, L"Gas 0.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceSnapshot snap;
        // The set needs a wheel of its own before any row is read, as the test above shows, even
        // though the gas comes from the other device.
        snap.devices.push_back(device(5, "My Wheel", true));
        snap.devices.push_back(device(6, "Pad For Gas", false, true));
        if (c.pad_state) {
            // The gamepad state carries the same id and name as device 6. Without it the full
            // trigger value in the last case goes nowhere, and the gas reads 0.
            snap.pads.push_back(pad(6, "Pad For Gas"));
            snap.pads.back().axes[5] = c.trigger;
        }
        const std::wstring readout = device_readout(snap, true, 2, set, {}, "", "", "");
        EXPECT_NE(readout.find(c.gas), std::wstring::npos) << wide_to_utf8(readout);
    }
}

TEST(ControlsTexts, ChooserHintsAndHeaders) {
    DeviceSnapshot snap;
    snap.devices.push_back(device(1, "Plain", false, true));
    snap.devices.push_back(device(2, "Wheel W", true, true));
    snap.devices.push_back(device(3, "Stick S", false));
    int selected = -1;
    // A plain gamepad is left out of the list, while one that is also a wheel stays. Entry 0 has
    // an empty name, which is how a set stores the automatic choice, and selected is an index into
    // this list, found without regard to case.
    std::vector<Choice> list = device_choices(snap, 2, "stick s", &selected);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].text, L"Automatic (the first wheel)");
    EXPECT_EQ(list[0].name, "");
    EXPECT_EQ(list[1].text, L"Wheel W (wheel)");
    EXPECT_EQ(list[2].text, L"Stick S");
    EXPECT_EQ(selected, 2);
    list = device_choices(snap, 3, "Old Wheel", &selected);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].text, L"Automatic (the next wheel)");
    // A stored device that is not plugged in is added at the end under its own name, so that
    // opening the chooser does not lose the setting.
    EXPECT_EQ(list[3].text, L"Old Wheel (not connected)");
    EXPECT_EQ(list[3].name, "Old Wheel");
    EXPECT_EQ(selected, 3);
    device_choices(snap, 3, "", &selected);
    EXPECT_EQ(selected, 0);

    HotkeyKey keys[k_hotkey_count];
    for (int n = 0; n < k_hotkey_count; ++n) keys[n] = hotkey_default_key(n);
    EXPECT_EQ(calibration_hint(0, keys),
              L"Analog stick center deadzone and Trigger starting travel. Also in the game's settings menu (F2), CONTROLS.");
    EXPECT_EQ(calibration_hint(3, keys),
              L"Analog stick center deadzone and Pedal starting travel. Also in the game's settings menu (F2), CONTROLS.");
    EXPECT_EQ(calibration_hint(4, keys),
              L"Analog stick center deadzone and Trigger starting travel. The debug camera: F7 in a race (the Hotkeys sub-tab).");
    // Hotkey 0 opens the settings menu and hotkey 8 moves the debug camera. When they are cleared
    // the hint drops the key in brackets, or says "its hotkey" where the sentence needs a noun.
    keys[0] = HotkeyKey{};
    keys[8] = HotkeyKey{};
    EXPECT_EQ(calibration_hint(1, keys),
              L"Analog stick center deadzone and Trigger starting travel. Also in the game's settings menu, CONTROLS.");
    EXPECT_EQ(calibration_hint(4, keys), L"Analog stick center deadzone and Trigger starting travel. The debug camera: its "
                                         L"hotkey in a race (the Hotkeys sub-tab).");
    // Just the first 44 characters are compared, so the rest of the sentence may change without
    // breaking the test.
    EXPECT_EQ(calibration_hint(5, keys).substr(0, 44), L"An H-Shifter has nothing to calibrate: its g");
    keys[0] = HotkeyKey{0x71, 1, 0, 1};
    EXPECT_NE(calibration_hint(0, keys).find(L"(Ctrl+Shift+F2)"), std::wstring::npos);

    // The arguments are the sub-tab, the set, the column and whether SDL3.dll was found; column -1
    // is the row's title. The hotkeys sub-tab, 2, has its keyboard column first, the reverse of
    // the mappings. A missing library is noted on device columns and leaves the keyboard's header
    // as it is.
    EXPECT_EQ(column_header(0, 0, 0, true), L"Gamepad");
    EXPECT_EQ(column_header(0, 2, 0, true), L"Wheel");
    EXPECT_EQ(column_header(0, 2, 0, false), L"Wheel (no SDL3.dll)");
    EXPECT_EQ(column_header(0, 5, 0, true), L"Any device, key or mouse button");
    EXPECT_EQ(column_header(0, 5, 1, true), L"");
    EXPECT_EQ(column_header(0, 4, 1, true), L"Keyboard / mouse");
    EXPECT_EQ(column_header(0, 4, -1, true), L"Control");
    EXPECT_EQ(column_header(2, 0, -1, true), L"Hotkey");
    EXPECT_EQ(column_header(2, 0, 0, false), L"Keyboard");
    EXPECT_EQ(column_header(2, 0, 1, false), L"Controller / device (no SDL3.dll)");
    EXPECT_EQ(column_header(2, 0, 1, true), L"Controller / device");

    EXPECT_EQ(binding_text(InputBinding{}), L"-");
    EXPECT_EQ(binding_text(binding("joy:button3@Wheel Q")), L"Button 3 on Wheel Q");
    EXPECT_EQ(hotkey_key_text(HotkeyKey{}), L"-");
    EXPECT_EQ(hotkey_key_text(HotkeyKey{0x1B, 0, 0, 1}), L"Shift+Esc");
}

}  // namespace
