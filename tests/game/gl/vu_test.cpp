// The vector-unit arithmetic against known answers from an independent model
// (tests/game/gl/vu_model.py: exact arithmetic rounded toward zero to 32-bit floats with
// flushing, the game threads' mode), and the matrix context's stacks and clip tests.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "game/gl/vu_context.h"
#include "game/gl/vu_math.h"
#include "gl_fixture.h"

namespace {

// Both operands' sign bits pick the sign of a saturated quotient: 1 over -0.0 gives -FLT_MAX,
// although -0.0 compares equal to 0.0.
TEST(VuScalars, SaturateInsteadOfFailing) {
    GameFpMode mode;
    EXPECT_EQ(vu_div(1.0f, 0.0f), FLT_MAX);
    EXPECT_EQ(vu_div(-1.0f, 0.0f), -FLT_MAX);
    EXPECT_EQ(vu_div(1.0f, -0.0f), -FLT_MAX);
    EXPECT_EQ(vu_rsqrt(-2.0f, 0.0f), -FLT_MAX);
    // The second operand counts by magnitude: 2 / sqrt(4) = 1, where a plain square root of -4
    // would give NaN.
    EXPECT_EQ(vu_rsqrt(2.0f, -4.0f), 1.0f);
    // Values outside the int32 range clamp to its ends and NaN becomes 0. The second argument is
    // the number of fraction bits kept, so 1.5 with 4 bits is 1.5 * 16 = 24, and the rest is cut
    // toward zero, so -1.99 gives -1.
    EXPECT_EQ(vu_ftoi(3e9f, 0), 2147483647);
    EXPECT_EQ(vu_ftoi(-3e9f, 0), -2147483647 - 1);
    EXPECT_EQ(vu_ftoi(std::numeric_limits<float>::quiet_NaN(), 4), 0);
    EXPECT_EQ(vu_ftoi(1.5f, 4), 24);
    EXPECT_EQ(vu_ftoi(-1.99f, 0), -1);
}

TEST(VuScalars, SineAndCosineMatchTheModel) {
    GameFpMode mode;
    struct Case {
        float degrees;
        uint32_t sine, cosine;
    };
    // From vu_model.py.
    const Case cases[] = {
        {0.0f, 0x347FFFFFu, 0x3F800000u},     {30.0f, 0x3F000001u, 0x3F5DB3D5u},
        {45.0f, 0x3F3504F5u, 0x3F3504F1u},    {90.0f, 0x3F800000u, 0x00000000u},
        {-90.0f, 0xBF800000u, 0x347FFFFFu},   {180.0f, 0x00000000u, 0xBF800000u},
        {270.0f, 0xBF800000u, 0xB47FFFFFu},   {-45.5f, 0xBF369791u, 0x3F336ECAu},
        {123.25f, 0x3F5616D8u, 0xBF0C5CF0u},  {725.0f, 0x3DB27E72u, 0x3F7F069Fu},
    };
    for (const Case& c : cases) {
        float s, k;
        vu_sin_cos(c.degrees, &s, &k);
        // Bits are compared, not values, so a result one step off or a zero of the wrong sign
        // fails. The model's sine of 0 degrees is itself not zero but about 2.4e-7.
        EXPECT_EQ(floatBits(s), c.sine) << c.degrees;
        EXPECT_EQ(floatBits(k), c.cosine) << c.degrees;
        // A second check, independent of the model: the true sine must lie within 2e-6, also for
        // angles past a full turn such as 725 degrees.
        EXPECT_NEAR(s, std::sin(c.degrees * 3.14159265358979 / 180.0), 2e-6) << c.degrees;
    }
}

TEST(VuScalars, PolynomialsMatchTheModel) {
    GameFpMode mode;
    // From vu_model.py.
    const struct {
        float t;
        uint32_t sine;
    } sines[] = {{0.5f, 0x3EF57742u}, {-1.25f, 0xBF72F0A7u}, {1.5707964f, 0x3F800000u}, {3.0f, 0x3E126230u}};
    // The argument is in radians. At 3.0, past a quarter turn, the expected result is about 0.1430
    // while the true sine is 0.1411, so these cases are held to the model's bits and not to
    // std::sin.
    for (const auto& c : sines) EXPECT_EQ(floatBits(vu_sin_poly(c.t)), c.sine) << c.t;
    const struct {
        float y, x;
        uint32_t angle;
    } atans[] = {{1.0f, 1.0f, 0x3F490FDBu},  {1.0f, 2.0f, 0x3EED633Du},  {-3.0f, 0.5f, 0xBFB3EC41u},
                 {-0.25f, -4.0f, 0xC045112Eu}, {2.0f, -1.0f, 0x40023455u}, {0.0f, -1.0f, 0x40490FDBu},
                 {1.0f, 0.0f, 0x3FC90FDBu},  {1e-3f, 7.0f, 0x3915F000u}};
    for (const auto& c : atans) {
        EXPECT_EQ(floatBits(vu_atan2(c.y, c.x)), c.angle) << c.y << ", " << c.x;
        EXPECT_NEAR(vu_atan2(c.y, c.x), std::atan2(c.y, c.x), 2e-6) << c.y << ", " << c.x;
    }
}

// Each axis has two bits, set when the value is above w and when it is below -w, with x lowest.
// For (0.5, -3, 9, 2), y < -2 sets 8 and z > 2 sets 16, giving 0x18. For w = -1 a zero coordinate
// is both above -1 and below 1, so it sets both of its bits.
TEST(VuClip, CodesMatchTheModel) {
    // From vu_model.py: with w < 0 every axis' pair of bits is swapped and negated.
    const struct {
        float v[4];
        uint32_t code;
    } cases[] = {{{2, 0, 0, -1}, 0x3D}, {{0.5f, -3, 9, 2}, 0x18}, {{-5, 5, -5, -4}, 0x26}, {{0, 0, 0, 1}, 0x00}};
    for (const auto& c : cases) EXPECT_EQ(vu_clip_code(c.v), c.code) << c.v[0] << " " << c.v[3];
    const float p[4] = {2, 0, 0, -1};
    // The same point gives 1 here and 0x3D above: vu_clip limits by the magnitude of w, so only x
    // = 2 lies outside -1 to 1.
    EXPECT_EQ(vu_clip(p, p[3]), 1u);
}

// A result of 0 means part of the segment remains, with its outside ends moved to the boundary:
// the first case cuts x = -w at 2 / 3.5 of the way, so y becomes 0.5 - 0.25 * 0.571 = 0.357. In
// the two cases with a nonzero result, it is the union of both ends' codes (32 | 47 = 47) and the
// ends stay as they were.
TEST(VuClip, SegmentsMatchTheModel) {
    GameFpMode mode;
    struct Case {
        float p[4], q[4];
        uint32_t code;
        uint32_t pOut[4], qOut[4];
    };
    // From vu_model.py.
    const Case cases[] = {
        {{-3, 0.5f, 0.25f, 1}, {0.5f, 0.25f, -0.75f, 1}, 0,
         {0xBF800000u, 0x3EB6DB6Du, 0xBEA49249u, 0x3F800000u}, {0x3F000000u, 0x3E800000u, 0xBF400000u, 0x3F800000u}},
        {{0.2f, -0.3f, 0.1f, 1}, {0.7f, 1.9f, 3.3f, 2}, 0,
         {0x3E4CCCCDu, 0xBE99999Au, 0x3DCCCCCDu, 0x3F800000u}, {0x3ECF2094u, 0x3F199999u, 0x3FB45D17u, 0x3FB45D17u}},
        {{0.1f, 0.2f, -2, 1}, {0.3f, 0.1f, -3, -1}, 47,
         {0x3DCCCCCDu, 0x3E4CCCCDu, 0xC0000000u, 0x3F800000u}, {0x3E99999Au, 0x3DCCCCCDu, 0xC0400000u, 0xBF800000u}},
        {{2, 0, 0, 1}, {3, 0.5f, 0, 1}, 1,
         {0x40000000u, 0x00000000u, 0x00000000u, 0x3F800000u}, {0x40400000u, 0x3F000000u, 0x00000000u, 0x3F800000u}},
    };
    for (const Case& c : cases) {
        float p[4], q[4];
        // The ends are clipped in place, so each case works on copies of its constant input.
        std::memcpy(p, c.p, sizeof p);
        std::memcpy(q, c.q, sizeof q);
        EXPECT_EQ(vu_clip_segment(p, q), c.code);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(floatBits(p[k]), c.pOut[k]) << "p[" << k << "] of case " << c.p[0];
            EXPECT_EQ(floatBits(q[k]), c.qOut[k]) << "q[" << k << "] of case " << c.p[0];
        }
    }
}

class VuContextTest : public testing::Test {
public:
    void SetUp() override {
        vu_context_clear(&vu_);
        vu_context_reset(&vu_);
    }
    VuContext vu_;
    // As a member, the mode is set before SetUp runs and lasts until the fixture is destroyed, so
    // the matrix setup and the test body compute under the same rounding.
    GameFpMode fp_;
};

// The comparison is exact because a pop must bring back the saved rows; undoing the rotation by
// arithmetic would leave rounding differences. The stack position is a row index, and 16 is mode
// 0's empty position.
TEST_F(VuContextTest, PushThenPopLeavesMatrixAndStack) {
    vu_context_translate(&vu_, 1, 2, 3);
    float before[4][4];
    vu_context_get(&vu_, before);
    vu_context_push(&vu_, 0);
    vu_context_rotate_z(&vu_, 30);
    vu_context_pop(&vu_, 0);
    EXPECT_EQ(std::memcmp(before, vu_.current, sizeof before), 0);
    EXPECT_EQ(vu_.stack[0], 16);
    vu_context_push(&vu_, 3);  // no such mode: nothing
    EXPECT_EQ(vu_.stack[0], 16);
}

// Mode 0's stack starts at row 16 and a push takes four rows, so sixteen matrices fill rows 16 to
// 79. The seventeenth lands on row 80, and the 7 of the scale found there shows that pushing does
// not stop at sixteen.
TEST_F(VuContextTest, SeventeenPushesReachTheProjectionStack) {
    vu_context_scale(&vu_, 7, 7, 7);
    for (int i = 0; i < 17; ++i) vu_context_push(&vu_, 0);
    EXPECT_EQ(vu_.stack[0], 16 + 17 * 4);
    EXPECT_EQ(vu_.rows[80][0], 7.0f);  // mode 1's first stack row
}

TEST_F(VuContextTest, TransposeSwapsRowsAndColumnsOfTheCurrentMatrix) {
    float m[4][4];
    // Every element is distinct, so a misplaced one shows: row 1, column 2 holds 12 before and 21
    // after.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m[i][j] = float(10 * i + j);
    vu_context_set_matrix(&vu_, m);
    vu_context_transpose(&vu_);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(vu_.current[i][j], float(10 * j + i)) << i << j;
}

TEST_F(VuContextTest, AxisRotationAboutXEqualsRotateX) {
    VuContext other = vu_;
    vu_context_rotate(&vu_, 37.5f);
    // The axis has length 2 on purpose: the results agree only if its length does not affect the
    // rotation.
    vu_context_rotate_axis(&other, 37.5f, 2.0f, 0.0f, 0.0f);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(vu_.current[i][j], other.current[i][j], 1e-6f) << i << j;
}

TEST_F(VuContextTest, BoxBehindTheEyeIsOutside) {
    // A perspective projection looking down -z: the box at z > 0 lies behind the eye.
    float projection[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -2, -1}, {0, 0, -3, 0}};
    vu_context_store(&vu_, 0, 1);
    vu_context_set_matrix(&vu_, projection);
    vu_context_store(&vu_, 1, 0);
    vu_context_combine(&vu_, 0, false, nullptr);
    // With this projection w = -z and clip z = -2z - 3. From z = 2 to 4, w runs from -2 to -4, so
    // the whole box has negative w.
    const float a[3] = {-1, -1, 2}, b[3] = {1, 1, 4};
    EXPECT_EQ(vu_bounding_box_clip(&vu_, a, b), 0);
    // This box crosses the far plane at z = -3: its near face has clip z 1 against w 2, its far
    // face 5 against 4. Being partly visible is enough for 1.
    const float c[3] = {-1, -1, -4}, d[3] = {1, 1, -2};
    EXPECT_EQ(vu_bounding_box_clip(&vu_, c, d), 1);
}

TEST_F(VuContextTest, RandomStaysInTheUnitInterval) {
    vu_seed(&vu_, 0x12345678u);
    // Only the seed's low 23 bits are kept, under the exponent of 1.0: 0x345678 | 0x3F800000. Read
    // as a float, the state lies in [1, 2).
    EXPECT_EQ(vu_.random, 0x3FB45678u);
    for (int i = 0; i < 1000; ++i) {
        float r = vu_random(&vu_);
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
    }
}

}  // namespace
