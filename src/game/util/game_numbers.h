// Angles, piecewise-linear curves, response curves and the blend of two rotations, in the
// console game's single-precision arithmetic.
#pragma once

#include <cstdint>

namespace gameutil {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kThreePi = 9.424778f;
constexpr float kHalfPi = 1.5707964f;

// The same angle between -pi and pi (pi itself becomes -pi).
float wrapAngle(float angle);
// wrap(x) - wrap(y), wrapped into [-pi, pi).
float angleDiff(float x, float y);
// The axes of the rotation by roll, pitch and yaw (fast sine and cosine), three floats each.
void rotationMatrix(float* outY, float* outX, float* outZ, float roll, float pitch, float yaw);

// A piecewise-linear function over the caller's tables (ascending x); the curve only points at
// them.
struct Curve {
    int16_t count;
    int16_t spare;
    const float* x;
    const float* y;
};
int curveInit(Curve* curve, int count, const float* x, const float* y);
// y at x by a search upwards; the end values beyond the ends.
float curveValue(const Curve* curve, float x);
// The same values by a binary search.
float tableInterp(const Curve* curve, float x);
// Curve A's x values searched once, A's and B's y at the same place.
int curvePairValue(const Curve* a, const Curve* b, float* outA, float* outB, float x);

// Maps [-1, 1] onto itself keeping the sign: 1 quadratic, 2 square root, 3 eighth power, any
// other kind straight.
struct ResponseCurve {
    int32_t kind;
    float a, b, c;
};
void responseInit(ResponseCurve* curve, int32_t kind, float percent);
float responseValue(const ResponseCurve* curve, float x, float* slope = nullptr);

// 4 x 4 matrices in rows.
using Matrix4 = float[4][4];
// w1 x A + w2 x B element by element.
void keyframeBlend(Matrix4 out, const Matrix4 a, const Matrix4 b, float weightA, float weightB);
// Turns A towards B through the axis and angle of their relative rotation, A's share being
// weightA / (weightA + weightB); the element blend when that rotation has no axis.
void blendRotation(Matrix4 out, const Matrix4 a, const Matrix4 b, float weightA, float weightB);

}  // namespace gameutil
