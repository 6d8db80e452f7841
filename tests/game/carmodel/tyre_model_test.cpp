// Tyre sizes and the tyre packets of a race car built into their work space: the triangle
// counts the ring's geometry gives, and a space too small refused before anything is written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game/carmodel/tyre_model.h"
#include "support/log_capture.h"

namespace {

uint16_t tyreHalf(const std::vector<uint8_t>& b, int64_t at) {
    uint16_t v = 0;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

TEST(TyreModel, SizesGiveRimOuterAndBoundingRadius) {
    struct Case {
        float width, radius, height;
        float rim, ratio, outer;
    };
    const Case cases[] = {{0.2f, 0.3f, 0.1f, 0.225f, 0.375f, 0.3f}, {0.25f, 0.33f, 0.12f, 0.24f, 0.36f, 0.33f}};
    for (const Case& c : cases) {
        TireModelBase t;
        t.setSize(c.width, c.radius, c.height);
        EXPECT_NEAR(t.rimRadius, c.rim, 1e-6f);
        EXPECT_NEAR(t.sidewallRatio, c.ratio, 1e-6f);
        EXPECT_NEAR(t.outerRadius, c.outer, 1e-6f);
        EXPECT_NEAR(t.boundingRadius, std::sqrt(c.width * c.width / 4 + c.outer * c.outer), 1e-6f);
    }
    TireModelBase fresh;
    EXPECT_NEAR(fresh.outerRadius, 0.21335f + 0.235f * 0.3f, 1e-6f);
}

TEST(TyreModel, RacePacketsHoldTheStripsOfEachLevel) {
    RaceTireModel tyres[4];
    for (int i = 0; i < 4; ++i) {
        tyres[i].index = i;
        tyres[i].setSize(0.225f, 0.32f, 0.11f);
        tyres[i].setBrakeRecord(0.8f, 0.01f, 30.0f, 1, i < 2 ? 2 : 1);
    }
    std::vector<uint8_t> space(kTyreWorkSpace + 64, 0xEE);
    ASSERT_TRUE(setUpRaceTyres(tyres, space.data(), kTyreWorkSpace));
    // A normal tyre: tread band, bevel and sidewall, each n quads of two triangles.
    struct Case {
        int level, segments;
        int surface, cap;  // triangles
    };
    // Cap: one disc of n - 1 triangles, with the inner side a second disc and the black tread
    // band and bevel copies.
    const Case cases[] = {{0, 18, 3 * 36, 2 * 17 + 2 * 36}, {1, 12, 3 * 24, 2 * 11 + 2 * 24}, {2, 8, 2 * 16, 7}};
    for (const Case& c : cases) {
        const TirePacketSet& p = tyres[0].levels[c.level].packets;
        ASSERT_GE(p.surface, 0);
        ASSERT_GE(p.cap, 0);
        EXPECT_EQ(tyreHalf(space, p.surface + 14), c.surface) << "level " << c.level;
        EXPECT_EQ(tyreHalf(space, p.cap + 14), c.cap) << "level " << c.level;
        EXPECT_EQ(p.shoulder >= 0, c.level == 0);
        EXPECT_EQ(p.disc >= 0, c.level < 2);
    }
    // The front tyres have calipers, the rear ones not.
    EXPECT_GE(tyres[0].levels[0].packets.caliper, 0);
    EXPECT_LT(tyres[2].levels[0].packets.caliper, 0);
    // The shoulder band: 10 pairs of points, 18 triangles.
    EXPECT_EQ(tyreHalf(space, tyres[1].levels[0].packets.shoulder + 14), 18);
    for (size_t i = kTyreWorkSpace; i < space.size(); ++i) ASSERT_EQ(space[i], 0xEE);
}

TEST(TyreModel, PacketsThatWouldNotFitAreRefusedBeforeWriting) {
    RaceTireModel tyres[4];
    for (int i = 0; i < 4; ++i) tyres[i].index = i;
    std::vector<uint8_t> space(4096, 0xEE);
    LogCapture log;
    EXPECT_FALSE(setUpRaceTyres(tyres, space.data(), 2048));
    EXPECT_NE(log.text().find("PC: car model tyres: work space overrun, "), std::string::npos) << log.text();
    EXPECT_NE(log.text().find(" bytes of 0x800"), std::string::npos);
    for (uint8_t b : space) ASSERT_EQ(b, 0xEE);
    for (auto& t : tyres)
        for (auto& l : t.levels) EXPECT_FALSE(l.built);
}

}  // namespace

namespace {

TEST(TyreModel, LevelOfDetailByProjectedSizeAndRequest) {
    struct Case {
        int request;
        bool levelsOn;
        float scale;
        int level;
    };
    const Case cases[] = {
        {-1, true, 0.1f, 0},   {-1, true, 0.09f, 1}, {-1, true, 0.031f, 1}, {-1, true, 0.03f, 2},
        {-1, true, 0.016f, 2}, {-1, true, 0.015f, 3}, {-1, false, 0.001f, 0}, {2, true, 0.5f, 2},
        {2, false, 0.001f, 0}, {0, true, 0.001f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tyreLevelOfDetail(c.request, c.levelsOn, c.scale), c.level) << c.request << " " << c.scale;
}

TEST(TyreModel, BlurModesPassesAndWheelFaces) {
    EXPECT_EQ(tyreBlurMode(0), 0);
    EXPECT_EQ(tyreBlurMode(1), 16);
    EXPECT_EQ(tyreBlurMode(2), -1);
    EXPECT_EQ(tyreTreadBlurPasses(16), 3);  // l = 2, 4, 8
    EXPECT_EQ(tyreTreadBlurPasses(2), 0);
    EXPECT_EQ(tyreTreadBlurPasses(0x7FFFFFFF), 30);  // l = 2 .. 2^30
    const float two = 2.0f / 57.29578f, four = 4.0f / 57.29578f;
    EXPECT_EQ(tyreWheelFaceTexture(tyreBlurMode(2), two, true), 1);
    EXPECT_EQ(tyreWheelFaceTexture(tyreBlurMode(2), -four, true), 2);
    EXPECT_EQ(tyreWheelFaceTexture(tyreBlurMode(2), four, false), 1);
    EXPECT_EQ(tyreWheelFaceTexture(tyreBlurMode(1), four, true), 1);
}

}  // namespace
