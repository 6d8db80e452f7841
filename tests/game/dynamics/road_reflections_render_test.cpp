// The cars' lamps mirrored in a wet road, drawn through the renderer: the reflected scene is made
// in a half-size buffer (a lamp's glare quad through the road's mirror) and blended over the frame
// by the frame's alpha. The test's own mirror model (the lamp reflected across the road plane,
// then projected by the test's frustum) says where the glare's lower edge and middle must land;
// with the lighting's switch off, or with the reflected scene's wall nearer than the lamp's image,
// nothing of the lamp reaches the frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "base/memory/game_heap_block.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/gs/rvg_gs.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/record/rvg_frame.h"
#include "game/carmodel/race_car_model.h"
#include "game/course_draw/course_flares.h"
#include "game/course_draw/course_lighting.h"
#include "game/course_draw/reflected_scene.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/screen_buffers.h"
#include "kernel/game_heap.h"
#include "tex1_builder/tex1_builder.h"
#include "camera_frame.h"
#include "targets_fixture.h"
#include "two_colour_set.h"
#include "demo_flares.h"

namespace {

constexpr int kW = 640, kH = 448;
// The test's frustum: a view point (x, y, z) lands at (320 + 320 x / -z, 224 - 320 y / -z).
constexpr float kFocal = 320.0f;
// The blend over the frame: the scene's colour times the frame's alpha, added.
constexpr uint32_t kAddByFrameAlpha = 0x58;
// The glare: white, half widths 2 m (facing) and 1 m (not) per metre of lamp, a 1 m height cap.
constexpr float kWidthFull = 2.0f, kWidthNone = 1.0f, kCap = 1.0f;

class RoadReflections : public CameraFrameTargets {
public:
    // One frame: black, its alpha 0x80 (a wet road everywhere), the camera at the origin looking
    // down -z, then what the body records.
    std::vector<uint32_t> drawn(const std::function<void(const FrameBuffer&)>& body) {
        FrameBuffer& frame = beginCameraFrame(packets_, kW, kH, kFocal);
        rvgDepthFunc(3);
        body(frame);
        endCameraFrame();
        if (NativeTarget* t = rvg_colour_target_at(uint32_t(frame.address / 64))) return read(t->texture.get());
        return {};
    }
};

uint32_t pixel(const std::vector<uint32_t>& frame, int x, int y) { return cameraFramePixel(frame, kW, kH, x, y); }

int brightness(uint32_t p) { return int(p & 0xFF) + int(p >> 8 & 0xFF) + int(p >> 16 & 0xFF); }

// A white car lamp at (x, y, z) of the car's frame shining back along +z, both sizes `size`.
struct Lamp {
    alignas(4) uint8_t bytes[128] = {};
    Lamp(float x, float y, float z, float size) {
        auto put = [&](uint32_t at, float v) { std::memcpy(bytes + at, &v, 4); };
        using namespace car_lamp;
        put(kPosition, x), put(kPosition + 4, y), put(kPosition + 8, z);
        put(kDirection + 8, 1.0f);
        put(kSizeA, size), put(kSizeB, size);
        for (uint32_t k = 0; k < 3; ++k) put(kColour + 4 * k, 1.0f);
        put(kExponent, 1.0f);
    }
};

std::vector<uint8_t> lighting(bool lampsOn, int smoothing) {
    std::vector<uint8_t> l(4096, 0);
    auto put = [&](uint32_t at, const void* v) { std::memcpy(l.data() + at, v, 4); };
    const uint32_t flags = lampsOn ? course::kLightingRoadReflections : 0u;
    put(course::kLightingFlags, &flags);
    const float w = kW / 2.0f, h = kH / 2.0f;
    put(course::kLightingLayerAWidth, &w);
    put(course::kLightingLayerAHeight, &h);
    put(course::kLightingLayerABlend, &kAddByFrameAlpha);
    const uint32_t s = uint32_t(smoothing);
    put(course::kLightingLayerASmoothing, &s);
    return l;
}

// The independent model: a point reflected across the plane through P with unit normal n.
void mirror(const float p[3], const float P[3], const float n[3], float out[3]) {
    const float d = (p[0] - P[0]) * n[0] + (p[1] - P[1]) * n[1] + (p[2] - P[2]) * n[2];
    for (int k = 0; k < 3; ++k) out[k] = p[k] - 2.0f * d * n[k];
}

void project(const float v[3], float* x, float* y) {
    *x = kW / 2.0f + kFocal * v[0] / -v[2];
    *y = kH / 2.0f - kFocal * v[1] / -v[2];
}

// A lamp's glare added to the flares' reflections through the ground's mirror, as the cars' pass draws it.
void addMirrored(FlareClass& flares, const CarModelPose& ground, const Lamp& lamp) {
    rvgPushMatrix();
    RaceCarModel::mirrorAcrossGround(ground);
    RaceCarModel::poseTransform(ground);
    flares.addReflection(lamp.bytes, 1.0f);
    rvgPopMatrix();
}

// The reflected scene over the frame by the lighting `l`: the lamps' pass runs `lamps`, the road's
// layer pass `layer` (none when null).
void drawWithLamps(const std::vector<uint8_t>& l, const FrameBuffer& frame, std::function<void()> lamps,
                   void (*layer)(void*) = nullptr) {
    ReflectedScenePasses passes;
    passes.layer = layer;
    passes.lamps = [](void* user) { (*static_cast<std::function<void()>*>(user))(); };
    passes.user = &lamps;
    ReflectedScene scene;
    EXPECT_TRUE(drawReflectedScene(scene, l.data(), frame, 1.0f, 1.0f, passes));
}

TEST_F(RoadReflections, ALampsGlareLiesWhereTheMirrorPutsItAndNowhereWhenOffOrHidden) {
    const struct {
        const char* name;
        float road;    // the road's height under the camera (m)
        float lampX, lampHeight, lampZ;  // over the road, in the car's frame at the road
        float drop;
        int smoothing;
        bool on, wall;
        bool seen;
    } cases[] = {
        {"a lamp 0.6 m over the road 1.5 m below the eye", -1.5f, 0.8f, 0.6f, -12.0f, 0.4f, 0, true, false, true},
        {"a lamp over the height cap: the glare's top at the cap", -1.5f, -1.0f, 1.4f, -10.0f, 0.5f, 0, true, false, true},
        {"a road 2.5 m down, the buffer smoothed twice", -2.5f, 1.2f, 0.7f, -14.0f, 0.5f, 2, true, false, true},
        {"the lighting's switch off", -1.5f, 0.8f, 0.6f, -12.0f, 0.4f, 0, false, false, false},
        {"the reflected scene's wall 5 m ahead, nearer than the image", -1.5f, 0.8f, 0.6f, -12.0f, 0.4f, 0, true, true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> l = lighting(c.on, c.smoothing);
        const Lamp lamp(c.lampX, c.lampHeight, 0.0f, 0.2f);
        CarModelPose ground;
        ground.position[0] = 0.0f, ground.position[1] = c.road, ground.position[2] = c.lampZ;
        int added = 0;
        auto frameWith = [&](bool withLamp) {
            return drawn([&](const FrameBuffer& frame) {
                // The wall covers the whole half-size buffer.
                auto wall = [](void*) {
                    rvgEnable(5);
                    rvgDepthFunc(1);
                    rvgDepthMask(1);
                    rvgProjectionClip(5.0f);
                    rvgColor(0x80101010u);
                    rvgDrawRect(0, 0, kW / 2, kH / 2);
                    rvgDepthFunc(3);
                };
                drawWithLamps(l, frame, [&] {
                    FlareClass flares;
                    flares.setGlare(1.0f, 1.0f, 1.0f, kWidthFull, kWidthNone, kCap, c.drop);
                    flares.beginReflections();
                    if (withLamp) addMirrored(flares, ground, lamp);
                    flares.endReflections();
                    added += flares.reflectionCount();
                }, c.wall ? +wall : nullptr);
            });
        };
        const std::vector<uint32_t> with = frameWith(true), without = frameWith(false);
        ASSERT_FALSE(with.empty());
        ASSERT_EQ(with.size(), without.size());

        // Where the mirror puts the glare: its top edge (the lamp's image, capped) and its bottom
        // edge (the drop nearer the road), down the lamp's column.
        const float P[3] = {0.0f, c.road, c.lampZ}, n[3] = {0.0f, 1.0f, 0.0f};
        const float top = std::min(c.lampHeight, kCap);
        const float topPoint[3] = {c.lampX, c.road + top, c.lampZ}, bottomPoint[3] = {c.lampX, c.road + top - c.drop, c.lampZ};
        float topImage[3], bottomImage[3], x, yImage, x2, yBottom;
        mirror(topPoint, P, n, topImage);
        mirror(bottomPoint, P, n, bottomImage);
        project(topImage, &x, &yImage);
        project(bottomImage, &x2, &yBottom);
        const int column = int(std::lround(x));
        if (!c.seen) {
            size_t differ = 0;
            for (size_t i = 0; i < with.size(); ++i) differ += with[i] != without[i];
            EXPECT_EQ(differ, 0u) << "nothing of the lamp in the frame";
            EXPECT_EQ(added, c.on ? 1 : 0) << "the lamps' pass runs only with its switch";
            continue;
        }
        // The lit rows of the lamp's column: the lowest at the image, the highest at the drop.
        int lowest = -1, highest = -1;
        for (int y = 0; y < kH; ++y)
            if (brightness(pixel(with, column, y)) > 60) {
                if (highest < 0) highest = y;
                lowest = y;
            }
        EXPECT_NEAR(float(lowest), yImage, 3.0f) << "the lamp's image, at x " << column;
        EXPECT_NEAR(float(highest), yBottom, 3.0f);
        // Brightest down the lamp's column, dark 2 half widths aside and at the lamp itself.
        const int row = int(std::lround((yImage + yBottom) / 2.0f));
        int brightest = 0, best = -1;
        for (int dx = -15; dx <= 15; ++dx)
            if (int b = brightness(pixel(with, column + dx, row)); b > best) best = b, brightest = column + dx;
        EXPECT_NEAR(float(brightest), x, 2.0f);
        EXPECT_GT(best, 200) << "the glare's middle, white x 128 x its facing, added";
        const float halfPixels = kFocal * kWidthFull * 0.2f / -c.lampZ;
        EXPECT_EQ(brightness(pixel(with, column + int(2.0f * halfPixels) + 3, row)), 0);
        float lampX, lampY;
        const float lampPoint[3] = {c.lampX, c.road + c.lampHeight, c.lampZ};
        project(lampPoint, &lampX, &lampY);
        EXPECT_EQ(brightness(pixel(with, column, int(lampY))), 0) << "the lamp itself is not drawn";
        EXPECT_EQ(brightness(pixel(without, column, row)), 0);
    }
}

// A lamp 0.6 m over a road 1.5 m below the eye, 12 m ahead: its glare reaches from the lamp's
// image down to the drop 0.4 m below it; the row halfway, by the mirror model, and the
// lamp's column.
int glareMiddleRow(int* column) {
    const float P[3] = {0.0f, -1.5f, -12.0f}, n[3] = {0.0f, 1.0f, 0.0f};
    const float top[3] = {0.0f, -0.9f, -12.0f}, bottom[3] = {0.0f, -1.3f, -12.0f};
    float topImage[3], bottomImage[3], x, yTop, yBottom;
    mirror(top, P, n, topImage);
    mirror(bottom, P, n, bottomImage);
    project(topImage, &x, &yTop);
    project(bottomImage, &x, &yBottom);
    if (column) *column = int(std::lround(x));
    return int(std::lround((yTop + yBottom) / 2.0f));
}

// The frame's alpha says where the road is wet: over a frame of 32-bit colour whose alpha is 0 on
// its left half (a dry road) and 0x80 on its right, the reflected scene, blended by that alpha,
// leaves the left half as a frame without lamps while the lamp on the right glares; with the alpha
// 0x80 everywhere, both lamps glare.
TEST_F(RoadReflections, TheGlareShowsOnlyWhereTheFramesAlphaMarksAWetRoad) {
    const std::vector<uint8_t> l = lighting(true, 0);
    // Two lamps 12 m ahead, 1.2 m to either side: their columns at 320 -+ 32.
    const Lamp left(-1.2f, 0.6f, 0.0f, 0.2f), right(1.2f, 0.6f, 0.0f, 0.2f);
    const int leftColumn = 288, rightColumn = 352;
    CarModelPose ground;
    ground.position[0] = 0.0f, ground.position[1] = -1.5f, ground.position[2] = -12.0f;
    // The row halfway down the glare: between the lamp's image and the drop above it.
    const int row = glareMiddleRow(nullptr);

    auto frameWith = [&](bool lamps, bool dryLeft) {
        // In the screen's own memory (a 32-bit frame and a 16-bit depth buffer fill it), leaving
        // the rest for the reflected scene's buffers.
        FrameBuffer frame, depth;
        frame.psm = 0, frame.width = kW, frame.height = kH;
        frame.setAddress(screenBuffers().screenAddress);
        depth.psm = 0x32, depth.width = kW, depth.height = kH;
        depth.setAddress(screenBuffers().screenAddress + kW * kH);
        rvgContext.attribTop = 0;
        rvgContextReset();
        rvgWorldScale(0, 1, 1, 1);
        gfx_set_buffer(packets_, 1 << 20);
        rvgBeginFrame();
        frame.drawInto();
        depthOf(depth).apply();
        rvgClearColor(0x80000000u);
        rvgClear(3);
        rvgMatrixMode(1);
        rvgLoadIdentity();
        rvgFrustum(-kW / 2.0f, kW / 2.0f, -kH / 2.0f, kH / 2.0f, 0.1f, 1000.0f, kFocal);
        rvgMatrixMode(0);
        rvgLoadIdentity();
        rvgDisable(6);
        rvgDisable(2);
        rvgEnable(5);
        if (dryLeft) {
            rvgColorMaskBits(0xFF000000u);
            rvgDisable(5);
            rvgColor(0x00000000u);
            rvgDrawRect(0, 0, kW / 2, kH);
            rvgEnable(5);
            rvgColorMaskBits(0xFFFFFFFFu);
        }
        rvgDepthFunc(3);
        drawWithLamps(l, frame, [&] {
            FlareClass flares;
            flares.setGlare(1.0f, 1.0f, 1.0f, kWidthFull, kWidthNone, kCap, 0.4f);
            flares.beginReflections();
            if (lamps)
                for (const Lamp* lamp : {&left, &right}) addMirrored(flares, ground, *lamp);
            flares.endReflections();
        });
        endCameraFrame();
        std::vector<uint32_t> out;
        if (NativeTarget* t = rvg_colour_target_at(uint32_t(frame.address / 64))) out = read(t->texture.get());
        return out;
    };
    const struct {
        const char* name;
        bool dryLeft;
    } cases[] = {{"dry on the left", true}, {"wet everywhere", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> with = frameWith(true, c.dryLeft), without = frameWith(false, c.dryLeft);
        ASSERT_FALSE(with.empty());
        ASSERT_EQ(with.size(), without.size());
        // (The blend over the frame writes the scene's own alpha: the frame's alpha reads back 0x80
        // everywhere afterwards, which is why the mask is seen through the glare alone.)
        EXPECT_GT(brightness(pixel(with, rightColumn, row)), 200) << "the wet side's lamp";
        EXPECT_EQ(brightness(pixel(without, rightColumn, row)), 0);
        if (c.dryLeft) {
            int differ = 0;
            for (int y = 0; y < kH; ++y)
                for (int xx = 0; xx < kW / 2; ++xx) differ += pixel(with, xx, y) != pixel(without, xx, y);
            EXPECT_EQ(differ, 0) << "nothing of the dry side's lamp";
        } else {
            EXPECT_GT(brightness(pixel(with, leftColumn, row)), 200) << "the left lamp where the road is wet";
        }
    }
}

// A lamp 0.6 m over a road 1.5 m below the eye, 12 m ahead, of size 0.2 facing the camera, its
// glare drawn with the picture the texture set `makeSet` gives (made in the frame, with the game
// heap ready); the glare's middle row and the lamp's column.
std::vector<uint32_t> glareWithPicture(RoadReflections& test, const std::function<void*()>& makeSet, int* row,
                                       int* column) {
    const std::vector<uint8_t> l = lighting(true, 0);
    const Lamp lamp(0.0f, 0.6f, 0.0f, 0.2f);
    CarModelPose ground;
    ground.position[0] = 0.0f, ground.position[1] = -1.5f, ground.position[2] = -12.0f;
    const std::vector<uint32_t> with = test.drawn([&](const FrameBuffer& frame) {
        drawWithLamps(l, frame, [&] {
            FlareClass flares;
            void* set = makeSet();
            EXPECT_NE(set, nullptr);
            flares.takeTextures(nullptr, set);
            flares.setGlare(1.0f, 1.0f, 1.0f, kWidthFull, kWidthNone, kCap, 0.4f);
            flares.beginReflections();
            addMirrored(flares, ground, lamp);
            flares.endReflections();
        });
    });
    *row = glareMiddleRow(column);
    return with;
}

// With the race's reflection picture a lamp's glare shows it across the quad, its left half on
// the left: the glare lies 0.4 m either side of the lamp's column (11 pixels): red 5 pixels left
// of the column, blue 5 pixels right.
TEST_F(RoadReflections, TheGlareShowsTheRacesReflectionPicture) {
    int row = 0, column = 0;
    const std::vector<uint32_t> with =
        glareWithPicture(*this, [] { return twoColourTextureSet(false, "race/reflection.img"); }, &row, &column);
    ASSERT_FALSE(with.empty());
    const uint32_t left = pixel(with, column - 5, row), right = pixel(with, column + 5, row);
    auto red = [](uint32_t p) { return int(p & 0xFF); };
    auto blue = [](uint32_t p) { return int(p >> 16 & 0xFF); };
    EXPECT_GT(red(left), 30) << std::hex << left;
    EXPECT_GT(red(left), 4 * blue(left) + 4) << std::hex << left;
    EXPECT_GT(blue(right), 30) << std::hex << right;
    EXPECT_GT(blue(right), 4 * red(right) + 4) << std::hex << right;
}

// The demo disc's reflection picture makes the same lamp's glare a streak brightest down its
// middle, fading to its sides: its column brighter than 8 pixels either side of it (of its 11),
// and the two sides alike.
TEST_F(RoadReflections, TheDemoDiscsReflectionPictureIsAStreakBrightestDownItsMiddle) {
    demo_disc::DemoFiles files;
    demo_disc::add_flare_files(files);
    const std::string* picture = nullptr;
    for (const auto& [path, bytes] : files)
        if (path == "race/reflection.img") picture = &bytes;
    ASSERT_NE(picture, nullptr);
    int row = 0, column = 0;
    const std::vector<uint32_t> with = glareWithPicture(
        *this,
        [&]() -> void* {
            void* block = gameHeapMemalign(64, picture->size());
            if (!block) return nullptr;
            std::memcpy(block, picture->data(), picture->size());
            return flareTextureSetRelocate(block, uint32_t(picture->size()), "race/reflection.img");
        },
        &row, &column);
    ASSERT_FALSE(with.empty());
    const int middle = brightness(pixel(with, column, row));
    const int left = brightness(pixel(with, column - 8, row)), right = brightness(pixel(with, column + 8, row));
    EXPECT_GT(middle, 40);
    EXPECT_GT(middle, left + 30);
    EXPECT_GT(middle, right + 30);
    EXPECT_NEAR(left, right, 12);
}

}  // namespace
