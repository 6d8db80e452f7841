// The game's controller ports over the PC's pads and wheels through the real loading path (the
// stand-in SDL3.dll): two players on their channels, and a wheel set up and read on its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "game/control/control_devices.h"
#include "game/control/port_table.h"
#include "kernel_fixture.h"
#include "devices/osd/cockpit_osd.h"
#include "devices/pads/gamepad.h"
#include "devices/window/debug_camera.h"
#include "devices/window/window_input.h"
#include "files/settings/input_map.h"
#include "pc/menus/settings_menu.h"
#include "pc/menus/system_menu.h"
#include "pc/ports/control_devices_pc.h"
#include "pc/ports/pad_lib.h"
#include "pc/ports/usb_wheel.h"
#include "support/log_capture.h"

namespace {

class PortsOverSdl : public KernelTest {
public:
    void SetUp() override {
        KernelTest::SetUp();
        portTable.forget();
        std::ofstream(script, std::ios::binary) << "version 3 2 4\n";
        SetEnvironmentVariableA("KZ8_SDL3_SCRIPT", script.c_str());
        input_map_init("");
        control_devices_connect_pc();
    }
    void TearDown() override {
        run([this] {
            for (Control* c : {&one, &two, &wheel})
                if (c->attached) c->unbind();
        });
        KernelTest::TearDown();
        portTable.forget();
        gamepad_stop();
        pad_lib_end();
        control_set_devices(nullptr);
        SetEnvironmentVariableA("KZ8_SDL3_SCRIPT", nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    void add(const std::string& lines) { std::ofstream(script, std::ios::binary | std::ios::app) << lines; }
    // Ticks of the port table on a game thread until the condition holds. The bound is generous
    // time, not a count of ticks: on a busy machine the pad thread may poll the script late.
    template <class F>
    bool tickUntil(F done) {
        for (ULONGLONG end = GetTickCount64() + 30000; GetTickCount64() < end;) {
            bool ok = false;
            run([&] {
                portTable.update();
                ok = done();
            });
            if (ok) return true;
            Sleep(5);  // the pad thread's next poll of the script
        }
        return false;
    }

    std::string folder = make_temp_folder("ports");
    std::string script = folder + "script.txt";
    Control one, two, wheel;
};

TEST_F(PortsOverSdl, TwoPlayersAndAWheel) {
    add("add 1 gamepad Stand-in Pad\nadd 2 gamepad Second Pad\n");
    ASSERT_TRUE(gamepad_start());
    run([this] {
        portTable.init();
        one.bind(20);
        two.bind(21);
        wheel.bind(10);
    });
    ASSERT_TRUE(tickUntil([this] { return one.state == 1 && two.state == 1; }));
    EXPECT_EQ(one.type, 8);
    add("button 2 0 1\n");  // south on the second pad: cross of player 2
    ASSERT_TRUE(tickUntil([this] { return two.held() != 0; }));
    EXPECT_EQ(two.held(), kControlDecide);
    EXPECT_EQ(one.held(), 0u);
    add("button 2 0 0\naxis 1 0 32767\n");  // player 1's left stick full right
    ASSERT_TRUE(tickUntil([this] { return one.held() != 0 && two.held() == 0; }));
    EXPECT_EQ(one.held(), kControlRight);
    EXPECT_EQ(portTable.channelState(0), 1);
    EXPECT_EQ(portTable.channelState(4), 1);

    // The wheel sets up its spring, sweeps while centred and then reads its report.
    LogCapture log;
    add("add 4 wheel Stand-in Wheel\n");
    ASSERT_TRUE(tickUntil([this] { return wheel.state == 1; }));
    EXPECT_TRUE(log.contains("[enhanced] wheel 0: default spring set up (on)"));
    add("axis 4 0 -32768\n");
    ASSERT_TRUE(tickUntil([this] { return wheel.analog(0) == 1; }));
    EXPECT_EQ(wheel.type, 0x60);
    EXPECT_EQ(wheel.held(), kControlLeft);  // steering fully left
    EXPECT_EQ(wheel.analog(0), 1);
    add("remove 4\n");
    ASSERT_TRUE(tickUntil([this] { return wheel.state == 0; }));
}


// A port opens and closes only as port 0 or 1 with slot 0; a closed port is not ready.
TEST_F(PortsOverSdl, PortsOpenAndCloseBySlotZero) {
    struct Case {
        int port, slot, result;
    } cases[] = {{0, 0, 1}, {1, 0, 1}, {2, 0, 0}, {-1, 0, 0}, {0, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.port) + " " + std::to_string(c.slot));
        EXPECT_EQ(pad_port_open(c.port, c.slot, nullptr), c.result);
        EXPECT_EQ(pad_port_close(c.port, c.slot), c.result);
    }
    pad_port_open(0, 0, nullptr);
    EXPECT_EQ(pad_ready(0, 0), 1);
    EXPECT_EQ(pad_port_close(0, 0), 1);
    EXPECT_EQ(pad_ready(0, 0), 0);
}

// The clutch pedal and the H-shifter's gate of each player read from the pads through the
// bindings of kz8pc.ini, and so do the debug camera's devices.
TEST_F(PortsOverSdl, ClutchShifterAndCameraReadThePads) {
    const std::string ini = folder + "kz8pc.ini";
    std::ofstream(ini, std::ios::binary) << "[Controller1]\r\nClutch=axis:lefttrigger+\r\n"
                                            "[HShifter1]\r\nGear2=button:north\r\nReverse=button:east\r\n";
    input_map_init(ini.c_str());
    add("add 1 gamepad Stand-in Pad\n");
    ASSERT_TRUE(gamepad_start());
    auto until = [](auto done) {
        for (ULONGLONG end = GetTickCount64() + 30000; GetTickCount64() < end; Sleep(5))
            if (done()) return true;
        return false;
    };
    ASSERT_TRUE(until([] { return clutch_axis_value(0, false) == 0.0f; }));
    add("axis 1 4 16384\n");  // the left trigger half down
    ASSERT_TRUE(until([] { return clutch_axis_value(0, false) > 0.0f; }));
    EXPECT_NEAR(clutch_axis_value(0, false), 16384.0f / 32767.0f, 1e-4f);
    InputEvalContext camera;
    pad_lib_debug_camera_devices(4, &camera);
    ASSERT_NE(camera.gamepad, nullptr);
    EXPECT_EQ(camera.gamepad->axes[4], 16384);
    // Not bound: the second player's controller, the first player's wheel; no third player.
    EXPECT_EQ(clutch_axis_value(1, false), -1.0f);
    EXPECT_EQ(clutch_axis_value(0, true), -1.0f);
    EXPECT_EQ(clutch_axis_value(2, false), -1.0f);

    EXPECT_EQ(input_hshifter_gate(0), 0);  // neutral
    add("button 1 3 1\n");                // north: second gear
    ASSERT_TRUE(until([] { return input_hshifter_gate(0) == 2; }));
    add("button 1 1 1\n");  // east too: the higher gate, reverse
    ASSERT_TRUE(until([] { return input_hshifter_gate(0) == 10; }));
    add("button 1 3 0\nbutton 1 1 0\n");  // a pad's buttons do not latch
    ASSERT_TRUE(until([] { return input_hshifter_gate(0) == 0; }));
    EXPECT_EQ(input_hshifter_gate(1), -1);
    EXPECT_EQ(input_hshifter_gate(-1), -1);
    input_map_init("");
}
// Wired to the game's own menus, the free camera leaves the input to the settings menu and to
// the system menu while either is open.
TEST_F(PortsOverSdl, TheGamesMenusTakeTheInputFromTheFreeCamera) {
    debug_camera_allow(true);
    debug_camera_toggle();
    ASSERT_TRUE(debug_camera_free());
    struct Case {
        const char* what;
        void (*toggle)();
    } cases[] = {{"settings menu", settings_menu_toggle}, {"system menu", system_menu_toggle}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(debug_camera_takes_input());
        c.toggle();
        EXPECT_FALSE(debug_camera_takes_input());
        c.toggle();
    }
    EXPECT_TRUE(debug_camera_takes_input());
    debug_camera_toggle();
    debug_camera_allow(false);
}

// A wheel set's key bindings read the game window's keys: the gas pedal on a key is fully down
// while the key is held with the window focused, and up otherwise.
TEST_F(PortsOverSdl, AWheelsKeyBindingReadsTheWindowsKeys) {
    const std::string ini = folder + "kz8pc.ini";
    std::ofstream(ini, std::ios::binary) << "[Wheel1]\r\nGas=;key:G\r\n";
    input_map_init(ini.c_str());
    add("add 4 wheel Stand-in Wheel\n");
    ASSERT_TRUE(gamepad_start());
    WheelPortState state;
    for (ULONGLONG end = GetTickCount64() + 30000; !pad_port_read(0, &state) && GetTickCount64() < end;) Sleep(5);
    ASSERT_TRUE(pad_port_read(0, &state));
    const struct {
        bool focused, held;
        int gas;
    } cases[] = {{true, false, 0}, {true, true, 255}, {false, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.focused) + " " + std::to_string(c.held));
        window_input_set_focus(c.focused);
        window_input_key('G', c.held);
        ASSERT_TRUE(pad_port_read(0, &state));
        EXPECT_EQ(state.gas, c.gas);
    }
    window_input_clear_keys();
    window_input_set_focus(false);
    input_map_init("");
}

// While the adjustment panel is up, the pad's directions, cross, circle and triangle go to the
// panel: the game's record shows them released with no pressure; other buttons still reach it.
TEST_F(PortsOverSdl, TheAdjustmentPanelTakesItsButtonsFromThePad) {
    input_map_init("");
    add("add 1 gamepad Stand-in Pad\n");
    ASSERT_TRUE(gamepad_start());
    ASSERT_EQ(pad_port_open(0, 0, nullptr), 1);
    // Record bit (0: pressed) and pressure byte of cross, and the bit of start.
    const int cross_bit = 14, cross_pressure = 8 + 6, start_bit = 3;
    uint8_t record[32];
    const auto pressed = [&](int bit) { return ((record[2] | record[3] << 8) >> bit & 1) == 0; };
    add("button 1 0 1\nbutton 1 6 1\n");  // south (cross) and start held
    for (ULONGLONG end = GetTickCount64() + 30000; GetTickCount64() < end; Sleep(5)) {
        if (pad_read(0, 0, record) == 32 && pressed(cross_bit) && pressed(start_bit)) break;
    }
    ASSERT_TRUE(pressed(cross_bit) && pressed(start_bit));
    EXPECT_EQ(record[cross_pressure], 255);
    cockpit_osd_open_calibration();
    ASSERT_EQ(pad_read(0, 0, record), 32);
    cockpit_osd_reset();
    EXPECT_FALSE(pressed(cross_bit));
    EXPECT_EQ(record[cross_pressure], 0);
    EXPECT_TRUE(pressed(start_bit));
    ASSERT_EQ(pad_read(0, 0, record), 32);
    EXPECT_TRUE(pressed(cross_bit));
    pad_port_close(0, 0);
}

}  // namespace
