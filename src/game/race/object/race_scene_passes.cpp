#include "game/race/object/race_scene_passes.h"

#include "game/carmodel/car_lighting.h"
#include "game/fonts/widescreen.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_texture.h"
#include "game/gl/screen_buffers.h"
#include "game/gl/screen_effects.h"

namespace race_scene {
namespace {

// Capabilities of the graphics library.
constexpr int kTexturing = 2, kAlphaTest = 4, kDepthTest = 5, kBlending = 6, kFog = 8;
// Depth function indices: 1 always, 3 greater-or-equal.
constexpr int kDepthAlways = 1, kDepthGreaterEqual = 3;
// Alpha test 7: the pixel passes where its alpha is not the reference.
constexpr int kAlphaNotEqual = 7;
// The draw buffer, depth buffer, blend buffer, viewport and scissor.
constexpr uint32_t kKeptGroups = 0x887;
// The screen's three buffers lie this many words apart (640 x 224 pixels of 32 bits each).
constexpr uint32_t kPlaneWords = 0x23000;
constexpr int kPlaneWidth = 640, kPlaneHeight = 224;
constexpr int kScreenWidth = 640, kScreenHeight = 448;

}  // namespace

void depthOnlyPass(const FrameBuffer& work) {
    const uint32_t flatDepth = rvgContext.screenDepth;
    rvgPushAttrib(kKeptGroups);
    work.bindAsTexture();
    rvgTexFunction(1);
    rvgTexParameter(0, 1);
    rvgEnable(kTexturing);
    rvgDisable(kBlending);
    rvgDisable(kFog);
    rvgEnable(kAlphaTest);
    rvgAlphaFunci(kAlphaNotEqual, 0);
    rvgAlphaFail(0);
    rvgEnable(kDepthTest);
    rvgDepthFunc(kDepthAlways);
    rvgDepthMask(1);
    rvgColorMaskBits(0);
    rvgScreenDepth(1, 255);
    const int height = work.drawHeight();
    rvgDrawTexRectStrips(0.0f, 0.0f, float(work.width), float(height), 0.0f, 0.0f, float(work.width), float(height));
    rvgColorMaskBits(0xFFFFFFFFu);
    rvgDepthFunc(kDepthGreaterEqual);
    rvgDisable(kAlphaTest);
    rvgTexFunction(0);
    rvgScreenDepth(flatDepth & 0xFFFFFF, flatDepth >> 24);
    rvgPopAttrib();
}

void cutFadePlanes(uint32_t planes[3]) {
    const uint32_t base = uint32_t(screenBuffers().screenAddress);
    for (uint32_t i = 0; i < 3; ++i) planes[i] = base + i * kPlaneWords;
}

void captureCutFade(const FrameBuffer& frame) {
    uint32_t planes[3];
    cutFadePlanes(planes);
    rvgCapturePlanes(planes, kPlaneWidth, kPlaneHeight, frame);
}

void drawCutFade(const FrameBuffer& frame, float strength) {
    rvgPushAttrib(kKeptGroups);
    frame.drawInto();
    rvgDisable(kDepthTest);
    rvgDepthMask(0);
    rvgDisable(kAlphaTest);
    rvgDisable(kFog);
    rvgEnable(kTexturing);
    rvgEnable(kBlending);
    uint32_t planes[3];
    cutFadePlanes(planes);
    if (frame.hasViewport) {
        // A split screen's view: its own part of the picture, from its viewport's corner (where
        // flat draws start), the planes' lines half the screen's.
        const float x = float(frame.viewport[0]), y = float(frame.viewport[1]);
        const float w = float(frame.viewport[2]), h = float(frame.viewport[3]);
        const float across = float(kPlaneWidth) / float(kScreenWidth), down = float(kPlaneHeight) / float(kScreenHeight);
        rvgDrawCapturedPlanes(planes, kPlaneWidth, kPlaneHeight, strength,
                              {0.0f, 0.0f, w, h, x * across, y * down, (x + w) * across, (y + h) * down});
    } else {
        int x0 = 0, y0 = 0, x1 = kScreenWidth, y1 = kScreenHeight;
        widescreen_viewport(widescreen_frame_ratio(), &x0, &y0, &x1, &y1);
        rvgDrawCapturedPlanes(planes, kPlaneWidth, kPlaneHeight, strength,
                              {float(x0), float(y0), float(x1), float(y1), 0.0f, 0.0f, float(kPlaneWidth), float(kPlaneHeight)});
        // The margins the picture does not cover, black.
        if (x0 > 0 || y0 > 0 || x1 < kScreenWidth || y1 < kScreenHeight) {
            rvgDisable(kTexturing);
            rvgDisable(kBlending);
            rvgColor(0x80000000u);
            if (x0 > 0) rvgDrawRect(0, 0, x0, kScreenHeight);
            if (x1 < kScreenWidth) rvgDrawRect(x1, 0, kScreenWidth, kScreenHeight);
            if (y0 > 0) rvgDrawRect(x0, 0, x1, y0);
            if (y1 < kScreenHeight) rvgDrawRect(x0, y1, x1, kScreenHeight);
        }
    }
    rvgTexFunction(0);
    rvgDepthMask(1);
    rvgEnable(kDepthTest);
    rvgPopAttrib();
}

namespace {

// Capabilities of the graphics library and the normal blend (source over destination by its alpha).
constexpr int kMapTexturing = 2, kMapAlphaTest = 4, kMapDepthTest = 5, kMapBlending = 6, kMapFog = 8, kMapCulling = 15;
constexpr uint32_t kMapKeptGroups = 0x887, kMapBlendNormal = 0x44;

}  // namespace

void paintReflectionMap(const FrameBuffer& map, const FrameBuffer& envMap, const CarLighting& lighting,
                        const float view[16]) {
    map.copyFrom(envMap, 1, 1);
    rvgPushAttrib(kMapKeptGroups);
    map.drawInto();
    envMap.setAsSource();
    rvgDisable(kMapTexturing);
    rvgDisable(kMapAlphaTest);
    rvgDisable(kMapDepthTest);
    rvgDisable(kMapFog);
    rvgDisable(kMapCulling);
    rvgEnable(kMapBlending);
    rvgBlendFunc(kMapBlendNormal, 0.0f);
    lighting.drawReflectionMap(view);
    rvgPopAttrib();
}

void drawScreenFlash(const FrameBuffer& frame, const FrameBuffer& white, float strength) {
    // Screen blend 5: the blend source moved towards the draw buffer by the strength.
    constexpr int kScreenBlendLerp = 5;
    rvgPushAttrib(kKeptGroups);
    white.drawInto();
    rvgColorMaskBits(0xFFFFFFFFu);
    rvgClearColor(0x80FFFFFFu);
    rvgClear(1);
    rvgClearColor(0);
    frame.setAsSource();
    rvgColorMaskBits(0x00FFFFFFu);
    rvgDepthMask(0);
    rvgScreenBlend(kScreenBlendLerp, strength);
    rvgColorMaskBits(0xFFFFFFFFu);
    rvgDepthMask(1);
    rvgPopAttrib();
}

}  // namespace race_scene
