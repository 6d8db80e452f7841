// The debug camera's switches and its controls read from the [DebugCamera] bindings: the hotkey
// only where a race allows it, the Lock and toggle actions acting once per press, the record of
// keys, mouse movement and wheel notches, and nothing while a menu is open.
#include <gtest/gtest.h>

#include <string>

#include "devices/window/debug_camera.h"
#include "devices/window/window_input.h"
#include "files/settings/input_map.h"
#include "files/settings/settings.h"
#include "files/settings/settings_menu_notice.h"
#include "settings_fixture.h"
#include "support/log_capture.h"

namespace {

// Stands in for the menu state. The camera asks for it through the menus_open callback, so a test
// can open or close the menu between two frames.
bool g_menus_open = false;
bool menus_open() { return g_menus_open; }

// A controller on port 0 with the given buttons held.
GamepadState g_pad;
void pad_devices(int, InputEvalContext* out) {
    *out = InputEvalContext{};
    // Hands out a pointer to g_pad, so a test changes the held buttons by writing g_pad before its
    // next frame.
    out->gamepad = &g_pad;
}
// Gets the button's bit from the same binding text a settings file would use: the parsed code is
// the bit's index in GamepadState::buttons.
uint32_t button_bit(const char* text) {
    InputBinding b;
    EXPECT_TRUE(input_binding_parse(text, &b));
    return 1u << b.code;
}

// The camera, the key state and the bindings are global, so each test starts from cleared keys, a
// closed menu and an allowed camera that is still off, and TearDown takes the camera's sources
// away again.
class DebugCameraTest : public testing::Test {
public:
    void SetUp() override {
        // The section names no bindings, so the keys pressed in these tests are the ones that
        // apply when the file sets none.
        fx.put("kz8pc.ini", "[DebugCamera]\n");
        input_map_init((fx.program + "kz8pc.ini").c_str());
        window_input_clear_keys();
        g_menus_open = false;
        DebugCameraSources sources;
        sources.menus_open = menus_open;
        debug_camera_connect(sources);
        debug_camera_reset_controls();
        debug_camera_allow(true);
    }
    void TearDown() override {
        window_input_clear_keys();
        debug_camera_allow(false);
        debug_camera_connect(DebugCameraSources{});
        input_map_init("");
    }
    // One call stands for one game frame. Key presses, mouse movement and wheel notches are
    // measured from one update to the next, so an extra call or a missing one changes what a test
    // sees.
    DebugCameraControls frame() {
        DebugCameraControls k;
        debug_camera_update(&k);
        return k;
    }
    settings_fixture fx{"debug_camera"};
};

TEST_F(DebugCameraTest, TheHotkeyTurnsItOnAndOffOnlyWhereAllowed) {
    LogCapture log;
    debug_camera_allow(false);
    debug_camera_toggle();
    EXPECT_FALSE(debug_camera_on());
    EXPECT_FALSE(log.contains("debug camera:"));

    debug_camera_allow(true);
    debug_camera_toggle();
    EXPECT_TRUE(debug_camera_on());
    EXPECT_TRUE(debug_camera_free());
    EXPECT_TRUE(debug_camera_takes_input());
    EXPECT_TRUE(log.contains("debug camera: on"));
    EXPECT_EQ(settings_menu_notice_current().text, "DEBUG CAMERA ENABLED");
    EXPECT_EQ(settings_menu_notice_current().duration_ms, 2000u);
    // An open menu only takes the input away. The camera stays on, which is why the next toggle
    // turns it off.
    g_menus_open = true;
    EXPECT_FALSE(debug_camera_takes_input());
    g_menus_open = false;
    debug_camera_toggle();
    EXPECT_FALSE(debug_camera_on());
    EXPECT_TRUE(log.contains("debug camera: off"));
    EXPECT_EQ(settings_menu_notice_current().text, "DEBUG CAMERA DISABLED");

    // Disallowing (a race ends) turns it off.
    debug_camera_toggle();
    debug_camera_allow(false);
    EXPECT_FALSE(debug_camera_on());
}

TEST_F(DebugCameraTest, TheRecordTakesKeysMouseMovementAndWheelNotches) {
    debug_camera_toggle();
    EXPECT_EQ(frame().lookRightCounts, 0);  // the first frame has no totals to compare with
    window_input_key('W', true);
    window_input_key('A', true);
    window_input_key('E', true);
    window_input_key(0x21, true);  // Page Up
    window_input_raw_mouse(7, -3);
    window_input_wheel(120);  // two notches up
    window_input_wheel(120);
    DebugCameraControls k = frame();
    EXPECT_EQ(k.moveForward, 1.0f);
    EXPECT_EQ(k.moveRight, -1.0f);
    EXPECT_EQ(k.moveUp, 1.0f);
    EXPECT_EQ(k.fieldOfView, 1.0f);
    EXPECT_EQ(k.lookRightCounts, 7);
    EXPECT_EQ(k.lookUpCounts, 3);  // the mouse moved up
    EXPECT_EQ(k.lookRight, 0.0f);  // look levels come from sticks only
    EXPECT_EQ(k.speedNotches, 2);
    EXPECT_EQ(k.speed, 0.0f);  // the wheel gives notches, not a level
    // S joins W, which is still held, and the two cancel out: 1 - 1 = 0.
    window_input_key('S', true);
    window_input_raw_mouse(-2, 5);
    window_input_wheel(-120);
    k = frame();
    EXPECT_EQ(k.moveForward, 0.0f);
    // The record holds the movement since the last frame, not the running total: the total is now
    // 7 - 2 = 5, but the frame reports -2. Raw mouse y grows downwards, so its +5 becomes -5 for
    // looking up.
    EXPECT_EQ(k.lookRightCounts, -2);
    EXPECT_EQ(k.lookUpCounts, -5);
    EXPECT_EQ(k.speedNotches, -1);
}

TEST_F(DebugCameraTest, TheControllersShouldersChangeTheSpeed) {
    DebugCameraSources sources;
    // These sources replace the ones from SetUp, so the menu callback has to be given again beside
    // the controller.
    sources.menus_open = menus_open;
    sources.devices = pad_devices;
    debug_camera_connect(sources);
    debug_camera_toggle();
    g_pad = GamepadState{};
    g_pad.buttons = button_bit("button:leftshoulder");
    EXPECT_EQ(frame().speed, -1.0f);  // Slower
    g_pad.buttons = button_bit("button:rightshoulder") | button_bit("button:dpdown");
    DebugCameraControls k = frame();
    EXPECT_EQ(k.speed, 1.0f);  // Faster
    EXPECT_EQ(k.fieldOfView, -1.0f);
    g_pad = GamepadState{};
}

TEST_F(DebugCameraTest, LockHeldDownTogglesOnceAndStopsTheRecord) {
    LogCapture log;
    debug_camera_toggle();
    window_input_key('W', true);
    window_input_key('F', true);
    // F stays down for all five frames. A lock that flipped on each frame would also end up locked
    // after five, so it is the check inside the loop that catches it: the second frame would
    // already move forward.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(frame().moveForward, 0.0f);
    EXPECT_FALSE(debug_camera_free());
    EXPECT_TRUE(debug_camera_on());
    EXPECT_EQ(settings_menu_notice_current().text, "DEBUG CAMERA LOCKED");
    EXPECT_TRUE(log.contains("debug camera: locked (the players drive)"));
    window_input_key('F', false);
    // This frame runs with F up, so that the next press counts as a new one.
    frame();
    window_input_key('F', true);
    // W has been held since the start, so the frame that unlocks the camera already moves it.
    EXPECT_EQ(frame().moveForward, 1.0f);
    EXPECT_TRUE(debug_camera_free());
    EXPECT_EQ(settings_menu_notice_current().text, "DEBUG CAMERA UNLOCKED");
    // The hotkey turns a locked camera on again unlocked.
    window_input_key('F', false);
    frame();
    window_input_key('F', true);
    frame();
    // The camera is locked here. The first toggle turns it off and the second turns it on again,
    // without the lock.
    debug_camera_toggle();
    debug_camera_toggle();
    EXPECT_TRUE(debug_camera_free());
}

TEST_F(DebugCameraTest, TheToggleActionsFlipTheirSettingsOncePerPress) {
    debug_camera_toggle();
    // Expectations are relative to the starting values, so the test does not depend on what the
    // settings were before.
    const bool look = settings_camera_y_look(), ground = settings_camera_ground();
    window_input_key('Y', true);
    window_input_key('G', true);
    frame();
    frame();
    EXPECT_EQ(settings_camera_y_look(), !look);
    EXPECT_EQ(settings_camera_ground(), !ground);
    // Both keys went down in the same frame, and the notice left showing is the one for ground
    // collision.
    EXPECT_EQ(settings_menu_notice_current().text,
              !ground ? "DEBUG CAMERA GROUND COLLISION ON" : "DEBUG CAMERA GROUND COLLISION OFF");
    window_input_key('Y', false);
    frame();
    window_input_key('Y', true);
    frame();
    EXPECT_EQ(settings_camera_y_look(), look);
    EXPECT_EQ(settings_menu_notice_current().text, look ? "DEBUG CAMERA Y-AXIS LOOK ON" : "DEBUG CAMERA Y-AXIS LOOK OFF");
    // Y was pressed twice and is back at its starting value, but G only once, so the ground
    // setting is put back by hand.
    settings_set_camera_ground(ground);
}

TEST_F(DebugCameraTest, AnOpenMenuLeavesTheRecordEmptyAndTheLockAlone) {
    debug_camera_toggle();
    // Gives the mouse totals a starting point, so that the zero checked below comes from the open
    // menu and not from a first frame.
    frame();
    g_menus_open = true;
    window_input_key('W', true);
    window_input_key('F', true);
    window_input_raw_mouse(9, 9);
    DebugCameraControls k = frame();
    EXPECT_EQ(k.moveForward, 0.0f);
    EXPECT_EQ(k.lookRightCounts, 0);
    EXPECT_TRUE(debug_camera_free());
    // The movement made while the menu was open is not carried into the next frame.
    g_menus_open = false;
    // F goes up before the menu-free frame, so the press made under the menu does not reach the
    // lock there.
    window_input_key('F', false);
    EXPECT_EQ(frame().lookRightCounts, 0);
}

}  // namespace
