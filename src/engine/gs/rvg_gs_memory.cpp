/*
 * Models the GS local memory as a window of 256-byte blocks and moves pixels between its swizzled
 * layout and plain rows. A coordinate becomes a block number (gs_address), then a bit address
 * within the block (gs_bit_address), and gs_memory_locate turns that into a byte offset in the
 * window or -1. Single-pixel access takes this path for each pixel; bulk uploads and reads take it
 * once a block and find the texels through cached layouts. GsMemory must be set up by
 * gs_memory_init first, and a GsClut filled by gs_clut_load before indexed texels are coloured
 * through it. Writes also set a flag for each block they touch.
 */
#include "engine/gs/rvg_gs_memory.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Block arrangement inside a page, B[column, row] at column + row x columns. The Z formats
// take the colour tables with the two top bits of the block number flipped.
struct BlockTables {
    uint8_t b32[32], bz32[32], b16[32], bz16[32], b16s[32], bz16s[32];
};

// Builds block numbers by interleaving the bits of column j and row i. From the top bit down, b32
// is j2 i1 j1 i0 j0, b16 is i2 j1 i1 j0 i0 and b16s is j1 i1 i2 j0 i0. In b32, column 3 of row 1
// gives binary 00111, block 7.
constexpr BlockTables make_block_tables() {
    BlockTables t{};
    for (uint32_t i = 0; i < 4; ++i) {
        for (uint32_t j = 0; j < 8; ++j) {
            uint32_t b = ((((j & 4) | (i & 2)) << 1 | (j & 2) | (i & 1)) << 1) | (j & 1);
            t.b32[j + i * 8] = uint8_t(b);
            t.bz32[j + i * 8] = uint8_t(b ^ 0x18);
        }
    }
    for (uint32_t i = 0; i < 8; ++i) {
        for (uint32_t j = 0; j < 4; ++j) {
            uint32_t b = ((((i & 4) | (j & 2)) << 1 | (j & 1) | (i & 2)) << 1) | (i & 1);
            uint32_t s = ((((j & 2) << 1 | (i & 2)) << 1 | (j & 1)) << 1) | (i & 5);
            t.b16[j + i * 4] = uint8_t(b);
            t.bz16[j + i * 4] = uint8_t(b ^ 0x18);
            t.b16s[j + i * 4] = uint8_t(s);
            t.bz16s[j + i * 4] = uint8_t(s ^ 0x18);
        }
    }
    return t;
}

constexpr BlockTables kBlocks = make_block_tables();

// A page is 32 blocks, here 8 across and 4 down, and fbw counts pages across the buffer. With base
// 0, fbw 10, x 70 and y 40 the page is 1 + 10 x 1 = 11, and the b32 entry for column 0, row 1 is
// 2, so the result is 352 + 2 = 354. The sum is not wrapped here; gs_memory_locate does that.
uint32_t page32(const uint8_t* table, uint32_t base, uint32_t fbw, uint32_t x, uint32_t y) {
    return base + 32 * (x / 64 + fbw * (y / 32)) + table[((x / 8) & 7) + ((y / 8) & 3) * 8];
}

// Same page arithmetic for 64 x 64 pages, whose blocks are 16 x 8 pixels, 4 across and 8 down.
uint32_t page16(const uint8_t* table, uint32_t base, uint32_t fbw, uint32_t x, uint32_t y) {
    return base + 32 * (x / 64 + fbw * (y / 64)) + table[((x / 16) & 3) + ((y / 8) & 7) * 4];
}

// Count is in bytes, at most 4. Assembling byte by byte gives the little-endian value on a host of
// either byte order.
uint32_t load_bits(const uint8_t* p, uint32_t count) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < count; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

// Pixel n of data packed one after another; false when it does not lie whole in the data.
bool packed_pixel(const uint8_t* data, uint32_t size, uint32_t bits, uint64_t n, uint32_t* value) {
    // Worked in 64 bits so a large pixel number cannot overflow. In a 4-bit format pixel 3 starts
    // at bit 12, which is byte 1, high nibble: even pixels take the low half of a byte and odd
    // ones the high half.
    uint64_t first = n * bits;
    if (first + bits > uint64_t(size) * 8) return false;
    const uint8_t* p = data + first / 8;
    if (bits == 4) {
        *value = (first & 4) ? uint32_t(*p >> 4) : uint32_t(*p & 0xF);
    } else {
        *value = load_bits(p, bits / 8);
    }
    return true;
}

// Both results are powers of two, which gs_clut_lookup relies on when it uses the count less one
// as a mask.
uint32_t clut_entries(uint32_t psm) { return psm == GS_PSM_T8 || psm == GS_PSM_T8H ? 256 : 16; }

// Masking log2 and testing level keep both shifts below 32, past which they would be undefined. A
// size does not shrink below one: 64 at level 7 would be 0 and becomes 1.
uint32_t shifted_size(uint32_t log2, uint32_t level) {
    uint32_t full = uint32_t(1) << (log2 & 31);
    return level >= 32 ? 1 : std::max(1u, full >> level);
}

}  // namespace

// Gives the block number that holds a pixel, without its place in the block. A mode not listed
// gives the base block for any coordinate.
uint32_t gs_address(uint32_t psm, uint32_t base, uint32_t fbw, uint32_t x, uint32_t y) {
    switch (psm) {
    case GS_PSM_CT32:
    case GS_PSM_CT24:
    case GS_PSM_T8H:
    case GS_PSM_T4HL:
    case GS_PSM_T4HH:
        return page32(kBlocks.b32, base, fbw, x, y);
    case GS_PSM_Z32:
    case GS_PSM_Z24:
        return page32(kBlocks.bz32, base, fbw, x, y);
    case GS_PSM_CT16:
        return page16(kBlocks.b16, base, fbw, x, y);
    case GS_PSM_CT16S:
        return page16(kBlocks.b16s, base, fbw, x, y);
    case GS_PSM_Z16:
        return page16(kBlocks.bz16, base, fbw, x, y);
    case GS_PSM_Z16S:
        return page16(kBlocks.bz16s, base, fbw, x, y);
    case GS_PSM_T8:
        // An 8-bit page is 128 pixels wide while fbw counts in 64s, hence the halving. An fbw of 1
        // halves to 0, so rows of pages then land on one another. The 16 x 16 blocks follow the
        // 32-bit arrangement, and the 4-bit ones below follow the 16-bit arrangement.
        return base + 32 * (x / 128 + (fbw / 2) * (y / 64)) + kBlocks.b32[((x / 16) & 7) + ((y / 16) & 3) * 8];
    case GS_PSM_T4:
        return base + 32 * (x / 128 + (fbw / 2) * (y / 128)) + kBlocks.b16[((x / 32) & 3) + ((y / 16) & 7) * 4];
    default:
        return base;
    }
}

// Number of the 32-bit word within an 8 x 8 block. Two rows form a column of 16 words, filled in 2
// x 2 groups: the inner exclusive-or replaces the low bit of x with that of y, and the true low
// bit of x is added at the end. Row 0 starts 0, 1, 4, 5 and row 1 starts 2, 3, 6, 7.
uint32_t gs_column_32(uint32_t x, uint32_t y) {
    uint32_t xs = x & 7;
    return 2 * (8 * ((y >> 1) & 3) + (xs ^ ((xs ^ y) & 1))) + (xs & 1);
}

// Each 32-bit word holds two pixels that are eight apart in x: x 1 is halfword 2 and x 9 is
// halfword 3.
uint32_t gs_column_16(uint32_t x, uint32_t y) { return 2 * gs_column_32(x & 7, y & 7) + ((x >> 3) & 1); }

namespace {

// Within each 4-row column of the 8- and 4-bit formats, one pair of rows sits four pixels
// along: rows 2 and 3 of the even columns, rows 0 and 1 of the odd ones.
uint32_t column_small(uint32_t x, uint32_t y, uint32_t lane_mask, uint32_t word_shift) {
    // Unsigned wrap is intended in both subtractions. For y 0, y - 2 wraps to a value with bit 2
    // set, so the row is not moved; for x 0, x - 4 masked with 7 gives 4.
    uint32_t xs = (((y - 2) & 4) == 0 ? x - 4 : x) & 7;
    // Four pixel rows share two rows of words, so y 4 to 7 map to word rows 2, 3, 2, 3, and bit 1
    // of y selects the lane in the word instead. For the 8-bit format, x 0 and y 2 give word 8,
    // lane 1, so byte 8 x 4 + 1 = 33.
    uint32_t ys = (((y >> 2) << 1) & 7) | (y & 1);
    return (((x >> 3) << 1) & lane_mask) | ((y >> 1) & 1) | (gs_column_32(xs, ys) << word_shift);
}

}  // namespace

uint32_t gs_column_8(uint32_t x, uint32_t y) { return column_small(x, y, 3, 2); }
uint32_t gs_column_4(uint32_t x, uint32_t y) { return column_small(x, y, 7, 3); }

// Counts in bits because 4-bit pixels can start in mid-byte; a block is 2048 bits. The 24-bit
// formats use the same word positions as the 32-bit ones and leave the top byte alone. T8H and
// T4HL start at bit 24 of the word and T4HH at bit 28, so these indexes can share memory with
// 24-bit pixels.
uint64_t gs_bit_address(uint32_t psm, uint32_t base, uint32_t fbw, uint32_t x, uint32_t y) {
    uint64_t block = uint64_t(gs_address(psm, base, fbw, x, y)) * 2048;
    switch (psm) {
    case GS_PSM_CT32:
    case GS_PSM_CT24:
    case GS_PSM_Z32:
    case GS_PSM_Z24:
        return block + 32 * gs_column_32(x, y);
    case GS_PSM_CT16:
    case GS_PSM_CT16S:
    case GS_PSM_Z16:
    case GS_PSM_Z16S:
        return block + 16 * gs_column_16(x, y);
    case GS_PSM_T8:
        return block + 8 * gs_column_8(x, y);
    case GS_PSM_T4:
        return block + 4 * gs_column_4(x, y);
    case GS_PSM_T8H:
    case GS_PSM_T4HL:
        return block + 32 * gs_column_32(x, y) + 24;
    case GS_PSM_T4HH:
        return block + 32 * gs_column_32(x, y) + 28;
    default:
        return block;
    }
}

// Lowest and highest block touched by a rectangle, both included; blocks between them need not
// belong to it. An empty rectangle gives a last block one below the first. Block numbers are not
// wrapped, so a range may run past the end of local memory.
GsBlockRange gs_block_range(uint32_t psm, uint32_t base, uint32_t fbw, uint32_t x, uint32_t y, uint32_t width,
                            uint32_t height) {
    if (width == 0 || height == 0) return {int64_t(base), int64_t(base) - 1};
    GsPsmGeometry g = gs_psm_geometry(psm);
    int64_t first = INT64_MAX, last = INT64_MIN;
    uint64_t x_end = uint64_t(x) + width, y_end = uint64_t(y) + height;
    // Starts at the block edge at or before y, which works because block sizes are powers of two.
    // With 8-pixel blocks, x 4 and width 8 visit the blocks at 0 and 8; starting at 4 itself and
    // stepping by 8 would miss the second.
    for (uint64_t by = y & ~(g.block_height - 1); by < y_end; by += g.block_height) {
        for (uint64_t bx = x & ~(g.block_width - 1); bx < x_end; bx += g.block_width) {
            int64_t b = gs_address(psm, base, fbw, uint32_t(bx), uint32_t(by));
            first = std::min(first, b);
            last = std::max(last, b);
        }
    }
    return {first, last};
}

// The blocks gs_clut_load would read for this texture; a format without indexes gives an empty
// range. With csm 0 the palette is a 16 x 16 or 8 x 2 rectangle, otherwise one row of 16-bit
// entries. force256 asks for the full palette even for a 4-bit texture.
GsBlockRange gs_clut_range(const GsTex0Wide& tex0, bool force256, const GsTexclutWide* texclut) {
    if (!gs_psm_indexed(tex0.psm)) return {int64_t(tex0.cbp), int64_t(tex0.cbp) - 1};
    bool full = force256 || clut_entries(tex0.psm) == 256;
    if (tex0.csm == 0) {
        return full ? gs_block_range(tex0.cpsm, tex0.cbp, 1, 0, 0, 16, 16)
                    : gs_block_range(tex0.cpsm, tex0.cbp, 1, 0, 0, 8, 2);
    }
    uint32_t count = full ? 256 : 16;
    if (!texclut) return gs_block_range(GS_PSM_CT16, tex0.cbp, 1, 0, 0, count, 1);
    // cou counts in steps of 16 pixels, while cov is a plain row number.
    return gs_block_range(GS_PSM_CT16, tex0.cbp, texclut->cbw, texclut->cou * 16, texclut->cov, count, 1);
}

// A zero width or height means the size comes from its log2 field instead.
GsBlockRange gs_texture_block_range(const GsTextureDesc& t) {
    uint32_t width = t.width ? t.width : uint32_t(1) << (t.tw & 31);
    uint32_t height = t.height ? t.height : uint32_t(1) << (t.th & 31);
    return gs_block_range(t.psm, t.base, t.fbw, 0, 0, width, height);
}

// Level 0 comes from TEX0, levels 1 to 3 from the first register and 4 to 6 from the second, so
// level 5 is the second entry of miptbp2. Higher levels keep the base and width of level 6, though
// their size still shrinks with the level asked for.
GsMipLevel gs_mip_level(const GsTex0Wide& tex0, const GsMiptbpWide& miptbp1, const GsMiptbpWide& miptbp2,
                        uint32_t level) {
    GsMipLevel out{tex0.tbp0, tex0.tbw, shifted_size(tex0.tw, level), shifted_size(tex0.th, level)};
    if (level == 0) return out;
    const GsMiptbpWide& m = level <= 3 ? miptbp1 : miptbp2;
    uint32_t n = level <= 3 ? level : std::min(level, 6u) - 3;
    const uint32_t bases[3] = {m.tbp1, m.tbp2, m.tbp3}, widths[3] = {m.tbw1, m.tbw2, m.tbw3};
    out.base = bases[n - 1];
    out.fbw = widths[n - 1];
    return out;
}

// The part of the texture that sampling can reach, per axis. Only mode 2 with its bounds in order
// narrows it; otherwise the axis keeps its full size.
GsRegion gs_clamp_region(const GsTex0Wide& tex0, const GsClampWide& clamp) {
    GsRegion r{0, 0, uint32_t(1) << (tex0.tw & 31), uint32_t(1) << (tex0.th & 31)};
    if (clamp.wms == 2 && clamp.maxu >= clamp.minu) {
        r.u0 = clamp.minu;
        // Limits the region to what remains of the texture after minu; the inner min stops the
        // unsigned subtraction from wrapping. With width 256, minu 64 and maxu 127 the result is
        // min(192, 64) = 64. With minu 300 it is 0, which is raised to 1 below while u0 stays 300.
        r.width = std::min(r.width - std::min(r.width, clamp.minu), clamp.maxu - clamp.minu + 1);
    }
    if (clamp.wmt == 2 && clamp.maxv >= clamp.minv) {
        r.v0 = clamp.minv;
        r.height = std::min(r.height - std::min(r.height, clamp.minv), clamp.maxv - clamp.minv + 1);
    }
    if (r.width == 0) r.width = 1;
    if (r.height == 0) r.height = 1;
    return r;
}

// Block numbers have 14 bits, so the base wraps to them. The contents and the written flags both
// start again from zero, which drops what an earlier use left there.
void gs_memory_init(GsMemory* memory, uint32_t base, uint32_t count) {
    memory->base = base & 0x3FFF;
    memory->count = std::min(count, kGsBlocks);
    memory->bytes.assign(size_t(memory->count) * kGsBlockBytes, 0);
    memory->written.assign(memory->count, 0);
}

// Gives the byte offset in the window, or -1 outside it. The masked subtraction lets a window run
// over the end of local memory: with base 0x3FF0, block 5 becomes block 0x15 of the window. Which
// half of the byte is meant is lost here, so callers with 4-bit pixels test bit 2 of the bit
// address themselves.
int64_t gs_memory_locate(const GsMemory& memory, uint64_t bit_address) {
    uint32_t block = uint32_t((bit_address >> 11) - memory.base) & 0x3FFF;
    if (block >= memory.count) return -1;
    return int64_t(block) * kGsBlockBytes + int64_t((bit_address >> 3) & 0xFF);
}

namespace {

// Takes the bit count from the caller, so a loop over many pixels does not search the mode table
// for each. Pixels outside the window read as 0.
uint32_t read_pixel_bits(const GsMemory& memory, uint32_t psm, uint32_t bits, uint32_t base, uint32_t fbw, uint32_t x,
                         uint32_t y) {
    uint64_t bit = gs_bit_address(psm, base, fbw, x, y);
    int64_t at = gs_memory_locate(memory, bit);
    if (at < 0) return 0;
    const uint8_t* p = memory.bytes.data() + at;
    if (bits == 4) return (bit & 4) ? uint32_t(*p >> 4) : uint32_t(*p & 0xF);
    return load_bits(p, bits / 8);
}

}  // namespace

uint32_t gs_memory_read_pixel(const GsMemory& memory, uint32_t psm, uint32_t base, uint32_t fbw, uint32_t x,
                              uint32_t y) {
    return read_pixel_bits(memory, psm, gs_psm_bits(psm), base, fbw, x, y);
}

// A pixel outside the window is dropped without setting a flag. Only the format's own bits change:
// a 4-bit write keeps the other nibble, and a 24-bit write stores three bytes and leaves the
// fourth to whatever shares the word.
void gs_memory_write_pixel(GsMemory* memory, uint32_t psm, uint32_t base, uint32_t fbw, uint32_t x, uint32_t y,
                           uint32_t value) {
    uint64_t bit = gs_bit_address(psm, base, fbw, x, y);
    int64_t at = gs_memory_locate(*memory, bit);
    if (at < 0) return;
    uint8_t* p = memory->bytes.data() + at;
    uint32_t bits = gs_psm_bits(psm);
    if (bits == 4) {
        *p = (bit & 4) ? uint8_t((*p & 0x0F) | (value & 0xF) << 4) : uint8_t((*p & 0xF0) | (value & 0xF));
    } else {
        for (uint32_t i = 0; i < bits / 8; ++i) p[i] = uint8_t(value >> (8 * i));
    }
    memory->written[size_t(at / kGsBlockBytes)] = 1;
}

namespace {
// Declared ahead because its definition needs the block layouts, which come further down.
bool upload_blocks(GsMemory* memory, const GsUploadRect& rect, const uint8_t* data, uint32_t size, uint32_t bits,
                   uint32_t* written);
}  // namespace

// Returns the number of pixels taken from the data, including those that fell outside the window.
// The block-by-block path is tried first. When it declines it has written nothing, so the loop can
// begin at pixel 0. The loop goes in row order with coordinates wrapped at 2048, so where two
// pixels share an address the later one stays.
uint32_t gs_memory_upload_rect(GsMemory* memory, const GsUploadRect& rect, const uint8_t* data, uint32_t size) {
    uint32_t bits = gs_psm_bits(rect.psm);
    uint32_t written = 0;
    if (upload_blocks(memory, rect, data, size, bits, &written)) return written;
    uint64_t n = 0;
    for (uint32_t r = 0; r < rect.height; ++r) {
        for (uint32_t c = 0; c < rect.width; ++c, ++n) {
            uint32_t value;
            if (!packed_pixel(data, size, bits, n, &value)) return written;
            gs_memory_write_pixel(memory, rect.psm, rect.base, rect.fbw, (rect.x + c) & 0x7FF, (rect.y + r) & 0x7FF,
                                  value);
            ++written;
        }
    }
    return written;
}

// Each 5-bit channel moves to the top of its byte with the low three bits zero, so 31 becomes 248.
// Bit 15 selects ta1; otherwise alpha is ta0, or 0 when aem is set and the colour is black. With
// ta0 0x80, 0x7FFF becomes 0x80F8F8F8.
uint32_t gs_rgba16_to_32(uint32_t v, const GsTexaWide& texa) {
    uint32_t rgb = (v & 0x1F) << 3 | ((v >> 5) & 0x1F) << 11 | ((v >> 10) & 0x1F) << 19;
    uint32_t alpha = (v & 0x8000) ? texa.ta1 : (texa.aem && (v & 0x7FFF) == 0) ? 0 : texa.ta0;
    return rgb | (alpha & 0xFF) << 24;
}

uint32_t gs_rgb24_to_32(uint32_t v, const GsTexaWide& texa) {
    uint32_t rgb = v & 0xFFFFFF;
    uint32_t alpha = (texa.aem && rgb == 0) ? 0 : texa.ta0;
    return rgb | (alpha & 0xFF) << 24;
}

// 32-bit values already carry their alpha and pass through, as do the indexes of the palette
// formats.
uint32_t gs_colour_to_32(uint32_t psm, uint32_t value, const GsTexaWide& texa) {
    switch (psm) {
    case GS_PSM_CT24:
    case GS_PSM_Z24:
        return gs_rgb24_to_32(value, texa);
    case GS_PSM_CT16:
    case GS_PSM_CT16S:
    case GS_PSM_Z16:
    case GS_PSM_Z16S:
        return gs_rgba16_to_32(value, texa);
    default:
        return value;
    }
}

bool gs_clut_is_16bit(uint32_t cpsm) { return cpsm == GS_PSM_CT16 || cpsm == GS_PSM_CT16S; }

void gs_clut_load(GsClut* clut, const GsMemory& memory, const GsTex0Wide& tex0, const GsTexclutWide* texclut) {
    // The CLUT buffer's second storage mode holds 16-bit entries only, so a load in that mode
    // makes a 16-bit CLUT whatever CPSM says (its colours then expand with TEXA as usual).
    bool row_mode = tex0.csm != 0;
    bool wide = !row_mode && !gs_clut_is_16bit(tex0.cpsm);
    uint32_t read_psm = row_mode ? GS_PSM_CT16 : wide ? GS_PSM_CT32 : tex0.cpsm;
    // Zero marks 32-bit entries, and gs_clut_lookup and gs_clut_colour choose by that; a 16-bit
    // load stores its mode code, which is not zero. Any cpsm other than the two 16-bit modes is
    // read as CT32, CT24 included.
    clut->format = wide ? 0 : read_psm;
    clut->loaded = 1;
    // csa places the load in steps of 16 entries. Positions wrap at 256 for 32-bit entries and at
    // 512 for 16-bit ones, and gs_clut_lookup applies the same offset and wrap, so a look-up with
    // the same csa finds them. The cld field is not consulted here.
    uint32_t offset = tex0.csa * 16;
    uint32_t count = clut_entries(tex0.psm);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t value;
        if (row_mode) {
            value = texclut ? gs_memory_read_pixel(memory, read_psm, tex0.cbp, texclut->cbw, i + texclut->cou * 16,
                                                   texclut->cov)
                            : gs_memory_read_pixel(memory, read_psm, tex0.cbp, 1, i, 0);
        } else if (count == 256) {
            // Swaps bits 3 and 4 of the index, since a 256-entry palette lies in memory as 8 x 2
            // groups. Entry 8 becomes 16, read at x 0, y 1, and entry 16 becomes 8, read at x 8, y
            // 0.
            uint32_t k = (i & 0xE7) | ((i >> 1) & 8) | ((i & 8) << 1);
            value = gs_memory_read_pixel(memory, read_psm, tex0.cbp, 1, k & 15, k >> 4);
        } else {
            value = gs_memory_read_pixel(memory, read_psm, tex0.cbp, 1, i & 7, i >> 3);
        }
        if (wide) {
            clut->entries32[(offset + i) & 0xFF] = value;
        } else {
            clut->entries16[(offset + i) & 0x1FF] = uint16_t(value);
        }
    }
}

uint32_t gs_clut_lookup(const GsClut& clut, uint32_t psm, uint32_t csa, uint32_t index) {
    // The index is cut to the format's range before csa is added, so a stray high bit cannot move
    // it into another palette.
    index &= clut_entries(psm) - 1;
    index += (csa & 0xFF) * 16;
    return clut.format == 0 ? clut.entries32[index & 0xFF] : clut.entries16[index & 0x1FF];
}

// 16-bit entries are expanded at look-up, not at load, so a change of TEXA takes effect without
// loading the CLUT again.
uint32_t gs_clut_colour(const GsClut& clut, uint32_t psm, uint32_t csa, uint32_t index, const GsTexaWide& texa) {
    uint32_t entry = gs_clut_lookup(clut, psm, csa, index);
    return clut.format == 0 ? entry : gs_rgba16_to_32(entry, texa);
}

// With a csa other than 0, describes the source as a full 256-entry palette loaded at position 0.
// Look-ups that still use the original csa then pick their 16 entries out of it, csa 2 starting at
// entry 32.
GsTex0Wide gs_clut_source(const GsTex0Wide& tex0) {
    GsTex0Wide out = tex0;
    if (out.csa != 0) {
        out.psm = GS_PSM_T8;
        out.csa = 0;
    }
    return out;
}

namespace {

// Where each texel of a block lies in it, as a bit offset, indexed by its place in the block
// (x % block width + y % block height x block width): the swizzle resolved once a format.
struct BlockLayout {
    uint32_t width = 0, height = 0;  // 0: not a block format
    // 512 entries are enough for the largest block, the 32 x 16 of T4, and offsets below 2048 fit
    // 16 bits.
    uint16_t bit[512];
};

bool block_format(uint32_t psm) {
    switch (psm) {
    case GS_PSM_CT32: case GS_PSM_CT24: case GS_PSM_Z32: case GS_PSM_Z24: case GS_PSM_CT16: case GS_PSM_CT16S:
    case GS_PSM_Z16: case GS_PSM_Z16S: case GS_PSM_T8: case GS_PSM_T4: case GS_PSM_T8H: case GS_PSM_T4HL:
    case GS_PSM_T4HH:
        return true;
    default:
        return false;
    }
}

// Built once, on first use, by the initialiser of a local static, which C++ makes threads wait
// for. The index is masked to six bits, so a larger code would alias a valid one; callers test the
// upper bits themselves.
const BlockLayout& block_layout(uint32_t psm) {
    static const auto layouts = [] {
        std::array<BlockLayout, 64> all{};
        for (uint32_t f = 0; f < 64; ++f) {
            if (!block_format(f)) continue;
            GsPsmGeometry g = gs_psm_geometry(f);
            BlockLayout& l = all[f];
            l.width = g.block_width;
            l.height = g.block_height;
            for (uint32_t y = 0; y < l.height; ++y) {
                for (uint32_t x = 0; x < l.width; ++x) {
                    // Coordinates stay within the first block, so the buffer width has no effect.
                    // The mask removes the block number, which is not zero for the Z formats:
                    // their first block is 24.
                    l.bit[x + y * l.width] = uint16_t(gs_bit_address(f, 0, 2, x, y) & 2047);
                }
            }
        }
        return all;
    }();
    return layouts[psm & 63];
}

// A little-endian word as loaded on this machine.
uint32_t le32_value(uint32_t loaded) {
    const auto* b = reinterpret_cast<const uint8_t*>(&loaded);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint32_t texel_colour(uint32_t psm, bool indexed, uint32_t v, const GsClut* clut, uint32_t csa,
                      const GsTexaWide& texa) {
    // Without a CLUT the index is copied into the four bytes, so 0x7F shows as 0x7F7F7F7F.
    if (indexed) return clut ? gs_clut_colour(*clut, psm, csa, v, texa) : v * 0x01010101u;
    return gs_colour_to_32(psm, v, texa);
}

// The texels of [x0, x0 + width) x [y0, y0 + height) block by block; `lut` the colours of
// an indexed format's values, else null.
template <uint32_t Bits>
void read_blocks(const GsMemory& memory, uint32_t psm, uint32_t base, uint32_t fbw, uint32_t x0, uint32_t y0,
                 uint32_t width, uint32_t height, const uint32_t* lut, const GsTexaWide& texa, uint32_t* output,
                 uint32_t stride) {
    const BlockLayout& layout = block_layout(psm);
    const uint32_t bw = layout.width, bh = layout.height;
    const uint64_t x_end = uint64_t(x0) + width, y_end = uint64_t(y0) + height;
    // Blocks outside the window take the colour of value 0, matching read_pixel_bits, which
    // returns 0 there.
    const uint32_t outside = lut ? lut[0] : gs_colour_to_32(psm, 0, texa);
    for (uint64_t ty = y0 & ~uint64_t(bh - 1); ty < y_end; ty += bh) {
        uint32_t r0 = uint32_t(std::max<uint64_t>(ty, y0)), r1 = uint32_t(std::min<uint64_t>(ty + bh, y_end));
        for (uint64_t tx = x0 & ~uint64_t(bw - 1); tx < x_end; tx += bw) {
            // Clips the block to the rectangle. With x0 5, width 20 and 8-pixel blocks, the runs
            // are 5 to 8, 8 to 16, 16 to 24 and 24 to 25, ends excluded.
            uint32_t c0 = uint32_t(std::max<uint64_t>(tx, x0)), c1 = uint32_t(std::min<uint64_t>(tx + bw, x_end));
            // Any pixel of a block gives the same block number, so the clipped corner serves as
            // well as the true one.
            int64_t at = gs_memory_locate(memory, uint64_t(gs_address(psm, base, fbw, c0, r0)) * 2048);
            for (uint32_t y = r0; y < r1; ++y) {
                uint32_t* row = output + size_t(stride) * (y - y0) + (c0 - x0);
                if (at < 0) {
                    std::fill(row, row + (c1 - c0), outside);
                    continue;
                }
                const uint8_t* block = memory.bytes.data() + at;
                // Moved to the first wanted column, so i counts from c0 in both the layout and the
                // output row.
                const uint16_t* offsets = layout.bit + (y & (bh - 1)) * bw + (c0 & (bw - 1));
                if constexpr (Bits == 8) {
                    // A whole row of an indexed block (16 texels) in one unrolled run.
                    if (lut && c1 - c0 == 16) {
                        for (uint32_t i = 0; i < 16; ++i) row[i] = lut[block[offsets[i] >> 3]];
                        continue;
                    }
                }
                for (uint32_t i = 0; i < c1 - c0; ++i) {
                    uint32_t bit = offsets[i];
                    const uint8_t* p = block + (bit >> 3);
                    uint32_t v;
                    if constexpr (Bits == 4) {
                        v = bit & 4 ? uint32_t(*p >> 4) : uint32_t(*p & 0xF);
                    } else if constexpr (Bits == 8) {
                        v = *p;
                    } else if constexpr (Bits == 16) {
                        v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
                    } else if constexpr (Bits == 24) {
                        v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
                    } else {
                        // Copied with memcpy because the byte pointer promises no alignment for a
                        // 32-bit load.
                        std::memcpy(&v, p, 4);
                        v = le32_value(v);
                    }
                    // A table passed in needs 16 colours for 4-bit values and 256 for 8-bit ones;
                    // wider formats must pass null, or v would index past its end.
                    row[i] = lut ? lut[v] : gs_colour_to_32(psm, v, texa);
                }
            }
        }
    }
}

// Texels [c0, c1) of one block row from the packed data at texel n.
template <uint32_t Bits>
void put_row(uint8_t* block, const uint16_t* offsets, uint32_t bw, uint32_t c0, uint32_t c1, const uint8_t* data,
             uint64_t n) {
    // An end at or before c0 writes nothing, which upload_blocks relies on once the data has run
    // out.
    for (uint32_t x = c0; x < c1; ++x, ++n) {
        uint32_t bit = offsets[x & (bw - 1)];
        uint8_t* p = block + (bit >> 3);
        if constexpr (Bits == 4) {
            uint32_t v = (n & 1) ? uint32_t(data[n / 2] >> 4) : uint32_t(data[n / 2] & 0xF);
            *p = (bit & 4) ? uint8_t((*p & 0x0F) | v << 4) : uint8_t((*p & 0xF0) | v);
        } else {
            // Source and local memory are both little-endian, so bytes are copied unchanged. For
            // 24 bits this is three bytes, leaving the fourth of the word as it was.
            std::memcpy(p, data + n * (Bits / 8), Bits / 8);
        }
    }
}

// An upload whose texels all have addresses of their own (inside the buffer's width, no wrap
// of the coordinates nor of local memory) written block by block, in any order; false, with
// nothing written, for the others.
bool upload_blocks(GsMemory* memory, const GsUploadRect& rect, const uint8_t* data, uint32_t size, uint32_t bits,
                   uint32_t* written) {
    uint32_t psm = rect.psm;
    if ((psm & ~63u) != 0 || !(bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) return false;
    const BlockLayout& layout = block_layout(psm);
    if (layout.width == 0 || rect.width == 0 || rect.height == 0) return false;
    GsPsmGeometry g = gs_psm_geometry(psm);
    uint32_t pages_across = (psm == GS_PSM_T8 || psm == GS_PSM_T4) ? rect.fbw / 2 : rect.fbw;
    uint64_t x_end = uint64_t(rect.x) + rect.width, y_end = uint64_t(rect.y) + rect.height;
    // Past the buffer's width, x would run into the pages of the next page row and two texels
    // could share an address. A 32-bit buffer with fbw 10 is 640 pixels wide, so x_end 641 is
    // refused.
    if (x_end > 2048 || y_end > 2048 || x_end > uint64_t(pages_across) * g.page_width) return false;
    // Pages from the base to the last one touched. A 640 x 448 CT32 image at fbw 10 gives 9 + 10 x
    // 13 + 1 = 140 pages, or 4480 blocks. More blocks than local memory has would wrap round onto
    // the image's own start.
    uint64_t pages = (x_end - 1) / g.page_width + uint64_t(pages_across) * ((y_end - 1) / g.page_height) + 1;
    if (pages * 32 > kGsBlocks) return false;
    // Texels past the data's end are not written (as a row-order upload stops there).
    uint64_t whole = uint64_t(size) * 8 / bits;
    const uint32_t bw = layout.width, bh = layout.height;
    for (uint64_t ty = rect.y & ~uint64_t(bh - 1); ty < y_end; ty += bh) {
        uint32_t r0 = uint32_t(std::max<uint64_t>(ty, rect.y)), r1 = uint32_t(std::min<uint64_t>(ty + bh, y_end));
        for (uint64_t tx = rect.x & ~uint64_t(bw - 1); tx < x_end; tx += bw) {
            uint32_t c0 = uint32_t(std::max<uint64_t>(tx, rect.x)), c1 = uint32_t(std::min<uint64_t>(tx + bw, x_end));
            int64_t at = gs_memory_locate(*memory, uint64_t(gs_address(psm, rect.base, rect.fbw, c0, r0)) * 2048);
            if (at < 0) continue;
            uint8_t* block = memory->bytes.data() + at;
            bool any = false;
            for (uint32_t y = r0; y < r1; ++y) {
                // Number of this run's first texel in the packed data, which blocks visit out of
                // order.
                uint64_t n = uint64_t(y - rect.y) * rect.width + (c0 - rect.x);
                const uint16_t* offsets = layout.bit + (y & (bh - 1)) * bw;
                // Stops the run where whole texels end. With 10 whole texels, a run of 8 starting
                // at texel 8 writes only 2; one starting at 10 or later writes none.
                uint32_t last = uint32_t(std::min<uint64_t>(c1, c0 + (whole > n ? whole - n : 0)));
                if (last > c0) any = true;
                switch (bits) {
                case 4: put_row<4>(block, offsets, bw, c0, last, data, n); break;
                case 8: put_row<8>(block, offsets, bw, c0, last, data, n); break;
                case 16: put_row<16>(block, offsets, bw, c0, last, data, n); break;
                case 24: put_row<24>(block, offsets, bw, c0, last, data, n); break;
                default: put_row<32>(block, offsets, bw, c0, last, data, n); break;
                }
            }
            // Flagged only if a texel was stored, so a block that the data did not reach keeps its
            // old flag.
            if (any) memory->written[size_t(at / kGsBlockBytes)] = 1;
        }
    }
    *written = uint32_t(std::min<uint64_t>(whole, uint64_t(rect.width) * rect.height));
    return true;
}

}  // namespace

// Reads a rectangle as 32-bit colours. stride is in texels, not bytes, and the return value is the
// height asked for, even where blocks lay outside the window.
uint32_t gs_memory_read_texels(const GsMemory& memory, uint32_t psm, uint32_t base, uint32_t fbw, uint32_t x0,
                               uint32_t y0, uint32_t width, uint32_t height, const GsClut* clut, uint32_t csa,
                               const GsTexaWide& texa, uint32_t* output, uint32_t stride) {
    bool indexed = gs_psm_indexed(psm);
    uint32_t bits = gs_psm_bits(psm);
    const BlockLayout& layout = block_layout(psm);
    // Codes without a block layout are read pixel by pixel. The range test is needed as well,
    // since block_layout would give a code above 63 the layout of its low six bits.
    if (layout.width == 0 || (psm & ~63u) != 0 || !(bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) {
        for (uint32_t r = 0; r < height; ++r) {
            uint32_t* row = output + size_t(stride) * r;
            for (uint32_t c = 0; c < width; ++c) {
                uint32_t v = read_pixel_bits(memory, psm, bits, base, fbw, x0 + c, y0 + r);
                row[c] = texel_colour(psm, indexed, v, clut, csa, texa);
            }
        }
        return height;
    }
    // Block by block: one address and one window look-up a block, then its texels by the
    // format's layout, row by row; the indexed formats' colours looked up once a call.
    uint32_t lut[256];
    if (indexed) {
        uint32_t n = bits == 4 ? 16 : 256;
        // Resolves clut, csa and TEXA here, so the block loop needs just one table access per
        // texel.
        for (uint32_t i = 0; i < n; ++i) lut[i] = texel_colour(psm, true, i, clut, csa, texa);
    }
    switch (bits) {
    case 4: read_blocks<4>(memory, psm, base, fbw, x0, y0, width, height, indexed ? lut : nullptr, texa, output, stride); break;
    case 8: read_blocks<8>(memory, psm, base, fbw, x0, y0, width, height, indexed ? lut : nullptr, texa, output, stride); break;
    case 16: read_blocks<16>(memory, psm, base, fbw, x0, y0, width, height, indexed ? lut : nullptr, texa, output, stride); break;
    case 24: read_blocks<24>(memory, psm, base, fbw, x0, y0, width, height, indexed ? lut : nullptr, texa, output, stride); break;
    default: read_blocks<32>(memory, psm, base, fbw, x0, y0, width, height, indexed ? lut : nullptr, texa, output, stride); break;
    }
    return height;
}

// Reads an indexed texture through a plain array of colours in place of a GsClut. The palette
// needs 16 entries for 4-bit formats and 256 otherwise.
void gs_memory_read_indexed(const GsMemory& memory, uint32_t psm, uint32_t base, uint32_t fbw, uint32_t x0,
                            uint32_t y0, uint32_t width, uint32_t height, const uint32_t* palette, uint32_t* output,
                            uint32_t stride) {
    uint32_t bits = gs_psm_bits(psm);
    if (!gs_psm_indexed(psm) || (psm & ~63u) != 0 || block_layout(psm).width == 0 || (bits != 4 && bits != 8)) {
        // For modes the block path does not take, the texels are read as colours first, and the
        // low 4 or 8 bits of each then serve as the index, in place in the output.
        gs_memory_read_texels(memory, psm, base, fbw, x0, y0, width, height, nullptr, 0, GsTexaWide{}, output, stride);
        uint32_t mask = bits == 4 ? 15 : 255;
        for (uint32_t r = 0; r < height; ++r) {
            for (uint32_t c = 0; c < width; ++c) output[size_t(stride) * r + c] = palette[output[size_t(stride) * r + c] & mask];
        }
        return;
    }
    if (bits == 4) {
        // The empty TEXA has no effect, because read_blocks uses it only when it has no table.
        read_blocks<4>(memory, psm, base, fbw, x0, y0, width, height, palette, GsTexaWide{}, output, stride);
    } else {
        read_blocks<8>(memory, psm, base, fbw, x0, y0, width, height, palette, GsTexaWide{}, output, stride);
    }
}

// Decodes pixels stored in plain row order, with no swizzle and no padding between rows: n runs on
// from one row to the next. In a 4-bit image 3 wide, row 1 therefore starts at pixel 3, the high
// nibble of byte 1.
void gs_decode_linear(uint32_t psm, const uint8_t* data, uint32_t size, uint32_t width, uint32_t height,
                      const uint32_t* palette, const GsTexaWide& texa, uint32_t* output, uint32_t stride) {
    uint32_t bits = gs_psm_bits(psm);
    bool indexed = gs_psm_indexed(psm);
    uint64_t n = 0;
    for (uint32_t r = 0; r < height; ++r) {
        uint32_t* row = output + size_t(stride) * r;
        // A row of 8-bit indexes lying whole in the data: one look-up a texel.
        if (bits == 8 && indexed && palette && (n + width) <= size) {
            const uint8_t* in = data + n;
            for (uint32_t c = 0; c < width; ++c) row[c] = palette[in[c]];
            n += width;
            continue;
        }
        for (uint32_t c = 0; c < width; ++c, ++n) {
            uint32_t v;
            if (!packed_pixel(data, size, bits, n, &v)) {
                // Pixels past the end of the data become 0, not palette entry 0.
                row[c] = 0;
            } else if (indexed) {
                row[c] = palette ? palette[v] : v * 0x01010101u;
            } else {
                row[c] = gs_colour_to_32(psm, v, texa);
            }
        }
    }
}
