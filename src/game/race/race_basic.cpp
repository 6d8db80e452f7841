/*
 * Ties the optional display to the race's start, finish and drawing.
 */
#include "game/race/race_basic.h"

#include "game/database/colour_databases.h"
#include "game/hud/race_display_base.h"

RaceBasic::RaceBasic() { setRaceMode("RACE_MODE_SINGLE"); }

void RaceBasic::setRaceMode(const char* modeName) { raceMode = globalRaceModeDatabase.find(modeName); }

void RaceBasic::start(int m) {
    RacePS2Base::start(m);
    if (display) {
        display->start(organization, raceMode, m);
        display->setLiveInfoShown(m == kRaceLive ? 1 : 0);
    }
}

void RaceBasic::finish() {
    // Stops the display before the base race, the reverse of start; without a display only the
    // base work runs.
    if (display) display->finish();
    RacePS2Base::finish();
}

void RaceBasic::drawOverlay(FrameBuffer* frame) {
    if (display) display->draw(frame);
}
