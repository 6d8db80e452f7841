// The car's lighting from road lamps: hand-computed weights of point, directional and spot lamps,
// their order, the candidates around the lamp hint, the course's own lights without lamps, and the
// blend of the course's car light colours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game/carmodel/car_lighting.h"

namespace {

struct CltLamp {
    uint32_t kind;
    float direction[3];
    float position[3];
    float point;  // 0 directional
};

std::vector<uint8_t> cltRecords(const std::vector<CltLamp>& lamps) {
    std::vector<uint8_t> b(32 * lamps.size());
    for (size_t i = 0; i < lamps.size(); ++i) {
        uint8_t* r = b.data() + 32 * i;
        std::memcpy(r, &lamps[i].kind, 4);
        std::memcpy(r + 4, lamps[i].direction, 12);
        std::memcpy(r + 16, lamps[i].position, 12);
        std::memcpy(r + 28, &lamps[i].point, 4);
    }
    return b;
}

CarLampKind cltKind(float c0, float c1, float c2, float cutOff, float exponent, float base) {
    CarLampKind k{};
    for (int t = 0; t < 3; ++t)
        for (int i = 0; i < 4; ++i) k.colour[t][i] = base + float(t);
    k.cutOffDegrees = cutOff;
    k.c0 = c0, k.c1 = c1, k.c2 = c2;
    k.exponent = exponent;
    k.tint[0] = k.tint[1] = k.tint[2] = 0.2f;
    k.tint[3] = 0.5f;
    k.reach = 3.0f + base;
    return k;
}

TEST(CarLighting, LampsWeighedSortedAndChosen) {
    const CarLampKind kinds[3] = {cltKind(1, 0.1f, 0, 180, 1, 0.1f), cltKind(1, 0, 0, 180, 1, 0.2f),
                                  cltKind(0.25f, 0, 0, 30, 2, 0.3f)};
    // Seen from the origin: a point lamp 10 m ahead (weight 1 / (0.1 x 10 + 1) = 0.5), a
    // directional lamp (1), a spot 4 m behind aiming away from the car (1 / 0.25 = 4, on its
    // axis), the same spot kind 4 m aside (outside its 30-degree cone: 0) and a lamp of a kind
    // the course lacks.
    std::vector<uint8_t> lamps = cltRecords({{0, {0, 0, 0}, {0, 0, 10}, 1},
                                             {1, {0, 0, 0}, {0, 1, 0}, 0},
                                             {2, {0, 0, -1}, {0, 0, -4}, 1},
                                             {2, {0, 0, -1}, {4, 0, 0}, 1},
                                             {9, {0, 0, 0}, {1, 1, 1}, 1}});
    CarLightingInput in;
    in.roadHasLamps = true;
    in.lamps = lamps.data();
    in.lampCount = 5;
    in.kinds = kinds;
    in.kindCount = 3;
    in.lampHint = 4;  // candidates from lamp 0
    CarLighting l;
    l.compute(in);
    ASSERT_TRUE(l.computed);
    ASSERT_EQ(l.chosenCount, 4);
    // The spot first: its direction toward it, its colours and tint alpha times 4.
    EXPECT_FLOAT_EQ(l.chosen[0].position[2], -1.0f);
    EXPECT_FLOAT_EQ(l.chosen[0].colour[1][0], 1.3f * 4);
    EXPECT_FLOAT_EQ(l.chosen[0].tint[3], 2.0f);
    EXPECT_FLOAT_EQ(l.chosen[0].tint[0], 0.2f);
    // The directional lamp keeps its own position field and colours.
    EXPECT_FLOAT_EQ(l.chosen[1].position[1], 1.0f);
    EXPECT_FLOAT_EQ(l.chosen[1].colour[0][0], 0.2f);
    EXPECT_FLOAT_EQ(l.chosen[2].colour[0][0], 0.1f * 0.5f);
    EXPECT_FLOAT_EQ(l.chosen[3].colour[0][0], 0.0f);
    // Point lamps in the same order, with the square root of their weights.
    ASSERT_EQ(l.pointCount, 3);
    EXPECT_FLOAT_EQ(l.points[0].strength, 2.0f);
    EXPECT_FLOAT_EQ(l.points[0].position[2], -4.0f);
    EXPECT_FLOAT_EQ(l.points[0].position[3], 1.0f);
    EXPECT_FLOAT_EQ(l.points[0].reach, 3.3f);
    EXPECT_NEAR(l.points[1].strength, std::sqrt(0.5f), 1e-6f);
    EXPECT_FLOAT_EQ(l.points[2].strength, 0.0f);
}

TEST(CarLighting, CandidatesStartFourBeforeTheHintAndWrap) {
    const CarLampKind kinds[1] = {cltKind(1, 0, 0, 180, 1, 0.1f)};
    std::vector<CltLamp> list;
    for (int i = 0; i < 12; ++i) list.push_back({0, {0, 0, 0}, {float(i), 0, 0}, 0});
    std::vector<uint8_t> lamps = cltRecords(list);
    struct Case {
        int hint;
        float first[4];  // the chosen lamps by their x: equal weights keep the candidates' order
    };
    const Case cases[] = {{2, {10, 11, 0, 1}}, {3, {11, 0, 1, 2}}, {8, {4, 5, 6, 7}}};
    for (const Case& c : cases) {
        CarLightingInput in;
        in.roadHasLamps = true;
        in.lamps = lamps.data();
        in.lampCount = 12;
        in.kinds = kinds;
        in.kindCount = 1;
        in.lampHint = c.hint;
        CarLighting l;
        l.compute(in);
        ASSERT_EQ(l.chosenCount, 4);
        for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(l.chosen[j].position[0], c.first[j]) << c.hint << " " << j;
        EXPECT_EQ(l.pointCount, 0);
    }
}

TEST(CarLighting, WithoutRoadLampsTheWheelsFactorsAreAveraged) {
    CarLightingInput in;
    const float factors[4][2] = {{1, 0}, {0.5f, 0.25f}, {0.5f, 0.25f}, {0, 0.5f}};
    std::memcpy(in.wheelFactors, factors, sizeof factors);
    CarLighting l;
    l.compute(in);
    EXPECT_FALSE(l.computed);
    EXPECT_EQ(l.chosenCount, 1);
    EXPECT_EQ(l.pointCount, 0);
    EXPECT_FLOAT_EQ(l.fallback[0], 0.5f);
    EXPECT_FLOAT_EQ(l.fallback[1], 0.25f);
}

// A car light's colour kind scales red, green and blue by ((1 - (1 - t)(1 - p))(1 - q)k + q)s and
// keeps its alpha; the scales below are worked by hand.
TEST(CarLighting, CarLightColoursBlendedByTheirKindsFactors) {
    struct Case {
        float t, p, k, q, s;
        float scale;
    };
    const Case cases[] = {
        {0.5f, 0.2f, 0.75f, 0.1f, 1.0f, 0.505f},  // 0.6 x 0.9 x 0.75 + 0.1
        {1.0f, 0.0f, 0.5f, 0.2f, 1.0f, 0.6f},     // full light: (1 - q)k + q
        {0.0f, 0.0f, 1.0f, 0.25f, 1.0f, 0.25f},   // no light and no p: q alone
        {0.5f, 0.2f, 0.75f, 0.1f, 2.0f, 1.01f},   // s scales the whole
    };
    const float colour[4] = {0.8f, 0.4f, 0.2f, 0.9f};
    for (const Case& c : cases) {
        float out[4];
        carLightBlend(out, colour, c.t, c.p, c.k, c.q, c.s);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], colour[i] * c.scale, 1e-5f) << "scale " << c.scale << " channel " << i;
        EXPECT_FLOAT_EQ(out[3], 0.9f);
    }
}

}  // namespace

// The lamp hint is the road lamp nearest the car (the first of two as near): a table of places
// along four lamps, one of them high above the road.
TEST(CarLighting, TheLampHintIsTheNearestLamp) {
    const std::vector<uint8_t> lamps = cltRecords({{0, {0, 0, 0}, {0, 5, 0}, 1},
                                                   {0, {0, 0, 0}, {50, 5, 0}, 1},
                                                   {0, {0, 0, 0}, {100, 40, 0}, 1},
                                                   {0, {0, 0, 0}, {150, 5, 0}, 1}});
    const struct {
        float x;
        int32_t hint;
    } cases[] = {{-30, 0}, {10, 0}, {25, 0}, {26, 1}, {90, 1}, {100, 2}, {130, 3}, {400, 3}};
    for (const auto& c : cases) {
        const float at[3] = {c.x, 0.5f, 0.0f};
        EXPECT_EQ(carLampHint(lamps.data(), 4, at), c.hint) << c.x;
    }
    const float at[3] = {0, 0, 0};
    EXPECT_EQ(carLampHint(nullptr, 0, at), 0);
}

// The lamp kinds of a lighting block: four records of 128 bytes from 720, each field where the
// block keeps it; no block, no kinds.
TEST(CarLighting, TheLampKindsAreReadFromTheLightingBlock) {
    std::vector<uint8_t> lighting(3920, 0);
    auto put = [&](uint32_t at, float v) { std::memcpy(lighting.data() + at, &v, 4); };
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t r = 720 + 128 * k;
        for (uint32_t i = 0; i < 12; ++i) put(r + 4 * i, float(k) + 0.01f * float(i));
        put(r + 48, 30.0f + float(k));  // cut-off
        put(r + 52, 1.0f + float(k));   // c0
        put(r + 56, 0.1f);              // c1
        put(r + 60, 0.02f);             // c2
        put(r + 64, 2.0f);              // exponent
        for (uint32_t i = 0; i < 4; ++i) put(r + 68 + 4 * i, 0.5f + 0.1f * float(i));
        put(r + 84, 3.0f + float(k));   // reach
    }
    CarLampKind kinds[kLampKindCount];
    ASSERT_EQ(carLampKindsOf(lighting.data(), kinds), 4u);
    for (uint32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_FLOAT_EQ(kinds[k].colour[0][0], float(k));
        EXPECT_FLOAT_EQ(kinds[k].colour[1][2], float(k) + 0.06f);
        EXPECT_FLOAT_EQ(kinds[k].colour[2][3], float(k) + 0.11f);
        EXPECT_FLOAT_EQ(kinds[k].cutOffDegrees, 30.0f + float(k));
        EXPECT_FLOAT_EQ(kinds[k].c0, 1.0f + float(k));
        EXPECT_FLOAT_EQ(kinds[k].c1, 0.1f);
        EXPECT_FLOAT_EQ(kinds[k].c2, 0.02f);
        EXPECT_FLOAT_EQ(kinds[k].exponent, 2.0f);
        EXPECT_FLOAT_EQ(kinds[k].tint[0], 0.5f);
        EXPECT_FLOAT_EQ(kinds[k].tint[3], 0.8f);
        EXPECT_FLOAT_EQ(kinds[k].reach, 3.0f + float(k));
    }
    EXPECT_EQ(carLampKindsOf(nullptr, kinds), 0u);
}
