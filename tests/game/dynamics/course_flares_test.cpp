// The course's flare sources through the flare object: which sources are listed and visible by
// their type, place, facing and occlusion query, the blinking of the types, and the glare kit's
// slots: each query writes the next slot and each queried flare reads the slot of its own query.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "base/memory/game_heap_block.h"
#include "course_builder/course_builder.h"
#include "engine/gs/model_packet_reader.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_record.h"
#include "game/course_draw/course_flares.h"
#include "game/course_draw/course_lighting.h"
#include "game/course_draw/reflected_scene.h"
#include "game/dynamics/course_data.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/screen_buffers.h"
#include "game/gl/vram.h"
#include "kernel/game_heap.h"
#include "gl_fixture.h"
#include "files/settings/settings.h"
#include "game/gl/gl_tex1.h"
#include "support/log_capture.h"
#include "tex1_builder/tex1_builder.h"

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
        // The packet buffer in game memory too, so that the recorded vertex arrays can be read.
        heapPacket_ = gameHeapMemalign(16, kPacketBytes);
        ASSERT_NE(heapPacket_, nullptr);
        gfx_set_buffer(heapPacket_, kPacketBytes);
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
        gameHeapFree(heapPacket_);
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    }
    static constexpr size_t kPacketBytes = 64 * 1024;
    void* heapPacket_ = nullptr;
    size_t queries() { return ofKind(*rvg_current_list(), RVG_FLARE_QUERY).size(); }
    GameFpMode fp_;
    FrameBuffer frame_;
};

// A source whose centre is off the screen is listed while its test square (1 m, 0.1 of the
// screen's half at 10 m) still reaches in, at each of the four edges.
TEST_F(CourseFlares, ASourceJustOffAnEdgeIsListedWhileItsTestSquareReachesIn) {
    const struct {
        const char* name;
        float x, y;
        int listed;
    } cases[] = {
        {"left, reaching in", -10.5f, 0.0f, 1},   {"left, beyond", -11.5f, 0.0f, 0},
        {"right, reaching in", 10.5f, 0.0f, 1},   {"right, beyond", 11.5f, 0.0f, 0},
        {"bottom, reaching in", 0.0f, -10.5f, 1}, {"bottom, beyond", 0.0f, -11.5f, 0},
        {"top, reaching in", 0.0f, 10.5f, 1},     {"top, beyond", 0.0f, 11.5f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlareClass flares;
        flares.prepareGlare(frame_);
        flares.addSource(Source(0, c.x, c.y, -10, 0, 0, 1).bytes);
        EXPECT_EQ(flares.courseFlareCount(), c.listed);
    }
}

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

bool isGrey(const ModelPartVertex& v, uint8_t alpha) {
    return v.colour[0] == 128 && v.colour[1] == 128 && v.colour[2] == 128 && v.colour[3] == alpha;
}

// The glare kit's built-in models read back as the vector unit would receive them: their parts,
// strips and primitive, the texture set each part names, and where each vertex lies with its
// texture coordinates and colour.
TEST_F(CourseFlares, TheBuiltInModelsHoldTheirShapes) {
    struct Expect {
        const char* name;
        const RvgModelHeader* model;
        uint16_t parts, vertices, triangles, prim, texture;
        // Each vertex: whether its place, texture coordinates and colour are right.
        bool (*vertex)(const ModelPartVertex& v);
    };
    const Expect cases[] = {
        {"glow disc", glowDiscModel(), 1, 28, 14, 0x4C,
         0, [](const ModelPartVertex& v) {
             const float r = std::hypot(v.position[0], v.position[1]);
             const bool centre = r < 1e-6f;
             return v.position[2] == 0.0f && (centre ? v.colour[3] == 255 && v.colour[0] == 255
                                                     : std::fabs(r - 1.0f) < 1e-5f && v.colour[3] == 0);
         }},
        {"flare shape", flareShapeModel(), 4, 216, 72, 0x4C, 0, [](const ModelPartVertex& v) {
             const float r = std::hypot(v.position[0], v.position[1]);
             return v.position[2] == 0.0f && (r < 1e-6f ? v.colour[3] == 255 : v.colour[3] == 0);
         }},
        {"quad", glareQuadModel(), 1, 4, 2, 0x5C, 1, [](const ModelPartVertex& v) {
             return std::fabs(std::fabs(v.position[0]) - 1.0f) < 1e-6f && std::fabs(std::fabs(v.position[1]) - 1.0f) < 1e-6f &&
                    v.uv[0] == (1.0f - v.position[0]) / 2.0f && v.uv[1] == (1.0f - v.position[1]) / 2.0f &&
                    isGrey(v, 255);
         }},
        {"mirrored quad", glareMirroredQuadModel(), 1, 12, 8, 0x5C, 2, [](const ModelPartVertex& v) {
             return v.uv[0] == 1.0f - std::fabs(v.position[0]) && v.uv[1] == 1.0f - std::fabs(v.position[1]) &&
                    isGrey(v, 128);
         }},
    };
    for (const Expect& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.model, nullptr);
        EXPECT_EQ(c.model->partCount, c.parts);
        EXPECT_EQ(c.model->counts[0], c.vertices);
        EXPECT_EQ(c.model->counts[1], c.triangles);
        const auto* entries = reinterpret_cast<const RvgModelPartEntry*>(c.model + 1);
        for (int i = 0; i < c.model->partCount; ++i) EXPECT_EQ(entries[i].material, c.texture) << "part " << i;
        ModelPart read;
        ModelReadStart state;
        state.mask = 0xC0C0C0C0u;
        auto resolve = [](void*, uint32_t ref, uint32_t size) { return rvg_game_ptr(ref, size); };
        ASSERT_TRUE(model_packets_walk(reinterpret_cast<const uint8_t*>(c.model), 16 + 8u * c.parts, resolve,
                                       nullptr, state, read));
        EXPECT_EQ(read.vertices.size(), size_t(c.vertices));
        EXPECT_EQ(read.indices.size(), 3u * c.triangles);
        for (const ModelPartBatch& b : read.batches) {
            EXPECT_EQ(b.prim, c.prim);
            EXPECT_EQ(b.registers, 0x412u);  // ST, RGBAQ, XYZF2
            EXPECT_EQ(b.problems, 0u);
        }
        int wrong = 0;
        for (size_t i = 0; i < read.vertices.size() && wrong < 4; ++i)
            if (!c.vertex(read.vertices[i])) ++wrong, ADD_FAILURE() << "vertex " << i;
    }
    // The mirrored quad reaches both halves and the middle: its texture's corner at (1, 1) there.
    ModelPart read;
    ModelReadStart state;
    state.mask = 0xC0C0C0C0u;
    ASSERT_TRUE(model_packets_walk(reinterpret_cast<const uint8_t*>(glareMirroredQuadModel()), 24,
                                   [](void*, uint32_t ref, uint32_t size) { return rvg_game_ptr(ref, size); },
                                   nullptr, state, read));
    int middle = 0, left = 0, right = 0;
    for (const ModelPartVertex& v : read.vertices) {
        middle += v.position[0] == 0.0f && v.position[1] == 0.0f && v.uv[0] == 1.0f && v.uv[1] == 1.0f;
        left += v.position[0] == -1.0f;
        right += v.position[0] == 1.0f;
    }
    EXPECT_EQ(middle, 2);
    EXPECT_EQ(left, 3);
    EXPECT_EQ(right, 3);
}

// A source's reach is its type's distance times the render distance setting.
TEST_F(CourseFlares, TheRenderDistanceStretchesEachTypesReach) {
    const struct {
        int percent;
        float z;
        bool listed;
    } cases[] = {
        {100, -990.0f, true}, {100, -1010.0f, false}, {150, -1490.0f, true}, {150, -1510.0f, false},
        {400, -3990.0f, true},
    };
    FlareClass flares;
    for (const auto& c : cases) {
        settings_set_render_distance(c.percent);
        flares.prepareGlare(frame_);
        flares.setFullDetail(true);
        const Source s(0, 0, 0, c.z, 0, 0, 1);
        flares.addSource(s.bytes);
        EXPECT_EQ(flares.courseFlareCount(), c.listed ? 1 : 0) << c.percent << " % at " << -c.z << " m";
    }
    settings_set_render_distance(100);
}

// The flare buffers (64 x 32 and 64 x 64 pixels of 32-bit colour: one page and two) are held for a
// race and given back with its flare object, race after race.
TEST_F(CourseFlares, EachRaceHoldsItsFlareBuffersOnlyWhileItRuns) {
    auto held = [] {
        int blocks = 0;
        uint32_t words = 0;
        for (const VramNode* n = vramAllocator().usedList().head; n; n = n->next) ++blocks, words += uint32_t(n->size);
        return std::make_pair(blocks, words / kVramPageWords);
    };
    const auto before = held();
    for (int race = 0; race < 3; ++race) {
        {
            FlareClass flares;
            for (int frame = 0; frame < 3; ++frame) flares.prepareGlare(frame_);
            EXPECT_EQ(held().first, before.first + 2) << race;
            EXPECT_EQ(held().second, before.second + 3u) << race;
        }
        EXPECT_EQ(held(), before) << race;
    }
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

// A car lamp record: at (x, y, z) in the car's frame, shining along (dx, dy, dz), its two sizes.
struct Lamp {
    alignas(4) uint8_t bytes[128] = {};
    Lamp(float x, float y, float z, float dx, float dy, float dz, float sizeA, float sizeB, float exponent = 1.0f) {
        auto put = [&](uint32_t at, float v) { std::memcpy(bytes + at, &v, 4); };
        using namespace car_lamp;
        put(kPosition, x), put(kPosition + 4, y), put(kPosition + 8, z);
        put(kDirection, dx), put(kDirection + 4, dy), put(kDirection + 8, dz);
        put(kSizeA, sizeA), put(kSizeB, sizeB);
        for (uint32_t k = 0; k < 3; ++k) put(kColour + 4 * k, 1.0f);
        put(kExponent, exponent);
    }
};

// The camera at the origin looking down -z through a 640 x 448 frustum (focal length 320 px).
void perspective(FrameBuffer& frame) {
    frame.drawInto();
    rvgMatrixMode(1);
    rvgLoadIdentity();
    rvgFrustum(-320.0f, 320.0f, -224.0f, 224.0f, 0.1f, 2000.0f, 320.0f);
    rvgMatrixMode(0);
    rvgLoadIdentity();
}

TEST_F(CourseFlares, CarLampsAreListedByTheirPlaceSizesFacingAndTest) {
    FlareClass flares;
    // The car's pose: 10 m ahead of the camera; its lamps are placed in the car's frame.
    rvgTranslate(0.0f, 0.0f, -10.0f);
    flares.prepareGlare(frame_);
    flares.setCarLightFlare(1, 1, 1, 1, 1, 1, 1, 0, 0, 100, 0);
    const struct {
        const char* name;
        Lamp lamp;
        float level;
        bool test;
        bool listed, visible, streak;
        float brightness;  // the facing to the lamp's exponent times the level
    } cases[] = {
        {"facing the camera, tested", {0, 0, 0, 0, 0, 1, 0.1f, 0.1f}, 0.75f, true, true, true, false, 0.75f},
        {"facing the camera, not tested", {0, 0, 0, 0, 0, 1, 0.1f, 0.1f}, 1.0f, false, true, false, false, 1.0f},
        {"2 m above the axis, shining at the camera", {0, 2, 0, 0, -0.19611614f, 0.98058068f, 0.1f, 0.1f}, 1.0f, true, true, true, false, 1.0f},
        {"60 degrees off, exponent 2", {0, 0, 0, 0, 0.8660254f, 0.5f, 0.1f, 0.1f, 2.0f}, 1.0f, true, true, true, false, 0.25f},
        {"facing away", {0, 0, 0, 0, 0, -1, 0.1f, 0.1f}, 1.0f, true, true, false, false, -1.0f},
        {"sizes 0.02 apart: a streak", {0, 0, 0, 0, 1, 0, 0.1f, 0.12f}, 0.5f, true, true, false, true, 0.5f},
        {"sizes 0.005 apart: a lamp", {0, 0, 0, 0, 0, 1, 0.1f, 0.105f}, 1.0f, true, true, true, false, 1.0f},
        {"behind the camera", {0, 0, 11, 0, 0, 1, 0.1f, 0.1f}, 1.0f, true, false, false, false, 0},
        {"beyond the lamps' 100 m", {0, 0, -91, 0, 0, 1, 0.1f, 0.1f}, 1.0f, true, false, false, false, 0},
    };
    int listed = 0;
    size_t queried = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        flares.addCarLight(c.lamp.bytes, c.level, c.test);
        ASSERT_EQ(flares.carFlareCount(), listed + (c.listed ? 1 : 0));
        queried += c.listed && c.visible;
        EXPECT_EQ(queries(), queried);
        if (!c.listed) continue;
        EXPECT_EQ(flares.carFlareVisible(listed), c.visible);
        EXPECT_EQ(flares.carFlareStreak(listed), c.streak);
        if (c.brightness >= 0.0f) EXPECT_NEAR(flares.carFlareBrightness(listed), c.brightness, 1e-5f);
        else EXPECT_LT(flares.carFlareBrightness(listed), 0.0f);
        ++listed;
    }
}

// A streak (a lamp whose sizes are 0.01 or more apart) is the built-in glow disc stretched along
// the lamp's direction on the screen by the lamp's larger size and across by the smaller, at the
// lamp pulled 0.5 m towards the eye: the matrix the disc draws with is the one a disc loaded with
// that stretch and place draws with.
TEST_F(CourseFlares, AStreakIsTheGlowDiscStretchedAlongTheLampsDirection) {
    FlareClass flares;
    flares.prepareGlare(frame_);
    flares.setCarLightFlare(1, 1, 1, 1, 1, 1, 1, 0, 0, 100, 0);  // size 1: 8 units a lamp size
    rvgTranslate(0.0f, 0.0f, -10.0f);
    Lamp lamp(1.0f, 0.0f, 0.0f, 0.6f, 0.8f, 0.0f, 0.12f, 0.1f);
    flares.addCarLight(lamp.bytes, 0.5f, true);
    ASSERT_EQ(flares.carFlareCount(), 1);
    ASSERT_TRUE(flares.carFlareStreak(0));
    rvgLoadIdentity();
    auto glows = [&](size_t from) {
        std::vector<RvgModelPayload> out;
        const auto models = ofKind(*rvg_current_list(), RVG_MODEL);
        for (size_t i = from; i < models.size(); ++i) {
            RvgModelPayload p;
            std::memcpy(&p, models[i].payload, sizeof p);
            if (p.part.model == rvg_game_ref(glowDiscModel()) && p.part.index == 0) out.push_back(p);
        }
        return out;
    };
    size_t from = ofKind(*rvg_current_list(), RVG_MODEL).size();
    flares.draw();
    const std::vector<RvgModelPayload> drawn = glows(from);
    ASSERT_EQ(drawn.size(), 1u);
    // Along (0.6, 0.8) by 8 x 0.12, across by 8 x 0.1; (1, 0, -10) pulled by (10 - 0.5) / 10.
    const float along = 0.96f, across = 0.8f, k = 0.95f;
    const float m[16] = {0.6f * along, 0.8f * along, 0, 0, -0.8f * across, 0.6f * across, 0, 0,
                         0, 0, 1, 0, 1.0f * k, 0, -10.0f * k, 1};
    GlareBuffers g;
    glareInit(&g, 1.0f, 0, 640, 448, 0x4000, 32, 0, 64, 64, nullptr, nullptr);
    from = ofKind(*rvg_current_list(), RVG_MODEL).size();
    rvgPushMatrix();
    rvgLoadMatrix(m);
    drawGlowDisc(&g, glowDiscModel(), 1, 1, 1, 1);
    rvgPopMatrix();
    const std::vector<RvgModelPayload> model = glows(from);
    ASSERT_EQ(model.size(), 1u);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(drawn[0].context.matrix[i], model[0].context.matrix[i], 1e-4f) << i;
    // Its light is the lamp's level halved, as every glow disc's.
    float unit0;
    std::memcpy(&unit0, drawn[0].part.lighting, 4);
    EXPECT_NEAR(unit0, 0.5f * 0.5f, 1e-5f);
}

TEST_F(CourseFlares, TheSunIsPlacedOnlyWhereTheLightingShowsItAndQueriedAtItsProjection) {
    perspective(frame_);
    std::vector<uint8_t> lighting(4096, 0);
    auto put = [&](uint32_t at, float v) { std::memcpy(lighting.data() + at, &v, 4); };
    put(course::kLightingViewDistance, 1000.0f);
    put(course::kLightingSunTestSize, 16.0f);
    put(course::kLightingSunTestValue, 1.0f);
    put(course::kLightingSunFlareSize, 0.05f);
    put(course::kLightingSunAzimuth, 180.0f);  // straight ahead, on the horizon
    put(course::kLightingSunColour, 0.5f);
    put(course::kLightingSunColour + 4, 0.25f);
    put(course::kLightingSunColour + 8, 0.125f);
    const uint32_t texture = 2;
    std::memcpy(lighting.data() + course::kLightingSunTexture, &texture, 4);
    FlareClass flares;
    flares.prepareGlare(frame_);
    // Flag bit 10 clear: nothing placed, the texture kept.
    courseSunFlare(lighting.data(), flares);
    EXPECT_FALSE(flares.sunVisible());
    EXPECT_EQ(flares.sunTexture(), 0);
    EXPECT_EQ(queries(), 0u);
    const uint32_t shown = course::kLightingSunShown;
    std::memcpy(lighting.data() + course::kLightingFlags, &shown, 4);
    courseSunFlare(lighting.data(), flares);
    EXPECT_TRUE(flares.sunVisible());
    EXPECT_EQ(flares.sunTexture(), 2);
    const auto recorded = ofKind(*rvg_current_list(), RVG_FLARE_QUERY);
    ASSERT_EQ(recorded.size(), 1u);
    RvgFlareQuery q;
    std::memcpy(&q, recorded[0].payload, sizeof q);
    // The 16-pixel square about the frame's centre (320, 224), at the farthest depth.
    EXPECT_EQ(q.rects[0][0], 312);
    EXPECT_EQ(q.rects[0][1], 216);
    EXPECT_EQ(q.rects[0][2], 328);
    EXPECT_EQ(q.rects[0][3], 232);
    EXPECT_EQ(q.depth, 0u);
    // Its sprite in the sun's colour, reading the query's slot.
    flares.update();
    const size_t before = ofKind(*rvg_current_list(), RVG_MODEL).size();
    flares.draw();
    const auto models = ofKind(*rvg_current_list(), RVG_MODEL);
    ASSERT_GT(models.size(), before);
    RvgModelPayload sprite;
    std::memcpy(&sprite, models[before].payload, sizeof sprite);
    float colour[3];
    std::memcpy(colour, sprite.part.lighting, sizeof colour);
    EXPECT_EQ(colour[0], 0.5f);
    EXPECT_EQ(colour[1], 0.25f);
    EXPECT_EQ(colour[2], 0.125f);
    EXPECT_NE(sprite.part.flare_strip_rows, 0u);
    // Behind the camera: no query, not visible.
    put(course::kLightingSunAzimuth, 0.0f);
    flares.prepareGlare(frame_);
    courseSunFlare(lighting.data(), flares);
    EXPECT_FALSE(flares.sunVisible());
    EXPECT_EQ(queries(), 1u);
}

// Queries are made sun, cars, course; the flares are drawn in that order, each queried sprite
// reading the slot of its own source's query.
TEST_F(CourseFlares, EachSourcesSpriteReadsTheSlotOfItsOwnQuery) {
    perspective(frame_);
    FlareClass flares;
    flares.prepareGlare(frame_);
    const float sun[3] = {0.0f, 0.0f, -500.0f};
    ASSERT_TRUE(flares.placeSun(sun, 16.0f, 1.0f, 25.0f, 1, 1, 1));
    const Lamp lamp(2.0f, 0.0f, -10.0f, 0, 0, 1, 0.1f, 0.1f);
    flares.addCarLight(lamp.bytes, 1.0f, true);
    const Source source(0, -2, 0, -10, 0, 0, 1);  // kept by the flare until it is drawn
    flares.addSource(source.bytes);
    ASSERT_EQ(queries(), 3u);
    flares.update();
    const size_t before = ofKind(*rvg_current_list(), RVG_MODEL).size();
    flares.draw();
    const auto models = ofKind(*rvg_current_list(), RVG_MODEL);
    std::vector<uint32_t> slots;
    for (size_t i = before; i < models.size(); ++i) {
        RvgModelPayload p;
        std::memcpy(&p, models[i].payload, sizeof p);
        if (p.part.flare_strip_rows && p.part.index == 0) slots.push_back(p.part.flare_query);
    }
    EXPECT_EQ(slots, (std::vector<uint32_t>{0, 1, 2}));
}

// The sprites' colours: a car lamp's by the lamps' colour, its own and the attenuation at its
// distance; a course lamp's by its type's colour, attenuation and blink (the type's phase plus
// the source's own offset); in full-detail mode the sprite is a glow of full visibility.
TEST_F(CourseFlares, TheSpritesAreColouredByTheirSettingsDistanceAndBlink) {
    perspective(frame_);
    std::vector<uint8_t> lighting(4096, 0);
    // Type 0 from the lighting: colour (1, 0.5, 0.25) at intensity 0.8, flare size 1, test size 1,
    // halo 0, exponent 1, k0 1, k1 0.1, k2 0, 1000 m, value 0, a period of 2 s.
    const float type0[14] = {1.0f, 0.5f, 0.25f, 0.8f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.1f, 0.0f, 1000.0f, 0.0f, 2.0f};
    std::memcpy(lighting.data() + 3168, type0, sizeof type0);
    // The lamps: colour (0.5, 1, 1) at intensity 1, size 1, test factor 1, no halo, k0 0.5,
    // k1 0.05, k2 0.005, 100 m.
    const float lamps[12] = {0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.5f, 0.05f, 0.005f, 100.0f, 0.0f};
    std::memcpy(lighting.data() + 2544, lamps, sizeof lamps);
    auto sprites = [&](bool fullDetail) {
        FlareClass flares;
        flares.setFullDetail(fullDetail);
        flareSourceTypesApply(lighting.data(), flares);
        carLightFlareApply(lighting.data(), flares);
        flares.tick(0.25f);  // the type's phase 0.125
        flares.prepareGlare(frame_);
        Lamp lamp(2.0f, 0.0f, -10.0f, 0, 0, 1, 0.1f, 0.1f);
        for (uint32_t k = 0; k < 3; ++k) std::memcpy(lamp.bytes + car_lamp::kColour + 4 * k, &type0[k], 4);
        flares.addCarLight(lamp.bytes, 0.5f, true);
        Source source(0, -2.0f, 0.0f, -10.0f, 0, 0, 1);
        const float offset = 0.125f;  // with the type's phase, a quarter of a period: sin = 1
        std::memcpy(source.bytes + 28, &offset, 4);
        flares.addSource(source.bytes);
        flares.update();
        const size_t before = ofKind(*rvg_current_list(), RVG_MODEL).size();
        flares.draw();
        std::vector<RvgModelPart> out;
        const auto models = ofKind(*rvg_current_list(), RVG_MODEL);
        for (size_t i = before; i < models.size(); ++i) {
            RvgModelPayload p;
            std::memcpy(&p, models[i].payload, sizeof p);
            if (p.part.index == 0) out.push_back(p.part);
        }
        return out;
    };
    const std::vector<RvgModelPart> queried = sprites(false);
    ASSERT_EQ(queried.size(), 2u);
    // The car lamp at 10 m: a = 1 / (0.005 x 100 + 0.05 x 10 + 0.5) = 2 / 3; colour x its own x a x
    // level 0.5.
    const float a = 2.0f / 3.0f;
    const float car[3] = {0.5f * 1.0f * a * 0.5f, 1.0f * 0.5f * a * 0.5f, 1.0f * 0.25f * a * 0.5f};
    // The course lamp at 10 m: a = 1 / (0.1 x 10 + 1) = 0.5, blinking at 0.5 + 0.5 sin(pi / 2) = 1;
    // its colour times the intensity 0.8.
    const float course[3] = {0.4f, 0.2f, 0.1f};
    auto unit0 = [](const RvgModelPart& p, int k) {
        float v;
        std::memcpy(&v, p.lighting + 4 * k, 4);
        return v;
    };
    // Both 2 m off the axis, 10 m ahead: each sprite also takes its facing 10 / sqrt(104).
    const float facing = 10.0f / std::sqrt(104.0f);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(unit0(queried[0], k), car[k] * facing, 1e-5f) << k;
        EXPECT_NEAR(unit0(queried[1], k), course[k] * facing, 1e-5f) << k;
    }
    EXPECT_NE(queried[0].flare_strip_rows, 0u);
    // In full-detail mode no query: the sprites read the constant full visibility.
    const std::vector<RvgModelPart> glows = sprites(true);
    ASSERT_EQ(glows.size(), 2u);
    for (const RvgModelPart& p : glows) EXPECT_EQ(p.flare_strip_rows, 0u);
}

TEST_F(CourseFlares, TheLampsSettingsComeFromTheLighting) {
    std::vector<uint8_t> lighting(4096, 0);
    const float values[12] = {0.5f, 0.25f, 1.0f, 2.0f, 0.3f, 1.5f, 0.7f, 1.0f, 0.1f, 0.01f, 250.0f, 1.0f};
    std::memcpy(lighting.data() + 2544, values, sizeof values);
    FlareClass flares;
    carLightFlareApply(lighting.data(), flares);
    const CarLightFlareSettings& s = flares.carLightFlare();
    EXPECT_FLOAT_EQ(s.colour[0], 1.0f);
    EXPECT_FLOAT_EQ(s.colour[1], 0.5f);
    EXPECT_FLOAT_EQ(s.colour[2], 2.0f);
    EXPECT_FLOAT_EQ(s.size, 2.4f);
    EXPECT_FLOAT_EQ(s.testFactor, 1.5f);
    EXPECT_FLOAT_EQ(s.halo, 0.7f);
    EXPECT_FLOAT_EQ(s.k1, 0.1f);
    EXPECT_FLOAT_EQ(s.k2, 0.01f);
    EXPECT_FLOAT_EQ(s.maxDistance, 250.0f);
    EXPECT_FLOAT_EQ(s.value, 128.0f);
}

}  // namespace

namespace {

// Settings for a type outside 0..7 change nothing: neither the eight types nor what lies beside them.
TEST_F(CourseFlares, SettingsOfATypeOutsideTheEightAreIgnored) {
    FlareClass flares;
    for (int type : {-1, 8, 9})
        flares.setSourceType(type, 0.5f, 0.5f, 0.5f, 3.0f, 2.0f, 0.5f, 2.0f, 2.0f, 1.0f, 1.0f, 50.0f, 1.0f, 2.0f);
    for (int t = 0; t < kFlareSourceTypes; ++t) {
        EXPECT_FLOAT_EQ(flares.sourceType(t).size, 10.0f) << t;
        EXPECT_FLOAT_EQ(flares.sourceType(t).colour[0], 1.0f) << t;
    }
    EXPECT_FLOAT_EQ(flares.carLightFlare().colour[0], 1.0f);
    EXPECT_FLOAT_EQ(flares.carLightFlare().size, 8.0f);
}

// The lamps' flare shapes file: one model stored at 0x4000 with two parts, relocated in place to
// where it was read; a damaged file is refused and left as it was.
TEST_F(CourseFlares, TheFlareShapesFileIsRelocatedWhereItLiesAndRefusedWhenDamaged) {
    constexpr uint32_t kStored = 0x4000;
    // Header (16 bytes), two part entries (16), the parts' data: one quadword and two.
    auto file = [&](uint16_t parts, uint32_t second, uint32_t firstData, uint16_t secondQuadwords) {
        std::vector<uint32_t> w(16, 0);
        w[0] = kStored;
        w[1] = second;
        w[2] = uint32_t(parts) << 16;
        w[4] = firstData, w[5] = 1;
        w[6] = kStored + 48, w[7] = secondQuadwords;
        return w;
    };
    const struct {
        const char* name;
        std::vector<uint32_t> words;
        uint32_t bytes;
        bool sound;
    } cases[] = {
        {"sound, no second reference", file(2, 0, kStored + 32, 1), 64, true},
        {"sound, a second reference", file(2, kStored + 40, kStored + 32, 1), 64, true},
        {"shorter than its header", file(2, 0, kStored + 32, 1), 12, false},
        {"its parts' table past its end", file(40, 0, kStored + 32, 1), 64, false},
        {"a part's data past its end", file(2, 0, kStored + 32, 2), 64, false},
        {"a part's data before its place", file(2, 0, kStored - 16, 1), 64, false},
        {"a part's data over its part table", file(2, 0, kStored + 24, 1), 64, false},
        {"a second reference outside it", file(2, kStored + 64, kStored + 32, 1), 64, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* block = static_cast<uint32_t*>(gameHeapMemalign(64, 64));
        ASSERT_NE(block, nullptr);
        std::memcpy(block, c.words.data(), 64);
        const uint32_t here = rvg_game_ref(block);
        RvgModelHeader* model = flareShapesRelocate(block, c.bytes);
        if (c.sound) {
            ASSERT_EQ(model, reinterpret_cast<RvgModelHeader*>(block));
            EXPECT_EQ(block[0], here);
            EXPECT_EQ(block[1], c.words[1] ? here + 40 : 0u);
            EXPECT_EQ(block[4], here + 32);
            EXPECT_EQ(block[6], here + 48);
            EXPECT_EQ(model->partCount, 2);
        } else {
            EXPECT_EQ(model, nullptr);
            EXPECT_EQ(std::memcmp(block, c.words.data(), 64), 0) << "left as it was";
        }
        gameHeapFree(block);
    }
    EXPECT_EQ(flareShapesRelocate(nullptr, 64), nullptr);
}

// The lighting's two switches: the night's flag (bit 15) offers the cars' lamps, the course
// flares' flag (bit 21) the course's sources, their types set from the lighting first; neither
// without its flag.
TEST_F(CourseFlares, EachLightingSwitchOffersOnlyItsLamps) {
    struct Offers {
        int cars = 0, course = 0;
        float typeSizeSeen = -1.0f;  // source type 0's flare size when the course offered
    };
    FlareOfferers offer;
    offer.carLamps = [](void* user, FlareClass&) { ++static_cast<Offers*>(user)->cars; };
    offer.course = [](void* user, FlareClass& f) {
        auto* o = static_cast<Offers*>(user);
        ++o->course;
        o->typeSizeSeen = f.sourceType(0).size;
    };
    const struct {
        uint32_t flags;
        int cars, course;
    } cases[] = {
        {0, 0, 0},
        {~(course::kLightingNight | course::kLightingCourseFlares), 0, 0},
        {course::kLightingNight, 1, 0},
        {course::kLightingCourseFlares, 0, 1},
        {course::kLightingNight | course::kLightingCourseFlares, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        std::vector<uint8_t> lighting(4096, 0);
        std::memcpy(lighting.data() + course::kLightingFlags, &c.flags, 4);
        const float size = 0.3f;  // type 0's flare size in the lighting: 3 once applied
        std::memcpy(lighting.data() + 3168 + 4 * 4, &size, 4);
        FlareClass flares;
        Offers o;
        offer.user = &o;
        offerLitFlareSources(lighting.data(), flares, offer);
        EXPECT_EQ(o.cars, c.cars);
        EXPECT_EQ(o.course, c.course);
        if (c.course) {
            EXPECT_FLOAT_EQ(o.typeSizeSeen, 3.0f);
        }
        // Without the course's flag the types keep their defaults.
        EXPECT_FLOAT_EQ(flares.sourceType(0).size, c.course ? 3.0f : 10.0f);
    }
    // No lighting: nothing offered.
    Offers none;
    offer.user = &none;
    FlareClass flares;
    offerLitFlareSources(nullptr, flares, offer);
    EXPECT_EQ(none.cars + none.course, 0);
}

TEST_F(CourseFlares, TheGlareSettingsComeFromTheLighting) {
    std::vector<uint8_t> lighting(4096, 0);
    // Colour (1, 0.5, 0.25) at intensity 2; half widths 0.8 facing and 0.3 not, cap 1.2, drop 0.6.
    const float values[8] = {1.0f, 0.5f, 0.25f, 2.0f, 0.8f, 0.3f, 1.2f, 0.6f};
    std::memcpy(lighting.data() + 3680, values, sizeof values);
    FlareClass flares;
    glareApply(lighting.data(), flares);
    const GlareSettings& g = flares.glareSettings();
    EXPECT_FLOAT_EQ(g.colour[0], 256.0f);
    EXPECT_FLOAT_EQ(g.colour[1], 128.0f);
    EXPECT_FLOAT_EQ(g.colour[2], 64.0f);
    EXPECT_FLOAT_EQ(g.widthFull, 0.8f);
    EXPECT_FLOAT_EQ(g.widthNone, 0.3f);
    EXPECT_FLOAT_EQ(g.heightCap, 1.2f);
    EXPECT_FLOAT_EQ(g.drop, 0.6f);
}

// A course block's flare sources are offered whole or not at all: a list that runs past the end
// of the course file (a damaged one) gives none.
TEST_F(CourseFlares, CourseSourceListsAreOfferedOnlyWhenTheyFitTheFile) {
    coursebuild::Course course = coursebuild::loop(1000.0f, 500.0f);
    const coursebuild::Course::FlareSource ahead{0, {0.0f, 0.0f, -10.0f}, {0.0f, 0.0f, 1.0f}, 0.0f};
    course.flareCounts = {3};
    course.flareSources = {{ahead, ahead, ahead}};
    const std::vector<uint8_t> bytes = coursebuild::build(course);
    std::vector<uint32_t> words((bytes.size() + 3) / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    const CourseBlock b{reinterpret_cast<uint8_t*>(words.data()), uint32_t(bytes.size())};
    ASSERT_TRUE(courseRelocate(b, "loop"));
    const uint32_t table = b.word(b.word(course::kFlares) + course::kFlareTable);
    const uint32_t list = b.word(table + 4);
    ASSERT_EQ(b.word(list), 3u);
    const uint32_t end = list + 4 + 3 * course::kFlareSourceSize;
    ASSERT_LE(end, b.size);
    const struct {
        const char* name;
        uint32_t size;
        int listed;
    } cases[] = {
        {"the whole file", b.size, 3},
        {"the file ending with the list", end, 3},
        {"the list's last word cut off", end - 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlareClass flares;
        flares.prepareGlare(frame_);
        flareSourcesOffer(CourseBlock{b.data, c.size}, flares, nullptr, 0);
        EXPECT_EQ(flares.courseFlareCount(), c.listed);
    }
}

// A lamp's road reflection is skipped nearer than 0.5 m in front of the camera and when it
// faces away; outside a begun batch nothing is drawn. Warming up, the skipped ones are drawn too,
// adding no light, so the race's first frame meets no new draw state.
TEST_F(CourseFlares, RoadReflectionsNeedALampInFrontFacingTheCamera) {
    perspective(frame_);
    const struct {
        const char* name;
        float z, dz;
        bool begun, warming;
        int drawn;
        uint32_t middle;  // the quad's middle colour: the light is 128 x the cosine of its facing
    } cases[] = {
        {"10 m ahead, facing the camera", -10.0f, 1.0f, true, false, 1, 0x807F7F7Fu},
        {"0.6 m ahead", -0.6f, 1.0f, true, false, 1, 0x80414141u},
        {"0.4 m ahead", -0.4f, 1.0f, true, false, 0, 0},
        {"behind the camera", 3.0f, -1.0f, true, false, 0, 0},
        {"facing away", -10.0f, -1.0f, true, false, 0, 0},
        {"no batch begun", -10.0f, 1.0f, false, false, 0, 0},
        {"warming up: facing the camera", -10.0f, 1.0f, true, true, 1, 0x807F7F7Fu},
        {"warming up: 0.4 m ahead", -0.4f, 1.0f, true, true, 1, 0x80000000u},
        {"warming up: behind the camera", 3.0f, -1.0f, true, true, 1, 0x80000000u},
        {"warming up: facing away", -10.0f, -1.0f, true, true, 1, 0x80000000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlareClass flares;
        flares.setGlare(1, 1, 1, 1, 1, 1, 0.5f);
        const Lamp lamp(0.0f, -1.0f, c.z, 0, 0, c.dz, 0.2f, 0.2f);
        const size_t before = ofKind(*rvg_current_list(), RVG_STRIP).size();
        if (c.begun) flares.beginReflections(c.warming);
        flares.addReflection(lamp.bytes, 1.0f);
        if (c.begun) flares.endReflections();
        EXPECT_EQ(flares.reflectionCount(), c.begun ? c.drawn : 0);
        const auto strips = ofKind(*rvg_current_list(), RVG_STRIP);
        ASSERT_EQ(strips.size() - before, size_t(c.drawn));
        if (!c.drawn) continue;
        const auto* strip = reinterpret_cast<const RvgStripPayload*>(strips.back().payload);
        const uint8_t* colours = rvg_game_ptr(strip->colours, 6 * 4);
        ASSERT_NE(colours, nullptr);
        uint32_t middle;
        std::memcpy(&middle, colours + 2 * 4, 4);
        EXPECT_EQ(middle, c.middle);
    }
}

// The reflected scene drawn at a lower detail asks for its buffer's target scaled by the detail;
// at full detail it asks for no scaling.
TEST_F(CourseFlares, TheReflectedSceneAtALowerDetailScalesItsTarget) {
    std::vector<uint8_t> lighting(4096, 0);
    const float width = 256.0f, height = 112.0f;
    const uint32_t smoothing = 2;
    std::memcpy(lighting.data() + 3108, &width, 4);
    std::memcpy(lighting.data() + 3112, &height, 4);
    std::memcpy(lighting.data() + 3116, &smoothing, 4);
    struct Case {
        float x, y;
        bool scaled;
    };
    for (const Case& c : {Case{0.5f, 0.75f, true}, Case{1.0f, 0.5f, true}, Case{1.0f, 1.0f, false}}) {
        SCOPED_TRACE(testing::Message() << c.x << " x " << c.y);
        ReflectedScene scene;
        const size_t before = ofKind(*rvg_current_list(), RVG_TARGET).size();
        ASSERT_TRUE(scene.begin(lighting.data(), frame_, c.x, c.y));
        const std::vector<RvgCommand> targets = ofKind(*rvg_current_list(), RVG_TARGET);
        int scaled = 0;
        for (size_t i = before; i < targets.size(); ++i) {
            const auto* t = reinterpret_cast<const RvgTargetPayload*>(targets[i].payload);
            // A plain target names no scales (0) or the whole buffer (1).
            if ((t->scale_x == 0.0f && t->scale_y == 0.0f) || (t->scale_x == 1.0f && t->scale_y == 1.0f)) continue;
            ++scaled;
            EXPECT_EQ(t->block, uint32_t(scene.buffer().address) / 64);
            EXPECT_EQ(t->width, 256);
            EXPECT_EQ(t->height, 112);
            EXPECT_EQ(t->scale_x, c.x);
            EXPECT_EQ(t->scale_y, c.y);
        }
        EXPECT_EQ(scaled, c.scaled ? 1 : 0);
        scene.end(frame_);
    }
}

TEST(ReflectedScene, TheBufferSmoothingAndOffsetComeFromTheLighting) {
    const struct {
        float width, height;
        uint32_t smoothing;
        int w, h, passes;
        bool offset;
    } cases[] = {
        {256.0f, 112.0f, 3, 256, 112, 3, true},  // an odd count: the blend half a texel back
        {320.0f, 224.0f, 2, 320, 224, 2, false},
        {0.0f, 224.0f, 1, 0, 0, 1, true},  // no width: no reflected scene
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> lighting(4096, 0);
        std::memcpy(lighting.data() + 3108, &c.width, 4);
        std::memcpy(lighting.data() + 3112, &c.height, 4);
        std::memcpy(lighting.data() + 3116, &c.smoothing, 4);
        const uint32_t blend = 0x58;
        std::memcpy(lighting.data() + 3104, &blend, 4);
        const ReflectedSceneSettings s = reflectedSceneSettings(lighting.data());
        EXPECT_EQ(s.width, c.w);
        EXPECT_EQ(s.height, c.h);
        EXPECT_EQ(s.smoothing, c.passes);
        EXPECT_EQ(s.finalOffset, c.offset);
        EXPECT_EQ(s.blend, 0x58u);
    }
}

// The race's texture sets for the sun's flare and the road reflections: a sound one is
// relocated where it lies; a damaged one is refused with its line in the log (its block given
// back) and the object keeps the built-in drawing.
TEST_F(CourseFlares, TheFlareTextureSetsAreRelocatedWhereTheyLieAndRefusedWhenDamaged) {
    Tex1Build b;
    Tex1BuildTexture t;
    t.clamp = uint64_t(15) << 14 | uint64_t(15) << 34;
    b.textures = {t};
    const std::vector<uint8_t> sound = tex1_build(b, 0);
    auto damaged = [&](uint32_t at, uint32_t value) {
        std::vector<uint8_t> bytes = sound;
        tex1_put32(bytes.data(), at, value);
        return bytes;
    };
    std::vector<uint8_t> noTextures = sound;
    tex1_put16(noTextures.data(), 20, 0);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t size;
        bool kept;
    } cases[] = {
        {"sound", sound, uint32_t(sound.size()), true},
        {"no magic", damaged(0, 0x31786554u ^ 0xFF), uint32_t(sound.size()), false},
        {"its texture table past its end", damaged(24, 0x100000), uint32_t(sound.size()), false},
        {"cut short", sound, 20, false},
        {"no texture", noTextures, uint32_t(sound.size()), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto* block = static_cast<uint8_t*>(gameHeapMemalign(64, c.bytes.size()));
        ASSERT_NE(block, nullptr);
        std::memcpy(block, c.bytes.data(), c.bytes.size());
        void* set = flareTextureSetRelocate(block, c.size, "race/glare.img");
        if (c.kept) {
            ASSERT_EQ(set, block);
            EXPECT_EQ(texture_set_count(set), 1);
            EXPECT_FALSE(log.contains("damaged")) << log.text();
            // The object owns it from here on and gives it back with itself.
            FlareClass flares;
            flares.takeTextures(set, nullptr);
            EXPECT_EQ(flares.glareTextures(), set);
            EXPECT_EQ(flares.reflectionTextures(), nullptr);
        } else {
            EXPECT_EQ(set, nullptr);
            EXPECT_TRUE(log.contains("PC: flares: race/glare.img is damaged, drawn with the built-in shape"))
                << log.text();
        }
    }
    LogCapture log;
    EXPECT_EQ(flareTextureSetRelocate(nullptr, 64, "race/reflection.img"), nullptr);
    EXPECT_TRUE(log.contains("PC: flares: race/reflection.img is damaged")) << log.text();
    // Without the race's files the object starts with the built-in drawing.
    FlareClass flares;
    EXPECT_EQ(flares.glareTextures(), nullptr);
    EXPECT_EQ(flares.reflectionTextures(), nullptr);
}

}  // namespace
