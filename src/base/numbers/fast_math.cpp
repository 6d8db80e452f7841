/*
 * Approximates the common functions in single precision with short polynomials and quotients of
 * polynomials. Each function first reduces its argument to a small range, evaluates there, and
 * then undoes the reduction through a sign, an offset or a power of two. The sine and cosine
 * functions share sinPoly, and fastPow is built from fastLog and fastExp.
 */
#include "base/numbers/fast_math.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kQuarterPi = 0.7853982f;
constexpr float kInvPi = 0.31830987f;
constexpr float kTwoOverPi = 0.63661975f;
constexpr float kInvLn2 = 1.442695f;
constexpr float kLn2 = 0.6931472f;

// Reads the sign bit, so -0.0f counts as negative, unlike with x < 0.
bool negative(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits >> 31;
}

float absolute(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits &= 0x7FFFFFFFu;
    std::memcpy(&x, &bits, sizeof bits);
    return x;
}

// Conversion toward zero as the processor does it: out of range (and NaN) gives INT32_MIN
// instead of undefined behaviour.
int32_t truncate(float x) {
    // Written as a negated range test because comparisons with NaN are false, which sends NaN here
    // too.
    if (!(x > -2147483648.0f && x < 2147483648.0f)) return INT32_MIN;
    return int32_t(x);
}

// An odd polynomial close to the Taylor series of sine; callers bring r to within about pi/2 of
// zero first.
float sinPoly(float r) {
    float q = r * r;
    float r3 = q * r;
    float r5 = r3 * q;
    float r7 = r5 * q;
    float r9 = r7 * q;
    return r - 0.16666657f * r3 + 0.0083330255f * r5 - 0.00019807414f * r7 + 2.601887e-6f * r9;
}

}  // namespace

float floatModulo(int flag, float a, float b) {
    float result = a - float(truncate(a / b)) * b;
    // The plain result has the sign of a: -7 and 3 give -1, and with the flag 2.
    if (flag && negative(a)) result += b;
    return result;
}

float fastSin(float x) {
    float u = x + kHalfPi;
    int32_t n = truncate(u * kInvPi);
    // Truncation rounds toward zero, so negative values step down one. The subtraction is unsigned
    // because n may be INT32_MIN, where a signed one would overflow.
    if (negative(u)) n = int32_t(uint32_t(n) - 1u);
    float r = x - float(n) * kPi;
    float s = sinPoly(r);
    // Each half turn flips the sign: x = 2 gives n = 1 and r = -1.1416, whose sine -0.909 is
    // negated to 0.909.
    return (n & 1) ? -s : s;
}

float fastCos(float x) {
    int32_t n = truncate(x * kInvPi);
    if (negative(x)) n = int32_t(uint32_t(n) - 1u);
    // Uses cos x = -sin(x - pi/2), so the signs below are the reverse of those in fastSin.
    float r = x - kHalfPi - float(n) * kPi;
    float s = sinPoly(r);
    return (n & 1) ? s : -s;
}

void fastSinCos(float x, float* sine, float* cosine) {
    int32_t a = truncate(x * kInvPi);
    bool neg = negative(x);
    // With pi added for negative x, r lies in 0 to pi on both sides; g then makes up for the
    // shift.
    float shifted = neg ? x + kPi : x;
    float r = shifted - float(a) * kPi;
    bool odd = a & 1;
    float g = ((odd && !neg) || (!odd && neg)) ? -1.0f : 1.0f;
    float folded = kPi - r;
    // sin(pi - r) equals sin r, so the smaller of the two keeps sinPoly within its range.
    float m = r < folded ? r : folded;
    if (sine) *sine = g * sinPoly(m);
    if (cosine) *cosine = -g * sinPoly(r - kHalfPi);
}

float fastTan(float x) {
    int32_t k = 0;
    if (absolute(x) > kQuarterPi) {
        // Adding half before truncating gives the nearest quarter turn: x = 2 gives k = 1 and r =
        // 0.429, and the odd k selects -1/tan r, about -2.185.
        k = truncate(negative(x) ? x * kTwoOverPi - 0.5f : x * kTwoOverPi + 0.5f);
        x = x - float(k) * kHalfPi;
    }
    float q = x * x;
    float num = x - 0.11111111f * q * x + 0.0010582011f * (q * q) * x;
    float den = 1.0f - 0.44444445f * q + 0.015873017f * (q * q);
    return (k & 1) ? -den / num : num / den;
}

float fast_atan(float x) {
    float a = absolute(x);
    int kind = 0;
    // The limits are tan(3pi/8) and tan(pi/8); either substitution brings a to at most about
    // 0.4142 in size. For 3, a becomes 1/3 and the result is pi/2 - 0.3217 = 1.249.
    if (a > 2.4142137f) {
        a = 1.0f / a;
        kind = 2;
    } else if (a > 0.41421357f) {
        a = (1.0f - a) / (a + 1.0f);
        kind = 1;
    }
    float q = a * a;
    float p = (a + 0.7777778f * q * a + 0.06772487f * (q * q) * a) / (1.0f + 1.1111112f * q + 0.23809524f * (q * q));
    float result = kind == 2 ? kHalfPi - p : kind == 1 ? kQuarterPi - p : p;
    return negative(x) ? -result : result;
}

float fastAtan2(float y, float x) {
    if (y == 0.0f && x == 0.0f) return 0.0f;
    float ay = absolute(y), ax = absolute(x);
    // The smaller size is divided by the larger, so the ratio stays within 1 and a zero x is no
    // division by zero.
    float c = ay < ax ? fast_atan(ay / ax) : kHalfPi - fast_atan(ax / ay);
    if (negative(x)) c = kPi - c;
    return negative(y) ? -c : c;
}

float fastExp(float x) {
    float a = absolute(x);
    int32_t k = truncate(a * kInvLn2);
    float r = a - float(k) * kLn2;
    float q = r * r;
    float r3 = q * r;
    float r5 = r3 * q;
    float r7 = r5 * q;
    float o = 0.5f * r + 0.016025642f * r3 + 8.741259e-5f * r5 + 5.7812557e-8f * r7;
    float e = 1.0f + 0.115384616f * q + 0.0014568764f * (q * q) + 3.2375033e-6f * (q * q * q);
    // Builds 2^k directly in the exponent field: x = 2 gives k = 2, p = 4 and r = 0.614, and 4 *
    // 1.847 is 7.389.
    uint32_t bits = (uint32_t(k) + 127u) << 23;  // beyond |x| of about 88 this is not meaningful
    float p;
    std::memcpy(&p, &bits, sizeof p);
    // (e + o) / (e - o) is the exponential of r; a negative x takes the reciprocal of the whole.
    return negative(x) ? (e - o) / (p * (e + o)) : p * (e + o) / (e - o);
}

float fastLog(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    int e = int((bits >> 23) & 0xFF);
    // Splits x into a mantissa in 1 to 2 and an exponent: 10 is 1.25 * 2^3, so the result is 0.223
    // + 3 * 0.693 = 2.303.
    uint32_t mantissaBits = (bits & 0x7FFFFFu) | 0x3F800000u;
    float m;
    std::memcpy(&m, &mantissaBits, sizeof m);
    m -= 1.0f;
    float q = m * m;
    float w = q * q;
    float num = 2.0f * q + m + 1.3055556f * q * m + 0.30555555f * w + 0.018121693f * w * m;
    float den = 1.0f + 2.5f * m + 2.2222223f * q + 0.8333333f * q * m + 0.11904762f * w + 0.003968254f * w * m;
    return num / den + float(e - 127) * kLn2;
}

// Needs a positive a, since fastLog ignores the sign bit.
float fastPow(float a, float b) { return fastExp(fastLog(a) * b); }
