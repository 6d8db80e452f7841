// The screen-vertex builders: 12.4 fixed point from window and viewport coordinates, column
// cuts with their texture coordinates, clipped 3-D lines and line strips.
#include "game/gl/gl_screen_vertex.h"
#include "gl_fixture.h"

namespace {

// A state whose fields can be told apart in a vertex: the offset 0x8000 is 2048 in 12.4, the two
// colours differ in alpha and in their channels, and the depth's top byte 0x12 goes to fog while
// the low 24 bits go to z. The viewport origin stays 0.
RvgScreenState plainState(bool field) {
    RvgScreenState s{};
    s.offsetX = 0x8000;
    s.offsetY = 0x8000;
    s.fieldDrawing = field;
    s.colour = 0x40302010;
    s.consoleColour = 0x80181008;
    s.depth = 0x12345678;
    s.attributes = 0x58;
    return s;
}

TEST(ScreenVertex, RectangleInWindowSpace) {
    RvgPrimVertex v[2];
    uint64_t built = rvg_build_rect(plainState(false), 0, 0, 640, 448, v);
    // The mask drops the texture bit 0x10 that the attributes carry, and 6 is the sprite type:
    // 0x48 | 6 = 0x4E.
    EXPECT_EQ(rvgPrimOf(built), (0x58u & 0xFFE9) | 6);
    EXPECT_EQ(rvgCountOf(built), 2);
    EXPECT_EQ(v[0].x, 0x8000);
    // 640 x 16 = 0x2800, added to the offset 0x8000.
    EXPECT_EQ(v[1].x, 0xA800);
    EXPECT_EQ(v[0].y, 0x8000);
    EXPECT_EQ(v[1].y, 0x9C00);
    // A sprite needs two corners, so only the second vertex kicks.
    EXPECT_EQ(v[0].kick, 0);
    EXPECT_EQ(v[1].kick, 1);
    EXPECT_EQ(v[1].z, 0x345678u);
    EXPECT_EQ(v[1].fog, 0x12);
    EXPECT_EQ(v[1].rgba, 0x40302010u);
    rvg_build_rect(plainState(true), 0, 0, 640, 448, v);
    // Field drawing halves the height: 224 x 16 = 0xE00 above the offset.
    EXPECT_EQ(v[1].y, 0x8E00);
}

TEST(ScreenVertex, ColumnsSplitAt64Pixels) {
    RvgPrimVertex v[8];
    // Cuts fall on multiples of 64, not 64 pixels from the left edge: 10..70 becomes 10..64 and
    // 64..70, two vertices each.
    uint64_t built = rvg_build_rect_columns(plainState(false), 10, 0, 70, 1, v);
    ASSERT_EQ(rvgCountOf(built), 4);
    EXPECT_EQ(v[0].x, 0x8000 + 160);
    EXPECT_EQ(v[1].x, 0x8000 + 64 * 16);
    EXPECT_EQ(v[2].x, 0x8000 + 64 * 16);
    EXPECT_EQ(v[3].x, 0x8000 + 70 * 16);
    EXPECT_EQ(rvg_column_count_64(10, 70), 2);
    // An edge that lies on a boundary adds no empty column, and reversed edges count alike: 130..0
    // covers 0..64, 64..128 and 128..130.
    EXPECT_EQ(rvg_column_count_64(0, 64), 1);
    EXPECT_EQ(rvg_column_count_64(130, 0), 3);
}

TEST(ScreenVertex, LinesInViewportSpace) {
    RvgScreenState s = plainState(false);
    s.viewX = 10;
    s.viewY = 20;
    RvgPrimVertex v[2];
    uint64_t built = rvg_build_line_2d(s, 1, 2, 3, 4, v);
    // Type 1 is a line; the texture bit is dropped here too.
    EXPECT_EQ(rvgPrimOf(built), (0x58u & 0xFFEE) | 1);
    EXPECT_EQ(v[0].x, 0x8000 + 11 * 16);
    EXPECT_EQ(v[0].y, 0x8000 + 22 * 16);
    // Fractions survive into the 12.4 value: 1.5 x 16 = 24 and 2.25 x 16 = 36, on top of the
    // viewport's 160 and 320.
    rvg_build_line_2d_f(s, 1.5f, 2.25f, 3, 4, v);
    EXPECT_EQ(v[0].x, 0x8000 + 160 + 24);
    EXPECT_EQ(v[0].y, 0x8000 + 320 + 36);
}

TEST(ScreenVertex, TexturedRectanglesCarryTexelCentres) {
    RvgPrimVertex v[2];
    uint64_t built = rvg_build_tex_rect(plainState(false), 0, 0, 16, 16, 0, 0, 32, 64, v);
    // Bit 0x800 is expected where a textured shape takes the state's colour with the console
    // alpha; the array test below leaves it out when vertices bring their own colours.
    EXPECT_EQ(rvgPrimOf(built), 0x58u | 0x916);
    EXPECT_EQ(v[0].u, 8);
    EXPECT_EQ(v[1].u, 32 * 16 + 8);
    EXPECT_EQ(v[1].v, 64 * 16 + 8);
    EXPECT_EQ(v[1].rgba, 0x80302010u);  // the console alpha
    // The half-texel offset adds 8 after scaling: 0.5 x 16 + 8 = 16. For v, 1024 x 16 + 8 = 0x4008
    // wraps to 8.
    rvg_build_tex_rect_f(plainState(false), 0, 0, 16, 16, 0.5f, 1024.0f, 2, 3, v);
    EXPECT_EQ(v[0].u, 16);
    EXPECT_EQ(v[0].v, (1024 * 16 + 8) & 0x3FFF);  // kept to 14 bits
}

TEST(ScreenVertex, StripsCut32PixelColumnsAndInterpolateU) {
    GameFpMode mode;
    RvgScreenState s = plainState(false);
    RvgPrimVertex v[16];
    // A rectangle of no width yields no vertices.
    EXPECT_EQ(rvgCountOf(rvg_build_tex_rect_strips(s, 5, 0, 5, 8, 0, 0, 64, 8, v)), 0);
    uint64_t built = rvg_build_tex_rect_strips(s, 0, 0, 64, 8, 0, 0, 128, 8, v);
    ASSERT_EQ(rvgCountOf(built), 4);
    EXPECT_EQ(v[1].x, 0x8000 + 512);
    // The cut at x = 32 is half of the 64 pixels, so u is half of 128 texels.
    EXPECT_EQ(v[1].u, 8 + 64 * 16);  // halfway along the texture
    EXPECT_EQ(v[3].u, 8 + 128 * 16);
    // Right to left: the same columns with the texture reversed.
    RvgPrimVertex r[16];
    ASSERT_EQ(rvgCountOf(rvg_build_tex_rect_strips(s, 64, 0, 0, 8, 0, 0, 128, 8, r)), 4);
    EXPECT_EQ(r[0].x, v[0].x);
    EXPECT_EQ(r[0].u, 8 + 128 * 16);
    EXPECT_EQ(r[1].u, 8 + 64 * 16);
    EXPECT_EQ(r[3].u, 8);
    EXPECT_EQ(rvg_column_count_32(s, 0, 64), 2);
    EXPECT_EQ(rvg_column_count_32(s, 3, 3), 0);
}

// Sets up a 640 x 448 view with a frustum from 1 to 3 along negative z. The matrices are rebuilt
// last, since the tests hand rvgScreenState() and rvgVu straight to the builders.
class LineTest : public GlTest {
public:
    void SetUp() override {
        GlTest::SetUp();
        rvgDrawBuffer(0, 0, 640, 448);
        rvgDepthBuffer(0x40000, '2');
        rvgMatrixMode(1);
        rvgFrustum(-1, 1, -1, 1, 1, 3, 1);
        rvgMatrixMode(0);
        rvgRebuildIfChanged();
    }
};

TEST_F(LineTest, SegmentBehindTheEyeDrawsNothing) {
    RvgPrimVertex v[2];
    // Positive z lies behind the eye, so both ends are out of view.
    const float p[3] = {0, 0, 1}, q[3] = {0.5f, 0, 2};
    EXPECT_EQ(rvgCountOf(rvg_build_line_3d(rvgScreenState(), rvgVu, p, q, v)), 0);
}

TEST_F(LineTest, SegmentIsCutAtTheNearPlane) {
    RvgPrimVertex v[2];
    // The first end lies nearer than the near plane at z = -1 and is moved onto it; the second is
    // inside the view.
    const float p[3] = {0, 0, -0.5f}, q[3] = {0, 0, -2};
    uint64_t built = rvg_build_line_3d(rvgScreenState(), rvgVu, p, q, v);
    ASSERT_EQ(rvgCountOf(built), 2);
    EXPECT_EQ(v[0].z, 65532u);  // the near plane's depth
    EXPECT_EQ(v[0].x, 2048 * 16);  // the centre of the screen
    EXPECT_EQ(v[0].kick, 1);
    EXPECT_EQ(v[1].kick, 1);
    EXPECT_EQ(v[0].fog, 255);
}

TEST_F(LineTest, StripSegmentOutsideOnePlaneDoesNotKick) {
    rvgMatrixMode(1);
    rvgLoadIdentity();
    rvgMatrixMode(0);
    // The rebuild must come after the projection is replaced, or the builder would still work from
    // the frustum.
    rvgRebuildIfChanged();
    // Clip space is the identity: x beyond 1 lies right of the view.
    const float points[] = {0, 0, 2, 0, 3, 0.5f, 0.5f, 0.5f};
    RvgPrimVertex v[4];
    uint64_t built = rvg_build_line_strip(rvgScreenState(), rvgVu, points, 4, v);
    EXPECT_EQ(rvgPrimOf(built), (rvgContext.primAttributes & 0xFFEFu) | 2);
    ASSERT_EQ(rvgCountOf(built), 4);
    EXPECT_EQ(v[0].kick, 1);
    EXPECT_EQ(v[1].kick, 1);  // enters from inside
    EXPECT_EQ(v[2].kick, 0);  // both ends beyond the right plane
    EXPECT_EQ(v[3].kick, 1);
    EXPECT_EQ(v[0].x, 2048 * 16);
    // Ends outside the view keep their true position: one clip unit is 320 pixels, so x = 2 lands
    // 640 right of the centre.
    EXPECT_EQ(v[1].x, (2048 + 640) * 16);
}

TEST(ScreenVertex, ArraysKickFromTheThirdVertex) {
    RvgScreenState s = plainState(false);
    const float xy[] = {0, 0, 10, 0, 0, 10, 10, 10};
    const float uv[] = {0, 0, 1, 0, 0, 1, 1, 1};
    const uint32_t colours[] = {1, 2, 3, 4};
    RvgPrimVertex v[4];
    // Type 5 is a triangle fan. Without colours of their own the vertices take the state's colour.
    EXPECT_EQ(rvgPrimOf(rvg_build_array(s, xy, nullptr, nullptr, 4, v)), 0x58u | 0x10D);
    EXPECT_EQ(v[0].rgba, s.colour);
    EXPECT_EQ(rvgPrimOf(rvg_build_array(s, xy, uv, colours, 4, v)), 0x58u | 0x11D);
    EXPECT_EQ(v[2].rgba, 3u);
    EXPECT_EQ(rvgPrimOf(rvg_build_array(s, xy, uv, nullptr, 4, v)), 0x58u | 0x91D);
    EXPECT_EQ(v[0].rgba, 0x80302010u);
    EXPECT_EQ(v[1].u, 24);
    // The first two vertices only open the fan; the third and the fourth each complete a triangle.
    const uint8_t kicks[4] = {v[0].kick, v[1].kick, v[2].kick, v[3].kick};
    EXPECT_EQ(kicks[0] + kicks[1], 0);
    EXPECT_EQ(kicks[2] + kicks[3], 2);
}

}  // namespace
