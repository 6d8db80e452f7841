// The depth of field drawn by the graphics library and executed by the renderer over a picture of
// three depths: one colour near, one-pixel black and grey stripes at the focus, another colour
// far. The focus stays sharp to its edges, the near and far parts take the blurred copies, which
// carry the stripes' colours over their edges. Over a picture of known columns and rows, the
// chain's five levels and the picture laid over in bands match a model of the copies (bilinear,
// sampled as the synthesiser samples a textured rectangle) and of the lens's band depths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "engine/d3d/rvg_d3d.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/record/rvg_frame.h"
#include "game/course_draw/depth_of_field.h"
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

// The picture of the first test: far, focus, near and focus columns.
void regionsPicture() {
    plainRegion(kRegions[0][0], kRegions[0][1], kFar, 0x80C00000u);
    stripes(kRegions[1][0], kRegions[1][1], kFocus);
    plainRegion(kRegions[2][0], kRegions[2][1], kNear, 0x800000C0u);
    stripes(kRegions[3][0], kRegions[3][1], kFocus);
}

struct Frame {
    std::vector<uint32_t> picture;  // 640 x 448, 0xAABBGGRR
    std::vector<uint32_t> chain;    // the work buffer (640 x 224, held at the renderer's size)
    int chainWidth = 0, chainHeight = 0;
    float projection[16] = {};
};

Frame drawnFrame(bool withDepthOfField, const std::function<void()>& picture) {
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
    Frame out;
    rvgMatrixMode(1);
    rvgGetMatrix(out.projection);
    rvgMatrixMode(0);
    picture();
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
    if (NativeTarget* t = rvg_colour_target_at(uint32_t(kFrame / 64))) out.picture = read(t->texture.get());
    if (NativeTarget* t = rvg_colour_target_at(uint32_t(kScratch / 64)); t && withDepthOfField) {
        out.chain = read(t->texture.get());
        out.chainWidth = t->nativeWidth;
        out.chainHeight = t->nativeHeight;
    }
    return out;
}

std::vector<uint32_t> drawn(bool withDepthOfField) { return drawnFrame(withDepthOfField, regionsPicture).picture; }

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


// --- the chain and the bands against a model ---------------------------------------------------

// A picture whose red and blue depend on the column only and whose green on the row only, so
// that every copy of it is one copy along each axis: red one-pixel stripes over 32-pixel blocks,
// blue a ramp, green 64-row blocks.
int redAt(int x) { return (x % 2 ? 0x60 : 0x00) + ((x / 32) % 2 ? 0x80 : 0x10); }
int blueAt(int x) { return x * 2 / 5; }
int greenAt(int y) { return (y / 64) % 2 ? 0xB0 : 0x30; }

void separablePicture() {
    for (const auto& r : kRegions) {
        rvgProjectionClip(r[0] == 0 ? kFar : r[0] == 320 ? kNear : kFocus);
        for (int x = r[0]; x < r[1]; ++x) {
            rvgColor(0x80000000u | uint32_t(blueAt(x)) << 16 | uint32_t(redAt(x)));
            rvgDrawRect(x, 0, x + 1, kH);
        }
    }
    // The rows' green over it, the depth kept.
    rvgDepthMask(0);
    rvgColorMask(0, 1, 0, 0);
    for (int y = 0; y < kH; y += 64) {
        rvgColor(0x80000000u | uint32_t(greenAt(y)) << 8);
        rvgDrawRect(0, y, kW, y + 64);
    }
    rvgColorMask(1, 1, 1, 1);
    rvgDepthMask(1);
}

using Line = std::vector<double>;

// One axis of a bilinear copy of `in` into `count` pixels as the synthesiser draws it: a
// textured rectangle's coordinates carry half a texel, and the bilinear sample of pixel i is
// taken half a texel back, at texel i x in / count itself; between two texels it mixes them by
// the fraction, past the last one it keeps the last (the copy clamps to its source rectangle). An
// 8-bit target keeps the nearest level. A 2:1 copy therefore keeps every other texel.
Line copied(const Line& in, int count) {
    Line out(size_t(count), 0.0);
    const double scale = double(in.size()) / double(count);
    for (int i = 0; i < count; ++i) {
        const double t = i * scale;
        const size_t k = std::min(size_t(t), in.size() - 1);
        const double f = t - double(k);
        const double v = in[k] * (1.0 - f) + in[std::min(k + 1, in.size() - 1)] * f;
        out[size_t(i)] = std::floor(v + 0.5);
    }
    return out;
}

// The chain's five levels {x, y, width, height} in the work buffer.
constexpr int kLevelRect[5][4] = {
    {0, 0, 320, 224}, {320, 0, 320, 112}, {320, 112, 160, 112}, {480, 112, 160, 56}, {480, 168, 160, 56}};

// One channel's line through the chain: level 0 from the picture (640 x 448), each further level
// from the one before it.
std::vector<Line> chainOf(const Line& picture, int axis) {
    std::vector<Line> levels;
    const Line* from = &picture;
    for (const auto& r : kLevelRect) {
        levels.push_back(copied(*from, r[2 + axis]));
        from = &levels.back();
    }
    return levels;
}

// Whether a line is level within `reach` places of i (the renderer may hold a buffer at a finer
// scale across its rows, where a step between blocks falls a row earlier or later).
bool levelAround(const Line& line, int i, int reach) {
    for (int k = std::max(0, i - reach); k <= std::min(int(line.size()) - 1, i + reach); ++k)
        if (line[size_t(k)] != line[size_t(i)]) return false;
    return true;
}

struct ModelBand {
    double depth;  // metres: the band covers what lies at or beyond it
    int level;     // -1: the sharp picture
    double alpha;
};

// The lens's bands from the projection (m5 the y scale, m10 and m14 the depth terms), focal
// length 35 mm at the ratio 1.333, f-number N and focus S, for a picture 448 lines high: the near
// factors 4, 2, 1 (one step a doubling), the sharp picture, then the far factors up to 8 (two
// steps a doubling).
std::vector<ModelBand> lensBands(const float p[16], double N, double S) {
    const double lens = 35.0 * 0.001 / std::sqrt(1.333 * 1.333 + 1.0);
    const double d = lens * 0.5 * p[5], e = lens / 448.0, d2 = d * d;
    const double nearPlane = p[14] / (p[10] - 1.0), farPlane = p[14] / (p[10] + 1.0);
    std::vector<ModelBand> bands;
    double previous = 0.0;
    for (int n = 2; n >= 0; --n) {
        const double z = d2 * S / (d2 + std::pow(2.0, n) * (S - d) * e * N);
        if (z < nearPlane) continue;
        bands.push_back({previous, n, 1.0});
        previous = z;
    }
    bands.push_back({previous, -1, 1.0});
    for (int k = 0; std::pow(2.0, k / 2.0) <= 8.0; ++k) {
        const double z = d2 * S / (d2 - std::pow(2.0, k / 2.0) * (S - d) * e * N);
        if (z > farPlane || z < 0.0) break;
        bands.push_back({z, k / 2, (k + 1) % 2 ? 0.5 : 1.0});
    }
    return bands;
}

int channel(uint32_t p, int k) { return int(p >> (8 * k) & 0xFF); }

TEST_F(DepthOfFieldRender, TheChainsCopiesAndTheBandsFollowTheSynthesisersSamplingAndTheLensesDepths) {
    const Frame plain = drawnFrame(false, separablePicture);
    const Frame got = drawnFrame(true, separablePicture);
    ASSERT_EQ(plain.picture.size(), size_t(kW) * kH);
    ASSERT_EQ(got.picture.size(), size_t(kW) * kH);
    // The picture as drawn: the model's input.
    Line red(kW), blue(kW), green(kH);
    for (int x = 0; x < kW; ++x) red[size_t(x)] = redAt(x), blue[size_t(x)] = blueAt(x);
    for (int y = 0; y < kH; ++y) green[size_t(y)] = greenAt(y);
    for (int x = 0; x < kW; x += 7)
        for (int y = 0; y < kH; y += 7) ASSERT_EQ(plain.picture[size_t(y) * kW + size_t(x)] & 0xFFFFFF,
                                                  uint32_t(redAt(x) | greenAt(y) << 8 | blueAt(x) << 16));
    const std::vector<Line> redChain = chainOf(red, 0), blueChain = chainOf(blue, 0), greenChain = chainOf(green, 1);

    // Each level of the work buffer, read at the centre of each of its pixels in the renderer's
    // buffer: red and blue everywhere, green where its blocks are level.
    ASSERT_GT(got.chainWidth, 0);
    ASSERT_GT(got.chainHeight, 0);
    const int sx = got.chainWidth / 640, sy = got.chainHeight / 224;
    ASSERT_GE(sx, 1);
    ASSERT_GE(sy, 1);
    int wrong = 0;
    for (int level = 0; level < 5; ++level) {
        const int* r = kLevelRect[level];
        for (int y = 0; y < r[3]; ++y) {
            const bool greenLevel = levelAround(greenChain[size_t(level)], y, 2);
            for (int x = 0; x < r[2]; ++x) {
                const size_t at = size_t((r[1] + y) * sy + sy / 2) * size_t(got.chainWidth) + size_t((r[0] + x) * sx + sx / 2);
                const uint32_t p = got.chain[at];
                const double want[3] = {redChain[size_t(level)][size_t(x)], greenChain[size_t(level)][size_t(y)],
                                        blueChain[size_t(level)][size_t(x)]};
                bool alike = std::abs(channel(p, 0) - want[0]) <= 2.0 && std::abs(channel(p, 2) - want[2]) <= 2.0;
                if (greenLevel) alike = alike && std::abs(channel(p, 1) - want[1]) <= 2.0;
                if (!alike && ++wrong <= 8)
                    ADD_FAILURE() << "level " << level << " at " << x << "," << y << ": " << std::hex << (p & 0xFFFFFF)
                                  << std::dec << ", expected " << want[0] << " " << want[1] << " " << want[2];
            }
        }
    }
    EXPECT_EQ(wrong, 0);

    // The picture: each pixel takes the bands that reach its depth, in their order, each band a
    // level stretched over the screen (or the sharp picture), laid over at its alpha.
    const std::vector<ModelBand> bands = lensBands(got.projection, 0.2, kFocus);
    ASSERT_GE(bands.size(), 6u);
    std::vector<Line> redWide, blueWide, greenTall;
    for (int level = 0; level < 5; ++level) {
        redWide.push_back(copied(redChain[size_t(level)], kW));
        blueWide.push_back(copied(blueChain[size_t(level)], kW));
        greenTall.push_back(copied(greenChain[size_t(level)], kH));
    }
    wrong = 0;
    for (const auto& r : kRegions) {
        const double depth = r[0] == 0 ? kFar : r[0] == 320 ? kNear : kFocus;
        for (int y = kMargin; y < kH - kMargin; y += 3) {
            // Green only where every level is level about the row (the work buffer's finer rows).
            bool greenLevel = levelAround(green, y, 16);
            for (int level = 0; level < 5; ++level) greenLevel = greenLevel && levelAround(greenTall[size_t(level)], y, 16);
            for (int x = std::max(r[0], kMargin); x < std::min(r[1], kW - kMargin); ++x) {
                double v[3] = {double(redAt(x)), double(greenAt(y)), double(blueAt(x))};
                for (const ModelBand& b : bands) {
                    if (b.depth > depth) continue;
                    const size_t l = size_t(b.level);
                    const double src[3] = {b.level < 0 ? redAt(x) : redWide[l][size_t(x)],
                                           b.level < 0 ? greenAt(y) : greenTall[l][size_t(y)],
                                           b.level < 0 ? blueAt(x) : blueWide[l][size_t(x)]};
                    for (int k = 0; k < 3; ++k) v[k] += (src[k] - v[k]) * b.alpha;
                }
                const uint32_t p = got.picture[size_t(y) * kW + size_t(x)];
                bool alike = std::abs(channel(p, 0) - v[0]) <= 4.0 && std::abs(channel(p, 2) - v[2]) <= 4.0;
                if (greenLevel) alike = alike && std::abs(channel(p, 1) - v[1]) <= 4.0;
                if (!alike && ++wrong <= 8)
                    ADD_FAILURE() << "picture at " << x << "," << y << " (" << depth << " m): " << std::hex
                                  << (p & 0xFFFFFF) << std::dec << ", expected " << v[0] << " " << v[1] << " " << v[2];
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
