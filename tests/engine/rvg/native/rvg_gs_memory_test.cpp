#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "engine/gs/rvg_gs_memory.h"

namespace {

// An independent model of the local memory's layout, written from the memory's side as the
// synthesiser's manual draws it: literal block tables of a page (row by row), and the columns of
// a block: a 32-bit column is 8 x 2 pixels whose 16 words lie in the order of kMemWords; a
// 16-bit column puts its left eight pixels in the low halves and the right eight in the high
// halves of those words; an 8-bit (4-bit) column is 16 (32) x 4 pixels, rows 0-1 in the even
// byte (nibble) lanes and rows 2-3 in the odd ones, each group of eight pixels one lane pair
// further, and one row pair sitting four pixels along (rows 2-3 of even columns, rows 0-1 of
// odd columns).
constexpr uint8_t kMemWords[2][8] = {{0, 1, 4, 5, 8, 9, 12, 13}, {2, 3, 6, 7, 10, 11, 14, 15}};

constexpr uint8_t kMemPage32[4][8] = {
    {0, 1, 4, 5, 16, 17, 20, 21}, {2, 3, 6, 7, 18, 19, 22, 23},
    {8, 9, 12, 13, 24, 25, 28, 29}, {10, 11, 14, 15, 26, 27, 30, 31}};
constexpr uint8_t kMemPageZ32[4][8] = {
    {24, 25, 28, 29, 8, 9, 12, 13}, {26, 27, 30, 31, 10, 11, 14, 15},
    {16, 17, 20, 21, 0, 1, 4, 5}, {18, 19, 22, 23, 2, 3, 6, 7}};
constexpr uint8_t kMemPage16[8][4] = {{0, 2, 8, 10},   {1, 3, 9, 11},   {4, 6, 12, 14},  {5, 7, 13, 15},
                                      {16, 18, 24, 26}, {17, 19, 25, 27}, {20, 22, 28, 30}, {21, 23, 29, 31}};
constexpr uint8_t kMemPageZ16[8][4] = {{24, 26, 16, 18}, {25, 27, 17, 19}, {28, 30, 20, 22}, {29, 31, 21, 23},
                                       {8, 10, 0, 2},    {9, 11, 1, 3},    {12, 14, 4, 6},   {13, 15, 5, 7}};
constexpr uint8_t kMemPage16S[8][4] = {{0, 2, 16, 18},  {1, 3, 17, 19},  {8, 10, 24, 26},  {9, 11, 25, 27},
                                       {4, 6, 20, 22},  {5, 7, 21, 23},  {12, 14, 28, 30}, {13, 15, 29, 31}};
constexpr uint8_t kMemPageZ16S[8][4] = {{24, 26, 8, 10}, {25, 27, 9, 11}, {16, 18, 0, 2},  {17, 19, 1, 3},
                                        {28, 30, 12, 14}, {29, 31, 13, 15}, {20, 22, 4, 6}, {21, 23, 5, 7}};

struct MemLayout {
    uint32_t page_w, page_h, block_w, block_h, pixel_bits;  // pixel_bits: 32, 16, 8 or 4 as stored
    const uint8_t* blocks;                                  // page_h / block_h rows of page_w / block_w
    uint32_t high_offset;                                    // bits into the 32-bit pixel (T8H, T4HL, T4HH)
};

MemLayout mem_layout(uint32_t psm) {
    switch (psm) {
    case GS_PSM_CT32:
    case GS_PSM_CT24:
        return {64, 32, 8, 8, 32, &kMemPage32[0][0], 0};
    case GS_PSM_Z32:
    case GS_PSM_Z24:
        return {64, 32, 8, 8, 32, &kMemPageZ32[0][0], 0};
    case GS_PSM_T8H:
    case GS_PSM_T4HL:
        return {64, 32, 8, 8, 32, &kMemPage32[0][0], 24};
    case GS_PSM_T4HH:
        return {64, 32, 8, 8, 32, &kMemPage32[0][0], 28};
    case GS_PSM_CT16:
        return {64, 64, 16, 8, 16, &kMemPage16[0][0], 0};
    case GS_PSM_Z16:
        return {64, 64, 16, 8, 16, &kMemPageZ16[0][0], 0};
    case GS_PSM_CT16S:
        return {64, 64, 16, 8, 16, &kMemPage16S[0][0], 0};
    case GS_PSM_Z16S:
        return {64, 64, 16, 8, 16, &kMemPageZ16S[0][0], 0};
    case GS_PSM_T8:
        return {128, 64, 16, 16, 8, &kMemPage32[0][0], 0};
    default:  // T4
        return {128, 128, 32, 16, 4, &kMemPage16[0][0], 0};
    }
}

uint64_t mem_bit_address(uint32_t psm, uint32_t base, uint32_t fbw, uint32_t x, uint32_t y) {
    MemLayout l = mem_layout(psm);
    uint32_t pages_across = l.pixel_bits >= 16 ? fbw : fbw / 2;
    uint32_t page = x / l.page_w + (y / l.page_h) * pages_across;
    uint32_t blocks_across = l.page_w / l.block_w;
    uint32_t block = l.blocks[((y % l.page_h) / l.block_h) * blocks_across + (x % l.page_w) / l.block_w];
    uint32_t px = x % l.block_w, py = y % l.block_h;
    uint64_t bit = uint64_t(base + page * 32 + block) * 2048;
    if (l.pixel_bits == 32) return bit + (py / 2 * 16 + kMemWords[py % 2][px]) * 32 + l.high_offset;
    if (l.pixel_bits == 16) return bit + (py / 2 * 32 + 2 * kMemWords[py % 2][px % 8] + px / 8) * 16;
    uint32_t column = py / 4, row = py % 4;
    bool shifted = (column % 2 == 0) == (row >= 2);
    uint32_t word = column * 16 + kMemWords[row % 2][shifted ? (px + 4) % 8 : px % 8];
    uint32_t lane = (px / 8) * 2 + row / 2;
    return bit + word * 32 + lane * l.pixel_bits;
}

constexpr uint32_t kMemAllPsms[] = {GS_PSM_CT32, GS_PSM_CT24, GS_PSM_CT16, GS_PSM_CT16S, GS_PSM_T8,
                                    GS_PSM_T4,   GS_PSM_T8H,  GS_PSM_T4HL, GS_PSM_T4HH,  GS_PSM_Z32,
                                    GS_PSM_Z24,  GS_PSM_Z16,  GS_PSM_Z16S};

TEST(GsMemoryLayout, EveryPixelAddressMatchesTheLayoutModel) {
    for (uint32_t psm : kMemAllPsms) {
        GsPsmGeometry g = gs_psm_geometry(psm);
        for (uint32_t fbw : {2u, 6u}) {
            for (uint32_t base : {0u, 300u}) {
                int failures = 0;
                for (uint32_t y = 0; y < 2 * g.page_height && failures < 5; ++y) {
                    for (uint32_t x = 0; x < 2 * g.page_width && failures < 5; ++x) {
                        uint64_t expected = mem_bit_address(psm, base, fbw, x, y);
                        if (gs_bit_address(psm, base, fbw, x, y) != expected) {
                            ADD_FAILURE() << gs_psm_name(psm) << " fbw " << fbw << " base " << base << " at (" << x
                                          << ", " << y << ")";
                            ++failures;
                        }
                        if (gs_address(psm, base, fbw, x, y) != uint32_t(expected >> 11)) ++failures;
                    }
                }
                EXPECT_EQ(failures, 0) << gs_psm_name(psm) << " fbw " << fbw << " base " << base;
            }
        }
    }
}

TEST(GsMemoryLayout, KnownAddresses) {
    struct Case {
        uint32_t psm, base, fbw, x, y, block;
    };
    const Case cases[] = {
        {GS_PSM_CT32, 0, 1, 8, 0, 1},    {GS_PSM_CT32, 0, 1, 0, 8, 2},    {GS_PSM_CT32, 0, 2, 64, 0, 32},
        {GS_PSM_CT32, 0, 2, 0, 32, 64},  {GS_PSM_T8, 0, 2, 128, 0, 32},   {GS_PSM_T8, 0, 4, 0, 64, 64},
        {GS_PSM_T4, 0, 2, 0, 128, 32},   {GS_PSM_Z32, 0, 1, 0, 0, 24},    {GS_PSM_CT16S, 0, 1, 32, 0, 16},
        {GS_PSM_CT16, 0, 1, 32, 0, 8},   {GS_PSM_CT32, 16383, 1, 8, 0, 16384},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gs_address(c.psm, c.base, c.fbw, c.x, c.y), c.block)
            << gs_psm_name(c.psm) << " (" << c.x << ", " << c.y << ")";
    }
    struct ColumnCase {
        uint32_t (*column)(uint32_t, uint32_t);
        uint32_t x, y, index;
    };
    const ColumnCase columns[] = {
        {gs_column_8, 0, 0, 0},   {gs_column_8, 1, 0, 4},   {gs_column_8, 8, 0, 2},    {gs_column_8, 0, 1, 8},
        {gs_column_8, 0, 2, 33},  {gs_column_8, 4, 2, 1},   {gs_column_8, 0, 4, 96},   {gs_column_8, 4, 4, 64},
        {gs_column_4, 0, 0, 0},   {gs_column_4, 1, 0, 8},   {gs_column_4, 8, 0, 2},    {gs_column_4, 16, 0, 4},
        {gs_column_4, 0, 2, 65},  {gs_column_4, 4, 2, 1},   {gs_column_4, 0, 4, 192},  {gs_column_4, 4, 4, 128},
        {gs_column_32, 1, 1, 3},  {gs_column_32, 0, 2, 16}, {gs_column_16, 8, 0, 1},   {gs_column_16, 0, 1, 4},
    };
    for (const auto& c : columns) EXPECT_EQ(c.column(c.x, c.y), c.index) << "(" << c.x << ", " << c.y << ")";
}

// One page of any format, walked pixel by pixel, fills its 8 KB once: no two pixels share bits.
TEST(GsMemoryLayout, APageHoldsEachPixelOnce) {
    for (uint32_t psm : {GS_PSM_CT32, GS_PSM_CT16, GS_PSM_CT16S, GS_PSM_T8, GS_PSM_T4, GS_PSM_Z32, GS_PSM_Z16,
                         GS_PSM_Z16S}) {
        GsPsmGeometry g = gs_psm_geometry(psm);
        uint32_t bits = gs_psm_bits(psm);
        std::set<uint64_t> seen;
        for (uint32_t y = 0; y < g.page_height; ++y) {
            for (uint32_t x = 0; x < g.page_width; ++x) seen.insert(gs_bit_address(psm, 0, 2, x, y) / bits);
        }
        EXPECT_EQ(seen.size(), 8192u * 8 / bits) << gs_psm_name(psm);
        EXPECT_EQ(*seen.rbegin() + 1, 8192u * 8 / bits) << gs_psm_name(psm);
    }
}

TEST(GsMemoryLayout, BlockRanges) {
    struct Case {
        uint32_t psm, base, fbw, x, y, w, h;
        int64_t first, last;
    };
    const Case cases[] = {
        {GS_PSM_CT32, 5, 1, 0, 0, 0, 4, 5, 4},        {GS_PSM_CT32, 0, 1, 0, 0, 64, 32, 0, 31},
        {GS_PSM_CT32, 0, 1, 3, 3, 2, 2, 0, 0},        {GS_PSM_CT32, 0, 1, 6, 0, 4, 1, 0, 1},
        {GS_PSM_T8, 100, 2, 0, 0, 16, 16, 100, 100},  {GS_PSM_T4, 0, 2, 0, 0, 128, 128, 0, 31},
        {GS_PSM_CT16, 0, 1, 0, 0, 16, 16, 0, 1},      {GS_PSM_Z32, 0, 1, 0, 0, 8, 8, 24, 24},
    };
    for (const auto& c : cases) {
        GsBlockRange r = gs_block_range(c.psm, c.base, c.fbw, c.x, c.y, c.w, c.h);
        EXPECT_EQ(r.first, c.first) << gs_psm_name(c.psm) << " " << c.w << "x" << c.h;
        EXPECT_EQ(r.last, c.last) << gs_psm_name(c.psm) << " " << c.w << "x" << c.h;
    }
    GsTextureDesc t{40, 1, GS_PSM_CT32, 3, 3};
    EXPECT_EQ(gs_texture_block_range(t).first, 40);
    EXPECT_EQ(gs_texture_block_range(t).last, 40);
    t.width = 16;
    EXPECT_EQ(gs_texture_block_range(t).last, 41);
}

TEST(GsMemoryLayout, ClutRanges) {
    struct Case {
        uint32_t psm, cpsm, csm;
        bool force;
        bool texclut;
        int64_t first, last;
    };
    // A CLUT at block 200: 256 32-bit entries are 16 x 16 pixels (four blocks), 16 entries 8 x 2
    // (one block); row-mode entries lie along a 16-bit row of the buffer TEXCLUT names.
    const Case cases[] = {
        {GS_PSM_T8, GS_PSM_CT32, 0, false, false, 200, 203}, {GS_PSM_T4, GS_PSM_CT32, 0, false, false, 200, 200},
        {GS_PSM_T4, GS_PSM_CT32, 0, true, false, 200, 203},  {GS_PSM_T8, GS_PSM_CT16, 0, false, false, 200, 201},
        {GS_PSM_CT32, GS_PSM_CT32, 0, false, false, 200, 199}, {GS_PSM_T8, GS_PSM_CT16, 1, false, false, 200, 306},
        {GS_PSM_T4, GS_PSM_CT16, 1, false, true, 264, 264},
    };
    for (const auto& c : cases) {
        GsTex0Wide tex0{};
        tex0.psm = c.psm;
        tex0.cpsm = c.cpsm;
        tex0.csm = c.csm;
        tex0.cbp = 200;
        GsTexclutWide texclut{2, 0, 64};  // row 64 of a 128-wide buffer: the second page row
        GsBlockRange r = gs_clut_range(tex0, c.force, c.texclut ? &texclut : nullptr);
        EXPECT_EQ(r.first, c.first) << gs_psm_name(c.psm) << " " << gs_psm_name(c.cpsm) << " csm " << c.csm;
        EXPECT_EQ(r.last, c.last) << gs_psm_name(c.psm) << " " << gs_psm_name(c.cpsm) << " csm " << c.csm;
    }
}

TEST(GsMemoryWindow, SizeAndWrap) {
    GsMemory m;
    gs_memory_init(&m, 16384 + 5, 20000);
    EXPECT_EQ(m.base, 5u);
    EXPECT_EQ(m.count, 16384u);
    EXPECT_EQ(m.bytes.size(), 16384u * 256);

    struct Case {
        uint32_t base, count, block;
        bool inside;
    };
    const Case cases[] = {
        {100, 10, 99, false}, {100, 10, 100, true},  {100, 10, 109, true}, {100, 10, 110, false},
        {0, 10, 16383, false}, {16380, 10, 16383, true}, {16380, 10, 0, true}, {16380, 10, 5, true},
        {16380, 10, 6, false}, {16380, 10, 16384 + 2, true},
    };
    for (const auto& c : cases) {
        gs_memory_init(&m, c.base, c.count);
        int64_t at = gs_memory_locate(m, uint64_t(c.block) * 2048 + 8 * 17);
        EXPECT_EQ(at >= 0, c.inside) << "window " << c.base << "+" << c.count << " block " << c.block;
        if (at >= 0) {
            EXPECT_EQ(at % 256, 17);
        }
    }
}

// Each write lands where the layout model says, in the bits its format owns, and sets its
// block's written flag; a read outside the window gives 0.
TEST(GsMemoryWindow, WritesLandWhereTheLayoutSays) {
    std::mt19937 random(7);
    for (uint32_t psm : kMemAllPsms) {
        GsMemory m;
        gs_memory_init(&m, 16380, 1024);
        uint32_t bits = gs_psm_bits(psm);
        uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        for (int n = 0; n < 200; ++n) {
            uint32_t x = random() % 256, y = random() % 128, value = random() & mask;
            gs_memory_write_pixel(&m, psm, 16380, 4, x, y, value);
            uint64_t bit = mem_bit_address(psm, 16380, 4, x, y);
            uint64_t offset = ((bit / 2048 - 16380) % 16384) * 256 + (bit / 8) % 256;
            ASSERT_LT(offset, m.bytes.size()) << gs_psm_name(psm);
            uint64_t raw = 0;
            for (uint32_t i = 0; i < 4 && offset + i < m.bytes.size(); ++i) raw |= uint64_t(m.bytes[offset + i]) << (8 * i);
            EXPECT_EQ(uint32_t(raw >> (bit % 8)) & mask, value) << gs_psm_name(psm) << " (" << x << ", " << y << ")";
            EXPECT_EQ(m.written[offset / 256], 1) << gs_psm_name(psm);
            EXPECT_EQ(gs_memory_read_pixel(m, psm, 16380, 4, x, y), value) << gs_psm_name(psm);
        }
        EXPECT_EQ(gs_memory_read_pixel(m, psm, 1000, 1, 0, 0), 0u);
    }
}

// The formats that share a 32-bit pixel each replace only their own bits.
TEST(GsMemoryWindow, SharedPixelsKeepOtherBits) {
    struct Case {
        uint32_t psm, value, after;
    };
    const Case cases[] = {
        {GS_PSM_T4HL, 0xA, 0x1A345678}, {GS_PSM_T4HH, 0xB, 0xB2345678}, {GS_PSM_T8H, 0xCD, 0xCD345678},
        {GS_PSM_CT24, 0xFFABCDEF, 0x12ABCDEF}, {GS_PSM_CT32, 0xCAFEF00D, 0xCAFEF00D},
    };
    for (const auto& c : cases) {
        GsMemory m;
        gs_memory_init(&m, 0, 32);
        gs_memory_write_pixel(&m, GS_PSM_CT32, 0, 1, 9, 3, 0x12345678);
        gs_memory_write_pixel(&m, c.psm, 0, 1, 9, 3, c.value);
        EXPECT_EQ(gs_memory_read_pixel(m, GS_PSM_CT32, 0, 1, 9, 3), c.after) << gs_psm_name(c.psm);
    }
}

// The colours the synthesiser's TEXA rule gives, worked out by hand.
TEST(GsColour, TexaExpansion) {
    struct Case {
        uint32_t psm, value;
        GsTexaWide texa;
        uint32_t rgba;
    };
    const Case cases[] = {
        {GS_PSM_CT16, 0x8000, {0x40, 0, 0x80}, 0x80000000},  {GS_PSM_CT16, 0x0000, {0x40, 1, 0x80}, 0x00000000},
        {GS_PSM_CT16, 0x0000, {0x40, 0, 0x80}, 0x40000000},  {GS_PSM_CT16, 0x7FFF, {0x40, 1, 0x80}, 0x40F8F8F8},
        {GS_PSM_CT16S, 0x801F, {0x40, 1, 0x7F}, 0x7F0000F8}, {GS_PSM_Z16, 0x03E0, {0x11, 0, 0}, 0x1100F800},
        {GS_PSM_CT24, 0xAA000000, {0x30, 1, 0}, 0x00000000}, {GS_PSM_CT24, 0x00123456, {0x30, 1, 0}, 0x30123456},
        {GS_PSM_Z24, 0x00000000, {0x30, 0, 0}, 0x30000000},  {GS_PSM_CT32, 0x01020304, {0x30, 1, 0}, 0x01020304},
        {GS_PSM_T8, 0x7F, {0x30, 1, 0}, 0x7F},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gs_colour_to_32(c.psm, c.value, c.texa), c.rgba) << gs_psm_name(c.psm) << " " << c.value;
    }
}

TEST(GsMemoryUpload, StopsAtTheEndOfTheData) {
    struct Case {
        uint32_t psm, width, height, size, written;
    };
    const Case cases[] = {
        {GS_PSM_T4, 3, 3, 4, 8},     {GS_PSM_T4, 3, 3, 5, 9},   {GS_PSM_CT24, 2, 2, 11, 3},
        {GS_PSM_CT16, 4, 1, 7, 3},   {GS_PSM_CT32, 2, 2, 16, 4}, {GS_PSM_T8, 0, 5, 16, 0},
    };
    std::vector<uint8_t> data(64, 0x5A);
    for (const auto& c : cases) {
        GsMemory m;
        gs_memory_init(&m, 0, 64);
        GsUploadRect rect{0, 2, c.psm, 0, 0, c.width, c.height};
        EXPECT_EQ(gs_memory_upload_rect(&m, rect, data.data(), c.size), c.written) << gs_psm_name(c.psm);
    }
}

// Pixel n of packed test data, read as the upload format defines it.
uint32_t mem_packed_pixel(const std::vector<uint8_t>& data, uint32_t bits, uint32_t n) {
    if (bits == 4) return (data[n / 2] >> (n % 2 ? 4 : 0)) & 0xF;
    uint32_t v = 0;
    for (uint32_t i = 0; i < bits / 8; ++i) v |= uint32_t(data[n * bits / 8 + i]) << (8 * i);
    return v;
}

// A rectangle uploaded at an odd place (wrapping past x 2047) lies where the layout model says,
// and reads back as the texel colours the TEXA rule and the palette give.
TEST(GsMemoryUpload, RoundTripsEveryFormat) {
    std::mt19937 random(11);
    const GsTexaWide texa{0x33, 1, 0x99};
    for (uint32_t psm : kMemAllPsms) {
        const uint32_t width = 37, height = 21, x0 = 2040, y0 = 13, fbw = 4;
        uint32_t bits = gs_psm_bits(psm);
        std::vector<uint8_t> data((width * height * bits + 7) / 8);
        for (auto& b : data) b = uint8_t(random());
        GsMemory m;
        gs_memory_init(&m, 0, 16384);
        GsUploadRect rect{500, fbw, psm, x0, y0, width, height};
        ASSERT_EQ(gs_memory_upload_rect(&m, rect, data.data(), uint32_t(data.size())), width * height);

        GsClut clut;
        for (uint32_t i = 0; i < 256; ++i) clut.entries32[i] = i * 0x01030507u;
        std::vector<uint32_t> out(size_t(width) * height);
        // Columns past x 2047 wrap to 0; read the part before the wrap and the part after.
        uint32_t first = 2048 - x0;
        ASSERT_EQ(gs_memory_read_texels(m, psm, 500, fbw, x0, y0, first, height, &clut, 0, texa, out.data(), width),
                  height);
        gs_memory_read_texels(m, psm, 500, fbw, 0, y0, width - first, height, &clut, 0, texa, out.data() + first,
                              width);
        for (uint32_t r = 0; r < height; ++r) {
            for (uint32_t c = 0; c < width; ++c) {
                uint32_t v = mem_packed_pixel(data, bits, r * width + c);
                uint32_t expected = v;
                if (gs_psm_indexed(psm)) {
                    expected = v * 0x01030507u;
                } else if (bits == 16) {
                    uint32_t alpha = (v & 0x8000) ? 0x99 : (v & 0x7FFF) ? 0x33 : 0;
                    expected = (v & 0x1F) << 3 | ((v >> 5) & 0x1F) << 11 | ((v >> 10) & 0x1F) << 19 | alpha << 24;
                } else if (bits == 24) {
                    expected = v | uint32_t(v ? 0x33 : 0) << 24;
                }
                ASSERT_EQ(out[r * width + c], expected) << gs_psm_name(psm) << " (" << c << ", " << r << ")";
            }
        }
        // The first pixel is where the model puts (2040, 13).
        uint64_t bit = mem_bit_address(psm, 500, fbw, x0, y0);
        uint64_t raw = 0;
        for (uint32_t i = 0; i < 4; ++i) raw |= uint64_t(m.bytes[bit / 8 + i]) << (8 * i);
        uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        EXPECT_EQ(uint32_t(raw >> (bit % 8)) & mask, mem_packed_pixel(data, bits, 0)) << gs_psm_name(psm);
    }
}

TEST(GsMemoryUpload, LinearDecodeMatchesTheTexaRuleAndPalette) {
    const GsTexaWide texa{0x10, 0, 0x20};
    const uint8_t data[] = {0x21, 0x43, 0x00, 0x80};
    const uint32_t palette[16] = {0, 0xA1, 0xA2, 0xA3, 0xA4};
    uint32_t out[8] = {};
    gs_decode_linear(GS_PSM_T4, data, 2, 5, 1, palette, texa, out, 5);
    const uint32_t t4[5] = {0xA1, 0xA2, 0xA3, 0xA4, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], t4[i]) << i;
    gs_decode_linear(GS_PSM_T8, data, 4, 2, 1, nullptr, texa, out, 2);
    EXPECT_EQ(out[0], 0x21212121u);
    EXPECT_EQ(out[1], 0x43434343u);
    gs_decode_linear(GS_PSM_CT16, data, 4, 3, 1, nullptr, texa, out, 3);
    EXPECT_EQ(out[0], 0x1080C808u);  // 0x4321: red 1, green 25, blue 16
    EXPECT_EQ(out[1], 0x20000000u);
    EXPECT_EQ(out[2], 0u);
}

// A CLUT image written pixel by pixel in the layouts the synthesiser loads from, entry e
// holding colour(e): 256 entries are a 16 x 16 image whose rows hold eight entries from one
// group of sixteen and then eight from the next, 16 entries an 8 x 2 image, and row-mode
// entries lie one after another along a 16-bit row.
uint32_t mem_clut_colour(uint32_t e) { return 0x80000000u | (e * 0x010203u & 0xFFFFFF); }
uint32_t mem_clut_colour16(uint32_t e) { return (e * 0x0421u + 1) & 0xFFFF; }

void mem_write_clut256(GsMemory* m, uint32_t psm, uint32_t cbp, bool sixteen) {
    for (uint32_t e = 0; e < 256; ++e) {
        uint32_t j = e % 32;
        uint32_t x = (j % 8) + (j / 16) * 8, y = (e / 32) * 2 + (j / 8) % 2;
        gs_memory_write_pixel(m, psm, cbp, 1, x, y, sixteen ? mem_clut_colour16(e) : mem_clut_colour(e));
    }
}

TEST(GsClutLoad, EveryModeReadsTheEntriesInTheirOrder) {
    const GsTexaWide texa{0x11, 0, 0x77};
    struct Case {
        const char* name;
        uint32_t psm, cpsm, csm, csa;
        bool texclut;
        uint32_t lookup_csa;
    };
    const Case cases[] = {
        {"T8 CT32", GS_PSM_T8, GS_PSM_CT32, 0, 0, false, 0},     {"T8 CT24", GS_PSM_T8, GS_PSM_CT24, 0, 0, false, 0},
        {"T8 CT16", GS_PSM_T8, GS_PSM_CT16, 0, 0, false, 0},     {"T8H CT16S", GS_PSM_T8H, GS_PSM_CT16S, 0, 0, false, 0},
        {"T4 CT32", GS_PSM_T4, GS_PSM_CT32, 0, 0, false, 0},     {"T4 CT16", GS_PSM_T4, GS_PSM_CT16, 0, 0, false, 0},
        {"T4 CT32 CSA 3", GS_PSM_T4, GS_PSM_CT32, 0, 3, false, 3},
        {"T4 CT16 CSA 21", GS_PSM_T4, GS_PSM_CT16, 0, 21, false, 21},
        {"T8 row", GS_PSM_T8, GS_PSM_CT16, 1, 0, true, 0},       {"T4 row no TEXCLUT", GS_PSM_T4, GS_PSM_CT16, 1, 0, false, 0},
        {"T4 row CT32", GS_PSM_T4, GS_PSM_CT32, 1, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GsMemory m;
        gs_memory_init(&m, 0, 2048);
        bool sixteen = c.cpsm == GS_PSM_CT16 || c.cpsm == GS_PSM_CT16S;
        uint32_t count = c.psm == GS_PSM_T8 || c.psm == GS_PSM_T8H ? 256 : 16;
        GsTexclutWide texclut{4, 3, 70};
        if (c.csm == 0 && count == 256) {
            mem_write_clut256(&m, sixteen ? c.cpsm : GS_PSM_CT32, 64, sixteen);
        } else if (c.csm == 0) {
            for (uint32_t e = 0; e < 16; ++e) {
                gs_memory_write_pixel(&m, sixteen ? c.cpsm : GS_PSM_CT32, 64, 1, e % 8, e / 8,
                                      sixteen ? mem_clut_colour16(e) : mem_clut_colour(e));
            }
        } else {
            for (uint32_t e = 0; e < count; ++e) {
                uint32_t x = c.texclut ? 48 + e : e, y = c.texclut ? 70 : 0;
                gs_memory_write_pixel(&m, GS_PSM_CT16, 64, c.texclut ? 4 : 1, x, y, mem_clut_colour16(e));
            }
        }
        GsTex0Wide tex0{};
        tex0.psm = c.psm;
        tex0.cpsm = c.cpsm;
        tex0.csm = c.csm;
        tex0.csa = c.csa;
        tex0.cbp = 64;
        GsClut clut;
        gs_clut_load(&clut, m, tex0, c.texclut ? &texclut : nullptr);
        EXPECT_EQ(clut.loaded, 1u);
        bool sixteen_clut = sixteen || c.csm == 1;
        EXPECT_EQ(clut.format == 0, !sixteen_clut);
        for (uint32_t e = 0; e < count; ++e) {
            uint32_t raw = sixteen_clut ? mem_clut_colour16(e) : mem_clut_colour(e);
            ASSERT_EQ(gs_clut_lookup(clut, c.psm, c.lookup_csa, e), raw) << e;
            uint32_t rgba = gs_clut_colour(clut, c.psm, c.lookup_csa, e, texa);
            if (sixteen_clut) {
                uint32_t alpha = (raw & 0x8000) ? 0x77 : 0x11;
                ASSERT_EQ(rgba, (raw & 0x1F) << 3 | ((raw >> 5) & 0x1F) << 11 | ((raw >> 10) & 0x1F) << 19 |
                                    alpha << 24)
                    << e;
            } else {
                ASSERT_EQ(rgba, raw) << e;
            }
        }
    }
}

// A 32-bit CLUT holds 256 entries and a 16-bit one 512: offsets wrap at those sizes.
TEST(GsClutLoad, CsaWrapsAtTheClutSize) {
    GsMemory m;
    gs_memory_init(&m, 0, 64);
    for (uint32_t e = 0; e < 16; ++e) {
        gs_memory_write_pixel(&m, GS_PSM_CT32, 0, 1, e % 8, e / 8, 0x1000 + e);
        gs_memory_write_pixel(&m, GS_PSM_CT16, 8, 1, e % 8, e / 8, 0x2000 + e);
    }
    GsTex0Wide tex0{};
    tex0.psm = GS_PSM_T4;
    tex0.cpsm = GS_PSM_CT32;
    tex0.csa = 17;  // entries 272.. of a 256-entry CLUT: 16..31
    GsClut clut;
    gs_clut_load(&clut, m, tex0, nullptr);
    EXPECT_EQ(clut.entries32[16], 0x1000u);
    EXPECT_EQ(clut.entries32[31], 0x100Fu);
    EXPECT_EQ(gs_clut_lookup(clut, GS_PSM_T4, 17, 0x25), 0x1005u);  // the index keeps its low four bits
    tex0.cpsm = GS_PSM_CT16;
    tex0.cbp = 8;
    GsClut clut16;
    gs_clut_load(&clut16, m, tex0, nullptr);
    EXPECT_EQ(clut16.entries16[272], 0x2000);
    EXPECT_EQ(gs_clut_lookup(clut16, GS_PSM_T4, 17, 3), 0x2003u);
    EXPECT_EQ(clut16.entries16[16], 0);
}

TEST(GsClutLoad, AFormatOutsideTheSixteenBitOnesIsThirtyTwoBit) {
    for (uint32_t cpsm : {GS_PSM_CT32, GS_PSM_CT24, 0x03u, GS_PSM_Z16, GS_PSM_T8}) {
        EXPECT_FALSE(gs_clut_is_16bit(cpsm)) << cpsm;
    }
    EXPECT_TRUE(gs_clut_is_16bit(GS_PSM_CT16));
    EXPECT_TRUE(gs_clut_is_16bit(GS_PSM_CT16S));
}

TEST(GsClutLoad, SourceLoadsTheWholeAreaWhenOffset) {
    GsTex0Wide tex0{};
    tex0.psm = GS_PSM_T4;
    tex0.csa = 5;
    tex0.cbp = 77;
    GsTex0Wide source = gs_clut_source(tex0);
    EXPECT_EQ(source.psm, GS_PSM_T8);
    EXPECT_EQ(source.csa, 0u);
    EXPECT_EQ(source.cbp, 77u);
    tex0.csa = 0;
    EXPECT_EQ(gs_clut_source(tex0).psm, GS_PSM_T4);
}

TEST(GsTextureLevels, MipLevelsAndClampRegions) {
    GsTex0Wide tex0{};
    tex0.tbp0 = 10;
    tex0.tbw = 4;
    tex0.tw = 8;
    tex0.th = 5;
    GsMiptbpWide m1{101, 102, 103, 11, 12, 13}, m2{201, 202, 203, 21, 22, 23};
    struct MipCase {
        uint32_t level, base, fbw, width, height;
    };
    const MipCase mips[] = {{0, 10, 4, 256, 32}, {1, 101, 11, 128, 16}, {3, 103, 13, 32, 4}, {4, 201, 21, 16, 2},
                            {6, 203, 23, 4, 1},  {7, 203, 23, 2, 1},     {40, 203, 23, 1, 1}};
    for (const auto& c : mips) {
        GsMipLevel l = gs_mip_level(tex0, m1, m2, c.level);
        EXPECT_EQ(l.base, c.base) << c.level;
        EXPECT_EQ(l.fbw, c.fbw) << c.level;
        EXPECT_EQ(l.width, c.width) << c.level;
        EXPECT_EQ(l.height, c.height) << c.level;
    }
    struct ClampCase {
        GsClampWide clamp;
        GsRegion region;
    };
    const ClampCase clamps[] = {
        {{0, 0, 10, 20, 3, 4}, {0, 0, 256, 32}},   {{2, 0, 10, 5, 0, 0}, {0, 0, 256, 32}},
        {{2, 0, 10, 20, 0, 0}, {10, 0, 11, 32}},   {{2, 2, 250, 300, 30, 40}, {250, 30, 6, 2}},
        {{2, 2, 300, 400, 32, 32}, {300, 32, 1, 1}}, {{1, 1, 10, 20, 3, 4}, {0, 0, 256, 32}},
    };
    for (const auto& c : clamps) {
        GsRegion r = gs_clamp_region(tex0, c.clamp);
        EXPECT_EQ(r.u0, c.region.u0);
        EXPECT_EQ(r.v0, c.region.v0);
        EXPECT_EQ(r.width, c.region.width);
        EXPECT_EQ(r.height, c.region.height);
    }
}

}  // namespace

// Uploads and reads over rectangles of every shape (one texel, odd corners, inside and beyond
// the buffer's width, data running out part way, a memory window covering part of them) agree
// with the layout model texel for texel: the bytes written, the blocks marked written, the
// texels read back (outside the window as 0 converted) and the same through a palette.
TEST(GsMemoryUpload, BlockWiseUploadsAndReadsAgreeWithTheModel) {
    std::mt19937 random(21);
    const GsTexaWide texa{0x33, 1, 0x99};
    struct Case {
        uint32_t x0, y0, width, height, fbw, window_base, window_blocks;
        uint32_t data_percent;  // of the rectangle's bytes given
    };
    const Case cases[] = {
        {0, 0, 1, 1, 1, 0, 1024, 100},         {3, 5, 17, 9, 2, 0, 1024, 100},
        {64, 32, 64, 32, 2, 0, 1024, 100},     {7, 1, 121, 67, 4, 0, 2048, 100},
        {0, 0, 160, 70, 4, 0, 2048, 60},       {5, 9, 200, 40, 1, 0, 2048, 100},  // beyond the width
        {1, 2, 90, 70, 2, 510, 40, 100},       {2040, 13, 37, 21, 4, 0, 16384, 100},  // window; x wraps
        {30, 1990, 50, 40, 8, 0, 16384, 100},  {0, 0, 64, 64, 63, 16000, 1024, 100},  // window wraps
        {0, 1980, 64, 60, 10, 0, 16384, 100},  // rows far enough apart to meet again in memory
    };
    for (uint32_t psm : kMemAllPsms) {
        uint32_t bits = gs_psm_bits(psm);
        for (const Case& k : cases) {
            std::vector<uint8_t> data((uint64_t(k.width) * k.height * bits + 7) / 8 * k.data_percent / 100);
            for (auto& b : data) b = uint8_t(random());
            GsMemory m, model;
            gs_memory_init(&m, k.window_base, k.window_blocks);
            gs_memory_init(&model, k.window_base, k.window_blocks);
            uint32_t base = 500;
            GsUploadRect rect{base, k.fbw, psm, k.x0, k.y0, k.width, k.height};
            uint64_t whole = uint64_t(data.size()) * 8 / bits;
            uint32_t expected_written = uint32_t(std::min<uint64_t>(whole, uint64_t(k.width) * k.height));
            ASSERT_EQ(gs_memory_upload_rect(&m, rect, data.data(), uint32_t(data.size())), expected_written)
                << gs_psm_name(psm) << " at " << k.x0 << "," << k.y0;
            for (uint64_t n = 0; n < expected_written; ++n) {
                uint32_t x = (k.x0 + uint32_t(n % k.width)) & 0x7FF, y = (k.y0 + uint32_t(n / k.width)) & 0x7FF;
                uint64_t bit = mem_bit_address(psm, base, k.fbw, x, y);
                int64_t at = gs_memory_locate(model, bit);
                if (at < 0) continue;
                uint32_t v = mem_packed_pixel(data, bits, n);
                for (uint32_t i = 0; i < bits; ++i) {
                    uint64_t b = uint64_t(at) * 8 + (bit % 8) + i;
                    model.bytes[b / 8] = uint8_t((model.bytes[b / 8] & ~(1u << (b % 8))) | ((v >> i) & 1) << (b % 8));
                }
                model.written[size_t(at / kGsBlockBytes)] = 1;
            }
            ASSERT_TRUE(m.bytes == model.bytes) << gs_psm_name(psm) << " at " << k.x0 << "," << k.y0;
            ASSERT_TRUE(m.written == model.written) << gs_psm_name(psm) << " at " << k.x0 << "," << k.y0;

            // Read back a rectangle overlapping the upload at an odd place, within x 2047.
            uint32_t rx = std::min(k.x0 + k.width / 3, 2047u), ry = std::min(k.y0 + 1, 2047u);
            uint32_t rw = std::min(k.width + 5, 2048 - rx), rh = std::min(k.height, 2048 - ry);
            GsClut clut;
            for (uint32_t i = 0; i < 256; ++i) clut.entries32[i] = i * 0x01030507u;
            uint32_t palette[256];
            for (uint32_t i = 0; i < 256; ++i) palette[i] = ~i * 0x00050301u;
            std::vector<uint32_t> out(size_t(rw) * rh + 3), through(out.size());
            gs_memory_read_texels(m, psm, base, k.fbw, rx, ry, rw, rh, &clut, 0, texa, out.data() + 3, rw);
            if (gs_psm_indexed(psm)) {
                gs_memory_read_indexed(m, psm, base, k.fbw, rx, ry, rw, rh, palette, through.data() + 3, rw);
            }
            for (uint32_t r = 0; r < rh; ++r) {
                for (uint32_t c = 0; c < rw; ++c) {
                    int64_t at = gs_memory_locate(model, mem_bit_address(psm, base, k.fbw, rx + c, ry + r));
                    uint32_t v = 0;
                    if (at >= 0) {
                        uint64_t b0 = uint64_t(at) * 8 + mem_bit_address(psm, base, k.fbw, rx + c, ry + r) % 8;
                        for (uint32_t i = 0; i < bits; ++i) v |= uint32_t(model.bytes[(b0 + i) / 8] >> ((b0 + i) % 8) & 1) << i;
                    }
                    uint32_t expected = v;
                    if (gs_psm_indexed(psm)) {
                        expected = v * 0x01030507u;
                        ASSERT_EQ(through[3 + r * rw + c], palette[v]) << gs_psm_name(psm) << " (" << c << ", " << r << ")";
                    } else if (bits == 16) {
                        uint32_t alpha = (v & 0x8000) ? 0x99 : (v & 0x7FFF) ? 0x33 : 0;
                        expected = (v & 0x1F) << 3 | ((v >> 5) & 0x1F) << 11 | ((v >> 10) & 0x1F) << 19 | alpha << 24;
                    } else if (bits == 24) {
                        expected = v | uint32_t(v ? 0x33 : 0) << 24;
                    }
                    ASSERT_EQ(out[3 + r * rw + c], expected) << gs_psm_name(psm) << " (" << c << ", " << r << ")";
                }
            }
        }
    }
}
