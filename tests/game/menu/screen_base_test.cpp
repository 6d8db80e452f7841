// The screen base: the developer's pause combination, the renderer's zoom spring and the menu
// music helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/screens/menu_control.h"
#include "game/menu/screens/menu_screen.h"
#include "menu_fixture.h"

namespace kzqx_menu {
namespace {

constexpr uint32_t kCombo = 0x20000 | 0x4000 | 0x4, kL3 = 0x200;

struct SecondPad : PadSource {
    PadFrame second{true};
    PadFrame read(int channel) override { return channel == 21 ? second : PadFrame{true}; }
};

SecondPad* g_pad = nullptr;
RenderBase* g_renderer = nullptr;
std::vector<std::string> g_fields;

// Each field waited: note whether the renderer is frozen; the combination is let go on the
// first field and pressed again on the fourth.
void scriptedField(int) {
    g_fields.push_back(g_renderer->frozen ? "frozen" : "running");
    size_t n = g_fields.size();
    g_pad->second.held = n == 1 ? kCombo : n == 4 ? kCombo | kL3 : 0;
}

TEST(ScreenBase, PauseCombinationFreezesTheRendererUntilPressedAgain) {
    SecondPad pad;
    RenderBase renderer;
    ControlBase control;
    g_pad = &pad;
    g_renderer = &renderer;
    g_fields.clear();
    setFieldWaiter(scriptedField);
    control.attachPads(&pad);
    control.second.refresh();
    pad.second.held = kCombo;  // held without the press: nothing
    control.second.refresh();
    control.pauseOnCombo(renderer);
    EXPECT_TRUE(g_fields.empty());
    pad.second.held = kCombo | kL3;
    control.second.refresh();
    control.pauseOnCombo(renderer);
    EXPECT_EQ(g_fields, (std::vector<std::string>{"frozen", "frozen", "frozen", "frozen", "frozen"}));
    EXPECT_EQ(renderer.frozen, 0);
    control.detachPads();
    setFieldWaiter(nullptr);
}

TEST(ScreenBase, ZoomSettlesWithinOneToTwo) {
    struct Case {
        float target, settles;
    };
    for (Case k : {Case{3.0f, 2.0f}, Case{0.5f, 1.0f}, Case{1.5f, 1.5f}}) {
        RenderBase renderer;
        renderer.zoomTarget = k.target;
        for (int i = 0; i < 600; ++i) {
            renderer.stepZoom();
            ASSERT_GE(renderer.zoom, 1.0f);
            ASSERT_LE(renderer.zoom, 2.0f);
        }
        EXPECT_NEAR(renderer.zoom, k.settles, 1e-3f) << k.target;
    }
}

TEST(ScreenBase, MenuMusicFollowsTheOptionAndKeepsAPlayingSong) {
    RecordedSound sound;
    setSoundPort(&sound);
    startMenuBgm(5, 0, 1.0f);
    playMenuMusic(6, 2, 0.5f);
    EXPECT_EQ(sound.volumeKind, 1);
    sound.musicOn = false;
    startMenuBgm(7, 0, 1.0f);
    EXPECT_EQ(sound.plays, (std::vector<std::string>{"5 0 1.000000 keep", "6 2 0.500000 start"}));
    // Pages choose their music through the same start.
    sound.musicOn = true;
    PageMusic chooser;
    chooser.choose("map_world");
    chooser.choose("map_world");
    chooser.choose("unknown");
    EXPECT_EQ(sound.plays.back(), "5 0 1.000000 keep");
    EXPECT_EQ(sound.music, (std::vector<int>{5, 6, 5, -1}));
    setSoundPort(nullptr);
}

}  // namespace
}  // namespace kzqx_menu
