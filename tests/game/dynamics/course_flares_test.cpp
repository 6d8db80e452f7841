// The course's flare sources through the flare object: which sources are listed and visible by
// their type, place, facing and occlusion query, the blinking of the types, and the glare kit's
// slots: each query writes the next slot and each queried flare reads the slot of its own query.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/base/game_heap.h"
#include "game/base/game_heap_block.h"
#include "game/dynamics/course_flares.h"
#include "game/gl/frame_buffer.h"
#include "gl_fixture.h"
#include "support/log_capture.h"

namespace {

struct Source {
    alignas(4) uint8_t bytes[32] = {};
    Source(int32_t type, float x, float y, float z, float dx, float dy, float dz) {
        const float v[7] = {x, y, z, dx, dy, dz, 0.0f};
        std::memcpy(bytes, &type, 4);
        std::memcpy(bytes + 4, v, sizeof v);
    }
};

class CourseFlares : public GlTest {
public:
    void SetUp() override {
        GlTest::SetUp();
        gameHeapInit();
        // The built-in models and the slots' results are named by their place in game memory.
        uint32_t size = 0;
        void* heap = game_heap(&size);
        rvg_game_memory_set(heap, size);
        frame_.create(0, 640, 448);
        frame_.allocate();
        begin();
        // The camera at the origin looking down -z; the projection's scales 1.
        rvgMatrixMode(1);
        rvgLoadIdentity();
        rvgMatrixMode(0);
        rvgLoadIdentity();
    }
    void TearDown() override {
        GlTest::TearDown();
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    }
    size_t queries() { return ofKind(*rvg_current_list(), RVG_FLARE_QUERY).size(); }
    GameFpMode fp_;
    FrameBuffer frame_;
};

TEST_F(CourseFlares, SourcesAreListedAndSeenByTypePlaceFacingAndQuery) {
    FlareClass flares;
    flares.prepareGlare(frame_);
    LogCapture log;
    const Source sources[] = {
        {9, 0, 0, -10, 0, 0, 1},     // a type outside 0..7: left out
        {12, 0, 0, -10, 0, 0, 1},    // again, logged no more
        {0, 0, 0, -10, 0, 0, 1},     // shining at the camera: listed, queried, seen
        {0, 1, 0, -10, 0, 0, -1},    // shining away: listed, never seen
        {0, 0, 0, 5, 0, 0, 1},       // behind the camera
        {0, 0, 0, -2000, 0, 0, 1},   // beyond the type's 1000 m
        {0, 500, 0, -10, 0, 0, 1},   // wholly off the screen
    };
    for (const Source& s : sources) flares.addSource(s.bytes);
    EXPECT_EQ(log.text().find("PC: course flare source of type 12"), std::string::npos);
    EXPECT_TRUE(log.contains("PC: course flare source of type 9 left out (types 0..7)")) << log.text();
    ASSERT_EQ(flares.courseFlareCount(), 2);
    EXPECT_FLOAT_EQ(flares.courseFlareIntensity(0), 1.0f);
    EXPECT_TRUE(flares.courseFlareVisible(0));
    EXPECT_LT(flares.courseFlareIntensity(1), 0.0f);
    EXPECT_FALSE(flares.courseFlareVisible(1));
    EXPECT_EQ(queries(), 1u);

    // In full-detail mode a source that passes the other tests is seen without a query; one
    // shining away still is not.
    flares.prepareGlare(frame_);
    flares.setFullDetail(true);
    flares.addSource(sources[2].bytes);
    flares.addSource(sources[3].bytes);
    ASSERT_EQ(flares.courseFlareCount(), 2);
    EXPECT_TRUE(flares.courseFlareVisible(0));
    EXPECT_FALSE(flares.courseFlareVisible(1));
    EXPECT_EQ(queries(), 1u);
}

TEST_F(CourseFlares, TheFacingIntensityTakesTheRoundedExponent) {
    FlareClass flares;
    // Exponent 2.4 rounds to 2; a source 60 degrees off the line to the camera faces at 0.5.
    flares.setSourceType(3, 1, 1, 1, 1, 1, 1, 2.4f, 1, 0, 0, 1000, 0, 0);
    flares.prepareGlare(frame_);
    flares.addSource(Source(3, 0, 0, -10, 0, 0.8660254f, 0.5f).bytes);
    // Exponent 0 counts as 1.
    flares.setSourceType(4, 1, 1, 1, 1, 1, 1, 0.0f, 1, 0, 0, 1000, 0, 0);
    flares.addSource(Source(4, 0, 0, -10, 0, 0.8660254f, 0.5f).bytes);
    // A source just below the screen whose test square reaches onto it is listed.
    flares.addSource(Source(4, 0, -10.5f, -10, 0, 0, 1).bytes);
    ASSERT_EQ(flares.courseFlareCount(), 3);
    EXPECT_NEAR(flares.courseFlareIntensity(0), 0.25f, 1e-5f);
    EXPECT_NEAR(flares.courseFlareIntensity(1), 0.5f, 1e-5f);
}

TEST_F(CourseFlares, OnlyTypesWithAPeriodBlink) {
    FlareClass flares;
    flares.setSourceType(1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1000, 0, 0);
    flares.setSourceType(2, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1000, 0, 4.0f);
    for (int i = 0; i < 6; ++i) flares.tick(0.5f);
    EXPECT_EQ(flares.sourceType(1).phase, 0.0f);
    EXPECT_NEAR(flares.sourceType(2).phase, 0.75f, 1e-6f);
    flares.tick(0.5f);
    EXPECT_NEAR(flares.sourceType(2).phase, 0.875f, 1e-6f);
    flares.tick(1.0f);
    EXPECT_NEAR(flares.sourceType(2).phase, 0.125f, 1e-6f);
}

TEST_F(CourseFlares, EachQueriedFlareReadsTheSlotOfItsOwnQuery) {
    GlareBuffers g;
    glareInit(&g, 1.0f, 0, 640, 448, 0x4000, 32, 0, 64, 64, nullptr, nullptr);
    // A square wholly left of the screen is not queried; others write slots 0, 1, ...
    EXPECT_EQ(flareQueryAt(&g, -40.0f, 100.0f, 10.0f, 1.0f), 0);
    EXPECT_EQ(queries(), 0u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(flareQueryAt(&g, 100.0f + 20.0f * float(i), 100.0f, 10.0f, 1.0f), 1);
    const auto recorded = ofKind(*rvg_current_list(), RVG_FLARE_QUERY);
    ASSERT_EQ(recorded.size(), 6u);
    RvgFlareQuery q;
    std::memcpy(&q, recorded[4].payload, sizeof q);
    EXPECT_EQ(q.index, 4u);
    EXPECT_EQ(q.strip_block, 0x4000u / 64);
    EXPECT_EQ(q.strip_rows, 32u);
    EXPECT_EQ(q.box_columns, 10);
    EXPECT_EQ(q.rect_count, 1);
    EXPECT_EQ(q.rects[0][2] - q.rects[0][0], 10);
    EXPECT_EQ(q.screen_psm, uint32_t(field(rvgContext.context[GS_FRAME], 24, 6)));
    EXPECT_EQ(q.depth_psm & 0xF0u, 0x30u);

    auto* destination = static_cast<uint8_t*>(gameHeapMemalign(64, 64 * 32 * 4));
    ASSERT_NE(rvg_game_ref(destination), 0u);
    glareReadback(&g, destination);
    EXPECT_EQ(g.slot, 0);
    const size_t before = ofKind(*rvg_current_list(), RVG_MODEL).size();
    for (int i = 0; i < 5; ++i) drawQueriedModel(&g, glowDiscModel(), 1, 1, 1);
    drawGlowDisc(&g, glowDiscModel(), 1, 1, 1, 1);
    const auto models = ofKind(*rvg_current_list(), RVG_MODEL);
    ASSERT_EQ(models.size(), before + 6);
    auto part = [&](size_t i) {
        RvgModelPayload p;
        std::memcpy(&p, models[before + i].payload, sizeof p);
        return p.part;
    };
    EXPECT_EQ(part(0).flare_results, rvg_game_ref(destination));
    EXPECT_EQ(part(0).flare_index, 0);
    EXPECT_EQ(part(0).flare_query, 0u);
    EXPECT_EQ(part(0).light_program, 0x2F7u);
    EXPECT_EQ(part(4).flare_results, rvg_game_ref(destination) + 16);
    EXPECT_EQ(part(4).flare_index, 0);
    EXPECT_EQ(part(4).flare_query, 4u);
    EXPECT_EQ(part(4).flare_strip_block, 0x4000u / 64);
    EXPECT_EQ(part(4).flare_strip_rows, 32u);
    EXPECT_EQ(part(3).flare_index, 3);
    // A glow reads the constant full visibility: no strip, no slot.
    EXPECT_EQ(part(5).flare_strip_rows, 0u);
    EXPECT_EQ(part(5).flare_strip_block, 0u);
    gameHeapFree(destination);
}

}  // namespace
