// The course's mini-map section from a synthetic course section: the checks that refuse a damaged
// section with a log line, the picture's size, and the dot transform against the plain
// rotation and scale worked out here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "../gl/gl_fixture.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/gl/gl_tex1.h"
#include "game/hud/scales/mini_map_section.h"
#include "support/log_capture.h"
#include "tex1_builder/tex1_builder.h"

namespace {

// Where the helper puts the texture set: past the header, at an offset the relocation accepts. The
// damaged cases below show 4 bytes further being refused.
constexpr uint32_t kMapSetAt = 48;

// A section of the map header and a one-texture set of a width x height picture after it; the
// set's offsets count from the section's start, as in the course file.
std::vector<uint8_t> miniMapSectionBytes(int width, int height, float originX, float originZ, float scale,
                                         float rotation) {
    Tex1Build b;
    Tex1BuildTexture t;
    // The picture's size is stored as its last column and row: 128 x 64 puts 127 at bit 14 and 63
    // at bit 34. The casts come before the shifts because a shift by 34 does not fit a 32-bit int.
    t.clamp = uint64_t(width - 1) << 14 | uint64_t(height - 1) << 34;
    b.textures = {t};
    std::vector<uint8_t> set = tex1_build(b, kMapSetAt);
    // The header is exactly kMapSetAt bytes long, so the set appended at the end lands on the
    // offset written into it. Header bytes not filled in below stay zero.
    std::vector<uint8_t> out(kMapSetAt, 0);
    std::memcpy(out.data() + kMiniMapOriginX, &originX, 4);
    std::memcpy(out.data() + kMiniMapOriginZ, &originZ, 4);
    std::memcpy(out.data() + kMiniMapScale, &scale, 4);
    std::memcpy(out.data() + kMiniMapRotation, &rotation, 4);
    const uint32_t at = kMapSetAt;
    std::memcpy(out.data() + kMiniMapTextureSet, &at, 4);
    out.insert(out.end(), set.begin(), set.end());
    return out;
}

// Lends the graphics code a small block of the test's own memory as the game's memory, so that
// sections can be relocated in place inside it.
class MiniMapSectionTest : public GlTest {
public:
    void SetUp() override {
        GlTest::SetUp();
        tex1NoVramClear();
        std::memset(memory_, 0, sizeof memory_);
        rvg_game_memory_set(memory_, sizeof memory_);
    }
    void TearDown() override {
        tex1NoVramClear();
        // The block is a member of the fixture and dies with it, so the base and the 4 GiB length
        // are set again here, before a later test could reach the old memory.
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
        GlTest::TearDown();
    }
    // Copies a section to a fixed place, overwriting the one before it, so pointers into an
    // earlier section then see the new bytes. The offset 1024 keeps the block's 64-byte alignment,
    // and the section must fit in the 15360 bytes that follow.
    uint8_t* place(const std::vector<uint8_t>& bytes) {
        std::memcpy(memory_ + 1024, bytes.data(), bytes.size());
        return memory_ + 1024;
    }

    alignas(64) uint8_t memory_[16384];
};

TEST_F(MiniMapSectionTest, ASoundSectionGivesItsPictureAndPlacement) {
    const auto bytes = miniMapSectionBytes(128, 64, 100.0f, -50.0f, 0.25f, 30.0f);
    uint8_t* at = place(bytes);
    MiniMapSection s = relocateMiniMap(at, uint32_t(bytes.size()));
    ASSERT_TRUE(s.valid());
    EXPECT_EQ(s.originX(), 100.0f);
    EXPECT_EQ(s.originZ(), -50.0f);
    EXPECT_EQ(s.scale(), 0.25f);
    EXPECT_EQ(s.rotation(), 30.0f);
    // The header held the offset 48; after relocation the accessor gives a pointer that far into
    // the section.
    EXPECT_EQ(s.textureSet(), at + kMapSetAt);
    int w = 0, h = 0;
    miniMapPictureSize(s, &w, &h);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 64);
    // Relocated once: a second relocation of the same section changes nothing.
    const std::vector<uint8_t> after(at, at + bytes.size());
    EXPECT_TRUE(relocateMiniMap(at, uint32_t(bytes.size())).valid());
    EXPECT_EQ(std::vector<uint8_t>(at, at + bytes.size()), after);
}

TEST_F(MiniMapSectionTest, DamagedSectionsAreRefusedWithALogLine) {
    struct Case {
        const char* what;
        // Since 0 leaves the sound offset alone, a header with a real zero offset needs its own
        // marker, 0xFFFFFFFF, which the loop turns into four zero bytes.
        uint32_t setOffset;  // 0: the sound one
        uint32_t bytesLess;  // cut from the section's end
        float scale;
        uint16_t textureCount;  // 0xFFFF: the sound one
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"no picture offset", 0xFFFFFFFFu, 0, 0.25f, 0xFFFF},
        {"picture offset in the header", 32, 0, 0.25f, 0xFFFF},
        {"picture offset past the end", 1u << 20, 0, 0.25f, 0xFFFF},
        {"picture offset off its alignment", kMapSetAt + 4, 0, 0.25f, 0xFFFF},
        {"texture records cut off", 0, 40, 0.25f, 0xFFFF},
        {"no texture", 0, 0, 0.25f, 0},
        {"scale not a number", 0, 0, nan, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = miniMapSectionBytes(128, 64, 0.0f, 0.0f, c.scale, 0.0f);
        if (c.setOffset == 0xFFFFFFFFu) std::memset(bytes.data() + kMiniMapTextureSet, 0, 4);
        else if (c.setOffset) std::memcpy(bytes.data() + kMiniMapTextureSet, &c.setOffset, 4);
        if (c.textureCount != 0xFFFF) tex1_put16(bytes.data() + kMapSetAt, 20, c.textureCount);
        uint8_t* at = place(bytes);
        // A new capture for each case, so that a line logged for an earlier section cannot satisfy
        // this one's check.
        LogCapture log;
        // Only the size passed on shrinks; the bytes stay in memory. The refusal must therefore
        // come from checking the records against the size.
        const uint32_t size = uint32_t(bytes.size()) - c.bytesLess;
        EXPECT_FALSE(relocateMiniMap(at, size).valid());
        EXPECT_TRUE(log.contains("hud: course mini map damaged")) << log.text();
    }
    LogCapture log;
    // The size alone is too small by 4 bytes here, while the null section below comes with a size
    // that would be large enough.
    EXPECT_FALSE(relocateMiniMap(memory_ + 1024, kMiniMapHeaderBytes - 4).valid());
    EXPECT_FALSE(relocateMiniMap(nullptr, 4096).valid());
    EXPECT_TRUE(log.contains("hud: course mini map damaged (shorter than its header)"));
}

// By hand, the first row gives u = 10 x 0.5 = 5 and v = -20 x 0.5 = -10, unturned. The second has
// u = 5 and v = 0, and its quarter turn moves the dot to (0, 5), which fixes the direction of
// rotation.
TEST_F(MiniMapSectionTest, DotsAreMovedScaledAndTurnedFromTheOrigin) {
    struct Case {
        float originX, originZ, scale, rotation, x, z;
    };
    const Case cases[] = {
        {100.0f, 200.0f, 0.5f, 0.0f, 110.0f, 180.0f},
        {100.0f, 200.0f, 0.5f, 90.0f, 110.0f, 200.0f},
        {-40.0f, 12.5f, 0.125f, -37.0f, 300.0f, -250.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rotation " << c.rotation);
        auto bytes = miniMapSectionBytes(64, 64, c.originX, c.originZ, c.scale, c.rotation);
        MiniMapSection s = relocateMiniMap(place(bytes), uint32_t(bytes.size()));
        ASSERT_TRUE(s.valid());
        float dx = 0, dy = 0;
        miniMapDotOffset(s, c.x, c.z, &dx, &dy);
        const double a = c.rotation * 3.14159265358979 / 180.0;
        // Worked in double, so the reference's own rounding stays far below the tolerance of
        // 0.001. The origin is taken off before scaling and turning; in another order the dot
        // would land elsewhere.
        const double u = (double(c.x) - c.originX) * c.scale, v = (double(c.z) - c.originZ) * c.scale;
        EXPECT_NEAR(dx, u * std::cos(a) - v * std::sin(a), 1e-3);
        EXPECT_NEAR(dy, u * std::sin(a) + v * std::cos(a), 1e-3);
    }
}

}  // namespace
