/*
 * Checks the record of who last wrote each block of video memory. An owner is created first and
 * then marked over a rectangle, which stores its id and a stamp per block, separately for the RGB
 * half and the top half, and raises the version of the 256-block regions touched. Snapshots
 * compare those versions to notice later writes, while render targets keep a block range that
 * tells them when to claim their blocks again. Owners leave the record by being forgotten or
 * swept. The tests on the shared registry expect its counters and tables to start empty.
 */
#include <gtest/gtest.h>

#include "textures_fixture.h"

namespace {

// Known answers computed outside this code from the helpers' definitions (MurmurHash3's
// finaliser multiplier, the golden-ratio combine, FNV's 64-bit prime for tail bytes).
TEST(VramHash, KnownAnswers) {
    // From 0 and 1 the product is the multiplier 0xff51afd7ed558ccd itself; xoring its high word
    // into its low word turns ed558ccd into 1204231a.
    EXPECT_EQ(rvg_vram_mix(0, 1), 0xff51afd71204231aull);
    EXPECT_EQ(rvg_vram_mix(0x6A09E667F3BCC908ull, 5), 0x6231cb445440d02dull);
    // The golden ratio constant ends in 15 (hex). Adding 2 and 1 shifted left by 6 (40) gives 57,
    // and the xor with 1 gives the final 56.
    EXPECT_EQ(rvg_vram_combine(1, 2), 0x9e3779b97f4a7c56ull);
    const uint8_t eleven[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(rvg_content_hash(eleven, 11), 0x4db8a4d5da92ad43ull);  // one word, three tail bytes
    // A null pointer is accepted with length 0, and the empty content still hashes to a fixed
    // value other than zero.
    EXPECT_EQ(rvg_content_hash(nullptr, 0), 0x9e3779bd8ef1b1deull);
}

TEST(VramTables, HalvesOfEachFormat) {
    // The halves are a bit mask: 1 is the RGB half, 2 the top half, 3 both. 24-bit formats leave
    // the top byte alone, the H formats live only there, and the unknown format 0x3F counts as
    // both, so a write in it is never underestimated.
    const struct {
        uint32_t psm, halves;
    } cases[] = {{GS_PSM_CT24, 1}, {GS_PSM_Z24, 1}, {GS_PSM_T8H, 2}, {GS_PSM_T4HL, 2}, {GS_PSM_T4HH, 2},
                 {GS_PSM_CT32, 3}, {GS_PSM_CT16, 3}, {GS_PSM_T8, 3},  {GS_PSM_Z32, 3},  {0x3F, 3}};
    for (const auto& c : cases) EXPECT_EQ(rvg_vram_psm_halves(c.psm), c.halves) << c.psm;
    EXPECT_STREQ(rvg_vram_owner_kind_name(2), "a PSMCT32 surface");
    EXPECT_STREQ(rvg_vram_owner_kind_word(0x104), "plane");  // only the low 8 bits count
    EXPECT_STREQ(rvg_vram_owner_kind_word(5), "?");
}

TEST(VramTables, RangesWrapAroundTheEndOfMemory) {
    // Memory has 16384 blocks, so this range covers 16380..16383 and then 0..5. That is why 5..9
    // overlaps it and 6..9 does not. Block 32764 is 16380 after wrapping, and a range whose first
    // is above its last, like {1, 0}, is empty.
    const RvgBlockRange wrapping{16380, 16389};
    const struct {
        RvgBlockRange other;
        bool overlaps;
    } cases[] = {{{0, 3}, true}, {{5, 9}, true}, {{6, 9}, false}, {{16379, 16379}, false},
                 {{16383, 16383}, true}, {{32764, 32764}, true}, {{1, 0}, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(rvg_block_ranges_overlap(wrapping, c.other), c.overlaps) << c.other.first << ".." << c.other.last;
        // Asked in both orders, because the wrapping range may be either argument and the answer
        // must be the same.
        EXPECT_EQ(rvg_block_ranges_overlap(c.other, wrapping), c.overlaps) << c.other.first << ".." << c.other.last;
    }
    VramRegionSnapshot s;
    // Ten blocks from 16380 run over the end: 16380 / 256 is region 63, and the remaining six
    // blocks fall into region 0.
    ASSERT_TRUE(rvg_vram_snapshot_add_range(&s, 16380, 10));
    ASSERT_EQ(s.count, 2u);
    EXPECT_EQ(s.regions[0], 63u);
    EXPECT_EQ(s.regions[1], 0u);
}

using VramMarkTest = TexturesTest;

TEST_F(VramMarkTest, AnEmptyRectangleChangesNothing) {
    VramOwner* surface = rvg_vram_owner_create(RVG_OWNER_SURFACE);
    const struct {
        int32_t width, height;
    } cases[] = {{0, 8}, {8, 0}, {-4, 8}};
    for (const auto& c : cases) {
        rvg_vram_mark(surface, GS_PSM_CT32, 0, 1, 0, 0, c.width, c.height, 3, nullptr);
    }
    // A surface takes a fresh stamp at each real write, so a serial still at 0 shows that the
    // empty and negative sizes return before anything is spent.
    EXPECT_EQ(rvg_vram().freshSerial, 0u);
    EXPECT_EQ(rvg_vram().regionBumps, 0u);
    EXPECT_EQ(owner_at(RVG_HALF_RGB, 0), 0u);
}

TEST_F(VramMarkTest, StampsAreKeptForTheSameImageAndRenewedForEachSurfaceWrite) {
    VramOwner* image = rvg_vram_owner_create(RVG_OWNER_IMAGE);
    image->imageKey = 0x1234;
    std::vector<RvgBlockNote> notes;
    rvg_vram_mark(image, GS_PSM_CT32, 0x100, 1, 0, 0, 64, 32, 3, &notes);
    ASSERT_EQ(notes.size(), 32u);  // a page of 8 x 8 blocks
    uint64_t first = stamp_at(RVG_HALF_RGB, 0x100);
    // The top two bits of a stamp hold its class, so stamps of different classes cannot be equal.
    EXPECT_EQ(first >> 62, 1u);  // an image's class
    // Block 0x100 is the first of region 1 (0x100 / 256). The 32 blocks marked in one call raise
    // its version once, not once per block.
    uint32_t version = rvg_vram().regionVersions[1];
    EXPECT_EQ(version, 1u);
    // Marking the same image again leaves the stamp and the region version as they were, so
    // snapshots taken in between stay valid.
    rvg_vram_mark(image, GS_PSM_CT32, 0x100, 1, 0, 0, 64, 32, 3, nullptr);
    EXPECT_EQ(stamp_at(RVG_HALF_RGB, 0x100), first);
    EXPECT_EQ(rvg_vram().regionVersions[1], version);

    VramOwner* surface = rvg_vram_owner_create(RVG_OWNER_SURFACE);
    rvg_vram_mark(surface, GS_PSM_CT32, 0x100, 1, 0, 0, 8, 8, 3, nullptr);
    uint64_t s1 = stamp_at(RVG_HALF_TOP, 0x100);
    rvg_vram_mark(surface, GS_PSM_CT32, 0x100, 1, 0, 0, 8, 8, 3, nullptr);
    EXPECT_NE(stamp_at(RVG_HALF_TOP, 0x100), s1);
    // One step for each of the two surface writes. The second has the same owner and rectangle,
    // but a surface's pixels may have changed, so it counts as new content.
    EXPECT_EQ(rvg_vram().regionVersions[1], version + 2);
    EXPECT_EQ(owner_at(RVG_HALF_RGB, 0x100), surface->id);
    EXPECT_EQ(owner_at(RVG_HALF_RGB, 0x101), image->id);  // the rest stays the image's
}

TEST_F(VramMarkTest, HalvesAreOwnedApart) {
    VramOwner* target = rvg_vram_owner_create(RVG_OWNER_TARGET);
    rvg_vram_mark(target, GS_PSM_CT24, 0, 1, 0, 0, 8, 8, rvg_vram_psm_halves(GS_PSM_CT24), nullptr);
    EXPECT_EQ(owner_at(RVG_HALF_RGB, 0), target->id);
    // The 24-bit write leaves the top half without owner and with stamp 0, the state of a block
    // nobody has written.
    EXPECT_EQ(owner_at(RVG_HALF_TOP, 0), 0u);
    EXPECT_EQ(stamp_at(RVG_HALF_TOP, 0), 0u);
    VramOwner* top = rvg_vram_owner_create(RVG_OWNER_IMAGE);
    // PSMT8H keeps its 8-bit texels in the top byte of 32-bit pixels, on the 32-bit layout.
    rvg_vram_mark(top, GS_PSM_T8H, 0, 1, 0, 0, 8, 8, rvg_vram_psm_halves(GS_PSM_T8H), nullptr);
    EXPECT_EQ(owner_at(RVG_HALF_RGB, 0), target->id);
    EXPECT_EQ(owner_at(RVG_HALF_TOP, 0), top->id);
}

TEST_F(VramMarkTest, OwnerIdsWrapPastZero) {
    rvg_vram().nextOwnerId = 0xFFFFFFFFu;
    EXPECT_EQ(rvg_vram_owner_create(RVG_OWNER_IMAGE)->id, 0xFFFFFFFFu);
    // The counter skips 0 when it wraps, because 0 in the block tables means that there is no
    // owner.
    EXPECT_EQ(rvg_vram_owner_create(RVG_OWNER_IMAGE)->id, 1u);
    EXPECT_EQ(rvg_vram_owner_find(0), nullptr);
    // An id the counter comes back to replaces the record that held it; the memo follows.
    VramOwner* old = rvg_vram_owner_find(2);
    EXPECT_EQ(old, nullptr);
    VramOwner* second = rvg_vram_owner_create(RVG_OWNER_IMAGE);
    ASSERT_EQ(rvg_vram_owner_find(2), second);
    rvg_vram().nextOwnerId = 2;
    VramOwner* replacing = rvg_vram_owner_create(RVG_OWNER_PLANE);
    EXPECT_EQ(rvg_vram_owner_find(2), replacing);
    // The records left are 0xFFFFFFFF, 1 and 2: the replacement took over the entry of id 2
    // instead of adding a fourth.
    EXPECT_EQ(rvg_vram().owners.size(), 3u);
}

TEST_F(VramMarkTest, ASnapshotHoldsAtMostFourRegions) {
    VramRegionSnapshot s;
    for (uint32_t r : {3u, 9u, 20u, 63u}) ASSERT_TRUE(rvg_vram_snapshot_add(&s, r));
    // A region already held needs no new slot, so it is accepted even when the snapshot is full,
    // while region 10 is refused.
    EXPECT_TRUE(rvg_vram_snapshot_add(&s, 9));
    EXPECT_FALSE(rvg_vram_snapshot_add(&s, 10));
    EXPECT_EQ(s.count, 4u);
    // A range of zero blocks touches no region and succeeds on a full snapshot too.
    EXPECT_TRUE(rvg_vram_snapshot_add_range(&s, 0, 0));
    VramRegionSnapshot wide;
    // Five regions do not fit. The first four are kept although the call fails, so a caller has to
    // look at the result: the snapshot alone would not notice writes to region 4.
    EXPECT_FALSE(rvg_vram_snapshot_add_range(&wide, 0, 5 * 256));
    EXPECT_EQ(wide.count, 4u);
    EXPECT_TRUE(rvg_vram_snapshot_valid(s));
    // The argument is a mask with one bit per region. Bit 20 is held by s but not by wide, which
    // covers regions 0 to 3.
    rvg_vram_regions_bump(uint64_t(1) << 20);
    EXPECT_FALSE(rvg_vram_snapshot_valid(s));
    EXPECT_TRUE(rvg_vram_snapshot_valid(wide));
}

TEST_F(VramMarkTest, AWriteOverATargetsRangeAsksItToMarkAgain) {
    VramOwner* target = rvg_vram_owner_create(RVG_OWNER_TARGET);
    target->range = {16380, 16389};
    VramOwner* beside = rvg_vram_owner_create(RVG_OWNER_TARGET);
    beside->range = {0x2000, 0x2010};
    // Cleared by hand, so that a 1 seen later can come only from the write under test.
    target->remarkRgb = target->remarkTop = beside->remarkRgb = beside->remarkTop = 0;
    // The target's own marking does not flag it.
    rvg_vram_targets_touched({16381, 16381}, target->id);
    EXPECT_EQ(target->remarkRgb, 0u);
    VramOwner* image = rvg_vram_owner_create(RVG_OWNER_IMAGE);
    rvg_vram_mark(image, GS_PSM_CT32, 2, 1, 0, 0, 8, 8, 3, nullptr);  // block 2, past the wrap
    EXPECT_EQ(target->remarkRgb, 1u);
    EXPECT_EQ(target->remarkTop, 1u);
    EXPECT_EQ(beside->remarkRgb, 0u);
}

TEST_F(VramMarkTest, AForgottenTargetLeavesItsBlocksOwnerless) {
    VramOwner* target = rvg_vram_owner_create(RVG_OWNER_TARGET);
    target->range = {0x40, 0x5F};
    uint32_t id = target->id;
    rvg_vram_mark(target, GS_PSM_CT32, 0x40, 1, 0, 0, 64, 32, 3, nullptr);
    uint64_t stamp = stamp_at(RVG_HALF_RGB, 0x40);
    EXPECT_EQ(stamp, rvg_vram_owner_stamp(*target));
    uint32_t version = rvg_vram().regionVersions[0];
    uint32_t field = id;
    // The function takes the address of the holder's id field and zeroes it, so the holder cannot
    // go on using an id whose record is gone. With the field already 0, as in the last call of
    // this test, it does nothing.
    rvg_vram_forget_target(&field);
    EXPECT_EQ(field, 0u);
    EXPECT_EQ(owner_at(RVG_HALF_RGB, 0x40), 0u);
    EXPECT_EQ(owner_at(RVG_HALF_TOP, 0x5F), 0u);
    EXPECT_NE(stamp_at(RVG_HALF_RGB, 0x40), stamp);
    EXPECT_EQ(stamp_at(RVG_HALF_RGB, 0x40), stamp_at(RVG_HALF_TOP, 0x5F));  // one fresh stamp
    // Clearing 32 blocks in both halves raises the region version by one, enough to make snapshots
    // of the old content invalid.
    EXPECT_EQ(rvg_vram().regionVersions[0], version + 1);
    EXPECT_EQ(rvg_vram_owner_find(id), nullptr);
    EXPECT_TRUE(rvg_vram().targetOwners.empty());
    // Later writes test no record that is gone.
    VramOwner* image = rvg_vram_owner_create(RVG_OWNER_IMAGE);
    rvg_vram_mark(image, GS_PSM_CT32, 0x40, 1, 0, 0, 8, 8, 3, nullptr);
    rvg_vram_forget_target(&field);  // 0: nothing
}

// A 64 x 32 PSMCT32 frame at block 0x40 (FBW 1) is one page: blocks 0x40..0x5F.
TEST_F(VramMarkTest, ATargetClaimsItsBlocksAtItsFirstWriteAndAgainOnlyWhenTheyWereLost) {
    int frame = 0;
    uint32_t id = 0;
    RvgTargetBlocks blocks{0x40, false, GS_PSM_CT32, 1, 64, 32};
    // An id of 0 means no owner yet: the call creates one, writes its id back through the pointer
    // and adds it to the list of targets.
    rvg_vram_mark_target(&frame, &id, blocks, true, true);
    VramOwner* owner = rvg_vram_owner_find(id);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->kind, RVG_OWNER_TARGET);
    EXPECT_EQ(owner->target, &frame);
    EXPECT_EQ(rvg_vram().targetOwners, std::vector<uint32_t>{id});
    for (uint32_t block : {0x40u, 0x5Fu}) {
        EXPECT_EQ(owner_at(RVG_HALF_RGB, block), id);
        EXPECT_EQ(owner_at(RVG_HALF_TOP, block), id);
    }
    EXPECT_EQ(owner_at(RVG_HALF_RGB, 0x60), 0u);
    EXPECT_EQ(owner->range.first, 0x40u);
    EXPECT_EQ(owner->range.last, 0x5Fu);
    const uint64_t serial = owner->writeSerial;
    EXPECT_NE(serial, 0u);

    // Nothing lost: later writes mark nothing and take no write serial.
    rvg_vram_mark_target(&frame, &id, blocks, true, true);
    EXPECT_EQ(owner->writeSerial, serial);

    // An upload over one block: an RGB write takes back the RGB half only.
    VramOwner* image = rvg_vram_owner_create(RVG_OWNER_IMAGE);
    rvg_vram_mark(image, GS_PSM_CT32, 0x41, 1, 0, 0, 8, 8, 3, nullptr);
    // The two flags say which halves the draw writes. The upload took both halves of block 0x41,
    // so the top half stays with the image until the write of the top half below.
    rvg_vram_mark_target(&frame, &id, blocks, true, false);
    EXPECT_EQ(owner_at(RVG_HALF_RGB, 0x41), id);
    EXPECT_EQ(owner_at(RVG_HALF_TOP, 0x41), image->id);
    EXPECT_GT(owner->writeSerial, serial);
    rvg_vram_mark_target(&frame, &id, blocks, false, true);
    EXPECT_EQ(owner_at(RVG_HALF_TOP, 0x41), id);

    // A taller frame (two pages) is marked again whole.
    blocks.gs_height = 64;
    rvg_vram_mark_target(&frame, &id, blocks, true, false);
    EXPECT_EQ(owner_at(RVG_HALF_RGB, 0x7F), id);
    EXPECT_EQ(owner_at(RVG_HALF_TOP, 0x7F), 0u);
    EXPECT_EQ(owner->range.last, 0x7Fu);
    EXPECT_EQ(rvg_vram_owner_find(id), owner);
}

TEST_F(VramMarkTest, TargetsClaimTheHalvesTheirFormatHolds) {
    struct Case {
        const char* what;
        RvgTargetBlocks blocks;
        bool rgb, top;
        uint32_t block;  // a block of the target's last page it draws into
        bool owns_rgb, owns_top;
    };
    const Case cases[] = {
        // A Z buffer in the colour formats' numbering is taken as its depth format.
        {"Z32 written", {0x80, true, 0x00, 1, 64, 32}, true, false, 0x9F, true, false},
        {"Z24 top byte alone", {0x80, true, 0x31, 1, 64, 32}, false, true, 0x9F, false, false},
        {"CT24 both", {0x80, false, GS_PSM_CT24, 1, 64, 32}, true, true, 0x9F, true, false},
        // FBW 0: 100 pixels take two 64-pixel units, so the second row of pages starts at page 2;
        // block 10 of a PSMCT32 page holds its pixels (0..7, 24..31).
        {"FBW from the width", {0x40, false, GS_PSM_CT32, 0, 100, 64}, true, true, 0x40 + 3 * 32 + 10, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share block 0x9F, so without the reset the claim of the Z32 case would still
        // be there when the Z24 case expects no owner.
        rvg_vram_reset();
        int frame = 0;
        uint32_t id = 0;
        rvg_vram_mark_target(&frame, &id, c.blocks, c.rgb, c.top);
        ASSERT_NE(id, 0u);
        EXPECT_EQ(owner_at(RVG_HALF_RGB, c.block), c.owns_rgb ? id : 0u);
        EXPECT_EQ(owner_at(RVG_HALF_TOP, c.block), c.owns_top ? id : 0u);
        // A write serial is taken only if some half was marked. The Z24 case asks for the top
        // half, which that format does not hold, so it gets an owner but no serial.
        EXPECT_EQ(rvg_vram_owner_find(id)->writeSerial != 0, c.owns_rgb || c.owns_top);
    }
}

// The loss hook is a plain function with no context argument, so it records into statics. These
// outlive a test, which is why calls is set to 0 before use.
struct VramPlaneLoss {
    static inline uint32_t block = 0, calls = 0;
    static void report(const VramOwner&, uint32_t plane_block) {
        block = plane_block;
        ++calls;
    }
};

TEST_F(VramMarkTest, ATargetWritingOverAPlanesTopHalfIsReportedOnce) {
    VramPlaneLoss::calls = 0;
    rvg_vram_set_plane_loss(&VramPlaneLoss::report);
    VramOwner* plane = rvg_vram_owner_create(RVG_OWNER_PLANE);
    plane->planeBlock = 0x300;
    rvg_vram_mark(plane, GS_PSM_CT32, 0x300, 1, 0, 0, 64, 32, 3, nullptr);
    VramOwner* target = rvg_vram_owner_create(RVG_OWNER_TARGET);
    int fake_target = 0;
    target->target = &fake_target;
    // The target takes all 32 blocks of the plane, yet the loss is reported once, with the plane's
    // own block.
    rvg_vram_mark(target, GS_PSM_CT32, 0x300, 1, 0, 0, 64, 32, 3, nullptr);
    EXPECT_EQ(VramPlaneLoss::calls, 1u);
    EXPECT_EQ(VramPlaneLoss::block, 0x300u);
    // An RGB-only write leaves the plane's top half alone.
    VramOwner* plane2 = rvg_vram_owner_create(RVG_OWNER_PLANE);
    rvg_vram_mark(plane2, GS_PSM_CT32, 0x400, 1, 0, 0, 8, 8, 3, nullptr);
    rvg_vram_mark(target, GS_PSM_CT24, 0x400, 1, 0, 0, 8, 8, 1, nullptr);
    EXPECT_EQ(VramPlaneLoss::calls, 1u);
    // The hook is global, so it is taken out again to keep later tests from reporting here.
    rvg_vram_set_plane_loss(nullptr);
}

TEST_F(VramMarkTest, TheSweepDropsOwnersThatOwnNothing) {
    RvgVram& v = rvg_vram();
    RvgTextures& t = rvg_textures();
    VramOwner* target = rvg_vram_owner_create(RVG_OWNER_TARGET);
    uint32_t target_id = target->id;
    VramOwner* image = rvg_vram_owner_create(RVG_OWNER_IMAGE);
    image->imageKey = 77;
    v.images[77] = image->id;
    uint32_t image_id = image->id;
    rvg_vram_mark(image, GS_PSM_CT32, 0, 1, 0, 0, 8, 8, 3, nullptr);
    VramOwner* set = rvg_vram_owner_create(RVG_OWNER_SET);
    set->setAddress = 0x5000;
    set->lastUse = 10.0;
    v.sets[0x5000] = set->id;
    uint32_t set_id = set->id;
    // The texture source keeps a raw pointer to the set's owner. The sweep has to null it when it
    // drops the record, or it would point to freed memory.
    t.source.owner = set;

    t.frameTime = 20.0;
    // The target owns no block at all and still survives each sweep here: targets are not dropped
    // for owning nothing.
    rvg_vram_owner_sweep();
    EXPECT_NE(rvg_vram_owner_find(target_id), nullptr);
    EXPECT_NE(rvg_vram_owner_find(image_id), nullptr);  // still owns its block
    EXPECT_NE(rvg_vram_owner_find(set_id), nullptr);    // unused for 10 s only

    VramOwner* other = rvg_vram_owner_create(RVG_OWNER_SURFACE);
    // This takes the image's only block in both halves, so the next sweep drops the image at once,
    // together with its entry in the key index. The set owns nothing either, but is kept for a
    // while after its last use.
    rvg_vram_mark(other, GS_PSM_CT32, 0, 1, 0, 0, 8, 8, 3, nullptr);
    rvg_vram_owner_sweep();
    EXPECT_EQ(rvg_vram_owner_find(image_id), nullptr);
    EXPECT_EQ(v.images.count(77), 0u);
    EXPECT_NE(rvg_vram_owner_find(set_id), nullptr);

    // Last used at 10.0, the set is now 600.5 seconds old, past the limit, where 10 seconds were
    // not. Its address entry goes with it, so a later lookup cannot return an id without a record.
    t.frameTime = 610.5;
    rvg_vram_owner_sweep();
    EXPECT_EQ(rvg_vram_owner_find(set_id), nullptr);
    EXPECT_EQ(v.sets.count(0x5000), 0u);
    EXPECT_EQ(t.source.owner, nullptr);
    EXPECT_NE(rvg_vram_owner_find(target_id), nullptr);
    EXPECT_NE(rvg_vram_owner_find(other->id), nullptr);
}

}  // namespace
