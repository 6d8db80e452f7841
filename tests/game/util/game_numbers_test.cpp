/*
 * Checks the angle, axis, curve, response and rotation-blend functions against answers worked out
 * beside them, chiefly in double precision. Every test first builds a NumbersFpMode, so the
 * functions under test and the references computed at run time both truncate instead of rounding
 * to nearest. The small helpers supply the references: a wrapped angle, a piecewise linear curve
 * and a rotation about z. Tolerances absorb the gap between single and double precision. Exact
 * comparison is kept for results that must agree to the bit, such as two searches over one curve.
 */
#include "game/util/game_numbers.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>

using namespace gameutil;

namespace {

// Game threads run with round-toward-zero and denormals flushed.
class NumbersFpMode {
public:
    // Both rounding bits (0x6000) set means truncation toward zero, and 0x8040 flushes denormal
    // results and reads denormal inputs as zero. The old register is kept whole, so the destructor
    // also undoes the mode for whichever test runs next on this thread.
    NumbersFpMode() : saved_(_mm_getcsr()) { _mm_setcsr((saved_ & ~0x6000u) | 0x6000u | 0x8040u); }
    ~NumbersFpMode() { _mm_setcsr(saved_); }

private:
    unsigned saved_;
};

// The reference: an angle brought into [-pi, pi) in double precision.
double numbers_wrapped(double x) {
    const double pi = 3.14159265358979323846;
    // fmod keeps the sign of its first argument, so a negative sum needs one more turn. For x = -4
    // the sum is -0.8584, fmod leaves it, adding 6.2832 gives 5.4248, and the result is 2.2832.
    double y = std::fmod(x + pi, 2 * pi);
    if (y < 0) y += 2 * pi;
    return y - pi;
}

// The reference curve: linear pieces in double precision.
double numbers_piecewise(const float* xs, const float* ys, int n, double x) {
    // The two end checks also bound the search below: past them x lies strictly between the first
    // and last point, so the loop stops at n - 1 at the latest. With n = 1 one of them answers any
    // ordinary x.
    if (x <= xs[0]) return ys[0];
    if (x >= xs[n - 1]) return ys[n - 1];
    int i = 1;
    while (x >= xs[i]) ++i;
    // Widening one operand makes each float difference a double one. For the points (2, 3) and (4,
    // -1), x = 3 gives 3 + (-4) * 1 / 2 = 1.
    return ys[i - 1] + (double(ys[i]) - ys[i - 1]) * (x - xs[i - 1]) / (double(xs[i]) - xs[i - 1]);
}

// Writes all sixteen elements, so a matrix can be reused without leftovers. The tests then put a
// translation into row 3, which is left here as 0, 0, 0, 1.
void numbers_rotation_z(Matrix4 m, double angle) {
    const float c = float(std::cos(angle)), s = float(std::sin(angle));
    const float rows[4][4] = {{c, -s, 0, 0}, {s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m[i][j] = rows[i][j];
}

}  // namespace

TEST(GameNumbers, AnglesWrapIntoOneTurnAroundZero) {
    NumbersFpMode fp;
    // The range is half open: a half turn in either direction has to give exactly -kPi, never
    // +kPi.
    EXPECT_EQ(wrapAngle(kPi), -kPi);
    EXPECT_EQ(wrapAngle(-kPi), -kPi);
    for (float x : {0.5f, -3.0f, 4.0f, -4.0f, 10.0f, -20.0f, 100.0f, 9.0f, -9.5f})
        EXPECT_NEAR(wrapAngle(x), numbers_wrapped(x), 2e-5) << x;
    const struct {
        float x, y;
    } pairs[] = {{3.0f, -3.0f}, {-3.0f, 3.0f}, {0.25f, 0.5f}, {7.0f, 0.5f}, {-kPi, kPi}};
    for (const auto& p : pairs) {
        // The difference is x minus y taken the short way round: 3 and -3 are 6 apart, which wraps
        // to 6 - 6.2832 = -0.2832.
        float d = angleDiff(p.x, p.y);
        EXPECT_NEAR(d, numbers_wrapped(double(p.x) - p.y), 2e-5) << p.x << " " << p.y;
        EXPECT_TRUE(d >= -kPi && d < kPi) << d;
    }
}

TEST(GameNumbers, RotationAxesFollowRollPitchAndYaw) {
    NumbersFpMode fp;
    const float angles[][3] = {{0, 0, 0}, {0.3f, -0.7f, 1.2f}, {2.5f, 0.1f, -2.9f}};
    for (const auto& a : angles) {
        float y[3], x[3], z[3];
        // The output order is y, x, z, while the angles go in as roll, pitch, yaw. With three zero
        // angles the outputs are the unit axes, which would expose swapped arguments.
        rotationMatrix(y, x, z, a[0], a[1], a[2]);
        const double sa = std::sin(a[0]), ca = std::cos(a[0]), sp = std::sin(a[1]), cp = std::cos(a[1]);
        const double sy = std::sin(a[2]), cy = std::cos(a[2]);
        // These are the columns of yaw times pitch times roll. Roll does not appear in the x axis,
        // since turning about x leaves x where it is.
        const double ex[3] = {cy * cp, sy * cp, -sp};
        const double ey[3] = {cy * sp * sa - sy * ca, sy * sp * sa + cy * ca, cp * sa};
        const double ez[3] = {cy * sp * ca + sy * sa, sy * sp * ca - cy * sa, cp * ca};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(x[i], ex[i], 1e-3);
            EXPECT_NEAR(y[i], ey[i], 1e-3);
            EXPECT_NEAR(z[i], ez[i], 1e-3);
        }
    }
}

TEST(GameNumbers, CurvesInterpolateAlikeByEitherSearchAndHoldTheirEnds) {
    NumbersFpMode fp;
    const float xs[] = {0, 1, 2, 4, 8, 9, 10, 12, 20};
    const float ys[] = {5, 3, 3, -1, 7, 7.5f, 0, 100, 50};
    const float zs[] = {0, 10, 20, 30, 40, 50, 60, 70, 80};
    Curve a, b;
    EXPECT_EQ(curveInit(&a, 9, xs, ys), 1);
    curveInit(&b, 9, xs, zs);
    EXPECT_EQ(a.spare, 0);
    // A quarter is exact in binary, so the steps add up without drift and land on every point of
    // xs, as well as on both sides beyond the ends.
    for (float x = -2.0f; x <= 22.0f; x += 0.25f) {
        float value = curveValue(&a, x);
        // Equality to the bit: both searches must settle on the same piece and then do the same
        // arithmetic, so a change to one formula has to be made in the other.
        EXPECT_EQ(tableInterp(&a, x), value) << x;
        EXPECT_NEAR(value, numbers_piecewise(xs, ys, 9, x), 1e-4) << x;
        float pa, pb;
        EXPECT_EQ(curvePairValue(&a, &b, &pa, &pb, x), 1);
        EXPECT_EQ(pa, value) << x;
        EXPECT_NEAR(pb, numbers_piecewise(xs, zs, 9, x), 1e-4) << x;
    }
    // The binary search meets the middle point 8 and gives its y as it is.
    EXPECT_EQ(tableInterp(&a, 8.0f), 7.0f);
    // A curve of a single point has no piece to interpolate in, so its y holds before, at and
    // after its x.
    const float one[] = {3};
    const float seven[] = {7};
    Curve single;
    curveInit(&single, 1, one, seven);
    for (float x : {-1.0f, 3.0f, 5.0f}) {
        EXPECT_EQ(curveValue(&single, x), 7.0f);
        EXPECT_EQ(tableInterp(&single, x), 7.0f);
    }
}

TEST(GameNumbers, ResponseCurvesKeepTheSignAndTheEndsAndTheirSlopesAreTheirDerivatives) {
    NumbersFpMode fp;
    const struct {
        int kind;
        float percent;
        // The models show the limits put on percent: kind 1 treats 0 as 1 and 250 as 100, and kind
        // 3 treats -10 as 0. Kinds 0 and 9 give the straight line whatever the percent.
        double (*model)(double);  // the curve on [0, 1], written from its closed form
    } cases[] = {
        {1, 40, [](double x) { return 0.4 * x * x + 0.6 * x; }},
        {1, 0, [](double x) { return 0.01 * x * x + 0.99 * x; }},
        {1, 250, [](double x) { return x * x; }},
        {2, 20, [](double x) { return 2 * std::sqrt(x + 9.0 / 16) - 1.5; }},
        {2, 5, [](double x) { return std::sqrt(x); }},
        {3, 50, [](double x) { return 0.5 * std::pow(x, 8) + 0.5 * x; }},
        {3, -10, [](double x) { return x; }},
        {0, 70, [](double x) { return x; }},
        {9, 70, [](double x) { return x; }},
    };
    for (const auto& c : cases) {
        ResponseCurve curve;
        responseInit(&curve, c.kind, c.percent);
        EXPECT_NEAR(responseValue(&curve, 0.0f), 0.0, 1e-5) << c.kind << " " << c.percent;
        EXPECT_NEAR(responseValue(&curve, 1.0f), 1.0, 1e-5) << c.kind << " " << c.percent;
        for (float x : {0.1f, 0.35f, 0.5f, 0.8f}) {
            // Starting from 0 exposes a slope that is not written, because the gentlest slope
            // expected here is 0.2, for x * x at 0.1.
            float slope = 0.0f;
            float up = responseValue(&curve, x, &slope);
            EXPECT_NEAR(up, c.model(x), 1e-4) << c.kind << " " << c.percent << " " << x;
            EXPECT_EQ(responseValue(&curve, -x), -up);
            // A central difference of the model, with points that stay inside [0, 1], where the
            // model holds. For x * x at 0.5 it is (0.251001 - 0.249001) / 0.002 = 1.
            const double h = 1e-3;
            EXPECT_NEAR(slope, (c.model(x + h) - c.model(x - h)) / (2 * h), 2e-3) << c.kind << " " << x;
        }
    }
}

TEST(GameNumbers, BlendingTwoRotationsTurnsPartWayAboutTheirAxis) {
    NumbersFpMode fp;
    Matrix4 a, b, out;
    numbers_rotation_z(a, 0.0);
    numbers_rotation_z(b, 1.2);
    a[3][0] = 2;
    b[3][0] = 6;
    b[3][1] = 8;
    const struct {
        float wa, wb;
        double angle;  // the turn of the result about z
    } cases[] = {{1, 1, 0.6}, {1, 0, 0.0}, {0, 1, 1.2}, {3, 1, 0.3}};
    for (const auto& c : cases) {
        blendRotation(out, a, b, c.wa, c.wb);
        Matrix4 expected;
        numbers_rotation_z(expected, c.angle);
        // Weights count by their share of the sum. For 3 and 1 the share of a is 0.75, so the turn
        // is 0.25 * 1.2 = 0.3 and the translation is (3, 2).
        const double w = c.wa / (c.wa + c.wb);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(out[i][j], expected[i][j], 2e-3) << c.wa << "/" << c.wb << " " << i << j;
        EXPECT_NEAR(out[3][0], w * 2 + (1 - w) * 6, 1e-5);
        EXPECT_NEAR(out[3][1], (1 - w) * 8, 1e-5);
        EXPECT_NEAR(out[3][3], 1.0, 1e-6);
    }
    // A scaled rotation is normalised before it is blended.
    Matrix4 scaled;
    numbers_rotation_z(scaled, 1.2);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) scaled[i][j] *= 3.0f;
    blendRotation(out, a, scaled, 1, 1);
    EXPECT_NEAR(out[0][0], std::cos(0.6), 2e-3);
    EXPECT_NEAR(out[1][0], std::sin(0.6), 2e-3);
}

// Two cases that must fall back to a plain weighted sum over all sixteen elements: equal
// rotations, which have no axis to turn about, and weights whose sum is 0, by which nothing can be
// divided.
TEST(GameNumbers, RotationsWithNoAxisBetweenThemOrNoWeightBlendElementByElement) {
    NumbersFpMode fp;
    Matrix4 a, b, out;
    numbers_rotation_z(a, 0.5);
    numbers_rotation_z(b, 0.5);
    b[3][2] = 4;
    blendRotation(out, a, b, 0.25f, 0.75f);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(out[i][j], 0.25f * a[i][j] + 0.75f * b[i][j]);
    // Rewriting b also clears the translation set above. With weights 1 and -1 the result is a -
    // b, so even the last element becomes 0.
    numbers_rotation_z(b, 1.0);
    blendRotation(out, a, b, 1.0f, -1.0f);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(out[i][j], a[i][j] - b[i][j]);
}
