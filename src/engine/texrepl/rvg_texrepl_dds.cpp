/*
 * Checks a DDS file's header and sorts the file into one of three results: refused with a reason,
 * unpacked to an RGBA image, or kept whole as a texture whose data begins past the header.
 * Accepted 24-bit files, and uncompressed ones larger than 1 x 1 with a single level, are
 * unpacked; the others keep their stored bytes. For those the alpha range comes from level 0, read
 * from the texels or, through texrepl_block_alpha_range, from block endpoints without decoding
 * colours.
 */
#include "engine/texrepl/rvg_texrepl_dds.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kDdsMagic = 0x20534444u;  // "DDS "
constexpr uint32_t kFlagAlpha = 1, kFlagFourCc = 4, kFlagRgb = 0x40;

uint32_t dds_word(const std::vector<uint8_t>& f, size_t at) {
    uint32_t v;
    std::memcpy(&v, f.data() + at, 4);
    return v;
}

constexpr uint32_t dds_fourcc(const char* s) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// The format a DX10 header's DXGI number stands for; 0 for one not taken.
uint32_t dx10_format(uint32_t dxgi) {
    // The sRGB numbers (29, 72, 75, 78, 91, 93, 99) fold onto the plain format, so that
    // distinction is dropped here.
    switch (dxgi) {
    case 28: case 29: return kDxgiRgba8;
    case 71: case 72: return kDxgiBc1;
    case 74: case 75: return kDxgiBc2;
    case 77: case 78: return kDxgiBc3;
    case 87: case 91: return kDxgiBgra8;
    case 88: case 93: return kDxgiBgrx8;
    case 98: case 99: return kDxgiBc7;
    default: return 0;
    }
}

// Bits [at, at + n) of a 16-byte block, the lowest bit first.
uint32_t dds_bits(const uint8_t* b, uint32_t at, uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v |= uint32_t(b[(at + i) >> 3] >> ((at + i) & 7) & 1) << i;
    return v;
}

// A value of n bits widened to 8 by repeating its top bits.
uint32_t dds_widen(uint32_t v, uint32_t n) { return (v << (8 - n)) | (v >> (2 * n - 8)); }

}  // namespace

// Gives bounds in 0 to 255, not the exact range: endpoints count even if no texel uses them, and
// interpolated values cannot pass beyond them.
void texrepl_block_alpha_range(uint32_t format, const uint8_t* blocks, size_t bytes, uint8_t* alpha_min,
                               uint8_t* alpha_max) {
    const size_t size = format == kDxgiBc1 ? 8 : 16;
    uint32_t lo = 255, hi = 0;
    const size_t count = bytes / size;
    auto take = [&](uint32_t v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    };
    for (size_t n = 0; n < count; ++n) {
        const uint8_t* b = blocks + n * size;
        if (format == kDxgiBc1) {
            hi = 255;
            const uint32_t c0 = b[0] | b[1] << 8, c1 = b[2] | b[3] << 8;
            // Only with c0 <= c1 does BC1 have a transparent entry, index 3; otherwise all four
            // are opaque.
            if (c0 <= c1) {
                for (uint32_t j = 0; j < 16; ++j) {
                    if ((b[4 + j / 4] >> (2 * (j & 3)) & 3) == 3) lo = 0;
                }
            }
        } else if (format == kDxgiBc2) {
            for (uint32_t j = 0; j < 16; ++j) take((b[j / 2] >> (4 * (j & 1)) & 15) * 17);
        } else if (format == kDxgiBc3) {
            take(b[0]);
            take(b[1]);
            // In this order BC3 makes index 6 mean 0 and index 7 mean 255, which may lie outside
            // the two endpoints.
            if (b[0] <= b[1]) {
                for (uint32_t j = 0; j < 16; ++j) {
                    const uint32_t index = dds_bits(b + 2, 3 * j, 3);
                    if (index == 6) lo = 0;
                    if (index == 7) hi = 255;
                }
            }
        } else if (format == kDxgiBc7) {
            uint32_t mode = 8;
            // A BC7 mode is the position of the lowest set bit; modes 0 to 3 store no alpha and
            // decode as opaque.
            for (uint32_t m = 0; m < 8; ++m) {
                if (b[0] >> m & 1) {
                    mode = m;
                    break;
                }
            }
            if (mode <= 3) {
                hi = 255;
            } else if (mode == 4 || mode == 5) {
                const uint32_t rotation = mode == 4 ? dds_bits(b, 5, 2) : dds_bits(b, 6, 2);
                // A rotation swaps alpha with a colour channel after decoding, so the real alpha
                // endpoints sit where red, green or blue (1, 2, 3) is stored.
                if (rotation == 0) {
                    const uint32_t n_bits = mode == 4 ? 6 : 8, at = mode == 4 ? 38 : 50;
                    // A 6-bit endpoint of 32 widens to 128 | 2 = 130; 8-bit ones pass unchanged.
                    take(dds_widen(dds_bits(b, at, n_bits), n_bits));
                    take(dds_widen(dds_bits(b, at + n_bits, n_bits), n_bits));
                } else {
                    const uint32_t n_bits = mode == 4 ? 5 : 7;
                    // Colours start at bit 8, two endpoints to a channel: 8, 18, 28 with mode 4's
                    // 5 bits, and 8, 22, 36 with mode 5's 7 bits.
                    const uint32_t at = mode == 4 ? 10 * rotation - 2 : 14 * rotation - 6;
                    take(dds_widen(dds_bits(b, at, n_bits), n_bits));
                    take(dds_widen(dds_bits(b, at + n_bits, n_bits), n_bits));
                }
            } else if (mode == 6) {
                // A separately stored bit becomes the endpoint's lowest, 7 + 1 = 8 bits; mode 7
                // below does the same with 5 + 1 = 6.
                take(dds_widen(dds_bits(b, 49, 7) << 1 | dds_bits(b, 63, 1), 8));
                take(dds_widen(dds_bits(b, 56, 7) << 1 | dds_bits(b, 64, 1), 8));
            } else if (mode == 7) {
                for (uint32_t e = 0; e < 4; ++e) take(dds_widen(dds_bits(b, 74 + 5 * e, 5) << 1 | dds_bits(b, 94 + e, 1), 6));
            } else {
                lo = 0;
                hi = 255;
            }
        }
    }
    // With nothing measured lo is still above hi; the full range then rules out no alpha value.
    if (count == 0 || lo > hi) {
        lo = 0;
        hi = 255;
    }
    *alpha_min = uint8_t(lo);
    *alpha_max = uint8_t(hi);
}

// A reason is set before the test it explains, so it has meaning only with kDdsRefused; otherwise
// it is just the last one set. The file is emptied only with kDdsAsStored, and texture and image
// are each written only in their own result.
int texrepl_dds_parse(std::vector<uint8_t>* file, ReplacementTexture* texture, RgbaImage* image, const char** reason) {
    const std::vector<uint8_t>& f = *file;
    *reason = "not a .dds file";
    if (f.size() < 128 || dds_word(f, 0) != kDdsMagic || dds_word(f, 4) != 124) return kDdsRefused;
    *reason = "a cube map or a volume";
    if (dds_word(f, 112) & (0x200u | 0x200000u)) return kDdsRefused;
    *reason = "its size";
    const uint32_t height = dds_word(f, 12), width = dds_word(f, 16);
    if (width == 0 || height == 0 || width > 8192 || height > 8192) return kDdsRefused;
    *reason = "its pixel format";
    const uint32_t flags = dds_word(f, 80);
    uint32_t format = 0;
    bool rgb24 = false;
    size_t header = 128;
    if (flags & kFlagFourCc) {
        const uint32_t code = dds_word(f, 84);
        if (code == dds_fourcc("DX10")) {
            if (f.size() < 148 || dds_word(f, 132) != 3 || dds_word(f, 140) > 1) return kDdsRefused;
            format = dx10_format(dds_word(f, 128));
            header = 148;
        } else if (code == dds_fourcc("DXT1")) {
            format = kDxgiBc1;
        } else if (code == dds_fourcc("DXT2") || code == dds_fourcc("DXT3")) {
            format = kDxgiBc2;
        } else if (code == dds_fourcc("DXT4") || code == dds_fourcc("DXT5")) {
            format = kDxgiBc3;
        }
        if (format == 0) return kDdsRefused;
    } else {
        if (!(flags & kFlagRgb)) return kDdsRefused;
        const uint32_t bpp = dds_word(f, 88), r = dds_word(f, 92), g = dds_word(f, 96), b = dds_word(f, 100), a = dds_word(f, 104);
        // Without both the flag and the mask the fourth byte is not alpha: blue-first files then
        // count as opaque, and red-first ones are refused.
        const bool alpha = (flags & kFlagAlpha) && a == 0xFF000000u;
        if (bpp == 32 && r == 0xFF0000u && g == 0xFF00u && b == 0xFFu) {
            format = alpha ? kDxgiBgra8 : kDxgiBgrx8;
        } else if (bpp == 32 && r == 0xFFu && g == 0xFF00u && b == 0xFF0000u && alpha) {
            format = kDxgiRgba8;
        } else if (bpp == 24 && r == 0xFF0000u && g == 0xFF00u && b == 0xFFu) {
            rgb24 = true;
        } else {
            return kDdsRefused;
        }
    }
    // Counts the levels down to 1 x 1: for 8 x 4, 8 >> 4 is the first zero, so 4. A header that
    // asks for more is cut to this, and its 0 counts as 1.
    uint32_t most = 1;
    while ((std::max(width, height) >> most) != 0) ++most;
    const uint32_t levels = std::min(std::max(1u, dds_word(f, 28)), most);
    const uint32_t block = texrepl_block_bytes(format);
    *reason = "a block-compressed file's width and height must be multiples of 4";
    if (block && (width % 4 || height % 4)) return kDdsRefused;
    *reason = "it is cut short";
    // The format list has no 24-bit entry, and a lone uncompressed level lacks mipmaps; both go
    // out as RGBA, the form texrepl_convert builds a chain from. Further levels in a 24-bit file
    // are not read.
    const bool unpack = rgb24 || (!block && levels == 1 && (width > 1 || height > 1));
    if (unpack) {
        const size_t texel = rgb24 ? 3 : 4;
        const size_t bytes = size_t(width) * height * texel;
        if (f.size() - header < bytes) return kDdsRefused;
        image->width = width;
        image->height = height;
        image->pixels.resize(size_t(width) * height * 4);
        const uint8_t* in = f.data() + header;
        uint8_t* out = image->pixels.data();
        for (size_t i = 0, n = size_t(width) * height; i < n; ++i, in += texel, out += 4) {
            if (format == kDxgiRgba8) {
                std::memcpy(out, in, 4);
            } else {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                // rgb24 is tested first because in[3] would then be the next texel's byte or, at
                // the last texel, could lie past the end.
                out[3] = rgb24 || format == kDxgiBgrx8 ? 255 : in[3];
            }
        }
        return kDdsUnpacked;
    }
    const uint64_t data = texrepl_data_size(format, width, height, levels);
    if (f.size() - header < data) return kDdsRefused;
    uint8_t lo = 255, hi = 255;
    const uint8_t* level0 = f.data() + header;
    const uint64_t level0_size = texrepl_level_size(format, width, height, 0);
    if (block) {
        texrepl_block_alpha_range(format, level0, size_t(level0_size), &lo, &hi);
    } else if (format != kDxgiBgrx8) {
        lo = 255;
        hi = 0;
        for (uint64_t i = 3; i < level0_size; i += 4) {
            lo = std::min(lo, level0[i]);
            hi = std::max(hi, level0[i]);
        }
    }
    texture->format = format;
    texture->width = width;
    texture->height = height;
    texture->levels = levels;
    // No mean is measured on this path, so the field is 0 whatever the colours.
    texture->meanColour = 0;
    texture->alphaMin = uint8_t((lo + 1) / 2);
    texture->alphaMax = uint8_t((hi + 1) / 2);
    texture->dataOffset = header;
    // The buffer moves whole, header included, so dataOffset has to skip the header.
    texture->data = std::move(*file);
    file->clear();
    return kDdsAsStored;
}
