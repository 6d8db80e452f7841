/*
 * Prints the text read-outs of the head-up display. Each draw formats its value into a small local
 * buffer, prints it through FontDict and, where a label or unit goes with it, uses measured widths
 * to place the parts side by side. FontDict's face, alignment and sizes are shared state, so a
 * width has to be measured while the right face is set. The draws that switch to alignment 2 end
 * by setting 0 again; the rank and the odometer set no alignment and take what they find.
 */
#include "game/hud/objects/race_value_displays.h"

#include <cstdio>

#include "game/database/region_units.h"
#include "game/fonts/font_dict.h"
#include "game/fonts/widescreen.h"
#include "game/gl/gl_context.h"
#include "game/hud/objects/hud_colors.h"
#include "game/hud/objects/hud_draw.h"

namespace {

constexpr uint32_t kReadOutColour = 0x801880D0u;

uint32_t readOutColour() { return hud_colour_bgr(kHudColourText, kReadOutColour); }

// The time read-outs keep their right edge on the screen's side when anchored with it.
float sideX(int x, int alignX) {
    // With an offset of 50, an x of 600 becomes 550 for alignment 4 and 650 for alignment 5.
    const float offset = widescreen_x_offset();
    if (alignX == 4) return float(x) - offset;
    if (alignX == 5) return float(x) + offset;
    return float(x);
}

// The text goes in as an argument, not as the format, so a percent sign in a label prints as
// itself.
void printAt(float x, float y, const char* text) {
    FontDict::locatef(x, y);
    FontDict::printf("%s", text);
}

// Measures in the face that is set now, so call it before switching to the label's face.
float widthOf(const char* text) { return FontDict::textWidth(text) / FontDict::charWidth(); }

}  // namespace

RaceValueDisplayBase::RaceValueDisplayBase() : colour(readOutColour()) { label[0] = 0; }

// A labelWidth of 0 means not measured yet, and the next draw measures again. Writing to label
// directly would keep the old width and misplace the text.
void RaceValueDisplayBase::setLabel(const char* text) {
    hudCopyText(label, text, sizeof label);
    labelWidth = 0.0f;
}

void RaceTimeDisplay::draw() {
    FontDict::setColor(readOutColour());
    FontDict::setAlign(2);
    FontDict::setFace("sw_16");
    const float right = sideX(x, alignX);
    char text[kHudTimeText];
    hudFormatTime(text, sizeof text, value);
    printAt(right, y, text);
    float w = widthOf(text);
    // The minimum of 90 keeps the label still while the digits change: a time 84 wide counts as
    // 100 with the gap, one of 96 as 106.
    w = (w > 90.0f ? w : 90.0f) + 10.0f;
    if (sign) {
        rvgColor(0x80FFFFFFu);
        hudDrawPicture(sign, 1, 2, right - w + float(width), float(y + height));
        int signWidth = 0;
        hudPictureSize(sign, &signWidth, nullptr);
        // The sign stands between time and label, so its width pushes the label further left.
        w += float(signWidth);
    }
    FontDict::setFace("sw_12");
    if (labelWidth == 0.0f) labelWidth = FontDict::textWidth(label);
    FontDict::setColor(readOutColour());
    FontDict::setAlign(0);
    printAt(right - w - labelWidth, y, label);
}

void RaceSpeedDisplay::draw() {
    FontDict::setColor(readOutColour());
    FontDict::setAlign(2);
    const float a = float(hudAnchor(x, 0, alignX));
    FontDict::setFace("sw_12");
    const char* unit = activeUnits.speedUnit();
    printAt(a, y, unit);
    const float u = widthOf(unit);
    FontDict::setFace("sw_16");
    char text[kHudSpeedText];
    // The marker for no speed skips the unit conversion, which could turn it into an ordinary
    // number before hudFormatSpeed sees it.
    hudFormatSpeed(text, sizeof text, value == kHudNoSpeed ? value : activeUnits.speedFromMps(value));
    printAt(a - u, y, text);
    float w = widthOf(text) + u;
    // Here the minimum covers speed and unit together.
    w = (w > 90.0f ? w : 90.0f) + 10.0f;
    FontDict::setFace("sw_12");
    if (labelWidth == 0.0f) labelWidth = FontDict::textWidth(label);
    FontDict::setAlign(0);
    printAt(a - w - labelWidth, y, label);
}

RaceLapDisplay::RaceLapDisplay() {
    alignX = 1;
    alignY = 0;
}

void RaceLapDisplay::draw() {
    if (lap <= 0) return;
    FontDict::setFace("sw_20");
    FontDict::setColor(readOutColour());
    FontDict::setAlign(0);
    const float right = float(x) + widescreen_x_offset();
    const int shown = lap < 9999 ? lap : 9999;
    char text[32];
    // Without a lap total only the current lap is shown.
    if (laps > 0) {
        std::snprintf(text, sizeof text, "%d/%d", shown, int(laps));
    } else {
        std::snprintf(text, sizeof text, "%d", shown);
    }
    // Right-aligned at x' in design units: the measured width is in the drawn (scaled) pixels.
    const float textWidth = FontDict::textWidth(text);
    printAt(right - textWidth / FontDict::charWidth(), y, text);
    FontDict::setFace("sw_16");
    const char* label = hudText("LapCountLabel");
    if (labelWidth == 0.0f) labelWidth = FontDict::textWidth(label);
    // With a number 60 wide, a label 40 wide and a character width of 1, the label starts at right
    // - 110 and ends 10 before the number.
    printAt(right - (textWidth + 10.0f + labelWidth) / FontDict::charWidth(), y, label);
}

void RaceRankDisplay::draw() {
    FontDict::setFace("rank#1");
    FontDict::setCharSize(scale, scale);
    FontDict::setSpacing(3.0f, 0.0f);
    const char* text = hudOrdinal(position);
    FontDict::setColor(0x60000000u);
    // The shadow goes first so that the coloured text covers it.
    printAt(float(x + 4), float(y + 4), text);
    FontDict::setColor(readOutColour());
    printAt(x, y, text);
    // Size and spacing are shared, so text printed later would inherit them without this reset.
    FontDict::setCharSize(1.0f, 1.0f);
    FontDict::setSpacing(0.0f, 0.0f);
}

// The old times may stay in the array, since stored limits what is read.
void RaceLapTimesDisplay::clear() { lapsDone = stored = 0; }

void RaceLapTimesDisplay::add(int32_t time) {
    // When the array is full the oldest time drops out and the rest move down, so the times stay
    // in lap order. lapsDone goes on counting past that.
    if (stored >= kTimes) {
        for (int i = 1; i < kTimes; ++i) times[i - 1] = times[i];
        stored = kTimes - 1;
    }
    times[stored++] = time;
    ++lapsDone;
}

void RaceLapTimesDisplay::draw() {
    FontDict::setColor(readOutColour());
    FontDict::setAlign(2);
    FontDict::setFace("sw_16");
    // Taken while sw_16 is set and used again for the lap numbers, which keeps them on the rows of
    // their times despite their smaller face.
    const float step = FontDict::cellHeight() * rowSpacing;
    // The last rows times are shown: 8 stored and 5 rows start at index 3, while 3 stored start at
    // 0 and the two spare rows get -1.
    const int first = stored - rows > 0 ? stored - rows : 0;
    const float right = sideX(x, alignX);
    float widest = 90.0f;
    for (int r = 0; r < rows; ++r) {
        const int i = first + r;
        char text[kHudTimeText];
        hudFormatTime(text, sizeof text, i < stored && i < kTimes ? times[i] : -1);
        printAt(right, float(y) + float(r) * step, text);
        const float w = FontDict::textWidth(text);
        if (w > widest) widest = w;
    }
    FontDict::setFace("sw_12");
    // After 12 laps, 5 rows are numbered 8 to 12; after 3 laps, 1 to 5. The numbers match the
    // times only while rows is no more than kTimes.
    const int firstLap = lapsDone - rows + 1 > 1 ? lapsDone - rows + 1 : 1;
    const float numbersX = right - (widest + 10.0f) * FontDict::charSizeX();
    for (int r = 0; r < rows; ++r) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", firstLap + r);
        printAt(numbersX, float(y) + float(r) * step, text);
    }
    FontDict::setAlign(0);
}

RaceOdometer::RaceOdometer() { setDigits(6); }

// Six digits give the format "%06d", which prints 1234 as 001234. The width is cleared because it
// depends on the digit count.
void RaceOdometer::setDigits(int n) {
    // The format is built here, never taken from outside: at most nine digits fit its buffer.
    std::snprintf(format, sizeof format, "%%0%dd", n < 1 ? 1 : n > 9 ? 9 : n);
    textWidth = 0.0f;
}

void RaceOdometer::draw() {
    FontDict::setColor(hud_colour_bgr(kHudColourOdometer, 0x80C0C062u));
    FontDict::setFace("odo#1");
    char text[16];
    std::snprintf(text, sizeof text, format, int(value));
    // Measured once: zero padding keeps the digit count constant until the value outgrows it.
    if (textWidth == 0.0f) textWidth = FontDict::textWidth(text);
    printAt(hudAnchorf(x, textWidth, alignX), y, text);
}

void RaceDigitalSpeedmeter::draw() {
    // Changes the member itself, so value reads positive after a draw.
    if (value < 0) value = -value;
    const float a = float(hudAnchor(x, 0, alignX));
    FontDict::setColor(readOutColour());
    FontDict::setAlign(2);
    FontDict::setFace("speed");
    char text[16];
    // Padding to three places keeps the text's length steady below 1000.
    std::snprintf(text, sizeof text, "%3d", int(value));
    printAt(a, y, text);
    FontDict::setFace("sw_12");
    printAt(a + float(unitDX), float(y + unitDY), activeUnits.speedUnit());
    FontDict::setAlign(0);
}
