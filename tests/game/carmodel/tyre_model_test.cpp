// Tyre sizes and the tyre packets of a race car built into their work space: the triangle
// counts the ring's geometry gives, and a space too small refused before anything is written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/gs/model_packet_reader.h"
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
    // The base kind has no box test of its own: it answers visible through the virtual call.
    TireModelBase& asBase = fresh;
    EXPECT_TRUE(asBase.isVisible());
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

// A packet's triangles as the vector unit would draw them: their corners, and the normal their
// winding gives (the side they show with culling on).
struct TyreTriangle {
    const ModelPartVertex* corner[3];
    double normal[3];
};

const uint8_t* tyreResolve(void* user, uint32_t ref, uint32_t bytes) {
    auto* space = static_cast<std::vector<uint8_t>*>(user);
    if (ref > space->size() || space->size() - ref < bytes) return nullptr;
    return space->data() + ref;
}

std::vector<TyreTriangle> tyreTriangles(std::vector<uint8_t>& space, int64_t packet, ModelPart& part) {
    // The unit's state as the game's microprogram leaves it: the strip lengths' w fields masked.
    ModelReadStart state;
    state.mask = 0xC0C0C0C0u;
    EXPECT_TRUE(model_packets_walk(space.data() + packet, uint32_t(space.size() - packet), tyreResolve, &space, state,
                                   part));
    std::vector<TyreTriangle> out;
    for (size_t i = 0; i + 2 < part.indices.size(); i += 3) {
        TyreTriangle t;
        for (int k = 0; k < 3; ++k) t.corner[k] = &part.vertices[part.indices[i + k]];
        const float *p0 = t.corner[0]->position, *p1 = t.corner[1]->position, *p2 = t.corner[2]->position;
        const double e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const double e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        t.normal[0] = e1[1] * e2[2] - e1[2] * e2[1];
        t.normal[1] = e1[2] * e2[0] - e1[0] * e2[2];
        t.normal[2] = e1[0] * e2[1] - e1[1] * e2[0];
        // A triangle of no area shows nothing.
        if (std::fabs(t.normal[0]) + std::fabs(t.normal[1]) + std::fabs(t.normal[2]) > 1e-9) out.push_back(t);
    }
    return out;
}

double tyreDot(const double* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The outward normals the surface's vertices at a point carry, summed; false when the point is
// not one of the surface's.
bool tyreOutward(const ModelPart& surface, const float* at, float out[3]) {
    bool found = false;
    out[0] = out[1] = out[2] = 0;
    for (const ModelPartVertex& v : surface.vertices) {
        if (std::fabs(v.position[0] - at[0]) + std::fabs(v.position[1] - at[1]) + std::fabs(v.position[2] - at[2]) > 1e-5f)
            continue;
        for (int k = 0; k < 3; ++k) out[k] += v.normal[k];
        found = true;
    }
    return found;
}

// The surface's strips face the way their normals point (out of the tyre); the cap's black
// copies of the tread band and bevel (and, flat-sided, the inner sidewall) lie on them facing
// the other way: with culling on, the tyre shows its tread and sides from outside and its dark
// inside from within, whichever wheel it is. A triangle faces the side from which its corners
// turn as the models' front faces do under the race's culling (culled face 2): clockwise in
// the tyre's right-handed frame, its corners' right-hand normal pointing away from that side.
TEST(TyreModel, TheCapsBlackCopiesFaceAwayFromTheStripsTheyCopy) {
    for (uint32_t flags : {0u, 2u}) {
        RaceTireModel tyres[4];
        for (int i = 0; i < 4; ++i) {
            tyres[i].index = i;
            tyres[i].tyre.flags = flags;
            tyres[i].setSize(0.225f, 0.32f, 0.11f);
        }
        std::vector<uint8_t> space(kTyreWorkSpace, 0);
        ASSERT_TRUE(setUpRaceTyres(tyres, space.data(), kTyreWorkSpace));
        for (int wheel : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "flags " << flags << ", wheel " << wheel);
            const TirePacketSet& p = tyres[wheel].levels[0].packets;
            ModelPart surfacePart, capPart;
            const std::vector<TyreTriangle> surface = tyreTriangles(space, p.surface, surfacePart);
            ASSERT_FALSE(surface.empty());
            for (const TyreTriangle& t : surface) {
                // Every corner of the tread and sides carries its normal (it is lit by it), which
                // leans neither way round the axle: across it lies along the corner's radius.
                for (const ModelPartVertex* v : t.corner) {
                    EXPECT_GT(std::fabs(v->normal[0]) + std::fabs(v->normal[1]) + std::fabs(v->normal[2]), 0.5f);
                    EXPECT_NEAR(v->normal[1] * v->position[2] - v->normal[2] * v->position[1], 0.0f, 1e-4f);
                }
                float n[3];
                ASSERT_TRUE(tyreOutward(surfacePart, t.corner[0]->position, n));
                EXPECT_LT(tyreDot(t.normal, n), 0.0);
            }
            const float inside = tyres[wheel].width / tyres[wheel].rimRadius;
            int copies = 0;
            for (const TyreTriangle& t : tyreTriangles(space, p.cap, capPart)) {
                // The cap discs lie flat at the inner face, across the tyre's inside.
                bool flat = true;
                for (const ModelPartVertex* v : t.corner) flat = flat && std::fabs(v->position[0] - inside) < 1e-5f;
                float radii[3];
                for (int k = 0; k < 3; ++k)
                    radii[k] = std::hypot(t.corner[k]->position[1], t.corner[k]->position[2]);
                if (flat && std::fabs(radii[0] - radii[1]) < 1e-4f && std::fabs(radii[0] - radii[2]) < 1e-4f) continue;
                float out[3] = {}, n[3];
                for (const ModelPartVertex* v : t.corner) {
                    ASSERT_TRUE(tyreOutward(surfacePart, v->position, n));
                    for (int k = 0; k < 3; ++k) out[k] += n[k];
                }
                ++copies;
                EXPECT_EQ(t.corner[0]->colour[0] | t.corner[0]->colour[1] | t.corner[0]->colour[2], 0);
                EXPECT_GT(tyreDot(t.normal, out), 0.0);
            }
            // Two triangles a segment: the tread band and a bevel, or, flat-sided, the tread band,
            // the inner bevel and the inner sidewall.
            EXPECT_EQ(copies, (flags ? 3 : 2) * 2 * 18);
        }
    }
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

TEST(TyreModel, BlurModes) {
    EXPECT_EQ(tyreBlurMode(0), 0);
    EXPECT_EQ(tyreBlurMode(1), 16);
    EXPECT_EQ(tyreBlurMode(2), -1);
}

}  // namespace
