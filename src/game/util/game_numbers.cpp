/*
 * Wraps angles, builds rotation axes, reads piecewise-linear tables, shapes values through
 * response curves and blends matrices. The curve lookups settle x beyond the table's ends first,
 * then find the segment around x and interpolate through one shared helper. A response curve must
 * be initialised before it is evaluated, since its coefficients are worked out only then. Nothing
 * is kept between calls: structs and tables belong to the caller.
 */
#include "game/util/game_numbers.h"

#include <cmath>
#include <cstring>

#include "base/numbers/fast_math.h"

namespace gameutil {

// One added or subtracted turn serves up to three pi; beyond that whole turns are counted. For x =
// 10, (10 + pi) / two pi is 2.09, so two turns come off and -2.57 is left.
float wrapAngle(float x) {
    if (x >= -kThreePi && x < -kPi) return x + kTwoPi;
    if (x >= kPi && x < kThreePi) return x - kTwoPi;
    if (x < -kThreePi || x >= kThreePi) {
        float turns = std::trunc((std::fabs(x) + kPi) / kTwoPi);
        return x < 0 ? x + turns * kTwoPi : x - turns * kTwoPi;
    }
    return x;
}

// Two wrapped angles differ by no more than one turn, so one correction is enough: 3 and -3 give
// 6, then -0.28.
float angleDiff(float x, float y) {
    float d = wrapAngle(x) - wrapAngle(y);
    if (d < -kPi) return d + kTwoPi;
    if (d >= kPi) return d - kTwoPi;
    return d;
}

// Applies roll about X, then pitch about Y, then yaw about Z, so outX does not depend on roll. The
// outputs are passed in the order Y, X, Z.
void rotationMatrix(float* outY, float* outX, float* outZ, float roll, float pitch, float yaw) {
    float sa, ca, sp, cp, sy, cy;
    fastSinCos(roll, &sa, &ca);
    fastSinCos(pitch, &sp, &cp);
    fastSinCos(yaw, &sy, &cy);
    outX[0] = cy * cp;
    outX[1] = sy * cp;
    outX[2] = -sp;
    outY[0] = cy * sp * sa - sy * ca;
    outY[1] = sy * sp * sa + cy * ca;
    outY[2] = cp * sa;
    outZ[0] = cy * sp * ca + sy * sa;
    outZ[1] = sy * sp * ca - cy * sa;
    outZ[2] = cp * ca;
}

int curveInit(Curve* curve, int count, const float* x, const float* y) {
    // The count is narrowed to 16 bits, so it must not exceed 32767. The tables must outlive the
    // curve.
    curve->count = int16_t(count);
    curve->spare = 0;
    curve->x = x;
    curve->y = y;
    return 1;
}

namespace {

// Needs i of at least 1 and xs[i - 1] below xs[i]. The search gives both, as it stops at the first
// x strictly above the one sought.
float between(const float* xs, const float* ys, int i, float x) {
    return ys[i - 1] + (ys[i] - ys[i - 1]) * (x - xs[i - 1]) / (xs[i] - xs[i - 1]);
}

// The first index from `from` whose x lies above x; the caller has checked x is below the last.
int upwards(const Curve* curve, int from, float x) {
    int i = from;
    while (!(x < curve->x[i])) ++i;
    return i;
}

}  // namespace

float curveValue(const Curve* curve, float x) {
    const int last = curve->count - 1;
    if (x <= curve->x[0]) return curve->y[0];
    if (x >= curve->x[last]) return curve->y[last];
    return between(curve->x, curve->y, upwards(curve, 1, x), x);
}

float tableInterp(const Curve* curve, float x) {
    const int last = curve->count - 1;
    if (x <= curve->x[0]) return curve->y[0];
    if (x >= curve->x[last]) return curve->y[last];
    int low = 0, high = last;
    // Halves the range while x stays between the x values at low and high, then leaves at most
    // three segments to the upward search. With x between points 6 and 7 of 11, the range goes
    // 0-10, 5-10, 5-7.
    while (high - low > 3) {
        int middle = (low + high) / 2;
        if (x < curve->x[middle]) {
            high = middle;
        } else if (x == curve->x[middle]) {
            return curve->y[middle];
        } else {
            low = middle;
        }
    }
    return between(curve->x, curve->y, upwards(curve, low + 1, x), x);
}

// Curve B's own x values are not read, so B needs a y for each point of A.
int curvePairValue(const Curve* a, const Curve* b, float* outA, float* outB, float x) {
    const int last = a->count - 1;
    if (x <= a->x[0]) {
        *outA = a->y[0];
        *outB = b->y[0];
    } else if (x >= a->x[last]) {
        *outA = a->y[last];
        *outB = b->y[last];
    } else {
        int i = upwards(a, 1, x);
        *outA = between(a->x, a->y, i, x);
        *outB = between(a->x, b->y, i, x);
    }
    return 1;
}

// For kinds 1 to 3 the coefficients make the curve pass through 0 at 0 and 1 at 1.
void responseInit(ResponseCurve* curve, int32_t kind, float percent) {
    float p = percent > 100.0f ? 100.0f : percent;
    curve->kind = kind;
    curve->a = curve->b = curve->c = 0.0f;
    if (kind == 1) {
        // At 50 percent c is 0.5, a -0.5 and b -0.125, so an input of 1 gives 0.5 x 2.25 - 0.125 =
        // 1. Zero or less counts as 1 percent, which keeps c from dividing by zero.
        float c = (p <= 0.0f ? 1.0f : p) / 100.0f;
        float a = -(1.0f - c) / (2.0f * c);
        curve->c = c;
        curve->a = a;
        curve->b = -c * a * a;
    } else if (kind == 2) {
        // c runs from 1 to 10. At 20 percent it is 2, a is -0.5625 and b -1.5, so 1 gives 2 x 1.25
        // - 1.5 = 1.
        float c = (p < 10.0f ? 10.0f : p) / 10.0f;
        float a = -((c * c - 1.0f) * (c * c - 1.0f)) / (4.0f * c * c);
        curve->c = c;
        curve->a = a;
        curve->b = -c * std::sqrt(-a);
    } else if (kind == 3) {
        float c = (p <= 0.0f ? 0.0f : p) / 100.0f;
        curve->c = c;
        // The eighth power and the straight line share a weight of 1; 0 percent is wholly
        // straight.
        curve->b = 1.0f - c;
    }
}

float responseValue(const ResponseCurve* curve, float x, float* slope) {
    // The curve is worked out on the magnitude and the sign put back at the end, so the slope is
    // the same for x and -x.
    const float m = std::fabs(x);
    float value, gradient;
    const float a = curve->a, b = curve->b, c = curve->c;
    switch (curve->kind) {
    case 1:
        value = c * (m - a) * (m - a) + b;
        gradient = 2.0f * c * (m - a);
        break;
    case 2: {
        float root = std::sqrt(m - a);
        value = c * root + b;
        // At 10 percent or less a is 0 and the root vanishes at x = 0; the floor of 0.01 keeps the
        // slope finite.
        gradient = c / (2.0f * (root > 0.01f ? root : 0.01f));
        break;
    }
    case 3: {
        float m2 = m * m, m4 = m2 * m2, m7 = m4 * m2 * m;
        value = c * m7 * m + b * m;
        gradient = 8.0f * c * m7 + b;
        break;
    }
    default:
        value = m;
        gradient = 1.0f;
        break;
    }
    if (slope) *slope = gradient;
    return x < 0.0f ? -value : value;
}

// The weights are used as given, without being scaled to add up to 1.
void keyframeBlend(Matrix4 out, const Matrix4 a, const Matrix4 b, float weightA, float weightB) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out[i][j] = weightA * a[i][j] + weightB * b[i][j];
}

namespace {

void normaliseColumns(Matrix4 m) {
    for (int j = 0; j < 3; ++j) {
        float length = std::sqrt(m[0][j] * m[0][j] + m[1][j] * m[1][j] + m[2][j] * m[2][j]);
        // A column of zeros has no direction and stays as it is.
        if (length == 0.0f) continue;
        for (int i = 0; i < 3; ++i) m[i][j] /= length;
    }
}

}  // namespace

void blendRotation(Matrix4 out, const Matrix4 a, const Matrix4 b, float weightA, float weightB) {
    Matrix4 na, nb;
    std::memcpy(na, a, sizeof na);
    std::memcpy(nb, b, sizeof nb);
    normaliseColumns(na);
    normaliseColumns(nb);
    // The shares below divide by this sum.
    if (weightA + weightB == 0.0f) {
        keyframeBlend(out, a, b, weightA, weightB);
        return;
    }
    float m[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = nb[0][i] * na[0][j] + nb[1][i] * na[1][j] + nb[2][i] * na[2][j];
    // The relative rotation's antisymmetric part points along its axis. It vanishes for equal
    // rotations and also for an exact half turn.
    float ax = m[2][1] - m[1][2], ay = m[0][2] - m[2][0], az = m[1][0] - m[0][1];
    float length = std::sqrt(ax * ax + ay * ay + az * az);
    if (length == 0.0f) {
        keyframeBlend(out, a, b, weightA, weightB);
        return;
    }
    ax /= length;
    ay /= length;
    az /= length;
    // Rounding can take the trace of a rotation a little below -1: no root of a negative.
    float trace = m[0][0] + m[1][1] + m[2][2] + 1.0f;
    // The trace plus one is four times the squared cosine of half the angle, so h is that cosine
    // and theta the half angle. A quarter turn gives h = 0.707 and theta = pi / 4.
    float h = std::sqrt(trace > 0.0f ? trace : 0.0f) / 2.0f;
    float theta = h <= -1.0f ? kPi : h >= 1.0f ? 0.0f : h == 0.0f ? kHalfPi : fastAtan2(std::sqrt(1.0f - h * h), h);
    // u is B's share: weights 1 and 3 give w = 0.25 and u = 0.75.
    const float w = weightA / (weightA + weightB), u = 1.0f - w;
    float s, qw;
    s = std::sin(u * theta);
    qw = std::cos(u * theta);
    const float qx = ax * s, qy = ay * s, qz = az * s;
    const float r[3][3] = {
        {1.0f - 2.0f * (qy * qy + qz * qz), 2.0f * (qx * qy - qz * qw), 2.0f * (qx * qz + qy * qw)},
        {2.0f * (qx * qy + qz * qw), 1.0f - 2.0f * (qx * qx + qz * qz), 2.0f * (qy * qz - qx * qw)},
        {2.0f * (qx * qz - qy * qw), 2.0f * (qy * qz + qx * qw), 1.0f - 2.0f * (qx * qx + qy * qy)},
    };
    // r is applied transposed because m was formed from B's transpose times A. The columns come
    // out at unit length, without the scale of A or B.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) out[j][i] = na[j][0] * r[i][0] + na[j][1] * r[i][1] + na[j][2] * r[i][2];
    // The last row and column are blended in a straight line.
    for (int k = 0; k < 4; ++k) {
        out[3][k] = w * a[3][k] + u * b[3][k];
        out[k][3] = w * a[k][3] + u * b[k][3];
    }
}

}  // namespace gameutil
