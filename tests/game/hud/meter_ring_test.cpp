// The dashed scale ring read back as the vector unit would receive it, against the arc worked
// out here in double precision: dash count, arc segments, the half gap before each dash, the
// red dashes from the red-zone value on, and an area too small for the ring.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/gs/model_packet_reader.h"
#include "game/carmodel/strip_builder.h"
#include "game/hud/scales/meter_ring.h"

namespace {

struct RingArea {
    std::vector<uint8_t> bytes;
};

const uint8_t* ringResolve(void* user, uint32_t ref, uint32_t bytes) {
    auto* area = static_cast<RingArea*>(user);
    if (ref > area->bytes.size() || area->bytes.size() - ref < bytes) return nullptr;
    return area->bytes.data() + ref;
}

struct RingPair {
    double x1, y1, x2, y2;
    uint32_t colour;
};

uint32_t ringColourOf(const ModelPartVertex& v) {
    uint32_t c;
    std::memcpy(&c, v.colour, 4);
    return c;
}

// The pairs of the walked strips in order; a strip carried into the next batch repeats its
// last pair there, which is dropped.
std::vector<RingPair> ringPairsOf(const ModelPart& part) {
    std::vector<RingPair> out;
    for (const ModelPartBatch& b : part.batches) {
        for (uint32_t i = 0; i + 1 < b.vertexCount; i += 2) {
            const ModelPartVertex& a = part.vertices[b.firstVertex + i];
            const ModelPartVertex& c = part.vertices[b.firstVertex + i + 1];
            RingPair p{a.position[0], a.position[1], c.position[0], c.position[1], ringColourOf(a)};
            EXPECT_EQ(ringColourOf(c), p.colour);
            EXPECT_EQ(a.position[2], 0.0f);
            if (i == 0 && !out.empty() && out.back().x1 == p.x1 && out.back().y1 == p.y1) continue;
            out.push_back(p);
        }
    }
    return out;
}

TEST(MeterRing, DashesFollowTheArcWithTheRedZoneInRed) {
    struct Case {
        float top, step, redFrom, start, end, dashFraction, inner, width;
        int dashes, segments, firstRed;  // firstRed -1: none
    };
    const Case cases[] = {
        // The on-board tachometer on the "09" dial: 18 dashes, red from 7000 rpm (dash 14).
        {9000.0f, 500.0f, 7000.0f, 162.5f, 377.5f, 0.85f, 0.95f, 0.03f, 18, 2, 14},
        // A plain round meter: ten dashes, a red zone at 0 marks nothing.
        {1.0f, 0.1f, 0.0f, 155.0f, 385.0f, 0.75f, 0.95f, 0.03f, 10, 2, -1},
        // Few dashes: the arc of each one is cut in more segments.
        {2.0f, 1.0f, 1.5f, 45.0f, 290.32f, 0.85f, 0.9f, 0.05f, 2, 10, 1},
    };
    const uint32_t mark = 0x80808068u, red = 0x800000F0u;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "top " << c.top << " step " << c.step);
        MeterRingShape s;
        s.top = c.top;
        s.step = c.step;
        s.redFrom = c.redFrom;
        s.startAngle = c.start;
        s.endAngle = c.end;
        s.dashFraction = c.dashFraction;
        s.inner = c.inner;
        s.width = c.width;
        EXPECT_EQ(meterRingDashes(s), c.dashes);
        EXPECT_EQ(meterRingSegments(s), c.segments);

        RingArea area;
        area.bytes.assign(6144, 0);
        TStripBuilder b(area.bytes.data(), uint32_t(area.bytes.size()));
        const int64_t head = meterRingBuild(b, s, mark, red);
        ASSERT_GE(head, 0);
        ModelPart part;
        ASSERT_TRUE(model_packets_walk(area.bytes.data() + head, uint32_t(area.bytes.size() - head), ringResolve, &area,
                                       ModelReadStart(), part));
        EXPECT_EQ(part.mode, 0);
        EXPECT_EQ(part.flags, 1);  // full-range colours
        const std::vector<RingPair> pairs = ringPairsOf(part);
        ASSERT_EQ(pairs.size(), size_t(c.dashes * (c.segments + 1)));

        const double rad = 3.14159265358979 / 180.0;
        const double perDash = (double(c.end) - c.start) * rad / c.dashes;
        const double r1 = c.inner, r2 = double(c.inner) + c.width;
        for (int v = 0; v < c.dashes; ++v) {
            for (int j = 0; j <= c.segments; ++j) {
                const double a = c.start * rad + v * perDash + (1.0 - c.dashFraction) * perDash / 2.0 +
                                 j * c.dashFraction * perDash / c.segments;
                const RingPair& p = pairs[size_t(v * (c.segments + 1) + j)];
                SCOPED_TRACE(testing::Message() << "dash " << v << " pair " << j);
                EXPECT_NEAR(p.x1, std::cos(a) * r1, 2e-5);
                EXPECT_NEAR(p.y1, std::sin(a) * r1, 2e-5);
                EXPECT_NEAR(p.x2, std::cos(a) * r2, 2e-5);
                EXPECT_NEAR(p.y2, std::sin(a) * r2, 2e-5);
                EXPECT_EQ(p.colour, c.firstRed >= 0 && v >= c.firstRed ? red : mark);
            }
        }
    }
}

TEST(MeterRing, AnAreaTooSmallGivesNoRing) {
    MeterRingShape s;
    s.top = 9000.0f;
    s.step = 500.0f;
    std::vector<uint8_t> area(512, 0xEE);
    TStripBuilder b(area.data(), 256);
    EXPECT_EQ(meterRingBuild(b, s, 0x80FFFFFFu, 0x800000FFu), -1);
    EXPECT_EQ(area[256], 0xEE);
    // A scale without a step has nothing to draw.
    s.step = 0.0f;
    TStripBuilder empty(area.data(), 256);
    EXPECT_EQ(meterRingBuild(empty, s, 0x80FFFFFFu, 0x800000FFu), -1);
}

}  // namespace
