// The round meters drawn into a recorded frame from made-up values: the needle's eight smeared
// copies at the value's angles about the dial's centre, the sub-pixel passes that leave the
// drawing origin where it was, the ring's eight passes, and the boost meter hidden without boost.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/dynamics/car_params.h"
#include "game/file/texture_set.h"
#include "game/fonts/font_dict.h"
#include "text_capture.h"
#include "game/hud/objects/hud_draw.h"
#include "game/hud/objects/race_meters.h"
#include "game/hud/objects/race_message_display.h"
#include "game/hud/scales/meter_ring.h"
#include "game/hud/scales/meter_scale.h"
#include "hud_frame_fixture.h"
#include "settings_fixture.h"

namespace {

class RaceMetersTest : public HudFrameTest {};

constexpr double kMeterRad = 3.14159265358979 / 180.0;
// The needle: a thin quad from its tail (0) to its tip (1), drawn as one strip.
const std::vector<float> kNeedleQuad = {1.0f, 0.01f, 0.0f, 0.02f, 1.0f, -0.01f, 0.0f, -0.02f};

// The needle's ends on the screen for an angle: the dial centre plus the inner and outer
// fractions of the radius along the angle.
void expectNeedleAt(const HudDraw& d, double cx, double cy, double radius, double inner, double outer, double angle) {
    float x0, y0, x1, y1;
    HudFrameTest::stripPoint(d, 0.0f, 0.0f, &x0, &y0);
    HudFrameTest::stripPoint(d, 1.0f, 0.0f, &x1, &y1);
    const double c = std::cos(angle * kMeterRad), s = std::sin(angle * kMeterRad);
    EXPECT_NEAR(x0, cx + radius * inner * c, 2e-3);
    EXPECT_NEAR(y0, cy + radius * inner * s, 2e-3);
    EXPECT_NEAR(x1, cx + radius * outer * c, 2e-3);
    EXPECT_NEAR(y1, cy + radius * outer * s, 2e-3);
}

TEST_F(RaceMetersTest, TheNeedleShowsTheValueAndSmearsItsMove) {
    // The on-board speedometer in its set's place (anchored right and bottom), on a 240 km/h
    // scale, without a dial picture: the dial's centre is (290 - 170 + 85, 436 - 110 + 55 + 23).
    RaceOnboardSpeedmeter& m = make<RaceOnboardSpeedmeter>();
    m.setRect(290, 436, 170, 110);
    m.setAlign(1, 1);
    m.setScale(false, 240.0f);
    ASSERT_EQ(m.top, 240.0f);
    const double cx = 205.0, cy = 404.0, start = 72.5 + 90.0, end = 287.5 + 90.0;
    struct Case {
        float value;
        double angle;
    };
    const Case cases[] = {
        {120.0f, (start + end) / 2.0},
        {1000.0f, start + (end - start) * 248.0 / 240.0},  // stops at the top + 8
        {-30.0f, start},
    };
    double previous = 0.0;
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value);
        m.setValue(c.value);
        const uint64_t originBefore = rvgContext.context[GS_XYOFFSET];
        m.drawNeedle();
        const auto strips = kindOf(drawsSince(), RVG_STRIP);
        ASSERT_EQ(strips.size(), 8u);
        EXPECT_NEAR(m.needleAngle, c.angle, 1e-3);
        // The first frame draws its eight copies at one angle; later ones an eighth of the
        // move apart, on from the new angle.
        const double step = first ? 0.0 : (c.angle - previous) * 0.125;
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(testing::Message() << "pass " << i + 1);
            expectNeedleAt(strips[size_t(i)], cx, cy, 75.0, -0.1, 0.95, c.angle + (i + 1) * step);
            EXPECT_EQ(stripXY(strips[size_t(i)]), kNeedleQuad);
            EXPECT_EQ(strips[size_t(i)].alpha, 100u | uint64_t(16) << 32);  // fixed alpha 0.125
        }
        // Each pass is shifted by the next sub-pixel offset (x in 1/16, y in 1/16 pixels); the
        // eight come back to the origin.
        const int expectX[8] = {0, 8, 0, 8, 0, 8, 0, 8}, expectY[8] = {0, 0, 8, 8, 4, 4, 12, 12};
        const int64_t x0 = int64_t(strips[0].xyOffset & 0xFFFF), y0 = int64_t((strips[0].xyOffset >> 32) & 0xFFFF);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(int64_t(strips[size_t(i)].xyOffset & 0xFFFF) - x0, expectX[i]);
            EXPECT_EQ(int64_t((strips[size_t(i)].xyOffset >> 32) & 0xFFFF) - y0, expectY[i]);
        }
        EXPECT_EQ(rvgContext.context[GS_XYOFFSET], originBefore);
        EXPECT_EQ(rvgContext.context[GS_ALPHA], 68u | uint64_t(128) << 32);
        previous = c.angle;
        first = false;
    }
}

TEST_F(RaceMetersTest, TheRingDrawsInEightPassesFromItsOwnBuffers) {
    RaceOnboardSpeedmeter& m = make<RaceOnboardSpeedmeter>();
    m.setRect(290, 436, 170, 110);
    m.setScale(false, 240.0f);  // 24 dashes of 10 km/h
    m.drawNeedle();
    EXPECT_TRUE(kindOf(drawsSince(), RVG_MODEL).empty());  // no ring built yet
    m.buildRing();
    ASSERT_TRUE(m.ringBuilt());
    EXPECT_EQ(m.ringBuffer, 0);
    const uint32_t ring = rvg_game_ref(m.ringModel);
    m.drawNeedle();
    const auto models = kindOf(drawsSince(), RVG_MODEL);
    // 24 dashes of 6 vertices fill three batches: three parts a pass.
    ASSERT_EQ(models.size(), 24u);
    for (const HudDraw& d : models) {
        const auto* p = reinterpret_cast<const RvgModelPayload*>(d.command.payload);
        EXPECT_EQ(p->part.model, ring);
        EXPECT_EQ(p->part.rgb_scale, 255.0f);
        EXPECT_EQ(d.alpha, 104u | uint64_t(16) << 32);
    }
    // A rebuild goes to the other buffer, so that the ring drawn this frame is left alone.
    m.buildRing();
    EXPECT_EQ(m.ringBuffer, 1);
    EXPECT_NE(rvg_game_ref(m.ringModel), ring);
}

TEST_F(RaceMetersTest, ColoursChangedInTheSettingsShowAtOnce) {
    settings_fixture f("hud_meter_colours");
    f.read_settings("");
    RaceOnboardSpeedmeter& m = make<RaceOnboardSpeedmeter>();
    m.setRect(290, 436, 170, 110);
    m.setScale(false, 240.0f);
    m.buildRing();
    EXPECT_EQ(m.builtMark, 0x80808068u);
    EXPECT_EQ(m.builtRed, 0x800000F0u);
    m.drawNeedle();
    auto strips = kindOf(drawsSince(), RVG_STRIP);
    ASSERT_FALSE(strips.empty());
    EXPECT_EQ(stripColour(strips[0]), 0xFF0000C0u);
    // The marks' colour changes: the ring is built again, into its other buffer, before it draws.
    f.read_settings("[Hud]\nColorMeterMarks=00FF00\nColorNeedle=102030\n");
    m.drawNeedle();
    EXPECT_EQ(m.ringBuffer, 1);
    EXPECT_EQ(m.builtMark, 0x8000FF00u);
    EXPECT_EQ(m.builtRed, 0x800000F0u);
    const auto draws = drawsSince();
    const auto models = kindOf(draws, RVG_MODEL);
    ASSERT_FALSE(models.empty());
    EXPECT_EQ(reinterpret_cast<const RvgModelPayload*>(models[0].command.payload)->part.model, rvg_game_ref(m.ringModel));
    strips = kindOf(draws, RVG_STRIP);
    ASSERT_FALSE(strips.empty());
    EXPECT_EQ(stripColour(strips[0]), 0xFF302010u);
    // Unchanged colours leave the ring as it is.
    m.drawNeedle();
    EXPECT_EQ(m.ringBuffer, 1);
    f.read_settings("");
}

TEST_F(RaceMetersTest, TheBoostMeterStaysHiddenWithoutBoost) {
    RaceBoostmeter& b = make<RaceBoostmeter>();
    b.setRect(530, 436, 72, 64);
    b.setValue(1.5f);
    b.draw(nullptr);
    b.drawNeedle();
    EXPECT_TRUE(drawsSince().empty());
    b.shown = true;
    b.drawNeedle();
    EXPECT_EQ(kindOf(drawsSince(), RVG_STRIP).size(), 8u);
    EXPECT_NEAR(b.needleAngle, 45.0 + (290.32 - 45.0) * 0.75, 1e-3);
}

TEST_F(RaceMetersTest, TachometerDialsFollowTheCarsEngine) {
    struct Case {
        uint16_t revLimit;
        bool has14;
        const char* dial;
        float top, step;
        int dashes;
    };
    const Case cases[] = {
        {7600, true, "rev_09", 9000.0f, 500.0f, 18},
        {16600, true, "rev_18", 18000.0f, 1000.0f, 18},
        {12600, true, "rev_14", 14000.0f, 1000.0f, 14},
        {12600, false, "rev_18", 18000.0f, 1000.0f, 18},  // the "14" dial missing: the next one
        {3000, true, "rev_06", 6000.0f, 500.0f, 12},
    };
    std::vector<HudTestPicture> dials;
    for (const char* suffix : {"06", "07", "08", "09", "10", "11", "12", "18"}) dials.push_back({std::string("rev_") + suffix, 170, 110});
    void* without14 = makePack(dials);
    dials.push_back({"rev_14", 170, 110});
    void* with14 = makePack(dials);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rev limit " << c.revLimit << " has14 " << c.has14);
        dynamics::CarDynamicsParams params;
        std::memset(&params, 0, sizeof params);
        params.engine.revLimitRpm = c.revLimit;
        params.gearbox.shiftRpm[0] = uint16_t(c.revLimit - 600);
        const MeterScale scale = selectMeterScale(params, 0);
        RaceOnboardTachometer& t = make<RaceOnboardTachometer>();
        t.pictures = c.has14 ? with14 : without14;
        t.setTop(float(scale.tachometerTop));
        t.meter.redFrom = float(scale.redZone);
        t.meter.buildRing();
        EXPECT_EQ(t.meter.picture, findTexture(t.pictures, c.dial));
        EXPECT_EQ(t.meter.top, c.top);
        EXPECT_EQ(t.meter.step, c.step);
        EXPECT_EQ(t.meter.dashFraction, 0.85f);
        MeterRingShape ring;
        ring.top = t.meter.top;
        ring.step = t.meter.step;
        EXPECT_EQ(meterRingDashes(ring), c.dashes);
        EXPECT_TRUE(t.meter.ringBuilt());
    }
}

// Each round tachometer at a place anchored left and bottom, its dial picture at the drawn size:
// the dial over the rectangle, the glyph at the rectangle's middle plus the set's offset, the
// needle about the middle plus the set's centre offset, at half of a 9000 rpm scale.
TEST_F(RaceMetersTest, TheTachometersDrawTheirDialGlyphAndNeedleAtTheirSetsPlace) {
    struct Case {
        const char* dial;
        bool remote;
        int w, h;
        float glyphX, glyphY;             // the glyph's offset from the rectangle's middle
        double cx, cy, radius, inner, outer, start, end;
    };
    const Case cases[] = {
        {"rev_09", false, 170, 110, -10.0f, -15.0f, 0.0, 23.0, 75.0, -0.2, 0.95, 72.5, 287.5},
        {"revb_09", true, 160, 140, -2.0f, 28.0f, 3.0, 4.0, 73.0, 0.38, 0.9, 29.85, 238.34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dial);
        RaceRoundTachometerBase& t = c.remote ? static_cast<RaceRoundTachometerBase&>(make<RaceRemoteTachometer>())
                                              : static_cast<RaceRoundTachometerBase&>(make<RaceOnboardTachometer>());
        t.pictures = makePack({{c.dial, c.w, c.h}});
        t.setRect(350, 436, c.w, c.h);
        t.setAlign(0, 1);
        t.setTop(9000.0f);
        t.setValue(4500.0f);
        const float left = 350.0f, topY = 436.0f - float(c.h), midX = left + float(c.w / 2), midY = topY + float(c.h / 2);
        for (uint8_t flag : {0, 1}) {
            t.glyph = flag;
            clearRuns();
            t.draw(nullptr);
            const auto strips = kindOf(drawsSince(), RVG_STRIP);
            ASSERT_EQ(strips.size(), 1u);  // the dial, stretched over the meter's rectangle
            EXPECT_EQ(stripXY(strips[0]), (std::vector<float>{left, topY, left + float(c.w), topY, left, 436.0f,
                                                              left + float(c.w), 436.0f}));
            ASSERT_EQ(int(runs().size()), 1);
            const TextRun glyph = runs()[size_t(0)];
            EXPECT_STREQ(glyph.text.c_str(), flag ? "=" : ">");
            EXPECT_EQ(glyph.x, midX + c.glyphX);
            EXPECT_EQ(glyph.y, midY + c.glyphY);
        }
        // The needle turns about the dial's centre in the picture's scale (here the drawn size).
        t.drawNeedle();
        const auto strips = kindOf(drawsSince(), RVG_STRIP);
        ASSERT_EQ(strips.size(), 8u);
        EXPECT_EQ(stripXY(strips[0]), kNeedleQuad);
        expectNeedleAt(strips[0], midX + c.cx, midY + c.cy, c.radius, c.inner, c.outer, (c.start + c.end) / 2.0 + 90.0);

        // Placed as the layout places it, the position and the size apart, through the base: the
        // same dial, and the meter moved with each.
        RaceDisplayObjectBase& placed = c.remote ? static_cast<RaceDisplayObjectBase&>(make<RaceRemoteTachometer>())
                                                 : static_cast<RaceDisplayObjectBase&>(make<RaceOnboardTachometer>());
        auto& tach = static_cast<RaceRoundTachometerBase&>(placed);
        tach.pictures = t.pictures;
        placed.setPosition(100, 300);
        placed.setPosition(350, 436);
        placed.setSize(10, 10);
        placed.setSize(c.w, c.h);
        placed.setAlign(0, 1);
        tach.setTop(9000.0f);
        clearRuns();
        tach.draw(nullptr);
        const auto dial = kindOf(drawsSince(), RVG_STRIP);
        ASSERT_EQ(dial.size(), 1u);
        EXPECT_EQ(stripXY(dial[0]), (std::vector<float>{left, topY, left + float(c.w), topY, left, 436.0f,
                                                        left + float(c.w), 436.0f}));
    }
}

TEST_F(RaceMetersTest, SpeedometerDialsByUnit) {
    RaceOnboardSpeedmeter& s = make<RaceOnboardSpeedmeter>();
    s.pictures = makePack({{"speed_120mp", 170, 110}, {"speed_160mp", 170, 110}, {"speed_200mp", 170, 110},
                           {"speed_240km", 170, 110}});
    s.setScale(true, 150.0f);
    EXPECT_EQ(s.picture, findTexture(s.pictures, "speed_160mp"));
    EXPECT_EQ(s.top, 160.0f);
    EXPECT_EQ(s.step, 5.0f);
    s.setScale(false, 240.0f);
    EXPECT_EQ(s.picture, findTexture(s.pictures, "speed_240km"));
    EXPECT_EQ(s.top, 240.0f);
    EXPECT_EQ(s.step, 10.0f);
    // A dial the pack lacks draws nothing; the ring and needle still do.
    s.setScale(false, 320.0f);
    EXPECT_EQ(s.picture, nullptr);
    s.buildRing();
    s.draw(nullptr);
    s.drawNeedle();
    const auto draws = drawsSince();
    EXPECT_EQ(kindOf(draws, RVG_STRIP).size(), 8u);
    EXPECT_FALSE(kindOf(draws, RVG_MODEL).empty());
}

TEST_F(RaceMetersTest, TheBarShowsThePartBelowTheValueByItsAlpha) {
    struct Case {
        float value;
        uint64_t reference;
    };
    // value x 56 / top, from 4 to 64, against the bar picture's alpha ramp.
    const Case cases[] = {{4500.0f, 28}, {0.0f, 4}, {-100.0f, 4}, {20000.0f, 64}};
    RaceBattleTachometer& b = make<RaceBattleTachometer>();
    b.pictures = makePack({{"meter_mini", 64, 16}});
    b.setRect(605, 432, 48, 25);
    b.setAlign(5, 1);
    b.setTop(9000.0f);
    b.bar.top = 9000.0f;
    ASSERT_EQ(b.bar.picture, findTexture(b.pictures, "meter_mini"));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value);
        b.setValue(c.value);
        const uint64_t before = rvgContext.context[GS_TEST];
        clearRuns();
        b.draw(nullptr);
        const auto strips = kindOf(drawsSince(), RVG_STRIP);
        ASSERT_EQ(strips.size(), 1u);
        const uint64_t test = strips[0].test;
        EXPECT_EQ(test & 1, 1u);                // the alpha test on
        EXPECT_EQ((test >> 1) & 7, 2u);         // passing alpha below the reference
        EXPECT_EQ((test >> 4) & 0xFF, c.reference);
        EXPECT_EQ(rvgContext.context[GS_TEST], before);  // put back for what draws next
        ASSERT_EQ(int(runs().size()), 1);
        EXPECT_STREQ(runs()[size_t(0)].text.c_str(), ">");
        EXPECT_EQ(runs()[size_t(0)].x, 605.0f - 48.0f);
        EXPECT_EQ(runs()[size_t(0)].y, 432.0f - 25.0f + 5.0f);
    }
}

// The sprite state blends the display's pictures over the race, so that their clear pixels
// (a dial's corners, the padding round a count-down digit) show the race behind them: normal
// blending, (Cs - Cd) x As + Cd, with blending switched on (primitive attribute 0x40). The
// needle smears its eight copies by the fixed eighth, also blended; the bar alone is drawn
// unblended (cut by its alpha test), and what follows it blends again.
TEST_F(RaceMetersTest, PicturesDrawnAfterTheMetersStillBlendOverTheRace) {
    constexpr uint32_t kBlendOn = 0x40;
    RaceOnboardTachometer& t = make<RaceOnboardTachometer>();
    t.pictures = makePack({{"rev_09", 170, 110}, {"count1", 40, 60}, {"meter_mini", 64, 16}});
    hudSetPicturePack(t.pictures);
    t.setRect(350, 436, 170, 110);
    t.setAlign(0, 1);
    t.setTop(9000.0f);
    t.setValue(4500.0f);
    RaceBattleTachometer& b = make<RaceBattleTachometer>();
    b.pictures = t.pictures;
    b.setRect(605, 432, 48, 25);
    b.setAlign(5, 1);
    b.setTop(9000.0f);
    b.bar.top = 9000.0f;
    b.setValue(4500.0f);
    RaceMessageDisplay title;
    title.visible = 1;
    title.setPosition(320, 200);
    title.show("@count1", 1.0f, 0.0f);

    auto flags = [](const HudDraw& d) { return reinterpret_cast<const RvgStripPayload*>(d.command.payload)->flags; };
    auto expectBlended = [&](const HudDraw& d, uint64_t selector, uint64_t fix, const char* what) {
        EXPECT_EQ(flags(d) & kBlendOn, kBlendOn) << what;
        EXPECT_EQ(d.alpha & 0xFF, selector) << what;
        EXPECT_EQ(d.alpha >> 32 & 0xFF, fix) << what;
    };
    hudBeginSprites();
    drawsSince();
    t.draw(nullptr);
    auto strips = kindOf(drawsSince(), RVG_STRIP);
    ASSERT_EQ(strips.size(), 1u);
    expectBlended(strips[0], 68, 0, "the dial");
    t.drawNeedle();
    strips = kindOf(drawsSince(), RVG_STRIP);
    ASSERT_EQ(strips.size(), 8u);
    for (const HudDraw& d : strips) expectBlended(d, 100, 16, "a copy of the needle");
    title.draw();
    strips = kindOf(drawsSince(), RVG_STRIP);
    ASSERT_EQ(strips.size(), 1u);
    expectBlended(strips[0], 68, 128, "the count-down after the needle");
    b.draw(nullptr);
    strips = kindOf(drawsSince(), RVG_STRIP);
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(flags(strips[0]) & kBlendOn, 0u) << "the bar";
    title.draw();
    strips = kindOf(drawsSince(), RVG_STRIP);
    ASSERT_EQ(strips.size(), 1u);
    expectBlended(strips[0], 68, 128, "the count-down after the bar");
}

}  // namespace
