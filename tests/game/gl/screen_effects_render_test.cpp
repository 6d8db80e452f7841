// The colour correction recorded by the graphics library and carried out by the renderer over a
// picture of many levels: each pixel comes out as the model of the tone curves and the
// saturation matrix gives it (each input channel through its curve, times its column of the
// matrix, summed red, blue, green with a clamp after each step), its alpha kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
#include "game/gl/screen_effects.h"
#include "targets_fixture.h"

namespace {

constexpr int kW = 640, kH = 448;
// Words of graphics memory: the frame, then the effect's tables.
constexpr int32_t kFrame = 640 * 448, kTables = 2 * 640 * 448;

alignas(64) uint8_t g_memory[1 << 19];

class ScreenEffectsRender : public GameMemoryTargets {};

// The picture: 256 columns of two pixels, one a level, over four bands of rows, each band its own
// mix of the three channels.
uint32_t drawnColour(int x, int y) {
    const uint32_t level = uint32_t(x / 2 % 256), band = uint32_t(y / (kH / 4));
    const uint32_t r = level, g = (level * 3 + band * 64) & 0xFF, b = (255 - level + band * 40) & 0xFF;
    return r | g << 8 | b << 16;
}

std::vector<uint32_t> drawn(const float* effect) {
    rvg_game_memory_set(g_memory, sizeof g_memory);
    rvgContext.attribTop = 0;
    rvgContextReset();
    gfx_set_buffer(g_memory + 64, 256 * 1024);
    FrameBuffer frame;
    frame.setAddress(kFrame);
    frame.psm = 0;
    frame.width = kW;
    frame.height = kH;

    rvgBeginFrame();
    frame.drawInto();
    rvgClearColor(0x80000000u);
    rvgClear(1);
    rvgDisable(5);
    rvgDisable(6);
    rvgDisable(2);
    for (int band = 0; band < 4; ++band)
        for (int x = 0; x < kW; x += 2) {
            rvgColor(0x80000000u | drawnColour(x, band * (kH / 4)));
            rvgDrawRect(x, band * (kH / 4), x + 2, (band + 1) * (kH / 4));
        }
    if (effect) {
        // The picture is the current texture and the draw buffer: corrected in place.
        rvgContext.context[GS_TEX0] = uint64_t(kFrame / 64) | uint64_t(kW / 64) << 14;
        pfxColourCorrect(effect[0], effect[1], effect[2], effect[3], effect[4], effect[5], kTables);
    }
    rvgEndFrame();
    rvgKickFrame(1);
    rvg_executor_wait();
    rvg_d3d_flush();
    NativeTarget* t = rvg_colour_target_at(uint32_t(kFrame / 64));
    return t ? read(t->texture.get()) : std::vector<uint32_t>{};
}

// The tone curve of one channel: k = 2p (p held to 0..1); a level's place between the black and
// white points h (held to 0..1, but for level 0), and the value (h k + h^2 (1 - k)) x 255, held to
// 0..255 and truncated.
int toneOf(int level, double p, double black, double white) {
    const double k = 2.0 * std::clamp(p, 0.0, 1.0);
    const double s = white == black ? 0.0 : 1.0 / (white - black);
    double h = (level / 255.0 - black) * s;
    if (level != 0) h = std::clamp(h, 0.0, 1.0);
    return int(std::clamp((h * k + h * h * (1.0 - k)) * 255.0, 0.0, 255.0));
}

// The saturation matrix's entry: input channel `in` into output channel `out`, 128 standing for 1.
int saturationOf(int in, int out, double saturation) {
    const double weight[3] = {0.3, 0.59, 0.11};
    const double o = std::min(saturation * 128.0, 255.0), r = std::max(128.0 - o, 0.0);
    return std::min(255, int(weight[in] * r + (in == out ? o : 0.0)));
}

TEST_F(ScreenEffectsRender, TheColourCorrectionFollowsTheToneCurvesAndTheSaturationAndKeepsAlpha) {
    const std::vector<uint32_t> plain = drawn(nullptr);
    ASSERT_EQ(plain.size(), size_t(kW) * kH);
    for (int y : {0, kH / 2, kH - 1})
        for (int x : {0, 301, kW - 1}) ASSERT_EQ(plain[size_t(y) * kW + size_t(x)] & 0xFFFFFF, drawnColour(x, y));
    // Red, green and blue curve parameters, black and white points, saturation.
    const float cases[][6] = {
        {0.5f, 0.5f, 0.5f, 0.0f, 1.0f, 1.0f},  // linear curves, full saturation: the picture itself
        {0.2f, 0.5f, 0.9f, 0.1f, 0.8f, 0.6f},  // darkened red, brightened blue, less saturated
        {0.0f, 1.0f, 0.7f, 0.25f, 0.75f, 0.0f},  // grey by the weights 0.3, 0.59, 0.11
        {1.0f, 0.3f, 0.5f, 0.0f, 0.6137f, 2.0f},  // oversaturated: the diagonal alone at 255
        {0.5f, 0.5f, 0.5f, 0.4f, 0.4f, 1.0f},  // equal points: every curve 0, black
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c[0] << " " << c[1] << " " << c[2] << " " << c[3] << " " << c[4] << " "
                                        << c[5]);
        const std::vector<uint32_t> got = drawn(c);
        ASSERT_EQ(got.size(), plain.size());
        int wrong = 0;
        for (int y = 0; y < kH; y += 7) {
            for (int x = 0; x < kW; ++x) {
                const uint32_t in = drawnColour(x, y);
                const int level[3] = {int(in & 0xFF), int(in >> 8 & 0xFF), int(in >> 16 & 0xFF)};
                int out[3] = {0, 0, 0};
                for (int channel : {0, 2, 1})  // red, blue, green
                    for (int k = 0; k < 3; ++k)
                        out[k] = std::min(255, out[k] + toneOf(level[channel], c[k], c[3], c[4]) *
                                                             saturationOf(channel, k, c[5]) / 128);
                const uint32_t p = got[size_t(y) * kW + size_t(x)];
                bool alike = (p >> 24) == (plain[size_t(y) * kW + size_t(x)] >> 24);
                for (int k = 0; k < 3; ++k) alike = alike && std::abs(int(p >> (8 * k) & 0xFF) - out[k]) <= 1;
                if (!alike && ++wrong <= 6)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << p << ", expected " << out[0] << " "
                                  << out[1] << " " << out[2] << std::dec;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
