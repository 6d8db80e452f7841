/*
 * Searches by brute force for the ADPCM block that decodes closest to 28 samples: each permitted
 * filter and shift pair is run through a model of the decoder, and the pair with the least squared
 * error wins. Prediction starts from decoded values and not from the input, so the encoder and the
 * decoder stay in step. The two decoded samples in history carry over from block to block, so
 * blocks must be encoded in playing order.
 */
#include "tools/adpcm/adpcm_encoder.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kFilters[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

int32_t clamp16(int32_t v) {
    return std::clamp(v, -32768, 32767);
}

// Encodes with one filter and shift; gives the squared error and fills nibbles and the history.
int64_t try_encode(const int16_t* in, int filter, int shift, uint8_t* nibbles, int32_t history[2]) {
    int32_t s1 = history[0], s2 = history[1];
    int64_t error = 0;
    for (int i = 0; i < 28; ++i) {
        int32_t predicted = (s1 * kFilters[filter][0] + s2 * kFilters[filter][1] + 32) >> 6;
        int64_t residual = int64_t(in[i]) - predicted;
        // The decoder gives n * 4096 >> shift: pick the nearest n in -8..7.
        int64_t scaled = residual * (int64_t(1) << shift);
        // Halves round away from zero, with the negative side mirrored because division truncates.
        // At shift 0 a residual of 6144 gives (6144 + 2048) / 4096 = 2.
        int64_t n = scaled >= 0 ? (scaled + 2048) / 4096 : -((-scaled + 2048) / 4096);
        n = std::clamp<int64_t>(n, -8, 7);
        // The nibble goes to the top of the word so that the right shift extends its sign: n = -1
        // gives -4096 at shift 0 and -1 at shift 12.
        int32_t decoded = clamp16((int32_t(uint32_t(n) << 28) >> (16 + shift)) + predicted);
        error += (int64_t(in[i]) - decoded) * (int64_t(in[i]) - decoded);
        nibbles[i] = uint8_t(n & 0x0F);
        s2 = s1;
        s1 = decoded;
    }
    history[0] = s1;
    history[1] = s2;
    return error;
}

}  // namespace

void adpcm_encode_block(const int16_t* samples28, uint8_t* block16, int32_t history[2], int filter, int shift,
                        uint8_t flags) {
    int64_t best = -1;
    int best_filter = 0, best_shift = 0;
    uint8_t best_nibbles[28] = {};
    int32_t best_history[2] = {};
    for (int f = 0; f < 5; ++f) {
        if (filter >= 0 && f != filter) continue;
        for (int s = 0; s <= 12; ++s) {
            if (shift >= 0 && s != shift) continue;
            uint8_t nibbles[28];
            int32_t h[2] = {history[0], history[1]};
            int64_t error = try_encode(samples28, f, s, nibbles, h);
            // A negative best means nothing has been tried yet; on a tie the earlier pair stays.
            if (best < 0 || error < best) {
                best = error;
                best_filter = f;
                best_shift = s;
                std::memcpy(best_nibbles, nibbles, sizeof nibbles);
                best_history[0] = h[0];
                best_history[1] = h[1];
            }
        }
    }
    block16[0] = uint8_t(best_filter << 4 | best_shift);
    block16[1] = flags;
    for (int i = 0; i < 14; ++i) block16[2 + i] = uint8_t(best_nibbles[2 * i] | best_nibbles[2 * i + 1] << 4);
    history[0] = best_history[0];
    history[1] = best_history[1];
}

std::vector<uint8_t> adpcm_encode(const int16_t* samples, size_t count) {
    // Rounds up: 29 samples give 56 / 28 = 2 blocks, and no samples give an empty result.
    size_t blocks = (count + 27) / 28;
    std::vector<uint8_t> out(blocks * 16);
    int32_t history[2] = {0, 0};
    for (size_t b = 0; b < blocks; ++b) {
        int16_t in[28] = {};
        for (size_t i = 0; i < 28 && b * 28 + i < count; ++i) in[i] = samples[b * 28 + i];
        adpcm_encode_block(in, &out[b * 16], history);
    }
    return out;
}
