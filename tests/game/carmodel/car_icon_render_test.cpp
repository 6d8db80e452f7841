// A car icon drawn by the graphics library, executed by the renderer and read back into the game's
// memory, against a model of its own: a flat board standing where a car's side would be, put
// through the icon's projection and pose with this test's matrices and rasterised on the CPU.
// Where the board covers the icon's pixels they show its colour at full alpha; where it does not,
// they are transparent and black.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/d3d/rvg_d3d.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/record/rvg_frame.h"
#include "game/carmodel/car_icon.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_state.h"
#include "game/gl/screen_buffers.h"
#include "game/gl/vram.h"
#include "targets_fixture.h"

namespace {

constexpr double kIconPi = 3.14159265358979;
constexpr int kDrawW = 128, kDrawH = 64;
// The board: the car's right side, x 0.9 m, from 1.5 m behind to 1.5 m ahead (the icon's far plane, 64 units behind its centre,
// cuts a longer one), 0.15 to 1.25 m
// high, in one colour at the console's full alpha.
constexpr double kBoard[4][3] = {{0.9, 0.15, -1.5}, {0.9, 0.15, 1.5}, {0.9, 1.25, -1.5}, {0.9, 1.25, 1.5}};
constexpr uint32_t kBoardColour = 0x80305A90u;  // 0xAABBGGRR

alignas(64) uint8_t g_iconMemory[1 << 19];

class CarIconRenderTest : public GameMemoryTargets {};

void drawBoard(void* user) {
    auto* positions = static_cast<float*>(user);
    auto* colours = reinterpret_cast<uint32_t*>(positions + 12);
    for (int v = 0; v < 4; ++v) {
        for (int i = 0; i < 3; ++i) positions[3 * v + i] = float(kBoard[v][i]);
        colours[v] = kBoardColour;
    }
    rvgDisable(2);  // untextured
    rvgDisable(6);  // unblended
    rvgDepthFunc(3);  // greater or equal, as model sets draw
    rvgDrawArrays(positions, nullptr, colours, nullptr, 4);
}

// The board's corners on the 128 x 64 drawing (pixels, y down): turned about x by the pitch and
// 158 degrees about y, lifted by the ride less half the height, scaled by 35, pushed the focal
// distance away and projected with that focal distance.
void projectBoard(const CarIconPose& pose, double out[4][2]) {
    const double d = 64.0 / std::tan(0.157);
    const double p = pose.pitch * kIconPi / 180.0, y = 158.0 * kIconPi / 180.0;
    for (int v = 0; v < 4; ++v) {
        const double x0 = kBoard[v][0], y0 = kBoard[v][1], z0 = kBoard[v][2];
        const double y1 = y0 * std::cos(p) - z0 * std::sin(p), z1 = y0 * std::sin(p) + z0 * std::cos(p);
        const double x2 = x0 * std::cos(y) + z1 * std::sin(y), z2 = -x0 * std::sin(y) + z1 * std::cos(y);
        const double y3 = y1 + pose.ride - pose.height * 0.5;
        const double X = 35 * x2, Y = 35 * y3, Z = 35 * z2 - d;
        out[v][0] = kDrawW / 2.0 + X / -Z * d;
        out[v][1] = kDrawH / 2.0 - Y / -Z * d;
    }
}

// Whether a point lies inside the board's projected quadrilateral (corners 0, 1, 3, 2 in order).
bool inside(const double q[4][2], double x, double y) {
    const int order[4] = {0, 1, 3, 2};
    int sign = 0;
    for (int e = 0; e < 4; ++e) {
        const double* a = q[order[e]];
        const double* b = q[order[(e + 1) % 4]];
        const double c = (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
        const int s = c > 0 ? 1 : -1;
        if (sign == 0) sign = s;
        else if (s != sign) return false;
    }
    return true;
}

TEST_F(CarIconRenderTest, TheBoardsPixelsTakeItsColourAtFullAlphaAndTheRestStaysClear) {
    rvg_game_memory_set(g_iconMemory, sizeof g_iconMemory);
    rvgContext.attribTop = 0;
    rvgContextReset();
    rvgWorldScale(0, 1, 1, 1);
    gfx_set_buffer(g_iconMemory + 64, 256 * 1024);
    uint8_t* pixels = g_iconMemory + 320 * 1024;
    std::memset(pixels, 0xA5, kCarIconBytes);
    float* vertices = reinterpret_cast<float*>(g_iconMemory + 360 * 1024);
    const CarIconPose pose{1.3f, 0.35f, 1.5f};

    rvgBeginFrame();
    vramAllocator().lock();
    renderCarIcon(pose, drawBoard, vertices, pixels);
    vramAllocator().unlock();
    rvgEndFrame();
    rvgKickFrame(1);
    rvg_executor_wait();
    rvg_d3d_flush();

    double q[4][2];
    projectBoard(pose, q);
    // An icon pixel is the mean of a 2 x 2 block of the drawing; only pixels whose blocks, with a
    // pixel to spare around them, lie wholly on or wholly off the board are compared.
    int on = 0, off = 0, wrong = 0;
    for (int k = 0; k < kCarIconHeight; ++k) {
        for (int j = 0; j < kCarIconWidth; ++j) {
            int in = 0, total = 0;
            for (int y = 2 * k - 1; y <= 2 * k + 2; ++y)
                for (int x = 2 * j - 1; x <= 2 * j + 2; ++x, ++total) in += inside(q, x + 0.5, y + 0.5);
            uint32_t got;
            std::memcpy(&got, pixels + 4 * (size_t(k) * kCarIconWidth + size_t(j)), 4);
            const uint32_t want = in == total ? kBoardColour : 0u;
            if (in != total && in != 0) continue;
            ++(in ? on : off);
            bool same = true;
            for (int c = 0; c < 32; c += 8) same = same && std::abs(int(got >> c & 0xFF) - int(want >> c & 0xFF)) <= 2;
            if (!same && wrong++ < 8)
                ADD_FAILURE() << "icon pixel " << j << "," << k << ": " << std::hex << got << ", wanted " << want;
        }
    }
    EXPECT_GT(on, 200) << "the board covers a good part of the icon";
    EXPECT_GT(off, 300);
    EXPECT_EQ(wrong, 0);
}

}  // namespace
