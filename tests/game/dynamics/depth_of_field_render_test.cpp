// The depth of field drawn by the graphics library and executed by the renderer over a picture of
// three depths: one colour near, one-pixel black and grey stripes at the focus, another colour
// far. The focus stays sharp to its edges, the near and far parts take the blurred copies, which
// carry the stripes' colours over their edges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/rvg/native/rvg_d3d.h"
#include "engine/rvg/native/rvg_exec.h"
#include "engine/rvg/native/rvg_frame.h"
#include "game/dynamics/depth_of_field.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "targets_fixture.h"

namespace {

constexpr int kW = 640, kH = 448;
// Words of graphics memory: the frame, its depth buffer, the sharp copy, the chain's buffer.
constexpr int32_t kFrame = 0, kDepth = 640 * 448, kSharp = 2 * 640 * 448, kScratch = 3 * 640 * 448;
// The regions' columns, from the left: far, focus, near, focus; their depths (m).
constexpr float kNear = 2.0f, kFocus = 10.0f, kFar = 500.0f;
constexpr int kRegions[4][2] = {{0, 160}, {160, 320}, {320, 480}, {480, 640}};
constexpr int kMargin = 32;

alignas(64) uint8_t g_memory[1 << 19];

class DepthOfFieldRender : public GameMemoryTargets {};

void buffer(FrameBuffer& b, int32_t address, uint32_t psm, int width, int height) {
    b.setAddress(address);
    b.psm = psm;
    b.width = width;
    b.height = height;
}

// Stripes one pixel wide over the region's columns, written with the depth of `metres`.
void stripes(int x0, int x1, float metres) {
    rvgProjectionClip(metres);
    for (int x = x0; x < x1; ++x) {
        rvgColor(x % 2 ? 0x80406080u : 0x80000000u);
        rvgDrawRect(x, 0, x + 1, kH);
    }
}

// One colour over the region's columns at the depth of `metres`.
void plainRegion(int x0, int x1, float metres, uint32_t colour) {
    rvgProjectionClip(metres);
    rvgColor(colour);
    rvgDrawRect(x0, 0, x1, kH);
}

std::vector<uint32_t> drawn(bool withDepthOfField) {
    rvg_game_memory_set(g_memory, sizeof g_memory);
    rvgContext.attribTop = 0;
    rvgContextReset();
    rvgWorldScale(0, 1, 1, 1);
    gfx_set_buffer(g_memory + 64, 256 * 1024);
    FrameBuffer frame, sharp, scratch;
    buffer(frame, kFrame, 0, kW, kH);
    buffer(sharp, kSharp, 0, kW, kH);
    buffer(scratch, kScratch, 0, 640, 224);
    const DepthBuffer depth{kDepth, 0x31};

    rvgBeginFrame();
    frame.drawInto();
    depth.apply();
    rvgClearColor(0x80808080u);
    rvgClear(3);
    rvgMatrixMode(1);
    rvgLoadIdentity();
    rvgFrustum(-kW / 2.0f, kW / 2.0f, -kH / 2.0f, kH / 2.0f, 0.1f, 1000.0f, 320.0f);
    rvgMatrixMode(0);
    rvgLoadIdentity();
    rvgDisable(6);
    rvgDisable(2);
    rvgEnable(5);
    rvgDepthFunc(1);  // always, writing the depth
    rvgDepthMask(1);
    plainRegion(kRegions[0][0], kRegions[0][1], kFar, 0x80C00000u);
    stripes(kRegions[1][0], kRegions[1][1], kFocus);
    plainRegion(kRegions[2][0], kRegions[2][1], kNear, 0x800000C0u);
    stripes(kRegions[3][0], kRegions[3][1], kFocus);
    if (withDepthOfField) {
        // f/0.2 focused at 10 m: the near factors 4, 2 and 1 reach to about 3.8, 5.5 and 7.1 m,
        // the far ones 1, 1.41 and 2 begin at about 17, 25 and 58 m.
        DepthOfField dof;
        dof.setLens(35.0f, 1.333f);
        dof.setFNumber(0.2f);
        dof.setFocus(kFocus);
        dof.fromProjection();
        DepthOfField::keepPicture(frame, sharp);
        dof.apply(frame, sharp, depth, scratch, 0, 0);
    }
    rvgEndFrame();
    rvgKickFrame(1);
    rvg_executor_wait();
    rvg_d3d_flush();
    NativeTarget* t = rvg_colour_target_at(uint32_t(kFrame / 64));
    return t ? read(t->texture.get()) : std::vector<uint32_t>{};
}

TEST_F(DepthOfFieldRender, TheFocusStaysSharpAndTheNearAndFarPartsTakeTheBlurredCopies) {
    const std::vector<uint32_t> plain = drawn(false);
    ASSERT_EQ(plain.size(), size_t(kW) * kH);
    const std::vector<uint32_t> got = drawn(true);
    ASSERT_EQ(got.size(), size_t(kW) * kH);
    auto at = [](const std::vector<uint32_t>& p, int x, int y) { return p[size_t(y) * kW + size_t(x)] & 0xFFFFFF; };
    int wrong = 0;
    for (int y = kMargin; y < kH - kMargin; y += 5) {
        // The focus keeps its one-pixel stripes to its edges; the near and far parts, one colour
        // each, keep it away from their edges (a reduced copy of one colour is that colour).
        for (int r : {1, 3})
            for (int x = kRegions[r][0]; x < kRegions[r][1] && wrong < 8; ++x)
                if (at(got, x, y) != at(plain, x, y)) ++wrong, ADD_FAILURE() << "focus " << x << "," << y;
        for (int r : {0, 2})
            for (int x = kRegions[r][0] + kMargin; x < kRegions[r][1] - kMargin && wrong < 8; ++x)
                if (at(got, x, y) != at(plain, x, y)) ++wrong, ADD_FAILURE() << "region " << r << " " << x << "," << y << " " << std::hex << at(got, x, y) << " " << at(plain, x, y) << std::dec;
    }
    // Beside the focus on their right, the blurred copies carry the stripes' colours into the far
    // and near parts.
    int nearBlurred = 0, farBlurred = 0;
    for (int y = kMargin; y < kH - kMargin; ++y) {
        for (int d = 1; d <= 8; ++d) {
            farBlurred += at(got, kRegions[0][1] - d, y) != at(plain, kRegions[0][1] - d, y);
            nearBlurred += at(got, kRegions[2][1] - d, y) != at(plain, kRegions[2][1] - d, y);
        }
    }
    EXPECT_GE(nearBlurred, kH - 2 * kMargin);
    EXPECT_GE(farBlurred, kH - 2 * kMargin);
    // The stripes were drawn: black and grey side by side in the focus.
    EXPECT_EQ(at(plain, 300, kH / 2), 0u);  // an even column
    EXPECT_EQ(at(plain, 301, kH / 2), 0x406080u);
}

}  // namespace
