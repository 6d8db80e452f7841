// The menus reading the game's controller ports by default: a pad's menu layout, its paging
// shoulder keys, pressures and sticks through the port table over scripted pads; and the game's
// sound port.
#include <gtest/gtest.h>

#include <vector>

#include "../control/control_doubles.h"
#include "game/control/control_devices.h"
#include "game/control/port_table.h"
#include "game/menu/screens/menu_car.h"
#include "game/menu/screens/menu_control.h"
#include "game/menu/screens/menu_ports.h"
#include "game/menu/screens/menu_sound_game.h"
#include "game/save/game_status.h"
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
    // Right stick x and y, left stick x and y, as the report gives them.
    const uint8_t sticks[4] = {0x10, 0xF0, 0x70, 0x90};  // the left one inside its middle band
    for (int i = 0; i < 4; ++i) fake.pads[1].sticks[i] = sticks[i];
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
    EXPECT_EQ(seen[1].stick, 0x70) << "the left stick's x";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(seen[1].analog[i], sticks[i]) << "stick byte " << i;
    EXPECT_EQ(menuShoulderBits(kPadR1 | kPadL2 | kPadR2 | kPadL3), 0x10000u | 0x4000u | 0x20000u | 0x200u);
}

// The game reads the pads once a tick and the menus refresh once a field of their own: while a
// slow frame of the game is drawn, one reading stays in the ports for many of the menus' fields.
// The menu's reader takes it once: L2 read held by one tick turns a page once, not again when its
// repeat would come 31 fields on.
TEST_F(MenuPortsTest, TheMenusTakeEachReadingOfThePortsOnce) {
    FakeDevices& fake = fakeDevices();
    fake.pads[0].connected = true;
    std::vector<int> fired;
    uint32_t held = 0;
    run([&] {
        portTable.init();
        portTable.update();
        portTable.update();
        MenuControl menu;
        menu.bind(menuPadSource(), 20);
        menu.refresh();
        fake.pads[0].pressed = 1u << 8;  // L2
        portTable.update();
        for (int field = 1; field <= 45; ++field) {
            menu.refresh();
            if (menu.secondKey) fired.push_back(field);
        }
        held = menu.held();
        fake.pads[0].pressed = 0;
        portTable.update();
        menu.refresh();
        held |= menu.held() << 1;
    });
    EXPECT_EQ(held & 0x4000, 0x4000u) << "L2 held while its reading stays";
    EXPECT_EQ(held & 0x8000, 0u) << "let go at the next reading";
    EXPECT_EQ(fired, std::vector<int>{1});
}

// The menu car's camera is handed the game's pad: player 1's control (pad and wheel on channel
// 20), refreshed by the ports each tick once they run, the same control at every update.
TEST_F(MenuPortsTest, TheMenuCarsCameraIsHandedPlayerOnesPad) {
    FakeDevices& fake = fakeDevices();
    fake.pads[0].connected = true;
    fake.pads[0].pressed = 1u << 14;  // cross
    const MenuCarServices& services = menuCarServices();
    ASSERT_NE(services.pad, nullptr);
    const ::Control* pads[2] = {};
    uint32_t held = 0;
    run([&] {
        portTable.init();
        pads[0] = static_cast<const ::Control*>(services.pad());
        portTable.update();
        portTable.update();
        held = pads[0]->held();
        pads[1] = static_cast<const ::Control*>(services.pad());
    });
    ASSERT_NE(pads[0], nullptr);
    EXPECT_EQ(pads[0], pads[1]);
    EXPECT_EQ(held & kControlDecide, uint32_t(kControlDecide)) << "the pad's cross is the decide button";
}

}  // namespace
}  // namespace kzqx_menu

// The game's sound port follows the options' switches: no game status, no sound.
TEST(GameSoundPort, EffectsAndMenuMusicFollowTheOptions) {
    kzqx_menu::GameSoundPort port;
    kzqx_game::GameStatus* saved = gameStatus;
    gameStatus = nullptr;
    EXPECT_FALSE(port.effectsOn());
    EXPECT_FALSE(port.menuMusicOn());
    auto* status = new kzqx_game::GameStatus;
    status->reset();
    gameStatus = status;
    struct Case {
        int effects, music;
    } cases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const Case& c : cases) {
        status->options.values[kOptMenuSe] = c.effects;
        status->options.values[kOptMenuMusic] = c.music;
        EXPECT_EQ(port.effectsOn(), c.effects != 0);
        EXPECT_EQ(port.menuMusicOn(), c.music != 0);
    }
    // Installed, it is the port the menus' calls reach.
    kzqx_menu::SoundPort* before = kzqx_menu::soundPort();
    kzqx_menu::installGameSoundPort();
    EXPECT_NE(kzqx_menu::soundPort(), nullptr);
    EXPECT_NE(dynamic_cast<kzqx_menu::GameSoundPort*>(kzqx_menu::soundPort()), nullptr);
    kzqx_menu::setSoundPort(before);
    gameStatus = saved;
    delete status;
}
