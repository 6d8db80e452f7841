/*
 * Draws the bar and round meters of the display. A round meter takes two passes: draw puts down
 * the dial, then drawNeedle lays the scale ring and the needle over it, in a space where the
 * dial's radius is 1. The ring is a prebuilt model: buildRing makes it from the top, step, angles
 * and widths, so those must be set first, and drawScale rebuilds it by itself only for a changed
 * colour. The tachometers wrap a bar or round meter, pass placement on to it, and add a glyph.
 */
#include "game/hud/objects/race_meters.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "game/carmodel/strip_builder.h"
#include "game/file/texture_set.h"
#include "game/fonts/font_dict.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_model.h"
#include "game/gl/gl_state.h"
#include "game/hud/objects/hud_colors.h"
#include "game/hud/objects/hud_draw.h"
#include "game/hud/objects/hud_pictures.h"
#include "game/hud/scales/meter_ring.h"
#include "game/hud/scales/meter_scale.h"

namespace {

// Colour kinds of the head-up display settings used by the meters.
enum : int {
    kDialKind = kHudColourMeterDial,
    kMarkKind = kHudColourMeterMarks,
    kRedKind = kHudColourMeterRed,
    kNeedleKind = kHudColourNeedle,
    kRevBarKind = kHudColourRevBar
};
constexpr uint32_t kGlyphColour = 0x80A0A088u, kNeedleColour = 0xFF0000C0u, kMeterWhite = 0x80FFFFFFu;

// The meters of the sets share their colours: dial, marks and red dashes.
void setsColours(RaceRoundMeter& m) {
    m.dialColour = kGlyphColour;
    m.markColour = 0x80808068u;
    m.redColour = 0x800000F0u;
    m.ringInner = 0.95f;
}

void drawGlyph(bool set, float x, float y) {
    FontDict::setFace("meter#1");
    FontDict::setColor(hud_colour_bgr(kDialKind, kGlyphColour));
    FontDict::locatef(x, y);
    FontDict::printf("%s", set ? "=" : ">");
}

}  // namespace

// --- RaceMeterBase -------------------------------------------------------------------------

RaceMeterBase::RaceMeterBase() { visible = 1; }

// Null stands for no pack, no name or a name the pack lacks, so a caller can use this to ask
// whether a picture exists, as the round tachometer's setTop does.
const void* RaceMeterBase::packPicture(const char* name) const {
    if (!pictures || !name) return nullptr;
    const void* found = findTexture(pictures, name);
    // The pack answers a missing name with its placeholder picture: that is no picture here.
    return found == findTexture(pictures, "00no_texture") ? nullptr : found;
}

void RaceMeterBase::setPicture(const char* name) {
    // Without a pack the present picture stays; with one, a name it lacks clears the picture.
    if (pictures) picture = packPicture(name);
}

// --- RaceBarMeter --------------------------------------------------------------------------

void RaceBarMeter::draw(FrameBuffer*) {
    FontDict::end();
    rvgPushMatrix();
    // The bar's picture carries an alpha ramp of 4..64 along it: the alpha test "less than" the
    // value's point keeps the part below the value, drawn unblended so that it is solid. The
    // test, texturing and blending are put back as they were, so that what draws next is neither
    // cut by the bar's test nor left unblended.
    const uint64_t test = rvgContext.context[GS_TEST];
    const uint32_t attributes = rvgContext.primAttributes;
    // A value equal to top gives 56, half of it 28. The limit of 64 is reached only at 8/7 of top,
    // which leaves room for a value beyond top, and values under 1/14 of top stay at 4.
    float t = value * 56.0f / top;
    t = t > 4.0f ? (t < 64.0f ? t : 64.0f) : 4.0f;
    rvgAlphaFunci(2, int(t));
    rvgEnable(kRvgTexturing);
    rvgDisable(kRvgBlending);
    rvgEnable(kRvgAlphaTest);
    rvgColor(hud_colour_bgr(kRevBarKind, kMeterWhite));
    hudDrawPictureRect(picture, x, y, width, height, alignX, alignY);
    rvgContext.context[GS_TEST] = test;
    // The saved register was written straight into the context and not through an rvg call, so it
    // has to be marked as changed by hand.
    rvgMarkContext(GS_TEST);
    rvgContext.primAttributes = attributes;
    rvgPopMatrix();
}

// --- RaceRoundMeterBase --------------------------------------------------------------------

RaceRoundMeterBase::RaceRoundMeterBase(float cx, float cy, float radius, float start, float end, float inner,
                                       float outer)
    : centreX(cx), centreY(cy), radiusX(radius), radiusY(radius), startAngle(start + 90.0f), endAngle(end + 90.0f),
      needleInner(inner), needleOuter(outer) {
    // The initialisers above add a quarter turn to both angles: the onboard dials' 72.5..287.5 is
    // held as 162.5..377.5, so an end angle may exceed 360.
    top = 1.0f;
    dialColour = kMeterWhite;
}

void RaceRoundMeterBase::draw(FrameBuffer*) {
    FontDict::end();
    rvgColor(hud_colour_bgr(kDialKind, dialColour));
    // A missing dial draws nothing; the ring and the needle still do.
    if (picture) hudDrawPictureRect(picture, x, y, width, height, alignX, alignY);
}

float RaceRoundMeterBase::currentAngle() const { return meterNeedleAngle(startAngle, endAngle, value, top); }

void RaceRoundMeterBase::drawNeedle() {
    if (!visible) return;
    FontDict::end();
    rvgPushMatrix();
    rvgLoadIdentity();
    // The dial's drawn size against its picture's: the ring and needle scale with the dial.
    int pw = 0, ph = 0;
    if (picture) hudPictureSize(picture, &pw, &ph);
    // A dial picture 128 wide drawn at 64 gives 0.5, which halves the centre offset and the radius
    // with it. Without a picture, or with an empty one, both are used at their own size.
    const float sx = pw > 0 ? float(width) / float(pw) : 1.0f;
    const float sy = ph > 0 ? float(height) / float(ph) : 1.0f;
    rvgTranslate(float(hudAnchor(x, width, alignX)) + float(width / 2) + sx * centreX,
                 float(hudAnchor(y, height, alignY)) + float(height / 2) + sy * centreY, 0.0f);
    // From here on one unit is the dial's radius, so ring and needle sizes are fractions of it: a
    // needleOuter of 0.95 ends just inside the radius. The two factors differ when the dial is
    // stretched, and the ring and needle stretch with it.
    rvgScale(sx * radiusX, sy * radiusY, 1.0f);
    // The ring goes first so that the needle lies over it.
    drawScale();
    drawNeedleQuad();
    rvgPopMatrix();
}

void RaceRoundMeterBase::drawNeedleQuad() {
    rvgColor(hud_colour_bgr(kNeedleKind, kNeedleColour));
    rvgDisable(kRvgTexturing);
    // The factor of 0.125 goes with the eight copies drawn below; changing the number of copies
    // means changing this, the step f and the offset index together.
    rvgBlendFunc(100, 0.125f);
    const float e = currentAngle();
    // The needle is smeared over its move since the last frame: eight copies an eighth apart.
    const float f = needleAngle != kNoAngle ? (e - needleAngle) * 0.125f : 0.0f;
    // Each draw replaces the remembered angle, so a second draw with an unchanged value finds no
    // move and has no smear.
    needleAngle = e;
    static const float quad[4][3] = {{1.0f, 0.01f, 0.0f}, {0.0f, 0.02f, 0.0f}, {1.0f, -0.01f, 0.0f}, {0.0f, -0.02f, 0.0f}};
    for (int i = 1; i <= 8; ++i) {
        rvgPushMatrix();
        rvgRotateZ(e + float(i) * f);
        rvgTranslate(needleInner, 0.0f, 0.0f);
        const float k = needleOuter - needleInner;
        rvgScale(k, k, k);
        // The size is asked for in units of 16 bytes: the 48 bytes of the quad make 3. When no
        // room is left only this copy is skipped; the origin still moves and the matrix is still
        // popped.
        if (auto* v = static_cast<float*>(gfx_alloc_tail((sizeof quad + 15) / 16))) {
            std::memcpy(v, quad, sizeof quad);
            rvgDrawArrays(v, nullptr, nullptr, nullptr, 4);
        }
        const float* o = kHudSubPixelOffsets[(i - 1) & 7];
        // Moved after the draw, so the offset applies to the next copy and not to the one just
        // drawn.
        rvgShiftOrigin(o[0], o[1]);
        rvgPopMatrix();
    }
    rvgBlendFunc(68, 1.0f);
}

// --- RaceRoundMeter ------------------------------------------------------------------------

RaceRoundMeter::RaceRoundMeter(float cx, float cy, float radius, float start, float end, float inner, float outer)
    : RaceRoundMeterBase(cx, cy, radius, start, end, inner, outer) {
    std::memset(ringBuffers, 0, sizeof ringBuffers);
}

// Builds into the buffer that is not current and switches over only when the model is complete, so
// the ring drawn until then is not overwritten. It has to be called again after a change of top,
// step, angles, red start or ring widths, because drawScale compares nothing but colours.
void RaceRoundMeter::buildRing() {
    const int next = ringBuffer == 0 ? 1 : 0;
    const uint32_t mark = hud_colour_bgr(kMarkKind, markColour), red = hud_colour_bgr(kRedKind, redColour);
    MeterRingShape s;
    s.top = top;
    s.step = step;
    s.startAngle = startAngle;
    s.endAngle = endAngle;
    s.redFrom = redFrom;
    s.inner = ringInner;
    s.width = ringWidth;
    s.dashFraction = dashFraction;
    uint8_t* buffer = ringBuffers[next];
    TStripBuilder builder(buffer, kRingBufferBytes);
    const int64_t head = meterRingBuild(builder, s, mark, red);
    builtMark = mark;
    builtRed = red;
    // The build failed: the ring is hidden, and it stays so until buildRing is called again from
    // outside, since drawScale returns at once without a model. The current buffer's number is
    // kept, so the next attempt uses the same spare one.
    if (head < 0) {
        ringModel = nullptr;
        return;
    }
    // The head's base is its own offset: relocation moves the batches by the buffer's place.
    auto* model = reinterpret_cast<RvgModelHeader*>(buffer + head);
    model->self = uint32_t(head);
    rvgRelocateModel(model);
    ringBuffer = next;
    ringModel = model;
}

void RaceRoundMeter::drawScale() {
    if (!ringModel) return;
    // A colour changed in the settings shows at once.
    if (hud_colour_bgr(kMarkKind, markColour) != builtMark || hud_colour_bgr(kRedKind, redColour) != builtRed) {
        buildRing();
        if (!ringModel) return;
    }
    rvgBlendFunc(104, 0.125f);
    // Eight faint passes, moved by sub-pixel offsets between them, soften the edges of the ring.
    for (int i = 0; i < 8; ++i) {
        rvgDrawModel(static_cast<const RvgModelHeader*>(ringModel));
        rvgShiftOrigin(kHudSubPixelOffsets[i][0], kHudSubPixelOffsets[i][1]);
    }
    rvgBlendFunc(68, 1.0f);
}

// --- the meters of the sets ----------------------------------------------------------------

RaceOnboardSpeedmeter::RaceOnboardSpeedmeter() : RaceRoundMeter(0.0f, 23.0f, 75.0f, 72.5f, 287.5f, -0.1f, 0.95f) {
    setsColours(*this);
}

// The dial decides the final top, which may differ from the one asked for. The ring is not rebuilt
// here, so buildRing has to follow, or the old marks would stand beside a needle that already uses
// the new top.
void RaceOnboardSpeedmeter::setScale(bool miles, float t) {
    const SpeedometerDial d = chooseSpeedometerDial(miles, t);
    setPicture(d.picture);
    top = d.top;
    step = d.step;
    ringWidth = 0.03f;
    dashFraction = 0.85f;
}

RaceBoostmeter::RaceBoostmeter() : RaceRoundMeterBase(0.0f, 0.0f, 32.0f, -45.0f, 200.32f, -0.1f, 0.95f) {
    top = 2.0f;
    dialColour = kGlyphColour;
}

void RaceBoostmeter::draw(FrameBuffer* frame) {
    // This flag hides the dial and the needle alike, whereas visible is tested only in the
    // needle's pass.
    if (shown) RaceRoundMeterBase::draw(frame);
}

void RaceBoostmeter::drawNeedle() {
    if (shown) RaceRoundMeterBase::drawNeedle();
}

// --- round tachometers ---------------------------------------------------------------------

RaceRoundTachometerBase::RaceRoundTachometerBase(const char* p, int8_t gx, int8_t gy, float cx, float cy, float radius,
                                                 float start, float end, float inner, float outer)
    : meter(cx, cy, radius, start, end, inner, outer), glyphDX(gx), glyphDY(gy), prefix(p) {
    setsColours(meter);
}

void RaceRoundTachometerBase::draw(FrameBuffer* frame) {
    meter.draw(frame);
    const RaceRoundMeter& m = meter;
    // The offset counts from the dial's middle and does not scale with the dial, unlike the
    // needle's centre: a left edge of 100, a width of 128 and an offset of -10 give 154.
    drawGlyph(glyph != 0, float(hudAnchor(m.x, m.width, m.alignX) + m.width / 2 + glyphDX),
              float(hudAnchor(m.y, m.height, m.alignY) + m.height / 2 + glyphDY));
}

void RaceRoundTachometerBase::drawNeedle() {
    if (meter.visible) meter.drawNeedle();
}

void RaceRoundTachometerBase::setValue(float v) { meter.setValue(v); }

void RaceRoundTachometerBase::setTop(float t) {
    char name[24];
    std::snprintf(name, sizeof name, "%s14", prefix);
    // The pack is first asked for the picture ending in 14, because the choice of dial depends on
    // whether the set has it; the chosen suffix then names the picture to show.
    const TachometerDial& d = chooseTachometerDial(t, packPicture(name) != nullptr);
    meter.ringWidth = 0.03f;
    meter.dashFraction = 0.85f;
    meter.step = float(d.step);
    std::snprintf(name, sizeof name, "%s%s", prefix, d.suffix);
    // Looked up in this object's pack and handed over, so the wrapped meter needs no pack of its
    // own.
    meter.picture = packPicture(name);
    // The scale does not end below the dial's threshold: 8200 on a dial with a threshold of 9000
    // gives 9000, while 9500 stays 9500. As with setScale, the ring needs buildRing afterwards.
    meter.top = std::max(float(d.threshold), t);
}

// Placement is kept in the wrapped meter alone; this object's own rectangle and anchors are left
// as they were, so read the place from the meter.
void RaceRoundTachometerBase::setPosition(int px, int py) { meter.setPosition(px, py); }
void RaceRoundTachometerBase::setSize(int w, int h) { meter.setSize(w, h); }
void RaceRoundTachometerBase::setAlign(int ax, int ay) { meter.setAlign(ax, ay); }
void RaceRoundTachometerBase::setRect(int px, int py, int w, int h) { meter.setRect(px, py, w, h); }

RaceOnboardTachometer::RaceOnboardTachometer()
    : RaceRoundTachometerBase("rev_", -10, -15, 0.0f, 23.0f, 75.0f, 72.5f, 287.5f, -0.2f, 0.95f) {}

// The needle spans 0.38 to 0.9 of the radius and leaves the middle of the dial free, while the
// onboard one starts at -0.2, behind its pivot.
RaceRemoteTachometer::RaceRemoteTachometer()
    : RaceRoundTachometerBase("revb_", -2, 28, 3.0f, 4.0f, 73.0f, 29.85f, 238.34f, 0.38f, 0.9f) {}

// --- bar tachometer ------------------------------------------------------------------------

void RaceBattleTachometer::draw(FrameBuffer* frame) {
    bar.draw(frame);
    drawGlyph(glyph != 0, float(hudAnchor(bar.x, bar.width, bar.alignX)),
              float(hudAnchor(bar.y, bar.height, bar.alignY) + 5));
}

// The wanted top is ignored: only the picture is set here, and the bar goes on measuring its value
// against its own top.
void RaceBattleTachometer::setTop(float) { bar.picture = packPicture("meter_mini"); }

void RaceBattleTachometer::setPosition(int px, int py) { bar.setPosition(px, py); }
void RaceBattleTachometer::setSize(int w, int h) { bar.setSize(w, h); }
void RaceBattleTachometer::setAlign(int ax, int ay) { bar.setAlign(ax, ay); }
void RaceBattleTachometer::setRect(int px, int py, int w, int h) { bar.setRect(px, py, w, h); }
