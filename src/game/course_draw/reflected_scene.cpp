/*
 * Draws a reflected scene into a buffer of its own, smooths it and blends it over the frame.
 * drawReflectedScene fixes the order: begin saves the drawing state and redirects drawing, the
 * caller's passes fill the buffer, clearAlpha levels its alpha after the first pass, and end lays
 * the result over the frame and restores the state. The open_ flag ties begin to end, so the
 * attribute stack is pushed and popped in pairs. The buffers are held between frames and made anew
 * when the lighting asks for another size.
 */
#include "game/course_draw/reflected_scene.h"

#include <cstring>

#include "game/course_draw/course_lighting.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_texture.h"

namespace {

constexpr uint32_t kSceneKeptGroups = 0x887 | 0x40;  // buffers, depth, viewport, scissor, fog
constexpr int kSceneTexturing = 2, kSceneAlphaTest = 4, kSceneDepthTest = 5, kSceneBlending = 6, kSceneFog = 8;
constexpr uint32_t kSceneColourFormat = 0, kSceneDepthFormat = 0x31;
constexpr uint32_t kSceneAlphaMask = 0xFF000000u, kSceneAlphaHalf = 0x80000000u;
// The largest buffer the lighting may ask for: the frame's own size.
constexpr int kSceneMaxSide = 1024;

void bindSceneBilinear(const FrameBuffer& b) {
    RvgTexRecord r;
    b.describeTexture(&r);
    rvgTexRecordParameter(&r, 2, 1);
    rvgTexRecordParameter(&r, 3, 1);
    rvgBindTexture(&r);
    rvgTexFunction(1);
}

}  // namespace

ReflectedSceneSettings reflectedSceneSettings(const uint8_t* lighting) {
    using namespace course;
    ReflectedSceneSettings s;
    const float w = lightingFloat(lighting, kLightingLayerAWidth), h = lightingFloat(lighting, kLightingLayerAHeight);
    // A size outside 1..1024 (or not a number) draws no reflected scene.
    if (w >= 1.0f && w <= float(kSceneMaxSide) && h >= 1.0f && h <= float(kSceneMaxSide)) s.width = int(w), s.height = int(h);
    s.blend = lightingWord(lighting, kLightingLayerABlend);
    // The low byte is the number of smoothing passes, and its lowest bit tells whether that number
    // is odd. Passes alternate between +0.5 and -0.5 texel, so 3 passes leave a net +0.5 that the
    // final offset takes back, while 2 passes cancel out.
    const uint32_t smoothing = lightingWord(lighting, kLightingLayerASmoothing);
    s.smoothing = int(smoothing & 0xFF);
    s.finalOffset = smoothing & 1;
    return s;
}

ReflectedScene::~ReflectedScene() { release(); }

void ReflectedScene::release() {
    colour_.releaseVram();
    depth_.releaseVram();
}

bool ReflectedScene::begin(const uint8_t* lighting, const FrameBuffer& frame, float detailX, float detailY) {
    if (open_ || frame.address < 0) return false;
    settings_ = reflectedSceneSettings(lighting);
    if (settings_.width <= 0) return false;
    if (colour_.address < 0 || colour_.width != settings_.width || colour_.height != settings_.height) {
        release();
        colour_.create(kSceneColourFormat, settings_.width, settings_.height);
        depth_.create(kSceneDepthFormat, settings_.width, settings_.height);
    }
    // If either buffer failed, both are released, so no half pair is held; open_ is still false
    // and end will do nothing.
    if (colour_.address < 0 || depth_.address < 0) {
        release();
        return false;
    }
    open_ = true;
    const RvgContext& c = rvgContext;
    // Taken before the state changes below; end puts these back by hand, beside what the attribute
    // stack restores.
    kept_.texturing = c.primAttributes & 0x10;
    kept_.blending = c.primAttributes & 0x40;
    kept_.fog = c.primAttributes & 0x20;
    kept_.alphaTest = c.context[GS_TEST] & 1;
    kept_.depthTest = c.depthTestOn;
    kept_.depthWrites = !c.depthWritesOff;
    kept_.blend = c.context[GS_ALPHA];
    kept_.colour = c.colour;
    rvgPushAttrib(kSceneKeptGroups);
    if (detailX != 1.0f || detailY != 1.0f)
        rvgScaledTarget(uint32_t(colour_.address), colour_.width, colour_.height, detailX, detailY);
    // The same camera: its projection maps onto the smaller buffer through the viewport.
    colour_.drawInto();
    depthOf(depth_).apply();
    rvgClearColor(0);
    rvgClear(3);
    courseFogApply(lighting ? lighting + course::kLightingLayerAFog : nullptr, 1.0f);
    return true;
}

void ReflectedScene::clearAlpha() const {
    if (!open_) return;
    // Only the top byte is written here, so the colours of the layer pass stay while the alpha
    // becomes 0x80. The full mask must be back before the next pass draws.
    rvgColorMaskBits(kSceneAlphaMask);
    rvgClearColor(kSceneAlphaHalf);
    rvgClear(1);
    rvgColorMaskBits(0xFFFFFFFFu);
    rvgClearColor(0);
}

void ReflectedScene::end(const FrameBuffer& frame) {
    if (!open_) return;
    open_ = false;
    const float w = float(colour_.width), h = float(colour_.height);
    rvgDisable(kSceneDepthTest);
    rvgDisable(kSceneAlphaTest);
    rvgDisable(kSceneFog);
    rvgEnable(kSceneTexturing);
    rvgDepthMask(0);
    rvgColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // Each smoothing pass samples between four texels: half a texel on, then half back.
    rvgDisable(kSceneBlending);
    for (int i = 0; i < settings_.smoothing; ++i) {
        const float d = i % 2 == 0 ? 0.5f : -0.5f;
        bindSceneBilinear(colour_);
        rvgDrawTexRect(0.0f, 0.0f, w, h, d, d, w + d, h + d);
    }
    // Over the frame's picture (its own lines, as a copy into it is drawn), with its own depth
    // buffer selected again.
    rvgPopAttrib();
    // The pop gave back the caller's targets; this second push lets the closing pop undo the
    // switch to the frame as well.
    rvgPushAttrib(kSceneKeptGroups);
    frame.drawInto();
    rvgFieldMode(0);
    const int fw = frame.hasViewport ? frame.viewport[2] : frame.width;
    // A half-height frame is drawn in half its viewport's lines: a viewport of 448 gives 224.
    const int fh = frame.hasViewport ? (frame.halfHeight ? frame.viewport[3] / 2 : frame.viewport[3]) : frame.height;
    const float d = settings_.finalOffset ? -0.5f : 0.0f;
    // Laid over the whole picture by its alpha, whatever depth the scene drew there.
    rvgDisable(kSceneDepthTest);
    rvgEnable(kSceneBlending);
    rvgBlendFunci(settings_.blend, 0x80);
    bindSceneBilinear(colour_);
    rvgDrawTexRect(0.0f, 0.0f, float(fw), float(fh), d, d, w + d, h + d);
    rvgTexFunction(0);

    // The passes may have switched any of these, so the values come from begin, not from the state
    // found here.
    auto set = [](int capability, bool on) { on ? rvgEnable(capability) : rvgDisable(capability); };
    set(kSceneTexturing, kept_.texturing);
    set(kSceneBlending, kept_.blending);
    set(kSceneFog, kept_.fog);
    set(kSceneAlphaTest, kept_.alphaTest);
    set(kSceneDepthTest, kept_.depthTest);
    rvgDepthMask(kept_.depthWrites ? 1 : 0);
    // The kept register has the blend function in its low 32 bits and the fixed alpha in bits 32
    // to 39: 0x8000000044 splits into 0x44 and 0x80.
    rvgBlendFunci(uint32_t(kept_.blend), int(kept_.blend >> 32 & 0xFF));
    rvgColor(kept_.colour);
    rvgPopAttrib();
}

bool drawReflectedScene(ReflectedScene& scene, const uint8_t* lighting, const FrameBuffer& frame, float detailX,
                        float detailY, const ReflectedScenePasses& passes) {
    // On false no pass has been called and no state pushed, so there is nothing to end.
    if (!scene.begin(lighting, frame, detailX, detailY)) return false;
    if (passes.layer) passes.layer(passes.user);
    scene.clearAlpha();
    const uint32_t flags = course::lightingWord(lighting, course::kLightingFlags);
    // Cars and lamps need both their lighting flag and a callback; the layer pass above needs just
    // the callback.
    if ((flags & course::kLightingCarReflections) && passes.cars) passes.cars(passes.user);
    if ((flags & course::kLightingRoadReflections) && passes.lamps) passes.lamps(passes.user);
    scene.end(frame);
    return true;
}
