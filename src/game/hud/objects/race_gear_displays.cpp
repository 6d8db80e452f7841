/*
 * Prints the lamp row and the gear read-out as font symbols, placed from the font's measures and
 * coloured through the display settings. Each update only advances wrapping phases, and the next
 * draw turns a phase's sign into lit or dark. Lamp states, gear and hints are plain fields read at
 * draw time.
 */
#include "game/hud/objects/race_gear_displays.h"

#include "game/fonts/font_dict.h"
#include "game/hud/objects/hud_colors.h"
#include "game/hud/objects/hud_draw.h"

namespace {

constexpr uint32_t kUnlit = 0x40000000u;
constexpr uint32_t kGearShade = 0x30000000u;

void putAt(float x, float y, uint32_t colour, const char* text) {
    FontDict::setColor(colour);
    FontDict::locatef(x, y);
    FontDict::printf("%s", text);
}

}  // namespace

void RaceIndicators::update() { blink += 21; }

void RaceIndicators::draw() {
    FontDict::setFace("odo#1");
    // Measured only while no width is set, so a width given through setSize is kept.
    if (width <= 0) width = int16_t(FontDict::textWidth("! \" # $") / FontDict::layoutScaleX());
    float cursor = float(hudAnchor(x, width, alignX));
    const float top = float(hudAnchor(y, height, alignY));
    // The lamps are the face's symbols 0x21..0x24, a blank between each two.
    const float advance = FontDict::textWidth("! ");
    // Read as a signed byte, 1..127 is lit and the rest dark: 126 is lit, the next step 147 reads
    // as -109 and is dark.
    const bool blinkOn = int8_t(blink & 0xFF) > 0;
    auto lit01 = [&](int i) { return lamps[i] == 1 || (lamps[i] == 2 && blinkOn); };
    const uint32_t panels = hud_colour_bgr(kHudColourPanels, kUnlit);
    const uint32_t colours[4] = {
        lit01(0) ? hud_colour_bgr(kHudColourVscLamp, 0x802BCC49u) : panels,
        lit01(1) ? hud_colour_bgr(kHudColourTcsLamp, 0x8014B8FFu) : panels,
        lamps[2] ? hud_colour_bgr(kHudColourBrakeLamps, 0x800000F0u) : panels,
        lamps[3] ? hud_colour_bgr(kHudColourBrakeLamps, 0x800000F0u) : panels,
    };
    const char* codes[4] = {"!", "\"", "#", "$"};
    for (int i = 0; i < 4; ++i) {
        putAt(cursor, top, colours[i], codes[i]);
        cursor += advance;
    }
}

void RaceGearDisplay::update() {
    // Phases wrap as bytes: positive half a turn, then negative, for the blinking.
    hintPhase = int8_t(uint8_t(hintPhase) + 42);
    // Held at 0, which draws dark, while the lamp is off, so a new blink starts lit at 42.
    lampPhase = shiftLamp ? int8_t(uint8_t(lampPhase) + 42) : int8_t(0);
}

void RaceGearDisplay::draw() {
    FontDict::setFace("gearr#1");
    const int cw = int(FontDict::cellWidth()), ch = int(FontDict::cellHeight());
    const int cx = hudAnchor(x, width, alignX) + width / 2;
    const int cy = hudAnchor(y, height, alignY) + height / 2 + ch / 2;
    putAt(float(cx - cw), float(cy), kGearShade, "8\r1\r");
    uint32_t colour = gear <= 0 ? hud_colour_bgr(kHudColourWarnings, 0x800000F0u)
                                : hud_colour_bgr(kHudColourText, 0x801880D0u);
    // Dims colour and alpha together in one shift: 0x800000F0 becomes 0x40000078.
    if (!bright) colour >>= 1;
    char shown[2] = {gear <= 0 ? 'R' : char('0' + (gear > 9 ? 9 : gear)), 0};
    putAt(float(cx - cw), float(cy), colour, shown);
    putAt(float(cx), float(cy), kGearShade, " > H\r");
    if (suggested > 0) {
        const uint32_t hint =
            hintBlink && hintPhase <= 0 ? 0x80000000u : hud_colour_bgr(kHudColourWarnings, 0x800000F0u);
        // '@' is 64, so 1 prints 'A' and 3 prints 'C'; the cap at 63 stops at 127, the last 7-bit
        // code.
        char text[5] = {' ', '>', ' ', char(64 + (suggested > 63 ? 63 : suggested)), 0};
        putAt(float(cx), float(cy), hint, text);
    }
    const uint32_t lamp = lampPhase > 0 ? hud_colour_bgr(kHudColourShiftLamp, 0x800000FFu) : 0x80000000u;
    putAt(float(cx + lampDX), float(cy + lampDY), lamp, ":");
}
