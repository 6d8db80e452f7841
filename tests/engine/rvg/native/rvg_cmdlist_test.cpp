/*
 * Checks how the rvg_record_* functions turn their arguments into binary commands, and how
 * commands are hashed. The Recording fixture makes its own CommandList the recorder's current
 * list, so a test calls a record function and then reads kind, padded size, payload bytes and hash
 * back out of that list. Fields are read by byte offset, so a moved field fails here even though
 * everything still compiles. Pointers are recorded as 32-bit offsets into one static block of game
 * memory, which has to be registered first. The CommandHash tests need no list and call the hash
 * functions directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/rvg/record/rvg_frame.h"
#include "engine/rvg/record/rvg_record.h"
#include "support/log_capture.h"

namespace {

// Game memory for pointer fields: commands hold 32-bit references into it.
struct GameMemory {
    alignas(16) uint8_t bytes[1 << 16] = {};
    GameMemory() { rvg_game_memory_set(bytes, sizeof(bytes)); }
    // Plain distance from the start of the block without a range check, so p must point into
    // bytes. The start itself would give 0, which rvg_game_ptr reads as null, so test data needs
    // an offset above 0.
    uint32_t ref(const void* p) const { return uint32_t(static_cast<const uint8_t*>(p) - bytes); }
};

GameMemory& memory() {
    static GameMemory m;
    return m;
}

// Copies with memcpy, since a payload offset need not suit T's alignment and the bytes are not T
// objects. Nothing checks bounds: offset + sizeof(T) must stay inside the buffer behind p.
template <class T>
T at(const uint8_t* p, uint32_t offset) {
    T v;
    std::memcpy(&v, p + offset, sizeof(T));
    return v;
}

class Recording : public ::testing::Test {
protected:
    void SetUp() override {
        rvg_game_memory_set(memory().bytes, sizeof(memory().bytes));
        list.clear();
        rvg_recording_reset(&list);
    }
    void TearDown() override {
        // The fixture's list dies with the fixture, while the recorder keeps pointing at the list
        // it was last given. A static list outlives the test, so that pointer does not dangle.
        static CommandList idle;
        rvg_recording_reset(&idle);
    }
    CommandList list;
};

RvgModelContext sample_context() {
    RvgModelContext c{};
    for (int i = 0; i < 16; ++i) c.matrix[i] = float(i), c.screen[i] = float(-i);
    c.draw_mode = 3;
    return c;
}

RvgModelPart sample_part() {
    RvgModelPart p{};
    p.model = 0x1000;
    p.index = 2;
    p.light_program = 5;
    p.forced_mask = 0x10;
    p.forced_attributes = 0x10;
    return p;
}

struct KindCase {
    uint8_t kind;
    uint32_t payload;
    bool hashed;
    std::function<void()> record;
};

// The argument arrays are static because the lambdas use them after this function has returned;
// game is captured by value for the same reason. Payload sizes are unpadded and follow the layout:
// RVG_REGS takes two 4-byte masks, 13 and 10 eight-byte values and an 8-byte hash, 8 + 104 + 80 +
// 8 = 200. RVG_STRIP ends with 64 length bytes from offset 176, which gives 240.
std::vector<KindCase> kind_cases() {
    static uint64_t context[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    static uint64_t general[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    static RvgPrimVertex vertices[3] = {};
    static uint32_t matrix[3] = {0x80, 0x8000, 0x800000};
    static uint8_t table[768] = {};
    uint8_t* game = memory().bytes;
    return {
        {RVG_REGS, 200, true, [] { rvg_record_regs(0x401, 0x3, context, general); }},
        {RVG_AD, 16, true, [] { rvg_record_ad(0x06, 0x12345678, 0x9); }},
        {RVG_TARGET, 28, false, [] { rvg_record_target(0x100, 640, 0, 640, 448); }},
        {RVG_PRIM, 12 + 24 * 3, false, [] { rvg_record_prim(4, vertices, 3, 0); }},
        {RVG_GIF, 12, false, [game] { rvg_record_gif(game + 0x100, 4, 1); }},
        {RVG_STRIP, 240, false,
         [game] { rvg_record_strip(sample_context(), 0x18, reinterpret_cast<float*>(game + 0x200), nullptr, nullptr,
                                   0x80808080, 5, nullptr, 0, 0); }},
        {RVG_TRI16, 168, false,
         [game] { rvg_record_tri16(sample_context(), 0, reinterpret_cast<int16_t*>(game + 0x300), nullptr, nullptr, 2, 0); }},
        {RVG_MODEL, 520, true, [] { rvg_record_model(sample_context(), sample_part(), 1); }},
        {RVG_UPLOAD, 32, false, [game] { rvg_record_upload(0x2000, 2, 0x13, 0, 0, 16, 16, game + 0x400, 0); }},
        {RVG_TEX1_UPLOAD, 12, false, [] { rvg_record_tex1_upload(nullptr, 0); }},
        {RVG_READBACK, 48, false,
         [game] {
             // Marks the next readback and adds no command itself, so the case still yields the
             // single command that the test asserts.
             rvg_readback_async_next();
             rvg_record_readback(0x100, 10, 0, 0, 0, 8, 8, game + 0x500, nullptr, 0, 0);
         }},
        {RVG_SUBCALL, 4, false, [] { rvg_record_subcall(77); }},
        {RVG_PFX_COLOUR, 800, false, [] { rvg_record_pfx_colour(0x100, 0x200, 10, 640, 448, matrix, table); }},
        {RVG_PFX_SPLIT, 24, false, [] { rvg_record_pfx_split(1, 2, 3, 4, 640, 448); }},
        {RVG_FLARE_QUERY, 156, false, [] { rvg_record_flare_query(RvgFlareQuery{}); }},
        {RVG_HALF_BLEND, 24, false, [] { rvg_record_half_blend(1, 0x100, 10, 0, 640, 448); }},
        {RVG_DESIGN, 8, false, [] { rvg_record_design(1.5f, 0.0f); }},
        {RVG_LINE_WIDTH, 4, false, [] { rvg_record_line_width(0.5f); }},
        {RVG_POST_AA, 12, false, [] { rvg_record_post_aa(0x100, 640, 448); }},
        {RVG_GPU_SECTION, 4, false, [] { rvg_record_gpu_section(3); }},
        {RVG_TEX_SOURCE, 24, false, [] { rvg_record_tex_source(nullptr, 0, 1, 0xFFFFFFFF); }},
    };
}

TEST_F(Recording, EveryKindHasItsHeaderPaddedPayloadAndHash) {
    for (const auto& c : kind_cases()) {
        SCOPED_TRACE(rvg_kind_name(c.kind));
        list.clear();
        c.record();
        ASSERT_EQ(list.count(), 1u);
        ASSERT_EQ(list.hashes.size(), 1u);
        EXPECT_EQ(list.offsets[0], 0u);
        // Rounds up to a multiple of 16: 200 gives 208, 12 gives 16, and 240 stays 240. With the
        // 16-byte header RVG_REGS takes 224 bytes in the list.
        uint32_t padded = (c.payload + 15) & ~15u;
        EXPECT_EQ(list.bytes.size(), 16u + padded);
        EXPECT_EQ(list.bytes[0], c.kind);
        for (int i = 1; i < 16; ++i) EXPECT_EQ(list.bytes[i], 0) << "header byte " << i;
        for (uint32_t i = 16 + c.payload; i < list.bytes.size(); ++i) EXPECT_EQ(list.bytes[i], 0) << "padding " << i;
        RvgCommand command = rvg_list_command(list, 0);
        EXPECT_EQ(command.kind, c.kind);
        EXPECT_EQ(command.size, padded);
        // A stored hash of 0 marks a command of a kind that is not hashed.
        EXPECT_EQ(list.hashes[0] != 0, c.hashed);
    }
    // Commands follow each other at multiples of 16.
    list.clear();
    for (const auto& c : kind_cases()) c.record();
    ASSERT_EQ(list.count(), kind_cases().size());
    for (uint32_t i = 0; i < list.count(); ++i) {
        EXPECT_EQ(list.offsets[i] % 16, 0u);
        EXPECT_EQ(rvg_list_command(list, i).kind, kind_cases()[i].kind);
    }
}

TEST_F(Recording, PayloadFieldsSitWhereTheExecutorReadsThem) {
    uint8_t* game = memory().bytes;
    uint64_t context[13] = {}, general[10] = {};
    context[10] = 0xABCDEF0123456789ull;
    general[9] = 42;
    // Bits 10 and 26 both name context slot 10, once for each context: the second context's bits
    // start at 16.
    rvg_record_regs(1u << 10 | 1u << 26, 1u << 9, context, general);
    const uint8_t* p = rvg_list_command(list, 0).payload;
    EXPECT_EQ(at<uint32_t>(p, 0), 1u << 10 | 1u << 26);
    EXPECT_EQ(at<uint32_t>(p, 4), 1u << 9);
    // Values keep their slot position and are not packed by mask: context slot 10 is at 8 + 80 =
    // 88 and general slot 9 at 112 + 72 = 184, directly before the hash at 192.
    EXPECT_EQ(at<uint64_t>(p, 8 + 8 * 10), context[10]);
    EXPECT_EQ(at<uint64_t>(p, 112 + 8 * 9), 42u);
    EXPECT_EQ(at<uint64_t>(p, 192), list.hashes[0]);

    list.clear();
    EXPECT_EQ(rvg_record_ad(0x4C, 0x11, 0x22), list.hashes[0]);
    p = rvg_list_command(list, 0).payload;
    EXPECT_EQ(at<uint32_t>(p, 0), 0x4Cu);
    EXPECT_EQ(at<uint32_t>(p, 4), 0u);
    // The two 32-bit arguments join into one value with the first as the low half: 0x22 << 32 |
    // 0x11.
    EXPECT_EQ(at<uint64_t>(p, 8), 0x2200000011ull);

    list.clear();
    rvg_record_target_scaled(0x300, 320, 224, 2.0f, -1.0f);
    p = rvg_list_command(list, 0).payload;
    EXPECT_EQ(at<uint32_t>(p, 4), 0u);
    EXPECT_EQ(at<float>(p, 20), 2.0f);
    EXPECT_EQ(at<float>(p, 24), 1.0f);

    list.clear();
    RvgPrimVertex v[2] = {};
    v[1].x = 0x1234;
    v[1].kick = 1;
    rvg_record_prim(6, v, 2, 1);
    p = rvg_list_command(list, 0).payload;
    EXPECT_EQ(at<uint32_t>(p, 4), 1u);
    EXPECT_EQ(at<int32_t>(p, 8), 2);
    // Vertices take 24 bytes each behind a 12-byte head, so vertex 1 starts at 36 and its kick
    // byte is at 36 + 20 = 56.
    EXPECT_EQ(at<uint16_t>(p, 12 + 24), 0x1234);
    EXPECT_EQ(p[12 + 24 + 20], 1);

    list.clear();
    rvg_record_model(sample_context(), sample_part(), 1);
    p = rvg_list_command(list, 0).payload;
    EXPECT_EQ(at<int32_t>(p, 128), 3);
    EXPECT_EQ(at<uint32_t>(p, 144), 0x1000u);
    EXPECT_EQ(at<uint32_t>(p, 144 + 292), 0x10u);
    EXPECT_EQ(at<uint32_t>(p, 500), 1u);
    EXPECT_EQ(at<uint64_t>(p, 512), list.hashes[0]);

    list.clear();
    rvg_readback_async_next();
    rvg_record_readback(1, 2, 3, 4, 5, 6, 7, game + 0x40, nullptr, 8, 9);
    rvg_record_readback(1, 2, 3, 4, 5, 6, 7, game + 0x40, nullptr, 8, 9);
    EXPECT_EQ(at<uint32_t>(rvg_list_command(list, 0).payload, 44), 1u);
    EXPECT_EQ(at<uint32_t>(rvg_list_command(list, 1).payload, 44), 0u) << "the mark is for one readback only";
    EXPECT_EQ(at<uint32_t>(rvg_list_command(list, 0).payload, 28), memory().ref(game + 0x40));

    list.clear();
    rvg_record_tex_source(nullptr, 0x55, 7, 0xFFFFFFFF);
    p = rvg_list_command(list, 0).payload;
    // The top three bits of the last argument are dropped. A null set has no snapshot, so the size
    // at offset 16 is 0.
    EXPECT_EQ(at<uint32_t>(p, 12), 0x1FFFFFFFu);
    EXPECT_EQ(at<uint32_t>(p, 16), 0u);
}

TEST_F(Recording, AppendPadsToSixteenBytes) {
    rvg_list_append(&list, RVG_DESIGN, 0);
    EXPECT_EQ(list.bytes.size(), 16u);
    uint8_t* p = rvg_list_append(&list, RVG_POST_AA, 12);
    EXPECT_EQ(list.offsets[1], 16u);
    EXPECT_EQ(list.bytes.size(), 48u);
    std::memset(p, 0xFF, 12);
    // Byte 44 is the first padding byte of the second command: 16 for the first command, 16 for
    // the header and 12 of payload. Filling the payload with 0xFF must not reach it.
    EXPECT_EQ(at<uint32_t>(list.bytes.data(), 16 + 16 + 12), 0u);

    size_t capacity = list.bytes.capacity();
    list.clear();
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(list.bytes.capacity(), capacity) << "clearing keeps the capacity";
}

// Nothing may be appended for a count of 0 or below, for a strip of 2 vertices, which has no
// triangle, or for a strip without positions. Bytes, offsets and hashes stay in step, so a dropped
// draw leaves no trace in them.
TEST_F(Recording, EmptyAndShortDrawsAreDropped) {
    RvgPrimVertex v[1] = {};
    rvg_record_prim(0, v, 0, 0);
    rvg_record_prim(0, v, -1, 0);
    float positions[6] = {};
    rvg_record_strip(sample_context(), 0, positions, nullptr, nullptr, 0, 2, nullptr, 0, 0);
    rvg_record_strip(sample_context(), 0, nullptr, nullptr, nullptr, 0, 5, nullptr, 0, 0);
    EXPECT_TRUE(list.bytes.empty());
    EXPECT_TRUE(list.offsets.empty());
    EXPECT_TRUE(list.hashes.empty());
}

TEST_F(Recording, StripLengthTableIsCutToSixtyFour) {
    float* positions = reinterpret_cast<float*>(memory().bytes + 0x1000);
    uint8_t lengths[70];
    for (int i = 0; i < 70; ++i) lengths[i] = uint8_t(3 + i);
    rvg_record_strip(sample_context(), 0, positions, nullptr, nullptr, 0, 300, lengths, 70, 0);
    // Without a table the strip is one run: the length count is 1 and the sole length is the
    // vertex count, 9.
    rvg_record_strip(sample_context(), 0, positions, nullptr, nullptr, 0, 9, nullptr, 0, 0);
    const uint8_t* p = rvg_list_command(list, 0).payload;
    EXPECT_EQ(at<int32_t>(p, 168), 64);
    EXPECT_EQ(p[176 + 63], 66);
    EXPECT_EQ(at<uint32_t>(p, 148), memory().ref(positions));
    p = rvg_list_command(list, 1).payload;
    EXPECT_EQ(at<int32_t>(p, 168), 1);
    EXPECT_EQ(p[176], 9);
}

TEST_F(Recording, DrawsThatDoNotFitTheirFixedAreaAreRefusedAndLoggedOnce) {
    LogCapture log;
    int16_t* positions = reinterpret_cast<int16_t*>(memory().bytes + 0x2000);
    // 22 triangles are refused as a whole, not cut to what fits. 21 is accepted, so it is the one
    // command in the list.
    rvg_record_tri16(sample_context(), 0, positions, nullptr, nullptr, 22, 0);
    rvg_record_tri16(sample_context(), 0, positions, nullptr, nullptr, 0, 0);
    rvg_record_tri16(sample_context(), 0, positions, nullptr, nullptr, 21, 0);
    ASSERT_EQ(list.count(), 1u);
    EXPECT_EQ(at<int32_t>(rvg_list_command(list, 0).payload, 160), 21);
    int lines = 0;
    for (const auto& line : log.lines()) lines += line.find("16-bit triangles") != std::string::npos;
    EXPECT_EQ(lines, 1);
}

TEST_F(Recording, PointersOutsideTheGameMemoryRecordAsNull) {
    LogCapture log;
    int outside = 0;
    rvg_record_gif(&outside, 1, 0);
    EXPECT_EQ(at<uint32_t>(rvg_list_command(list, 0).payload, 0), 0u);
    EXPECT_EQ(rvg_game_ptr(0, 4), nullptr);
    // The whole range must fit, not just its start: 65534 is inside the block, but 65534 + 4
    // passes the end at 65536.
    EXPECT_EQ(rvg_game_ptr(sizeof(memory().bytes) - 2, 4), nullptr);
    EXPECT_EQ(rvg_game_ptr(16, 4), memory().bytes + 16);
}

TEST_F(Recording, Tex1UploadCarriesASnapshotOfTheSetsTables) {
    uint8_t* set = memory().bytes + 0x3000;
    // The set built here has a 48-byte header, two texture records of 40 bytes and one upload
    // record of 12, together 140 bytes. The header holds the record counts at 20 and 22 and the
    // references to the two tables at 24 and 28.
    std::memset(set, 0, 48 + 2 * 40 + 12);
    std::memcpy(set, "Tex1", 4);
    uint16_t block = 0xC123, textures = 2, uploads = 1;
    std::memcpy(set + 16, &block, 2);
    std::memcpy(set + 20, &textures, 2);
    std::memcpy(set + 22, &uploads, 2);
    uint32_t texture_table = memory().ref(set + 48), upload_table = memory().ref(set + 48 + 80);
    std::memcpy(set + 24, &texture_table, 4);
    std::memcpy(set + 28, &upload_table, 4);
    for (int i = 0; i < 92; ++i) set[48 + i] = uint8_t(i + 1);

    rvg_record_tex1_upload(set, 0);
    const uint8_t* p = rvg_list_command(list, 0).payload;
    EXPECT_EQ(at<uint32_t>(p, 0), memory().ref(set));
    EXPECT_EQ(at<uint32_t>(p, 4), 0x0123u);
    EXPECT_EQ(at<uint32_t>(p, 8), 48u + 80u + 12u);
    EXPECT_EQ(std::memcmp(p + 12, set, 48 + 92), 0);
    // Changing the set afterwards leaves the recorded snapshot as it was.
    set[48] = 0xEE;
    EXPECT_EQ(p[12 + 48], 1);

    // Without an upload table only the header and texture records are copied.
    uint32_t none = 0;
    // The upload count in the header is still 1; the zero reference alone leaves out the 12 upload
    // bytes, so 140 becomes 128.
    std::memcpy(set + 28, &none, 4);
    rvg_record_tex_source(set, 0x123, 0, 0);
    EXPECT_EQ(at<uint32_t>(rvg_list_command(list, 1).payload, 16), 48u + 80u);
}

TEST(CommandHash, MixAndRegisterRules) {
    const uint64_t k = 0xFF51AFD7ED558CCDull;
    EXPECT_EQ(rvg_hash_mix(1), k ^ (k >> 29));
    EXPECT_EQ(rvg_hash_mix(0), 0u);

    // TEX0 and TEX2 hash without their texture and CLUT base pointers, in either context.
    for (uint32_t address : {0x06u, 0x07u, 0x16u, 0x17u}) {
        uint64_t tex0 = 0x0000'0000'1234'5678ull;
        // Flips bits inside the two pointer fields: 0x3ABC lies within bits 0 to 13 and 0x2A5A,
        // shifted by 37, within bits 37 to 50. Bit 20, tried below, belongs to neither, so it must
        // change the hash.
        uint64_t moved = tex0 ^ 0x3ABC ^ (uint64_t(0x2A5A) << 37);
        EXPECT_EQ(rvg_hash_ad(address, tex0), rvg_hash_ad(address, moved)) << address;
        EXPECT_NE(rvg_hash_ad(address, tex0), rvg_hash_ad(address, tex0 ^ uint64_t(1) << 20)) << address;
    }
    // Hashed registers: both slot tables, PRIM, PRMODE and 0x60..0x7F; all odd.
    for (uint32_t address : {0x00u, 0x1Bu, 0x4Cu, 0x4Du, 0x18u, 0x19u, 0x36u, 0x37u, 0x46u, 0x3Fu, 0x60u, 0x7Fu}) {
        uint64_t h = rvg_hash_ad(address, 0x55);
        // An odd hash cannot be 0, which keeps it apart from the 0 that unhashed registers return.
        EXPECT_EQ(h & 1, 1u) << address;
        EXPECT_NE(h, rvg_hash_ad(address, 0x56)) << address;
    }
    for (uint32_t address : {0x01u, 0x02u, 0x0Fu, 0x50u, 0x5Fu, 0x80u, 0xFFu}) EXPECT_EQ(rvg_hash_ad(address, 0x55), 0u) << address;
    EXPECT_NE(rvg_hash_ad(0x4C, 1), rvg_hash_ad(0x4D, 1)) << "the address enters the hash";
}

TEST(CommandHash, RegsHashCoversMaskedSlotsOnly) {
    uint64_t context[13] = {}, general[10] = {};
    EXPECT_EQ(rvg_hash_regs(0, 0, context, general), rvg_hash_mix(0x3C6EF372FE94F82Bull));

    context[0] = 0x1234;
    uint64_t once = rvg_hash_regs(1, 0, context, general);
    uint64_t twice = rvg_hash_regs(1 | 1u << 16, 0, context, general);
    EXPECT_NE(once, twice) << "a slot written to both contexts enters twice";
    // Spells out the chain: the seed is xored with the context mask and mixed, then a masked
    // slot's value is xored in and mixed again. Slot 0 is masked for both contexts, so 0x1234
    // enters twice.
    uint64_t expected = rvg_hash_mix(rvg_hash_mix(0x3C6EF372FE94F82Bull ^ (1 | 1u << 16)) ^ 0x1234);
    EXPECT_EQ(twice, rvg_hash_mix(expected ^ 0x1234));

    // Unmasked values do not count; masked texture pointers do not either.
    uint64_t other[13] = {};
    other[0] = 0x1234;
    other[5] = 0x999;
    EXPECT_EQ(rvg_hash_regs(1, 0, other, general), once);
    context[10] = 0x77;
    other[10] = 0x77 ^ 0x3FFF;
    EXPECT_EQ(rvg_hash_regs(1u << 10, 0, context, general), rvg_hash_regs(1u << 10, 0, other, general));
    // Slots 13..15 of either context are ignored.
    EXPECT_EQ(rvg_hash_regs(1u << 13 | 1u << 14, 0, context, general),
              rvg_hash_mix(0x3C6EF372FE94F82Bull ^ (1u << 13 | 1u << 14)));

    uint64_t g2[10] = {};
    g2[3] = 5;
    EXPECT_NE(rvg_hash_regs(0, 1u << 3, context, g2), rvg_hash_regs(0, 1u << 3, context, general));
    EXPECT_EQ(rvg_hash_regs(0, 1u << 4, context, g2), rvg_hash_regs(0, 1u << 4, context, general));
}

TEST(CommandHash, ModelHashTakesTheHideBoxOnlyWhenSet) {
    RvgModelContext c = sample_context();
    RvgModelPart p = sample_part();
    // Captures p and c by reference, so the changes made below show up in the next call.
    auto hash = [&](uint32_t field) {
        return rvg_hash_model(reinterpret_cast<const uint8_t*>(&p), reinterpret_cast<const uint8_t*>(&c), field);
    };
    uint64_t base = hash(0);
    EXPECT_NE(base, hash(1));
    p.hide_centre[0] = 5.0f;
    EXPECT_EQ(hash(0), base) << "hide box ignored while the hide mode is 0";
    p.hide_mode = 1.0f;
    uint64_t box = hash(0);
    EXPECT_NE(box, base);
    p.hide_mode = 2.0f;
    EXPECT_NE(hash(0), box);
    // With the mode back at 0 the leftover hide_centre of 5 must again have no effect on the hash.
    p.hide_mode = 0.0f;
    p.lighting[0] = 9;  // lighting values may change without changing the draw's meaning
    p.frame_fraction = 0.5f;
    EXPECT_EQ(hash(0), base);
    p.index = 3;
    EXPECT_NE(hash(0), base);
    p.index = 2;
    c.draw_mode = 4;
    EXPECT_NE(hash(0), base);
}

TEST_F(Recording, SubListsRecordUnderTheirKeyAndNest) {
    rvg_record_line_width(2.0f);
    rvg_sublist_end();  // without a begin: nothing changes
    EXPECT_EQ(rvg_current_list(), &list);

    // Recording now goes to the list for key 0x51. Beginning 0x52 inside it suspends that list and
    // the matching end returns to it, so the subcall to 0x52 lands in the outer sub-list.
    rvg_sublist_begin(0x51);
    rvg_record_design(1.0f, 1.0f);
    rvg_sublist_begin(0x52);
    rvg_record_post_aa(1, 2, 3);
    rvg_sublist_end();
    rvg_record_subcall(0x52);
    rvg_sublist_end();
    EXPECT_EQ(rvg_current_list(), &list);
    rvg_record_subcall(0x51);

    ASSERT_EQ(list.count(), 2u);
    const CommandList* outer = rvg_sublist_find(0x51);
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(outer->count(), 2u);
    EXPECT_EQ(rvg_list_command(*outer, 0).kind, RVG_DESIGN);
    EXPECT_EQ(rvg_list_command(*outer, 1).kind, RVG_SUBCALL);
    EXPECT_EQ(rvg_sublist_find(0x52)->count(), 1u);
    EXPECT_EQ(rvg_sublist_find(0x9999), nullptr);

    // Recording the key again replaces its content; the list object stays the same.
    rvg_sublist_begin(0x51);
    rvg_record_gpu_section(1);
    rvg_sublist_end();
    // A pointer from rvg_sublist_find stays usable across a new recording, but then shows the new
    // content: two commands have become one.
    EXPECT_EQ(rvg_sublist_find(0x51), outer);
    ASSERT_EQ(outer->count(), 1u);
    EXPECT_EQ(rvg_list_command(*outer, 0).kind, RVG_GPU_SECTION);
}

}  // namespace
