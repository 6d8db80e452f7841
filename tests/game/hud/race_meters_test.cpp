// The round meters drawn into a recorded frame from made-up values: the needle's eight smeared
// copies at the Part's angles about the dial's centre, the sub-pixel passes that leave the
// drawing origin where it was, the ring's eight passes, and the boost meter hidden without boost.
#include <gtest/gtest.h>

#include <cmath>

#include "game/hud/race_meters.h"
#include "hud_frame_fixture.h"

namespace {

class RaceMetersTest : public HudFrameTest {};

constexpr double kMeterRad = 3.14159265358979 / 180.0;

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

}  // namespace
