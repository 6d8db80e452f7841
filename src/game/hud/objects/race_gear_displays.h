// The lamp row and the gear with its suggested gear and shift lamp, drawn as symbol characters
// of the game's faces.
#pragma once

#include <cstdint>

#include "game/hud/objects/race_display_object.h"

class RaceIndicators : public RaceDisplayObjectBase {
public:
    using RaceDisplayObjectBase::draw;
    void update() override;
    void draw() override;

    // 0 off, 1 on, 2 blinking (lamps 0 and 1); lamps 2 and 3 are lit when not 0.
    uint8_t lamps[4] = {};
    int32_t blink = 0;
};

class RaceGearDisplay : public RaceDisplayObjectBase {
public:
    using RaceDisplayObjectBase::draw;
    void update() override;
    void draw() override;

    int32_t gear = 0;       // 0 or less: "R"
    int32_t suggested = 0;  // 0 or less: none
    int32_t lampDX = -24, lampDY = 0;
    uint8_t shiftLamp = 0;
    uint8_t bright = 1;
    uint8_t hintBlink = 0;
    int8_t lampPhase = 0;
    int8_t hintPhase = 0;
};
