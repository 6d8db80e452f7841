#include "base/numbers/exact_math.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr double kPiDouble = 0x1.921fb54442d18p+1;
constexpr double kHalfPiDouble = 0x1.921fb54442d18p+0;
constexpr double kQuarterPiDouble = 0x1.921fb54442d18p-1;
constexpr double kTwoOverPiDouble = 0x1.45f306dc9c883p-1;
// pi/2 in two parts: the first of 25 bits, so that its product with a quadrant count below 2^28
// is exact, and the rest.
constexpr double kHalfPiHigh = 0x1.921fb5p+0;
constexpr double kHalfPiLow = 0x1.110b4611a6263p-26;
// Beyond this the quadrant count would not fit the first part's product.
constexpr double kReducedLimit = 0x1p+28;

// The Taylor coefficients of sine and cosine after their first term, fixed at compile time.
constexpr double factorial(int n) { return n <= 1 ? 1.0 : double(n) * factorial(n - 1); }
constexpr double kSine[] = {-1.0 / factorial(3), 1.0 / factorial(5),   -1.0 / factorial(7),
                            1.0 / factorial(9),  -1.0 / factorial(11), 1.0 / factorial(13)};
constexpr double kCosine[] = {-1.0 / factorial(2), 1.0 / factorial(4),   -1.0 / factorial(6), 1.0 / factorial(8),
                              -1.0 / factorial(10), 1.0 / factorial(12), -1.0 / factorial(14)};

// The arc tangent's: (-1)^k / (2k + 1).
constexpr double kAtan[] = {1.0,        -1.0 / 3.0,  1.0 / 5.0,  -1.0 / 7.0,  1.0 / 9.0,  -1.0 / 11.0,
                            1.0 / 13.0, -1.0 / 15.0, 1.0 / 17.0, -1.0 / 19.0, 1.0 / 21.0, -1.0 / 23.0};

// Sine and cosine of |y| <= pi/4 (a little beyond under rounding toward zero): the series' next
// terms are below 1e-14 of the result.
double sineNear(double y) {
    const double q = y * y;
    double p = kSine[5];
    for (int k = 4; k >= 0; --k) p = p * q + kSine[k];
    return y + y * q * p;
}

double cosineNear(double y) {
    const double q = y * y;
    double p = kCosine[6];
    for (int k = 5; k >= 0; --k) p = p * q + kCosine[k];
    return 1.0 + q * p;
}

// x less the nearest multiple n of pi/2 (into y), and n. The quadrant count is rounded by
// truncation, which does not depend on the rounding mode of the thread.
int reduce(double x, double& y) {
    if (std::fabs(x) >= kReducedLimit) x = std::fmod(x, 4.0 * kHalfPiDouble);  // exact, in every library
    const double t = x * kTwoOverPiDouble;
    const int32_t n = int32_t(t < 0.0 ? t - 0.5 : t + 0.5);
    y = (x - double(n) * kHalfPiHigh) - double(n) * kHalfPiLow;
    return n;
}

// The arc tangent of 0 <= a <= 1: twice halved (atan a = 2 atan(a / (1 + sqrt(1 + a^2)))) to
// at most tan(pi/16), where the series to a^23 leaves less than 1e-18.
double atanUnit(double a) {
    a = a / (1.0 + std::sqrt(1.0 + a * a));
    a = a / (1.0 + std::sqrt(1.0 + a * a));
    const double q = a * a;
    double p = kAtan[11];
    for (int k = 10; k >= 0; --k) p = p * q + kAtan[k];
    return 4.0 * a * p;
}

// The arc tangent of ay / ax for ay, ax >= 0, not both 0, in 0..pi/2.
double atanRatio(double ay, double ax) { return ay <= ax ? atanUnit(ay / ax) : kHalfPiDouble - atanUnit(ax / ay); }

float withSignOf(double magnitude, float sign) { return float(std::signbit(sign) ? -magnitude : magnitude); }

}  // namespace

float exactSin(float x) {
    if (!std::isfinite(x)) return x - x;
    if (x == 0.0f) return x;  // keeps the zero's sign
    double y = 0.0;
    const int n = reduce(x, y);
    switch (n & 3) {
    case 0: return float(sineNear(y));
    case 1: return float(cosineNear(y));
    case 2: return float(-sineNear(y));
    default: return float(-cosineNear(y));
    }
}

float exactCos(float x) {
    if (!std::isfinite(x)) return x - x;
    double y = 0.0;
    const int n = reduce(x, y);
    switch (n & 3) {
    case 0: return float(cosineNear(y));
    case 1: return float(-sineNear(y));
    case 2: return float(-cosineNear(y));
    default: return float(sineNear(y));
    }
}

float exactTan(float x) {
    if (!std::isfinite(x)) return x - x;
    if (x == 0.0f) return x;
    double y = 0.0;
    const int n = reduce(x, y);
    const double s = sineNear(y), c = cosineNear(y);
    return float(n & 1 ? -c / s : s / c);
}

float exactAtan(float x) {
    if (std::isnan(x)) return x;
    if (std::isinf(x)) return withSignOf(kHalfPiDouble, x);
    const double a = std::fabs(double(x));
    return withSignOf(a <= 1.0 ? atanUnit(a) : kHalfPiDouble - atanUnit(1.0 / a), x);
}

float exactAtan2(float y, float x) {
    if (std::isnan(x) || std::isnan(y)) return x + y;
    const bool left = std::signbit(x);
    if (y == 0.0f) return left ? withSignOf(kPiDouble, y) : y;
    if (x == 0.0f) return withSignOf(kHalfPiDouble, y);
    if (std::isinf(x)) {
        if (std::isinf(y)) return withSignOf(left ? 3.0 * kQuarterPiDouble : kQuarterPiDouble, y);
        return left ? withSignOf(kPiDouble, y) : withSignOf(0.0, y);
    }
    if (std::isinf(y)) return withSignOf(kHalfPiDouble, y);
    const double a = atanRatio(std::fabs(double(y)), std::fabs(double(x)));
    return withSignOf(left ? kPiDouble - a : a, y);
}

float exactAsin(float x) {
    if (std::isnan(x)) return x;
    const double d = std::fabs(double(x));
    if (d > 1.0) return (x - x) / (x - x);  // a non-number
    const double c = std::sqrt((1.0 - d) * (1.0 + d));
    return withSignOf(c == 0.0 ? kHalfPiDouble : atanRatio(d, c), x);
}

float exactHypot(float x, float y) {
    if (std::isinf(x) || std::isinf(y)) return INFINITY;
    if (std::isnan(x) || std::isnan(y)) return x + y;
    const double a = x, b = y;
    return float(std::sqrt(a * a + b * b));
}
