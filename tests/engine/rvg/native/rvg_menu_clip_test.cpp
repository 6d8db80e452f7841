// A menu page's clip on the screen's field buffer, drawn the menus' way (field drawing on, the
// menus' clip helpers, flat 2-D fans) through the renderer's GS draw path and read back: what a
// clip lets through lies inside its rectangle in whole-frame lines, and after the clip returns
// to the whole screen a shape is drawn over the whole screen again, its lower half included.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/record/rvg_frame.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_state.h"
#include "game/gl/screen_buffers.h"
#include "game/menu/framework/menu_view.h"
#include "targets_fixture.h"

namespace {

alignas(64) uint8_t g_memory[256 * 1024];

struct Box {
    int x0, y0, x1, y1;  // whole-frame pixels of the 640 x 448 screen, ends exclusive
    bool holds(int x, int line) const { return x >= x0 && x < x1 && line >= y0 && line < y1; }
};

void fan(const Box& b, uint32_t colour) {
    const float xy[8] = {float(b.x0), float(b.y0), float(b.x1), float(b.y0),
                         float(b.x1), float(b.y1), float(b.x0), float(b.y1)};
    const uint32_t colours[4] = {colour, colour, colour, colour};
    rvgDrawFan2D(xy, nullptr, colours, 4);
}

// Each case: a clip (by its rectangle on the 640 x 448 screen) with a shape over the whole
// screen drawn inside it, then the clip back to the whole screen and a band drawn after it.
struct Case {
    const char* name;
    Box clip;  // the menu rectangle given to the clip helper
    Box band;  // drawn after the clip is reset
};

class MenuClip : public GameMemoryTargets {};

TEST_F(MenuClip, AClipInFieldModeCutsWhereItsRectangleLiesAndTheWholeScreenAfterIt) {
    const Case cases[] = {
        {"a chart's box on the right", {390, 106, 620, 350}, {0, 300, 640, 440}},
        {"a strip in the lower half", {40, 330, 600, 420}, {20, 236, 300, 448}},
        {"a box across mid-screen", {100, 200, 300, 260}, {0, 400, 640, 448}},
    };
    rvg_game_memory_set(g_memory, sizeof g_memory);
    rvgContext.attribTop = 0;
    rvgContextReset();
    gfx_set_buffer(g_memory + 64, 128 * 1024);
    ScreenBuffers& screen = screenBuffers();
    screen.init();
    const uint32_t red = 0x800000FFu, green = 0x8000FF00u;  // packed 0xAABBGGRR
    // The walk's 640 x 480 window (one sample), and a doubled picture of four samples.
    struct Output {
        float scaleX, scaleY;
        int samples;
    };
    for (const Output& o : {Output{1, 480.0f / 448, 1}, Output{2, 2, 4}})
        for (const Case& k : cases) {
            rvg_output_scale(o.scaleX, o.scaleY);
            rvg_msaa_set(o.samples);
            SCOPED_TRACE(std::string(k.name) + ", output scale " + std::to_string(o.scaleY) + ", " +
                         std::to_string(o.samples) + " sample(s)");
            rvgBeginFrame();
            screen.allocator.lock();
            FrameBuffer& frame = screen.colour.current();
            frame.drawInto();
            rvgFieldMode(1);  // as the menu frame draws
            rvgClearColor(0);
            rvgClear(1);
            rvgDisable(6);  // flat colours, no blending
            const Box& c = k.clip;
            kzqx_menu::setClip(float(c.x0 + c.x1) / 2, float(c.y0 + c.y1) / 2, float(c.x1 - c.x0), float(c.y1 - c.y0));
            fan({0, 0, 640, 448}, red);
            kzqx_menu::clipToScreen();
            fan(k.band, green);
            screen.allocator.unlock();
            rvgEndFrame();
            rvgKickFrame(1);
            rvg_executor_wait();
            rvg_d3d_flush();
            NativeTarget* t = rvg_colour_target_at(uint32_t(frame.address) / 64);
            ASSERT_NE(t, nullptr);
            std::vector<uint32_t> got = read(rvg_target_single_sample(t));
            const int width = t->nativeWidth, rows = t->nativeHeight;
            ASSERT_EQ(got.size(), size_t(width) * size_t(rows));
            ASSERT_GT(rows, 0);
            // Pixel centres in whole-frame lines and columns; a pixel on a rectangle's edge is let be.
            int wrong = 0, redSeen = 0, greenSeen = 0;
            std::string where;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < width; ++x) {
                    const double fx = (x + 0.5) * 640.0 / width, fy = (y + 0.5) * 448.0 / rows;
                    const int gx = int(fx), gy = int(fy);
                    auto near_edge = [&](const Box& b) {
                        return std::abs(fx - b.x0) < 1.5 || std::abs(fx - b.x1) < 1.5 || std::abs(fy - b.y0) < 1.5 ||
                               std::abs(fy - b.y1) < 1.5;
                    };
                    if (near_edge(k.clip) || near_edge(k.band)) continue;
                    const uint32_t want = k.band.holds(gx, gy) ? green : k.clip.holds(gx, gy) ? red : 0xFF000000u;
                    const uint32_t p = got[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF;
                    if (p == (green & 0xFFFFFF)) ++greenSeen;
                    if (p == (red & 0xFFFFFF)) ++redSeen;
                    if (p == (want & 0xFFFFFF)) continue;
                    if (++wrong <= 6)
                        where += "(" + std::to_string(gx) + ", " + std::to_string(gy) + ") " + std::to_string(p) + "; ";
                }
            EXPECT_EQ(wrong, 0) << where;
            EXPECT_GT(redSeen, 0);
            EXPECT_GT(greenSeen, 0);
        }
}

}  // namespace
