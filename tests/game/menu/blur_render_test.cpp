// The menus' screen blur drawn by the graphics library and executed by the renderer over a small
// picture, against the test's own model of the blur: each pixel becomes the sum of an eighth of
// the picture at its eight tap offsets (times the widths), nothing where a shifted copy does not
// reach. Widths of 8 put every tap on whole pixels and the picture's levels are multiples of 8,
// so every eighth is exact.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/d3d/rvg_d3d.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/record/rvg_frame.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/screen_buffers.h"
#include "game/gl/vram.h"
#include "game/menu/framework/blur_2d.h"
#include "targets_fixture.h"

namespace {

constexpr int kW = 64, kH = 32;

alignas(64) uint8_t g_memory[1 << 20];

class BlurRender : public GameMemoryTargets {};

// The picture: each channel a multiple of 8 that changes from pixel to pixel.
uint32_t picture(int x, int y) {
    const uint32_t r = 8u * uint32_t((3 * x + y) % 32), g = 8u * uint32_t((x + 5 * y) % 32),
                   b = 8u * uint32_t((x * y + 7) % 32);
    return 0x80000000u | b << 16 | g << 8 | r;
}

// The tap offsets of the blur, as written down for it.
constexpr float kTaps[8][2] = {{-0.875f, 0.875f}, {-0.625f, -0.375f}, {-0.375f, 0.375f}, {-0.125f, -0.875f},
                               {0.125f, -0.125f}, {0.375f, 0.625f},   {0.625f, -0.625f}, {0.875f, 0.125f}};

uint32_t blurred(int x, int y, float widthX, float widthY) {
    uint32_t sum[3] = {};
    for (const auto& tap : kTaps) {
        const int sx = x - int(tap[0] * widthX), sy = y - int(tap[1] * widthY);
        if (sx < 0 || sy < 0 || sx >= kW || sy >= kH) continue;
        const uint32_t p = picture(sx, sy);
        for (int k = 0; k < 3; ++k) sum[k] += (p >> (8 * k) & 0xFF) / 8;
    }
    return sum[2] << 16 | sum[1] << 8 | sum[0];
}

std::vector<uint32_t> drawn(float widthX, float widthY) {
    rvg_game_memory_set(g_memory, sizeof g_memory);
    rvgContext.attribTop = 0;
    rvgContextReset();
    rvgWorldScale(0, 1, 1, 1);
    vramAllocator().init();
    gfx_set_buffer(g_memory + 64, 512 * 1024);
    FrameBuffer frame;
    frame.create(0, kW, kH, "blurred picture");
    EXPECT_GE(frame.address, 0);
    rvgBeginFrame();
    frame.drawInto();
    rvgDisable(5);
    rvgDisable(6);
    rvgDisable(2);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            rvgColor(picture(x, y));
            rvgDrawRect(x, y, x + 1, y + 1);
        }
    }
    kzqx_menu::Blur2D blur;
    blur.blurX = widthX;
    blur.blurY = widthY;
    blur.draw();
    rvgEndFrame();
    rvgKickFrame(1);
    rvg_executor_wait();
    rvg_d3d_flush();
    NativeTarget* t = rvg_colour_target_at(uint32_t(frame.address / 64));
    return t ? read(t->texture.get()) : std::vector<uint32_t>{};
}

TEST_F(BlurRender, EachPixelIsTheMeanOfTheEightTapsOfThePicture) {
    const struct {
        const char* name;
        float x, y;
    } cases[] = {{"both ways", 8.0f, 8.0f}, {"across only", 8.0f, 0.0f}, {"none", 0.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> got = drawn(c.x, c.y);
        ASSERT_EQ(got.size(), size_t(kW) * kH);
        int wrong = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW && wrong < 8; ++x) {
                const uint32_t g = got[size_t(y) * kW + size_t(x)] & 0xFFFFFF;
                const uint32_t expected =
                    c.x == 0.0f && c.y == 0.0f ? picture(x, y) & 0xFFFFFF : blurred(x, y, c.x, c.y);
                if (g != expected) {
                    ++wrong;
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << g << ", expected " << expected;
                }
            }
        }
    }
}

}  // namespace
