/*
 * Draws the race's number read-outs: times, speed, lap count, rank, odometer and digital
 * speedmeter. Time and speed are laid out from the right edge leftwards, where the measured width
 * of one part decides the place of the next, so a face must be set before its text is measured.
 * Label and odometer widths are kept after the first draw, and a width of 0 means not measured
 * yet. Face, colour and alignment are shared font state that carries over from one draw to the
 * next.
 */
#include "game/hud/race_value_displays.h"

#include <cstdio>

#include "game/database/region_units.h"
#include "game/gl/font_stand_in.h"
#include "game/gl/gl_context.h"
#include "game/gl/widescreen.h"
#include "game/hud/hud_colors.h"
#include "game/hud/hud_draw.h"

namespace {

constexpr uint32_t kReadOutColour = 0x801880D0u;

uint32_t readOutColour() { return hud_colour_bgr(kHudColourText, kReadOutColour); }

// The time read-outs keep their right edge on the screen's side when anchored with it.
float sideX(int x, int alignX) {
    const float offset = widescreen_x_offset();
    if (alignX == 4) return float(x) - offset;
    if (alignX == 5) return float(x) + offset;
    return float(x);
}

void printAt(float x, float y, const char* text) {
    FontDictStandIn::locatef(x, y);
    FontDictStandIn::puts(text);
}

// Measures with the face set at the time of the call, so the draws call it before they switch
// faces.
float widthOf(const char* text) { return FontDictStandIn::textWidth(text) / FontDictStandIn::charWidth(); }

}  // namespace

RaceValueDisplayBase::RaceValueDisplayBase() : colour(readOutColour()) { label[0] = 0; }

void RaceValueDisplayBase::setLabel(const char* text) {
    hudCopyText(label, text, sizeof label);
    // 0 makes the next draw measure the new text instead of using the old one's width.
    labelWidth = 0.0f;
}

void RaceTimeDisplay::draw() {
    FontDictStandIn::setColor(readOutColour());
    FontDictStandIn::setAlign(2);
    FontDictStandIn::setFace("sw_16");
    const float right = sideX(x, alignX);
    char text[kHudTimeText];
    hudFormatTime(text, sizeof text, value);
    printAt(right, y, text);
    float w = widthOf(text);
    // Texts narrower than 90 count as 90, so the label stays put as the digits change; 10 more is
    // the gap. A width of 70 gives 100, 120 gives 130.
    w = (w > 90.0f ? w : 90.0f) + 10.0f;
    if (sign) {
        rvgColor(0x80FFFFFFu);
        hudDrawPicture(sign, 1, 2, right - w + float(width), float(y + height));
        int signWidth = 0;
        hudPictureSize(sign, &signWidth, nullptr);
        w += float(signWidth);
    }
    FontDictStandIn::setFace("sw_12");
    if (labelWidth == 0.0f) labelWidth = FontDictStandIn::textWidth(label);
    FontDictStandIn::setColor(readOutColour());
    FontDictStandIn::setAlign(0);
    printAt(right - w - labelWidth, y, label);
}

void RaceSpeedDisplay::draw() {
    FontDictStandIn::setColor(readOutColour());
    FontDictStandIn::setAlign(2);
    const float a = float(hudAnchor(x, 0, alignX));
    FontDictStandIn::setFace("sw_12");
    const char* unit = activeUnits.speedUnit();
    printAt(a, y, unit);
    const float u = widthOf(unit);
    FontDictStandIn::setFace("sw_16");
    char text[kHudSpeedText];
    // The no-speed marker skips the conversion, so hudFormatSpeed gets it unchanged.
    hudFormatSpeed(text, sizeof text, value == kHudNoSpeed ? value : activeUnits.speedFromMps(value));
    printAt(a - u, y, text);
    float w = widthOf(text) + u;
    w = (w > 90.0f ? w : 90.0f) + 10.0f;
    FontDictStandIn::setFace("sw_12");
    if (labelWidth == 0.0f) labelWidth = FontDictStandIn::textWidth(label);
    FontDictStandIn::setAlign(0);
    printAt(a - w - labelWidth, y, label);
}

RaceLapDisplay::RaceLapDisplay() {
    alignX = 1;
    alignY = 0;
}

void RaceLapDisplay::draw() {
    if (lap <= 0) return;
    FontDictStandIn::setFace("sw_20");
    FontDictStandIn::setColor(readOutColour());
    FontDictStandIn::setAlign(0);
    const float right = float(x) + widescreen_x_offset();
    const int shown = lap < 9999 ? lap : 9999;
    char text[32];
    if (laps > 0) {
        std::snprintf(text, sizeof text, "%d/%d", shown, int(laps));
    } else {
        std::snprintf(text, sizeof text, "%d", shown);
    }
    const float textWidth = FontDictStandIn::textWidth(text);
    printAt(right - textWidth, y, text);
    FontDictStandIn::setFace("sw_16");
    const char* label = hudText("LapCountLabel");
    if (labelWidth == 0.0f) labelWidth = FontDictStandIn::textWidth(label);
    printAt(right - (textWidth + 10.0f + labelWidth) / FontDictStandIn::charWidth(), y, label);
}

void RaceRankDisplay::draw() {
    FontDictStandIn::setFace("rank#1");
    FontDictStandIn::setCharSize(scale, scale);
    FontDictStandIn::setCharSpacing(3.0f, 0.0f);
    const char* text = hudOrdinal(position);
    FontDictStandIn::setColor(0x60000000u);
    printAt(float(x + 4), float(y + 4), text);
    FontDictStandIn::setColor(readOutColour());
    printAt(x, y, text);
    // The other draws here set no size or spacing, so leaving these would stretch the next
    // read-out.
    FontDictStandIn::setCharSize(1.0f, 1.0f);
    FontDictStandIn::setCharSpacing(0.0f, 0.0f);
}

// The old times can stay in the array, because draw reads none at or past stored.
void RaceLapTimesDisplay::clear() { lapsDone = stored = 0; }

void RaceLapTimesDisplay::add(int32_t time) {
    // When full, the oldest time drops out at the front, while lapsDone goes on counting and can
    // exceed stored.
    if (stored >= kTimes) {
        for (int i = 1; i < kTimes; ++i) times[i - 1] = times[i];
        stored = kTimes - 1;
    }
    times[stored++] = time;
    ++lapsDone;
}

void RaceLapTimesDisplay::draw() {
    FontDictStandIn::setColor(readOutColour());
    FontDictStandIn::setAlign(2);
    FontDictStandIn::setFace("sw_16");
    const float step = FontDictStandIn::cellHeight() * rowSpacing;
    // Picks the latest times: 5 stored and 3 rows give first 2, so indices 2 to 4 show. A row
    // without a time is formatted from -1.
    const int first = stored - rows > 0 ? stored - rows : 0;
    const float right = sideX(x, alignX);
    float widest = 90.0f;
    for (int r = 0; r < rows; ++r) {
        const int i = first + r;
        char text[kHudTimeText];
        hudFormatTime(text, sizeof text, i < stored && i < kTimes ? times[i] : -1);
        printAt(right, float(y) + float(r) * step, text);
        const float w = FontDictStandIn::textWidth(text);
        if (w > widest) widest = w;
    }
    FontDictStandIn::setFace("sw_12");
    // Numbers follow the laps done: after 7 laps 3 rows read 5, 6, 7; after 2 laps the 0 is raised
    // to 1 and they read 1, 2, 3.
    const int firstLap = lapsDone - rows + 1 > 1 ? lapsDone - rows + 1 : 1;
    const float numbersX = right - (widest + 10.0f) * FontDictStandIn::charSizeX();
    for (int r = 0; r < rows; ++r) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", firstLap + r);
        printAt(numbersX, float(y) + float(r) * step, text);
    }
    FontDictStandIn::setAlign(0);
}

RaceOdometer::RaceOdometer() { setDigits(6); }

// Six digits build the format %06d, which prints 1234 as 001234; counts outside 1 to 9 are
// clamped.
void RaceOdometer::setDigits(int n) {
    // The format is built here, never taken from outside: at most nine digits fit its buffer.
    std::snprintf(format, sizeof format, "%%0%dd", n < 1 ? 1 : n > 9 ? 9 : n);
    textWidth = 0.0f;
}

void RaceOdometer::draw() {
    FontDictStandIn::setColor(hud_colour_bgr(kHudColourOdometer, 0x80C0C062u));
    FontDictStandIn::setFace("odo#1");
    char text[16];
    std::snprintf(text, sizeof text, format, int(value));
    // Measured once per digit count, so the anchored position does not move with the value.
    if (textWidth == 0.0f) textWidth = FontDictStandIn::textWidth(text);
    printAt(hudAnchorf(x, textWidth, alignX), y, text);
}

void RaceDigitalSpeedmeter::draw() {
    // Changes the field itself: value stays without its sign after the draw.
    if (value < 0) value = -value;
    const float a = float(hudAnchor(x, 0, alignX));
    FontDictStandIn::setColor(readOutColour());
    FontDictStandIn::setAlign(2);
    FontDictStandIn::setFace("speed");
    char text[16];
    // Printed without conversion, unlike in RaceSpeedDisplay, so value must already be in the unit
    // shown beside it.
    std::snprintf(text, sizeof text, "%3d", int(value));
    printAt(a, y, text);
    FontDictStandIn::setFace("sw_12");
    printAt(a + float(unitDX), float(y + unitDY), activeUnits.speedUnit());
    FontDictStandIn::setAlign(0);
}
