/*
 * Models the GS's local memory on the CPU: it turns a pixel format, base, buffer width and
 * coordinates into a place in memory, and moves pixels, palettes and textures through it.
 * Addresses build up in steps: gs_address finds the 256-byte block, the column functions the place
 * inside it, gs_bit_address joins the two, and gs_memory_locate maps the result to a byte of a
 * GsMemory. That object may hold just a window of blocks, so reads outside it give 0 and writes
 * outside it are dropped. It must pass through gs_memory_init first, and a GsClut through
 * gs_clut_load before lookups.
 */
#include "engine/rvg/native/rvg_gs_memory.h"

#include <algorithm>

namespace {

// Block arrangement inside a page, B[column, row] at column + row x columns. The Z formats
// take the colour tables with the two top bits of the block number flipped.
struct BlockTables {
    uint8_t b32[32], bz32[32], b16[32], bz16[32], b16s[32], bz16s[32];
};

// The block number interleaves the bits of column j and row i. For the 32-bit table, from the
// lowest bit up, they are j0, i0, j1, i1, j2, so column 5, row 3 gives 27.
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
            // The 16S order differs from the 16 order in where the higher bits go: row 2 is block
            // 8 here and 4 above, row 4 is block 4 against 16, and column 2 is block 16 against 8.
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

// A page is 64 x 32 pixels and 32 blocks, and fbw counts pages across. With base 0, fbw 10, x 70,
// y 40 the page is 1 + 10 = 11, the table entry is column 0, row 1 = 2, and the block is 352 + 2 =
// 354.
uint32_t page32(const uint8_t* table, uint32_t base, uint32_t fbw, uint32_t x, uint32_t y) {
    return base + 32 * (x / 64 + fbw * (y / 32)) + table[((x / 8) & 7) + ((y / 8) & 3) * 8];
}

uint32_t page16(const uint8_t* table, uint32_t base, uint32_t fbw, uint32_t x, uint32_t y) {
    return base + 32 * (x / 64 + fbw * (y / 64)) + table[((x / 16) & 3) + ((y / 8) & 7) * 4];
}

// Assembles the value lowest byte first, so neither the host's byte order nor the alignment of p
// matters.
uint32_t load_bits(const uint8_t* p, uint32_t count) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < count; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

// Pixel n of data packed one after another; false when it does not lie whole in the data.
bool packed_pixel(const uint8_t* data, uint32_t size, uint32_t bits, uint64_t n, uint32_t* value) {
    // The bit position is 64 bits wide so that a large n cannot wrap and pass the size test. With
    // 4-bit pixels, n = 3 starts at bit 12, which is the high half of byte 1.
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

uint32_t clut_entries(uint32_t psm) { return psm == GS_PSM_T8 || psm == GS_PSM_T8H ? 256 : 16; }

// Halves a power-of-two size once per level and stops at 1: log2 3 at level 5 gives 8 >> 5 = 0,
// hence 1. Shifts of 32 or more are undefined in C++, so both shift counts are kept below that.
uint32_t shifted_size(uint32_t log2, uint32_t level) {
    uint32_t full = uint32_t(1) << (log2 & 31);
    return level >= 32 ? 1 : std::max(1u, full >> level);
}

}  // namespace

// Returns a block number that is not wrapped to the memory's size; gs_memory_locate does the
// wrapping. T8H, T4HL and T4HH sit in the top byte of 32-bit pixels, so they share the CT32
// layout. An unknown format gives the base alone.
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
        // T8 and T4 pages are 128 pixels wide while fbw counts units of 64, hence the halving. It
        // rounds down, so with fbw 1 each row of pages lands on the same blocks.
        return base + 32 * (x / 128 + (fbw / 2) * (y / 64)) + kBlocks.b32[((x / 16) & 7) + ((y / 16) & 3) * 8];
    case GS_PSM_T4:
        return base + 32 * (x / 128 + (fbw / 2) * (y / 128)) + kBlocks.b16[((x / 32) & 3) + ((y / 16) & 7) * 4];
    default:
        return base;
    }
}

// Word index 0..63 inside a block. Each pair of rows fills 16 words; the low bit of y takes the
// place of the low bit of x in the doubled part, and that x bit becomes the lowest bit of the
// result. For x 3, y 0 this is 2 * 2 + 1 = 5; for x 2, y 1 it is 2 * 3 + 0 = 6.
uint32_t gs_column_32(uint32_t x, uint32_t y) {
    uint32_t xs = x & 7;
    return 2 * (8 * ((y >> 1) & 3) + (xs ^ ((xs ^ y) & 1))) + (xs & 1);
}

// Two 16-bit pixels share each word: x and x + 8 fall in its low and high half, so x 9, y 0 gives
// halfword 3.
uint32_t gs_column_16(uint32_t x, uint32_t y) { return 2 * gs_column_32(x & 7, y & 7) + ((x >> 3) & 1); }

namespace {

// Within each 4-row column of the 8- and 4-bit formats, one pair of rows sits four pixels
// along: rows 2 and 3 of the even columns, rows 0 and 1 of the odd ones.
uint32_t column_small(uint32_t x, uint32_t y, uint32_t lane_mask, uint32_t word_shift) {
    // The unsigned wrap of y - 2 is intended: rows 0, 1, 6 and 7 have bit 2 set and stay in place,
    // rows 2 to 5 are shifted by four pixels.
    uint32_t xs = (((y - 2) & 4) == 0 ? x - 4 : x) & 7;
    uint32_t ys = (((y >> 2) << 1) & 7) | (y & 1);
    // Bit 1 of y and the x bits above the low three choose the byte or nibble inside the word. For
    // the 8-bit format, x 0, y 2 becomes word 8, lane 1, so byte 33.
    return (((x >> 3) << 1) & lane_mask) | ((y >> 1) & 1) | (gs_column_32(xs, ys) << word_shift);
}

}  // namespace

uint32_t gs_column_8(uint32_t x, uint32_t y) { return column_small(x, y, 3, 2); }
uint32_t gs_column_4(uint32_t x, uint32_t y) { return column_small(x, y, 7, 3); }

// Addresses count bits because 4-bit pixels start in the middle of a byte. A block is 2048 bits;
// the offsets 24 and 28 reach the top byte of a 32-bit word and the high half of that byte.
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

// Returns the lowest and highest block touched, both inclusive; an empty rectangle gives last =
// first - 1. Block numbers do not rise steadily with x and y, so each block is visited. The range
// can also cover untouched blocks: in CT32 with base 0, two blocks side by side at x 56 and 64 are
// 21 and 32, giving 21..32.
GsBlockRange gs_block_range(uint32_t psm, uint32_t base, uint32_t fbw, uint32_t x, uint32_t y, uint32_t width,
                            uint32_t height) {
    if (width == 0 || height == 0) return {int64_t(base), int64_t(base) - 1};
    GsPsmGeometry g = gs_psm_geometry(psm);
    int64_t first = INT64_MAX, last = INT64_MIN;
    // The ends are 64 bits wide so that x + width cannot wrap. Rounding the start down with a mask
    // needs power-of-two block sizes.
    uint64_t x_end = uint64_t(x) + width, y_end = uint64_t(y) + height;
    for (uint64_t by = y & ~(g.block_height - 1); by < y_end; by += g.block_height) {
        for (uint64_t bx = x & ~(g.block_width - 1); bx < x_end; bx += g.block_width) {
            int64_t b = gs_address(psm, base, fbw, uint32_t(bx), uint32_t(by));
            first = std::min(first, b);
            last = std::max(last, b);
        }
    }
    return {first, last};
}

// Must cover what gs_clut_load reads for the same registers: 16 x 16 or 8 x 2 entries when csm is
// 0, else one row of CT16 starting at cou * 16, cov. Formats without a palette give an empty
// range.
GsBlockRange gs_clut_range(const GsTex0Wide& tex0, bool force256, const GsTexclutWide* texclut) {
    if (!gs_psm_indexed(tex0.psm)) return {int64_t(tex0.cbp), int64_t(tex0.cbp) - 1};
    bool full = force256 || clut_entries(tex0.psm) == 256;
    if (tex0.csm == 0) {
        return full ? gs_block_range(tex0.cpsm, tex0.cbp, 1, 0, 0, 16, 16)
                    : gs_block_range(tex0.cpsm, tex0.cbp, 1, 0, 0, 8, 2);
    }
    uint32_t count = full ? 256 : 16;
    if (!texclut) return gs_block_range(GS_PSM_CT16, tex0.cbp, 1, 0, 0, count, 1);
    return gs_block_range(GS_PSM_CT16, tex0.cbp, texclut->cbw, texclut->cou * 16, texclut->cov, count, 1);
}

GsBlockRange gs_texture_block_range(const GsTextureDesc& t) {
    uint32_t width = t.width ? t.width : uint32_t(1) << (t.tw & 31);
    uint32_t height = t.height ? t.height : uint32_t(1) << (t.th & 31);
    return gs_block_range(t.psm, t.base, t.fbw, 0, 0, width, height);
}

// Level 0 comes from TEX0, levels 1 to 3 from the first register and 4 to 6 from the second, so
// level 5 takes tbp2 and tbw2 of miptbp2. Above 6 the base and width of level 6 are kept, while
// the size goes on shrinking.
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

GsRegion gs_clamp_region(const GsTex0Wide& tex0, const GsClampWide& clamp) {
    GsRegion r{0, 0, uint32_t(1) << (tex0.tw & 31), uint32_t(1) << (tex0.th & 31)};
    if (clamp.wms == 2 && clamp.maxu >= clamp.minu) {
        r.u0 = clamp.minu;
        // The maximum is inclusive, and the inner min keeps the unsigned subtraction from
        // wrapping. A 256-wide texture with minu 200 and maxu 299 gives min(56, 100) = 56; with
        // minu 300 it gives 0, raised to 1 below.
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

// Holds count blocks starting at base, zeroed, with one written flag for each. Calling it again
// discards the earlier contents and flags.
void gs_memory_init(GsMemory* memory, uint32_t base, uint32_t count) {
    memory->base = base & 0x3FFF;
    memory->count = std::min(count, kGsBlocks);
    memory->bytes.assign(size_t(memory->count) * kGsBlockBytes, 0);
    memory->written.assign(memory->count, 0);
}

int64_t gs_memory_locate(const GsMemory& memory, uint64_t bit_address) {
    // The distance from the window's base wraps at 0x4000 blocks, so a window may run over the end
    // of memory: with base 0x3FFE, block 1 is the window's block 3.
    uint32_t block = uint32_t((bit_address >> 11) - memory.base) & 0x3FFF;
    if (block >= memory.count) return -1;
    // The result is a byte offset; for 4-bit pixels the caller still needs bit 2 of the bit
    // address to pick the half.
    return int64_t(block) * kGsBlockBytes + int64_t((bit_address >> 3) & 0xFF);
}

namespace {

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
        // Just the format's own bytes are stored, so a pixel narrower than its 32-bit word leaves
        // the rest of that word as it was.
        for (uint32_t i = 0; i < bits / 8; ++i) p[i] = uint8_t(value >> (8 * i));
    }
    memory->written[size_t(at / kGsBlockBytes)] = 1;
}

// Takes pixels row by row with no padding between rows and stops at the first one the data does
// not hold whole. The count returned includes pixels whose write fell outside the window.
// Coordinates wrap at 2048.
uint32_t gs_memory_upload_rect(GsMemory* memory, const GsUploadRect& rect, const uint8_t* data, uint32_t size) {
    uint32_t bits = gs_psm_bits(rect.psm);
    uint32_t written = 0;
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

uint32_t gs_rgba16_to_32(uint32_t v, const GsTexaWide& texa) {
    // Each 5-bit channel moves to the top of its byte with the low three bits zero, so 31 becomes
    // 248, not 255.
    uint32_t rgb = (v & 0x1F) << 3 | ((v >> 5) & 0x1F) << 11 | ((v >> 10) & 0x1F) << 19;
    // Bit 15 selects TA1 even for black; aem makes a pixel transparent when all 16 bits are 0.
    uint32_t alpha = (v & 0x8000) ? texa.ta1 : (texa.aem && (v & 0x7FFF) == 0) ? 0 : texa.ta0;
    return rgb | (alpha & 0xFF) << 24;
}

uint32_t gs_rgb24_to_32(uint32_t v, const GsTexaWide& texa) {
    uint32_t rgb = v & 0xFFFFFF;
    uint32_t alpha = (texa.aem && rgb == 0) ? 0 : texa.ta0;
    return rgb | (alpha & 0xFF) << 24;
}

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
    // Format 0 marks 32-bit entries, and gs_clut_lookup and gs_clut_colour choose their array by
    // it. The other array keeps its old contents.
    clut->format = wide ? 0 : read_psm;
    clut->loaded = 1;
    uint32_t offset = tex0.csa * 16;
    uint32_t count = clut_entries(tex0.psm);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t value;
        if (row_mode) {
            value = texclut ? gs_memory_read_pixel(memory, read_psm, tex0.cbp, texclut->cbw, i + texclut->cou * 16,
                                                   texclut->cov)
                            : gs_memory_read_pixel(memory, read_psm, tex0.cbp, 1, i, 0);
        } else if (count == 256) {
            // Swaps bits 3 and 4 of the index, because the 16 x 16 palette stores entries 8..15
            // and 16..23 in exchanged places: entry 8 is read at column 0, row 1 and entry 16 at
            // column 8, row 0.
            uint32_t k = (i & 0xE7) | ((i >> 1) & 8) | ((i & 8) << 1);
            value = gs_memory_read_pixel(memory, read_psm, tex0.cbp, 1, k & 15, k >> 4);
        } else {
            value = gs_memory_read_pixel(memory, read_psm, tex0.cbp, 1, i & 7, i >> 3);
        }
        if (wide) {
            // The buffer is 256 entries long for 32-bit colours and 512 for 16-bit ones, so high
            // offsets wrap: csa 31 starts at 496, which is 240 here.
            clut->entries32[(offset + i) & 0xFF] = value;
        } else {
            clut->entries16[(offset + i) & 0x1FF] = uint16_t(value);
        }
    }
}

// The index is cut to the format's range before the offset is added: T4 with csa 2 and index 0x35
// reads entry 32 + 5 = 37. The final mask must match the wrap in gs_clut_load.
uint32_t gs_clut_lookup(const GsClut& clut, uint32_t psm, uint32_t csa, uint32_t index) {
    index &= clut_entries(psm) - 1;
    index += (csa & 0xFF) * 16;
    return clut.format == 0 ? clut.entries32[index & 0xFF] : clut.entries16[index & 0x1FF];
}

uint32_t gs_clut_colour(const GsClut& clut, uint32_t psm, uint32_t csa, uint32_t index, const GsTexaWide& texa) {
    uint32_t entry = gs_clut_lookup(clut, psm, csa, index);
    // 16-bit entries are stored raw and expanded at lookup, so a change of TEXA needs no new load.
    return clut.format == 0 ? entry : gs_rgba16_to_32(entry, texa);
}

// With a nonzero csa the copy asks for all 256 entries from offset 0, so a 4-bit lookup that still
// passes csa 3 finds entries 48..63 filled.
GsTex0Wide gs_clut_source(const GsTex0Wide& tex0) {
    GsTex0Wide out = tex0;
    if (out.csa != 0) {
        out.psm = GS_PSM_T8;
        out.csa = 0;
    }
    return out;
}

// The stride counts 32-bit texels, not bytes. Without a CLUT the raw index is repeated in all four
// bytes, so a 4-bit index 10 becomes 0x0A0A0A0A and is not stretched to full range.
uint32_t gs_memory_read_texels(const GsMemory& memory, uint32_t psm, uint32_t base, uint32_t fbw, uint32_t x0,
                               uint32_t y0, uint32_t width, uint32_t height, const GsClut* clut, uint32_t csa,
                               const GsTexaWide& texa, uint32_t* output, uint32_t stride) {
    bool indexed = gs_psm_indexed(psm);
    uint32_t bits = gs_psm_bits(psm);
    for (uint32_t r = 0; r < height; ++r) {
        uint32_t* row = output + size_t(stride) * r;
        for (uint32_t c = 0; c < width; ++c) {
            uint32_t v = read_pixel_bits(memory, psm, bits, base, fbw, x0 + c, y0 + r);
            if (indexed) {
                row[c] = clut ? gs_clut_colour(*clut, psm, csa, v, texa) : v * 0x01010101u;
            } else {
                row[c] = gs_colour_to_32(psm, v, texa);
            }
        }
    }
    return height;
}

// n runs on across rows, so rows are not padded to whole bytes: a 4-bit image 3 wide starts row 1
// in the high half of byte 1. Texels beyond the data become 0, so the whole output rectangle is
// written. A palette needs an entry for each index the format can hold.
void gs_decode_linear(uint32_t psm, const uint8_t* data, uint32_t size, uint32_t width, uint32_t height,
                      const uint32_t* palette, const GsTexaWide& texa, uint32_t* output, uint32_t stride) {
    uint32_t bits = gs_psm_bits(psm);
    bool indexed = gs_psm_indexed(psm);
    uint64_t n = 0;
    for (uint32_t r = 0; r < height; ++r) {
        uint32_t* row = output + size_t(stride) * r;
        for (uint32_t c = 0; c < width; ++c, ++n) {
            uint32_t v;
            if (!packed_pixel(data, size, bits, n, &v)) {
                row[c] = 0;
            } else if (indexed) {
                row[c] = palette ? palette[v] : v * 0x01010101u;
            } else {
                row[c] = gs_colour_to_32(psm, v, texa);
            }
        }
    }
}
