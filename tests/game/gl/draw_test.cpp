// What the drawing calls record: clears, screen blends, rectangles, line strips in pieces,
// vertex arrays, batches and triangle lists.
#include <cmath>

#include "gl_fixture.h"

namespace {

// Reads a single register write: the register's address is in the first four payload bytes, and
// the 64-bit value starts at byte 8. The address goes out through the pointer, the value is
// returned.
uint64_t adValue(const RvgCommand& c, uint32_t* address) {
    std::memcpy(address, c.payload, 4);
    uint64_t v;
    std::memcpy(&v, c.payload + 8, 8);
    return v;
}

// Opens a frame with known buffers and flushes, so each test starts with nothing dirty and one
// register command already in the list. Tests therefore filter by kind or compare with an earlier
// count.
class DrawTest : public GlTest {
public:
    void SetUp() override {
        GlTest::SetUp();
        // The frame has to be open before the flush at the end, since a flush outside a frame
        // drops the dirty bits and records nothing. The list is only borrowed here.
        list_ = &begin();
        rvgDrawBuffer(0x1000 * 64, 0, 640, 448);
        rvgBlendBuffer(0x2000 * 64, 0, 320, 224);
        rvgDepthBuffer(0x40000, '1');
        rvgFlushState();
    }
    CommandList* list_ = nullptr;
};

TEST_F(DrawTest, ClearOfColourAndDepth) {
    rvgClearColor(0x11223344);
    rvgClearDepth(0.0f);  // stored as 1: the nearest depth
    rvgContext.dirty = {0, 0};
    rvgClear(3);
    auto ads = ofKind(*list_, RVG_AD);
    ASSERT_EQ(ads.size(), 2u);
    uint32_t address;
    // 0x47 is TEST: depth test on with the comparison that passes always, so the clear covers
    // every pixel whatever depth is there. 0x4E is ZBUF.
    EXPECT_EQ(adValue(ads[0], &address), 0x00030000u);
    EXPECT_EQ(address, 0x47u);
    adValue(ads[1], &address);
    EXPECT_EQ(address, 0x4Eu);
    auto prims = ofKind(*list_, RVG_PRIM);
    ASSERT_EQ(prims.size(), 1u);
    EXPECT_EQ(primOf(prims[0]), 6u);
    auto v = verticesOf(prims[0]);
    ASSERT_EQ(v.size(), 2u);
    // Positions are in sixteenths of a pixel around 2048: (2048 - 320) * 16 is 0x6C00, (2048 +
    // 320) * 16 is 0x9400, and (2048 + 224) * 16 is 0x8E00.
    EXPECT_EQ(v[0].x, 0x6C00);
    EXPECT_EQ(v[1].x, 0x9400);
    EXPECT_EQ(v[1].y, 0x8E00);
    EXPECT_EQ(v[1].z, 16776191u);
    EXPECT_EQ(v[1].rgba, 0x11223344u);
    // The clear writes these two registers directly, past the shadow. Marking them dirty makes the
    // next flush put the shadow's values back; without it later drawing would keep the clear's
    // depth settings.
    EXPECT_EQ(rvgContext.dirty.context, 0x48u);  // TEST and ZBUF of the first context
    rvgClear(0);
    EXPECT_EQ(ofKind(*list_, RVG_PRIM).size(), 1u);
}

TEST_F(DrawTest, ClearOfTheBlendBufferTargetsIt) {
    rvgClear(4);
    auto ads = ofKind(*list_, RVG_AD);
    ASSERT_EQ(ads.size(), 4u);
    uint32_t address;
    uint64_t frame = adValue(ads[0], &address);
    EXPECT_EQ(address, 0x4Cu);
    // FRAME holds the buffer's address in units of 2048 words: 0x2000 * 64 / 2048 is 0x2000 / 32,
    // or 0x100.
    EXPECT_EQ(frame & 0x1FF, 0x2000u / 32);
    uint64_t scissor = adValue(ads[1], &address);
    EXPECT_EQ((scissor >> 16) & 0x7FF, 319u);  // the viewport's scissor scaled to the blend buffer
    EXPECT_EQ((scissor >> 48) & 0x7FF, 223u);
}

TEST_F(DrawTest, ScreenBlendSelectorAndStrength) {
    rvgScreenBlend(0, -0.5f);
    uint32_t address;
    bool found = false;
    for (const RvgCommand& c : ofKind(*list_, RVG_AD)) {
        uint64_t v = adValue(c, &address);
        // 0x42 is the blend register: the selector is in the low word, the fixed factor in the
        // high one. 98 subtracts the source scaled by that factor, and the strength -0.5 gives 0.5
        // * 128 = 64, its sign being spent on the selector.
        if (address == 0x42) {
            EXPECT_EQ(v & 0xFFFFFFFF, 98u);
            EXPECT_EQ(v >> 32, 64u);
            found = true;
        }
    }
    EXPECT_TRUE(found);
    auto prims = ofKind(*list_, RVG_PRIM);
    ASSERT_EQ(prims.size(), 1u);
    // A sprite (6) with texture (0x10), blending (0x40) and texel coordinates (0x100).
    EXPECT_EQ(primOf(prims[0]), 0x156u);
    EXPECT_EQ(verticesOf(prims[0]).size(), 10u);  // 320 pixels in columns of 64
    size_t before = list_->count();
    rvgScreenBlend(9, 1.0f);
    // An unknown kind must add no command at all, not even a register write.
    EXPECT_EQ(list_->count(), before);
}

// The flat blends (kinds 2 and 3) lay one white sprite over the blend buffer, blended by the
// kind's selector with the strength as FIX (x 128): kind 2 adds (104) or takes away (98) by the
// strength's sign, kind 3 scales the destination (169).
TEST_F(DrawTest, FlatScreenBlendsLayOneWhiteSpriteWithTheirSelector) {
    struct Case {
        int kind;
        float strength;
        uint32_t selector, fix;
    };
    // The factor has to fit a byte, so 3.0, which would be 384, is held at 255.
    const Case cases[] = {{2, 0.75f, 104, 96}, {2, -0.25f, 98, 32}, {3, 0.5f, 169, 64}, {3, 3.0f, 169, 255}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << k.kind << " strength " << k.strength);
        // The list keeps growing from case to case, so the counts taken here mark where this
        // case's commands begin.
        const size_t ads = ofKind(*list_, RVG_AD).size(), prims = ofKind(*list_, RVG_PRIM).size();
        rvgScreenBlend(k.kind, k.strength);
        const auto newAds = ofKind(*list_, RVG_AD);
        int alphas = 0;
        for (size_t i = ads; i < newAds.size(); ++i) {
            uint32_t address;
            const uint64_t v = adValue(newAds[i], &address);
            if (address != 0x42) continue;
            ++alphas;
            EXPECT_EQ(v & 0xFFFFFFFF, k.selector);
            EXPECT_EQ(v >> 32, k.fix);
        }
        EXPECT_EQ(alphas, 1);
        const auto newPrims = ofKind(*list_, RVG_PRIM);
        ASSERT_EQ(newPrims.size(), prims + 1);
        // A sprite with blending but without the texture bit, unlike the textured blend of kind 0,
        // which has 0x156.
        EXPECT_EQ(primOf(newPrims.back()), 0x46u);
        const auto v = verticesOf(newPrims.back());
        ASSERT_EQ(v.size(), 2u);
        EXPECT_EQ(v[0].rgba, 0xFFFFFFFFu);
        EXPECT_EQ(v[1].rgba, 0xFFFFFFFFu);
        // The first vertex is the upper left corner, and the sprite has a real area.
        EXPECT_LT(v[0].x, v[1].x);
        EXPECT_LT(v[0].y, v[1].y);
    }
}

TEST_F(DrawTest, RectanglesFlushTheirStateFirst) {
    rvgColor(0x80FF0000);
    rvgEnable(2);  // texture mapping: cleared for flat sprites
    rvgAlphaFunci(6, 1);
    size_t regsBefore = ofKind(*list_, RVG_REGS).size();
    rvgDrawRect(0, 0, 10, 10);
    // The pending colour test state goes out as a single register command before the sprite;
    // recorded after it, the rectangle would be drawn with the old state.
    EXPECT_EQ(ofKind(*list_, RVG_REGS).size(), regsBefore + 1);
    RvgCommand last = rvg_list_command(*list_, list_->count() - 1);
    ASSERT_EQ(last.kind, RVG_PRIM);
    // The texture bit is missing from the sprite although texturing is still enabled.
    EXPECT_EQ(primOf(last) & 0x10, 0u);
    EXPECT_EQ(verticesOf(last)[0].rgba, 0x80FF0000u);
    rvgDrawRectColumns(0, 0, 640, 10);
    last = rvg_list_command(*list_, list_->count() - 1);
    // Columns of 64 pixels: 640 makes ten, with two vertices each.
    EXPECT_EQ(verticesOf(last).size(), 20u);
}

TEST_F(DrawTest, LongLineStripGoesInPiecesThatJoin) {
    std::vector<float> points(600);
    for (int i = 0; i < 300; ++i) {
        points[2 * i] = float(i) / 300.0f;
        points[2 * i + 1] = 0.0f;
    }
    rvgDrawLineStrip(points.data(), 300);
    auto prims = ofKind(*list_, RVG_PRIM);
    ASSERT_EQ(prims.size(), 2u);
    auto first = verticesOf(prims[0]), second = verticesOf(prims[1]);
    EXPECT_EQ(first.size(), 256u);
    // The second piece starts again at the last point of the first, index 255, so it holds 300 -
    // 255 = 45 points. Without the repeated point the line would have a gap. A single point makes
    // no line and records nothing.
    EXPECT_EQ(second.size(), 45u);
    EXPECT_EQ(first.back().x, second.front().x);
    rvgDrawLineStrip(points.data(), 1);
    EXPECT_EQ(ofKind(*list_, RVG_PRIM).size(), 2u);
}

TEST_F(DrawTest, ArraysRecordStripsUnlessCulledOrTooLong) {
    // Room for 65 vertices, because the call that is refused for its length still names that many.
    static float positions[65 * 3];
    rvgDrawArrays(positions, nullptr, nullptr, nullptr, 4);
    auto strips = ofKind(*list_, RVG_STRIP);
    ASSERT_EQ(strips.size(), 1u);
    auto* p = reinterpret_cast<const RvgStripPayload*>(strips[0].payload);
    // Primitive type 4 is a triangle strip. Without texture coordinates the texture bit, 0x10, is
    // taken out.
    EXPECT_EQ(p->flags, (rvgContext.primAttributes & ~0x14u) | 4u);
    EXPECT_EQ(p->count, 4);
    EXPECT_EQ(p->context.draw_mode, 830);
    // None of the next three draws is recorded: 65 vertices are more than a strip's 64, 2 make no
    // triangle, and the last meets draw mode 0.
    rvgDrawArrays(positions, nullptr, nullptr, nullptr, 65);
    rvgDrawArrays(positions, nullptr, nullptr, nullptr, 2);
    rvgEnable(15);
    rvgCullFace(3);
    rvgDrawArrays(positions, nullptr, nullptr, nullptr, 4);
    EXPECT_EQ(ofKind(*list_, RVG_STRIP).size(), 1u);
}

TEST_F(DrawTest, BatchEndsWhenTheNextStripWouldOverflow) {
    static float positions[64 * 3];
    rvgBeginBatch();
    rvgDrawBatched(positions, nullptr, nullptr, nullptr, 30);
    rvgDrawBatched(positions, nullptr, nullptr, nullptr, 30);
    // Each strip takes its length plus two, so twice 30 fills the batch to exactly 64. A full
    // batch is still held back until something more arrives.
    EXPECT_TRUE(ofKind(*list_, RVG_STRIP).empty());
    rvgDrawBatched(positions, nullptr, nullptr, nullptr, 10);  // 64 + 12 > 64
    EXPECT_EQ(ofKind(*list_, RVG_STRIP).size(), 2u);
    rvgEndBatch();
    auto strips = ofKind(*list_, RVG_STRIP);
    ASSERT_EQ(strips.size(), 3u);
    auto* p = reinterpret_cast<const RvgStripPayload*>(strips[2].payload);
    // The strip that did not fit starts the next batch, and rvgEndBatch sends it.
    EXPECT_EQ(p->count, 10);
    EXPECT_EQ(p->lengths[0], 10);
}

TEST_F(DrawTest, TriangleListsOfAtMost64Vertices) {
    static int16_t vertices[66 * 3];
    // The last argument counts triangles: 21 need 63 vertices and fit, 22 need 66 and are dropped,
    // and 0 records nothing.
    rvgDrawTriangles16(vertices, nullptr, nullptr, nullptr, 21);
    rvgDrawTriangles16(vertices, nullptr, nullptr, nullptr, 22);
    rvgDrawTriangles16(vertices, nullptr, nullptr, nullptr, 0);
    auto tris = ofKind(*list_, RVG_TRI16);
    ASSERT_EQ(tris.size(), 1u);
    auto* p = reinterpret_cast<const RvgTri16Payload*>(tris[0].payload);
    // Primitive type 3 is a list of separate triangles.
    EXPECT_EQ(p->flags, rvgContext.primAttributes | 3u);
    EXPECT_EQ(p->count, 21);
}

}  // namespace

#include "game/gl/gl_model.h"

namespace {

TEST_F(DrawTest, ModelPartsRecordOneCommandEach) {
    // One 16-byte header with three 8-byte part entries right behind it, which is where model + 1
    // points.
    alignas(16) static uint8_t block[16 + 3 * 8];
    auto* model = reinterpret_cast<RvgModelHeader*>(block);
    *model = RvgModelHeader{};
    model->lighting = 2 << 5;
    model->flags = 1;
    model->partCount = 3;
    auto* parts = reinterpret_cast<RvgModelPartEntry*>(model + 1);
    parts[0].material = 0x0401;
    parts[2].material = 0x0002;
    // Static because a lambda passed as a plain function pointer cannot capture; cleared since a
    // static outlives the test.
    static std::vector<uint32_t> seen;
    seen.clear();
    rvgSetPartCallback([](uint32_t code) { seen.push_back(code); });
    const float centre[3] = {1, 2, 3}, extent[3] = {4, 5, 6};
    // Names part 1 of this model, which is why the second command has hide mode 2 and the first
    // has 1.
    const RvgHideEntry hide[1] = {{model, 1}};
    rvgClipBox(centre, extent, hide, 1);
    float* extra = rvgAllocModelVertices(5);
    ASSERT_NE(extra, nullptr);
    rvgDrawModel(model);
    // The callback and the clip box outlast the draw, so both are taken back before other drawing.
    rvgSetPartCallback(nullptr);
    rvgClipBox(nullptr, nullptr, nullptr, 0);
    // The middle part's material is 0, and the callback is not called for it, though the part is
    // still drawn.
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x0401, 0x0002}));
    auto models = ofKind(*list_, RVG_MODEL);
    ASSERT_EQ(models.size(), 3u);
    const auto& first = reinterpret_cast<const RvgModelPayload*>(models[0].payload)->part;
    const auto& second = reinterpret_cast<const RvgModelPayload*>(models[1].payload)->part;
    EXPECT_EQ(first.light_program, 78u);
    EXPECT_EQ(first.depth_bias, -4);
    EXPECT_EQ(first.rgb_scale, 255.0f);
    EXPECT_EQ(first.alpha_scale, 128.0f);
    // The five vertices asked for are rounded up to 8, and only the first part's command carries
    // them.
    EXPECT_EQ(first.extra_count, 8);
    EXPECT_EQ(second.extra_count, 0);
    EXPECT_EQ(first.hide_mode, 1.0f);
    EXPECT_EQ(second.hide_mode, 2.0f);
    EXPECT_EQ(second.index, 1);
    EXPECT_EQ(second.hide_extent[2], 6.0f);
    rvgEnable(15);
    rvgCullFace(3);
    rvgDrawModel(model);
    EXPECT_EQ(ofKind(*list_, RVG_MODEL).size(), 3u);
}

TEST_F(DrawTest, WholeRingClosesOnItsFirstPair) {
    // Equal start and end angles mean the full circle. Its 32 pairs of an outer and an inner
    // vertex make 64, the most a strip can hold.
    rvgDrawRing(0x11111111, 0x22222222, 32, 0, 0, 0.25f);
    auto strips = ofKind(*list_, RVG_STRIP);
    ASSERT_EQ(strips.size(), 1u);
    auto* p = reinterpret_cast<const RvgStripPayload*>(strips[0].payload);
    EXPECT_EQ(p->count, 64);
    // The positions and colours came from the packet buffer's tail.
    const float* positions = reinterpret_cast<const float*>(rvgContext.tail + 16 * ((64 * 4 + 15) / 16));
    // A pair is six floats, 24 bytes. The last pair, 31, must equal the first bit for bit, or the
    // ring would show a seam.
    EXPECT_EQ(std::memcmp(positions, positions + 6 * 31, 24), 0);
    EXPECT_NEAR(positions[0], 1.0f, 1e-6f);
    // The inner radius is the outer one less the width: 1 - 0.25.
    EXPECT_NEAR(positions[3], 0.75f, 1e-6f);
    // 32 pairs leave 31 steps, so pair 8 lies at 8 * 360 / 31, about 92.9 degrees, and y runs
    // against the sine.
    EXPECT_NEAR(positions[6 * 8 + 1], -std::sin(8 * 360.0 / 31 * 3.14159265358979 / 180), 1e-5);
    rvgDrawRing(0, 0, 33, 0, 90, 0.5f);  // more than a strip holds
    EXPECT_EQ(ofKind(*list_, RVG_STRIP).size(), 1u);
}

}  // namespace
