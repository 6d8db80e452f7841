/*
 * Decides which course a race runs on and how long it lasts when the player's settings override
 * the race's own. During set-up course_randomize picks the course, trying the forced one first,
 * and race_apply_forcers then records laps, minutes, course mode and course file in the
 * organisation. The race_ and course_mode_ functions read those fields back, where 0 means the
 * race's own value. The last two functions copy the same fields into a saved race and out again,
 * so that a replay runs under the values it was recorded with and not under the current settings.
 */
#include "game/race/options/course_forcer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/stdlib/game_printf.h"
#include "files/settings/settings.h"
#include "game/database/name_code.h"
#include "game/dynamics/course_files.h"
#include "game/options/course_list.h"
#include "game/race/object/race_replay_information.h"
#include "game/race/setup/race_information.h"
#include "game/race/setup/race_organization.h"
#include "game/race/setup/saved_race_options.h"

namespace {

constexpr float kModeLines[3] = {400.0f, 1000.0f, 6845.0f};
const char* const kModeNames[5] = {"", "the course's own finish line", "the 400 m line", "the 1000 m line",
                                   "the 6845 m line (max speed)"};

uint64_t gForcedFile = 0;  // the file the course forcer loads for the race's own, until the next set-up

// The question mark stands in for a race without an event row or with an empty label, so the log
// lines and the pool lookup have some text to work with.
std::string raceIdOf(uint64_t eventCode, bool hasRow) {
    const std::string id = hasRow ? short_label(eventCode) : std::string();
    return id.empty() ? "?" : id;
}

const char* fileNameOf(uint64_t code) {
    const CourseListEntry* e = course_list_find(code);
    return e ? e->fileName.c_str() : "?";
}

bool rowOf(const RaceInformation& information) { return race_event_row(information.eventCode()) != nullptr; }

}  // namespace

bool race_replay_or_demo(const RaceInformation& information) {
    return dynamic_cast<const RaceReplayInformation*>(&information) ||
           dynamic_cast<const RaceArcadeDemoInformation*>(&information);
}

// Returns 1 when the forced course is settled, even if it is already the race's own, and 0 when
// the race is still free to be randomized. A course in the database replaces the race's course
// code; one that exists only as a file keeps the code and has its file read in place of the race's
// own.
int course_force(RaceInformation& information) {
    // Cleared before any early return, so a race that is not forced does not inherit the file
    // chosen at the set-up before it.
    courseFileSubstitute(0, 0);
    gForcedFile = 0;
    if (!settings_course_forcer() || race_replay_or_demo(information)) return 0;
    char name[64] = "";
    settings_forced_course(name, sizeof name);
    if (!name[0]) return 0;
    const std::string id = raceIdOf(information.eventCode(), rowOf(information));
    const CourseListEntry* e = course_list_find(nameToCode(name));
    if (!e) {
        gamePrintf("PC: course forcer: %s is not a course of this data; %s keeps its own\n", name, id.c_str());
        return 0;
    }
    const uint64_t own = information.courseCode();
    // Only a count of exactly 0 is refused; a negative count goes through, as it does in the
    // randomizer.
    if (e->startPlaces == 0) {
        gamePrintf("PC: course forcer: %s has no start places: %s keeps its own (%s)\n", e->fileName.c_str(), id.c_str(),
                   fileNameOf(own));
        return 0;
    }
    if (e->inDatabase) {
        if (e->code != own) {
            gamePrintf("PC: course forcer: %s on %s (its own: %s)\n", id.c_str(), e->fileName.c_str(), fileNameOf(own));
            // Past the information's own course setter: a forced course keeps the race's number of cars.
            information.raceDataBase().setCourse(e->code);
        }
        return 1;
    }
    gamePrintf("PC: course forcer: %s reads the file %s (not in the database) for its own course %s\n", id.c_str(),
               e->fileName.c_str(), fileNameOf(own));
    // Keyed by the race's own course code, which stays in the information. gForcedFile remembers
    // the choice until race_apply_forcers copies it to the organisation.
    courseFileSubstitute(own, e->code);
    gForcedFile = e->code;
    return 1;
}

// A forced course wins over a random one. A race outside the course pools keeps its own course, in
// mode 2 as well, because the pool is tested before the mode is looked at.
void course_randomize(RaceInformation& information) {
    if (course_force(information)) return;
    const int mode = settings_course_randomizer();
    if (mode == 0) return;
    const std::string id = raceIdOf(information.eventCode(), rowOf(information));
    const int pool = course_pool_of_race(id.c_str());
    if (pool < 0) return;
    const bool extended = mode == 2;
    const int cars = information.entryCount();
    std::vector<int> candidates;
    for (int index : course_pool(extended ? 2 : pool)) {
        const CourseListEntry& e = course_list()[size_t(index)];
        // Normally a course must have a place for each car, and a negative count passes for any
        // number of cars. With 6 cars, counts of 6 and -1 are taken, 4 and 0 are not. Mode 2 draws
        // from pool 2 and asks only for a count other than 0, so there 4 is taken too.
        if (extended ? e.startPlaces != 0 : (e.startPlaces < 0 || e.startPlaces >= cars)) candidates.push_back(index);
    }
    if (candidates.empty()) {
        gamePrintf("PC: course randomizer: no course holds %s's %d cars; its own\n", id.c_str(), cars);
        return;
    }
    const uint32_t pick = course_random_index(course_random_engine(), uint32_t(candidates.size()));
    const CourseListEntry& chosen = course_list()[size_t(candidates[pick])];
    gamePrintf("PC: course randomizer: %s (%d cars) on %s (its own: %s; one of %d%s)\n", id.c_str(), cars,
               chosen.fileName.c_str(), fileNameOf(information.courseCode()), int(candidates.size()),
               extended ? ", any surface" : "");
    information.raceDataBase().setCourse(chosen.code);
}

// Runs after the course has been chosen, since it reads gForcedFile and the organisation's course
// code. The fields are cleared first, so a race without an event row, a replay or a demo leaves
// here with nothing forced.
void race_apply_forcers(RaceOrganization& organization, RaceInformation& information) {
    organization.forcedLaps = 0;
    organization.forcedMinutes = 0;
    organization.courseMode = 0;
    organization.courseModeLogged = false;
    organization.forcedCourseFile = 0;
    const RaceEventRow* row = organization.eventRow();
    if (!row || race_replay_or_demo(information)) return;
    // Set before the machine test returns, because course_force does not exclude that race: it can
    // run on a forced file but takes no forced time, mode or laps.
    organization.forcedCourseFile = gForcedFile;
    if (information.isMachineTest()) return;
    const std::string id = raceIdOf(organization.eventCode, true);
    if (settings_race_time_forcer()) {
        organization.forcedMinutes = settings_forced_race_time();
        // Stored even for a race without a time limit, which is not logged; race_minutes ignores
        // the value there.
        if (row->rules.timeLimit != 0) {
            gamePrintf("PC: race time: %s runs %d minutes (the race time forcer; its own %d)\n", id.c_str(),
                       int(organization.forcedMinutes), int(row->rules.timeLimit));
        }
    }
    const int mode = settings_course_mode_forcer();
    // The range also keeps the index into kModeNames valid.
    if (mode >= 1 && mode <= 4) {
        organization.courseMode = mode;
        gamePrintf("PC: course mode: %s runs to %s (the course mode forcer)\n", id.c_str(), kModeNames[mode]);
    }
    const int ownLaps = row->rules.laps;
    // Fixed laps from the settings take precedence, so the matching of distances below is skipped.
    if (settings_lap_forcer()) {
        organization.forcedLaps = settings_forced_laps();
        gamePrintf("PC: laps: %s runs %d laps (the lap forcer; its own %d)\n", id.c_str(), int(organization.forcedLaps),
                   ownLaps);
        return;
    }
    // From here on the lap count is adapted so that a race moved to another course covers about
    // its original distance. Races whose own lap count is 0 are left alone.
    if (!settings_course_randomizer_on() || course_pool_of_race(id.c_str()) < 0 || ownLaps == 0) return;
    const CourseListEntry* own = course_list_find(row->course);
    const CourseListEntry* now = course_list_find(organization.courseCode);
    // Equal entries mean the course did not change. That includes a forced file outside the
    // database, since the course code is then still the race's own. The length test keeps the
    // division below valid.
    if (!own || !now || own == now || own->lapLength <= 0.0f || now->lapLength <= 0.0f) return;
    const double total = double(ownLaps) * double(own->lapLength);
    // Rounded to the nearest whole lap and held within 1 to 255. Five laps of 4000 m make 20000 m;
    // on a 6000 m course that is 3.33, so 3 laps, and on a 50000 m course 0.4 is raised from 0 to
    // 1.
    const int laps = int(std::clamp(std::floor(total / double(now->lapLength) + 0.5), 1.0, 255.0));
    if (laps == ownLaps) return;
    organization.forcedLaps = laps;
    gamePrintf("PC: laps: %s runs %d laps of %s (%.0f m; its own %d of %s, %.0f m: %.1f km -> %.1f km)\n", id.c_str(), laps,
               now->fileName.c_str(), double(now->lapLength), ownLaps, own->fileName.c_str(), double(own->lapLength),
               total / 1000.0, double(laps) * double(now->lapLength) / 1000.0);
}

// A forced count replaces an existing one but never introduces one: with 5 forced, 3 becomes 5 and
// 0 stays 0. The minutes below follow the same rule.
int race_laps(const RaceOrganization& organization, int own) {
    if (own <= 0) return own;
    return organization.forcedLaps != 0 ? organization.forcedLaps : own;
}

int race_minutes(const RaceOrganization& organization, int own) {
    if (own <= 0) return own;
    return organization.forcedMinutes != 0 ? organization.forcedMinutes : own;
}

int course_mode_kind(const RaceOrganization& organization) { return organization.courseMode; }

// Modes 2, 3 and 4 give 1, 2 and 3 lines, so a longer target keeps the shorter ones as checkpoints
// on the way. Mode 1, the course's own finish line, has none.
int course_mode_checkpoint_count(const RaceOrganization& organization) {
    const int mode = organization.courseMode;
    return mode >= 2 && mode <= 4 ? mode - 1 : 0;
}

namespace {

// A line must lie at least 10 m before the end of the lap. On a 5000 m lap the 6845 m line is held
// at 4990 m and the 1000 m line stays. Laps of 20 m or less, including an unset length of 0, are
// exempt, which keeps the held position above 10 m.
bool heldShort(int line, float lapLength) { return lapLength > 20.0f && kModeLines[line] > lapLength - 10.0f; }

}  // namespace

// Returns -1 for a line the current mode does not use, so callers can tell it from a distance.
float course_mode_checkpoint(const RaceOrganization& organization, int line, float lapLength) {
    if (line < 0 || line >= course_mode_checkpoint_count(organization)) return -1.0f;
    return heldShort(line, lapLength) ? lapLength - 10.0f : kModeLines[line];
}

// Only reports the finish line; it changes nothing but the flag that limits the report to one per
// set-up.
void course_mode_finish(RaceOrganization& organization, float ownFinish, float lapLength) {
    if (organization.courseMode == 0 || organization.courseModeLogged) return;
    organization.courseModeLogged = true;
    const int lines = course_mode_checkpoint_count(organization);
    if (lines > 0) {
        std::string list;
        for (int n = 0; n < lines; ++n) {
            char item[64];
            std::snprintf(item, sizeof item, "%s%.0f m%s", n ? ", " : "", double(course_mode_checkpoint(organization, n, lapLength)),
                          heldShort(n, lapLength) ? " (held short of the lap)" : "");
            list += item;
        }
        gamePrintf("PC: course mode: the finish line and the checkpoints at %s of the %.0f m lap, no lap count\n",
                   list.c_str(), double(lapLength));
    } else if (ownFinish == 0.0f) {
        gamePrintf("PC: course mode: the course has no finish line of its own: the race's laps\n");
    } else {
        gamePrintf("PC: course mode: the finish line at %.0f m of the %.0f m lap (the course's own)\n", double(ownFinish),
                   double(lapLength));
    }
}

void saved_race_write_forcers(SavedRaceOptions& saved, const RaceOrganization& organization) {
    saved.laps = organization.forcedLaps;
    saved.minutes = organization.forcedMinutes;
    saved.courseFile = organization.forcedCourseFile;
    saved.courseMode = organization.courseMode;
}

// The organisation's course code must be set before this call, because the substitution is keyed
// by it. If the saved file is not found, forcedCourseFile stays 0 and the race uses its own
// course.
void saved_race_read_course(RaceOrganization& organization, const SavedRaceOptions& saved) {
    organization.forcedLaps = saved.laps;
    organization.forcedMinutes = saved.minutes;
    organization.forcedCourseFile = 0;
    organization.courseMode = 0;
    organization.courseModeLogged = false;
    if (saved.courseFile != 0) {
        if (const char* name = courseFileFind(saved.courseFile)) {
            courseFileSubstitute(organization.courseCode, saved.courseFile);
            organization.forcedCourseFile = saved.courseFile;
            gamePrintf("PC: the saved race reads the file %s\n", name);
        } else {
            gamePrintf("PC: the saved race's course file is not in the course folder: its own course\n");
        }
    }
    // A saved mode outside 1 to 4 is dropped and leaves 0, so the name lookup below stays within
    // its table.
    if (saved.courseMode >= 1 && saved.courseMode <= 4) organization.courseMode = saved.courseMode;
    if (saved.laps == 0 && saved.minutes == 0 && organization.forcedCourseFile == 0 && organization.courseMode == 0) return;
    gamePrintf("PC: the saved race runs %d laps, %d minutes (0: the record's)%s%s\n", int(saved.laps), int(saved.minutes),
               organization.courseMode ? ", to " : "", organization.courseMode ? kModeNames[organization.courseMode] : "");
}
