#include "game/carmodel/tyre_blur.h"

#include <cmath>

#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/model_set.h"

namespace {

// 1024 / pi: a turn of the tyre (2 pi) is 0x800 sixteenths of a pixel, the buffer's width.
constexpr float kTreadUnitsPerRadian = 325.9493f;
// The blend of a pass: (source - destination) x fixed alpha + destination, at one half.
constexpr uint32_t kBlurBlend = 100;
constexpr float kBlurStrength = 0.5f;
// A blur mode large enough to double past the int range still stops.
constexpr int kMostBlurPasses = 16;

int blurPassCount(int blurMode) {
    int passes = 0;
    for (int l = 2; l < blurMode && passes < kMostBlurPasses; l *= 2) ++passes;
    return passes;
}

int textureWidth(const RvgTexRecord& r) { return 1 << ((r.tex0 >> 26) & 0xF); }
int textureHeight(const RvgTexRecord& r) { return 1 << ((r.tex0 >> 30) & 0xF); }

// The draw state the blur changes, put back as it was so that the tyre's own draw goes on in the
// state its caller set: the buffers, depth, viewport and scissor through the attribute stack,
// the blend, tests, texture registers, colour mask, primitive attributes and colour by hand.
class BlurStateKeeper {
public:
    BlurStateKeeper() {
        pushed_ = rvgPushAttrib(0x887);
        const RvgContext& c = rvgContext;
        for (int i = 0; i < kSlots; ++i) saved_[i] = c.context[kSaved[i]];
        prim_ = c.primAttributes;
        colour_ = c.colour;
        clear_ = c.clearColour;
    }
    ~BlurStateKeeper() {
        if (pushed_) rvgPopAttrib();
        RvgContext& c = rvgContext;
        for (int i = 0; i < kSlots; ++i) {
            if (kSaved[i] == GS_FRAME) {
                // The buffer itself is the attribute stack's; the colour mask is ours to restore.
                c.context[GS_FRAME] = (c.context[GS_FRAME] & 0xFFFFFFFFull) | (saved_[i] & ~0xFFFFFFFFull);
            } else {
                c.context[kSaved[i]] = saved_[i];
            }
            rvgMarkContext(kSaved[i]);
        }
        c.primAttributes = prim_;
        rvgColor(colour_);
        c.clearColour = clear_;
    }
    BlurStateKeeper(const BlurStateKeeper&) = delete;
    BlurStateKeeper& operator=(const BlurStateKeeper&) = delete;

private:
    static constexpr int kSlots = 9;
    static constexpr int kSaved[kSlots] = {GS_FRAME, GS_ALPHA,   GS_TEST,    GS_CLAMP, GS_TEX2,
                                           GS_TEX1,  GS_TEX0,    GS_MIPTBP1, GS_MIPTBP2};
    uint64_t saved_[kSlots] = {};
    uint16_t prim_ = 0;
    uint32_t colour_ = 0, clear_ = 0;
    bool pushed_ = false;
};

// Plain copies into a buffer: every channel written, no depth, tests, fog or blending; the
// texture's colour as it is.
void blurDrawState() {
    rvgDisable(5);
    rvgDepthMask(0);
    rvgDisable(4);
    rvgDisable(3);
    rvgDisable(8);
    rvgDisable(6);
    rvgColorMask(1, 1, 1, 1);
    rvgColor(0x80808080u);
}

void blendPasses() {
    rvgEnable(6);
    rvgBlendFunc(kBlurBlend, kBlurStrength);
}

// A buffer described as a texture: its image and size, sampled as the source texture was
// (function and colour filter kept), without mip levels.
RvgTexRecord bufferTexture(uint32_t address, int width, int height, const RvgTexRecord& like) {
    RvgTexRecord r;
    rvgTexRecordInit(&r);
    rvgTexRecordImage(&r, 0, address, kTyreBlurPsm, uint32_t((width + 63) & ~63));
    rvgTexRecordSize(&r, width, height);
    r.tex0 = (r.tex0 & ~(3ull << 35)) | (like.tex0 & (3ull << 35));
    r.tex1 = (r.tex1 & ~(0xFull << 5)) | (like.tex1 & (0xFull << 5));
    return r;
}

}  // namespace

int32_t tyreTreadBlurAddress() {
    static FrameBuffer buffer;
    if (buffer.address < 0) buffer.create(kTyreBlurPsm, kTreadBlurWidth, kTreadBlurHeight, "tread blur");
    return buffer.address;
}

int32_t tyreWheelFaceBlurAddress() {
    static FrameBuffer buffer;
    if (buffer.address < 0) buffer.create(kTyreBlurPsm, kWheelFaceBlurMaxWidth, 3 * kWheelFaceBlurMaxWidth, "wheel face blur");
    return buffer.address;
}

int tyreTreadBlurShifts(uint32_t repeat, float spinStep, bool oddWheel, int blurMode, int32_t* shifts, int max) {
    const int passes = spinStep != 0.0f ? blurPassCount(blurMode) : 0;
    float h = float(repeat) * kTreadUnitsPerRadian * spinStep / 2.0f;
    if (oddWheel) h = -h;
    for (int i = 0; i < passes; ++i) {
        h = h / 2.0f;
        // A step too large for an int turns the pattern an unknown number of times: no shift.
        const int32_t whole = std::fabs(h) < 2147483520.0f ? int32_t(h) : 0;
        if (shifts && i < max) shifts[i] = whole & 0x7FF;
    }
    return passes;
}

bool tyreTreadBlur(const void* tyreTextures, uint32_t repeat, float spinStep, bool oddWheel, int blurMode,
                   RvgTexRecord* out) {
    int32_t shifts[kMostBlurPasses];
    const int passes = tyreTreadBlurShifts(repeat, spinStep, oddWheel, blurMode, shifts, kMostBlurPasses);
    RvgTexRecord tread;
    if (passes == 0 || !out || !texture_set_record(tyreTextures, 0, &tread)) return false;
    const int32_t address = tyreTreadBlurAddress();
    if (address < 0) return false;
    RvgTexRecord buffer = bufferTexture(uint32_t(address), kTreadBlurWidth, kTreadBlurHeight, tread);
    // Round the tyre the pattern repeats (u); across it, it ends at the tread's edges (v).
    rvgTexRecordParameter(&buffer, 4, 0);
    rvgTexRecordParameter(&buffer, 5, 1);
    rvgTexRecordClampRegion(&buffer, 1, 0, kTreadBlurHeight - 1);
    {
        BlurStateKeeper keep;
        rvgDrawBuffer(uint32_t(address), kTyreBlurPsm, kTreadBlurWidth, kTreadBlurHeight);
        blurDrawState();
        const float w = float(kTreadBlurWidth), h = float(kTreadBlurHeight);
        rvgBindTexture(&tread);
        rvgDrawTexRect(0, 0, w, h, 0, 0, float(textureWidth(tread)), float(textureHeight(tread)));
        blendPasses();
        rvgBindTexture(&buffer);
        for (int i = 0; i < passes; ++i) {
            const float u = float(shifts[i]) / 16.0f;
            rvgDrawTexRect(0, 0, w, h, u, 0, u + w, h);
        }
    }
    *out = buffer;
    return true;
}

int tyreWheelFaceTurns(int blurMode, float spinStep, float* turns, int max) {
    if (blurMode <= 0 || spinStep == 0.0f) return 0;
    const int passes = 1 + blurPassCount(blurMode);
    float a = spinStep / 2.0f;
    int n = 0;
    for (int i = 0; i < passes; ++i) {
        if (i > 0) a = a / 2.0f;
        for (float turn : {a, -a}) {
            if (turns && n < max) turns[n] = turn;
            ++n;
        }
    }
    return n;
}

bool tyreWheelFace(void* wheelModelSet, int clutVariation, int blurMode, float spinStep, RvgTexRecord* out) {
    if (!wheelModelSet || !out) return false;
    void* preBlurred = modelSetTextureSet(wheelModelSet, 2);
    void* set = modelSetTextureSet(wheelModelSet, blurMode < 0 && std::fabs(spinStep) > 0.05235988f && preBlurred
                                                      ? 2
                                                      : 1);
    if (!set) return false;
    if (clutVariation >= 0) texture_set_clut_variation(set, clutVariation);
    RvgTexRecord face;
    if (!texture_set_record(set, 0, &face)) return false;

    float turns[2 * (kMostBlurPasses + 1)];
    const int n = tyreWheelFaceTurns(blurMode, spinStep, turns, 2 * (kMostBlurPasses + 1));
    if (n == 0) {
        *out = face;
        return true;
    }
    const int w = textureWidth(face) < int(kWheelFaceBlurMaxWidth) ? textureWidth(face) : int(kWheelFaceBlurMaxWidth);
    const int32_t address = tyreWheelFaceBlurAddress();
    if (address < 0) {
        *out = face;
        return true;
    }
    RvgTexRecord buffer = bufferTexture(uint32_t(address), w, w, face);
    // The face is the buffer's middle square: v repeats over w rows from row w (the region's
    // mask w - 1 and its fixed bits w); u ends at the face's edges.
    rvgTexRecordParameter(&buffer, 4, 1);
    rvgTexRecordClampRegion(&buffer, 0, 0, w - 1);
    rvgTexRecordParameter(&buffer, 5, 3);
    rvgTexRecordClampRegion(&buffer, 1, w - 1, w);
    {
        BlurStateKeeper keep;
        rvgDrawBuffer(uint32_t(address), kTyreBlurPsm, w, 3 * w);
        blurDrawState();
        // The last wheel's face must not show round this one's.
        rvgClearColor(0);
        rvgClear(1);
        rvgBindTexture(&face);
        const float half = float(w) / 2.0f, cx = half, cy = 1.5f * float(w);
        const float tw = float(textureWidth(face)), th = float(textureHeight(face));
        const float corners[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
        const float uvs[8] = {0, 0, tw, 0, tw, th, 0, th};
        for (int i = 0; i < n; ++i) {
            if (i == 1) blendPasses();
            const float s = std::sin(turns[i]), c = std::cos(turns[i]);
            float points[8];
            for (int k = 0; k < 4; ++k) {
                points[2 * k] = cx + corners[k][0] * c - corners[k][1] * s;
                points[2 * k + 1] = cy + corners[k][0] * s + corners[k][1] * c;
            }
            rvgDrawFan2D(points, uvs, nullptr, 4);
        }
    }
    *out = buffer;
    return true;
}
