// The vector kernels of the voice renderer, kept apart from the plain code in spu2_voice.cpp that
// says what they compute: the blocks of many voices decoded side by side, and the interpolation
// eight frames at a time (SSE2, or AVX2 chosen at run time). Every kernel gives exactly
// what the plain code gives.
#include "engine/sound/native/spu2_voice_simd.h"

#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace spu2 {
namespace {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define SPU2_WIDE_VECTORS 1
bool g_wide_allowed = true;

// The wide kernels also use the bit-field instructions every processor with AVX2 has in practice.
bool wide_vectors() {
    static const bool supported =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    return supported && g_wide_allowed;
}

#endif

#if defined(__SSE2__)
// Two 8-byte rows in one register.
inline __m128i load_rows(const void* low, const void* high) {
    return _mm_castps_si128(_mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(static_cast<const __m128i*>(low))),
                                         static_cast<const __m64*>(high)));
}

// The interpolation table's rows 16 bytes apart, so that a position's row starts at its bits
// 4..11 taken as a byte offset.
struct spaced_table {
    alignas(16) int16_t rows[256][8];
    explicit spaced_table(const int16_t (*table)[4]) : rows{} {
        for (int p = 0; p < 256; ++p) {
            for (int k = 0; k < 4; ++k) rows[p][k] = table[p][k];
        }
    }
};

// Rows of eight int16 into columns.
inline void transpose8(const __m128i* in, __m128i* out) {
    const __m128i a0 = _mm_unpacklo_epi16(in[0], in[1]), a1 = _mm_unpackhi_epi16(in[0], in[1]);
    const __m128i a2 = _mm_unpacklo_epi16(in[2], in[3]), a3 = _mm_unpackhi_epi16(in[2], in[3]);
    const __m128i a4 = _mm_unpacklo_epi16(in[4], in[5]), a5 = _mm_unpackhi_epi16(in[4], in[5]);
    const __m128i a6 = _mm_unpacklo_epi16(in[6], in[7]), a7 = _mm_unpackhi_epi16(in[6], in[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    out[0] = _mm_unpacklo_epi64(b0, b4);
    out[1] = _mm_unpackhi_epi64(b0, b4);
    out[2] = _mm_unpacklo_epi64(b1, b5);
    out[3] = _mm_unpackhi_epi64(b1, b5);
    out[4] = _mm_unpacklo_epi64(b2, b6);
    out[5] = _mm_unpackhi_epi64(b2, b6);
    out[6] = _mm_unpacklo_epi64(b3, b7);
    out[7] = _mm_unpackhi_epi64(b3, b7);
}

// A block's nibbles scaled to 16 bits, at [4 + i] for sample i; [0..3] hold the header's and
// are not used.
inline void block_scaled(const uint8_t* block, int16_t* scaled) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    const __m128i low_nibbles = _mm_set1_epi8(0x0F);
    const __m128i lo = _mm_and_si128(raw, low_nibbles);
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(raw, 4), low_nibbles);
    const __m128i in_order[2] = {_mm_unpacklo_epi8(lo, hi), _mm_unpackhi_epi8(lo, hi)};
    const __m128i zero = _mm_setzero_si128();
    // The count straight from the loaded block (the low nibble of byte 0, the rest masked off).
    const __m128i shift = _mm_and_si128(raw, _mm_cvtsi32_si128(0x0F));
    for (int h = 0; h < 2; ++h) {
        // The nibble in the top four bits of 16, shifted right arithmetically: n x 4096 >> shift.
        const __m128i parts[2] = {_mm_unpacklo_epi8(zero, in_order[h]), _mm_unpackhi_epi8(zero, in_order[h])};
        for (int q = 0; q < 2; ++q) {
            _mm_store_si128(reinterpret_cast<__m128i*>(scaled + 16 * h + 8 * q),
                            _mm_sra_epi16(_mm_slli_epi16(parts[q], 4), shift));
        }
    }
}

// The filter over one block in each of sixteen lanes: scaled nibbles and coefficients per lane,
// the lanes' history, and the samples out by step. A step's nibble term, scaled x 64 + 32 (the
// filter's rounding folded in), is one multiply-add of (scaled, 1) pairs by (64, 32).
void decode_steps(const int16_t (*scaled)[32], const int16_t* coefficients, const int16_t* s1, const int16_t* s2,
                  int16_t (*out)[32], int first) {
    constexpr int kSets = 2;
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i term = _mm_set1_epi32(32 << 16 | 64);
    // Each set of eight lanes is its own chain; two sets hide each other's latency.
    __m128i coef[kSets][2], newest[kSets], pairs[kSets][2];
    for (int g = 0; g < kSets; ++g) {
        coef[g][0] = _mm_load_si128(reinterpret_cast<const __m128i*>(coefficients + 16 * g));
        coef[g][1] = _mm_load_si128(reinterpret_cast<const __m128i*>(coefficients + 16 * g + 8));
        newest[g] = _mm_load_si128(reinterpret_cast<const __m128i*>(s1 + 8 * g));
        const __m128i before = _mm_load_si128(reinterpret_cast<const __m128i*>(s2 + 8 * g));
        pairs[g][0] = _mm_unpacklo_epi16(newest[g], before);
        pairs[g][1] = _mm_unpackhi_epi16(newest[g], before);
    }
    for (int c = 0; c < 32; c += 8) {
        // Columns c..c+7 of each set's eight rows, step by step; the first four are the header's.
        __m128i steps[kSets][8];
        for (int g = 0; g < kSets; ++g) {
            __m128i rows[8];
            for (int u = 0; u < 8; ++u) rows[u] = _mm_load_si128(reinterpret_cast<const __m128i*>(scaled[8 * g + u] + c));
            transpose8(rows, steps[g]);
        }
        for (int u = c == 0 ? 4 : 0; u < 8; ++u) {
            for (int g = 0; g < kSets; ++g) {
                const __m128i ta = _mm_madd_epi16(_mm_unpacklo_epi16(steps[g][u], ones), term);
                const __m128i tb = _mm_madd_epi16(_mm_unpackhi_epi16(steps[g][u], ones), term);
                const __m128i xa = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pairs[g][0], coef[g][0]), ta), 6);
                const __m128i xb = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pairs[g][1], coef[g][1]), tb), 6);
                const __m128i sample = _mm_packs_epi32(xa, xb);
                _mm_store_si128(reinterpret_cast<__m128i*>(out[c + u - 4] + first + 8 * g), sample);
                pairs[g][0] = _mm_unpacklo_epi16(sample, newest[g]);
                pairs[g][1] = _mm_unpackhi_epi16(sample, newest[g]);
                newest[g] = sample;
            }
        }
    }
}

#if defined(SPU2_WIDE_VECTORS)
// The same for all 32 lanes with AVX2: two sets of eight lanes in each register (the
// multiply-adds, packs and unpacks work within each half, so the lanes stay where they were),
// and two registers as two chains that hide each other's latency.
__attribute__((target("avx2"))) void decode_steps_wide(const int16_t (*scaled)[32], const int16_t* coefficients,
                                                      const int16_t* s1, const int16_t* s2, int16_t (*out)[32]) {
#define halves(low, high)                                                                                       \
    _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),    \
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1)
    constexpr int kChains = 2;
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i term = _mm256_set1_epi32(32 << 16 | 64);
    __m256i coef_a[kChains], coef_b[kChains], newest[kChains], pairs_a[kChains], pairs_b[kChains];
    for (int h = 0; h < kChains; ++h) {
        const int16_t* co = coefficients + 32 * h;
        coef_a[h] = halves(co, co + 16);
        coef_b[h] = halves(co + 8, co + 24);
        newest[h] = halves(s1 + 16 * h, s1 + 16 * h + 8);
        const __m256i before = halves(s2 + 16 * h, s2 + 16 * h + 8);
        pairs_a[h] = _mm256_unpacklo_epi16(newest[h], before);
        pairs_b[h] = _mm256_unpackhi_epi16(newest[h], before);
    }
    for (int c = 0; c < 32; c += 8) {
        // Lanes 16h + 0..7 in the low half, 16h + 8..15 in the high half, each half transposed
        // on its own.
        __m256i steps[kChains][8];
        for (int h = 0; h < kChains; ++h) {
            __m128i low[8], high[8];
            for (int u = 0; u < 8; ++u) {
                low[u] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scaled[16 * h + u] + c));
                high[u] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scaled[16 * h + u + 8] + c));
            }
            __m128i low_steps[8], high_steps[8];
            transpose8(low, low_steps);
            transpose8(high, high_steps);
            for (int u = 0; u < 8; ++u) {
                steps[h][u] = _mm256_inserti128_si256(_mm256_castsi128_si256(low_steps[u]), high_steps[u], 1);
            }
        }
        for (int u = c == 0 ? 4 : 0; u < 8; ++u) {
            for (int h = 0; h < kChains; ++h) {
                const __m256i ta = _mm256_madd_epi16(_mm256_unpacklo_epi16(steps[h][u], ones), term);
                const __m256i tb = _mm256_madd_epi16(_mm256_unpackhi_epi16(steps[h][u], ones), term);
                const __m256i xa =
                    _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs_a[h], coef_a[h]), ta), 6);
                const __m256i xb =
                    _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs_b[h], coef_b[h]), tb), 6);
                const __m256i sample = _mm256_packs_epi32(xa, xb);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[c + u - 4] + 16 * h), sample);
                pairs_a[h] = _mm256_unpacklo_epi16(sample, newest[h]);
                pairs_b[h] = _mm256_unpackhi_epi16(sample, newest[h]);
                newest[h] = sample;
            }
        }
    }
#undef halves
}
#endif
#if defined(SPU2_WIDE_VECTORS)
// The interpolation pass of finish_voice eight frames at a time, for processors with AVX2 (the
// builds' baseline is SSE2, so it is chosen at run time). The taps as in the SSE2 pass, the level and
// volumes in 32 bits; gives the frames done. The position runs on by the pitch frame by frame
// and each frame's sample and weight row come from it by one field extract each.
// A position's sample index (its bits 12 up) and weight row (bits 4 to 11), each in one field
// extract that leaves the position in place and gives a full-width index; 32-bit builds have
// the 32-bit extract only, which positions fit (see below).
__attribute__((target("bmi"))) inline size_t position_field(uint64_t at, unsigned start, unsigned length) {
#if defined(__x86_64__)
    return size_t(_bextr_u64(at, start, length));
#else
    return _bextr_u32(uint32_t(at), start, length);
#endif
}

// kHeld: the level holds through the run, so levels[0..8) serve every eight frames.
template <bool kHeld>
__attribute__((target("avx2,bmi,bmi2"))) int finish_wide(const int16_t* s, const int16_t* levels, uint32_t counter,
                                                         uint32_t pitch, int played, const int16_t (*table)[4],
                                                         int32_t* out, const voice_routing& to) {
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i volume_left = _mm256_set1_epi32(to.volume_left);
    const __m256i volume_right = _mm256_set1_epi32(to.volume_right);
    int32_t* const left_row = to.left;
    int32_t* const right_row = to.right;
    const __m256i held_level = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels)));
    uint64_t at = counter + pitch;  // frame i's position (no wrap: at most 2^12 + 2^14 x 2^8)
    int i = 0;
    for (; i + 8 <= played; i += 8) {
        __m128i h[4], w[4];
        for (int k = 0; k < 4; ++k) {
            const uint64_t first = at, second = at + pitch;
            at = second + pitch;
            h[k] = load_rows(s + position_field(first, 12, 20), s + position_field(second, 12, 20));
            w[k] = load_rows(table[position_field(first, 4, 8)], table[position_field(second, 4, 8)]);
        }
        // Frames 0..3 in the low half, 4..7 in the high half.
        const __m256i ha = _mm256_inserti128_si256(_mm256_castsi128_si256(h[0]), h[2], 1);
        const __m256i hb = _mm256_inserti128_si256(_mm256_castsi128_si256(h[1]), h[3], 1);
        const __m256i wa = _mm256_inserti128_si256(_mm256_castsi128_si256(w[0]), w[2], 1);
        const __m256i wb = _mm256_inserti128_si256(_mm256_castsi128_si256(w[1]), w[3], 1);
        const __m256i ta = _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epi16(ha, wa), 1),
                                           _mm256_srli_epi16(_mm256_mullo_epi16(ha, wa), 15));
        const __m256i tb = _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epi16(hb, wb), 1),
                                           _mm256_srli_epi16(_mm256_mullo_epi16(hb, wb), 15));
        const __m256 ma = _mm256_castsi256_ps(_mm256_madd_epi16(ta, ones));
        const __m256 mb = _mm256_castsi256_ps(_mm256_madd_epi16(tb, ones));
        const __m256i sum = _mm256_add_epi32(_mm256_castps_si256(_mm256_shuffle_ps(ma, mb, _MM_SHUFFLE(2, 0, 2, 0))),
                                             _mm256_castps_si256(_mm256_shuffle_ps(ma, mb, _MM_SHUFFLE(3, 1, 3, 1))));
        __m256i lv = held_level;
        if constexpr (!kHeld) lv = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + i)));
        // The sum is below 2^16 in size and the level below 2^15, so 32-bit products are exact
        // (AVX2 has them; SSE2 does not); so are the output's with the volumes.
        const __m256i o = _mm256_srai_epi32(_mm256_mullo_epi32(sum, lv), 15);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), o);
        const __m256i l = _mm256_srai_epi32(_mm256_mullo_epi32(o, volume_left), 15);
        const __m256i rr = _mm256_srai_epi32(_mm256_mullo_epi32(o, volume_right), 15);
        __m256i* const to_left = reinterpret_cast<__m256i*>(left_row + i);
        __m256i* const to_right = reinterpret_cast<__m256i*>(right_row + i);
        _mm256_storeu_si256(to_left, _mm256_add_epi32(_mm256_loadu_si256(to_left), l));
        _mm256_storeu_si256(to_right, _mm256_add_epi32(_mm256_loadu_si256(to_right), rr));
    }
    return i;
}
#endif
#endif  // __SSE2__

}  // namespace

void allow_wide_vectors_for_test(bool allowed) {
#if defined(SPU2_WIDE_VECTORS)
    g_wide_allowed = allowed;
#else
    (void)allowed;
#endif
}

bool decode_plans_side_by_side(voice_plan* const* plans, int count) {
#if defined(__SSE2__)
    // Thirty-two voices' blocks side by side, as sets of eight lanes: each lane keeps its voice's
    // filter history as an (s1, s2) pair of int16 for one multiply-add, and the pack to 16 bits
    // is the clamp. A lane whose voice has no blocks left takes the next voice.
    constexpr int kSets = 4, kLanes = 8 * kSets;
    voice_plan* lane_plan[kLanes] = {};
    int lane_next[kLanes] = {};
    alignas(16) int16_t scaled[kLanes][32] = {};
    alignas(16) int16_t coefficients[2 * kLanes];
    alignas(16) int16_t s1[kLanes] = {}, s2[kLanes] = {};
    alignas(32) int16_t out[32][kLanes] = {};
    // Where each lane's block goes; an idle lane's samples go to a sink never read.
    alignas(16) int16_t sink[kBlockSamples];
    int16_t* to[kLanes];
    int queued = 0;
    for (;;) {
        bool any = false;
        for (int j = 0; j < kLanes; ++j) {
            voice_plan* p = lane_plan[j];
            if (p && lane_next[j] >= p->blocks) {
                p->history[0] = s1[j];
                p->history[1] = s2[j];
                p = lane_plan[j] = nullptr;
            }
            while (!p && queued < count) {
                if (plans[queued]->blocks > 0) {
                    p = lane_plan[j] = plans[queued];
                    lane_next[j] = 0;
                    s1[j] = int16_t(p->history[0]);
                    s2[j] = int16_t(p->history[1]);
                }
                ++queued;
            }
            if (p) {
                to[j] = p->samples + 4 + p->left + kBlockSamples * lane_next[j];
                const uint8_t* block = p->block[lane_next[j]];
                coefficients[2 * j] = int16_t(kAdpcmFilters[block[0] >> 4][0]);
                coefficients[2 * j + 1] = int16_t(kAdpcmFilters[block[0] >> 4][1]);
                block_scaled(block, scaled[j]);
                any = true;
            } else {
                // An idle lane decodes what its nibbles hold into nothing.
                to[j] = sink;
                coefficients[2 * j] = coefficients[2 * j + 1] = 0;
            }
        }
        if (!any) break;

#if defined(SPU2_WIDE_VECTORS)
        if (wide_vectors()) {
            decode_steps_wide(scaled, coefficients, s1, s2, out);
        } else {
            decode_steps(scaled, coefficients, s1, s2, out, 0);
            decode_steps(scaled + 16, coefficients + 32, s1 + 16, s2 + 16, out, 16);
        }
#else
        decode_steps(scaled, coefficients, s1, s2, out, 0);
        decode_steps(scaled + 16, coefficients + 32, s1 + 16, s2 + 16, out, 16);
#endif

        for (int t = 0; t < 32; t += 8) {
            for (int g = 0; g < kSets; ++g) {
                __m128i rows[8], columns[8];
                for (int u = 0; u < 8; ++u) rows[u] = _mm_load_si128(reinterpret_cast<const __m128i*>(out[t + u] + 8 * g));
                transpose8(rows, columns);
                for (int c = 0; c < 8; ++c) {
                    int16_t* const at = to[8 * g + c] + t;
                    if (t + 8 <= kBlockSamples) {
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), columns[c]);
                    } else {
                        _mm_storel_epi64(reinterpret_cast<__m128i*>(at), columns[c]);
                    }
                }
            }
        }
        for (int j = 0; j < kLanes; ++j) {
            s1[j] = out[kBlockSamples - 1][j];
            s2[j] = out[kBlockSamples - 2][j];
            ++lane_next[j];
        }
    }
    return true;
#else
    (void)plans;
    (void)count;
    return false;
#endif
}

int interpolate_side_by_side(const int16_t* s, const int16_t* levels, int level_mask, uint32_t counter,
                             uint32_t pitch, int played,
                             const int16_t (*table)[4], int32_t* out, const voice_routing& to) {
    int i = 0;
#if defined(SPU2_WIDE_VECTORS)
    if (wide_vectors()) {
        i = level_mask == -1 ? finish_wide<false>(s, levels, counter, pitch, played, table, out, to)
                             : finish_wide<true>(s, levels, counter, pitch, played, table, out, to);
    }
#endif
#if defined(__SSE2__)
    // Eight frames at a time, then four. Each tap's (h x w) >> 15 fits 16 bits (no weight is
    // -32768) and is put together from the high and low halves of the product. So are the level's
    // and the volumes' products: the table's rows have absolute weights adding up to at most
    // 32643, so a frame's sum lies within -32647..32647, and so do the output and its products
    // with the volumes.
    const __m128i ones = _mm_set1_epi16(1);
    int32_t* const left_row = to.left;
    int32_t* const right_row = to.right;
    // There is one table, so its spaced copy is made once.
    static const spaced_table spaced(table);
    const char* const rows = reinterpret_cast<const char*>(spaced.rows);
    auto taps = [](__m128i h, __m128i w) {
        return _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(h, w), 1), _mm_srli_epi16(_mm_mullo_epi16(h, w), 15));
    };
    // The position runs on by the pitch frame by frame (it stays far below 2^32).
    uint64_t at = counter + pitch * uint32_t(i + 1);
    auto sums4 = [&] {
        __m128i t[2];
        for (int k = 0; k < 2; ++k) {
            const uint64_t first = at, second = at + pitch;
            at = second + pitch;
            t[k] = taps(load_rows(s + (first >> 12), s + (second >> 12)),
                        load_rows(rows + (first & 0xFF0), rows + (second & 0xFF0)));
        }
        const __m128 m01 = _mm_castsi128_ps(_mm_madd_epi16(t[0], ones));
        const __m128 m23 = _mm_castsi128_ps(_mm_madd_epi16(t[1], ones));
        return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(m01, m23, _MM_SHUFFLE(2, 0, 2, 0))),
                             _mm_castps_si128(_mm_shuffle_ps(m01, m23, _MM_SHUFFLE(3, 1, 3, 1))));
    };
    auto add_to = [](int32_t* row, __m128i x) {
        __m128i* const at = reinterpret_cast<__m128i*>(row);
        _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), x));
    };
    // The output doubled into (o, o) pairs gives it sign-extended by a shift, and its products
    // with a volume held as (volume, 0) pairs by one multiply-add, exact in 32 bits.
    const __m128i volume_left = _mm_set1_epi32(int32_t(uint16_t(to.volume_left)));
    const __m128i volume_right = _mm_set1_epi32(int32_t(uint16_t(to.volume_right)));
    auto put = [&](int32_t* out_at, int frame, __m128i doubled) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out_at), _mm_srai_epi32(doubled, 16));
        add_to(left_row + frame, _mm_srai_epi32(_mm_madd_epi16(doubled, volume_left), 15));
        add_to(right_row + frame, _mm_srai_epi32(_mm_madd_epi16(doubled, volume_right), 15));
    };
    // A held level is one vector for the whole run (its loop is a copy of its own).
    auto eights = [&](auto held) {
        const __m128i held_level = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels));
        for (; i + 8 <= played; i += 8) {
            const __m128i first = sums4();
            const __m128i second = sums4();
            __m128i level = held_level;
            if constexpr (!decltype(held)::value) level = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + i));
            const __m128i o = taps(_mm_packs_epi32(first, second), level);
            put(out + i, i, _mm_unpacklo_epi16(o, o));
            put(out + i + 4, i + 4, _mm_unpackhi_epi16(o, o));
        }
    };
    if (level_mask == -1) {
        eights(std::false_type{});
    } else {
        eights(std::true_type{});
    }
    for (; i + 4 <= played; i += 4) {
        const __m128i sum = sums4();
        const __m128i o = taps(_mm_packs_epi32(sum, sum),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(levels + (i & level_mask))));
        put(out + i, i, _mm_unpacklo_epi16(o, o));
    }
#else
    (void)s;
    (void)levels;
    (void)level_mask;
    (void)counter;
    (void)pitch;
    (void)played;
    (void)table;
    (void)out;
    (void)to;
#endif
    return i;
}

}  // namespace spu2
