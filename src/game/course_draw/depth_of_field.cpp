#include "game/course_draw/depth_of_field.h"

#include <cmath>

#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_texture.h"

const int DepthOfField::kLevelRects[kLevels][4] = {
    {0, 0, 320, 224}, {320, 0, 320, 112}, {320, 112, 160, 112}, {480, 112, 160, 56}, {480, 168, 160, 56}};

namespace {

constexpr float kConstructionRatio = 1.333f;
// The draw buffer, depth buffer, blend buffer, viewport and scissor, given back as they were.
constexpr uint32_t kKeptGroups = 0x887;
// Capabilities of the graphics library.
constexpr int kTexturing = 2, kAlphaTest = 4, kDepthTest = 5, kBlending = 6, kFog = 8;
// Depth function indices: 3 greater-or-equal.
constexpr int kDepthGreaterEqual = 3;
// (Cs - Cd) x FIX + Cd: a level laid over the picture at a fixed alpha.
constexpr uint32_t kBlendAtFixed = 100;
constexpr uint32_t kBlendNormal = 0x44;
constexpr int kScreenWidth = 640, kScreenHeight = 448, kStrips = 10;

// A part of a buffer bound as a texture clamped to that part, its texels shown as they are (the
// binding sets the texture function, so the copy's decal comes after it).
void bindPart(const FrameBuffer& buffer, int x, int y, int width, int height, bool bilinear) {
    RvgTexRecord r;
    rvgTexRecordInit(&r);
    rvgTexRecordImage(&r, 0, uint32_t(buffer.address), buffer.psm, uint32_t((buffer.width + 63) & ~63));
    rvgTexRecordSize(&r, buffer.width, buffer.height);
    rvgTexRecordParameter(&r, 4, 2);
    rvgTexRecordParameter(&r, 5, 2);
    rvgTexRecordClampRegion(&r, 0, x, x + width - 1);
    rvgTexRecordClampRegion(&r, 1, y, y + height - 1);
    rvgTexRecordParameter(&r, 2, bilinear ? 1 : 0);
    rvgTexRecordParameter(&r, 3, bilinear ? 1 : 0);
    rvgBindTexture(&r);
    rvgTexFunction(1);
}

void texturedCopyState() {
    rvgEnable(kTexturing);
    rvgDisable(kAlphaTest);
    rvgDisable(kFog);
    rvgColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

// Copies into a buffer of the chain or the sharp picture: the state kept for the caller, then no
// depth test and no blending.
void beginCopiesInto(const FrameBuffer& buffer) {
    rvgPushAttrib(kKeptGroups);
    buffer.drawInto();
    rvgFieldMode(0);
    rvgDisable(kDepthTest);
    rvgDisable(kBlending);
    texturedCopyState();
}

}  // namespace

DepthOfField::DepthOfField() { setLens(35.0f, kConstructionRatio); }

void DepthOfField::setLens(float focalLength, float ratio) {
    focalLength_ = focalLength;
    lensScale_ = focalLength * 0.001f / std::sqrt(ratio * ratio + 1.0f);
}

void DepthOfField::fromProjection() {
    float p[16];
    rvgMatrixMode(1);
    rvgGetMatrix(p);
    rvgMatrixMode(0);
    const float m10 = p[10], m14 = p[14];
    farPlane_ = m14 / (m10 + 1.0f);
    nearPlane_ = m14 / (m10 - 1.0f);
    aperture_ = lensScale_ * 0.5f * p[5];
}

float DepthOfField::nearDepth(float m, float sourceHeight) const {
    const float d2 = aperture_ * aperture_, e = lensScale_ / sourceHeight;
    return d2 * focus_ / (d2 + m * (focus_ - aperture_) * e * fNumber_);
}

float DepthOfField::farDepth(float m, float sourceHeight) const {
    const float d2 = aperture_ * aperture_, e = lensScale_ / sourceHeight;
    return d2 * focus_ / (d2 - m * (focus_ - aperture_) * e * fNumber_);
}

int DepthOfField::bands(float sourceHeight, DofBand* out) const {
    int count = 0;
    // Nearest first: each band reaches from the previous one's depth outwards, so what lies nearer
    // keeps the blurrier level drawn before it.
    float previous = 0.0f;
    const int nearSteps = nearSteps_ > 0 ? nearSteps_ : 1;
    const int first = nearSteps * int(std::floor(std::log(largestNear_ + 1.0f) / std::log(2.0f)));
    for (int n = first; n >= 0 && count < kMaxBands - 1; --n) {
        const float z = nearDepth(std::exp2(float(n) / float(nearSteps)), sourceHeight);
        if (z < nearPlane_) continue;
        out[count++] = {previous, n / nearSteps, float(nearSteps - n % nearSteps) / float(nearSteps)};
        previous = z;
    }
    out[count++] = {previous, kSource, 1.0f};
    const int farSteps = farSteps_ > 0 ? farSteps_ : 1;
    for (int k = 0; count < kMaxBands; ++k) {
        const float m = std::exp2(float(k) / float(farSteps));
        if (m > largestFar_) break;
        const float z = farDepth(m, sourceHeight);
        if (z > farPlane_ || z < 0.0f) break;
        const int rest = (k + 1) % farSteps;
        out[count++] = {z, k / farSteps, rest == 0 ? 1.0f : float(rest) / float(farSteps)};
    }
    return count;
}

void DepthOfField::keepPicture(const FrameBuffer& picture, const FrameBuffer& into) {
    beginCopiesInto(into);
    bindPart(picture, 0, 0, picture.width, picture.height, false);
    rvgDrawTexRect(0.0f, 0.0f, float(picture.width), float(picture.height), 0.0f, 0.0f, float(picture.width),
                   float(picture.height));
    rvgTexFunction(0);
    rvgPopAttrib();
}

void DepthOfField::buildChain(const FrameBuffer& source, const FrameBuffer& scratch) const {
    beginCopiesInto(scratch);
    const int sourceWidth = (source.width + 63) & ~63;
    int from[4] = {0, 0, sourceWidth, source.height};
    const FrameBuffer* reading = &source;
    for (const auto& to : kLevelRects) {
        bindPart(*reading, from[0], from[1], from[2], from[3], true);
        rvgDrawTexRect(float(to[0]), float(to[1]), float(to[0] + to[2]), float(to[1] + to[3]), float(from[0]),
                       float(from[1]), float(from[0] + from[2]), float(from[1] + from[3]));
        for (int i = 0; i < 4; ++i) from[i] = to[i];
        reading = &scratch;
    }
    rvgPopAttrib();
}

void DepthOfField::drawLevel(const FrameBuffer& scratch, int level, float alpha, int width, int height) const {
    if (level < 0 || level >= kLevels) return;
    const int* r = kLevelRects[level];
    if (alpha == 1.0f) {
        rvgDisable(kBlending);
    } else {
        rvgEnable(kBlending);
        rvgBlendFunc(kBlendAtFixed, alpha);
    }
    bindPart(scratch, r[0], r[1], r[2], r[3], true);
    // Ten strips across, each taking its tenth of the level.
    for (int i = 0; i < kStrips; ++i) {
        const float x0 = float(width * i) / kStrips, x1 = float(width * (i + 1)) / kStrips;
        const float u0 = float(r[0]) + float(r[2] * i) / kStrips, u1 = float(r[0]) + float(r[2] * (i + 1)) / kStrips;
        rvgDrawTexRect(x0, 0.0f, x1, float(height), u0, float(r[1]), u1, float(r[1] + r[3]));
    }
}

void DepthOfField::apply(const FrameBuffer& target, const FrameBuffer& source, const DepthBuffer& depth,
                         const FrameBuffer& scratch, int xOffset, int yOffset) const {
    if (source.address < 0 || scratch.address < 0 || target.address < 0) return;
    DofBand list[kMaxBands];
    const int count = bands(float(source.height), list);
    buildChain(source, scratch);
    rvgPushAttrib(kKeptGroups);
    target.drawInto();
    depth.apply();
    rvgEnable(kDepthTest);
    rvgDepthFunc(kDepthGreaterEqual);
    rvgDepthMask(0);
    rvgBlendFunc(kBlendNormal, 1.0f);
    texturedCopyState();
    // The target's part in its own drawing units (a field's 448 rows).
    const int width = target.hasViewport ? target.viewport[2] : target.width > 0 ? target.width : kScreenWidth;
    const int height = target.drawHeight() > 0 ? target.drawHeight() : kScreenHeight;
    for (int i = 0; i < count; ++i) {
        rvgProjectionClip(list[i].depth);
        if (list[i].level != kSource) {
            drawLevel(scratch, list[i].level, list[i].alpha, width, height);
            continue;
        }
        // The sharp picture over what lies beyond the nearest bands.
        rvgDisable(kBlending);
        bindPart(source, 0, 0, source.width, source.height, false);
        rvgDrawTexRect(float(xOffset), float(yOffset), float(xOffset + width), float(yOffset + height), 0.0f, 0.0f,
                       float(source.width), float(source.height));
    }
    rvgDepthMask(1);
    rvgEnable(kBlending);
    rvgBlendFunc(kBlendNormal, 1.0f);
    rvgTexFunction(0);
    rvgPopAttrib();
}
