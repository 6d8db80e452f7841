// Panels, monitors, car icons, the replay-mode sign and the replay logo as recorded strips.
#include <gtest/gtest.h>

#include <cmath>

#include "game/hud/objects/race_icon_displays.h"
#include "game/hud/objects/race_monitors.h"
#include "hud_fixture.h"
#include "settings_fixture.h"

namespace {

void expectPanelsNear(const std::vector<float>& got, const std::vector<float>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-3) << "coordinate " << i;
}

}  // namespace

TEST_F(HudObjectTest, BackPanelsAreCutBoxesNarrowingPanelsOrPictures) {
    settings_fixture f("hud_panels");
    RaceBackPanel panel;
    panel.setRect(320, 360, 78, 31);
    panel.setKind(64);
    panel.draw();
    auto s = strips();
    ASSERT_EQ(s.size(), 1u);
    // The rectangle from (281, 345), 78 x 31, its corners cut by 3.
    expectPanelsNear(s[0].xy, {284, 345, 356, 345, 281, 348, 359, 348, 281, 373, 359, 373, 284, 376, 356, 376});
    EXPECT_EQ(s[0].colour, 0x40000000u);

    // The narrowing panel on the right side of a 16:9 screen, in the player's panel colour
    // (the panels keep their alpha).
    f.read_settings("[Hud]\nColorPanels=FFFFFF\n");
    widescreen_window::race(16.0f / 9.0f, 7.0f / 3.0f);
    RaceBackPanel remote;
    remote.setRect(620, 430, 136, 30);
    remote.setAlign(5, 1);
    remote.setKind(65);
    remote.draw();
    s = strips();
    ASSERT_EQ(s.size(), 2u);
    const float e = 620 + 106 - 136, t = 400;
    expectPanelsNear(s[1].xy, {e + 3, t, e + 133, t, e, t + 3, e + 136, t + 3, e, t + 9, e + 136, t + 9, e + 20.4f, t + 30,
                               e + 115.6f, t + 30});
    EXPECT_EQ(s[1].colour, 0x40FFFFFFu);
    f.read_settings("");

    // A picture panel, stretched; other kinds draw nothing.
    usePack({picture("00no_texture", 4, 4), picture("panel_3", 16, 16)});
    RaceBackPanel picturePanel;
    picturePanel.setRect(100, 100, 40, 20);
    picturePanel.setAlign(0, 0);
    picturePanel.setKind(3);
    picturePanel.draw();
    picturePanel.setKind(70);
    picturePanel.draw();
    s = strips();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[2].xy, (std::vector<float>{100, 100, 140, 100, 100, 120, 140, 120}));
    EXPECT_EQ(s[2].uv, (std::vector<float>{0, 0, 1, 0, 0, 1, 1, 1}));
}

TEST_F(HudObjectTest, TheAcceleratorAndBrakeMonitorFallsBackToGauges) {
    usePack({picture("00no_texture", 4, 4), picture("accel_gage", 10, 50), picture("brake_gage", 10, 50)});
    RaceABMonitor m;
    m.setRect(68, 435, 30, 100);
    m.setAlign(4, 1);
    m.accel = 0.5f;
    m.brake = 1.0f;
    m.draw();
    auto s = strips();
    ASSERT_EQ(s.size(), 6u);
    // The accelerator at the right edge (98): its well, its bar half up, its gauge.
    EXPECT_EQ(s[0].xy, (std::vector<float>{98, 385, 108, 385, 98, 435, 108, 435}));
    EXPECT_EQ(s[0].colour, 0x80202020u);
    EXPECT_EQ(s[1].xy, (std::vector<float>{98, 410, 108, 410, 98, 435, 108, 435}));
    EXPECT_EQ(s[1].colour, 0x802BCC49u);
    EXPECT_EQ(s[2].xy, s[0].xy);
    EXPECT_FALSE(s[2].uv.empty());
    // The brake at the left edge, full.
    EXPECT_EQ(s[4].xy, (std::vector<float>{68, 385, 78, 385, 68, 435, 78, 435}));
    EXPECT_EQ(s[4].colour, 0x800000F0u);
}

TEST_F(HudObjectTest, TheAcceleratorAndBrakeMonitorWithItsSignsDrawsTwoColumns) {
    usePack({picture("00no_texture", 4, 4), picture("replay_sign_accel", 22, 16), picture("replay_sign_brake", 22, 16)});
    RaceABMonitor m;
    m.setRect(68, 435, 30, 100);
    m.setAlign(4, 1);
    m.brake = 0.5f;
    m.prevBrake = 0.25f;
    m.accel = 1.0f;
    m.draw();
    auto s = strips();
    ASSERT_EQ(s.size(), 8u);
    // Boxes at (68, 335) and (102, 335); signs 26 x 18 at the bottom; wells 26 x 74 above.
    EXPECT_EQ(s[0].xy, (std::vector<float>{68, 335, 98, 335, 68, 435, 98, 435}));
    EXPECT_EQ(s[0].colour, 0x40000000u);
    EXPECT_EQ(s[1].xy[0], 102.0f);
    EXPECT_EQ(s[2].xy, (std::vector<float>{70, 415, 96, 415, 70, 433, 96, 433}));  // the brake sign
    EXPECT_EQ(s[3].xy[0], 104.0f);                                                 // the accelerator sign
    EXPECT_EQ(s[4].xy, (std::vector<float>{70, 337, 96, 337, 70, 411, 96, 411}));
    EXPECT_EQ(s[4].colour, 0x80202020u);
    // The brake bar: solid to a quarter, fading to a half of the well.
    EXPECT_EQ(s[6].xy, (std::vector<float>{70, 411, 96, 411, 70, 392.5f, 96, 392.5f, 70, 374, 96, 374}));
    EXPECT_EQ(s[6].colours.at(0), 0x800000F0u);
    EXPECT_EQ(s[6].colours.at(5), 0u);
    EXPECT_EQ(s[7].colours.at(0), 0x802BCC49u);
    m.update();
    EXPECT_EQ(m.prevBrake, 0.5f);
    EXPECT_EQ(m.prevAccel, 1.0f);
}

TEST_F(HudObjectTest, TheSteeringDisplayBlursItsSignOverEightPasses) {
    RaceSteeringDisplay wheel;
    wheel.setRect(320, 420, 75, 68);
    wheel.angle = 0.5f;
    wheel.update();
    EXPECT_EQ(wheel.prevAngle, -45.0f);
    // Without the sign: the wheel style (its picture missing too, only the line).
    wheel.draw();
    EXPECT_TRUE(strips().empty());

    usePack({picture("00no_texture", 4, 4), picture("replay_sign_kzforce", 32, 32), picture("steering", 32, 32)});
    RaceSteeringDisplay sign;
    sign.setRect(320, 420, 75, 68);
    sign.angle = 0.25f;
    sign.draw();
    auto s = strips();
    // Eight faint passes of the sign, three grey marks and eight red marks.
    ASSERT_EQ(s.size(), 19u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(s[i].colour, 0x10FFFFFFu);
        EXPECT_FALSE(s[i].uv.empty());
    }
    for (int i = 8; i < 11; ++i) EXPECT_EQ(s[i].colour, 0x80C0C0C0u);
    for (int i = 11; i < 19; ++i) EXPECT_EQ(s[i].colour, 0xFF0000FFu);
}

TEST_F(HudObjectTest, TheTyreGaugeDrawsEachWheelByItsAlphaCode) {
    RaceTireWearDisplay tyres;
    tyres.setPosition(50, 50);
    tyres.draw();
    EXPECT_TRUE(strips().empty());  // no gauge picture
    usePack({picture("00no_texture", 4, 4), picture("tire_gage", 32, 32)});
    RaceTireWearDisplay shown;
    shown.setPosition(50, 50);
    shown.colours[2] = 0x80007CFCu;
    shown.warn[1] = 1;
    shown.draw();
    auto s = strips();
    ASSERT_EQ(s.size(), 8u);
    EXPECT_EQ(s[0].colour, 0x80202020u);
    EXPECT_EQ(s[3].colour, 0x800000F0u);  // wheel 1's outline warns
    EXPECT_EQ(s[4].colour, 0x80007CFCu);
    EXPECT_EQ(s[5].colour, 0x80202020u);
}

TEST_F(HudObjectTest, ACarIconShowsForItsTimeAndBlinks) {
    // The icon lies in the game's memory, where the upload names it.
    auto* icon = reinterpret_cast<uint32_t*>(memory_ + kPacketBytes);
    for (int i = 0; i < 64 * 32; ++i) icon[i] = 0x80FF0000u;
    RaceCarIconDisplay car;
    car.setRect(100, 200, 0, 0);
    car.setAlign(0, 0);
    car.visible = 1;
    car.draw();
    EXPECT_TRUE(strips().empty());  // no icon
    car.icon = icon;
    car.duration = 3.0f;
    car.elapsed = -0.0f;
    car.blink = 72;
    std::string seen;
    for (int t = 0; t < 180; t += 12) {
        const size_t before = strips().size();
        car.draw();
        seen += strips().size() > before ? '#' : '-';
        for (int i = 0; i < 12; ++i) car.update();
    }
    // 72 ticks of blinking (shown, hidden, ...), then shown for the rest of the three seconds.
    EXPECT_EQ(seen, "#-#-#-#########");
    auto s = strips();
    const size_t drawn = s.size();
    car.elapsed = 3.5f;
    car.draw();
    EXPECT_EQ(strips().size(), drawn);
    EXPECT_EQ(s.at(0).xy, (std::vector<float>{100, 200, 164, 200, 100, 232, 164, 232}));
    EXPECT_EQ(s.at(0).colour, 0x80FFFFFFu);
    // Uploaded to the top 8 KB of graphics memory (block 0x3FE0), 64 texels a row.
    auto uploads = ofKind(*list_, RVG_UPLOAD);
    ASSERT_FALSE(uploads.empty());
    RvgUploadPayload up;
    std::memcpy(&up, uploads[0].payload, sizeof up);
    EXPECT_EQ(up.block, 0x3FE0u);
    EXPECT_EQ(up.fbw, 1u);
    EXPECT_EQ(rvg_game_ptr(up.pixels, 64 * 32 * 4), reinterpret_cast<const uint8_t*>(icon));
}

TEST_F(HudObjectTest, TheBatteryGaugeFillsToItsLevel) {
    RaceCapacityMonitor battery;
    battery.setRect(620, 370, 28, 64);
    battery.setAlign(5, 1);
    battery.level = 0.5f;
    battery.draw();
    EXPECT_TRUE(strips().empty());  // not a hybrid
    battery.hybrid = 1;
    battery.draw();
    auto s = strips();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].xy, (std::vector<float>{592, 306, 620, 306, 592, 370, 620, 370}));
    EXPECT_EQ(s[1].xy, (std::vector<float>{594, 308, 618, 308, 594, 368, 618, 368}));
    // No sign: the bar takes (64 - 6) x 0.5 = 29 of the height, in the empty colour.
    EXPECT_EQ(s[2].xy, (std::vector<float>{594, 337, 618, 337, 594, 366, 618, 366}));
    EXPECT_EQ(s[2].colour, 0x80401A8Cu);
    battery.state = 1.0f;
    battery.draw();
    EXPECT_EQ(strips().back().colour, 0x80CC4600u);
}

TEST_F(HudObjectTest, TheReplayModeSignShowsItsPicturesSideBySide) {
    usePack({picture("00no_texture", 4, 4), picture("replay_mode_l2", 8, 16), picture("replay_mode_broadcast", 32, 16),
             picture("replay_mode_r2", 8, 16), picture("replay_mode_driver", 16, 16)});
    RaceReplayModeDisplay sign;
    sign.setPosition(100, 50);
    sign.setAlign(0, 0);
    sign.setMode(2);
    EXPECT_EQ(sign.modePicture, hudPictureOrNull("replay_mode_broadcast"));
    sign.setMode(9);
    EXPECT_EQ(sign.modePicture, hudPictureOrNull("replay_mode_driver"));
    sign.setMode(2);
    sign.draw();
    EXPECT_TRUE(strips().empty());  // no time left
    sign.timer = 0.25f;
    sign.draw();
    auto s = strips();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].xy[0], 100.0f);
    EXPECT_EQ(s[1].xy[0], 108.0f);
    EXPECT_EQ(s[2].xy[0], 140.0f);
    EXPECT_EQ(s[0].colour, 0x20FFFFFFu);  // alpha 4 x 0.25^2 = 0.25 of 128
    for (int i = 0; i < 20; ++i) sign.update();
    EXPECT_EQ(sign.timer, 0.0f);
}

TEST_F(HudObjectTest, TheReplayLogoWaitsFadesInStaysAndFadesOut) {
    RaceDisplayLogoFader logo;
    // The ticks until the state changes.
    auto ticksInState = [&]() {
        const int state = logo.state;
        int ticks = 0;
        while (logo.state == state && ticks < 5000) {
            logo.update();
            ++ticks;
        }
        return ticks;
    };
    EXPECT_EQ(ticksInState(), 1);    // the first tick sets the wait up and counts in it
    EXPECT_EQ(ticksInState(), 180);  // three seconds of waiting in all
    EXPECT_EQ(logo.state, 2);
    EXPECT_NEAR(ticksInState(), 121, 1);  // two seconds of fading in, 1/120 a tick
    EXPECT_EQ(logo.state, 3);
    EXPECT_EQ(logo.alpha, 1.0f);
    EXPECT_EQ(ticksInState(), 1801);  // thirty seconds shown
    EXPECT_NEAR(ticksInState(), 121, 1);
    EXPECT_EQ(logo.state, 5);
    EXPECT_EQ(logo.alpha, 0.0f);
    EXPECT_EQ(ticksInState(), 1);
    EXPECT_EQ(logo.state, 1);
    EXPECT_EQ(logo.timer, 1800);  // thirty seconds until it fades in again

    usePack({picture("00no_texture", 4, 4), picture("kz_logo_mini", 40, 20), picture("kz_qline_logo_mini", 30, 20)});
    logo.alpha = 0.5f;
    logo.draw();
    widescreen_window::race(16.0f / 9.0f, 7.0f / 3.0f);
    RaceDisplayLogoFader alt;
    alt.altLogo = 1;
    alt.alpha = 1.0f;
    alt.draw();
    auto s = strips();
    ASSERT_EQ(s.size(), 2u);
    // The right edge at 620 and the bottom at 420; moved out with the side on a wide screen.
    EXPECT_EQ(s[0].xy, (std::vector<float>{580, 400, 620, 400, 580, 420, 620, 420}));
    EXPECT_EQ(s[0].colour, 0x40808080u);
    EXPECT_NEAR(s[1].xy[0], 620.0f + 106.6667f - 30.0f, 1e-3);
}
