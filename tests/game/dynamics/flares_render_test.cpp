// The sun's and the car lamps' flares recorded by the flare object and executed by the renderer
// over a frame whose left half is a wall 5 m ahead: a source behind the wall is hidden (its
// query's texel empty, nothing of its sprite drawn), one in the open is seen whole; a brake
// lamp's flare follows the brake's fade over the ticks after it is let go; with the lighting's
// sun switched off the sun's calls leave the frame as a frame drawn without them.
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
#include "game/carmodel/car_model.h"
#include "game/course_draw/course_flares.h"
#include "game/course_draw/course_lighting.h"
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
// The projection's focal length in pixels: a point (x, y, z) lands at 320 + 320 x / -z.
constexpr float kFocal = 320.0f;
constexpr float kWallMetres = 5.0f;

class FlaresRender : public CameraFrameTargets {
protected:
    struct Drawn {
        std::vector<uint32_t> frame;  // 0xAABBGGRR a pixel
        std::vector<uint32_t> slots;  // the glare buffer's texels, one a query
    };

    // One frame: black, the wall over the left half, then what the body records with the flare
    // object prepared over the frame (the camera at the origin looking down -z).
    Drawn drawn(FlareClass& flares, const std::function<void(FlareClass&)>& body) {
        FrameBuffer& frame = beginCameraFrame(packets_, kW, kH, kFocal);
        rvgDepthFunc(1);  // always, writing the depth
        rvgDepthMask(1);
        rvgProjectionClip(kWallMetres);
        rvgColor(0x80202020u);
        rvgDrawRect(0, 0, kW / 2, kH);
        rvgDepthFunc(3);  // greater or equal, as the race draws
        body(flares);
        endCameraFrame();
        Drawn out;
        if (NativeTarget* t = rvg_colour_target_at(uint32_t(frame.address / 64))) out.frame = read(t->texture.get());
        if (NativeTarget* t = rvg_colour_target_at(flares.glare().address / 64)) out.slots = read(t->texture.get());
        return out;
    }
};

// The frame's pixel, (x, y) in the 640 x 448 picture (the renderer may hold it larger).
uint32_t pixel(const std::vector<uint32_t>& frame, int x, int y) { return cameraFramePixel(frame, kW, kH, x, y); }

int brightness(uint32_t p) { return int(p & 0xFF) + int(p >> 8 & 0xFF) + int(p >> 16 & 0xFF); }

// A car lamp record: at (x, y, z), shining along (dx, dy, dz), its two sizes, a dim white.
struct Lamp {
    alignas(4) uint8_t bytes[128] = {};
    Lamp(float x, float y, float z, float dx, float dy, float dz, float sizeA, float sizeB) {
        auto put = [&](uint32_t at, float v) { std::memcpy(bytes + at, &v, 4); };
        using namespace car_lamp;
        put(kPosition, x), put(kPosition + 4, y), put(kPosition + 8, z);
        put(kDirection, dx), put(kDirection + 4, dy), put(kDirection + 8, dz);
        put(kSizeA, sizeA), put(kSizeB, sizeB);
        for (uint32_t k = 0; k < 3; ++k) put(kColour + 4 * k, 0.25f);
        put(kExponent, 1.0f);
    }
};

// A lighting block with the sun at an elevation and azimuth (degrees), shown or not.
std::vector<uint8_t> sunLighting(bool shown, float azimuth) {
    std::vector<uint8_t> l(4096, 0);
    auto put = [&](uint32_t at, float v) { std::memcpy(l.data() + at, &v, 4); };
    const uint32_t flags = shown ? course::kLightingSunShown : 0u;
    std::memcpy(l.data() + course::kLightingFlags, &flags, 4);
    put(course::kLightingViewDistance, 1000.0f);
    for (uint32_t k = 0; k < 3; ++k) put(course::kLightingSunColour + 4 * k, 0.5f);
    put(course::kLightingSunTestSize, 16.0f);
    put(course::kLightingSunFlareSize, 0.05f);
    put(course::kLightingSunDiscSize, 0.05f);
    put(course::kLightingSunDiscValue, 1.0f);
    put(course::kLightingSunElevation, 0.0f);
    put(course::kLightingSunAzimuth, azimuth);
    put(course::kLightingSunTestValue, 1.0f);
    return l;
}

// Azimuth 150 degrees puts the sun along (-0.5, 0, -0.866), at x = 320 - 320 x 0.577 = 135 on the
// screen, behind the wall; 210 degrees along (0.5, 0, -0.866) at x = 505, in the open.
constexpr float kSunHidden = 150.0f, kSunOpen = 210.0f;
constexpr int kSunHiddenX = 135, kSunOpenX = 505;

TEST_F(FlaresRender, SourcesBehindTheWallAreHiddenAndThoseInTheOpenSeen) {
    const struct {
        const char* name;
        bool sun;
        float where;  // the sun's azimuth, or the lamp's x 10 m ahead
        int screenX;
        bool seen;
    } cases[] = {
        {"the sun behind the wall", true, kSunHidden, kSunHiddenX, false},
        {"the sun in the open", true, kSunOpen, kSunOpenX, true},
        {"a car lamp behind the wall", false, -4.0f, 192, false},
        {"a car lamp in the open", false, 4.0f, 448, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlareClass flares;
        const std::vector<uint8_t> lighting = sunLighting(true, c.where);
        const Lamp lamp(c.where, 0.0f, -10.0f, 0.0f, 0.0f, 1.0f, 0.1f, 0.1f);
        bool placed = false;
        const Drawn d = drawn(flares, [&](FlareClass& f) {
            f.prepareGlare(screenBuffers().colour.current());
            if (c.sun) {
                courseSunFlare(lighting.data(), f);
                placed = f.sunVisible();
            } else {
                f.setCarLightFlare(1, 1, 1, 1, 1, 0, 1, 0, 0, 1000, 0);  // no halo: the sprite alone
                f.addCarLight(lamp.bytes, 1.0f, true);
                placed = f.carFlareCount() == 1 && f.carFlareVisible(0);
            }
            f.update();
            f.draw();
        });
        EXPECT_TRUE(placed) << "on the screen: queried";
        ASSERT_FALSE(d.slots.empty());
        ASSERT_FALSE(d.frame.empty());
        // The query's texel: the whole square seen gives full alpha, none of it nothing.
        EXPECT_EQ(d.slots[0] >> 24, c.seen ? 0xFFu : 0u) << std::hex << d.slots[0];
        // The sprite reads it: drawn over the source's point in the open, nothing behind the wall.
        const int lit = brightness(pixel(d.frame, c.screenX, kH / 2));
        const int wall = brightness(pixel(d.frame, c.screenX, kH / 2 - 100));
        if (c.seen) EXPECT_GT(lit, wall + 30) << "x " << c.screenX;
        else EXPECT_EQ(lit, wall) << "x " << c.screenX;
    }
}

// The brake lamps glow by the brake level of the last four ticks: held, then let go, the flare's
// strength steps down 1, 0.75, 0.5, 0.25 and 0 of its full strength.
TEST_F(FlaresRender, ABrakeLampsFlareFadesOverTheTicksAfterTheBrakeIsLetGo) {
    const Lamp lamp(4.0f, 0.0f, -10.0f, 0.0f, 0.0f, 1.0f, 0.1f, 0.1f);
    CarModel model;
    for (int i = 0; i < 4; ++i) model.setBrake(true);
    const float expected[] = {1.0f, 0.75f, 0.5f, 0.25f, 0.0f};
    std::vector<int> lit;
    for (size_t frame = 0; frame < std::size(expected); ++frame) {
        if (frame > 0) model.setBrake(false);
        FlareClass flares;
        const Drawn d = drawn(flares, [&](FlareClass& f) {
            f.prepareGlare(screenBuffers().colour.current());
            f.setCarLightFlare(1, 1, 1, 1, 1, 1, 1, 0, 0, 1000, 0);
            f.addCarLight(lamp.bytes, model.brakeLevel(), true);
            f.update();
            f.draw();
        });
        ASSERT_FALSE(d.frame.empty());
        lit.push_back(brightness(pixel(d.frame, 448, kH / 2)));
    }
    ASSERT_GT(lit[0], 200) << "the held brake's lamp glows";
    // Within 4 levels a channel: the renderer rounds the colour down at each of its products.
    for (size_t i = 1; i + 1 < lit.size(); ++i)
        EXPECT_NEAR(float(lit[i]), expected[i] * float(lit[0]), 12.0f) << "tick " << i << " after the full glow";
    EXPECT_EQ(lit.back(), 0) << "let go four ticks ago: dark";
}

// The sun switched off by the lighting: its disc and flare calls change nothing in the frame;
// switched on, the same calls draw it.
TEST_F(FlaresRender, WithTheSunSwitchedOffTheFrameIsTheFrameWithoutIt) {
    auto withSun = [&](const std::vector<uint8_t>* lighting) {
        FlareClass flares;
        return drawn(flares, [&](FlareClass& f) {
            if (lighting) courseSunDraw(lighting->data(), f);
            f.prepareGlare(screenBuffers().colour.current());
            if (lighting) courseSunFlare(lighting->data(), f);
            f.update();
            f.draw();
        }).frame;
    };
    const std::vector<uint32_t> without = withSun(nullptr);
    const std::vector<uint8_t> off = sunLighting(false, kSunOpen), on = sunLighting(true, kSunOpen);
    const std::vector<uint32_t> switchedOff = withSun(&off), switchedOn = withSun(&on);
    ASSERT_FALSE(without.empty());
    ASSERT_EQ(switchedOff.size(), without.size());
    size_t differ = 0;
    for (size_t i = 0; i < without.size(); ++i) differ += switchedOff[i] != without[i];
    EXPECT_EQ(differ, 0u);
    ASSERT_EQ(switchedOn.size(), without.size());
    EXPECT_GT(brightness(pixel(switchedOn, kSunOpenX, kH / 2)), brightness(pixel(without, kSunOpenX, kH / 2)) + 30);
}

// With the race's glare picture the sun's flare of texture 0 shows it over the sun's point, top
// half up: red above the point, blue below (the sun 500 m away along (0.5, 0, -0.866), its flare
// 25 m across each way, reaches 320 x 25 / 433 = 18 pixels up and down). Of textures 1 and 2 it
// keeps the built-in shape: the frame is the frame drawn without the picture.
TEST_F(FlaresRender, TheSunsFlareShowsTheRacesGlarePicture) {
    const std::vector<uint8_t> lighting = sunLighting(true, kSunOpen);
    auto sun = [&](bool picture, int texture) {
        FlareClass flares;
        if (picture) {
            void* set = twoColourTextureSet(true, "race/glare.img");
            EXPECT_NE(set, nullptr);
            flares.takeTextures(set, nullptr);
        }
        return drawn(flares, [&](FlareClass& f) {
            f.prepareGlare(screenBuffers().colour.current());
            courseSunFlare(lighting.data(), f);
            f.setSunTexture(texture);
            f.update();
            f.draw();
        }).frame;
    };
    const std::vector<uint32_t> pictured = sun(true, 0), builtIn = sun(false, 0), second = sun(true, 1);
    ASSERT_FALSE(pictured.empty());
    const uint32_t above = pixel(pictured, kSunOpenX, kH / 2 - 9), below = pixel(pictured, kSunOpenX, kH / 2 + 9);
    auto red = [](uint32_t p) { return int(p & 0xFF); };
    auto blue = [](uint32_t p) { return int(p >> 16 & 0xFF); };
    EXPECT_GT(red(above), 30) << std::hex << above;
    EXPECT_GT(red(above), 4 * blue(above) + 4) << std::hex << above;
    EXPECT_GT(blue(below), 30) << std::hex << below;
    EXPECT_GT(blue(below), 4 * red(below) + 4) << std::hex << below;
    // Outside the quad the picture adds nothing.
    EXPECT_EQ(pixel(pictured, kSunOpenX, kH / 2 - 40), pixel(builtIn, kSunOpenX, kH / 2 - 40));
    ASSERT_EQ(second.size(), builtIn.size());
    size_t differ = 0;
    for (size_t i = 0; i < builtIn.size(); ++i) differ += second[i] != builtIn[i];
    EXPECT_EQ(differ, 0u) << "texture 1: the built-in shape";
}

// The demo disc's glare picture on the sun's flare of texture 0: a warm glow brightest at the
// sun's point, brighter along its rays (across and down from the point) than between them at
// the same distance, and nothing beyond the flare's square (18 pixels each way, the glow
// itself fading out by 16).
TEST_F(FlaresRender, TheDemoDiscsGlarePictureShowsAsAWarmRayedGlow) {
    demo_disc::DemoFiles files;
    demo_disc::add_flare_files(files);
    const std::string* glare = nullptr;
    for (const auto& [path, bytes] : files)
        if (path == "race/glare.img") glare = &bytes;
    ASSERT_NE(glare, nullptr);
    const std::vector<uint8_t> lighting = sunLighting(true, kSunOpen);
    auto sun = [&](bool shown) {
        FlareClass flares;
        void* block = gameHeapMemalign(64, glare->size());
        EXPECT_NE(block, nullptr);
        std::memcpy(block, glare->data(), glare->size());
        void* set = flareTextureSetRelocate(block, uint32_t(glare->size()), "race/glare.img");
        EXPECT_NE(set, nullptr);
        flares.takeTextures(set, nullptr);
        return drawn(flares, [&](FlareClass& f) {
            f.prepareGlare(screenBuffers().colour.current());
            if (shown) courseSunFlare(lighting.data(), f);
            f.update();
            f.draw();
        }).frame;
    };
    const std::vector<uint32_t> pictured = sun(true), dark = sun(false);
    ASSERT_FALSE(pictured.empty());
    ASSERT_EQ(pictured.size(), dark.size());
    const int x = kSunOpenX, y = kH / 2;
    const uint32_t centre = pixel(pictured, x, y);
    const int red = int(centre & 0xFF), green = int(centre >> 8 & 0xFF), blue = int(centre >> 16 & 0xFF);
    EXPECT_GT(red, 60) << std::hex << centre;
    EXPECT_GE(red, green) << std::hex << centre;
    EXPECT_GT(green, blue) << std::hex << centre;
    // A third of the way out along a ray, and as far out between two rays.
    const int onRay = brightness(pixel(pictured, x + 6, y)), between = brightness(pixel(pictured, x + 4, y + 4));
    EXPECT_GT(brightness(centre), onRay + 20);
    EXPECT_GT(onRay, between + 20);
    EXPECT_GT(brightness(pixel(pictured, x, y + 6)), between + 20);
    for (const auto& [dx, dy] : {std::pair{24, 0}, {0, -24}, {-20, 20}})
        EXPECT_EQ(pixel(pictured, x + dx, y + dy), pixel(dark, x + dx, y + dy)) << dx << " " << dy;
}

// A course's flare source record: its type, place, the direction it shines in, no blink offset.
struct Source {
    alignas(4) uint8_t bytes[32] = {};
    Source(float x, float y, float z, float dx, float dy, float dz) {
        const float v[7] = {x, y, z, dx, dy, dz, 0.0f};
        std::memcpy(bytes + 4, v, sizeof v);
    }
};

// The night's car lamps (flag bit 15) and the course's sources (flag bit 21) switched by the
// lighting: off, the frame is the frame drawn without the source; on, it differs only about the
// source's point on the screen, where its flare brightens it.
TEST_F(FlaresRender, TheLightingsSwitchesForTheCarsLampsAndTheCoursesSourcesLeaveTheFrameAsWithoutThem) {
    // A car lamp at (6, -2, -10) lands at (512, 288); a course source at (2.5, 2, -10) at (400, 160);
    // both shine at the camera, in the open right half. A flare's shape reaches 1.25 times its
    // size, 1 m for either here at 9.5 m (its point pulled 0.5 m nearer): within 34 pixels.
    const Lamp lamp(6.0f, -2.0f, -10.0f, 0.0f, 0.0f, 1.0f, 0.1f, 0.1f);
    const Source source(2.5f, 2.0f, -10.0f, 0.0f, 0.0f, 1.0f);
    constexpr int kLampX = 512, kLampY = 288, kSourceX = 400, kSourceY = 160, kReach = 40;
    auto lighting = [](uint32_t flags) {
        std::vector<uint8_t> l(4096, 0);
        std::memcpy(l.data() + course::kLightingFlags, &flags, 4);
        // Source type 0: white at intensity 1, flare size 0.1 (1 m), test size 1, no halo, facing
        // exponent 1, no falloff, out to 1000 m.
        const float type[14] = {1, 1, 1, 1, 0.1f, 1, 0, 1, 1, 0, 0, 1000, 0, 0};
        std::memcpy(l.data() + 3168, type, sizeof type);
        return l;
    };
    struct Offered {
        const Lamp* lamp;
        const Source* source;
    } offered{&lamp, &source};
    FlareOfferers offer;
    offer.user = &offered;
    offer.carLamps = [](void* user, FlareClass& f) {
        f.setCarLightFlare(1, 1, 1, 1, 1, 0, 1, 0, 0, 1000, 0);  // size 8 x the lamp's 0.1 m; no halo
        f.addCarLight(static_cast<Offered*>(user)->lamp->bytes, 1.0f, true);
    };
    offer.course = [](void* user, FlareClass& f) { f.addSource(static_cast<Offered*>(user)->source->bytes); };
    auto frameWith = [&](const std::vector<uint8_t>* l) {
        FlareClass flares;
        return drawn(flares, [&](FlareClass& f) {
            f.prepareGlare(screenBuffers().colour.current());
            if (l) offerLitFlareSources(l->data(), f, offer);
            f.update();
            f.draw();
        }).frame;
    };
    const std::vector<uint32_t> without = frameWith(nullptr);
    ASSERT_FALSE(without.empty());
    const struct {
        const char* name;
        uint32_t flags;
        bool lampOn, sourceOn;
    } cases[] = {
        {"both off (day, no course flares)", 0, false, false},
        {"other flags only", ~(course::kLightingNight | course::kLightingCourseFlares), false, false},
        {"night: the cars' lamps", course::kLightingNight, true, false},
        {"the course's sources", course::kLightingCourseFlares, false, true},
        {"both", course::kLightingNight | course::kLightingCourseFlares, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> l = lighting(c.flags);
        const std::vector<uint32_t> got = frameWith(&l);
        ASSERT_EQ(got.size(), without.size());
        // Every pixel that differs lies about a switched-on source's point.
        int stray = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                if (pixel(got, x, y) == pixel(without, x, y)) continue;
                const bool nearLamp = c.lampOn && std::abs(x - kLampX) <= kReach && std::abs(y - kLampY) <= kReach;
                const bool nearSource =
                    c.sourceOn && std::abs(x - kSourceX) <= kReach && std::abs(y - kSourceY) <= kReach;
                if (!nearLamp && !nearSource && ++stray <= 4) ADD_FAILURE() << "changed at " << x << "," << y;
            }
        }
        EXPECT_EQ(stray, 0);
        // A switched-on source brightens its point.
        const int lampLit = brightness(pixel(got, kLampX, kLampY)) - brightness(pixel(without, kLampX, kLampY));
        const int sourceLit =
            brightness(pixel(got, kSourceX, kSourceY)) - brightness(pixel(without, kSourceX, kSourceY));
        if (c.lampOn) EXPECT_GT(lampLit, 30);
        else EXPECT_EQ(lampLit, 0);
        if (c.sourceOn) EXPECT_GT(sourceLit, 30);
        else EXPECT_EQ(sourceLit, 0);
    }
}

}  // namespace
