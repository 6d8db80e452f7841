// Memory-card icon models: the file checks, the decoded buffer, the lighting, the texture and
// the shape animation.
#include <gtest/gtest.h>

#include <vector>

#include "card_icon_builder.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/memcard/card_icon.h"

namespace {

using namespace kzqx_menu;
using fixtures::IconFile;
using fixtures::iconOfTriangles;

// Returns a zero-filled buffer 16 bytes larger than the file's model needs. A refused file (size
// -1) still gets 16 bytes, so data() can be passed on to the decoder, whose null check then
// reports the failure.
std::vector<uint8_t> decodeBuffer(const std::vector<uint8_t>& file) {
    int32_t size = cardIconModelSize(file.data(), file.size());
    return std::vector<uint8_t>(size > 0 ? size_t(size) + 16 : 16);
}

// Checks the size function as the gate for a file: a positive result means accepted, and a cut
// file must give exactly -1. The end of the test works out the returned size by hand.
TEST(CardIcon, LimitsOfTheFile) {
    struct Case {
        const char* what;
        IconFile file;
        bool accepted;
    };
    // Takes the icon by value, so a change touches its own copy. Each row built this way differs
    // from an accepted one-triangle file by a single change, which is then the only reason for its
    // result.
    auto with = [](IconFile f, auto change) {
        change(f);
        return f;
    };
    // The limits are tried on both sides where it matters. The triangle limit depends on the shape
    // count: 600 for one shape, 400 for eight. A frame may name shape 7 even in a file of one
    // shape, so its number is checked against eight and not against the file's own count. The
    // coded texture of 32771 values is 65542 bytes, just over its limit.
    const Case cases[] = {
        {"600 triangles of 1 shape", iconOfTriangles(1, 600), true},
        {"601 triangles of 1 shape", iconOfTriangles(1, 601), false},
        {"400 triangles of 8 shapes", iconOfTriangles(8, 400), true},
        {"401 triangles of 8 shapes", iconOfTriangles(8, 401), false},
        {"3 shapes", iconOfTriangles(3, 1), false},
        {"no triangle", iconOfTriangles(1, 0), false},
        {"a wrong magic", with(iconOfTriangles(1, 1), [](IconFile& f) { f.magic = 0x10001; }), false},
        {"4 vertices", with(iconOfTriangles(1, 1), [](IconFile& f) { f.vertices.resize(4); }), false},
        {"no section", with(iconOfTriangles(1, 1), [](IconFile& f) { f.sections.clear(); }), false},
        {"257 sections", with(iconOfTriangles(1, 1), [](IconFile& f) { f.sections.resize(257); }), false},
        {"256 sections", with(iconOfTriangles(1, 1), [](IconFile& f) { f.sections.resize(256); }), true},
        {"9 frames", with(iconOfTriangles(1, 1), [](IconFile& f) { f.sections[0].frames.resize(9); }), false},
        {"11 keys", with(iconOfTriangles(1, 1), [](IconFile& f) { f.sections[0].frames = {{0, std::vector<std::pair<float, float>>(11)}}; }), false},
        {"shape 8", with(iconOfTriangles(1, 1), [](IconFile& f) { f.sections[0].frames = {{8, {}}}; }), false},
        {"shape 7", with(iconOfTriangles(1, 1), [](IconFile& f) { f.sections[0].frames = {{7, {}}}; }), true},
        {"a coded texture longer than 65540 bytes", with(iconOfTriangles(1, 1), [](IconFile& f) { f.flags = 12; f.texture.resize(32771); }), false},
        {"a plain texture", with(iconOfTriangles(1, 1), [](IconFile& f) { f.flags = 4; f.texture.resize(16384); }), true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.file.bytes();
        EXPECT_EQ(cardIconModelSize(bytes.data(), bytes.size()) > 0, c.accepted) << c.what;
        if (c.what == std::string("a coded texture longer than 65540 bytes")) continue;
        // Any cut of an accepted file is refused: every read is checked against the length.
        if (c.accepted) {
            for (size_t cut : {size_t(0), size_t(19), bytes.size() / 2, bytes.size() - 1})
                EXPECT_EQ(cardIconModelSize(bytes.data(), cut), -1) << c.what << " cut to " << cut;
        }
    }
    // The buffer size: up16(6 x 3) + 2 x (up16(4 x 3) + 40) + 12 + 8 x 2 keys.
    IconFile f = iconOfTriangles(1, 1);
    // One frame of two keys, which gives the 12 and the 8 x 2 of the sum.
    f.sections[0].frames = {{0, {{0.0f, 1.0f}, {60.0f, 1.0f}}}};
    std::vector<uint8_t> bytes = f.bytes();
    // 18 rounds up to 32 and 12 to 16, so the sum is 32 + 112 + 12 + 16 = 172.
    EXPECT_EQ(cardIconModelSize(bytes.data(), bytes.size()), 32 + 2 * (16 + 40) + 12 + 16);
    f.flags = 4;
    f.texture.resize(16384);
    bytes = f.bytes();
    // With a texture the 172 bytes are first rounded up to 176; the picture's 16384 pixels then
    // take 2 bytes each, 32768 in all.
    EXPECT_EQ(cardIconModelSize(bytes.data(), bytes.size()), 176 + 32768);
}

TEST(CardIcon, DecodedColoursAndTexture) {
    IconFile f = iconOfTriangles(1, 1);
    f.vertices[0].rgb[0] = 200;
    f.vertices[0].rgb[1] = 100;
    f.vertices[0].rgb[2] = 50;
    f.vertices[1].normal[2] = -4096;  // facing away from the light
    f.flags = 12;
    // Runs: 20000 x pixel 1 (more than the picture holds), then 2 literal pixels.
    f.texture = {20000, 1, uint16_t(int16_t(-2)), 2, 3};
    std::vector<uint8_t> bytes = f.bytes();
    std::vector<uint8_t> buffer = decodeBuffer(bytes);

    // Without lights: the file's colour with alpha 0x80.
    CardIconModel* plain = cardIconDecode(buffer.data(), buffer.size(), bytes.data(), bytes.size(), nullptr);
    ASSERT_NE(plain, nullptr);
    // Red is the lowest byte: 200, 100 and 50 are 0xC8, 0x64 and 0x32, below the alpha in the top
    // byte.
    EXPECT_EQ(plain->colourData()[0], 0x803264C8u);
    ASSERT_NE(plain->textureData(), nullptr);
    // Pixel 1 of the file comes out with its top bit set.
    EXPECT_EQ(plain->textureData()[0], 0x8001);
    EXPECT_EQ(plain->textureData()[16383], 0x8001);  // the run stops at 16384 pixels

    // A light straight at the normal with colour 1, no ambient: the full colour; facing away: 0.
    const float directions[12] = {0, 0, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Only the first light has a direction and a colour; the zero entries after it must add
    // nothing to the exact colours expected below.
    const float colours[12] = {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const float ambient[4] = {0, 0, 0, 0};
    CardIconLights lights;
    cardIconLights(&lights, directions, colours, ambient);
    // The direction of length 2 is scaled to length 1.
    EXPECT_FLOAT_EQ(lights.directions[0][2], -1.0f);
    // This decodes into the same buffer again, so the unlit model must not be used from here on.
    CardIconModel* lit = cardIconDecode(buffer.data(), buffer.size(), bytes.data(), bytes.size(), &lights);
    ASSERT_NE(lit, nullptr);
    EXPECT_EQ(lit->colourData()[0], 0x803264C8u);
    // Light changes only the colour: the alpha stays 0x80 even on a black vertex.
    EXPECT_EQ(lit->colourData()[1], 0x80000000u);

    EXPECT_EQ(cardIconDecode(buffer.data(), 100, bytes.data(), bytes.size(), nullptr), nullptr);  // too small
    uint32_t corners[4][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 0}};
    cardIconSetBackground(lit, corners, 0x40);
    // Corner 3's 10, 11 and 12 are packed red lowest, with the alpha argument 0x40 in the top
    // byte.
    EXPECT_EQ(lit->background[3], 0x400C0B0Au);
}

// Follows the animation in its two steps: the keys give one weight per shape, with 4096 standing
// for 1, and the morph then blends the shapes' positions by those weights.
TEST(CardIcon, ShapeWeightsAndMorph) {
    IconFile f = iconOfTriangles(2, 1);
    f.sections[0].speed = 0.0f;
    f.sections[0].offset = 30.0f;  // the middle of a 60-frame range
    // The two frames cross over: at 30 of 60 shape 0 has fallen from 1 to 0.5 and shape 1 has
    // risen from 0 to 0.5, hence 2048 each.
    f.sections[0].frames = {{0, {{0.0f, 1.0f}, {60.0f, 0.0f}}}, {1, {{0.0f, 0.0f}, {60.0f, 1.0f}}}};
    std::vector<uint8_t> bytes = f.bytes();
    std::vector<uint8_t> buffer = decodeBuffer(bytes);
    CardIconModel* model = cardIconDecode(buffer.data(), buffer.size(), bytes.data(), bytes.size(), nullptr);
    ASSERT_NE(model, nullptr);
    int32_t weights[8];
    cardIconShapeWeights(*model, 0.0f, weights);
    EXPECT_EQ(weights[0], 2048);
    EXPECT_EQ(weights[1], 2048);
    // Three vertices of x, y and z, so vertex 1 starts at index 3 and vertex 2 at index 6.
    int16_t out[9];
    cardIconMorph(*model, weights, out);
    EXPECT_EQ(out[3], 1);   // x of vertex 1 is 1 in both shapes
    EXPECT_EQ(out[4], 50);  // y: 0 in shape 0, 100 in shape 1

    // Every frame weight 0: shape 0.
    f.sections[0].frames = {{1, {{0.0f, 0.0f}}}};
    bytes = f.bytes();
    // The model is decoded into this buffer, so replacing the buffer ends the old model and it
    // must be decoded anew.
    buffer = decodeBuffer(bytes);
    model = cardIconDecode(buffer.data(), buffer.size(), bytes.data(), bytes.size(), nullptr);
    ASSERT_NE(model, nullptr);
    cardIconShapeWeights(*model, 3.0f, weights);
    // The only frame names shape 1 but weighs nothing, so shape 0 takes the full weight instead of
    // the icon collapsing to zero positions.
    EXPECT_EQ(weights[0], 4096);
    EXPECT_EQ(weights[1], 0);
    cardIconMorph(*model, weights, out);
    EXPECT_EQ(out[4], 0);

    // One shape: the file's positions unchanged.
    IconFile one = iconOfTriangles(1, 1);
    bytes = one.bytes();
    buffer = decodeBuffer(bytes);
    model = cardIconDecode(buffer.data(), buffer.size(), bytes.data(), bytes.size(), nullptr);
    ASSERT_NE(model, nullptr);
    cardIconShapeWeights(*model, 1.5f, weights);
    cardIconMorph(*model, weights, out);
    EXPECT_EQ(out[6], 2);
}

}  // namespace

namespace {

// Adds up the fields asked for, not the number of calls; the waiter below captures nothing and so
// counts here.
int g_waits = 0;

// Walks a model's life in order: a load without a heap, the heaps and slots set up, a load and its
// release, a slot filled and cleared, and the teardown. The wait counts run on from step to step,
// so the order matters.
TEST(CardIcon, HeapsSlotsAndRelease) {
    using namespace kzqx_menu;
    setFieldWaiter([](int fields) { g_waits += fields; });
    std::vector<uint8_t> heap0(200000), heap1(200000);
    std::vector<uint8_t> bytes = fixtures::iconOfTriangles(1, 1).bytes();
    int error = -1;
    EXPECT_EQ(cardIconLoad(bytes.data(), bytes.size(), nullptr, &error), nullptr);
    EXPECT_EQ(error, 2);  // no heap 1 yet
    cardIconHeapAttach(0, heap0.data(), uint32_t(heap0.size()));
    cardIconHeapAttach(1, heap1.data(), uint32_t(heap1.size()));
    cardIconSlotsCreate();

    CardIconModel* model = cardIconLoad(bytes.data(), bytes.size(), nullptr, &error);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(model->heap, 1);
    std::vector<uint8_t> bad = bytes;
    bad[0] = 9;
    EXPECT_EQ(cardIconLoad(bad.data(), bad.size(), nullptr, &error), nullptr);
    // The error tells the causes apart: 1 for a refused file, 2 for a missing heap, 0 for success.
    EXPECT_EQ(error, 1);

    // A second holder: the first release only lowers the count.
    model->referenceCount = 1;
    cardIconRelease(model, false);
    EXPECT_EQ(model->valid, 1);
    EXPECT_EQ(g_waits, 0);
    cardIconRelease(model, false);
    // With the count already at 0, this release is the last one and waits 2 fields.
    EXPECT_EQ(g_waits, 2);

    CardIconModel* slot = cardIconSlotLoad(0, bytes.data(), bytes.size(), nullptr);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(cardIconSlotModel(0), slot);
    EXPECT_EQ(cardIconSlotModel(1), nullptr);
    cardIconSlotClear(0);
    // The cleared model can still be read because the heap's memory belongs to the vectors above,
    // which live until the test ends.
    EXPECT_EQ(slot->valid, 0);
    EXPECT_EQ(cardIconSlotModel(0), nullptr);
    // Clearing the slot waits 2 fields like a last release, on top of the earlier 2.
    EXPECT_EQ(g_waits, 4);

    // The slots go before the heaps, and the heaps are detached in reverse order while their
    // vectors still exist. The waiter is taken back last, so later tests do not count into this
    // one's total.
    cardIconSlotsDestroy();
    cardIconHeapDetach(1);
    cardIconHeapDetach(0);
    setFieldWaiter(nullptr);
}

}  // namespace
