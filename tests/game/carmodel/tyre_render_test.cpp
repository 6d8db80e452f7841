// A race tyre built and drawn by the graphics library with the race's culling (culled face 2),
// executed by the renderer and read back: seen from outside the car, its sidewall and bevel show
// lit rubber where a ring of the tyre's size lies on the screen, and beyond it the background.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/d3d/rvg_d3d.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/record/rvg_frame.h"
#include "game/carmodel/tyre_model.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_lighting.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_texture.h"
#include "targets_fixture.h"

namespace {

constexpr uint32_t kTyreFrameBlock = 0x80;
constexpr int kW = 640, kH = 448;
constexpr float kFocal = 320.0f;
constexpr uint32_t kBackground = 0x80204080u;  // 0xAABBGGRR

alignas(64) uint8_t g_tyreMemory[1 << 20];

class TyreRender : public NativeTargets {
protected:
    void TearDown() override {
        rvg_executor_wait();
        rvgOverrideDisable(4353);
        rvgOverrideDisable(4096);
        tyreDrawSettings() = TyreDrawSettings();
        rvg_d3d_flush();
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
        NativeTargets::TearDown();
    }
};

// The ring's pixels: between the rim and the tread (in metres, with two pixels to spare, inside
// the polygon of the level's 18 segments), and the background a little beyond the tread; the
// tyre's outer face a metre and 0.2 from the eye.
struct Sampled {
    int ring = 0, ringLit = 0, outside = 0, outsideClear = 0;
};

Sampled sample(const std::vector<uint32_t>& pixels, float rim, float outer, float depth) {
    Sampled s;
    const float perPixel = depth / kFocal;  // metres a pixel at the outer face
    const float inner = rim + 2 * perPixel, ringOuter = outer * std::cos(3.14159265f / 18) - 2 * perPixel;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const float r = std::hypot(float(x) + 0.5f - kW / 2, float(y) + 0.5f - kH / 2) * perPixel;
            const uint32_t p = pixels[size_t(y) * kW + x];
            // The shoulder's shadow darkens the upper half: the ring is looked at below the axle.
            if (r > inner && r < ringOuter && y > kH / 2) {
                ++s.ring;
                const int red = int(p & 0xFF), green = int((p >> 8) & 0xFF), blue = int((p >> 16) & 0xFF);
                if ((p & 0xFFFFFF) != (kBackground & 0xFFFFFF) && red >= 0x30 && green >= 0x30 && blue >= 0x30)
                    ++s.ringLit;
            } else if (r > outer * 1.1f && r < outer * 1.4f) {
                ++s.outside;
                if ((p & 0xFFFFFF) == (kBackground & 0xFFFFFF)) ++s.outsideClear;
            }
        }
    }
    return s;
}

// Wheel 0 (its outer face toward -x) and wheel 1 (turned round, its outer face toward +x), each
// seen from beyond its outer face, a normal and a flat-sided tyre.
TEST_F(TyreRender, ATyreSeenFromOutsideShowsItsSidewallWithTheRacesCulling) {
    const struct {
        int wheel;
        uint32_t flags;
    } cases[] = {{0, 0}, {1, 0}, {0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "wheel " << c.wheel << ", flags " << c.flags);
        rvg_game_memory_set(g_tyreMemory, sizeof g_tyreMemory);
        rvgContext.attribTop = 0;
        rvgContextReset();
        rvgWorldScale(0, 1, 1, 1);
        gfx_set_buffer(g_tyreMemory + 64, 256 * 1024);
        RaceTireModel tyres[4];
        for (int i = 0; i < 4; ++i) {
            tyres[i].index = i;
            tyres[i].tyre.flags = c.flags;
            tyres[i].tyre.material = 0.8f;
            tyres[i].setSize(0.225f, 0.32f, 0.11f);
        }
        uint8_t* space = g_tyreMemory + 512 * 1024;
        ASSERT_TRUE(setUpRaceTyres(tyres, space, kTyreWorkSpace));
        ASSERT_TRUE(setUpTyrePacketsForDrawing(tyres, space));
        RaceTireModel& tyre = tyres[c.wheel];

        rvgBeginFrame();
        rvgDrawBuffer(kTyreFrameBlock * 64, 0, kW, kH);
        rvgClearColor(kBackground);
        rvgClear(1);
        // The race's projection and culling: the camera's frustum, the model sets' culled face 2.
        rvgMatrixMode(1);
        rvgLoadIdentity();
        rvgFrustum(-kW / 2.0f, kW / 2.0f, -kH / 2.0f, kH / 2.0f, 0.1f, 750.0f, kFocal);
        rvgMatrixMode(0);
        rvgLoadIdentity();
        const float side = c.wheel & 1 ? 1.0f : -1.0f, depth = 1.2f;
        rvgLookAt(side * (depth + tyre.width / 2), 0, 0, 0, 0, 0, 0, 1, 0);
        rvgEnable(15);
        rvgEnable(17);
        rvgCullFace(2);
        // Lit by the light from the eye; blended as the race draws models, but unfogged and
        // untextured (the tyre block has no texture set).
        rvgResetLighting();
        rvgEnable(101);
        rvgOverrideEnable(4096);
        rvgOverrideEnable(4353);
        rvgEnable(6);
        tyre.draw(0, 0, 0, 0, 0, 0, 0);
        rvgEndFrame();
        rvgKickFrame(1);
        rvg_executor_wait();
        rvg_d3d_flush();
        NativeTarget* t = rvg_colour_target_at(kTyreFrameBlock);
        ASSERT_NE(t, nullptr);
        const std::vector<uint32_t> pixels = read(t->texture.get());
        ASSERT_EQ(pixels.size(), size_t(kW) * kH);
        const Sampled s = sample(pixels, tyre.rimRadius, tyre.outerRadius, depth);
        ASSERT_GT(s.ring, 1000);
        EXPECT_EQ(s.ringLit, s.ring);
        EXPECT_EQ(s.outsideClear, s.outside);
    }
}

}  // namespace
