// The race that nearly every race kind builds on: a race with an optional head-up display, which
// it starts with the race mode's row of the race-mode database, stops with the race and draws
// over the scene.
#pragma once

#include "game/race/race_object.h"

class RaceDisplayBase;

class RaceBasic : public RacePS2Base {
public:
    RaceBasic();
    const char* name() const override { return "RaceBasic"; }
    void start(int mode) override;
    void finish() override;
    void drawOverlay(FrameBuffer* frame) override;

    // raceMode = the number of the named race mode (-1 when the database lacks it).
    void setRaceMode(const char* modeName);
    void setDisplay(RaceDisplayBase* d) { display = d; }

    RaceDisplayBase* display = nullptr;
    int32_t raceMode = -1;
};
