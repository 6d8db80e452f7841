// Stands in for the saved game's race options and the gameplay options not built yet (the course
// forcer and scale, the clutch pedal and H-shifter): options at their defaults.
#include "game/race/race_services.h"

void raceOptionsFromGameStatus(int32_t options[6]) {
    for (int i = 0; i < 6; ++i) options[i] = 0;
}
bool race_music_option_on() { return true; }
bool ghost_option_on() { return true; }
bool replay_music_option_on() { return true; }
void course_force(RaceInformation&) {}
void course_scale_choose(RaceCourse*) {}
// The realistic clutch is not built: no race runs in clutch mode, so no pedal is read.
void clutch_read_pedal(int, RaceControls&, bool) {}
