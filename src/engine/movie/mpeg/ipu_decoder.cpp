/*
 * Decodes one "ipum" picture from memory into RGBA. ipu_decode checks the header, copies the coded
 * bytes into a zero-padded buffer and walks the macroblocks in order; for each one readBlock
 * parses six blocks of coefficients, placeBlock turns them into samples, and the colour conversion
 * writes the pixels. IpuState carries the bit position, DC predictors and quantiser scale from one
 * macroblock to the next, so an error ends the picture: there is no point at which decoding could
 * pick up again.
 */
#include "engine/movie/mpeg/ipu_decoder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/log/log.h"
#include "engine/movie/mpeg/ipu_colour.h"
#include "engine/movie/mpeg/mpeg_bits.h"
#include "engine/movie/mpeg/mpeg_tables.h"

namespace {

struct IpuState {
    const mpeg_tables* t;
    mpeg2_bits bits;
    int precision = 0;
    bool mpeg1 = false;
    int table = 0;
    const uint8_t* scan = nullptr;
    // Running DC predictors for luma, Cb and Cr, in coded units before the precision is scaled
    // away.
    int dc[3] = {};
    // No real scale is -1, so the first setScale always fills the products.
    int scale = -1;
    uint16_t products[64] = {};
    // Must be all zero when readBlock starts, because only coded positions are written; placeBlock
    // clears it again.
    int16_t block[64] = {};
    uint8_t y[256], cb[64], cr[64];
    ipu_result* result;
};

void fail(IpuState& s, const char* message) {
    // The first message is kept, and an empty one is what ipu_decode reports as success.
    if (!s.result->message[0]) std::snprintf(s.result->message, sizeof s.result->message, "%s", message);
}

void setScale(IpuState& s, bool nonLinear, int code) {
    // Linear codes are doubled, so code 5 means a scale of 10.
    const int scale = nonLinear ? s.t->non_linear_scale[code & 31] : 2 * (code & 31);
    if (scale == s.scale) return;
    s.scale = scale;
    for (int i = 0; i < 64; ++i) s.products[i] = uint16_t(s.t->default_intra[i] * scale);
}

// One intra block into s.block; false on a coding error.
bool readBlock(IpuState& s, int index) {
    mpeg2_bits& b = s.bits;
    // Blocks 0 to 3 are luma; 4 and 5 are Cb and Cr, with predictors 1 and 2.
    const int cc = index < 4 ? 0 : index - 3;
    const mpeg_vlc& e = cc == 0 ? mpeg_vlc_lookup(s.t->dc_lum, 9, b.peek()) : mpeg_vlc_lookup(s.t->dc_chrom, 10, b.peek());
    if (!e.length) return false;
    b.skip(e.length);
    const int size = e.value;
    int diff = 0;
    if (size) {
        const int v = int(b.read(size));
        // A clear top bit marks a negative difference: with size 3, the bits 101 stay 5, while 010
        // becomes 2 - 8 + 1 = -5.
        diff = v < (1 << (size - 1)) ? v - (1 << size) + 1 : v;
    }
    s.dc[cc] += diff;
    // Precision 0 multiplies by 8, precision 3 by 1, so the block's DC has the same scale for
    // every precision.
    const int64_t dc = int64_t(s.dc[cc]) * (1 << (3 - s.precision));
    s.block[0] = int16_t(std::clamp<int64_t>(dc, -2048, 2047));
    int sum = s.block[0];
    for (int pos = 1;;) {
        const uint32_t window = b.peek();
        const mpeg_dct_vlc& c = mpeg_dct_lookup(*s.t, s.table, window);
        if (!c.length) return false;
        b.skip(c.length);
        if (c.run == mpeg_run_end) break;
        int run, level;
        bool negative;
        if (c.run == mpeg_run_escape) {
            run = int(b.read(6));
            if (s.mpeg1) {
                // An 8-bit level, where 0 and 128 announce a second byte for larger ones: 0 then
                // 200 is 200, 128 then 56 is 56 - 256 = -200.
                int v = int(b.read(8));
                if (v == 0) v = int(b.read(8));
                else if (v == 128) v = int(b.read(8)) - 256;
                else if (v > 128) v -= 256;
                if (v == 0) return false;
                negative = v < 0;
                level = negative ? -v : v;
            } else {
                // A 12-bit two's complement level: 4090 means -6. The values 0 and 2048 are not
                // allowed.
                int v = int(b.read(12));
                if (v == 0 || v == 2048) return false;
                if (v > 2048) v -= 4096;
                negative = v < 0;
                level = negative ? -v : v;
            }
        } else {
            run = c.run;
            level = c.level;
            negative = b.read(1) != 0;
        }
        pos += run;
        // Must come before the scan lookup: a run in damaged data can carry pos past the table's
        // 64 entries.
        if (pos > 63 || b.overrun()) return false;
        const int raster = s.scan[pos];
        int m = level * s.products[raster];
        // The sign is applied after the shift, so values round towards zero: level 3 with product
        // 40 gives 120 >> 4 = 7, or -7.
        int value = m >> 4;
        // MPEG-1 makes every non-zero value odd by moving it towards zero: 8 becomes 7, and 7
        // stays. The test on m keeps a zero at zero.
        if (s.mpeg1 && m > 15) value = (value - 1) | 1;
        if (negative) value = -value;
        value = std::clamp(value, -2048, 2047);
        s.block[raster] = int16_t(value);
        sum += value;
        ++pos;
    }
    // MPEG-2's mismatch control: an even coefficient sum is made odd by flipping the lowest bit of
    // the last coefficient.
    if (!s.mpeg1 && !(sum & 1)) s.block[63] = int16_t(s.block[63] ^ 1);
    return !b.overrun();
}

void placeBlock(IpuState& s, int index, bool fieldDct) {
    uint8_t* dst;
    int stride;
    if (index < 4) {
        if (fieldDct) {
            // With field DCT, blocks 0 and 1 fill the even rows and blocks 2 and 3 the odd ones,
            // hence the start one row (16) down and the doubled stride.
            dst = s.y + (index >> 1) * 16 + (index & 1) * 8;
            stride = 32;
        } else {
            dst = s.y + (index >> 1) * 128 + (index & 1) * 8;
            stride = 16;
        }
    } else {
        dst = index == 4 ? s.cb : s.cr;
        stride = 8;
    }
    // A block with DC alone is flat, so the transform can be skipped: 1024 gives (1024 + 4) >> 3 =
    // 128 everywhere.
    bool dcOnly = true;
    for (int i = 1; i < 64 && dcOnly; ++i) dcOnly = s.block[i] == 0;
    int16_t samples[64];
    if (dcOnly) {
        std::fill(samples, samples + 64, int16_t((s.block[0] + 4) >> 3));
    } else {
        idct_8x8(s.block, samples);
    }
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) dst[r * stride + c] = uint8_t(std::clamp<int>(samples[r * 8 + c], 0, 255));
    // Restores the zeroed block that the next readBlock relies on.
    std::memset(s.block, 0, sizeof s.block);
}

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

bool ipu_decode(const uint8_t* picture, int64_t length, uint8_t* destination, ptrdiff_t destination_stride,
                bool macroblock_order, uint8_t alpha, ipu_result* result, size_t destination_size) {
    *result = ipu_result{};
    IpuState s;
    s.result = result;
    const bool lengthKnown = length >= 0;
    // With a length of -1 no size is checked, so the caller must vouch for the header and the
    // coded bytes it announces.
    if (!picture || (lengthKnown && length <= 16) || std::memcmp(picture, "ipum", 4) != 0) {
        fail(s, "not an ipum picture");
        return false;
    }
    const uint32_t dataSize = le32(picture + 4);
    const int width = picture[8] | picture[9] << 8, height = picture[10] | picture[11] << 8;
    if (width <= 0 || height <= 0 || width % 16 || height % 16) {
        fail(s, "not an ipum picture");
        return false;
    }
    const size_t rowBytes = size_t(width) * 4;
    if (destination_stride == 0) destination_stride = ptrdiff_t(rowBytes);
    if (macroblock_order) {
        // Macroblocks that an error leaves undecoded then show as zero bytes, alpha included.
        std::memset(destination, 0, std::min(destination_size, rowBytes * size_t(height)));
    } else {
        for (int r = 0; r < height && size_t(r) * size_t(destination_stride) + rowBytes <= destination_size; ++r)
            std::memset(destination + size_t(r) * size_t(destination_stride), 0, rowBytes);
    }
    // The coded data, with zero bytes behind it for the bit reader.
    uint64_t coded = dataSize > 0 ? uint64_t(dataSize) - 1 : 0;
    // The coded data starts after 16 header bytes and one settings byte, which dataSize counts as
    // well. A length of 100 therefore leaves at most 83 bytes.
    if (lengthKnown) coded = length < 18 ? 0 : std::min<uint64_t>(coded, uint64_t(length) - 17);
    if (coded > (uint64_t(1) << 31)) coded = 0;
    std::vector<uint8_t> data(size_t(coded) + 256, 0);
    if (coded) std::memcpy(data.data(), picture + 17, size_t(coded));
    const uint8_t settings = (lengthKnown && length < 17) ? 0 : picture[16];
    s.t = &mpeg2_tables();
    s.bits.data = data.data();
    s.bits.length = coded * 8;
    s.precision = settings & 3;
    s.mpeg1 = (settings & 0x80) != 0;
    s.table = ((settings & 0x20) && !s.mpeg1) ? 1 : 0;
    s.scan = s.t->scan[(settings & 0x10) ? 1 : 0];
    const bool nonLinear = (settings & 0x40) != 0;
    const bool dctTypeBit = (settings & 4) != 0;
    // The predictors restart at mid-grey: precision 0 gives 128, which readBlock scales to 1024, a
    // sample value of 128.
    const auto resetDc = [&] { s.dc[0] = s.dc[1] = s.dc[2] = 1 << (s.precision + 7); };
    resetDc();
    setScale(s, nonLinear, 1);
    const int mbw = width / 16, mbh = height / 16;
    for (int mb = 0; mb < mbw * mbh; ++mb) {
        mpeg2_bits& b = s.bits;
        // A 1 keeps the current scale, 01 brings a new 5-bit scale code, and 00 is an error.
        if (b.read(1)) {
        } else if (b.read(1)) {
            setScale(s, nonLinear, int(b.read(5)));
        } else {
            fail(s, "bad macroblock_type");
            break;
        }
        const bool fieldDct = dctTypeBit && b.read(1);
        bool ok = true;
        for (int i = 0; i < 6 && ok; ++i) {
            ok = readBlock(s, i);
            if (ok) placeBlock(s, i, fieldDct);
        }
        if (!ok) {
            std::memset(s.block, 0, sizeof s.block);
            fail(s, "block VLC error");
            break;
        }
        const int mx = mb % mbw, my = mb / mbw;
        uint8_t* at;
        ptrdiff_t stride;
        if (macroblock_order) {
            if ((size_t(mb) + 1) * 1024 > destination_size) {
                fail(s, "picture bigger than its buffer");
                break;
            }
            at = destination + size_t(mb) * 1024;
            stride = 64;
        } else {
            // The offset just past the macroblock's last pixel: with a stride of 128, the second
            // macroblock of the first row ends at 15 x 128 + 64 + 64 = 2048.
            const size_t last = size_t(my * 16 + 15) * size_t(destination_stride) + size_t(mx * 64) + 64;
            if (last > destination_size) {
                fail(s, "picture bigger than its buffer");
                break;
            }
            at = destination + size_t(my * 16) * size_t(destination_stride) + size_t(mx) * 64;
            stride = destination_stride;
        }
        ipu_blocks_to_pixels(s.y, 16, s.cb, s.cr, 8, 16, 16, at, stride, alpha);
        ++result->macroblocks;
        // No address increment is read after the last macroblock.
        if (mb == mbw * mbh - 1) break;
        int increment = 0;
        bool bad = false;
        for (int guard = 0;; ++guard) {
            // The top 11 bits pick the code. An escape adds 33 and reads on, so an escape followed
            // by 2 makes 35; the guard ends endless runs of escapes or stuffing.
            const mpeg_vlc& e = s.t->mba[b.peek() >> 21];
            if (!e.length || guard > 4096) {
                bad = true;
                break;
            }
            b.skip(e.length);
            if (e.value == mpeg_mba_escape) increment += 33;
            else if (e.value != mpeg_mba_stuffing) {
                increment += e.value;
                break;
            }
        }
        if (bad || b.overrun()) {
            fail(s, "picture ends early");
            break;
        }
        // Any other increment only resets the predictors; the position still moves on by one
        // macroblock.
        if (increment != 1) resetDc();
    }
    return result->message[0] == 0;
}

int32_t ipu_decode_picture_length(uint8_t* destination, int64_t length, const uint8_t* picture) {
    ipu_result r;
    // No buffer size is known here, so destination must hold 1024 bytes for each macroblock of the
    // header's size.
    if (ipu_decode(picture, length, destination, 0, true, 0x80, &r, SIZE_MAX)) return 0;
    log_printf("ipu: picture not decoded (%s, %d macroblocks)\n", r.message, r.macroblocks);
    return -1;
}

int32_t ipu_decode_picture(uint8_t* destination, const uint8_t* picture) {
    return ipu_decode_picture_length(destination, -1, picture);
}
