/*
 * Checks how Tex1 texture sets are read: parsed from a file image, from relocated memory or from a
 * command's copied tables, then uploaded to modelled GS memory and decoded to texels. The sets
 * come from a builder, and damage is done by overwriting single fields at known offsets, which
 * ties a refusal to its cause. A parsed set points into the caller's buffer for pixel data and
 * colours, so that buffer must stay alive and unmoved while the result is in use. The decode tests
 * go through build, parse, upload and decode in that order and compare with values worked out
 * here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/gs/rvg_tex1_set.h"
#include "tex1_builder/tex1_builder.h"

namespace {

// Packs the fields into the 64-bit TEX0 value. Width and height are powers of two: tw 4 and th 3
// mean 16 x 8 texels.
uint64_t tex1t_tex0(uint32_t tbp, uint32_t tbw, uint32_t psm, uint32_t tw, uint32_t th, uint32_t cbp = 0,
                    uint32_t cpsm = 0, uint32_t csm = 0, uint32_t csa = 0) {
    GsTex0Wide w{tbp, tbw, psm, tw, th, 1, 0, cbp, cpsm, csm, csa, 1};
    uint32_t low, high;
    gs_tex0_encode(w, &low, &high);
    return gs_word64(low, high);
}

// A set placed at `position` of a buffer whose file starts at `file_start`.
std::vector<uint8_t> tex1t_place(const Tex1Build& build, uint32_t position, uint32_t file_start = 0,
                                 uint32_t tail = 0) {
    // The builder gets the set's distance from the start of its file, because a set's offsets
    // count from there and not from the buffer. With position 164 and file start 100 that is 64.
    // The position must not be below the file start, or the unsigned subtraction wraps.
    std::vector<uint8_t> set = tex1_build(build, position - file_start);
    // The filler around the set is 0xEE, so a stray read does not look like zeroed data.
    std::vector<uint8_t> buffer(position, 0xEE);
    buffer.insert(buffer.end(), set.begin(), set.end());
    buffer.resize(buffer.size() + tail, 0xEE);
    return buffer;
}

// A minimal set for other tests to alter: one 8 x 8 PSMCT32 texture, whose 256 bytes fill exactly
// one block, at the set's base block 10.
Tex1Build tex1t_small_set() {
    Tex1Build b;
    b.baseBlock = 10;
    b.sizeBlocks = 4;
    b.textures.push_back({tex1t_tex0(10, 1, GS_PSM_CT32, 3, 3), 0, 0, 0, 0});
    b.uploads.push_back({10, 1, GS_PSM_CT32, 8, 8, std::vector<uint8_t>(256, 0x11)});
    return b;
}

TEST(Tex1Parse, DamagedSetsAreRefusedWithTheirReason) {
    struct Case {
        const char* name;
        std::vector<uint8_t> buffer;
        uint32_t position;
        const char* error;
    };
    std::vector<Case> cases;
    std::vector<uint8_t> good = tex1t_place(tex1t_small_set(), 0);
    cases.push_back({"47 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 47), 0, "header out of the buffer"});
    cases.push_back({"position past the end", good, uint32_t(good.size() + 1), "header out of the buffer"});
    // Only 47 of the 48 header bytes follow position 64. They are all zero, so the magic is wrong
    // as well, which shows that the room for the header is checked first.
    cases.push_back({"47 bytes after the position", std::vector<uint8_t>(64 + 47, 0), 64, "header out of the buffer"});
    {
        std::vector<uint8_t> b = tex1t_place(tex1t_small_set(), 64);
        // A set at 64 that claims to lie 128 bytes into its file would put the file's start at
        // -64.
        tex1_put32(b.data() + 64, 4, 128);
        cases.push_back({"self offset 128 at 64", b, 64, "self offset before the buffer"});
    }
    {
        std::vector<uint8_t> b = good;
        b[3] = '2';
        cases.push_back({"magic", b, 0, "no Tex1 magic"});
    }
    {
        std::vector<uint8_t> b = good;
        tex1_put32(b.data(), 24, 0);
        cases.push_back({"texture offset 0", b, 0, "register blocks out of the buffer"});
    }
    {
        std::vector<uint8_t> b = good;
        // 65535 register blocks of 40 bytes need about 2.6 MB, far more than the buffer holds.
        tex1_put16(b.data(), 20, 0xFFFF);
        cases.push_back({"texture count too big", b, 0, "register blocks out of the buffer"});
    }
    {
        std::vector<uint8_t> b = good;
        // In 32 bits, 0xFFFFFFF0 plus a 40-byte register block wraps to 0x18, which would look
        // like a place inside the buffer, so the range check has to hold against overflow.
        tex1_put32(b.data(), 24, 0xFFFFFFF0u);
        cases.push_back({"texture offset wraps", b, 0, "register blocks out of the buffer"});
    }
    {
        std::vector<uint8_t> b = good;
        // An upload record takes 12 bytes, so starting 11 before the end leaves it one byte short.
        tex1_put32(b.data(), 28, uint32_t(b.size() - 11));
        cases.push_back({"upload table cut", b, 0, "upload records out of the buffer"});
    }
    for (const auto& c : cases) {
        Tex1Set set;
        const char* error = nullptr;
        EXPECT_FALSE(tex1_parse_at(c.buffer.data(), uint32_t(c.buffer.size()), c.position, &set, &error)) << c.name;
        EXPECT_STREQ(error, c.error) << c.name;
    }
}

TEST(Tex1Parse, OffsetsCountFromTheStartOfTheSetsFile) {
    struct Case {
        uint32_t position, file_start;
    };
    // In the third case the file starts at 100, so offsets counted from the buffer's start would
    // miss by 100. In the last the file starts at the set itself and the self offset is 0.
    const Case cases[] = {{0, 0}, {64, 0}, {164, 100}, {64, 64}};
    for (const auto& c : cases) {
        std::vector<uint8_t> buffer = tex1t_place(tex1t_small_set(), c.position, c.file_start);
        Tex1Set set;
        const char* error = nullptr;
        ASSERT_TRUE(tex1_parse_at(buffer.data(), uint32_t(buffer.size()), c.position, &set, &error))
            << c.position << ": " << error;
        EXPECT_EQ(set.position, c.position);
        EXPECT_EQ(set.base_block, 10u);
        EXPECT_EQ(set.size_blocks, 4u);
        ASSERT_EQ(set.textures.size(), 1u);
        EXPECT_EQ(set.textures[0].tex0, tex1t_tex0(10, 1, GS_PSM_CT32, 3, 3));
        ASSERT_EQ(set.uploads.size(), 1u);
        ASSERT_NE(set.uploads[0].data, nullptr);
        EXPECT_EQ(set.uploads[0].size, 256u);
        EXPECT_EQ(set.uploads[0].data[0], 0x11);
    }
}

TEST(Tex1Parse, UploadDataPastTheBufferIsNoneAndRunningPastItIsCut) {
    Tex1Build b = tex1t_small_set();
    b.textures.clear();
    std::vector<uint8_t> buffer = tex1t_place(b, 0);
    Tex1Layout layout;
    // Builds the same set again for its layout. The offsets fit the buffer above because both
    // builds have self offset 0.
    tex1_build(b, 0, &layout);
    tex1_put32(buffer.data(), 24, 0xFFFFFFFFu);  // not read: no textures
    struct Case {
        uint32_t data_offset, size;
        bool data;
    };
    const uint32_t at = layout.uploadData[0];
    // At the buffer's end, far past it or at offset 0 there is no data and the size is 0. From 100
    // bytes before the end, the 256-byte upload is cut to 100, and at its true place it is whole.
    // The parse succeeds in all five cases.
    const Case cases[] = {
        {uint32_t(buffer.size()), 0, false}, {0xFFFFFF00u, 0, false}, {0, 0, false},
        {uint32_t(buffer.size() - 100), 100, true}, {at, 256, true},
    };
    for (const auto& c : cases) {
        // The data offset is the first word of an upload record.
        tex1_put32(buffer.data(), layout.uploads, c.data_offset);
        Tex1Set set;
        ASSERT_TRUE(tex1_parse_at(buffer.data(), uint32_t(buffer.size()), 0, &set, nullptr));
        ASSERT_EQ(set.uploads.size(), 1u);
        EXPECT_EQ(set.uploads[0].data != nullptr, c.data) << c.data_offset;
        EXPECT_EQ(set.uploads[0].size, c.size) << c.data_offset;
        EXPECT_TRUE(set.textures.empty());
    }
}

TEST(Tex1Parse, VariationsAndAnimations) {
    Tex1Build b = tex1t_small_set();
    b.variationTable = true;
    b.variations = {{1, 2, 3}, {}, {0x00800021u}};
    b.animationTable = true;
    // Track 7 has two CLUT entries and two keyframes. The second keyframe has no colours, which
    // the parse reports as a null pointer and not as an error.
    b.tracks.push_back({7, 2, {0xA, 0xB}, {{0.5f, {1, 2}}, {2.0f, {}}}});
    std::vector<uint8_t> buffer = tex1t_place(b, 0);
    Tex1Layout layout;
    tex1_build(b, 0, &layout);
    Tex1Set set;
    ASSERT_TRUE(tex1_parse_at(buffer.data(), uint32_t(buffer.size()), 0, &set, nullptr));
    ASSERT_EQ(set.variations.size(), 3u);
    EXPECT_EQ(set.variations[0], (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_TRUE(set.variations[1].empty());
    EXPECT_EQ(set.variations[2], (std::vector<uint32_t>{0x00800021u}));
    ASSERT_EQ(set.animations.size(), 1u);
    const Tex1Animation& a = set.animations[0];
    EXPECT_EQ(a.id, 7u);
    EXPECT_EQ(a.word2, 2u);
    EXPECT_EQ(a.entries, 2u);
    ASSERT_EQ(a.keyframes.size(), 2u);
    ASSERT_NE(a.clut, nullptr);
    EXPECT_EQ(tex1_get32(a.clut, 4), 0xBu);
    float half = 0.5f;
    uint32_t half_bits;
    // Keyframe times are kept as raw float bits, so the expected value is copied bit for bit and
    // compared as an integer.
    std::memcpy(&half_bits, &half, 4);
    EXPECT_EQ(a.keyframes[0].time_bits, half_bits);
    ASSERT_NE(a.keyframes[0].colours, nullptr);
    EXPECT_EQ(tex1_get32(a.keyframes[0].colours, 4), 2u);
    EXPECT_EQ(a.keyframes[1].colours, nullptr);

    // A variation whose codes run past the buffer is empty; a track whose CLUT does
    // not fit keeps no CLUT; neither fails the parse.
    tex1_put16(buffer.data(), layout.variations[0], 0xFFFF);
    // The CLUT needs two entries of 4 bytes, and this offset leaves room for one.
    tex1_put32(buffer.data(), layout.tracks + 8, uint32_t(buffer.size() - 4));
    // The same object is parsed into again, so what the earlier parse left in it must be replaced
    // and not kept.
    ASSERT_TRUE(tex1_parse_at(buffer.data(), uint32_t(buffer.size()), 0, &set, nullptr));
    EXPECT_TRUE(set.variations[0].empty());
    EXPECT_EQ(set.animations[0].clut, nullptr);
    // A table that does not fit is dropped whole.
    tex1_put32(buffer.data(), layout.variationTable, 0x40000000u);
    tex1_put32(buffer.data(), layout.animationTable + 4, 0xFFFFFFF0u);
    ASSERT_TRUE(tex1_parse_at(buffer.data(), uint32_t(buffer.size()), 0, &set, nullptr));
    EXPECT_TRUE(set.variations.empty());
    EXPECT_TRUE(set.animations.empty());
}

TEST(Tex1Parse, AtMost4096VariationsAreRead) {
    Tex1Build b = tex1t_small_set();
    b.variationTable = true;
    // An empty variation is valid, so it is the limit and not damage that stops the reading: the
    // first 4096 are kept, the other 904 are ignored and the parse still succeeds.
    b.variations.assign(5000, {});
    std::vector<uint8_t> buffer = tex1t_place(b, 0);
    Tex1Set set;
    ASSERT_TRUE(tex1_parse_at(buffer.data(), uint32_t(buffer.size()), 0, &set, nullptr));
    EXPECT_EQ(set.variations.size(), 4096u);
}

// A set relocated in memory: its offsets are addresses and its self offset is its own address.
constexpr uint32_t kTex1tAddress = 0x00100040u;

// Adds one variation and one animation track to the small set, so the in-memory tests cover the
// optional tables too.
Tex1Build tex1t_full_set() {
    Tex1Build b = tex1t_small_set();
    b.variationTable = true;
    b.variations = {{5, 6}};
    b.animationTable = true;
    b.tracks.push_back({3, 0, {0xA}, {{1.0f, {0xC}}}});
    return b;
}

TEST(Tex1ParseInMemory, ARelocatedSetParsesLikeItsFile) {
    Tex1Build b = tex1t_full_set();
    // In the first build offsets are addresses from 0x00100040 on, in the second they count from
    // 0. The data pointers are therefore compared as distances from the start of their own
    // buffers.
    std::vector<uint8_t> set = tex1_build(b, kTex1tAddress);
    std::vector<uint8_t> file = tex1_build(b, 0);
    Tex1Set in_memory, from_file;
    const char* error = nullptr;
    ASSERT_TRUE(tex1_parse(set.data(), uint32_t(set.size()), &in_memory, &error)) << error;
    ASSERT_TRUE(tex1_parse_at(file.data(), uint32_t(file.size()), 0, &from_file, nullptr));
    EXPECT_EQ(in_memory.position, 0u);
    EXPECT_EQ(in_memory.size, uint32_t(set.size()));
    ASSERT_EQ(in_memory.textures.size(), 1u);
    EXPECT_EQ(in_memory.textures[0].tex0, from_file.textures[0].tex0);
    ASSERT_EQ(in_memory.uploads.size(), 1u);
    EXPECT_EQ(in_memory.uploads[0].data - set.data(), from_file.uploads[0].data - file.data());
    EXPECT_EQ(in_memory.uploads[0].size, 256u);
    EXPECT_EQ(in_memory.variations, from_file.variations);
    ASSERT_EQ(in_memory.animations.size(), 1u);
    EXPECT_EQ(in_memory.animations[0].clut - set.data(), from_file.animations[0].clut - file.data());
    // More memory after the set changes nothing: the block is the size the header gives.
    set.resize(set.size() + 64, 0);
    ASSERT_TRUE(tex1_parse(set.data(), uint32_t(set.size()), &in_memory, nullptr));
    EXPECT_EQ(in_memory.uploads[0].size, 256u);
}

// Every offset of a relocated set is an address that must lie inside the set's own block: a
// damaged set in the game's memory is refused, not read past its end or before its start.
TEST(Tex1ParseInMemory, OffsetsOutsideTheBlockAreRefused) {
    Tex1Build b = tex1t_full_set();
    Tex1Layout layout;
    const std::vector<uint8_t> good = tex1_build(b, kTex1tAddress, &layout);
    const uint32_t size = uint32_t(good.size());
    struct Case {
        const char* name;
        uint32_t field, value;
        uint32_t bytes;  // memory at the set; 0: the set's size
        const char* error;
    };
    // Each case overwrites one word of a good set; offsets 12, 24 and 28 hold the size, the
    // texture address and the upload address. Eight bytes before the end are too few for a 40-byte
    // register block, and four too few for a 12-byte upload record.
    const Case cases[] = {
        {"a size beyond the memory", 12, size + 16, 0, "set size out of the buffer"},
        {"a size below the header's", 12, 40, 0, "set size out of the buffer"},
        {"the memory shorter than the header", 12, size, 47, "header out of the buffer"},
        {"textures before the set", 24, kTex1tAddress - 16, 0, "register blocks out of the buffer"},
        {"textures at the set's end", 24, kTex1tAddress + size - 8, 0, "register blocks out of the buffer"},
        {"textures far away", 24, 0x7FFFFFF0u, 0, "register blocks out of the buffer"},
        {"uploads past the end", 28, kTex1tAddress + size - 4, 0, "upload records out of the buffer"},
        {"uploads at address 0", 28, 0, 0, "upload records out of the buffer"},
        {"no magic", 0, 0x31786554u + 1, 0, "no Tex1 magic"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> set = good;
        tex1_put32(set.data(), c.field, c.value);
        Tex1Set parsed;
        const char* error = nullptr;
        EXPECT_FALSE(tex1_parse(set.data(), c.bytes ? c.bytes : uint32_t(set.size()), &parsed, &error)) << c.name;
        EXPECT_STREQ(error, c.error) << c.name;
    }
    Tex1Set parsed;
    const char* error = nullptr;
    // A null pointer is refused as a missing header even though 4096 bytes are claimed.
    EXPECT_FALSE(tex1_parse(nullptr, 4096, &parsed, &error));
    EXPECT_STREQ(error, "header out of the buffer");

    // Optional parts outside the block are dropped and data running past it is cut, as in a file.
    std::vector<uint8_t> set = good;
    // Sixteen bytes remain before the block's end, so the 256-byte upload shrinks to 16. The
    // variation table starts 4 bytes before the block and is dropped, and the CLUT starts right at
    // the end, so the track stays but has none.
    tex1_put32(set.data(), layout.uploads, kTex1tAddress + size - 16);
    tex1_put32(set.data(), 32, kTex1tAddress - 4);
    tex1_put32(set.data(), layout.tracks + 8, kTex1tAddress + size);
    ASSERT_TRUE(tex1_parse(set.data(), size, &parsed, &error)) << error;
    EXPECT_EQ(parsed.uploads[0].size, 16u);
    EXPECT_TRUE(parsed.variations.empty());
    ASSERT_EQ(parsed.animations.size(), 1u);
    EXPECT_EQ(parsed.animations[0].clut, nullptr);
}

// A command's copy of the header and tables: the copied tables stand for the set's, the data and
// the optional tables are read from the set itself within the block the copy names.
TEST(Tex1ParseInMemory, ASnapshotTakesItsCopiedTables) {
    Tex1Build b = tex1t_full_set();
    Tex1Layout layout;
    std::vector<uint8_t> set = tex1_build(b, kTex1tAddress, &layout);
    const uint32_t size = uint32_t(set.size());
    // The copies hold what one texture and one upload need: the 48-byte header, a 40-byte register
    // block and a 12-byte upload record.
    std::vector<uint8_t> header(set.begin(), set.begin() + 48);
    std::vector<uint8_t> textures(set.begin() + layout.textures, set.begin() + layout.textures + 40);
    std::vector<uint8_t> uploads(set.begin() + layout.uploads, set.begin() + layout.uploads + 12);
    // The game has changed its set since the command was recorded; the copies hold.
    tex1_put32(set.data(), layout.textures, 0xDEADBEEFu);
    tex1_put16(set.data(), layout.uploads + 4, 999);
    tex1_put32(textures.data(), 0, 0x1234u);
    Tex1Set parsed;
    const char* error = nullptr;
    ASSERT_TRUE(tex1_parse_snapshot(header.data(), textures.data(), uploads.data(), set.data(), size, &parsed, &error))
        << error;
    EXPECT_EQ(parsed.textures[0].tex0 & 0xFFFFFFFFu, 0x1234u);
    EXPECT_EQ(parsed.uploads[0].block, 10u);
    // Pixel data is not part of the copies. Its pointer leads into the live set, which therefore
    // has to outlive the parsed result.
    EXPECT_EQ(parsed.uploads[0].data, set.data() + layout.uploadData[0]);
    EXPECT_EQ(parsed.variations.size(), 1u);

    struct Case {
        const char* name;
        uint32_t field, value, bytes;
        const char* error;
    };
    // The copied tables are passed as good pointers throughout, yet an address of 0 in the header
    // next to a nonzero count is still refused. In the third case the header promises one byte
    // more than the memory given.
    const Case cases[] = {
        {"texture table 0 with a count", 24, 0, size, "register blocks out of the buffer"},
        {"upload table 0 with a count", 28, 0, size, "upload records out of the buffer"},
        {"the set shorter than its copy says", 12, size, size - 1, "set size out of the buffer"},
        {"no magic", 0, 0, size, "no Tex1 magic"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> h = header;
        tex1_put32(h.data(), c.field, c.value);
        error = nullptr;
        EXPECT_FALSE(tex1_parse_snapshot(h.data(), textures.data(), uploads.data(), set.data(), c.bytes, &parsed, &error))
            << c.name;
        EXPECT_STREQ(error, c.error) << c.name;
    }
    // Upload data named outside the block is none.
    tex1_put32(uploads.data(), 0, kTex1tAddress + size + 4);
    ASSERT_TRUE(tex1_parse_snapshot(header.data(), textures.data(), uploads.data(), set.data(), size, &parsed, nullptr));
    EXPECT_EQ(parsed.uploads[0].data, nullptr);
    EXPECT_EQ(parsed.uploads[0].size, 0u);
}

// Pixel n of linear test data in the upload's packing (4-bit pixels low nibble first).
uint32_t tex1t_pixel(const std::vector<uint8_t>& data, uint32_t bits, uint32_t n) {
    // Pixel 3 is the high nibble of byte 1. Wider pixels are put together little-endian below, so
    // 24-bit pixel 2 comes from bytes 6 to 8.
    if (bits == 4) return (data[n / 2] >> (n % 2 ? 4 : 0)) & 0xF;
    uint32_t v = 0;
    for (uint32_t i = 0; i < bits / 8; ++i) v |= uint32_t(data[n * bits / 8 + i]) << (8 * i);
    return v;
}

// Widens a 16-bit colour to 32 bits. Each 5-bit channel is shifted left by 3 with its low bits
// left at zero, so 0x1F becomes 0xF8. Alpha is ta1 when bit 15 is set and ta0 otherwise, except
// that a black colour without bit 15 gets 0 when aem is on.
uint32_t tex1t_expand16(uint32_t v, const GsTexaWide& texa) {
    uint32_t alpha = (v & 0x8000) ? texa.ta1 : (texa.aem && !(v & 0x7FFF)) ? 0 : texa.ta0;
    return (v & 0x1F) << 3 | ((v >> 5) & 0x1F) << 11 | ((v >> 10) & 0x1F) << 19 | alpha << 24;
}

// The 256-entry CLUT image the synthesiser loads from: 16 x 16 pixels, each pair of rows
// holding 32 entries, eight of the first sixteen and then eight of the next on each row.
std::vector<uint8_t> tex1t_clut_image(const std::vector<uint32_t>& palette, uint32_t bytes_per_entry) {
    std::vector<uint8_t> image(256 * bytes_per_entry);
    for (uint32_t e = 0; e < 256; ++e) {
        // Entry 8 lands at x 0, y 1 and entry 16 at x 8, y 0. Entry 40 belongs to the next 32 and
        // lands at x 0, y 3.
        uint32_t j = e % 32;
        uint32_t x = (j % 8) + (j / 16) * 8, y = (e / 32) * 2 + (j / 8) % 2;
        for (uint32_t i = 0; i < bytes_per_entry; ++i) image[(y * 16 + x) * bytes_per_entry + i] = uint8_t(palette[e] >> (8 * i));
    }
    return image;
}

// Every format and CLUT arrangement goes into the set's memory and comes back as the colours
// the synthesiser's rules give for the packed pixels.
TEST(Tex1Decode, EveryFormatRoundTrips) {
    struct Case {
        const char* name;
        uint32_t psm, cpsm, csm, csa;
    };
    const Case cases[] = {
        {"CT32", GS_PSM_CT32, 0, 0, 0},           {"CT24", GS_PSM_CT24, 0, 0, 0},
        {"CT16", GS_PSM_CT16, 0, 0, 0},           {"CT16S", GS_PSM_CT16S, 0, 0, 0},
        {"T8 CT32", GS_PSM_T8, GS_PSM_CT32, 0, 0}, {"T8 CT16", GS_PSM_T8, GS_PSM_CT16, 0, 0},
        {"T4 CT32 CSA 2", GS_PSM_T4, GS_PSM_CT32, 0, 2}, {"T4 CT16 CSA 5", GS_PSM_T4, GS_PSM_CT16, 0, 5},
        {"T8H CT32", GS_PSM_T8H, GS_PSM_CT32, 0, 0}, {"T4HH CT16 CSA 1", GS_PSM_T4HH, GS_PSM_CT16, 0, 1},
        {"T4 row CLUT", GS_PSM_T4, GS_PSM_CT16, 1, 0},
    };
    // The two alphas differ and aem is on, so swapping or ignoring a field would change the
    // expected colours.
    const GsTexaWide texa{0x2A, 1, 0x6B};
    // The fixed seed gives the same data on each run. The cases share the generator, so a case put
    // in the middle changes the data of those after it.
    std::mt19937 random(5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t width = 16, height = 8, bits = gs_psm_bits(c.psm);
        bool sixteen = c.cpsm == GS_PSM_CT16;
        std::vector<uint32_t> palette(256);
        for (auto& p : palette) p = sixteen ? random() & 0xFFFF : random();
        std::vector<uint8_t> pixels((width * height * bits + 7) / 8);
        for (auto& p : pixels) p = uint8_t(random());

        Tex1Build b;
        b.baseBlock = 200;
        b.sizeBlocks = 64;
        b.drawWidth = 12;  // the image-pack marker changes nothing of the set itself
        b.drawHeight = 6;
        // The pixels start at block 200 and the CLUT at 232, one GS page of 32 blocks later, so
        // they do not overlap and the set's 64 blocks hold both.
        b.textures.push_back({tex1t_tex0(200, 2, c.psm, 4, 3, 232, c.cpsm, c.csm, c.csa), 0, 0, 0, 0});
        b.uploads.push_back({200, 2, uint8_t(c.psm), width, height, pixels});
        if (gs_psm_indexed(c.psm)) {
            if (c.csm == 1) {
                // The row CLUT is a single line of 16 two-byte entries in plain order, enough for
                // 4-bit pixels at CSA 0. The other arrangement needs the shuffled 16 x 16 image.
                std::vector<uint8_t> row(32);
                for (uint32_t e = 0; e < 16; ++e) tex1_put16(row.data(), 2 * e, uint16_t(palette[e]));
                b.uploads.push_back({232, 1, GS_PSM_CT16, 16, 1, row});
            } else {
                b.uploads.push_back({232, 1, uint8_t(sixteen ? GS_PSM_CT16 : GS_PSM_CT32), 16, 16,
                                     tex1t_clut_image(palette, sixteen ? 2 : 4)});
            }
        }
        std::vector<uint8_t> buffer = tex1t_place(b, 32, 0, 16);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data() + 32 + 44), 4), "PCdz");
        Tex1Set set;
        const char* error = nullptr;
        ASSERT_TRUE(tex1_parse_at(buffer.data(), uint32_t(buffer.size()), 32, &set, &error)) << error;
        GsMemory memory;
        // Decoding takes its pixels and CLUT from this memory, so the upload has to come first.
        tex1_upload(set, &memory);
        GsTexelBlock out;
        ASSERT_TRUE(tex1_decode_image(set, memory, 0, 0, texa, &out, true));
        ASSERT_EQ(out.width, width);
        ASSERT_EQ(out.height, height);
        for (uint32_t n = 0; n < width * height; ++n) {
            uint32_t v = tex1t_pixel(pixels, bits, n);
            uint32_t expected = v;
            if (gs_psm_indexed(c.psm)) {
                // CSA selects a bank of 16 entries: with CSA 5, pixel value 3 reads entry 83.
                uint32_t entry = palette[c.csa * 16 + v];
                expected = sixteen ? tex1t_expand16(entry, texa) : entry;
            } else if (bits == 16) {
                expected = tex1t_expand16(v, texa);
            } else if (bits == 24) {
                // 24-bit pixels carry no alpha of their own. With aem on, a black one gets 0 and
                // the rest get ta0.
                expected = v | (v ? texa.ta0 : 0) << 24;
            }
            ASSERT_EQ(out.texels[n], expected) << "texel " << n;
        }
    }
}

TEST(Tex1Decode, RegionsLevelsAndRefusals) {
    std::vector<uint8_t> pixels(16 * 8 * 4);
    for (uint32_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7);
    // Horizontal mode 2 clamps to the region from texel 4 to 11, which is 8 wide. The vertical
    // mode sets no region, so the full height of 8 stays.
    GsClampWide clamp{2, 0, 4, 11, 0, 0};
    uint32_t clow, chigh;
    gs_clamp_encode(clamp, &clow, &chigh);
    GsTex1Wide t1{0, 1, 0, 0, 0, 0, 0};
    uint32_t t1low, t1high;
    gs_tex1_encode(t1, &t1low, &t1high);
    Tex1Build b;
    b.baseBlock = 0;
    b.sizeBlocks = 8;
    b.textures.push_back({tex1t_tex0(0, 1, GS_PSM_CT32, 4, 3), gs_word64(t1low, t1high), 0, 0, gs_word64(clow, chigh)});
    b.textures.push_back({tex1t_tex0(0, 1, 0x05, 4, 3), 0, 0, 0, 0});              // no such PSM
    b.textures.push_back({tex1t_tex0(0, 1, GS_PSM_CT32, 15, 15), 0, 0, 0, 0});     // 32768 x 32768
    b.textures.push_back({tex1t_tex0(0, 1, GS_PSM_CT32, 4, 3), 0, 0, 0, 0});       // MXL 0
    b.uploads.push_back({0, 1, GS_PSM_CT32, 16, 8, pixels});
    std::vector<uint8_t> buffer = tex1t_place(b, 0);
    Tex1Set set;
    ASSERT_TRUE(tex1_parse_at(buffer.data(), uint32_t(buffer.size()), 0, &set, nullptr));
    GsMemory memory;
    tex1_upload(set, &memory);
    const GsTexaWide texa{0, 0, 0};
    GsTexelBlock out;

    // The last argument picks the clamp region when false and the whole image when true. The
    // region starts at x 4, so its first texel is bytes 16 to 19 of the upload.
    ASSERT_TRUE(tex1_decode_image(set, memory, 0, 0, texa, &out, false));
    EXPECT_EQ(out.x0, 4);
    EXPECT_EQ(out.width, 8u);
    EXPECT_EQ(out.height, 8u);
    EXPECT_EQ(out.texels[0], tex1_get32(pixels.data(), 4 * 4));
    ASSERT_TRUE(tex1_decode_image(set, memory, 0, 0, texa, &out, true));
    EXPECT_EQ(out.x0, 0);
    EXPECT_EQ(out.width, 16u);
    EXPECT_EQ(out.texels[16 * 7 + 15], tex1_get32(pixels.data(), 4 * (16 * 7 + 15)));
    // Level 1 halves the image to 8 x 4 and the region from 4 to 11 down to 2 to 5, hence x0 2 and
    // width 4.
    ASSERT_TRUE(tex1_decode_image(set, memory, 0, 1, texa, &out, false));  // MXL 1: level 1 exists
    EXPECT_EQ(out.x0, 2);
    EXPECT_EQ(out.width, 4u);
    EXPECT_EQ(out.height, 4u);
    EXPECT_EQ(out.level, 1u);

    struct Refusal {
        uint32_t texture, level;
    };
    // In order: a level above MXL 1, an unknown PSM, a size too large, level 1 where MXL is 0, and
    // a texture index past the four in the set.
    const Refusal refusals[] = {{0, 2}, {1, 0}, {2, 0}, {3, 1}, {4, 0}};
    for (const auto& r : refusals) {
        EXPECT_FALSE(tex1_decode_image(set, memory, r.texture, r.level, texa, &out, true))
            << r.texture << " level " << r.level;
    }
}

TEST(Tex1Upload, ASetWithoutABlockCountTakesOneBlock) {
    Tex1Build b = tex1t_small_set();
    // A count of zero is taken as one block and not as an empty memory. Base 16383 is the last GS
    // block, so that single block still ends within video memory.
    b.sizeBlocks = 0;
    b.baseBlock = 16383;
    std::vector<uint8_t> buffer = tex1t_place(b, 0);
    Tex1Set set;
    ASSERT_TRUE(tex1_parse_at(buffer.data(), uint32_t(buffer.size()), 0, &set, nullptr));
    GsMemory memory;
    tex1_upload(set, &memory);
    EXPECT_EQ(memory.base, 16383u);
    EXPECT_EQ(memory.count, 1u);
    EXPECT_EQ(memory.written[0], 0);  // the upload's block 10 lies outside
}

}  // namespace
