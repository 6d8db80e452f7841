// A prize model drawn over a picture by the graphics library and executed by the renderer,
// against a model of its own: a box standing on the floor plane, turned towards the viewer and
// put through the prize projection with this test's matrices. Its faces take the light's colour
// by Lambert's law (no ambient), its shadow is the box flattened along the light onto the plane
// 0.1 below it, in the shadow model's own colour, and everything else is the picture behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/d3d/rvg_d3d.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/record/rvg_frame.h"
#include "game/app/prize_model.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_lighting.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/screen_buffers.h"
#include "game/gl/vram.h"
#include "pixel_hull.h"
#include "prize_file_fixture.h"
#include "targets_fixture.h"

namespace {

constexpr int kW = 640, kH = 448;
constexpr uint32_t kBackground = 0xFF402010u;  // 0xAABBGGRR
constexpr uint8_t kShadowLevel = 24;            // the shadow model's grey, of 128
constexpr uint32_t kFileAt = 1u << 20;
constexpr float kTilt = 25.0f, kDistance = 5.0f, kLift = -0.7f;
constexpr float kPi = 3.14159265f;

alignas(64) uint8_t g_memory[4u << 20];

class PrizeModelRender : public GameMemoryTargets {};

// The box: x and z from -0.5 to 0.5, y from 0 to 1; faces in strip order with their normals.
struct Face {
    float corners[4][3];
    float normal[3];
};
const Face kFaces[6] = {
    {{{-0.5f, 1, 0.5f}, {-0.5f, 1, -0.5f}, {0.5f, 1, 0.5f}, {0.5f, 1, -0.5f}}, {0, 1, 0}},
    {{{0.5f, 0, -0.5f}, {-0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}, {-0.5f, 0, 0.5f}}, {0, -1, 0}},
    {{{-0.5f, 0, 0.5f}, {-0.5f, 1, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 1, 0.5f}}, {0, 0, 1}},
    {{{0.5f, 0, -0.5f}, {0.5f, 1, -0.5f}, {-0.5f, 0, -0.5f}, {-0.5f, 1, -0.5f}}, {0, 0, -1}},
    {{{0.5f, 0, 0.5f}, {0.5f, 1, 0.5f}, {0.5f, 0, -0.5f}, {0.5f, 1, -0.5f}}, {1, 0, 0}},
    {{{-0.5f, 0, -0.5f}, {-0.5f, 1, -0.5f}, {-0.5f, 0, 0.5f}, {-0.5f, 1, 0.5f}}, {-1, 0, 0}},
};

std::vector<uint8_t> prizeFile(const std::vector<std::vector<float>>& lights) {
    return prizefixture::prizeFile(kFileAt, lights, kShadowLevel, {kTilt, kLift, kDistance});
}

// The test's own view: a model point through matrix A and the prize projection (tan 30 degrees
// across 0.1 and 0.07 at the near plane 0.1, the height shrunk by the pixel ratio 1.098) to
// pixels of the 640 x 448 picture, y down, moved by the offset.
Pixel project(const double p[3], double offsetX) {
    const double s = std::sin(kTilt * kPi / 180), c = std::cos(kTilt * kPi / 180), t = std::tan(kPi / 6);
    const double x = p[0], y = p[1] * c - p[2] * s + kLift, z = p[1] * s + p[2] * c - kDistance;
    return {kW / 2.0 + kW / 2.0 * x / (-z * t) + offsetX, kH / 2.0 - kH / 2.0 * y / (-z * 0.7 * t * 1.098)};
}

std::vector<Pixel> boxOutline(double offsetX) {
    std::vector<Pixel> p;
    for (const Face& f : kFaces)
        for (const auto& q : f.corners) {
            const double m[3] = {q[0], q[1], q[2]};
            p.push_back(project(m, offsetX));
        }
    return hull(p);
}

// The box flattened along a light onto the plane at h.
std::vector<Pixel> shadowOutline(const float light[3], double h, double offsetX = 0) {
    std::vector<Pixel> p;
    for (const Face& f : kFaces)
        for (const auto& q : f.corners) {
            const double k = q[1] / light[1];
            const double m[3] = {q[0] - k * light[0], h, q[2] - k * light[2]};
            p.push_back(project(m, offsetX));
        }
    return hull(p);
}

// One face's outline, when it faces the viewer.
std::vector<Pixel> faceOutline(const Face& f) {
    std::vector<Pixel> p;
    for (const auto& q : f.corners) {
        const double m[3] = {q[0], q[1], q[2]};
        p.push_back(project(m, 0));
    }
    return hull(p);
}

// The picture after the prize is drawn over a plain background, 0xAABBGGRR at 640 x 448.
// With `fields`, as the menus draw: a 640 x 224 24-bit buffer of every other line, its depth
// buffer too; the picture is given back at its full height, each buffer row as two lines.
std::vector<uint32_t> drawn(const std::vector<uint8_t>& file, float alpha, float offsetX, bool fields = false) {
    rvg_game_memory_set(g_memory, sizeof g_memory);
    std::memcpy(g_memory + kFileAt, file.data(), file.size());
    PrizeBase prize;
    prize.model = g_memory + kFileAt;
    prize.modelSize = uint32_t(file.size());
    prize.borrowed = true;
    EXPECT_TRUE(relocatePrizeModel(prize.model, prize.modelSize, "box.prm"));
    prize.resetPose();
    prize.pose();

    rvgContext.attribTop = 0;
    rvgContextReset();
    rvgLightingStart();
    rvgWorldScale(0, 1, 1, 1);
    gfx_set_buffer(g_memory + 64, 512 * 1024);
    FrameBuffer screen, depth;
    const int rows = fields ? kH / 2 : kH;
    screen.create(fields ? 1 : 0, kW, rows);
    // A 16-bit depth buffer leaves room for the two picture buffers the draw takes.
    depth.create(0x32, kW, rows);
    if (fields) screen.setFieldMode(1), depth.setFieldMode(1);
    screenBuffers().fieldDepth.psm = 0x32;
    screenBuffers().fieldDepth.setAddress(depth.address);

    rvgBeginFrame();
    vramAllocator().lock();
    screen.drawInto();
    rvgClearColor(kBackground);
    rvgClear(1);
    drawPrizeModel(prize, alpha, offsetX, 0);
    // Lighting is off again for what the screen draws next: its vertex arrays are not lit.
    EXPECT_EQ(rvgContext.lightingChanges & kArrayLighting, 0u);
    vramAllocator().unlock();
    rvgEndFrame();
    rvgKickFrame(1);
    rvg_executor_wait();
    rvg_d3d_flush();
    prize.model = nullptr;
    NativeTarget* t = rvg_colour_target_at(uint32_t(screen.address / 64));
    std::vector<uint32_t> native = t ? read(t->texture.get()) : std::vector<uint32_t>{};
    std::vector<uint32_t> out;
    // The renderer may hold a buffer at a multiple of its size, and a field buffer at the
    // picture's full height.
    if (native.empty() || native.size() % (size_t(kW) * rows)) return out;
    const bool fullHeight = fields && native.size() % (size_t(kW) * kH) == 0;
    const int held = fullHeight ? kH : rows;
    const int k = int(std::lround(std::sqrt(double(native.size() / (size_t(kW) * held)))));
    for (int y = 0; y < kH; ++y) {
        const int row = held == kH ? y : y / 2;
        for (int x = 0; x < kW; ++x)
            out.push_back(native[size_t(row * k + k / 2) * size_t(kW * k) + size_t(x * k + k / 2)]);
    }
    return out;
}

int channel(uint32_t p, int c) { return int(p >> (8 * c) & 0xFF); }
bool sameColour(uint32_t got, uint32_t want, int tolerance) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(channel(got, c) - channel(want, c)) > tolerance) return false;
    return true;
}

// A light from the front right above: its faces' brightness and its shadow to the back left.
const float kLight[4] = {0.48f, 0.6f, 0.64f, 0};
const std::vector<float> kMainLight = {kLight[0], kLight[1], kLight[2], 0, 1.0f, 0.6f, 0.3f, 1, 0, 0, 0, 1, 0, 0, 0, 1};
// A light level with the floor (y 0): it lights nothing and must cast no shadow.
const std::vector<float> kLevelLight = {1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST_F(PrizeModelRender, TheFacesAreLitByTheLightAndTheShadowLiesFlatBehindOnTheFloor) {
    for (bool fields : {false, true}) {
        SCOPED_TRACE(fields ? "fields" : "frames");
        const std::vector<uint32_t> picture = drawn(prizeFile({kMainLight, kLevelLight}), 1.0f, 0, fields);
        ASSERT_EQ(picture.size(), size_t(kW) * kH);
        const std::vector<Pixel> box = boxOutline(0), shadow = shadowOutline(kLight, -0.1);
        // The faces the viewer sees: the front and the top. Their brightness by Lambert's law: the
        // normal's dot with the light's direction, in the light's colour (1, 0.6, 0.3).
        const std::vector<Pixel> front = faceOutline(kFaces[2]), top = faceOutline(kFaces[0]);
        double sums[2][3] = {};
        int counts[2] = {}, background = 0, shaded = 0, wrong = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                const uint32_t got = picture[size_t(y) * kW + size_t(x)];
                const double inBox = depthIn(box, px, py), inShadow = depthIn(shadow, px, py);
                if (inBox < -2 && inShadow < -2) {
                    ++background;
                    if (!sameColour(got, kBackground, 2) && wrong++ < 6)
                        ADD_FAILURE() << "background at " << x << "," << y << ": " << std::hex << got;
                } else if (inBox < -2 && inShadow > 2) {
                    ++shaded;
                    const uint32_t want = 0xFF000000u | uint32_t(kShadowLevel) * 0x010101u;
                    if (!sameColour(got, want, 3) && wrong++ < 6)
                        ADD_FAILURE() << "shadow at " << x << "," << y << ": " << std::hex << got;
                }
                for (int f = 0; f < 2; ++f)
                    if (depthIn(f ? top : front, px, py) > 2) {
                        ++counts[f];
                        for (int c = 0; c < 3; ++c) sums[f][c] += channel(got, c);
                    }
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(background, 100000);
        EXPECT_GT(shaded, 1500) << "the shadow shows beside and behind the box";
        ASSERT_GT(counts[0], 2000);
        ASSERT_GT(counts[1], 500);
        const double frontDot = kLight[2], topDot = kLight[1];
        const double frontRed = sums[0][0] / counts[0], topRed = sums[1][0] / counts[1];
        EXPECT_NEAR(topRed / frontRed, topDot / frontDot, 0.03) << frontRed << " " << topRed;
        for (int f = 0; f < 2; ++f) {
            EXPECT_NEAR(sums[f][1] / sums[f][0], 0.6, 0.03) << "face " << f;
            EXPECT_NEAR(sums[f][2] / sums[f][0], 0.3, 0.03) << "face " << f;
        }
        // Full diffuse light on a white material at the console's full level (128), times the cosine.
        EXPECT_NEAR(frontRed, 128 * frontDot, 3);
    }
}

// The lit box's colour range: 128 stands for full light by default, 255 with the model's
// full-range colour flag; the front face shows the light's colour times the cosine times it.
TEST_F(PrizeModelRender, TheFullRangeColourFlagLightsTheFacesToTheWholeRange) {
    const std::vector<Pixel> front = faceOutline(kFaces[2]);
    for (const auto& [fullRange, level] : {std::pair{false, 128.0}, {true, 255.0}}) {
        SCOPED_TRACE(fullRange ? "full range" : "default range");
        const std::vector<uint32_t> picture =
            drawn(prizefixture::prizeFile(kFileAt, {kMainLight}, kShadowLevel, {kTilt, kLift, kDistance}, fullRange),
                  1.0f, 0);
        ASSERT_EQ(picture.size(), size_t(kW) * kH);
        double sums[3] = {};
        int count = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (depthIn(front, x + 0.5, y + 0.5) > 2) {
                    ++count;
                    for (int c = 0; c < 3; ++c) sums[c] += channel(picture[size_t(y) * kW + size_t(x)], c);
                }
        ASSERT_GT(count, 2000);
        // The light's colour (1, 0.6, 0.3) on a white material, the front face's cosine kLight[2].
        const double colour[3] = {1.0, 0.6, 0.3};
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(sums[c] / count, level * kLight[2] * colour[c], 3) << "channel " << c;
    }
}

TEST_F(PrizeModelRender, HalfFadedAndMovedRightTheModelBlendsOverThePicture) {
    const std::vector<uint32_t> whole = drawn(prizeFile({kMainLight}), 1.0f, 0);
    const std::vector<uint32_t> half = drawn(prizeFile({kMainLight}), 0.5f, 160);
    ASSERT_EQ(whole.size(), size_t(kW) * kH);
    ASSERT_EQ(half.size(), size_t(kW) * kH);
    const std::vector<Pixel> box = boxOutline(0), moved = boxOutline(160);
    const std::vector<Pixel> movedShadow = shadowOutline(kLight, -0.1, 160);
    int compared = 0, wrong = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x + 160 < kW; ++x) {
            if (depthIn(box, x + 0.5, y + 0.5) < 2) continue;
            ++compared;
            const uint32_t a = whole[size_t(y) * kW + size_t(x)], b = half[size_t(y) * kW + size_t(x + 160)];
            // Half way between the picture and the model.
            uint32_t want = 0;
            for (int c = 0; c < 3; ++c) want |= uint32_t((channel(a, c) + channel(kBackground, c)) / 2) << (8 * c);
            if (!sameColour(b, want, 3) && wrong++ < 6)
                ADD_FAILURE() << "at " << x + 160 << "," << y << ": " << std::hex << b << ", wanted " << want;
            // Where the model stood unmoved, only the picture (away from the moved box and shadow).
            const bool away = depthIn(moved, x + 0.5, y + 0.5) < -2 && depthIn(movedShadow, x + 0.5, y + 0.5) < -2;
            if (away && !sameColour(half[size_t(y) * kW + size_t(x)], kBackground, 2) && wrong++ < 6)
                ADD_FAILURE() << "left behind at " << x << "," << y;
        }
    EXPECT_GT(compared, 2000);
    EXPECT_EQ(wrong, 0);
}

TEST(PrizeShadowMatrix, FlattensAlongTheLightOntoItsPlane) {
    struct Case {
        float light[4];
        float point[3];
        float want[3];
    } cases[] = {
        // From above and to the right: a point 2 up lands 2 x 0.5 to the left.
        {{0.5f, 1, 0, 0}, {0, 2, 0}, {-1, -0.1f, 0}},
        {{0, 2, -1, 0}, {1, 4, 1}, {1, -0.1f, 3}},
        // A light below the plane flattens the same way along its line.
        {{1, -1, 0, 0}, {0, 1, 0}, {1, -0.1f, 0}},
        // Nearly level: an unprojected copy at the plane's height.
        {{1, 0.00005f, 1, 0}, {0.5f, 3, 0.25f}, {0.5f, -0.1f, 0.25f}},
    };
    for (const Case& c : cases) {
        float m[16];
        prizeShadowMatrix(c.light, -0.1f, m);
        const float v[4] = {c.point[0], c.point[1], c.point[2], 1};
        for (int col = 0; col < 3; ++col) {
            float sum = 0;
            for (int row = 0; row < 4; ++row) sum += v[row] * m[row * 4 + col];
            EXPECT_NEAR(sum, c.want[col], 1e-5) << "light " << c.light[0] << "," << c.light[1] << " axis " << col;
        }
    }
}

}  // namespace
