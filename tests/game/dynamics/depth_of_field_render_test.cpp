// The depth of field drawn by the graphics library and executed by the renderer: a picture of
// one-pixel black and white stripes at three depths, near, at the focus and far. The reduced
// copies of such stripes are their average grey, so the bands leave the focus's stripes as they
// were and turn the near and far ones grey.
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
// The three regions' depths (m) and their columns.
constexpr float kNear = 2.0f, kFocus = 10.0f, kFar = 500.0f;
constexpr int kRegions[3][2] = {{0, 208}, {208, 432}, {432, 640}};
constexpr int kMargin = 32;

alignas(64) uint8_t g_memory[1 << 19];

class DepthOfFieldRender : public NativeTargets {
protected:
    void TearDown() override {
        rvg_executor_wait();
        rvg_d3d_flush();
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
        NativeTargets::TearDown();
    }
};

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
        rvgColor(x % 2 ? 0x80FFFFFFu : 0x80000000u);
        rvgDrawRect(x, 0, x + 1, kH);
    }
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
    stripes(kRegions[0][0], kRegions[0][1], kNear);
    stripes(kRegions[1][0], kRegions[1][1], kFocus);
    stripes(kRegions[2][0], kRegions[2][1], kFar);
    if (withDepthOfField) {
        // f/0.2 focused at 10 m: the near factors 4, 2 and 1 reach to about 3.8, 5.5 and 7.1 m,
        // the far ones 1, 1.41 and 2 begin at about 17, 25 and 58 m.
        DepthOfField dof;
        dof.setLens(35.0f, 1.333f);
        dof.setFNumber(0.2f);
        dof.setFocus(kFocus);
        dof.fromProjection();
        sharp.copyFrom(frame, 0, 0);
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
    int wrong = 0;
    for (int r = 0; r < 3; ++r) {
        for (int y = kMargin; y < kH - kMargin && wrong < 8; y += 7) {
            for (int x = kRegions[r][0] + kMargin; x < kRegions[r][1] - kMargin && wrong < 8; ++x) {
                const uint32_t before = plain[size_t(y) * kW + x], p = got[size_t(y) * kW + x];
                bool good;
                if (r == 1) {
                    good = (p & 0xFFFFFF) == (before & 0xFFFFFF);
                } else {
                    // The average of black and white, channel by channel.
                    good = true;
                    for (int k = 0; k < 3; ++k) good = good && std::abs(int((p >> (8 * k)) & 0xFF) - 128) <= 16;
                }
                if (!good) {
                    ++wrong;
                    ADD_FAILURE() << "region " << r << " pixel " << x << "," << y << ": " << std::hex << p << " (before "
                                  << before << ")";
                }
            }
        }
    }
    // The stripes themselves were drawn: black and white side by side in the focus.
    EXPECT_EQ(plain[size_t(kH / 2) * kW + 300] & 0xFFFFFF, 0u);
    EXPECT_EQ(plain[size_t(kH / 2) * kW + 301] & 0xFFFFFF, 0xFFFFFFu);
}

}  // namespace
