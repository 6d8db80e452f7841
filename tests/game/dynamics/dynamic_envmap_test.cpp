// The environment map's camera and the state the map leaves behind: its eye sits 0.8 m above the
// car's point whatever the view's turn, and the race's scene after the map is drawn in the state
// it set before (culling, texturing, blending, alpha test, fog, depth writes, colour, colour
// scale, and the projection and model matrices).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "game/dynamics/car_dynamics.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_lighting.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/race/envmap/dynamic_envmap.h"
#include "game_fp_mode.h"

namespace {

alignas(64) uint8_t g_packets[512 * 1024];

void transform(const float m[16], const float p[3], float out[3]) {
    for (int j = 0; j < 3; ++j) out[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
}

TEST(DynamicEnvmapCamera, TheEyeSitsAboveThePointWhateverTheViewsTurn) {
    GameFpMode fp;
    const struct {
        float yaw, pitch;
        float at[3];
    } cases[] = {{0, 0, {0, 0, 0}}, {35, 0, {120, 4, -300}}, {-80, 12, {-5, 0.5f, 7}}};
    for (const auto& c : cases) {
        rvgMatrixMode(0);
        rvgLoadIdentity();
        rvgRotateY(c.yaw);
        rvgRotateX(c.pitch);
        rvgTranslate(10, 20, 30);  // the view's own place is not kept
        DynamicEnvmapCamera camera;
        camera.setPosition(c.at[0], c.at[1], c.at[2]);
        const float eye[3] = {c.at[0], c.at[1] + 0.8f, c.at[2]};
        float got[3];
        transform(camera.matrix, eye, got);
        for (float v : got) EXPECT_NEAR(v, 0.0f, 2e-3f) << c.yaw;
        // A point 1 m from the eye stays 1 m away: the matrix only turns about it.
        const float away[3] = {eye[0] + 0.6f, eye[1], eye[2] + 0.8f};
        transform(camera.matrix, away, got);
        EXPECT_NEAR(std::sqrt(got[0] * got[0] + got[1] * got[1] + got[2] * got[2]), 1.0f, 1e-4f);
        EXPECT_EQ(camera.position[1], c.at[1]);
    }
    rvgLoadIdentity();
}

// Placed from a car, the map's eye follows the car's drawn point: a quarter of a tick back the
// point is a quarter of the way to the last tick's.
TEST(DynamicEnvmapCamera, FromACarItTakesTheCarsDrawnPoint) {
    GameFpMode fp;
    dynamics::CarDynamics car{};
    const float now[3] = {100, 2, -40}, before[3] = {96, 1, -44};
    for (int k = 0; k < 3; ++k) car.refPosition[k] = now[k], car.refPositionPrev[k] = before[k];
    const struct {
        float fraction;
        float at[3];
    } cases[] = {{0.0f, {100, 2, -40}}, {0.25f, {99, 1.75f, -41}}, {1.0f, {96, 1, -44}}};
    for (const auto& c : cases) {
        rvgMatrixMode(0);
        rvgLoadIdentity();
        DynamicEnvmapCamera camera;
        camera.setFromCar(car, c.fraction);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(camera.position[k], c.at[k], 1e-4f) << c.fraction << " " << k;
        const float eye[3] = {c.at[0], c.at[1] + 0.8f, c.at[2]};
        float got[3];
        transform(camera.matrix, eye, got);
        for (float v : got) EXPECT_NEAR(v, 0.0f, 2e-3f) << c.fraction;
    }
    rvgLoadIdentity();
}

TEST(DynamicEnvmap, TheSceneAfterTheMapKeepsTheStateItSet) {
    GameFpMode fp;
    rvgContext.attribTop = 0;
    rvgContextReset();
    gfx_set_buffer(g_packets, sizeof g_packets);
    rvgBeginFrame();
    const struct {
        bool culling, texturing, blending, depthWrites, alphaTest, fog;
        uint32_t colour;
        float scale;
    } cases[] = {{true, false, true, true, true, false, 0x80102030u, 0.5f},
                 {false, true, false, false, false, true, 0x40FFFFFFu, 1.25f}};
    for (const auto& c : cases) {
        c.culling ? rvgEnable(15) : rvgDisable(15);
        c.texturing ? rvgEnable(2) : rvgDisable(2);
        c.blending ? rvgEnable(6) : rvgDisable(6);
        rvgDepthMask(c.depthWrites ? 1 : 0);
        c.alphaTest ? rvgEnable(4) : rvgDisable(4);
        c.fog ? rvgEnable(8) : rvgDisable(8);
        rvgColor(c.colour);
        rvgColorScale(c.scale, c.scale, c.scale, 1.0f);
        // The scene's projection and model matrices, which the map's views replace while it draws.
        rvgMatrixMode(1);
        rvgLoadIdentity();
        rvgScale(c.scale, 2.0f * c.scale, 1.0f);
        rvgMatrixMode(0);
        rvgLoadIdentity();
        rvgTranslate(c.scale, 5.0f, -7.0f);
        const uint32_t top = rvgContext.attribTop;
        FrameBuffer map;
        map.psm = 0, map.width = 256, map.height = 256;
        map.setAddress(0);
        DynamicEnvmapCamera camera;
        renderDynamicEnvmap(map, CourseBlock{}, camera, 256 * 256);
        EXPECT_EQ(rvgContext.culling != 0, c.culling);
        EXPECT_EQ((rvgContext.primAttributes & 0x10) != 0, c.texturing);
        EXPECT_EQ((rvgContext.primAttributes & 0x40) != 0, c.blending);
        EXPECT_EQ(rvgContext.depthWritesOff == 0, c.depthWrites);
        EXPECT_EQ((rvgContext.context[GS_TEST] & 1) != 0, c.alphaTest);
        EXPECT_EQ((rvgContext.primAttributes & 0x20) != 0, c.fog);
        EXPECT_EQ(rvgContext.colour, c.colour);
        EXPECT_EQ(rvgLighting.colourScale[0], c.scale);
        EXPECT_EQ(rvgContext.attribTop, top);
        float model[16], projection[16];
        rvgGetMatrix(model);
        rvgMatrixMode(1);
        rvgGetMatrix(projection);
        rvgMatrixMode(0);
        EXPECT_EQ(model[12], c.scale);
        EXPECT_EQ(model[13], 5.0f);
        EXPECT_EQ(model[14], -7.0f);
        EXPECT_EQ(projection[0], c.scale);
        EXPECT_EQ(projection[5], 2.0f * c.scale);
        EXPECT_EQ(projection[14], 0.0f);
    }
    rvgEndFrame();
}

}  // namespace
