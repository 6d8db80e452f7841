/*
 * Turns an RGBA image into a full chain of mipmap levels, stored one after another without gaps,
 * and measures its mean colour and alpha range. texrepl_convert picks the format, then stores a
 * level, through texrepl_compress_level or as it is, and halves it with texrepl_half_level until
 * both sides are 1. A compressed 4 x 4 block gets a colour part fitted to a line between two
 * endpoints and, for BC3, an alpha part in front. The size functions describe this same layout and
 * must stay in step with what is appended.
 */
#include "engine/texrepl/rvg_texrepl_convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Rounds channels of 0 to 255 to 5, 6 and 5 bits; the factors are 31/255 and 63/255. A larger
// input would spill into the neighbouring field, so the refit clamps its results before calling.
// White gives 31 * 2048 + 63 * 32 + 31 = 65535.
uint32_t bc_quantise(float r, float g, float b) {
    const uint32_t r5 = uint32_t(r * 0.12156863f + 0.5f);
    const uint32_t g6 = uint32_t(g * 0.24705882f + 0.5f);
    const uint32_t b5 = uint32_t(b * 0.12156863f + 0.5f);
    return r5 * 2048 + g6 * 32 + b5;
}

// Repeats the top bits in the low ones so that the ends stay exact: 31 becomes 248 + 7 = 255, and
// 16 becomes 132.
void bc_expand(uint32_t c, int out[3]) {
    const int r5 = int(c >> 11 & 31), g6 = int(c >> 5 & 63), b5 = int(c & 31);
    out[0] = r5 * 8 + r5 / 4;
    out[1] = g6 * 4 + g6 / 16;
    out[2] = b5 * 8 + b5 / 4;
}

void bc_put_block(uint8_t out[8], uint32_t c0, uint32_t c1, uint32_t indices) {
    out[0] = uint8_t(c0);
    out[1] = uint8_t(c0 >> 8);
    out[2] = uint8_t(c1);
    out[3] = uint8_t(c1 >> 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(indices >> (8 * i));
}

}  // namespace

uint32_t texrepl_block_bytes(uint32_t format) {
    switch (format) {
    case kDxgiBc1: return 8;
    case kDxgiBc2:
    case kDxgiBc3:
    case kDxgiBc7: return 16;
    default: return 0;
    }
}

uint32_t texrepl_row_pitch(uint32_t format, uint32_t width, uint32_t, uint32_t level) {
    const uint64_t wi = std::max<uint64_t>(1, uint64_t(width) >> std::min(level, 63u));
    const uint32_t block = texrepl_block_bytes(format);
    // In a block format this is a row of blocks, partial ones counted whole: a BC1 level 10 wide
    // has 3 blocks, so 24 bytes.
    return uint32_t(block ? block * ((wi + 3) / 4) : 4 * wi);
}

uint64_t texrepl_level_size(uint32_t format, uint32_t width, uint32_t height, uint32_t level) {
    const uint32_t shift = std::min(level, 63u);
    const uint64_t wi = std::max<uint64_t>(1, uint64_t(width) >> shift);
    const uint64_t hi = std::max<uint64_t>(1, uint64_t(height) >> shift);
    const uint32_t block = texrepl_block_bytes(format);
    if (block) return block * ((wi + 3) / 4) * ((hi + 3) / 4);
    return 4 * wi * hi;
}

uint64_t texrepl_data_size(uint32_t format, uint32_t width, uint32_t height, uint32_t levels) {
    uint64_t total = 0;
    // An 8 x 8 BC1 chain of 4 levels takes 32 + 8 + 8 + 8 = 56 bytes, as levels under 4 x 4 still
    // fill a block.
    for (uint32_t i = 0; i < levels; ++i) total += texrepl_level_size(format, width, height, i);
    return total;
}

// Averages 2 x 2 texels, rounded to nearest. The image needs at least one texel, for last_x would
// wrap on a zero width. An odd side above 1 loses its last column or row: 5 becomes 2, read from 0
// to 3.
RgbaImage texrepl_half_level(const RgbaImage& image) {
    RgbaImage out;
    out.width = std::max(1u, image.width / 2);
    out.height = std::max(1u, image.height / 2);
    out.pixels.resize(size_t(out.width) * out.height * 4);
    const uint32_t last_x = image.width - 1, last_y = image.height - 1;
    for (uint32_t y = 0; y < out.height; ++y) {
        const uint32_t y0 = std::min(2 * y, last_y), y1 = std::min(2 * y + 1, last_y);
        for (uint32_t x = 0; x < out.width; ++x) {
            const uint32_t x0 = std::min(2 * x, last_x), x1 = std::min(2 * x + 1, last_x);
            const uint8_t* a = &image.pixels[(size_t(y0) * image.width + x0) * 4];
            const uint8_t* b = &image.pixels[(size_t(y0) * image.width + x1) * 4];
            const uint8_t* c = &image.pixels[(size_t(y1) * image.width + x0) * 4];
            const uint8_t* d = &image.pixels[(size_t(y1) * image.width + x1) * 4];
            uint8_t* o = &out.pixels[(size_t(y) * out.width + x) * 4];
            for (int k = 0; k < 4; ++k) o[k] = uint8_t((a[k] + b[k] + c[k] + d[k] + 2) / 4);
        }
    }
    return out;
}

// The endpoints start as the outermost texels along the block's main colour axis; the loop then
// gives each texel its nearest palette entry and refits the endpoints to that choice by least
// squares, twice at most. Red, green and blue errors weigh the same.
void texrepl_bc_color_block(const uint8_t t[64], uint8_t out[8]) {
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (int j = 0; j < 16; ++j) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], int(t[4 * j + k]));
            hi[k] = std::max(hi[k], int(t[4 * j + k]));
        }
    }
    uint32_t x, y;
    if (lo[0] == hi[0] && lo[1] == hi[1] && lo[2] == hi[2]) {
        x = y = bc_quantise(float(lo[0]), float(lo[1]), float(lo[2]));
    } else {
        float sum[3] = {};
        for (int j = 0; j < 16; ++j) {
            for (int k = 0; k < 3; ++k) sum[k] += float(t[4 * j + k]);
        }
        const float mean[3] = {sum[0] * 0.0625f, sum[1] * 0.0625f, sum[2] * 0.0625f};
        float crr = 0, cgg = 0, cbb = 0, crg = 0, crb = 0, cgb = 0;
        for (int j = 0; j < 16; ++j) {
            const float r = float(t[4 * j]) - mean[0], g = float(t[4 * j + 1]) - mean[1], b = float(t[4 * j + 2]) - mean[2];
            crr += r * r;
            cgg += g * g;
            cbb += b * b;
            crg += r * g;
            crb += r * b;
            cgb += g * b;
        }
        // Power iteration on the covariance sums, starting from the diagonal of the colour box.
        // Dividing by the largest part keeps v from growing, and the break avoids a division by
        // almost zero.
        float v[3] = {float(hi[0] - lo[0]), float(hi[1] - lo[1]), float(hi[2] - lo[2])};
        for (int it = 0; it < 4; ++it) {
            const float w[3] = {crr * v[0] + crg * v[1] + crb * v[2], crg * v[0] + cgg * v[1] + cgb * v[2],
                                crb * v[0] + cgb * v[1] + cbb * v[2]};
            const float s = std::max(std::fabs(w[0]), std::max(std::fabs(w[1]), std::fabs(w[2])));
            if (s < 1e-6f) break;
            for (int k = 0; k < 3; ++k) v[k] = w[k] / s;
        }
        int low_j = 0, high_j = 0;
        float low_p = 0, high_p = 0;
        for (int j = 0; j < 16; ++j) {
            const float p = float(t[4 * j]) * v[0] + float(t[4 * j + 1]) * v[1] + float(t[4 * j + 2]) * v[2];
            if (j == 0 || p < low_p) {
                low_p = p;
                low_j = j;
            }
            if (j == 0 || p > high_p) {
                high_p = p;
                high_j = j;
            }
        }
        x = bc_quantise(float(t[4 * low_j]), float(t[4 * low_j + 1]), float(t[4 * low_j + 2]));
        y = bc_quantise(float(t[4 * high_j]), float(t[4 * high_j + 1]), float(t[4 * high_j + 2]));
    }
    for (int pass = 0;; ++pass) {
        // BC1 reads c0 > c1 as its four-colour mode; in the other order index 3 would mean
        // transparent black, so the larger value goes first whichever end it came from.
        const uint32_t c0 = std::max(x, y), c1 = std::min(x, y);
        // Equal endpoints select the three-colour mode, where index 0 is still c0 itself.
        if (c0 == c1) {
            bc_put_block(out, c0, c1, 0);
            return;
        }
        int p[4][3];
        bc_expand(c0, p[0]);
        bc_expand(c1, p[1]);
        for (int k = 0; k < 3; ++k) {
            // Entries 2 and 3 lie a third of the way in from c0 and c1: for 255 and 0 they are 511
            // / 3 = 170 and 256 / 3 = 85.
            p[2][k] = (2 * p[0][k] + p[1][k] + 1) / 3;
            p[3][k] = (p[0][k] + 2 * p[1][k] + 1) / 3;
        }
        uint32_t indices = 0;
        int index_of[16];
        for (int j = 0; j < 16; ++j) {
            int best = 0;
            int64_t best_d = 0;
            for (int i = 0; i < 4; ++i) {
                int64_t d = 0;
                for (int k = 0; k < 3; ++k) {
                    const int64_t e = int64_t(t[4 * j + k]) - p[i][k];
                    d += e * e;
                }
                if (i == 0) {
                    best_d = std::min<int64_t>(d, int64_t(1) << 30);
                } else if (d < best_d) {
                    best_d = d;
                    best = i;
                }
            }
            index_of[j] = best;
            indices |= uint32_t(best) << (2 * j);
        }
        // The third round only assigns indices, so the ones written belong to the endpoints
        // written with them.
        if (pass == 2) {
            bc_put_block(out, c0, c1, indices);
            return;
        }
        static const float kWeight[4] = {1.0f, 0.0f, 2.0f / 3.0f, 1.0f / 3.0f};
        float suu = 0, svv = 0, suv = 0, sux[3] = {}, svx[3] = {};
        for (int j = 0; j < 16; ++j) {
            const float u = kWeight[index_of[j]], w = 1.0f - u;
            suu += u * u;
            svv += w * w;
            suv += u * w;
            for (int k = 0; k < 3; ++k) {
                sux[k] += u * float(t[4 * j + k]);
                svx[k] += w * float(t[4 * j + k]);
            }
        }
        // Zero when all texels share one index: 16 texels on index 0 give suu = 16 and svv = suv =
        // 0. Two endpoints cannot be solved from that, so the current block stands.
        const float det = svv * suu - suv * suv;
        if (std::fabs(det) < 1e-4f) {
            bc_put_block(out, c0, c1, indices);
            return;
        }
        float a[3], b[3];
        for (int k = 0; k < 3; ++k) {
            a[k] = (sux[k] * svv - svx[k] * suv) / det;
            b[k] = (svx[k] * suu - sux[k] * suv) / det;
            a[k] = a[k] > 0.0f ? std::min(a[k], 255.0f) : 0.0f;
            b[k] = b[k] > 0.0f ? std::min(b[k], 255.0f) : 0.0f;
        }
        const uint32_t qa = bc_quantise(a[0], a[1], a[2]), qb = bc_quantise(b[0], b[1], b[2]);
        // Unchanged endpoints would only repeat this round, and equal ones would flatten the
        // block, so the indices at hand are stored.
        if ((qa == c0 && qb == c1) || qa == qb) {
            bc_put_block(out, c0, c1, indices);
            return;
        }
        x = qa;
        y = qb;
    }
}

// Putting the largest alpha first selects BC3's eight-value mode. When all alphas are equal the
// indices stay 0, meaning a0, and the division by a0 - a1 is never reached.
void texrepl_bc_alpha_block(const uint8_t t[64], uint8_t out[8]) {
    int a0 = 0, a1 = 255;
    for (int j = 0; j < 16; ++j) {
        a0 = std::max(a0, int(t[4 * j + 3]));
        a1 = std::min(a1, int(t[4 * j + 3]));
    }
    out[0] = uint8_t(a0);
    out[1] = uint8_t(a1);
    uint64_t bits = 0;
    if (a0 != a1) {
        for (int j = 0; j < 16; ++j) {
            // The distance from a0 in sevenths, rounded, then renumbered because BC3 keeps a1 at
            // index 1. With 200 and 60, alpha 100 gives (700 + 70) / 140 = 5, so index 6, which
            // decodes to (2 * 200 + 5 * 60) / 7 = 100.
            const int s = ((a0 - int(t[4 * j + 3])) * 7 + (a0 - a1) / 2) / (a0 - a1);
            const uint64_t index = s == 0 ? 0 : s == 7 ? 1 : uint64_t(s + 1);
            bits |= index << (3 * j);
        }
    }
    for (int i = 0; i < 6; ++i) out[2 + i] = uint8_t(bits >> (8 * i));
}

void texrepl_compress_level(const RgbaImage& image, bool has_alpha, std::vector<uint8_t>* data) {
    const uint32_t bw = (image.width + 3) / 4, bh = (image.height + 3) / 4;
    const size_t at = data->size();
    data->resize(at + size_t(bw) * bh * (has_alpha ? 16 : 8));
    uint8_t* out = data->data() + at;
    uint8_t block[64];
    for (uint32_t by = 0; by < bh; ++by) {
        for (uint32_t bx = 0; bx < bw; ++bx) {
            for (uint32_t j = 0; j < 16; ++j) {
                // Texels past the edge repeat the last column or row, so 2 x 2 and 1 x 1 levels
                // fill a block without reading outside the image.
                const uint32_t x = std::min(4 * bx + (j & 3), image.width - 1);
                const uint32_t y = std::min(4 * by + (j >> 2), image.height - 1);
                std::memcpy(block + 4 * j, &image.pixels[(size_t(y) * image.width + x) * 4], 4);
            }
            if (has_alpha) {
                texrepl_bc_alpha_block(block, out);
                out += 8;
            }
            texrepl_bc_color_block(block, out);
            out += 8;
        }
    }
}

void texrepl_convert(const RgbaImage& image, bool compress, ReplacementTexture* out) {
    const size_t n = size_t(image.width) * image.height;
    uint64_t sums[4] = {};
    uint32_t amin = 255, amax = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = &image.pixels[i * 4];
        for (int k = 0; k < 4; ++k) sums[k] += p[k];
        amin = std::min<uint32_t>(amin, p[3]);
        amax = std::max<uint32_t>(amax, p[3]);
    }
    const uint64_t count = std::max<uint64_t>(n, 1);
    // An empty image counts as opaque and returns below with no levels and no data.
    if (n == 0) amin = amax = 255;
    const uint32_t mean_alpha = uint32_t(sums[3] / count);
    out->meanColour = uint32_t(sums[0] / count) | uint32_t(sums[1] / count) << 8 | uint32_t(sums[2] / count) << 16 |
                      ((mean_alpha + 1) / 2) << 24;
    // Rounds up, so 255 becomes 128, 1 stays 1 and only 0 gives 0.
    out->alphaMin = uint8_t((amin + 1) / 2);
    out->alphaMax = uint8_t((amax + 1) / 2);
    const bool has_alpha = amin != 255;
    const bool blocks = compress && image.width % 4 == 0 && image.height % 4 == 0;
    out->format = blocks ? (has_alpha ? kDxgiBc3 : kDxgiBc1) : kDxgiRgba8;
    out->width = image.width;
    out->height = image.height;
    out->levels = 0;
    out->dataOffset = 0;
    out->data.clear();
    if (n == 0) return;
    // The bit length of the longer side is the level count: 256 gives 32 - 23 = 9, for 256 down to
    // 1. __builtin_clz is undefined for 0, so the empty image has to return first.
    out->data.reserve(size_t(texrepl_data_size(out->format, image.width, image.height,
                                               32 - uint32_t(__builtin_clz(std::max(image.width, image.height))))));
    RgbaImage next;
    const RgbaImage* level = &image;
    for (;;) {
        if (blocks) {
            texrepl_compress_level(*level, has_alpha, &out->data);
        } else {
            out->data.insert(out->data.end(), level->pixels.begin(), level->pixels.end());
        }
        ++out->levels;
        if (level->width == 1 && level->height == 1) break;
        // The half is complete before it replaces next, so level may point at next while it is
        // being read.
        next = texrepl_half_level(*level);
        level = &next;
    }
}
