/*
 * Supplies the arithmetic behind the matrix context: division and conversion with defined results
 * at the extremes, polynomial sine and arctangent, clip codes, vertex packing and matrix products.
 * Zero divisors in vu_div and vu_rsqrt give plus or minus kVuMax. Vectors are rows multiplied from
 * the left, with the translation in row 3. The products and inverses build their result in a local
 * array first, so the output may be one of the inputs. A vertex is clipped in homogeneous
 * coordinates, then scaled by vu_screen_point and packed by vu_pack_vertex.
 */
#include "game/gl/vu_math.h"

#include <cmath>
#include <cstring>

namespace {

float fromBits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// The unit accumulated odd powers term by term; the same order keeps the same rounding.
float oddPoly(float t, const float* c, int n) {
    float t2 = t * t;
    float power = t;
    float sum = c[0] * t;
    for (int i = 1; i < n; ++i) {
        power = power * t2;
        sum = sum + c[i] * power;
    }
    return sum;
}

}  // namespace

float vu_div(float a, float x) {
    // The sign of the zero counts: 1 / 0 gives kVuMax and 1 / -0 gives -kVuMax.
    if (x == 0.0f) return (std::signbit(a) == std::signbit(x)) ? kVuMax : -kVuMax;
    return a / x;
}

// Uses the magnitude of b, so (1, -4) gives 0.5 and not NaN.
float vu_rsqrt(float a, float b) {
    float m = std::fabs(b);
    if (m == 0.0f) return std::signbit(a) ? -kVuMax : kVuMax;
    return a / std::sqrt(m);
}

// Converts to fixed point with n fraction bits, truncating toward zero: 1.3 with n = 4 is 20.8,
// then 20.
int32_t vu_ftoi(float x, int n) {
    if (std::isnan(x)) return 0;
    // 2^n built from its exponent bits: exact, and no library call on the per-vertex path.
    float s = x * (n >= -126 && n <= 127 ? fromBits(uint32_t(127 + n) << 23) : std::ldexp(1.0f, n));
    // Casting a float outside the int32_t range is undefined in C++, so both ends saturate first.
    if (s >= 2147483648.0f) return 2147483647;
    if (s <= -2147483648.0f) return int32_t(-2147483647 - 1);
    return int32_t(s);
}

// Meant for t within about -pi/2 to pi/2, the range reduce delivers.
float vu_sin_poly(float t) {
    static const float c[5] = {1.0f, -0.16666657f, 0.0083330255f, -0.00019807414f, 2.601887e-6f};
    float t2 = t * t;
    float power = t;
    float sum = t;
    for (int i = 1; i < 5; ++i) {
        power = power * t2;
        sum = sum + c[i] * power;
    }
    return sum;
}

// With n / m the smaller side over the larger, atan(n / m) = pi/4 + atan((n - m) / (n + m)), which
// keeps the polynomial's argument in -1..0. For y = 1, x = -2, t is -1/3, p about 0.464, index 2,
// and the result pi - 0.464 = 2.678.
float vu_atan2(float y, float x) {
    if (y == 0.0f) return x >= 0.0f ? 0.0f : 3.1415927f;
    if (x == 0.0f) return y >= 0.0f ? 1.5707964f : -1.5707964f;
    static const float c[8] = {0.99999934f, -0.33329856f, 0.19946536f, -0.13908534f,
                               0.09642004f, -0.055909887f, 0.02186123f, -0.004054058f};
    static const float base[8] = {0.0f, 1.5707964f, 3.1415927f, 1.5707964f, 0.0f, -1.5707964f, -3.1415927f, -1.5707964f};
    static const float sign[8] = {1, -1, -1, 1, -1, 1, 1, -1};
    float ax = std::fabs(x), ay = std::fabs(y);
    float m = ax > ay ? ax : ay;
    float n = ax > ay ? ay : ax;
    float t = vu_div(n - m, n + m);
    float p = oddPoly(t, c, 8) + 0.7853982f;
    int index = 4 * (y < 0.0f) + 2 * (x < 0.0f) + (ay > ax);
    return base[index] + sign[index] * p;
}

// An angle measure without trigonometry, 8 units to the turn and running from -1 to 7: (0, 1)
// gives 0, (1, 1) gives 1, (1, 0) gives 2 and (0, -1) gives 4. The branches pick the quotient
// whose divisor is the larger in magnitude.
float vu_atan2_octants(float a, float b) {
    float c = a / b;
    float d = b / a;
    if (a < b) return b > -a ? c : 6.0f - d;
    return b > -a ? 2.0f - d : c + 4.0f;
}

namespace {

// The unit's reduction of an angle to the sine polynomial's range.
float reduce(float a) {
    // Counts whole half turns, so that the polynomial of the result is the cosine of a. For 200
    // degrees k is 1, t is -110 + 180 = 70 degrees, and the odd k flips it to -70, whose sine is
    // cos 200.
    int32_t k = vu_ftoi(a * 0.0055555557f, 0);
    bool neg = std::signbit(a);
    float t = (90.0f - a) * 0.017453292f;
    if (neg) t = t - 3.1415927f;
    t = t + float(k) * 3.1415927f;
    if (neg != bool(k & 1)) t = -t;
    return t;
}

}  // namespace

void vu_sin_cos(float degrees, float* sine, float* cosine) {
    *sine = vu_sin_poly(reduce(degrees - 90.0f));
    *cosine = vu_sin_poly(reduce(degrees));
}

// Even bits are the positive sides and odd bits the negative ones, x first. A point exactly on a
// plane counts as inside.
uint32_t vu_clip(const float* v, float w) {
    float a = std::fabs(w);
    uint32_t c = 0;
    if (v[0] > a) c |= 1;
    if (v[0] < -a) c |= 2;
    if (v[1] > a) c |= 4;
    if (v[1] < -a) c |= 8;
    if (v[2] > a) c |= 16;
    if (v[2] < -a) c |= 32;
    return c;
}

uint32_t vu_clip_code(const float* v) {
    uint32_t c = vu_clip(v, v[3]);
    // For negative w the tests against |w| must become tests against w itself: each pair of bits
    // is swapped and inverted. A code of 0 turns into 63, outside all six planes.
    if (std::signbit(v[3])) c = (((c << 1) | 0x15) ^ ((c >> 1) | 0x2A)) & 0x3F;
    return c;
}

// Cuts the segment in place against one plane after another. Returns 0 when a part remains and a
// non-zero code when both ends lie outside the same plane.
uint32_t vu_clip_segment(float* p, float* q) {
    for (int i = 0; i < 6; ++i) {
        // Computed afresh for each plane, because an earlier cut may have moved an end.
        uint32_t a = vu_clip_code(p), b = vu_clip_code(q);
        if (a & b) return a | b;
        if ((a | b) == 0) return 0;
        uint32_t bit = 1u << i;
        if (((a | b) & bit) == 0) continue;
        int axis = i / 2;
        // Signed distances to the plane. Just one end has this bit here, so e and f differ and the
        // division below is defined. For p = (2, 0, 0, 1) and q = (0, 0, 0, 1), e = 1 and f = -1
        // cut p to (1, 0, 0, 1).
        float e = (i & 1) ? p[axis] + p[3] : p[axis] - p[3];
        float f = (i & 1) ? q[axis] + q[3] : q[axis] - q[3];
        float cut[4];
        for (int k = 0; k < 4; ++k) cut[k] = (e * q[k] - f * p[k]) / (e - f);
        std::memcpy((a & bit) ? p : q, cut, sizeof cut);
    }
    return 0;
}

// Rows 0, 1 and 2 of s are scale, offset and limit. The limit applies before the division by w,
// and the fourth component goes the same way.
void vu_screen_point(float* out, const float* p, const VuMatrix s) {
    float r = vu_div(1.0f, p[3]);
    for (int k = 0; k < 4; ++k) {
        float v = p[k] < s[2][k] ? p[k] : s[2][k];
        out[k] = v * r * s[0][k] + s[1][k];
    }
}

// x and y keep 4 fraction bits in 16 bits, so 100.5 becomes 1608. A fourth component of 2248 gives
// fog 200 from its low 8 integer bits, and beyond is 1 because the bit worth 2048 is set.
VuPacked vu_pack_vertex(const float* p) {
    VuPacked v;
    int32_t w = vu_ftoi(p[3], 4);
    v.x = uint16_t(vu_ftoi(p[0], 4));
    v.y = uint16_t(vu_ftoi(p[1], 4));
    v.depth = uint32_t(vu_ftoi(p[2], 4) >> 4) & 0xFFFFFF;
    v.fog = uint8_t(w >> 4);
    v.beyond = uint8_t((w >> 15) & 1);
    return v;
}

void vu_matrix_multiply(VuMatrix out, const VuMatrix a, const VuMatrix b) {
    float r[4][4];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = a[i][0] * b[0][j];
            sum = sum + a[i][1] * b[1][j];
            sum = sum + a[i][2] * b[2][j];
            sum = sum + a[i][3] * b[3][j];
            r[i][j] = sum;
        }
    }
    std::memcpy(out, r, sizeof r);
}

void vu_vector_transform(float* out, const float* v, const VuMatrix m) {
    float r[4];
    for (int j = 0; j < 4; ++j) {
        float sum = v[0] * m[0][j];
        sum = sum + v[1] * m[1][j];
        sum = sum + v[2] * m[2][j];
        sum = sum + v[3] * m[3][j];
        r[j] = sum;
    }
    std::memcpy(out, r, sizeof r);
}

namespace {

// Row 3 of an inverse: minus the old translation through the inverted 3 x 3.
void inverseTranslation(float r[4][4], const VuMatrix m) {
    // The 3 x 3 part of r must be complete before this runs.
    for (int j = 0; j < 3; ++j) {
        float sum = m[3][0] * r[0][j];
        sum = sum + m[3][1] * r[1][j];
        sum = sum + m[3][2] * r[2][j];
        r[3][j] = -sum;
    }
    r[3][3] = m[3][3];
    r[0][3] = r[1][3] = r[2][3] = 0.0f;
}

}  // namespace

// The transpose inverts only a pure rotation: a diagonal of 2 would stay 2 instead of becoming
// 0.5.
void vu_matrix_inverse_rigid(VuMatrix out, const VuMatrix m) {
    float r[4][4];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = m[j][i];
    inverseTranslation(r, m);
    std::memcpy(out, r, sizeof r);
}

// Divides the cofactors of the 3 x 3 part by its determinant, so scale and shear are undone too.
// The fourth column of m is taken as 0 apart from m[3][3].
void vu_matrix_inverse(VuMatrix out, const VuMatrix m) {
    float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    // Only an exact zero takes this way out, which avoids dividing by it.
    if (det == 0.0f) {
        vu_matrix_inverse_rigid(out, m);
        return;
    }
    float k = 1.0f / det;
    float r[4][4];
    r[0][0] = c00 * k;
    r[1][0] = c01 * k;
    r[2][0] = c02 * k;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * k;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * k;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * k;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * k;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * k;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * k;
    inverseTranslation(r, m);
    std::memcpy(out, r, sizeof r);
}

void vu_normal_transform(float* out, const VuMatrix m, const float* v, bool normalise) {
    float n[4] = {v[0], v[1], v[2], v[3]};
    if (normalise) {
        float k = vu_rsqrt(1.0f, n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // The fourth component is scaled as well, though the length comes from the first three. It
        // weights row 3, so a caller passes 0 there to keep the translation out.
        for (float& x : n) x = x * k;
    }
    vu_vector_transform(out, n, m);
}

// Shifts the 23-bit mantissa left and feeds bit 4 xor bit 22 into bit 0: 0x3F800010 becomes
// 0x3F800021. A zero mantissa maps to itself.
uint32_t vu_random_step(uint32_t r) {
    uint32_t mantissa = ((r << 1) & 0x7FFFFF) | (((r >> 4) ^ (r >> 22)) & 1);
    return mantissa | 0x3F800000;
}

float vu_bits_float(uint32_t bits) { return fromBits(bits); }
