// The race scene's passes that read back what was drawn, recorded by the game and drawn by the
// renderer: a car's reflection map holds the view's map with a lamp painted in as a soft disc; the depth-only pass puts the pixels the sky drew (their alpha not 0) at the far depth
// and leaves their colour; the scene's depth copied into a Z buffer of the frame's shape holds the
// frame's later draws behind what the scene drew; the cut fade lays the captured picture over a
// newer one at its fixed alpha, channel by channel; the camera's flash moves it towards white.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/d3d/rvg_d3d.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/record/rvg_frame.h"
#include "game/carmodel/car_lighting.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_texture.h"
#include "game/gl/screen_buffers.h"
#include "game/race/object/race_scene_passes.h"
#include "targets_fixture.h"

namespace {

alignas(64) uint8_t g_memory[1 << 19];

constexpr int kWidth = 640, kHeight = 224;
// Capabilities of the graphics library.
constexpr int kTexturing = 2, kAlphaTest = 4, kDepthTest = 5, kBlending = 6, kFog = 8;

class RaceSceneRender : public GameMemoryTargets {
protected:
    void SetUp() override {
        GameMemoryTargets::SetUp();
        if (IsSkipped()) return;
        rvg_game_memory_set(g_memory, sizeof g_memory);
        rvgContext.attribTop = 0;
        rvgContextReset();
        gfx_set_buffer(g_memory + 64, 256 * 1024);
        screenBuffers().init();
    }

    static void flatState() {
        rvgDisable(kTexturing);
        rvgDisable(kBlending);
        rvgDisable(kAlphaTest);
        rvgDisable(kFog);
    }

public:
    // The frame executed and the buffer at `address` read back, at its native size.
    static std::vector<uint32_t> executed(uint32_t address, int32_t* width) {
        rvgEndFrame();
        rvgKickFrame(1);
        rvg_executor_wait();
        rvg_d3d_flush();
        NativeTarget* t = rvg_colour_target_at(address / 64);
        *width = t ? t->nativeWidth : 0;
        return t ? read(t->texture.get()) : std::vector<uint32_t>{};
    }

    // The pixel of a native picture of `width` at GS pixel (x, y) of a 640 x 224 buffer.
    static uint32_t at(const std::vector<uint32_t>& picture, int32_t width, int x, int y) {
        const int32_t height = int32_t(picture.size()) / std::max(width, 1);
        return picture[size_t(y * height / kHeight) * size_t(width) + size_t(x * width / kWidth)];
    }
};

// A sky over the top rows (alpha 0x80) and nothing below (alpha 0): after the pass only the rows
// below take a draw at the cleared depth under a greater-or-equal test, the sky takes one just
// above the far depth, and the sky keeps its colour.
TEST_F(RaceSceneRender, TheDepthOnlyPassGivesTheSkysPixelsTheFarDepth) {
    FrameBuffer work;
    work.create(0, kWidth, kHeight, "work");
    ASSERT_GE(work.address, 0);
    rvgBeginFrame();
    work.drawInto();
    depthOf(screenBuffers().fieldDepth).apply();
    rvgClearColor(0);
    rvgClear(3);
    flatState();
    rvgDisable(kDepthTest);
    rvgColor(0x80C08040u);  // the sky: alpha 0x80
    rvgDrawRect(0, 0, kWidth, 100);
    rvgColor(0x00102030u);  // drawn without alpha: not the sky's
    rvgDrawRect(0, 150, kWidth, kHeight);
    race_scene::depthOnlyPass(work);
    // Red at the depth the clear left (0), tested greater-or-equal, over the whole buffer: it
    // passes where the depth is still 0, not where the pass put 1.
    flatState();
    rvgEnable(kDepthTest);
    rvgDepthFunc(3);
    rvgDepthMask(0);
    rvgScreenDepth(0, 255);
    rvgColor(0x800000FFu);
    rvgDrawRect(0, 0, kWidth, kHeight);
    // Blue just above the far depth over the sky's first rows: it passes there (the far depth, not
    // the nearest).
    rvgScreenDepth(0x1000, 255);
    rvgColor(0x80FF0000u);
    rvgDrawRect(0, 0, kWidth, 40);
    int32_t width = 0;
    const std::vector<uint32_t> picture = executed(uint32_t(work.address), &width);
    ASSERT_FALSE(picture.empty());
    for (int x : {0, 333, kWidth - 1}) {
        SCOPED_TRACE(x);
        for (int y : {0, 39}) EXPECT_EQ(at(picture, width, x, y) & 0xFFFFFF, 0xFF0000u) << y;
        for (int y : {40, 50, 99}) EXPECT_EQ(at(picture, width, x, y) & 0xFFFFFF, 0xC08040u) << y;
        for (int y : {100, 120, 149, 150, 200, kHeight - 1}) EXPECT_EQ(at(picture, width, x, y) & 0xFFFFFF, 0x0000FFu) << y;
    }
}

// The scene draws a wall over the left half; its depth copied into a Z buffer of the frame's
// shape; a draw into the frame behind the wall (a lower depth) shows only on the right, one in
// front of it (a higher depth) everywhere.
TEST_F(RaceSceneRender, TheScenesDepthCopiedForTheFrameHoldsItsLaterDrawsBehindTheScene) {
    FrameBuffer& frame = screenBuffers().colour.current();
    FrameBuffer target;
    target.createLike(frame, 0x31, "scene depth");
    ASSERT_GE(target.address, 0);
    rvgBeginFrame();
    frame.drawInto();
    depthOf(screenBuffers().fieldDepth).apply();
    rvgClearColor(0);
    rvgClear(3);
    flatState();
    rvgEnable(kDepthTest);
    rvgDepthFunc(1);
    rvgDepthMask(1);
    rvgScreenDepth(0x300000, 255);
    rvgColor(0x8000FF00u);
    rvgDrawRect(0, 0, kWidth / 2, 448);
    target.copyFrom(screenBuffers().fieldDepth, 0, 0);
    frame.drawInto();
    depthOf(target).apply();
    flatState();
    rvgEnable(kDepthTest);
    rvgDepthFunc(3);
    rvgDepthMask(0);
    rvgScreenDepth(0x200000, 255);
    rvgColor(0x80FF0000u);
    rvgDrawRect(0, 0, kWidth, 224);
    rvgScreenDepth(0x500000, 255);
    rvgColor(0x800000FFu);
    rvgDrawRect(0, 224, kWidth, 448);
    int32_t width = 0;
    const std::vector<uint32_t> picture = executed(uint32_t(frame.address), &width);
    ASSERT_FALSE(picture.empty());
    for (int y : {0, 60, 111}) {
        SCOPED_TRACE(y);
        for (int x : {0, 200, kWidth / 2 - 1}) EXPECT_EQ(at(picture, width, x, y) & 0xFFFFFF, 0x00FF00u) << x;
        for (int x : {kWidth / 2, 500, kWidth - 1}) EXPECT_EQ(at(picture, width, x, y) & 0xFFFFFF, 0xFF0000u) << x;
    }
    for (int y : {112, 170, kHeight - 1})
        for (int x : {0, 200, kWidth / 2, kWidth - 1}) EXPECT_EQ(at(picture, width, x, y) & 0xFFFFFF, 0x0000FFu) << x << "," << y;
}

// The scene composed in the work buffer (32-bit, drawn in its own pixels) reaches the frame (24-bit,
// a field's 448 rows) as it is: levels across, a band of its own for each channel's mix down.
TEST_F(RaceSceneRender, TheWorkBuffersPictureIsCopiedIntoTheFrameUnchanged) {
    FrameBuffer work;
    work.create(0, kWidth, kHeight, "work");
    ASSERT_GE(work.address, 0);
    FrameBuffer& frame = screenBuffers().colour.current();
    auto drawn = [](int x, int y) {
        const uint32_t level = uint32_t(x * 255 / (kWidth - 1)), band = uint32_t(y * 4 / kHeight);
        return level | ((255 - level) & 0xFF) << 8 | ((band * 80) & 0xFF) << 16;
    };
    rvgBeginFrame();
    work.drawInto();
    depthOf(screenBuffers().fieldDepth).apply();
    flatState();
    rvgDisable(kDepthTest);
    for (int y = 0; y < kHeight; y += kHeight / 4)
        for (int x = 0; x < kWidth; x += 8) {
            rvgColor(0x80000000u | drawn(x, y));
            rvgDrawRect(x, y, x + 8, y + kHeight / 4);
        }
    frame.copyViewportFrom(work);
    int32_t width = 0;
    const std::vector<uint32_t> picture = executed(uint32_t(frame.address), &width);
    ASSERT_FALSE(picture.empty());
    int wrong = 0;
    for (int y = 3; y < kHeight; y += 23)
        for (int x = 3; x < kWidth; x += 41) {
            const uint32_t want = drawn(x & ~7, y / (kHeight / 4) * (kHeight / 4)), got = at(picture, width, x, y);
            bool alike = true;
            for (int c = 0; c < 3; ++c) alike = alike && std::abs(int(got >> (8 * c) & 0xFF) - int(want >> (8 * c) & 0xFF)) <= 2;
            if (!alike && ++wrong <= 6) ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << got << ", expected " << want;
        }
    EXPECT_EQ(wrong, 0);
}

// The earlier picture: columns of levels across, a band of its own for each channel's mix down.
uint32_t earlier(int x, int y) {
    const uint32_t level = uint32_t(x * 255 / (kWidth - 1)), band = uint32_t(y * 4 / kHeight);
    return level | ((255 - level + band * 50) & 0xFF) << 8 | ((level * 3 + band * 60) & 0xFF) << 16;
}

// The newer picture over it: one colour.
constexpr uint32_t kNewer = 0x206090;

// A new frame with the earlier picture drawn into it, in 8-pixel columns and four bands.
void beginWithEarlierPicture(FrameBuffer& frame) {
    rvgBeginFrame();
    frame.drawInto();
    depthOf(screenBuffers().fieldDepth).apply();
    rvgDisable(kTexturing);
    rvgDisable(kBlending);
    rvgDisable(kAlphaTest);
    rvgDisable(kFog);
    rvgDisable(kDepthTest);
    rvgFieldMode(0);
    for (int y = 0; y < kHeight; y += kHeight / 4)
        for (int x = 0; x < kWidth; x += 8) {
            rvgColor(0x80000000u | earlier(x, y));
            rvgDrawRect(x, y, x + 8, y + kHeight / 4);
        }
}

// The frame executed and its pixels every `step` lines compared with expected (x, y, channel,
// the earlier picture's level there) in each colour channel, within 2.
template <class Expected>
void expectChannels(const FrameBuffer& frame, int step, Expected expected) {
    int32_t width = 0;
    const std::vector<uint32_t> picture = RaceSceneRender::executed(uint32_t(frame.address), &width);
    ASSERT_FALSE(picture.empty());
    int wrong = 0;
    for (int y = 2; y < kHeight; y += step)
        for (int x = 4; x < kWidth; x += 37) {
            const uint32_t a = earlier(x & ~7, y / (kHeight / 4) * (kHeight / 4));
            const uint32_t p = RaceSceneRender::at(picture, width, x, y);
            for (int c = 0; c < 3; ++c) {
                const int want = expected(x, y, c, int(a >> (8 * c) & 0xFF));
                if (want < 0) continue;
                const int got = int(p >> (8 * c) & 0xFF);
                if (std::abs(got - want) > 2 && ++wrong <= 6)
                    ADD_FAILURE() << "at " << x << "," << y << " channel " << c << ": " << got << ", expected " << want;
            }
        }
    EXPECT_EQ(wrong, 0);
}

// The earlier picture's level over the newer colour's at FIX in 128ths: (earlier - newer) x FIX /
// 128 + newer.
int fadedOver(int level, int channel, int fix) {
    const int newer = int(kNewer >> (8 * channel) & 0xFF);
    return (level - newer) * fix / 128 + newer;
}

// The earlier picture captured for the cut fade, then the newer colour over the whole frame.
void capturedUnderNewer(FrameBuffer& frame) {
    beginWithEarlierPicture(frame);
    race_scene::captureCutFade(frame);
    frame.drawInto();
    rvgColor(0x80000000u | kNewer);
    rvgDrawRect(0, 0, kWidth, 448);
}

TEST_F(RaceSceneRender, TheCutFadeLaysTheCapturedPictureOverTheNewOneAtItsAlpha) {
    FrameBuffer& frame = screenBuffers().colour.current();
    // The fade's strength at a cut fade time t is t cubed.
    for (float t : {1.0f, 0.8f, 0.5f}) {
        SCOPED_TRACE(t);
        const float strength = t * t * t;
        capturedUnderNewer(frame);
        race_scene::drawCutFade(frame, strength);
        // FIX the strength in 128ths, each channel alone.
        const int fix = std::min(128, int(strength * 128.0f));
        expectChannels(frame, 27, [&](int, int, int c, int level) { return fadedOver(level, c, fix); });
    }
}

// A split screen's lower view fades on its own: the whole frame captured, the newer colour over
// all of it, the fade drawn through the lower view's viewport. The lower half holds the blend of
// its captured picture over the newer colour; the upper half keeps the newer colour.
TEST_F(RaceSceneRender, AViewsCutFadeIsDrawnWithinItsOwnPartOfTheFrame) {
    FrameBuffer& frame = screenBuffers().colour.current();
    capturedUnderNewer(frame);
    FrameBuffer lower;
    lower.assign(frame);
    const int half = frame.drawHeight() / 2;
    lower.setViewport(0, half, frame.width, half);
    race_scene::drawCutFade(lower, 0.5f);
    frame.drawInto();
    expectChannels(frame, 13, [](int, int y, int c, int level) {
        if (std::abs(y - kHeight / 2) < 3) return -1;
        return y < kHeight / 2 ? int(kNewer >> (8 * c) & 0xFF) : fadedOver(level, c, 64);
    });
}

// The camera's flash over a picture of columns of levels: every channel moves towards white by
// the strength, c + (255 - c) x FIX / 128, FIX the strength in 128ths.
TEST_F(RaceSceneRender, TheScreenFlashMovesThePictureTowardsWhiteByItsStrength) {
    FrameBuffer& frame = screenBuffers().colour.current();
    FrameBuffer white;
    white.create(0, 64, 64, "flash");
    ASSERT_GE(white.address, 0);
    for (float strength : {0.8f, 0.5f, 0.2f}) {
        SCOPED_TRACE(strength);
        beginWithEarlierPicture(frame);
        race_scene::drawScreenFlash(frame, white, strength);
        const int fix = int(strength * 128.0f);
        expectChannels(frame, 27, [&](int, int, int, int level) { return level + (255 - level) * fix / 128; });
    }
    white.releaseVram();
}

// A car at the origin with one point lamp 10 m straight behind the view's eye (+z; fall-off
// 1 + d^2 / 100: weight 0.5), its first colour term (255, 128, 64) with alpha 1, a reach of 2 m.
// The car's map, 128 pixels square, holds the view's grey map with the lamp's disc at the
// sphere map's centre (the direction straight back), 2 / 10 of the map's half width of 0.9 across
// its radius (about 14 pixels): at its centre the lamp's colour over the grey at alpha
// sqrt(0.5) (91 in 128ths), fading to the grey at its rim; the grey everywhere else.
TEST_F(RaceSceneRender, ACarsReflectionMapHoldsTheViewsMapWithItsLampPaintedIn) {
    FrameBuffer envMap, map;
    envMap.create(0, 256, 256, "environment map");
    map.create(0, 128, 128, "car reflection map");
    ASSERT_GE(envMap.address, 0);
    ASSERT_GE(map.address, 0);
    CarLampKind kind{};
    const float colour[4] = {1.0f, 128.0f / 255.0f, 64.0f / 255.0f, 1.0f};
    for (int t = 0; t < 3; ++t) std::memcpy(kind.colour[t], colour, sizeof colour);
    kind.cutOffDegrees = 180.0f;
    kind.c0 = 1.0f, kind.c2 = 0.01f;
    kind.exponent = 1.0f;
    kind.reach = 2.0f;
    uint8_t lamp[32] = {};
    const float position[3] = {0.0f, 0.0f, 10.0f}, point = 1.0f;
    std::memcpy(lamp + 16, position, sizeof position);
    std::memcpy(lamp + 28, &point, 4);
    CarLightingInput in;
    in.roadHasLamps = true;
    in.lamps = lamp;
    in.lampCount = 1;
    in.kinds = &kind;
    in.kindCount = 1;
    CarLighting lighting;
    lighting.compute(in);
    ASSERT_EQ(lighting.pointCount, 1);

    rvgBeginFrame();
    envMap.drawInto();
    depthOf(screenBuffers().fieldDepth).apply();
    flatState();
    rvgDisable(kDepthTest);
    rvgColor(0x80404040u);
    rvgDrawRect(0, 0, 256, 256);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    race_scene::paintReflectionMap(map, envMap, lighting, identity);
    int32_t width = 0;
    const std::vector<uint32_t> picture = executed(uint32_t(map.address), &width);
    ASSERT_FALSE(picture.empty());
    ASSERT_GT(width, 0);
    const int32_t height = int32_t(picture.size()) / width;
    auto pixel = [&](double x, double y) {
        return picture[size_t(y * height / 128.0) * size_t(width) + size_t(x * width / 128.0)];
    };
    auto within = [](uint32_t got, const int expected[3], int slack) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(got >> (8 * c) & 0xFF) - expected[c]) > slack) return false;
        return true;
    };
    const int grey[3] = {64, 64, 64};
    // (Cs - Cd) x 91 / 128 + Cd, channel by channel.
    const int lit[3] = {(255 - 64) * 91 / 128 + 64, (128 - 64) * 91 / 128 + 64, 64};
    EXPECT_TRUE(within(pixel(64, 64), lit, 10)) << std::hex << pixel(64, 64);
    // Halfway out the disc is about halfway between.
    for (auto [x, y] : {std::pair{57.0, 64.0}, {71.0, 64.0}, {64.0, 57.0}, {64.0, 71.0}}) {
        const uint32_t p = pixel(x, y);
        EXPECT_GT(int(p & 0xFF), 64 + 30) << x << "," << y << std::hex << " " << p;
        EXPECT_LT(int(p & 0xFF), lit[0] - 30) << x << "," << y << std::hex << " " << p;
    }
    for (auto [x, y] : {std::pair{5.0, 5.0}, {122.0, 64.0}, {64.0, 122.0}, {44.0, 64.0}, {64.0, 84.0}, {100.0, 30.0}})
        EXPECT_TRUE(within(pixel(x, y), grey, 2)) << x << "," << y << std::hex << " " << pixel(x, y);
}

}  // namespace
