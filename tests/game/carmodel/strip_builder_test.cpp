// Strips written as model packets: the batch layout read back word by word, strips carried
// across the 64-vertex limit, the size measured before writing, and an area too small.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "game/carmodel/strip_builder.h"

namespace {

uint32_t word(const std::vector<uint8_t>& b, uint32_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

uint16_t half(const std::vector<uint8_t>& b, uint32_t at) {
    uint16_t v = 0;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

std::vector<std::array<float, 3>> stripPoints(int n) {
    std::vector<std::array<float, 3>> p(n);
    for (int i = 0; i < n; ++i) p[i] = {float(i), float(i % 2), 0.5f * float(i)};
    return p;
}

TEST(StripBuilder, OneStripIsOneBatchLaidOutWordByWord) {
    std::vector<uint8_t> area(1024, 0xEE);
    TStripBuilder b(area.data(), uint32_t(area.size()));
    auto p = stripPoints(3);
    b.setTexture(7);
    b.setPrimitive(60);
    for (auto& v : p) b.addVertex(v.data(), nullptr, nullptr, nullptr);
    int64_t head = b.finish(1, 2);
    // 10 words of head and tag, 1 of strip list, 1 + 9 of positions: 21, padded to 24 words.
    EXPECT_EQ(word(area, 0), 96u);            // the next batch
    EXPECT_EQ(word(area, 4), 5u);             // 16-byte units after the head
    EXPECT_EQ(word(area, 8), 7u);             // the texture, new
    EXPECT_EQ(word(area, 16), 0x6C01C0C0u);
    EXPECT_EQ(word(area, 20), 3u | 0x8000u);
    EXPECT_EQ(word(area, 24), (60u << 15) | 0x30004000u);
    EXPECT_EQ(word(area, 28), 0x412u);
    EXPECT_EQ(word(area, 32), 0u);
    EXPECT_EQ(word(area, 36), (2u << 16) | 0x6200C040u);
    EXPECT_EQ(area[40], 1);                   // one strip
    EXPECT_EQ(area[41], 3);                   // 3 x 3 - 6
    EXPECT_EQ(word(area, 44), 0x6800C000u | (3u << 16));
    float second[3];
    std::memcpy(second, area.data() + 48 + 12, 12);
    EXPECT_EQ(second[0], 1.0f);
    EXPECT_EQ(second[2], 0.5f);
    EXPECT_EQ(word(area, 84), 0u);            // padding
    ASSERT_EQ(head, 96);
    EXPECT_EQ(area[96 + 8], 1);
    EXPECT_EQ(area[96 + 9], 2);
    EXPECT_EQ(half(area, 96 + 10), 1);        // batches
    EXPECT_EQ(half(area, 96 + 12), 3);        // vertices
    EXPECT_EQ(half(area, 96 + 14), 1);        // triangles
    EXPECT_EQ(word(area, 96 + 16), 16u);      // the batch's data
    EXPECT_EQ(half(area, 96 + 20), 5);
    EXPECT_EQ(half(area, 96 + 22), 7);
    EXPECT_EQ(b.cursor(), 128u);              // the head's end, on 16 bytes
    EXPECT_EQ(area[128], 0xEE);
}

TEST(StripBuilder, AStripCrossingSixtyFourVerticesGoesOnFromItsLastTwo) {
    std::vector<uint8_t> area(8192, 0);
    TStripBuilder b(area.data(), uint32_t(area.size()));
    auto p = stripPoints(70);
    b.addVertices(reinterpret_cast<const float(*)[3]>(p.data()), nullptr, nullptr, nullptr, 70);
    int64_t head = b.finish(0, 0);
    ASSERT_GE(head, 0);
    EXPECT_EQ(half(area, uint32_t(head) + 10), 2);   // two batches
    EXPECT_EQ(half(area, uint32_t(head) + 12), 72);  // two vertices again
    EXPECT_EQ(half(area, uint32_t(head) + 14), 68);  // the 68 triangles of 70 vertices
    uint32_t second = word(area, 0);
    EXPECT_EQ(word(area, second + 20), 8u | 0x8000u);
    float first[3];
    std::memcpy(first, area.data() + second + 48, 12);
    EXPECT_EQ(first[0], 62.0f);  // it starts from the first batch's last two
}

TEST(StripBuilder, ShortStripsAreDroppedAndMeasuringMatchesWriting) {
    auto p = stripPoints(40);
    auto build = [&](TStripBuilder& b) {
        b.setPrimitive(44);
        b.addVertices(reinterpret_cast<const float(*)[3]>(p.data()), reinterpret_cast<const float(*)[3]>(p.data()),
                      nullptr, nullptr, 40);
        b.addVertices(reinterpret_cast<const float(*)[3]>(p.data()), nullptr, nullptr, nullptr, 2);  // dropped
        b.addVertices(reinterpret_cast<const float(*)[3]>(p.data()), nullptr, nullptr, nullptr, 30);
    };
    TStripBuilder counter(nullptr, 0);
    counter.startCounting();
    build(counter);
    counter.finish(0, 0);
    uint32_t measured = counter.measure();
    std::vector<uint8_t> area(8192, 0);
    TStripBuilder writer(area.data(), uint32_t(area.size()));
    build(writer);
    int64_t head = writer.finish(0, 0);
    ASSERT_GE(head, 0);
    EXPECT_EQ(half(area, uint32_t(head) + 14), 38 + 28);
    EXPECT_GE(measured, writer.cursor());
    EXPECT_LT(measured, writer.cursor() + 32);
}

TEST(StripBuilder, AnAreaTooSmallIsNeverWrittenPast) {
    std::vector<uint8_t> area(256, 0xEE);
    TStripBuilder b(area.data(), 128);
    auto p = stripPoints(40);
    b.addVertices(reinterpret_cast<const float(*)[3]>(p.data()), nullptr, nullptr, nullptr, 40);
    EXPECT_EQ(b.finish(0, 0), -1);
    EXPECT_TRUE(b.overran());
    for (size_t i = 128; i < area.size(); ++i) ASSERT_EQ(area[i], 0xEE) << i;
}

}  // namespace
