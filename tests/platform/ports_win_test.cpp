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
#include "devices/pads/gamepad.h"
#include "files/settings/input_map.h"
#include "pc/ports/control_devices_pc.h"
#include "pc/ports/pad_lib.h"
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

}  // namespace
