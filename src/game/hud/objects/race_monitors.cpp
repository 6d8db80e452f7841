/*
 * Draws the panels and live monitors of the head-up display from values that other code writes
 * into the objects. For the pedals and the steering, update() keeps the current value as the
 * previous one and draw() shows the change between the two, so update() has to run before the new
 * value is written. The monitors look their pictures up on the first draw and set a flag even when
 * the result is null, so a missing picture is not searched for again. A missing picture selects a
 * plainer drawing, leaves out the sign, or, for the tyres, draws nothing.
 */
#include "game/hud/objects/race_monitors.h"

#include <cstdio>
#include <initializer_list>

#include "game/fonts/font_dict.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/hud/objects/hud_colors.h"
#include "game/hud/objects/hud_draw.h"
#include "game/hud/objects/hud_pictures.h"

namespace {

constexpr uint32_t kPanel = 0x40000000u;
constexpr uint32_t kWell = 0x80202020u;

uint32_t panelColour() { return hud_colour_bgr(kHudColourPanels, kPanel); }

// Leaves its colour set, so a picture drawn after a fill needs its own rvgColor first or it comes
// out tinted.
void fill(uint32_t colour, float x, float y, float w, float h) {
    rvgColor(colour);
    hudFillRect(x, y, w, h);
}

}  // namespace

// Kind 63 loads nothing, yet draw() still treats it as a picture panel and shows whatever picture
// was set before. Kinds 64 and 65 are drawn as shapes and need none.
void RaceBackPanel::setKind(int k) {
    kind = k;
    if (k < 63) {
        char name[24];
        std::snprintf(name, sizeof name, "panel_%d", k);
        picture = hudPicture(name);
    }
}

void RaceBackPanel::draw() {
    FontDict::end();
    if (kind < 64) {
        hudDrawPictureRect(picture, x, y, width, height, alignX, alignY);
        return;
    }
    if (kind != 64 && kind != 65) return;
    rvgColor(panelColour());
    const float e = float(hudAnchor(x, width, alignX)), t = float(hudAnchor(y, height, alignY));
    const float w = width, h = height;
    if (kind == 64) {
        hudDrawCutBox(e, t, w, h, 3.0f);
        return;
    }
    // Cut top corners; the lower 70% narrows to a 15% inset at the bottom.
    const float xy[16] = {e + 3,        t,     e + w - 3,           t,     e,         t + 3,         e + w, t + 3,
                          e,            t + 0.3f * h, e + w,        t + 0.3f * h, e + 0.15f * w, t + h, e + w - 0.15f * w, t + h};
    // The points run in left and right pairs from top to bottom, the order a strip needs. With w =
    // 100 and h = 50 the sides are straight from t + 3 to t + 15, then close in to e + 15 and e +
    // 85 at t + 50.
    hudDrawStrip(xy, nullptr, nullptr, 8);
}

void RaceABMonitor::update() {
    prevAccel = accel;
    prevBrake = brake;
}

void RaceABMonitor::draw() {
    if (!looked_) {
        accelSign = hudPictureOrNull("replay_sign_accel");
        brakeSign = hudPictureOrNull("replay_sign_brake");
        looked_ = true;
    }
    // The wells are 4 narrower than the panels, so a width of 4 or less would leave them nothing
    // to fill. Such a size falls through to the gauge pictures below.
    if (accelSign && brakeSign && width > 4 && height > 0) {
        FontDict::end();
        rvgDisable(kRvgTexturing);
        rvgBlendFunc(kHudBlendNormal, 0.0f);
        const float x0 = float(hudAnchor(x, width, alignX)), y0 = float(hudAnchor(y, height, alignY));
        const float w = width, h = height;
        // Keeps the sign at 16 high for 22 wide: a width of 26 gives 22 * 16 / 22 = 16. The
        // division is done in integers, so the height is whole.
        const float e = float((width - 4) * 16 / 22);
        fill(panelColour(), x0, y0, w, h);
        fill(panelColour(), x0 + w + 4, y0, w, h);
        rvgColor(kHudWhite);
        hudDrawPictureRect(brakeSign, x0 + 2, y0 + h - e - 2, w - 4, e, 0, 0);
        hudDrawPictureRect(accelSign, x0 + w + 6, y0 + h - e - 2, w - 4, e, 0, 0);
        // The 8 is a margin of 2 above the well, 4 between well and sign and 2 below the sign.
        // With h = 100 and e = 16 the well runs from 2 to 78 and the sign from 82 to 98.
        const float wellH = h - e - 8;
        fill(kWell, x0 + 2, y0 + 2, w - 4, wellH);
        fill(kWell, x0 + w + 6, y0 + 2, w - 4, wellH);
        hudDrawBar(hud_colour_bgr(kHudColourBrakeBar, 0x800000F0u), x0 + 2, y0 + 2, w - 4, wellH, brake, prevBrake);
        hudDrawBar(hud_colour_bgr(kHudColourThrottleBar, 0x802BCC49u), x0 + w + 6, y0 + 2, w - 4, wellH, accel,
                   prevAccel);
        return;
    }
    // These have a flag of their own because they are looked up only once this second form is
    // needed.
    if (!gaugesLooked_) {
        accelGauge = hudPictureOrNull("accel_gage");
        brakeGauge = hudPictureOrNull("brake_gage");
        gaugesLooked_ = true;
    }
    int pw = 0, ph = 0;
    hudPictureSize(accelGauge, &pw, &ph);
    const float w = float(pw), h = float(ph);
    struct Column {
        float left, value;
        uint32_t colour;
        const void* gauge;
    };
    const Column columns[2] = {
        {float(hudAnchor(x + width, 0, alignX)), accel, hud_colour_bgr(kHudColourThrottleBar, 0x802BCC49u), accelGauge},
        {float(hudAnchor(x, 0, alignX)), brake, hud_colour_bgr(kHudColourBrakeBar, 0x800000F0u), brakeGauge},
    };
    for (const Column& c : columns) {
        fill(kWell, c.left, y - h, w, h);
        // Here y is the bottom edge and the bar grows upwards: with h = 80 and a value of 0.25 it
        // starts at y - 20 and is 20 high. The gauge picture goes over it afterwards.
        fill(c.colour, c.left, y - h * c.value, w, h * c.value);
        rvgColor(kHudWhite);
        hudDrawPicture(c.gauge, 0, 0, c.left, y - h);
    }
}

// Must use the same factor as draw(), since the two angles are subtracted there.
void RaceSteeringDisplay::update() { prevAngle = angle * -90.0f; }

void RaceSteeringDisplay::draw() {
    if (!looked_) {
        signPicture = hudPictureOrNull("replay_sign_kzforce");
        wheelPicture = hudPictureOrNull("steering");
        looked_ = true;
    }
    const float cur = angle * -90.0f;
    const float left = float(hudAnchor(x, 0, alignX));
    if (!signPicture || width <= 0 || height <= 0) {
        FontDict::end();
        rvgPushMatrix();
        rvgColor(0x80D0D0D0u);
        rvgTranslate(left, y, 0.0f);
        // Drawn before the rotation, so this line stays upright as the reference for the turning
        // wheel.
        rvgDrawLine3f(0.0f, -24.0f, 0.0f, 0.0f, -43.0f, 0.0f);
        rvgRotateZ(cur);
        rvgColor(kHudWhite);
        hudDrawPicture(wheelPicture, 2, 0, 0.0f, -43.0f);
        rvgPopMatrix();
        return;
    }
    // An eighth of the turn since update(): from 0 to -40 degrees gives -5. Before the first
    // update() there is no earlier angle, and the step is 0.
    const float step = prevAngle != kNoAngle ? (cur - prevAngle) * 0.125f : 0.0f;
    int sw = 0, sh = 0;
    hudPictureSize(signPicture, &sw, &sh);
    rvgPushMatrix();
    rvgTranslate(left, y, 0.0f);
    rvgBlendFunc(kHudBlendNormal, 0.0f);
    rvgColor(0x10FFFFFFu);
    // Eight faint passes spread over the turn of this tick and over the pixel grid: a soft,
    // motion-blurred sign.
    rvgPushMatrix();
    // Width and height act as radii, hence the factor 2: a width of 40 and a picture 160 wide give
    // a scale of 0.5, so 80 drawn. The test avoids a division by zero.
    if (sw > 0 && sh > 0) rvgScale(float(width) / float(sw) * 2.0f, float(height) / float(sh) * 2.0f, 1.0f);
    rvgRotateZ(cur);
    for (const auto& offset : kHudSubPixelOffsets) {
        // Rotations add up on the matrix, so each pass turns one step further than the last.
        rvgRotateZ(step);
        hudDrawPicture(signPicture, 2, 0, 0.0f, -83.0f);
        rvgShiftOrigin(offset[0], offset[1]);
    }
    rvgPopMatrix();
    rvgPushMatrix();
    rvgScale(width, height, 1.0f);
    // In units of the radius, because of the scale above: at a height of 40 an upright mark
    // reaches from 34 to 46 above the centre.
    const float mark[8] = {-0.015f, -1.15f, 0.015f, -1.15f, -0.015f, -0.85f, 0.015f, -0.85f};
    rvgColor(0x80C0C0C0u);
    for (float a : {-90.0f, 0.0f, 90.0f}) {
        rvgPushMatrix();
        rvgRotateZ(a);
        hudDrawStrip(mark, nullptr, nullptr, 4);
        rvgPopMatrix();
    }
    rvgRotateZ(cur);
    rvgBlendFunc(kHudBlendFixed, 1.0f / 6.0f);
    rvgColor(0xFF0000FFu);
    for (int i = 0; i < 8; ++i) {
        rvgRotateZ(step);
        hudDrawStrip(mark, nullptr, nullptr, 4);
    }
    rvgPopMatrix();
    rvgBlendFunc(kHudBlendNormal, 0.0f);
    rvgPopMatrix();
}

RaceTireWearDisplay::RaceTireWearDisplay() {
    // The array has no initialiser in the class, so this keeps the wheels dark until real colours
    // are written.
    for (uint32_t& c : colours) c = kWell;
}

void RaceTireWearDisplay::draw() {
    FontDict::end();
    if (!looked_) {
        gauge = hudPictureOrNull("tire_gage");
        looked_ = true;
    }
    if (!gauge) return;
    // One picture holds the four wheels: fills of alpha 5, 10, 15, 20 and outlines from 45.
    rvgEnable(kRvgAlphaTest);
    for (int i = 0; i < 4; ++i) {
        const int a = 5 + 5 * i;
        rvgAlphaFunci(4, a);  // equal
        rvgColor(colours[i]);
        hudDrawPicture(gauge, alignX, alignY, x, y);
        // This test also accepts the higher alphas: wheel 0 passes from 45 up and so covers what
        // wheels 1 to 3 take from 50, 55 and 60. Their later passes paint over it, which is why
        // the wheels must go in rising order.
        rvgAlphaFunci(5, a + 40);  // greater or equal
        rvgColor(warn[i] ? hud_colour_bgr(kHudColourWarnings, 0x800000F0u) : kWell);
        hudDrawPicture(gauge, alignX, alignY, x, y);
    }
    rvgAlphaFunci(1, 0);  // every pixel passes again
}

void RaceCapacityMonitor::draw() {
    if (!hybrid) return;
    if (!looked_) {
        sign = hudPictureOrNull("meter_sign_rivodevo");
        looked_ = true;
    }
    const float x0 = float(hudAnchor(x, width, alignX)), y0 = float(hudAnchor(y, height, alignY));
    const float w = width, h = height;
    const float e = sign ? float((20 * width - 80) / 28) : 0.0f;
    // With h = 100, e = 20 and a level of 0.5 the bar is 37 high, from 39 to 76; a full level
    // reaches the well's top at 2. The level is not clamped here, so it has to arrive within 0..1.
    const float l = (h - e - 6.0f) * level;
    fill(panelColour(), x0, y0, w, h);
    fill(kWell, x0 + 2, y0 + 2, w - 4, h - 4);
    if (sign) {
        rvgColor(0x80CC4600u);
        hudDrawPictureRect(sign, x0 + 2, y0 + h - e - 2, w - 4, e, 0, 0);
    }
    const float s = state < 0.0f ? 0.0f : state > 1.0f ? 1.0f : state;
    // A straight blend between two colours, from a purple red at 0 to blue at 1. The clamp above
    // keeps the parts from leaving that range.
    rvgColor4f(0.55f + (0.0f - 0.55f) * s, 0.1f + (0.27450982f - 0.1f) * s, 0.25f + (0.8f - 0.25f) * s, 1.0f);
    hudFillRect(x0 + 2, y0 + h - e - 4 - l, w - 4, l);
}
