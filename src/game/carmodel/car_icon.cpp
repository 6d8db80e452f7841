#include "game/carmodel/car_icon.h"

#include <cmath>
#include <cstddef>

#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_lighting.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_texture.h"

namespace {

constexpr int kDrawWidth = 128, kDrawHeight = 64;
constexpr uint32_t kPsm32 = 0x00, kPsmZ24 = 0x31;
// Capabilities: destination alpha test, alpha test, depth test, blending, fog, texturing.
constexpr int kDestAlphaTest = 3, kAlphaTest = 4, kDepthTest = 5, kBlending = 6, kFog = 8, kTexturing = 2;
constexpr int kDestAlphaTopBitSet = 5, kAlphaGreater = 6;
constexpr int kModulate = 0, kDecal = 1;
// The focal distance that makes the 128-pixel-wide window span 2 x 0.157 radians.
const float kFocal = 64.0f / std::tan(0.157f);

// A 128 x 64 buffer as a texture, point or bilinear sampled, clamped.
RvgTexRecord drawingTexture(const FrameBuffer& b, bool bilinear) {
    RvgTexRecord r;
    rvgTexRecordInit(&r);
    rvgTexRecordImage(&r, 0, uint32_t(b.address), b.psm, uint32_t((b.width + 63) & ~63));
    rvgTexRecordSize(&r, b.width, b.height);
    rvgTexRecordParameter(&r, 2, bilinear ? 1 : 0);
    rvgTexRecordParameter(&r, 3, bilinear ? 1 : 0);
    rvgTexRecordParameter(&r, 4, 2);
    rvgTexRecordParameter(&r, 5, 2);
    rvgTexRecordClampRegion(&r, 0, 0, b.width - 1);
    rvgTexRecordClampRegion(&r, 1, 0, b.height - 1);
    return r;
}

void drawInto(const FrameBuffer& b) {
    rvgDrawBuffer(uint32_t(b.address), b.psm, b.width, b.height);
    rvgViewport(0, 0, b.width, b.height);
}

// The whole of a 128 x 64 buffer copied over the target, at a half-texel offset when bilinear.
// The texels are taken as they are (decal): binding the record sets the texture function to
// modulate, under which the white of the current colour doubled every copy.
void copyDrawing(const FrameBuffer& source, int targetWidth, int targetHeight, bool bilinear) {
    const RvgTexRecord t = drawingTexture(source, bilinear);
    rvgBindTexture(&t);
    rvgTexFunction(kDecal);
    const float o = bilinear ? 0.5f : 0.0f;
    rvgDrawTexRect(0, 0, float(targetWidth), float(targetHeight), o, o, float(kDrawWidth) + o, float(kDrawHeight) + o);
}

void iconLight() {
    for (int light : {101, 103, 104}) rvgDisable(light);
    const float first[4] = {0.8f, 0.8f, 0.8f, 1}, second[4] = {1.5f, 1.5f, 1.5f, 1}, specular[4] = {1, 1, 1, 1};
    const float position[4] = {1, 0.5f, -10.5f, 0};
    rvgLightfv(102, 0, first);
    rvgLightfv(102, 1, second);
    rvgLightfv(102, 4, specular);
    rvgLightfv(102, 13, position);
    rvgEnable(102);
}

}  // namespace

CarIconBuffer::CarIconBuffer() : bytes(), pixels(bytes + ((64 - reinterpret_cast<uintptr_t>(bytes) % 64) % 64)) {}

void carIconProjection() {
    rvgMatrixMode(1);
    rvgLoadIdentity();
    rvgFrustum(-64, 64, -32, 32, 0.01f, 64 + kFocal, kFocal);
    rvgMatrixMode(0);
}

void carIconModelView(const CarIconPose& pose) {
    rvgMatrixMode(0);
    rvgLoadIdentity();
    rvgTranslate(0, 0, -kFocal);
    rvgScale(35, 35, 35);
    rvgTranslate(0, pose.ride - pose.height * 0.5f, 0);
    rvgRotateY(158);
    iconLight();
    rvgRotateX(pose.pitch);
}

void renderCarIcon(const CarIconPose& pose, void (*drawCar)(void* user), void* user, uint8_t* pixels) {
    if (!pixels) return;
    FrameBuffer colour, depth, mask, icon;
    colour.create(kPsm32, kDrawWidth, kDrawHeight, "car icon");
    depth.create(kPsmZ24, kDrawWidth, kDrawHeight, "car icon");
    mask.create(kPsm32, kDrawWidth, kDrawHeight, "car icon");
    icon.create(kPsm32, kCarIconWidth, kCarIconHeight, "car icon");
    if (colour.address < 0 || depth.address < 0 || mask.address < 0 || icon.address < 0) return;
    if (!rvgPushAttrib(0x887)) return;
    rvgMatrixMode(1);
    rvgPushMatrix();
    rvgMatrixMode(0);
    rvgPushMatrix();
    // The clears' values are the frame's: the race clears its own depth with them afterwards.
    const uint32_t clearColour = rvgContext.clearColour;
    const float clearDepth = rvgContext.clearDepth;

    // The car, over colour and depth cleared to 0 (the depth farthest from the eye).
    drawInto(colour);
    depthOf(depth).apply();
    rvgClearColor(0);
    rvgClearDepth(1.0f);
    rvgClear(3);
    rvgEnable(kDepthTest);
    carIconProjection();
    carIconModelView(pose);
    if (drawCar) drawCar(user);
    for (int light : {101, 102, 103, 104}) rvgDisable(light);

    // Every pixel the car covers takes full alpha; nothing else is written.
    rvgMatrixMode(1);
    rvgLoadIdentity();
    rvgMatrixMode(0);
    rvgLoadIdentity();
    rvgDisable(kAlphaTest);
    rvgDisable(kDepthTest);
    rvgDisable(kBlending);
    rvgDisable(kFog);
    rvgDisable(kTexturing);
    rvgEnable(kDestAlphaTest);
    rvgDestAlphaMode(kDestAlphaTopBitSet);
    rvgColorMask(0, 0, 0, 1);
    rvgColor4f(1, 1, 1, 1);
    rvgDrawRect(0, 0, kDrawWidth, kDrawHeight);
    rvgDisable(kDestAlphaTest);
    rvgColorMask(1, 1, 1, 1);

    // The mask: the covered pixels alone, point sampled.
    rvgEnable(kTexturing);
    drawInto(mask);
    rvgClearColor(0);
    rvgClear(1);
    rvgEnable(kAlphaTest);
    rvgAlphaFunci(kAlphaGreater, 64);
    copyDrawing(colour, kDrawWidth, kDrawHeight, false);
    rvgDisable(kAlphaTest);

    // The picture softened over itself, then both shrunk to the icon: alpha from the mask,
    // colour from the picture.
    drawInto(colour);
    copyDrawing(colour, kDrawWidth, kDrawHeight, true);
    drawInto(icon);
    rvgColorMask(0, 0, 0, 1);
    copyDrawing(mask, kCarIconWidth, kCarIconHeight, true);
    rvgColorMask(1, 1, 1, 0);
    copyDrawing(colour, kCarIconWidth, kCarIconHeight, true);
    rvgColorMask(1, 1, 1, 1);
    rvgTexFunction(kModulate);
    icon.readBack(pixels, kPsm32);

    rvgMatrixMode(1);
    rvgPopMatrix();
    rvgMatrixMode(0);
    rvgPopMatrix();
    rvgPopAttrib();
    rvgContext.clearColour = clearColour;
    rvgContext.clearDepth = clearDepth;
    colour.releaseVram();
    depth.releaseVram();
    mask.releaseVram();
    icon.releaseVram();
}
