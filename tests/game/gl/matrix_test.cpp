// Matrix modes and stacks, transforms, the screen and depth transforms and the random numbers.
#include <cfloat>
#include <cmath>

#include "gl_fixture.h"

namespace {

// A tolerance of 0 asks for equal values, so it suits only results that floats hold exactly; -0
// still matches 0.
void expectMatrix(const float (&m)[16], const float (&expected)[16], float tolerance) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], tolerance) << "element " << i;
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST_F(GlTest, PushTranslatePopRestores) {
    rvgRotateY(20);
    float before[16], after[16];
    rvgGetMatrix(before);
    rvgPushMatrix();
    rvgTranslate(1, 0, 0);
    rvgPopMatrix();
    rvgGetMatrix(after);
    // The bytes are compared, so the pop must bring back the saved matrix itself; undoing the
    // translation by arithmetic could leave rounding behind.
    EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
}

TEST_F(GlTest, ModesKeepTheirOwnMatrices) {
    rvgTranslate(5, 6, 7);
    rvgMatrixMode(1);
    // The scale and the identity would both wipe the translation by (5, 6, 7) if mode 1 shared
    // mode 0's matrix.
    rvgScale(2, 2, 2);
    rvgLoadIdentity();
    rvgMatrixMode(0);
    float m[16];
    rvgGetMatrix(m);
    EXPECT_EQ(m[12], 5.0f);
    EXPECT_EQ(m[14], 7.0f);
    float projection[16];
    vu_matrix_stack_get(&rvgVu, 0, 1, reinterpret_cast<float(*)[4]>(projection));
    expectMatrix(projection, kIdentity, 0.0f);
}

TEST_F(GlTest, TransformsApplyBeforeTheCurrentMatrix) {
    rvgRotateZ(90);
    float m[16];
    rvgGetMatrix(m);
    // Each group of four is where one axis goes: x to (0, 1, 0), y to (-1, 0, 0). The last group
    // is the translation.
    const float rotated[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    expectMatrix(m, rotated, 1e-6f);
    const float p[4] = {1, 0, 0, 1};
    float out[4];
    rvgTransformVector(out, p);
    EXPECT_NEAR(out[0], 0.0f, 1e-6f);
    EXPECT_NEAR(out[1], 1.0f, 1e-6f);
    // A translation applied afterwards moves the point before it is rotated.
    rvgTranslate(1, 0, 0);
    // (1, 0, 0) moves to (2, 0, 0), then turns to (0, 2, 0). The other order would give (1, 1, 0).
    rvgTransformVector(out, p);
    EXPECT_NEAR(out[1], 2.0f, 1e-6f);
}

TEST_F(GlTest, PixelRatioOfZeroSaturates) {
    rvgPixelRatio(0);
    float m[16];
    rvgGetMatrix(m);
    // The y scale stops at the largest finite float instead of becoming infinite; x is untouched.
    EXPECT_EQ(m[5], FLT_MAX);
    EXPECT_EQ(m[0], 1.0f);
}

TEST_F(GlTest, ProjectionsAndLookAt) {
    rvgFrustum(-1, 1, -1, 1, 1, 3, 1);
    float m[16];
    rvgGetMatrix(m);
    // With near 1 and far 3, the depth terms are -(3 + 1) / (3 - 1) = -2 and -2 * 3 * 1 / (3 - 1)
    // = -3.
    const float frustum[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0};
    expectMatrix(m, frustum, 0.0f);
    rvgLoadIdentity();
    rvgOrtho(0, 640, 448, 0, -1, 1);
    rvgGetMatrix(m);
    // Bottom is 448 and top 0, so y is flipped: y = 0 goes to 1 and y = 448 to -1.
    const float ortho[16] = {2.0f / 640, 0, 0, 0, 0, -2.0f / 448, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
    expectMatrix(m, ortho, 1e-6f);
    rvgLoadIdentity();
    // The eye looks down its own -z, so the origin, 5 units ahead, lands at z = -5.
    rvgLookAt(0, 0, 5, 0, 0, 0, 0, 1, 0);
    const float origin[4] = {0, 0, 0, 1}, above[4] = {0, 2, 0, 1};
    float out[4];
    rvgTransformVector(out, origin);
    EXPECT_NEAR(out[2], -5.0f, 1e-6f);
    rvgTransformVector(out, above);
    EXPECT_NEAR(out[1], 2.0f, 1e-6f);
    rvgLoadIdentity();
    rvgReflect(0, 1, 0, 0, 1, 0);  // the plane y = 1
    rvgTransformVector(out, origin);
    EXPECT_NEAR(out[1], 2.0f, 1e-6f);
}

TEST_F(GlTest, DepthTransformPutsNearerDepthsHigher) {
    rvgDrawBuffer(0, 0, 640, 448);
    rvgDepthBuffer(0x40000, '1');
    float screen[4];
    const float nearPoint[4] = {0, 0, -1, 1}, farPoint[4] = {0, 0, 1, 1};
    vu_screen_point(screen, nearPoint, rvgContext.screen);
    EXPECT_EQ(screen[2], 16776192.0f);  // maximum + 1
    vu_screen_point(screen, farPoint, rvgContext.screen);
    EXPECT_EQ(screen[2], 1.0f);
    // The offset is added in depth units after the mapping: the far depth 1 becomes 5.
    rvgDepthOffset(4);
    vu_screen_point(screen, farPoint, rvgContext.screen);
    EXPECT_EQ(screen[2], 5.0f);
}

TEST_F(GlTest, ProjectionClipGivesTheDepthOfAPointAhead) {
    rvgDrawBuffer(0, 0, 640, 448);
    rvgDepthBuffer(0x40000, '2');
    rvgMatrixMode(1);
    rvgFrustum(-1, 1, -1, 1, 1, 3, 1);
    rvgMatrixMode(0);
    // The frustum gives z = 2 * 1 - 3 = -1 and w = 1 here; at distance 3 it gives z = 3 and w = 3,
    // so z / w = 1.
    rvgProjectionClip(1);  // at the near plane: z / w = -1, the nearest depth
    EXPECT_EQ(rvgContext.screenDepth & 0xFFFFFF, 65532u);
    EXPECT_EQ(rvgContext.screenDepth >> 24, 255u);  // fog offset 255: no fog
    rvgProjectionClip(3);  // at the far plane
    EXPECT_EQ(rvgContext.screenDepth & 0xFFFFFF, 1u);
    // Distance 0 makes w = 0, where z / w has no value, so only the fog byte is checked.
    rvgProjectionClip(0);
    EXPECT_EQ(rvgContext.screenDepth >> 24, 255u);
}

TEST_F(GlTest, WorldScaleMirroring) {
    rvgWorldScale(1, 1, -1, 1);
    EXPECT_TRUE(rvgWorldScaleSet());
    EXPECT_TRUE(rvgWorldMirrored());
    // Two negative axes cancel out: only an odd number of them mirrors.
    rvgWorldScale(1, -1, -1, 1);
    EXPECT_FALSE(rvgWorldMirrored());
    // A first argument of 0 turns the scale off, whatever the axes hold.
    rvgWorldScale(0, -1, 1, 1);
    EXPECT_FALSE(rvgWorldScaleSet());
}

TEST_F(GlTest, RandomRangeFromItsState) {
    rvgSeedRandomRange(0);
    // The state steps from 0 to 0 * 1566083941 + 1 = 1, and its low 23 bits become a fraction of
    // the range.
    EXPECT_EQ(rvgRandomRange(0, 10), 10.0f * std::ldexp(1.0f, -23));
    rvgSeedRandom(7, 0x3F812345u);
    // The unsigned product wraps at 32 bits; the low 23 bits are then 7065540, about 0.842 of the
    // range.
    EXPECT_EQ(rvgRandomRange(0, 1), 0.0f + float(((7u * 1566083941u + 1u) & 0x7FFFFF)) * std::ldexp(1.0f, -23));
}

TEST_F(GlTest, RebuildCombinesModelViewAndProjection) {
    rvgTranslate(1, 2, 3);
    rvgMatrixMode(1);
    rvgScale(2, 4, 8);
    rvgMatrixMode(0);
    rvgRebuildIfChanged();
    EXPECT_EQ(rvgContext.matricesChanged, 0);
    // The translation (1, 2, 3) passes through the projection's scale (2, 4, 8), giving (2, 8,
    // 24).
    EXPECT_EQ(rvgVu.combined[3][0], 2.0f);
    EXPECT_EQ(rvgVu.combined[3][1], 8.0f);
    EXPECT_EQ(rvgVu.combined[3][2], 24.0f);
    rvgModelScale(1, 1, 0.5f);
    rvgEnable(18);
    rvgRebuildIfChanged();
    // The model's z scale joins the product: 0.5 * 8 = 4.
    EXPECT_EQ(rvgVu.combined[2][2], 4.0f);
}

}  // namespace

namespace {

TEST_F(GlTest, ScaledInverseFollowsTheWorldScale) {
    const float m[4][4] = {{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 8, 0}, {2, 4, 8, 1}};
    float inverse[4][4];
    vu_matrix_inverse_scaled(inverse, m);  // no world scale: the rigid form transposes
    EXPECT_EQ(inverse[0][0], 2.0f);
    // The rigid form takes the rows as unit length, so x is -(2 * 2) = -4, not a true inverse of
    // this matrix.
    EXPECT_EQ(inverse[3][0], -4.0f);
    rvgWorldScale(1, 2, 4, 8);
    vu_matrix_inverse_scaled(inverse, m);
    // Each axis is now divided by its squared scale: 2 / 4 = 0.5 and 8 / 64 = 0.125. The
    // translation then comes out as -(2 * 0.5) = -1.
    EXPECT_EQ(inverse[0][0], 0.5f);
    EXPECT_EQ(inverse[2][2], 0.125f);
    EXPECT_EQ(inverse[3][0], -1.0f);
    EXPECT_EQ(inverse[3][2], -1.0f);
    float rows[4][4];
    std::memcpy(rows, m, sizeof rows);
    // This was the row's only nonzero element, so its length is now 0 and dividing by it would
    // give NaN.
    rows[1][1] = 0.0f;
    vu_normalise_scaled(rows);
    EXPECT_EQ(rows[0][0], 1.0f);
    EXPECT_EQ(rows[1][1], 0.0f);  // a row of length 0 stays
    EXPECT_EQ(rows[2][2], 1.0f);
}

TEST_F(GlTest, DepthBiasAtAPointShiftsTheDepthTransform) {
    rvgDrawBuffer(0, 0, 640, 448);
    rvgDepthBuffer(0x40000, '2');
    rvgMatrixMode(1);
    rvgFrustum(-1, 1, -1, 1, 1, 3, 1);
    rvgMatrixMode(0);
    float before = rvgContext.screen[1][2];
    // At z = -2 the frustum gives z = 2 * 2 - 3 = 1 and w = 2, hence 0.5.
    rvgDepthBiasAt(0.5f, 0, 0, -2);  // from z/w = 0.5 to z/w = 0 (1.5 units from the eye)
    EXPECT_EQ(rvgContext.depthShift, -0.5f);
    // 65531 is the span of this format's depths, 65532 down to 1, so the term drops by 32765.5.
    EXPECT_EQ(rvgContext.screen[1][2], before - 0.5f * 65531.0f);
}

}  // namespace
