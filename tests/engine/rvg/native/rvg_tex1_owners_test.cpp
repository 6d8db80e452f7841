/*
 * Uploads Tex1 sets into modelled video memory and checks which owner the blocks name afterwards.
 * A test builds a set, places its bytes in the fixture's game memory, uploads it at a base block,
 * then looks up the owner id recorded for a block half and inspects that owner's counters, stamps
 * and tables. Since an owner outlives one upload, several tests upload the same set again after
 * altering bytes in place, so the order of the uploads matters. The last test needs no fixture and
 * pins hashes and texture identity.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log/log.h"
#include "engine/rvg/record/rvg_tex1_snapshot.h"
#include "engine/rvg/textures/rvg_compose.h"
#include "engine/rvg/textures/rvg_vram_images.h"
#include "tex1_builder/tex1_builder.h"
#include "textures_fixture.h"

namespace {

using Tex1OwnerTest = TexturesTest;

// A byte address in the game's memory. It happens to equal the number of the set's own base block,
// 0x1000, but the two are unrelated: moving a set changes the block and leaves this address alone.
constexpr uint32_t kOwnSetRef = 0x1000;

// The seed tells uploads apart and the step of 7 tells neighbouring bytes apart, wrapping at 256.
// Byte 1 for seed 2 is 2 + 7 = 9, which a later test reads back as a pixel.
std::vector<uint8_t> own_bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
    return b;
}

// A set whose own base is 0x1000: a 64 x 32 PSMCT32 page (32 blocks) and a small PSMT8H picture
// in the top bytes of the page after it.
Tex1Build own_set() {
    Tex1Build b;
    b.baseBlock = 0x1000;
    b.sizeBlocks = 64;
    b.textures.push_back({});
    // 64 x 32 pixels of 4 bytes are 8192 bytes, or 32 blocks of 256, so this fills blocks 0x1000
    // to 0x101F and the next upload starts right after.
    b.uploads.push_back({0x1000, 1, uint8_t(GS_PSM_CT32), 64, 32, own_bytes(64 * 32 * 4, 1)});
    b.uploads.push_back({0x1020, 1, uint8_t(GS_PSM_T8H), 8, 8, own_bytes(64, 2)});
    return b;
}

TEST_F(Tex1OwnerTest, ASetMovedInOneFrameKeepsOneOwner) {
    uint8_t* set = place(kOwnSetRef, tex1_build(own_set(), kOwnSetRef));
    rvg_tex1_upload_execute(set, 0x1000, nullptr);
    uint32_t id = owner_at(RVG_HALF_RGB, 0x1000);
    VramOwner* o = rvg_vram_owner_find(id);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->kind, RVG_OWNER_SET);
    EXPECT_EQ(o->setAddress, kOwnSetRef);
    EXPECT_EQ(o->ownBase, 0x1000u);
    // Each run carries a mask of the halves it covers. The PSMCT32 run has both, 3, while PSMT8H
    // touches just the top bytes, 2, so block 0x1020 has an owner in its top half and none, id 0,
    // in its RGB half.
    ASSERT_EQ(o->blockRuns.size(), 2u);
    EXPECT_EQ(o->blockRuns[0].first, 0x1000u);
    EXPECT_EQ(o->blockRuns[0].count, 32u);
    EXPECT_EQ(o->blockRuns[0].halves, 3u);
    EXPECT_EQ(o->blockRuns[1].first, 0x1020u);
    EXPECT_EQ(o->blockRuns[1].halves, 2u);
    EXPECT_EQ(owner_at(RVG_HALF_TOP, 0x1020), id);
    EXPECT_EQ(owner_at(RVG_HALF_RGB, 0x1020), 0u);
    uint64_t stamp = stamp_at(RVG_HALF_RGB, 0x1000);
    EXPECT_EQ(stamp, rvg_vram_owner_stamp(*o));
    EXPECT_EQ(stamp >> 63, 1u);

    // The set moves by 0x400 blocks with its bytes untouched, so the same owner serves again
    // without a second parse.
    rvg_tex1_upload_execute(set, 0x1400, nullptr);
    EXPECT_EQ(rvg_vram().owners.size(), 1u);
    EXPECT_EQ(o->parseCount, 1u);
    EXPECT_EQ(owner_at(RVG_HALF_RGB, 0x1400), id);
    EXPECT_EQ(owner_at(RVG_HALF_TOP, 0x1420), id);
    EXPECT_EQ(owner_at(RVG_HALF_RGB, 0x1000), id);  // the first copy is still there
    EXPECT_NE(stamp_at(RVG_HALF_RGB, 0x1400), stamp);
    // The owner's delta follows the latest upload, 0x1400 - 0x1000 = 0x400. The delta of a single
    // block depends on the copy it belongs to: 0x1005 is still part of the first copy and gives 0.
    EXPECT_EQ(rvg_tex1_delta(*o), 0x400u);
    EXPECT_EQ(rvg_tex1_block_delta(*o, RVG_HALF_RGB, 0x1400), 0x400u);
    EXPECT_EQ(rvg_tex1_block_delta(*o, RVG_HALF_RGB, 0x1005), 0u);
    EXPECT_EQ(o->writeSerial, 2u);
}

// A texture over the set's page where an image was uploaded later over its lower half is composed
// of both: the set's own texels above (at the base the set was moved to), the image's below.
TEST_F(Tex1OwnerTest, ATextureOverASetAndALaterImageIsComposedOfBoth) {
    uint8_t* set = place(kOwnSetRef, tex1_build(own_set(), kOwnSetRef));
    rvg_tex1_upload_execute(set, 0x1400, nullptr);
    std::vector<uint8_t> image(64 * 16 * 4);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(0xA0 + i % 13);
    // This has to follow the set's upload, because the later write is the one expected to win. It
    // covers rows 16 to 31 of the same page.
    rvg_vram_image_upload(0x1400, 1, GS_PSM_CT32, 0, 16, 64, 16, image.data(), uint32_t(image.size()));
    GsMemory m;
    uint64_t key = 0;
    // Both ends of the range are included: 0x1400 to 0x141F are the page's 32 blocks.
    rvg_compose(0x1400, 0x141F, &m, &key);
    const std::vector<uint8_t> page = own_bytes(64 * 32 * 4, 1);
    auto texel = [](const std::vector<uint8_t>& bytes, size_t i) {
        return uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 | uint32_t(bytes[4 * i + 2]) << 16 |
               uint32_t(bytes[4 * i + 3]) << 24;
    };
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            const uint32_t want = y < 16 ? texel(page, y * 64 + x) : texel(image, (y - 16) * 64 + x);
            ASSERT_EQ(gs_memory_read_pixel(m, GS_PSM_CT32, 0x1400, 1, x, y), want) << x << "," << y;
        }
    }
}

TEST_F(Tex1OwnerTest, RunsPastTheLastBlockContinueAtBlockZero) {
    Tex1Build b = own_set();
    // Without the PSMT8H upload one run of 32 blocks is left: from 0x3FF0, 16 blocks reach 0x3FFF
    // and the other 16 are 0x0000 to 0x000F.
    b.uploads.pop_back();
    uint8_t* set = place(kOwnSetRef, tex1_build(b, kOwnSetRef));
    rvg_tex1_upload_execute(set, 0x3FF0, nullptr);
    uint32_t id = owner_at(RVG_HALF_RGB, 0x3FF0);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(owner_at(RVG_HALF_RGB, 0x3FFF), id);
    EXPECT_EQ(owner_at(RVG_HALF_TOP, 0x000F), id);
    EXPECT_EQ(owner_at(RVG_HALF_RGB, 0x0010), 0u);
    // A wrapped block records the base the whole set was uploaded at, so block 0x0003 still leads
    // back to 0x3FF0.
    EXPECT_EQ(rvg_vram().baseBlocks[RVG_HALF_RGB][0x0003], 0x3FF0u);
}

TEST_F(Tex1OwnerTest, BytesChangedInPlaceAreNoticedWithoutAParse) {
    Tex1Build b = own_set();
    b.uploads.push_back({0x1100, 2, uint8_t(GS_PSM_CT32), 128, 32, own_bytes(128 * 32 * 4, 3)});  // 16 KB
    Tex1Layout layout;
    uint8_t* set = place(kOwnSetRef, tex1_build(b, kOwnSetRef, &layout));
    rvg_tex1_upload_execute(set, 0x1000, nullptr);
    VramOwner* o = rvg_vram_owner_find(owner_at(RVG_HALF_RGB, 0x1000));
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->uploads.size(), 3u);
    // The flag goes with how closely bytes are watched: below, a change at byte 1 of the small
    // upload is noticed, while one at byte 20 of the 16 KB upload is not.
    EXPECT_EQ(o->uploads[1].small, 1u);
    EXPECT_EQ(o->uploads[2].small, 0u);
    const GsMemory& memory = rvg_tex1_gs_memory(o);
    EXPECT_EQ(gs_memory_read_pixel(memory, GS_PSM_T8H, 0x1020, 1, 1, 0), 2u + 7u);
    uint64_t stamp = stamp_at(RVG_HALF_TOP, 0x1020);

    struct Case {
        const char* name;
        uint32_t upload, offset;
        uint32_t change_counts[3];
        uint32_t data_version;
    };
    const uint32_t big = layout.uploadData[2];
    // The cases run in order on one set and add up: counts are totals since the first upload, and
    // a byte flipped in one case stays flipped in the next. Reordering them would change the
    // expected numbers.
    const Case cases[] = {
        {"the same bytes", 1, 0, {0, 0, 0}, 1},
        {"a byte of the small upload", 1, 1, {0, 1, 0}, 2},
        {"a byte of the 16 KB upload between samples", 2, 20, {0, 1, 0}, 2},
        {"a sampled byte of the 16 KB upload", 2, 0, {0, 1, 1}, 3},
    };
    for (const auto& c : cases) {
        if (std::string(c.name) != "the same bytes") {
            uint32_t data = c.upload == 2 ? big : layout.uploadData[c.upload];
            set[data + c.offset] ^= 0x40;
        }
        rvg_tex1_upload_execute(set, 0x1000, nullptr);
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(o->uploads[i].changeCount, c.change_counts[i]) << c.name << " " << i;
        EXPECT_EQ(o->dataVersion, c.data_version) << c.name;
        EXPECT_EQ(o->parseCount, 1u) << c.name;
    }
    // The memory model took the changed pixel again, and the blocks a new stamp.
    EXPECT_EQ(gs_memory_read_pixel(rvg_tex1_gs_memory(o), GS_PSM_T8H, 0x1020, 1, 1, 0), (2u + 7u) ^ 0x40u);
    EXPECT_NE(stamp_at(RVG_HALF_TOP, 0x1020), stamp);
}

TEST_F(Tex1OwnerTest, ASetLoadedAgainAtItsAddressGetsANewOwner) {
    uint8_t* set = place(kOwnSetRef, tex1_build(own_set(), kOwnSetRef));
    rvg_tex1_upload_execute(set, 0x1000, nullptr);
    uint32_t first = owner_at(RVG_HALF_RGB, 0x1000);
    // Announcing a load makes the next upload take a fresh owner although no byte in memory
    // changed. The first owner can still be found by its id, while the address now maps to the
    // second.
    rvg_tex1_set_loaded(set);
    rvg_tex1_upload_execute(set, 0x1000, nullptr);
    uint32_t second = owner_at(RVG_HALF_RGB, 0x1000);
    EXPECT_NE(second, first);
    ASSERT_NE(rvg_vram_owner_find(second), nullptr);
    EXPECT_NE(rvg_vram_owner_find(second)->setStamp, rvg_vram_owner_find(first)->setStamp);
    EXPECT_EQ(rvg_vram().sets[kOwnSetRef], second);
    // A changed descriptor parses again into the same owner.
    tex1_put16(set, 18, 65);
    rvg_tex1_upload_execute(set, 0x1000, nullptr);
    EXPECT_EQ(rvg_vram_owner_find(second)->parseCount, 2u);
    EXPECT_EQ(owner_at(RVG_HALF_RGB, 0x1000), second);
}

TEST_F(Tex1OwnerTest, ARebasedSetWithTheSameLayoutIsNotParsedAgain) {
    Tex1Layout layout;
    uint8_t* set = place(kOwnSetRef, tex1_build(own_set(), kOwnSetRef, &layout));
    rvg_tex1_upload_execute(set, 0x1000, nullptr);
    VramOwner* o = rvg_vram_owner_find(owner_at(RVG_HALF_RGB, 0x1000));
    ASSERT_NE(o, nullptr);
    // The graphics library moved the set's own base and every upload with it.
    tex1_put16(set, 16, 0x2000);
    for (uint32_t i = 0; i < 2; ++i) {
        // An upload record is 12 bytes long and holds its destination block at offset 4.
        uint32_t at = layout.uploads + 12 * i + 4;
        tex1_put16(set, at, uint16_t(tex1_get16(set, at) + 0x1000));
    }
    rvg_tex1_upload_execute(set, 0x2000, nullptr);
    EXPECT_EQ(o->parseCount, 1u);
    EXPECT_EQ(owner_at(RVG_HALF_RGB, 0x2000), o->id);
    EXPECT_EQ(owner_at(RVG_HALF_TOP, 0x2020), o->id);
}

TEST_F(Tex1OwnerTest, ACommandsCopyIsParsedInsteadOfTheSetsTables) {
    uint8_t* set = place(kOwnSetRef, tex1_build(own_set(), kOwnSetRef));
    std::vector<uint8_t> copy(rvg_tex1_copy_size(set));
    rvg_tex1_copy(set, copy.data());
    // The game has since pointed its upload table elsewhere; the command holds what it was.
    tex1_put32(set, 28, 0x7FFFFFF0u);
    rvg_tex1_upload_execute(set, 0x1000, copy.data());
    VramOwner* o = rvg_vram_owner_find(owner_at(RVG_HALF_RGB, 0x1000));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->parsed.uploads.size(), 2u);
    EXPECT_EQ(o->uploadRecordsCopy.size(), 24u);
}

// Gathers log output for a test. The tap is static, so the object reaches it through the context
// pointer, and the explicit length means the bytes need no terminating zero.
struct OwnLog {
    std::string text;
    static void tap(const char* bytes, int length, void* context) {
        static_cast<OwnLog*>(context)->text.append(bytes, size_t(length));
    }
};

TEST_F(Tex1OwnerTest, ADamagedSetIsRefusedWithOneLine) {
    Tex1Layout layout;
    std::vector<uint8_t> bytes = tex1_build(own_set(), kOwnSetRef, &layout);
    tex1_put32(bytes.data(), 24, kOwnSetRef + uint32_t(bytes.size()) - 8);  // texture records past its end
    uint8_t* set = place(kOwnSetRef, bytes);
    OwnLog log;
    log_set_tap(&OwnLog::tap, &log);
    // Three attempts on the same bytes, two direct and one through the execute call, may log a
    // single line, so the refusal has to be remembered between calls.
    EXPECT_EQ(rvg_tex1_set_upload(set, 0x1000, nullptr), nullptr);
    EXPECT_EQ(rvg_tex1_set_upload(set, 0x1000, nullptr), nullptr);
    rvg_tex1_upload_execute(set, 0x1000, nullptr);
    // The tap points at the local log, so it is removed before that object goes out of scope.
    log_set_tap(nullptr, nullptr);
    const std::string line = "does not parse: not uploaded";
    size_t first = log.text.find(line);
    EXPECT_NE(first, std::string::npos) << log.text;
    EXPECT_EQ(log.text.find(line, first + 1), std::string::npos);
    EXPECT_TRUE(rvg_vram().owners.empty());
    EXPECT_EQ(owner_at(RVG_HALF_RGB, 0x1000), 0u);

    // A set whose size runs past the game's memory is refused the same way.
    uint8_t* last = place(0xFC000, tex1_build(own_set(), 0xFC000));
    // The size at offset 12 stretches the block from 0xFC000 to 0x104000.
    tex1_put32(last, 12, 0x8000);
    EXPECT_EQ(rvg_tex1_set_upload(last, 0x1000, nullptr), nullptr);
    // Uploads declared without records register nothing.
    std::vector<uint8_t> no_records = tex1_build(own_set(), 0x8000);
    tex1_put32(no_records.data(), 28, 0);
    EXPECT_EQ(rvg_tex1_set_upload(place(0x8000, no_records), 0x1000, nullptr), nullptr);
}

TEST_F(Tex1OwnerTest, ATextureSourceNamesTheSetWithoutMarking) {
    uint8_t* set = place(kOwnSetRef, tex1_build(own_set(), kOwnSetRef));
    rvg_textures().frameCount = 7;
    rvg_textures().frameTime = 3.5;
    // The CLUT base has bit 14 set, one above its 14-bit field, so 0x5234 must come back as
    // 0x1234. The block base passed below is cut the same way, from 0x5000 to 0x1000.
    GsTex0Wide t{0x1000, 1, GS_PSM_T8, 4, 4, 1, 0, 0x1234 | 0x4000, GS_PSM_CT16, 1, 5, 4};
    uint32_t low, high;
    gs_tex0_encode(t, &low, &high);
    rvg_tex_source_set(set, 0x5000 | 0x1000, low, high, nullptr);
    const TextureSource& s = rvg_textures().source;
    ASSERT_NE(s.owner, nullptr);
    EXPECT_EQ(s.owner->frame, 7u);
    EXPECT_EQ(s.owner->lastUse, 3.5);
    EXPECT_EQ(s.blockBase, 0x1000u);
    // The mask drops the top three bits of the high word, which are the CLUT load control of TEX0.
    EXPECT_EQ(s.tex0High, high & 0x1FFFFFFFu);
    EXPECT_EQ(s.cbp, 0x1234u);
    EXPECT_EQ(s.cpsm, GS_PSM_CT16);
    EXPECT_EQ(s.csm, 1u);
    EXPECT_EQ(owner_at(RVG_HALF_RGB, 0x1000), 0u);
    rvg_tex_source_set(nullptr, 0, low, high, nullptr);
    EXPECT_EQ(rvg_textures().source.owner, nullptr);
}

TEST(Tex1OwnerHashes, UploadHashesAndTextureIdentity) {
    std::vector<uint8_t> big(5000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7 + 3);
    EXPECT_EQ(rvg_sampled_hash(big.data(), 5000), 0x5b5f41298cfdf8f5ull);  // computed independently
    // 5000 bytes take the sampled hash, while 4096 are hashed whole under another seed.
    EXPECT_EQ(rvg_upload_hash(big.data(), 5000), rvg_sampled_hash(big.data(), 5000));
    EXPECT_EQ(rvg_upload_hash(big.data(), 4096), rvg_content_hash(big.data(), 4096, 0x9E3779B97F4A7C15ull));
    EXPECT_EQ(rvg_upload_hash(nullptr, 64), 0u);
    EXPECT_EQ(rvg_sampled_hash(big.data(), 100), rvg_content_hash(big.data(), 100, 0x5A3C96E1u));

    SetUpload under, elsewhere;
    under.range = {0x10, 0x1F};
    under.runs = {{0x10, 16}};
    under.hash = 11;
    elsewhere.range = {0x40, 0x4F};
    elsewhere.runs = {{0x40, 16}};
    elsewhere.hash = 12;
    std::vector<SetUpload> uploads = {under, elsewhere};
    // Rebuilds the identity by hand in the order it is combined. Block 0x4010 is cut to 14 bits
    // and enters as 0x10, followed by the hash of the upload that overlaps blocks 0x10 to 0x13.
    // The upload at 0x40 does not overlap, so changing its hash leaves the identity alone.
    uint64_t h = rvg_vram_combine(7, 6);
    h = rvg_vram_combine(h, rvg_vram_combine(0x1000, 2));
    h = rvg_vram_combine(h, 0x10);
    h = rvg_vram_combine(h, 11);
    EXPECT_EQ(rvg_set_texture_identity(7, 0x1000, 2, 0x4010, uploads, {0x10, 0x13}, nullptr), h);
    uploads[1].hash = 99;
    EXPECT_EQ(rvg_set_texture_identity(7, 0x1000, 2, 0x4010, uploads, {0x10, 0x13}, nullptr), h);
    uploads[0].hash = 98;
    EXPECT_NE(rvg_set_texture_identity(7, 0x1000, 2, 0x4010, uploads, {0x10, 0x13}, nullptr), h);
    EXPECT_NE(rvg_set_texture_identity(7, 0x1000, 3, 0x4010, uploads, {0x10, 0x13}, nullptr),
              rvg_set_texture_identity(7, 0x1000, 2, 0x4010, uploads, {0x10, 0x13}, nullptr));
}

}  // namespace
