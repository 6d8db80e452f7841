/*
 * Forms predicted blocks from reference samples at whole or half-sample offsets, one row at a
 * time. Where SSE2 is known at compile time, the four fixed-width entry points are instances of
 * one template; elsewhere they call the scalar loop, which both builds contain. The two paths
 * round alike, so they give the same bytes as long as source and destination do not overlap.
 * Nothing is kept between calls, and the averaging forms need the first prediction to be in the
 * destination beforehand.
 */
#include "engine/movie/mpeg/mpeg_predict.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define KZ8_PREDICT_SSE2 1
#endif

// Row addresses are worked out from the row number, so negative strides work too, and a width or
// row count of zero writes nothing. A kind other than 0, 1 or 2 takes the four-sample branch.
void mpeg_predict_scalar(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride, int width,
                         int rows, int kind, bool average) {
    for (int r = 0; r < rows; ++r) {
        const uint8_t* s = src + r * src_stride;
        const uint8_t* t = s + src_stride;
        uint8_t* d = dst + r * dst_stride;
        for (int x = 0; x < width; ++x) {
            int p;
            switch (kind) {
                case 0: p = s[x]; break;
                case 1: p = (s[x] + s[x + 1] + 1) >> 1; break;
                case 2: p = (s[x] + t[x] + 1) >> 1; break;
                default: p = (s[x] + s[x + 1] + t[x] + t[x + 1] + 2) >> 2; break;
            }
            // A second rounding on top of the already rounded p: p = 10 over a stored 13 gives (10
            // + 13 + 1) >> 1 = 12.
            d[x] = uint8_t(average ? (p + d[x] + 1) >> 1 : p);
        }
    }
}

#ifdef KZ8_PREDICT_SSE2
namespace {

// Touches exactly Width bytes; the 8-byte load clears the upper half of the register.
template <int Width>
inline __m128i loadRow(const uint8_t* p) {
    if constexpr (Width == 16) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    else return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// Writes exactly Width bytes, so samples to the right of an 8-wide block stay as they were.
template <int Width>
inline void storeRow(uint8_t* p, __m128i v) {
    if constexpr (Width == 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    else _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// (a + b + c + d + 2) >> 2 exactly, in 16-bit lanes.
inline __m128i average4(__m128i a, __m128i b, __m128i c, __m128i d) {
    // Widened because four samples can sum to 1020, too much for a byte; with the 2 added, 1022
    // still fits a 16-bit lane.
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                               _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
    __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                               _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
    lo = _mm_srli_epi16(_mm_add_epi16(lo, two), 2);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, two), 2);
    // After the shift no lane exceeds 255, so the saturating pack alters no value.
    return _mm_packus_epi16(lo, hi);
}

template <int Width, bool Average>
void predict(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride, int rows, int kind) {
    for (int r = 0; r < rows; ++r, dst += dst_stride, src += src_stride) {
        __m128i p;
        switch (kind) {
            case 0: p = loadRow<Width>(src); break;
            // The byte average computes (a + b + 1) >> 1, the same rounding as the scalar loop.
            case 1: p = _mm_avg_epu8(loadRow<Width>(src), loadRow<Width>(src + 1)); break;
            case 2: p = _mm_avg_epu8(loadRow<Width>(src), loadRow<Width>(src + src_stride)); break;
            default:
                // Chained byte averages would round up twice: samples 0, 1, 0, 0 would give 1,
                // where the scalar formula gives (1 + 2) >> 2 = 0.
                p = average4(loadRow<Width>(src), loadRow<Width>(src + 1), loadRow<Width>(src + src_stride),
                             loadRow<Width>(src + src_stride + 1));
                break;
        }
        // The old destination row has to be read before the store below replaces it.
        if constexpr (Average) p = _mm_avg_epu8(p, loadRow<Width>(dst));
        storeRow<Width>(dst, p);
    }
}

}  // namespace

void mpeg_predict_16(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride, int rows, int kind) {
    predict<16, false>(dst, dst_stride, src, src_stride, rows, kind);
}
void mpeg_predict_16_avg(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride, int rows,
                         int kind) {
    predict<16, true>(dst, dst_stride, src, src_stride, rows, kind);
}
void mpeg_predict_8(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride, int rows, int kind) {
    predict<8, false>(dst, dst_stride, src, src_stride, rows, kind);
}
void mpeg_predict_8_avg(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride, int rows,
                        int kind) {
    predict<8, true>(dst, dst_stride, src, src_stride, rows, kind);
}
#else
void mpeg_predict_16(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride, int rows, int kind) {
    mpeg_predict_scalar(dst, dst_stride, src, src_stride, 16, rows, kind, false);
}
void mpeg_predict_16_avg(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride, int rows,
                         int kind) {
    mpeg_predict_scalar(dst, dst_stride, src, src_stride, 16, rows, kind, true);
}
void mpeg_predict_8(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride, int rows, int kind) {
    mpeg_predict_scalar(dst, dst_stride, src, src_stride, 8, rows, kind, false);
}
void mpeg_predict_8_avg(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride, int rows,
                        int kind) {
    mpeg_predict_scalar(dst, dst_stride, src, src_stride, 8, rows, kind, true);
}
#endif
