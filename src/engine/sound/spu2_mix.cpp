// The frame mixer: voices into dry and wet sums by their masks, routing by MMIX, reverb,
// effect return and master volumes; core 0's output feeds core 1's input.
#include <algorithm>
#include <cstring>

#include "engine/sound/spu2_state.h"
#include "engine/sound/spu2_voice.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

#include "engine/sound/spu2_voice_simd.h"
#define SPU2_MIX_WIDE 1
#endif

namespace spu2 {
namespace {

constexpr int kRun = kMaxRun;
// Voices planned and decoded together: a whole core, to keep the decoder's lanes busy.
constexpr int kGroup = kVoices;

// The plans of a core's voices: the mixer runs with the state lock held, so one set serves.
voice_plan g_plans[kGroup];

inline int32_t mul15(int64_t a, int32_t b) {
    return int32_t((a * b) >> 15);
}

inline int32_t clamp_if(int32_t v, bool clamp) {
    return clamp ? clamp16(v) : v;
}

struct core_sums {
    int32_t dry_left, dry_right, wet_left, wet_right;
};

// Routing by MMIX: the dry sums and the wet sums (clamped, as the reverb takes them).
void route_core(const core_state& k, int c, bool clamp, core_sums s, int32_t in_left, int32_t in_right,
                int32_t* dry_left, int32_t* dry_right, int32_t* wet_left, int32_t* wet_right) {
    if (clamp) {
        s.dry_left = clamp16(s.dry_left);
        s.dry_right = clamp16(s.dry_right);
        s.wet_left = clamp16(s.wet_left);
        s.wet_right = clamp16(s.wet_right);
    }
    const uint32_t m = k.mmix;
    int32_t dl = m & 0x800 ? s.dry_left : 0;
    int32_t dr = m & 0x400 ? s.dry_right : 0;
    int32_t wl = m & 0x200 ? s.wet_left : 0;
    int32_t wr = m & 0x100 ? s.wet_right : 0;
    if (c == 1) {
        if (m & 8) dl += in_left;
        if (m & 4) dr += in_right;
        if (m & 2) wl += in_left;
        if (m & 1) wr += in_right;
    }
    *dry_left = dl;
    *dry_right = dr;
    *wet_left = clamp16(wl);
    *wet_right = clamp16(wr);
}

// Effect return and master volume.
void return_core(const core_state& k, bool clamp, int32_t dry_left, int32_t dry_right, int32_t rev_left,
                 int32_t rev_right, int32_t* left, int32_t* right) {
    int32_t l = clamp_if(dry_left + mul15(rev_left, k.effect_left), clamp);
    int32_t rr = clamp_if(dry_right + mul15(rev_right, k.effect_right), clamp);
    *left = mul15(l, k.master_left);
    *right = mul15(rr, k.master_right);
}

// Routing, reverb, effect return and master volume of one core for one frame.
void finish_core(core_registers& r, int c, core_sums s, int32_t in_left, int32_t in_right, int32_t* left,
                 int32_t* right) {
    core_state& k = r.cores[c];
    const bool clamp = !r.clamping_off;
    int32_t dl, dr, wl, wr, rev_left, rev_right;
    route_core(k, c, clamp, s, in_left, in_right, &dl, &dr, &wl, &wr);
    reverb(k.reverb, wl, wr, reinterpret_cast<int16_t*>(r.memory), k.effect_enable != 0, &rev_left, &rev_right);
    return_core(k, clamp, dl, dr, rev_left, rev_right, left, right);
}

#if defined(__SSE2__)
// The low 32 bits of four products, signed or not.
inline __m128i mullo32(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// mul15 for products that fit 32 bits.
inline __m128i mul15x4(__m128i a, __m128i b) {
    return _mm_srai_epi32(mullo32(a, b), 15);
}

inline __m128i clamp16x4(__m128i a) {
    const __m128i p = _mm_packs_epi32(a, a);
    return _mm_srai_epi32(_mm_unpacklo_epi16(p, p), 16);
}

inline __m128i load4(const int32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void store4(int32_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

inline __m128i bit_mask(uint32_t m, uint32_t bit) {
    return _mm_set1_epi32(m & bit ? -1 : 0);
}

// route_core four frames at a time with clamping on; gives the frames done.
int route_core_clamped(const core_state& k, int c, const int32_t* const* sums, const int32_t (*in)[kRun],
                       int32_t (*dry)[kRun], int32_t (*wet)[kRun], int from, int n) {
    const uint32_t m = k.mmix;
    const __m128i keep_dl = bit_mask(m, 0x800), keep_dr = bit_mask(m, 0x400);
    const __m128i keep_wl = bit_mask(m, 0x200), keep_wr = bit_mask(m, 0x100);
    const __m128i in_dl = bit_mask(c == 1 ? m : 0, 8), in_dr = bit_mask(c == 1 ? m : 0, 4);
    const __m128i in_wl = bit_mask(c == 1 ? m : 0, 2), in_wr = bit_mask(c == 1 ? m : 0, 1);
    int i = from;
    for (; i + 4 <= n; i += 4) {
        const __m128i both_l = load4(sums[kRowBoth] + i), both_r = load4(sums[4 + kRowBoth] + i);
        const __m128i il = load4(in[0] + i), ir = load4(in[1] + i);
        const __m128i dl = _mm_and_si128(clamp16x4(_mm_add_epi32(load4(sums[kRowDry] + i), both_l)), keep_dl);
        const __m128i dr = _mm_and_si128(clamp16x4(_mm_add_epi32(load4(sums[4 + kRowDry] + i), both_r)), keep_dr);
        const __m128i wl = _mm_and_si128(clamp16x4(_mm_add_epi32(load4(sums[kRowWet] + i), both_l)), keep_wl);
        const __m128i wr = _mm_and_si128(clamp16x4(_mm_add_epi32(load4(sums[4 + kRowWet] + i), both_r)), keep_wr);
        store4(dry[0] + i, _mm_add_epi32(dl, _mm_and_si128(il, in_dl)));
        store4(dry[1] + i, _mm_add_epi32(dr, _mm_and_si128(ir, in_dr)));
        store4(wet[0] + i, clamp16x4(_mm_add_epi32(wl, _mm_and_si128(il, in_wl))));
        store4(wet[1] + i, clamp16x4(_mm_add_epi32(wr, _mm_and_si128(ir, in_wr))));
    }
    return i;
}

// return_core four frames at a time with clamping on (every product then fits 32 bits); core 0's
// output goes on as core 1's input, core 1's out interleaved. Gives the frames done.
int return_core_clamped(const core_state& k, const core_state& next, int c, const int32_t (*dry)[kRun],
                        const int32_t (*rev)[kRun], int32_t (*core0)[kRun], int32_t* out_lr, int from, int n) {
    // The reverb's output and the clamped sums are halfwords, and so are the effect and master
    // volumes: held as (volume, 0) pairs, a multiply-add by the values gives their products.
    auto pair = [](int32_t volume) { return _mm_set1_epi32(int32_t(uint16_t(volume))); };
    auto mul15_halfwords = [](__m128i a, __m128i volume) { return _mm_srai_epi32(_mm_madd_epi16(a, volume), 15); };
    const __m128i effect_l = pair(k.effect_left), effect_r = pair(k.effect_right);
    const __m128i master_l = pair(k.master_left), master_r = pair(k.master_right);
    const __m128i input_l = _mm_set1_epi32(next.input_left), input_r = _mm_set1_epi32(next.input_right);
    int i = from;
    for (; i + 4 <= n; i += 4) {
        const __m128i l = clamp16x4(_mm_add_epi32(load4(dry[0] + i), mul15_halfwords(load4(rev[0] + i), effect_l)));
        const __m128i r = clamp16x4(_mm_add_epi32(load4(dry[1] + i), mul15_halfwords(load4(rev[1] + i), effect_r)));
        const __m128i ol = mul15_halfwords(l, master_l), orr = mul15_halfwords(r, master_r);
        if (c == 0) {
            store4(core0[0] + i, mul15x4(ol, input_l));
            store4(core0[1] + i, mul15x4(orr, input_r));
        } else {
            store4(out_lr + 2 * i, _mm_unpacklo_epi32(ol, orr));
            store4(out_lr + 2 * i + 4, _mm_unpackhi_epi32(ol, orr));
        }
    }
    return i;
}
#endif

#if defined(SPU2_MIX_WIDE)
__attribute__((target("avx2"), always_inline)) inline __m256i clamp16x8(__m256i a) {
    return _mm256_max_epi32(_mm256_min_epi32(a, _mm256_set1_epi32(32767)), _mm256_set1_epi32(-32768));
}

__attribute__((target("avx2"), always_inline)) inline __m256i load8(const int32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"), always_inline)) inline void store8(int32_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// mul15 for products that fit 32 bits.
__attribute__((target("avx2"), always_inline)) inline __m256i mul15x8(__m256i a, __m256i b) {
    return _mm256_srai_epi32(_mm256_mullo_epi32(a, b), 15);
}

// route_core_clamped eight frames at a time with AVX2.
__attribute__((target("avx2"))) int route_core_wide(const core_state& k, int c, const int32_t* const* sums,
                                                   const int32_t (*in)[kRun], int32_t (*dry)[kRun],
                                                   int32_t (*wet)[kRun], int n) {
    const uint32_t m = k.mmix;
    const uint32_t from_input = c == 1 ? m : 0;
    auto mask = [](uint32_t bits, uint32_t bit) { return bits & bit ? -1 : 0; };
    const __m256i keep_dl = _mm256_set1_epi32(mask(m, 0x800)), keep_dr = _mm256_set1_epi32(mask(m, 0x400));
    const __m256i keep_wl = _mm256_set1_epi32(mask(m, 0x200)), keep_wr = _mm256_set1_epi32(mask(m, 0x100));
    const __m256i in_dl = _mm256_set1_epi32(mask(from_input, 8)), in_dr = _mm256_set1_epi32(mask(from_input, 4));
    const __m256i in_wl = _mm256_set1_epi32(mask(from_input, 2)), in_wr = _mm256_set1_epi32(mask(from_input, 1));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i both_l = load8(sums[kRowBoth] + i), both_r = load8(sums[4 + kRowBoth] + i);
        const __m256i il = load8(in[0] + i), ir = load8(in[1] + i);
        const __m256i dl = _mm256_and_si256(clamp16x8(_mm256_add_epi32(load8(sums[kRowDry] + i), both_l)), keep_dl);
        const __m256i dr = _mm256_and_si256(clamp16x8(_mm256_add_epi32(load8(sums[4 + kRowDry] + i), both_r)), keep_dr);
        const __m256i wl = _mm256_and_si256(clamp16x8(_mm256_add_epi32(load8(sums[kRowWet] + i), both_l)), keep_wl);
        const __m256i wr = _mm256_and_si256(clamp16x8(_mm256_add_epi32(load8(sums[4 + kRowWet] + i), both_r)), keep_wr);
        store8(dry[0] + i, _mm256_add_epi32(dl, _mm256_and_si256(il, in_dl)));
        store8(dry[1] + i, _mm256_add_epi32(dr, _mm256_and_si256(ir, in_dr)));
        store8(wet[0] + i, clamp16x8(_mm256_add_epi32(wl, _mm256_and_si256(il, in_wl))));
        store8(wet[1] + i, clamp16x8(_mm256_add_epi32(wr, _mm256_and_si256(ir, in_wr))));
    }
    return i;
}

// return_core_clamped eight frames at a time with AVX2.
__attribute__((target("avx2"))) int return_core_wide(const core_state& k, const core_state& next, int c,
                                                    const int32_t (*dry)[kRun], const int32_t (*rev)[kRun],
                                                    int32_t (*core0)[kRun], int32_t* out_lr, int n) {
    const __m256i effect_l = _mm256_set1_epi32(k.effect_left), effect_r = _mm256_set1_epi32(k.effect_right);
    const __m256i master_l = _mm256_set1_epi32(k.master_left), master_r = _mm256_set1_epi32(k.master_right);
    const __m256i input_l = _mm256_set1_epi32(next.input_left), input_r = _mm256_set1_epi32(next.input_right);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i l = clamp16x8(_mm256_add_epi32(load8(dry[0] + i), mul15x8(load8(rev[0] + i), effect_l)));
        const __m256i r = clamp16x8(_mm256_add_epi32(load8(dry[1] + i), mul15x8(load8(rev[1] + i), effect_r)));
        const __m256i ol = mul15x8(l, master_l), orr = mul15x8(r, master_r);
        if (c == 0) {
            store8(core0[0] + i, mul15x8(ol, input_l));
            store8(core0[1] + i, mul15x8(orr, input_r));
        } else {
            // The unpacks work within halves: frames 0, 1, 4, 5 and 2, 3, 6, 7.
            const __m256i lo = _mm256_unpacklo_epi32(ol, orr), hi = _mm256_unpackhi_epi32(ol, orr);
            store8(out_lr + 2 * i, _mm256_permute2x128_si256(lo, hi, 0x20));
            store8(out_lr + 2 * i + 8, _mm256_permute2x128_si256(lo, hi, 0x31));
        }
    }
    return i;
}
#endif

}  // namespace

void mix_frame(core_registers& r, int32_t* left, int32_t* right) {
    int32_t in_left = 0, in_right = 0;
    for (int c = 0; c < 2; ++c) {
        core_state& k = r.cores[c];
        core_sums s = {0, 0, 0, 0};
        int32_t prev = 0;
        for (int v = 0; v < k.active_voices; ++v) {
            int32_t out = voice_step(r, c, v, prev);
            prev = out;
            if (out == 0) continue;
            const voice_state& vs = k.voices[v];
            int32_t l = mul15(out, vs.volume_left), rr = mul15(out, vs.volume_right);
            if (k.vmixl >> v & 1) s.dry_left += l;
            if (k.vmixr >> v & 1) s.dry_right += rr;
            if (k.vmixel >> v & 1) s.wet_left += l;
            if (k.vmixer >> v & 1) s.wet_right += rr;
        }
        int32_t l, rr;
        finish_core(r, c, s, in_left, in_right, &l, &rr);
        if (c == 0) {
            in_left = mul15(l, r.cores[1].input_left);
            in_right = mul15(rr, r.cores[1].input_right);
        } else {
            *left = l;
            *right = rr;
        }
    }
    r.output_samples += 1;
}

void mix_block(core_registers& r, int32_t* out_lr, int frames) {
    // Voice by voice over a run of frames: each voice keeps its state in registers for the run,
    // and the previous voice's outputs are kept for pitch modulation. Each voice adds each side
    // once, to the sum row its mix bits pick (integer sums do not depend on the order).
    // Nothing here is cleared: a sum row is written whole by the first voice that adds to it (from
    // a row of zeros), and a row no voice wrote is read as that row of zeros.
    alignas(16) static const int32_t zeros[kRun] = {};
    alignas(16) int32_t sums[kSumRows][kRun];
    alignas(16) int32_t buffers[2][kRun];
    int32_t core0[2][kRun];  // core 0's output as core 1's input
    int32_t dry[2][kRun], wet[2][kRun], rev[2][kRun];
    voice_plan* const plans = g_plans;
    bool planned[kGroup] = {};
    while (frames > 0) {
        const int n = std::min(frames, kRun);
        for (int c = 0; c < 2; ++c) {
            core_state& k = r.cores[c];
            bool written[kSumRows] = {};
            int32_t* prev = buffers[0];
            int32_t* cur = buffers[1];
            // Voice 0 has no previous voice: its pitch modulation, were its bit set, reads zeros.
            if (k.pmon & 1) std::memset(prev, 0, sizeof(int32_t) * n);
            for (int v = 0; v < k.active_voices; ++v) {
                if (v % kGroup == 0) {
                    // The group's plain voices are planned first and their blocks decoded together.
                    const int end = std::min(v + kGroup, int(k.active_voices));
                    voice_plan* ready[kGroup];
                    int count = 0;
                    for (int u = v; u < end; ++u) {
                        planned[u - v] = plan_voice(r, c, u, n, plans[u - v]);
                        if (planned[u - v]) ready[count++] = &plans[u - v];
                    }
                    decode_plans(ready, count);
                }
                voice_routing to = routing_of(k, v, sums);
                const int left_row = int(to.left - sums[0]) / kRun, right_row = int(to.right - sums[0]) / kRun;
                if (!written[left_row]) to.left_from = zeros;
                if (!written[right_row]) to.right_from = zeros;
                bool wrote = true;
                if (planned[v % kGroup]) {
                    // The next voice reads this one's output only for its pitch modulation.
                    const bool read = v + 1 < k.active_voices && (k.pmon >> (v + 1) & 1);
                    finish_voice(r, c, v, plans[v % kGroup], cur, to, read);
                } else if (voice_run(r, c, v, prev, cur, n)) {
                    route_voice(to, cur, 0, n);
                } else {
                    wrote = false;
                    if (v + 1 < k.active_voices && (k.pmon >> (v + 1) & 1)) std::memset(cur, 0, sizeof(int32_t) * n);
                }
                written[left_row] |= wrote;
                written[right_row] |= wrote;
                std::swap(prev, cur);
            }
            // The core's routing, then its reverb over the run, then the effect return.
            const int32_t* rows[kSumRows];
            for (int row = 0; row < kSumRows; ++row) rows[row] = written[row] ? sums[row] : zeros;
            const bool clamp = !r.clamping_off;
            int routed = 0;
#if defined(SPU2_MIX_WIDE)
            const bool wide = wide_vectors_in_use();
            if (clamp && wide) routed = route_core_wide(k, c, rows, core0, dry, wet, n);
#endif
#if defined(__SSE2__)
            if (clamp) routed = route_core_clamped(k, c, rows, core0, dry, wet, routed, n);
#endif
            for (int i = routed; i < n; ++i) {
                auto left = [&](int row) { return rows[row][i]; };
                auto right = [&](int row) { return rows[4 + row][i]; };
                const core_sums frame = {left(kRowDry) + left(kRowBoth), right(kRowDry) + right(kRowBoth),
                                         left(kRowWet) + left(kRowBoth), right(kRowWet) + right(kRowBoth)};
                route_core(k, c, clamp, frame, c ? core0[0][i] : 0, c ? core0[1][i] : 0, &dry[0][i], &dry[1][i],
                           &wet[0][i], &wet[1][i]);
            }
            reverb_run(k.reverb, wet[0], wet[1], reinterpret_cast<int16_t*>(r.memory), k.effect_enable != 0, rev[0],
                       rev[1], n);
            int returned = 0;
#if defined(SPU2_MIX_WIDE)
            if (clamp && wide) returned = return_core_wide(k, r.cores[1], c, dry, rev, core0, out_lr, n);
#endif
#if defined(__SSE2__)
            if (clamp) returned = return_core_clamped(k, r.cores[1], c, dry, rev, core0, out_lr, returned, n);
#endif
            for (int i = returned; i < n; ++i) {
                int32_t l, rr;
                return_core(k, clamp, dry[0][i], dry[1][i], rev[0][i], rev[1][i], &l, &rr);
                if (c == 0) {
                    core0[0][i] = mul15(l, r.cores[1].input_left);
                    core0[1][i] = mul15(rr, r.cores[1].input_right);
                } else {
                    out_lr[2 * i] = l;
                    out_lr[2 * i + 1] = rr;
                }
            }
        }
        r.output_samples += uint64_t(n);
        out_lr += 2 * n;
        frames -= n;
    }
}

void mix(float* destination, int frames) {
    core_registers* r = registers();
    if (!r) {
        std::fill(destination, destination + 2 * std::max(frames, 0), 0.0f);
        return;
    }
    int32_t block[2 * kRun];
    while (frames > 0) {
        const int n = std::min(frames, kRun);
        mix_block(*r, block, n);
        for (int i = 0; i < 2 * n; ++i) destination[i] = float(block[i]) / 32768.0f;
        destination += 2 * n;
        frames -= n;
    }
}

void mix_s16(int16_t* destination, int frames) {
    core_registers* r = registers();
    if (!r) {
        std::fill(destination, destination + 2 * std::max(frames, 0), int16_t(0));
        return;
    }
    int32_t block[2 * kRun];
    while (frames > 0) {
        const int n = std::min(frames, kRun);
        mix_block(*r, block, n);
        for (int i = 0; i < 2 * n; ++i) destination[i] = clamp16(block[i]);
        destination += 2 * n;
        frames -= n;
    }
}

}  // namespace spu2
