/*
 * Tests how an image upload becomes an owner of VRAM blocks. A 32-bit rectangle inside the surface
 * limits is copied into the growing CPU image of a surface; any other becomes an image owner,
 * known again by its bytes and its place. The tests upload, then look up the owner and the stamp
 * of a block and examine the owner found. Where they empty an owner's dirty rectangle by hand,
 * they play the copy to the texture, so that what the next upload marks can be seen alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "textures_fixture.h"

namespace {

using ImageUploadTest = TexturesTest;

// The same seed gives the same bytes again, and two different seeds differ at every position, so
// the pieces can be told apart after they are copied.
std::vector<uint8_t> img_bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
    return b;
}

// Both edges are tried to the pixel: 2040 + 8 is exactly 2048 and still fits, 2041 + 8 is one too
// many. A negative start or a 16-bit format also makes it a plain image.
TEST_F(ImageUploadTest, OnlyA32BitRectangleInsideTheSurfaceLimitsIsASurfacePiece) {
    const struct {
        const char* name;
        uint32_t psm;
        int32_t x, y, width, height;
        uint8_t kind;
    } cases[] = {
        {"inside", GS_PSM_CT32, 0, 0, 8, 8, RVG_OWNER_SURFACE},
        {"at the far corner", GS_PSM_CT32, 2040, 2040, 8, 8, RVG_OWNER_SURFACE},
        {"x = -1", GS_PSM_CT32, -1, 0, 8, 8, RVG_OWNER_IMAGE},
        {"y = -1", GS_PSM_CT32, 0, -1, 8, 8, RVG_OWNER_IMAGE},
        {"past x 2048", GS_PSM_CT32, 2041, 0, 8, 8, RVG_OWNER_IMAGE},
        {"past y 2048", GS_PSM_CT32, 0, 2041, 8, 8, RVG_OWNER_IMAGE},
        {"16-bit", GS_PSM_CT16, 0, 0, 8, 8, RVG_OWNER_IMAGE},
    };
    for (const auto& c : cases) {
        // Each case starts from nothing, or the owner count and the write serial would add up over
        // the cases.
        rvg_vram_reset();
        std::vector<uint8_t> pixels = img_bytes(gs_image_bytes(c.psm, c.width, c.height), 1);
        rvg_vram_image_upload(0x200, 32, c.psm, c.x, c.y, c.width, c.height, pixels.data(), uint32_t(pixels.size()));
        ASSERT_EQ(rvg_vram().owners.size(), 1u) << c.name;
        const VramOwner& o = *rvg_vram().owners.begin()->second;
        EXPECT_EQ(o.kind, c.kind) << c.name;
        EXPECT_EQ(o.writeSerial, 1u) << c.name;
    }
}

TEST_F(ImageUploadTest, NothingMissingOrEmptyIsRegistered) {
    std::vector<uint8_t> pixels(256, 1);
    // Each call lacks one thing: the pixels, the width, a positive height, the byte count. None
    // may even advance the write serial.
    rvg_vram_image_upload(0, 1, GS_PSM_CT32, 0, 0, 8, 8, nullptr, 256);
    rvg_vram_image_upload(0, 1, GS_PSM_CT32, 0, 0, 0, 8, pixels.data(), 256);
    rvg_vram_image_upload(0, 1, GS_PSM_CT32, 0, 0, 8, -1, pixels.data(), 256);
    rvg_vram_image_upload(0, 1, GS_PSM_CT32, 0, 0, 8, 8, pixels.data(), 0);
    EXPECT_TRUE(rvg_vram().owners.empty());
    EXPECT_EQ(rvg_vram().writeSerial, 0u);
}

TEST_F(ImageUploadTest, TheSameImageAtTheSamePlaceIsTheSameOwner) {
    std::vector<uint8_t> pixels = img_bytes(16 * 16, 3);
    // An odd value, so that the owner's frame below can only have come from this counter.
    rvg_textures().frameCount = 41;
    rvg_vram_image_upload(0x4000 + 0x80, 1, GS_PSM_T8, 0, 0, 16, 16, pixels.data(), uint32_t(pixels.size()));
    ASSERT_EQ(rvg_vram().owners.size(), 1u);
    uint32_t id = owner_at(RVG_HALF_RGB, 0x80);  // TBP taken modulo 16384
    const VramOwner* o = rvg_vram_owner_find(id);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->imageTbp, 0x80);
    EXPECT_EQ(o->imageBytes, pixels);
    EXPECT_EQ(o->frame, 41u);
    EXPECT_EQ(o->imageKey, rvg_image_key(pixels.data(), uint32_t(pixels.size()), 0x80, 1, GS_PSM_T8, 0, 0, 16, 16));
    // Taken to show that a repeated upload leaves the block's stamp and the region count alone, so
    // work remembered under them stays valid. Only the owner's write serial moves, from 1 to 2.
    uint64_t stamp = stamp_at(RVG_HALF_RGB, 0x80);
    uint64_t bumps = rvg_vram().regionBumps;
    rvg_vram_image_upload(0x80, 1, GS_PSM_T8, 0, 0, 16, 16, pixels.data(), uint32_t(pixels.size()));
    EXPECT_EQ(rvg_vram().owners.size(), 1u);
    EXPECT_EQ(stamp_at(RVG_HALF_RGB, 0x80), stamp);
    EXPECT_EQ(rvg_vram().regionBumps, bumps);
    EXPECT_EQ(rvg_vram_owner_find(id)->writeSerial, 2u);

    // One changed bit gives another key, so a second owner takes the block. The first stays in the
    // table, though it no longer holds that block.
    pixels[100] ^= 1;
    rvg_vram_image_upload(0x80, 1, GS_PSM_T8, 0, 0, 16, 16, pixels.data(), uint32_t(pixels.size()));
    EXPECT_EQ(rvg_vram().owners.size(), 2u);
    EXPECT_NE(owner_at(RVG_HALF_RGB, 0x80), id);
    EXPECT_NE(stamp_at(RVG_HALF_RGB, 0x80), stamp);
    // The same bytes at another place are another image too.
    rvg_vram_image_upload(0x81, 1, GS_PSM_T8, 0, 0, 16, 16, pixels.data(), uint32_t(pixels.size()));
    EXPECT_EQ(rvg_vram().owners.size(), 3u);
}

TEST_F(ImageUploadTest, SurfacePiecesGrowOneCpuImage) {
    std::vector<uint8_t> top = img_bytes(64 * 32 * 4, 1), bottom = img_bytes(64 * 32 * 4, 9);
    rvg_vram_image_upload(0x100, 1, GS_PSM_CT32, 0, 0, 64, 32, top.data(), uint32_t(top.size()));
    VramOwner* o = rvg_vram_owner_find(owner_at(RVG_HALF_RGB, 0x100));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->cpuWidth, 64);
    EXPECT_EQ(o->cpuHeight, 32);
    o->dirtyX0 = o->dirtyX1 = o->dirtyY0 = o->dirtyY1 = 0;  // copied to the texture
    // The first piece fills one page of 64x32 pixels, which is 32 blocks, so row 32 begins at
    // block 0x120. The base is the same, so the piece joins the surface that is there.
    rvg_vram_image_upload(0x100, 1, GS_PSM_CT32, 0, 32, 64, 32, bottom.data(), uint32_t(bottom.size()));
    EXPECT_EQ(rvg_vram().owners.size(), 1u);
    EXPECT_EQ(o->cpuWidth, 64);
    EXPECT_EQ(o->cpuHeight, 64);
    EXPECT_EQ(o->dirtyX0, 0);
    // Not 32: since the image grew, all of it has to go to the texture again and not just the new
    // half.
    EXPECT_EQ(o->dirtyY0, 0);
    EXPECT_EQ(o->dirtyX1, 64);
    EXPECT_EQ(o->dirtyY1, 64);
    // Row 31 of the first piece and row 0 of the second, where they landed.
    EXPECT_EQ(std::memcmp(&o->cpuPixels[31 * 64], &top[31 * 64 * 4], 64 * 4), 0);
    EXPECT_EQ(std::memcmp(&o->cpuPixels[32 * 64], &bottom[0], 64 * 4), 0);
    // Both pages are the surface's; each piece took a fresh stamp.
    EXPECT_EQ(owner_at(RVG_HALF_TOP, 0x120), o->id);
    EXPECT_NE(stamp_at(RVG_HALF_RGB, 0x100), stamp_at(RVG_HALF_RGB, 0x120));

    // A piece inside the image grows the dirty rectangle it lies in.
    rvg_vram_image_upload(0x100, 1, GS_PSM_CT32, 70, 2, 4, 4, top.data(), 64);
    // 70 + 4 passes the old width of 64, so the image widens and the dirty rectangle with it.
    EXPECT_EQ(o->cpuWidth, 74);
    EXPECT_EQ(o->dirtyX1, 74);
    // An empty span in x alone makes the rectangle empty. The next piece then sets all four edges
    // anew, so y starts at 8 and is not joined to the old 0.
    o->dirtyX0 = o->dirtyX1 = 0;
    rvg_vram_image_upload(0x100, 1, GS_PSM_CT32, 8, 8, 4, 4, top.data(), 64);
    EXPECT_EQ(o->dirtyX0, 8);
    EXPECT_EQ(o->dirtyY0, 8);
    EXPECT_EQ(o->dirtyX1, 12);
    EXPECT_EQ(o->dirtyY1, 12);
}

// What was worked out from a surface's pixels (a replacement's key, its texture) stands while its
// pixel version does: a piece that rewrites the pixels as they were keeps it and sends the texture
// nothing; a piece that changes one byte in its third row, or that grows the image, advances it
// and sends the texture the piece.
TEST_F(ImageUploadTest, OnlyAPieceThatChangesTheSurfacesPixelsAdvancesItsPixelVersion) {
    std::vector<uint8_t> piece = img_bytes(8 * 4 * 4, 3);
    // Placed at (4,4) and not in the corner, so that a mistake in the offset shows in the
    // rectangle and in the copied rows.
    rvg_vram_image_upload(0x40, 1, GS_PSM_CT32, 4, 4, 8, 4, piece.data(), uint32_t(piece.size()));
    VramOwner* o = rvg_vram_owner_find(owner_at(RVG_HALF_RGB, 0x40));
    ASSERT_NE(o, nullptr);
    const uint32_t first = o->cpuPixelsVersion;
    o->dirtyX0 = o->dirtyX1 = o->dirtyY0 = o->dirtyY1 = 0;  // copied to the texture
    rvg_vram_image_upload(0x40, 1, GS_PSM_CT32, 4, 4, 8, 4, piece.data(), uint32_t(piece.size()));
    EXPECT_EQ(o->cpuPixelsVersion, first) << "the same pixels again";
    EXPECT_FALSE(o->dirtyX0 < o->dirtyX1 && o->dirtyY0 < o->dirtyY1) << "the same pixels again";

    piece[2 * 8 * 4 + 5 * 4 + 1] ^= 0x10;  // row 2, pixel 5, green
    rvg_vram_image_upload(0x40, 1, GS_PSM_CT32, 4, 4, 8, 4, piece.data(), uint32_t(piece.size()));
    EXPECT_NE(o->cpuPixelsVersion, first) << "one byte changed";
    // One byte differs, yet the whole piece is marked: 4 to 12 across and 4 to 8 down.
    EXPECT_EQ(o->dirtyX0, 4);
    EXPECT_EQ(o->dirtyY0, 4);
    EXPECT_EQ(o->dirtyX1, 12);
    EXPECT_EQ(o->dirtyY1, 8);
    for (uint32_t row = 0; row < 4; ++row) {
        // The CPU image counts in pixels with 64 to a row, while the piece counts in bytes with 32
        // to a row.
        EXPECT_EQ(std::memcmp(&o->cpuPixels[(4 + row) * 64 + 4], &piece[row * 8 * 4], 8 * 4), 0) << "row " << row;
    }

    const uint32_t second = o->cpuPixelsVersion;
    std::vector<uint8_t> zeros(8 * 4, 0);
    // One row at y = 20 makes the height 21. The growth itself must advance the version, even when
    // all that arrives is zeros.
    rvg_vram_image_upload(0x40, 1, GS_PSM_CT32, 0, 20, 8, 1, zeros.data(), uint32_t(zeros.size()));
    EXPECT_EQ(o->cpuHeight, 21);
    EXPECT_NE(o->cpuPixelsVersion, second) << "grown with zeros";
}

TEST_F(ImageUploadTest, APieceWithTooFewBytesCopiesItsWholeRowsAndMarksItAll) {
    // A row is 8 x 4 = 32 bytes, so 69 bytes hold two rows and 5 bytes over. Those 5 are not
    // copied: the first pixel of row 2 stays 0. The blocks taken still follow the stated height of
    // 16.
    std::vector<uint8_t> pixels = img_bytes(8 * 4 * 2 + 5, 4);  // two rows and a bit
    rvg_vram_image_upload(0, 1, GS_PSM_CT32, 0, 0, 8, 16, pixels.data(), uint32_t(pixels.size()));
    VramOwner* o = rvg_vram_owner_find(owner_at(RVG_HALF_RGB, 0));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(std::memcmp(&o->cpuPixels[64], &pixels[32], 32), 0);
    EXPECT_EQ(o->cpuPixels[2 * 64], 0u);
    EXPECT_EQ(owner_at(RVG_HALF_RGB, 2), o->id);  // the block holding rows 8 to 15
}

// Stands in for the table of replacements and knows a single key. Its members are static because
// the table takes plain function pointers.
struct ImgHires {
    static inline uint64_t known = 0;
    static bool empty() { return false; }
    static bool holds(uint64_t key) { return key == known; }
};

TEST_F(ImageUploadTest, HighResolutionNotes) {
    std::vector<uint8_t> piece = img_bytes(16 * 16 * 4, 5), other = img_bytes(16 * 16 * 4, 6);
    // An empty table: the note is only ever cleared.
    rvg_vram_image_upload(0, 4, GS_PSM_CT32, 0, 0, 16, 16, piece.data(), uint32_t(piece.size()));
    VramOwner* o = rvg_vram_owner_find(owner_at(RVG_HALF_RGB, 0));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->hiresKey, 0u);
    // A note made by hand over pixels 0 to 15 each way. The piece at x = 16 only touches its edge
    // and leaves it; the one at (15,15) shares a single pixel and clears it.
    o->hiresKey = 5;
    o->hiresX = o->hiresY = 0;
    o->hiresWidth = o->hiresHeight = 16;
    rvg_vram_image_upload(0, 4, GS_PSM_CT32, 16, 0, 16, 16, other.data(), uint32_t(other.size()));
    EXPECT_EQ(o->hiresKey, 5u);  // beside it
    rvg_vram_image_upload(0, 4, GS_PSM_CT32, 15, 15, 16, 16, other.data(), uint32_t(other.size()));
    EXPECT_EQ(o->hiresKey, 0u);  // over its corner

    // Only the address of this local is handed over, so it has to be taken back before the test
    // ends.
    const RvgHiresTable table{&ImgHires::empty, &ImgHires::holds};
    rvg_vram_set_hires_table(&table);
    ImgHires::known = rvg_image32_key(piece.data(), 16, 16);
    // The lowest bit is set, so a key can never be 0, the value that stands for no note.
    EXPECT_EQ(ImgHires::known & 1, 1u);
    rvg_vram_image_upload(0, 4, GS_PSM_CT32, 32, 16, 16, 16, piece.data(), uint32_t(piece.size()));
    EXPECT_EQ(o->hiresKey, ImgHires::known);
    EXPECT_EQ(o->hiresX, 32);
    EXPECT_EQ(o->hiresY, 16);
    // A piece the table does not know, over the noted rectangle, clears it.
    rvg_vram_image_upload(0, 4, GS_PSM_CT32, 40, 20, 4, 4, other.data(), 64);
    // The piece at (40,20) lies within the noted 32 to 48 by 16 to 32.
    EXPECT_EQ(o->hiresKey, 0u);
    rvg_vram_set_hires_table(nullptr);
}

TEST_F(ImageUploadTest, TheSweepDropsAnOverwrittenImageAndTheNextUploadMakesANewOne) {
    std::vector<uint8_t> pixels = img_bytes(64, 2);
    rvg_vram_image_upload(0, 1, GS_PSM_CT16, 0, 0, 4, 8, pixels.data(), 64);
    uint32_t first = owner_at(RVG_HALF_RGB, 0);
    // 16x8 pixels are one whole 16-bit block, the only one the first image held, so that image
    // owns nothing when the sweep comes.
    std::vector<uint8_t> cover = img_bytes(16 * 8 * 2, 3);
    rvg_vram_image_upload(0, 1, GS_PSM_CT16, 0, 0, 16, 8, cover.data(), uint32_t(cover.size()));
    rvg_vram_owner_sweep();
    EXPECT_EQ(rvg_vram_owner_find(first), nullptr);
    rvg_vram_image_upload(0, 1, GS_PSM_CT16, 0, 0, 4, 8, pixels.data(), 64);
    // With its owner swept, the same image is no longer recognised; it gets a new number, and the
    // old one is not handed out again.
    EXPECT_NE(owner_at(RVG_HALF_RGB, 0), first);
    EXPECT_NE(owner_at(RVG_HALF_RGB, 0), 0u);
}

}  // namespace
