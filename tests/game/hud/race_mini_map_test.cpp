// The course map drawn from a synthetic map section and made-up cars: a dot for each car by its
// state (none for computer-driven cars, half alpha before the start and out of the contacts),
// the followed car last in its own colour, and the dots kept over the map on a wide screen only
// when the map moves with the screen's side.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/dynamics/car_dynamics.h"
#include "game/file/texture_set.h"
#include "game/hud/objects/race_mini_map.h"
#include "hud_frame_fixture.h"
#include "widescreen_window.h"

namespace {

class RaceMiniMapTest : public HudFrameTest {
protected:
    void SetUp() override {
        HudFrameTest::SetUp();
        // The section: origin (0, 0), half a pixel a course unit, not turned, a 128 x 64 map.
        Tex1Build b;
        Tex1BuildTexture t;
        t.clamp = uint64_t(127) << 14 | uint64_t(63) << 34;
        b.textures = {t};
        std::vector<uint8_t> bytes(48, 0);
        const float placement[4] = {0.0f, 0.0f, 0.5f, 0.0f};
        std::memcpy(bytes.data() + 24, placement, sizeof placement);
        const uint32_t at = 48;
        std::memcpy(bytes.data() + 40, &at, 4);
        const std::vector<uint8_t> set = tex1_build(b, at);
        bytes.insert(bytes.end(), set.begin(), set.end());
        section_ = static_cast<uint8_t*>(gameHeapMemalign(64, bytes.size()));
        ASSERT_NE(section_, nullptr);
        std::memcpy(section_, bytes.data(), bytes.size());
        map_ = relocateMiniMap(section_, uint32_t(bytes.size()));
        ASSERT_TRUE(map_.valid());
        for (auto& c : cars_) {
            c = static_cast<dynamics::CarDynamics*>(gameHeapMemalign(64, sizeof(dynamics::CarDynamics)));
            ASSERT_NE(c, nullptr);
            std::memset(static_cast<void*>(c), 0, sizeof(dynamics::CarDynamics));
        }
    }
    void TearDown() override {
        widescreen_window::race(0.0f, 0.0f);
        for (auto* c : cars_) gameHeapFree(c);
        gameHeapFree(section_);
        HudFrameTest::TearDown();
    }
    // Car i on the ground at (x, z) of the picture's frame.
    void place(int i, float x, float z) {
        cars_[i]->position[0] = x;
        cars_[i]->position[1] = -z;
    }
    MiniMapCars list(bool raceBegun = true) {
        MiniMapCars l;
        l.cars = cars_;
        l.count = 4;
        l.raceBegun = raceBegun;
        return l;
    }
    RaceMiniMap& map(int alignX) {
        RaceMiniMap& m = make<RaceMiniMap>();
        m.setup(map_);
        m.setRect(40, 300, 128, 64);
        m.setAlign(alignX, 0);
        m.visible = 1;
        return m;
    }

    uint8_t* section_ = nullptr;
    MiniMapSection map_;
    dynamics::CarDynamics* cars_[4] = {};
};

TEST_F(RaceMiniMapTest, DotsByCarStateWithTheFollowedCarLast) {
    hudSetPicturePack(makePack({{"car_pointer", 8, 8}, {"1pcar_dot", 6, 6}, {"ecar_dot", 6, 6}}));
    RaceMiniMap& m = map(0);
    EXPECT_EQ(m.mapWidth, 128);
    EXPECT_EQ(m.mapHeight, 64);
    // Car 0 racing, car 1 computer-driven out of the contacts (no dot), car 2 out of the
    // contacts (half alpha), car 3 followed.
    place(0, 100.0f, 40.0f);
    place(1, 0.0f, 0.0f);
    place(2, -20.0f, 10.0f);
    place(3, 60.0f, -30.0f);
    cars_[1]->noCollision = 1;
    cars_[1]->driverKind = 1;
    cars_[2]->noCollision = 1;
    m.draw(list(), 3);
    const auto strips = kindOf(drawsSince(), RVG_STRIP);
    ASSERT_EQ(strips.size(), 4u);
    EXPECT_EQ(stripXY(strips[0]), (std::vector<float>{40, 300, 168, 300, 40, 364, 168, 364}));
    struct Dot {
        float x, z;
        uint32_t colour;
    };
    const Dot dots[3] = {{100.0f, 40.0f, 0x8000F8FFu}, {-20.0f, 10.0f, 0x4000F8FFu}, {60.0f, -30.0f, 0x8000FF90u}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "dot " << i);
        // Centred on the map's middle plus the car's place at half a pixel a unit.
        const float cx = 40.0f + 64.0f + dots[i].x * 0.5f, cy = 300.0f + 32.0f + dots[i].z * 0.5f;
        float x = 0, y = 0;
        stripScreenCorner(strips[size_t(i) + 1], &x, &y);
        EXPECT_NEAR(x, cx - 4.0f, 1e-3);
        EXPECT_NEAR(y, cy - 4.0f, 1e-3);
        EXPECT_EQ(stripColour(strips[size_t(i) + 1]), dots[i].colour);
    }
    // Before the start every car off the contacts shows at half alpha, the computer's too.
    m.draw(list(false), 3);
    const auto before = kindOf(drawsSince(), RVG_STRIP);
    ASSERT_EQ(before.size(), 5u);
    EXPECT_EQ(stripColour(before[2]), 0x4000F8FFu);
}

TEST_F(RaceMiniMapTest, WithoutThePointerTheDotsCarryTheirOwnColours) {
    void* pack = makePack({{"1pcar_dot", 6, 6}, {"ecar_dot", 10, 10}});
    hudSetPicturePack(pack);
    RaceMiniMap& m = map(0);
    EXPECT_EQ(m.pointer, nullptr);
    cars_[2]->noCollision = 1;
    m.draw(list(), 0);
    const auto strips = kindOf(drawsSince(), RVG_STRIP);
    ASSERT_EQ(strips.size(), 5u);
    const std::vector<float> other = stripXY(strips[1]), followed = stripXY(strips[4]);
    EXPECT_EQ(other[2] - other[0], 10.0f);  // "ecar_dot"
    EXPECT_EQ(followed[2] - followed[0], 6.0f);  // "1pcar_dot"
    EXPECT_EQ(stripColour(strips[1]), 0x80FFFFFFu);
    EXPECT_EQ(stripColour(strips[2]), 0x40FFFFFFu);
    EXPECT_EQ(stripColour(strips[4]), 0x80FFFFFFu);
}

TEST_F(RaceMiniMapTest, OnAWideScreenOnlyAMapMovedWithTheSideMovesItsDots) {
    hudSetPicturePack(makePack({{"car_pointer", 8, 8}}));
    place(0, 100.0f, 40.0f);
    struct Case {
        int alignX;
        float ratio;
        float mapShift, dotShift;  // from the 4:3 places
    };
    const float offset = 16.0f / 9.0f * 240.0f - 320.0f;
    const Case cases[] = {
        {4, 16.0f / 9.0f, -offset, -offset},
        {0, 16.0f / 9.0f, 0.0f, 0.0f},
        {5, 16.0f / 9.0f, offset, 0.0f},  // moved right, but the dots stay
        {4, 4.0f / 3.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "align " << c.alignX << " ratio " << c.ratio);
        widescreen_window::race(c.ratio, 3.0f);
        ASSERT_EQ(widescreen_x_offset() != 0.0f, c.ratio > 1.34f);
        RaceMiniMap& m = map(c.alignX);
        m.draw(list(), 3);
        const auto strips = kindOf(drawsSince(), RVG_STRIP);
        ASSERT_EQ(strips.size(), 5u);
        float mapX = 0, mapY = 0, dotX = 0, dotY = 0;
        stripScreenCorner(strips[0], &mapX, &mapY);
        stripScreenCorner(strips[1], &dotX, &dotY);
        const float mapAt43 = (c.alignX & 3) == 1 ? 40.0f - 128.0f : 40.0f;
        EXPECT_NEAR(mapX, mapAt43 + c.mapShift, 1e-3);
        EXPECT_NEAR(dotX, 40.0f + 64.0f + 50.0f - 4.0f + c.dotShift, 1e-3);
        EXPECT_NEAR(dotY, 300.0f + 32.0f + 20.0f - 4.0f, 1e-3);
    }
}

TEST_F(RaceMiniMapTest, TheMapScaleAppliesToItsPlaceAndNothingDrawsHidden) {
    hudSetPicturePack(makePack({{"car_pointer", 8, 8}}));
    RaceMiniMap& m = map(0);
    m.scaleX = 0.5f;
    m.scaleY = 0.75f;
    m.draw(list(), 0);
    auto strips = kindOf(drawsSince(), RVG_STRIP);
    ASSERT_FALSE(strips.empty());
    float x = 0, y = 0;
    stripScreenCorner(strips[0], &x, &y);
    EXPECT_NEAR(x, 20.0f, 1e-4);
    EXPECT_NEAR(y, 225.0f, 1e-4);
    m.visible = 0;
    m.draw(list(), 0);
    EXPECT_TRUE(drawsSince().empty());
    // A course without a map draws nothing.
    m.visible = 1;
    m.setup(MiniMapSection{});
    m.draw(list(), 0);
    EXPECT_TRUE(drawsSince().empty());
}

}  // namespace
