// Stands in for the gameplay options' hooks until their areas are built: options at their
// defaults.
#include "game/race/race_services.h"

void raceOptionsFromGameStatus(int32_t options[6]) {
    for (int i = 0; i < 6; ++i) options[i] = 0;
}
bool race_music_option_on() { return true; }
bool ghost_option_on() { return true; }
bool replay_music_option_on() { return true; }
int grid_car_count(int n) { return n; }
void course_force(RaceInformation&) {}
void course_scale_choose(RaceCourse*) {}
void race_apply_forcers(RaceOrganization&, RaceInformation&) {}
void car_multipliers_from_settings(RaceOrganization&, RaceInformation&) {}
void rev_limiter_from_settings(RaceOrganization&, RaceInformation&) {}
void gear_shift_race_start(RaceOrganization&, RaceInformation&) {}
// The realistic clutch is not built: no race runs in clutch mode, so no pedal is read.
void clutch_read_pedal(int, RaceControls&, bool) {}
