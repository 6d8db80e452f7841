// Where and how long a race runs: the course forcer and the course randomiser choose its course
// at its set-up, the lap, time and course mode forcers (and the randomiser's lap scaling) give
// the laps, minutes and finish it runs to, and a saved race carries them so that its replay runs
// the same.
#pragma once

#include <cstdint>

class RaceInformation;
class RaceOrganization;
struct SavedRaceOptions;

// A replay's or the arcade demo's race: the settings' options leave it.
bool race_replay_or_demo(const RaceInformation& information);
// 1 when the forcer put the settings' course on the race.
int course_force(RaceInformation& information);
void course_randomize(RaceInformation& information);
void race_apply_forcers(RaceOrganization& organization, RaceInformation& information);

// The laps and minutes a race runs with, given its own.
int race_laps(const RaceOrganization& organization, int own);
int race_minutes(const RaceOrganization& organization, int own);

// The race's course mode, its checkpoint lines (the last the finish) for a lap of that length.
int course_mode_kind(const RaceOrganization& organization);
int course_mode_checkpoint_count(const RaceOrganization& organization);
float course_mode_checkpoint(const RaceOrganization& organization, int line, float lapLength);
// Logs the race's finish once, when it runs to a course mode.
void course_mode_finish(RaceOrganization& organization, float ownFinish, float lapLength);

void saved_race_write_forcers(SavedRaceOptions& saved, const RaceOrganization& organization);
void saved_race_read_course(RaceOrganization& organization, const SavedRaceOptions& saved);
