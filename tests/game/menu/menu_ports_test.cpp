// The menus reading the game's controller ports by default: a pad's menu layout, its paging
// shoulder keys, pressures and stick through the port table over scripted pads.
#include <gtest/gtest.h>

#include "../control/control_doubles.h"
#include "game/control/control_devices.h"
#include "game/control/port_table.h"
#include "game/menu/menu_control.h"
#include "game/menu/menu_ports.h"
#include "kernel_fixture.h"

namespace kzqx_menu {
namespace {

class MenuPortsTest : public KernelTest {
public:
    void SetUp() override {
        KernelTest::SetUp();
        portTable.forget();
        connectFakeDevices();
    }
    void TearDown() override {
        KernelTest::TearDown();
        portTable.forget();
        control_set_devices(nullptr);
    }
};

TEST_F(MenuPortsTest, MenusReadTheControllerPortsByDefault) {
    setMenuPadSource(nullptr);
    EXPECT_FALSE(menuPadSource()->read(20).present);  // the ports not started: no pad
    FakeDevices& fake = fakeDevices();
    fake.pads[1].connected = true;
    fake.pads[1].pressed = 1u << 14 | 1u << 10;  // cross and L1
    fake.pads[1].pressures[2] = 255;              // up's pressure
    run([] {
        portTable.init();
        portTable.update();
    });
    PadFrame seen[2];
    run([&] {
        portTable.update();
        seen[0] = menuPadSource()->read(20);
        seen[1] = menuPadSource()->read(21);
    });
    EXPECT_FALSE(seen[0].present);
    ASSERT_TRUE(seen[1].present);
    EXPECT_EQ(seen[1].held, 0x40u | 0x2000u);  // decide and the first paging key
    EXPECT_EQ(seen[1].pressureUp, 255);
    EXPECT_EQ(seen[1].stick, 0x80);
    EXPECT_EQ(menuShoulderBits(kPadR1 | kPadL2 | kPadR2 | kPadL3), 0x10000u | 0x4000u | 0x20000u | 0x200u);
}

}  // namespace
}  // namespace kzqx_menu
