// The player's colours of the head-up display by kind of element: every place that draws in a
// colour the player may change asks hud_colour_bgr with the colour the game would use there,
// so a kind left unset keeps each place's own shade.
#pragma once

#include <cstdint>

enum HudColourKind : int {
    kHudColourText = 0,
    kHudColourMessages,
    kHudColourWarnings,
    kHudColourEvents,
    kHudColourGapAhead,
    kHudColourGapBehind,
    kHudColourOdometer,
    kHudColourMeterDial,
    kHudColourMeterMarks,
    kHudColourMeterRed,
    kHudColourNeedle,
    kHudColourRevBar,
    kHudColourShiftLamp,
    kHudColourVscLamp,
    kHudColourTcsLamp,
    kHudColourBrakeLamps,
    kHudColourThrottleBar,
    kHudColourBrakeBar,
    kHudColourMapShown,
    kHudColourMapOthers,
    kHudColourPanels,
    kHudColourKinds
};

// gameColour and the result are packed 0xAABBGGRR; the set colour (0xRRGGBB) replaces red,
// green and blue and the game's alpha is kept (the panels stay translucent).
uint32_t hud_colour_bgr(int kind, uint32_t gameColour);
