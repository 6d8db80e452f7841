// The options a race takes at its organisation and a replay from its saved race, and their
// wiring into the dynamics and the career.
#include "game/race/options/race_options.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/stdlib/game_printf.h"
#include "files/settings/settings.h"
#include "game/database/name_code.h"
#include "game/dynamics/car_chassis.h"
#include "game/dynamics/car_controls.h"
#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_engine_torque.h"
#include "game/dynamics/car_tyres.h"
#include "game/dynamics/racing_lines.h"
#include "game/menu/screens/kzmode_screen.h"
#include "game/options/car_multipliers.h"
#include "game/options/clutch.h"
#include "game/options/course_scale.h"
#include "game/options/gear_shift.h"
#include "game/options/new_game.h"
#include "game/options/pc_challenge.h"
#include "game/options/race_grid.h"
#include "game/options/rake_fix.h"
#include "game/options/rev_limiter.h"
#include "game/race/conductor/conductor_services.h"
#include "game/race/conductor/dynamics_conductor.h"
#include "game/race/course/race_course.h"
#include "game/race/envmap/dynamic_envmap.h"
#include "game/race/object/race_replay_information.h"
#include "game/race/options/course_forcer.h"
#include "game/race/setup/race_information.h"
#include "game/race/setup/race_organization.h"
#include "game/race/setup/race_services.h"
#include "game/race/setup/saved_race_options.h"

namespace {

// A car that belongs to no race runs unchanged, at a factor of 1. The driver's kind goes along
// because the multipliers differ by kind of driver as well as by kind of multiplier.
float carMultiplierOf(int kind, const dynamics::CarDynamics& car) {
    const RaceOrganization* organization = DynamicsConductor::organizationOf(car);
    return organization ? car_multiplier(organization, car.driverKind, kind) : 1.0f;
}

// The chassis asks for a surface's resistance without its car: the running race's.
float surfaceResistance(int surface, float own) {
    return surface_factor(DynamicsConductor::runningOrganization(), surface, own);
}

// The dynamics know only the car, so the options' functions are reached through small wrappers
// like this one, which look up the car's race at each call. No race is remembered between calls,
// so nothing here goes stale when one race follows another.
bool revLimiterStep(dynamics::CarDynamics& car, float pair[2]) {
    return rev_limiter_step(DynamicsConductor::organizationOf(car), car, pair);
}

// The gear shift's four hooks must be installed together, since one shift runs through them: this
// one starts it and the step, clutch and throttle hooks are asked about it afterwards.
void shiftBegin(dynamics::CarDynamics& car, int from, int to, bool already) {
    gear_shift_begin(DynamicsConductor::organizationOf(car), car, from, to, already);
}
int shiftStep(dynamics::CarDynamics& car) { return gear_shift_step(DynamicsConductor::organizationOf(car), car); }
bool shiftClutch(dynamics::CarDynamics& car, float engineTorque, float& out) {
    return gear_shift_clutch(DynamicsConductor::organizationOf(car), car, engineTorque, out);
}
bool shiftThrottle(dynamics::CarDynamics& car) { return gear_shift_throttle(DynamicsConductor::organizationOf(car), car); }

// The player's clutch at its points of the car's step, for the car's race.
int clutchGearRequest(dynamics::CarDynamics& car, const RaceControls& r, int mode) {
    return clutch_gear_request(DynamicsConductor::organizationOf(car), car, r, mode);
}
void clutchInput(dynamics::CarDynamics& car, const RaceControls& r) { clutch_input(DynamicsConductor::organizationOf(car), car, r); }
bool clutchEngagement(dynamics::CarDynamics& car) { return clutch_engagement_update(DynamicsConductor::organizationOf(car), car); }
bool clutchShift(dynamics::CarDynamics& car) { return clutch_shift(DynamicsConductor::organizationOf(car), car); }
bool clutchStep(dynamics::CarDynamics& car) { return clutch_step(DynamicsConductor::organizationOf(car), car); }
int clutchState(dynamics::CarDynamics& car, float wheelSpeed) {
    return clutch_state(DynamicsConductor::organizationOf(car), car, wheelSpeed);
}
// The limited torque comes back in out and the answer says whether to use it, as with shiftClutch.
bool clutchTorque(dynamics::CarDynamics& car, float engineTorque, float& out) {
    return clutch_torque_limit(DynamicsConductor::organizationOf(car), car, engineTorque, out);
}

// The grid's view of the race's course: its start places and road, and the computer cars' racing
// line.
class ConductorGrid : public GridCourse {
public:
    // Both members are references into the conductor, so a grid view must not outlive it;
    // gridPlaceOf makes one for a single call.
    explicit ConductorGrid(const DynamicsConductor& conductor) : conductor_(conductor), road_(conductor.road()) {}
    int placeCount() const override { return road_.valid() ? int(road_.header->startCount) : 0; }
    // The negative index is refused before the cast, as -1 would turn into 4294967295.
    const course::StartRecord* place(int i) const override { return i >= 0 ? roadStartRecord(road_, uint32_t(i)) : nullptr; }
    float length() const override { return road_.length(); }
    // The section hint starts at -1 on each call, so samples do not depend on one another and may
    // be asked in any order. When there is no sample the answer is false and x, y and height keep
    // what they held.
    bool lineSample(int d, GridLinePoint& out) const override {
        float p[3];
        int32_t section = -1;
        if (!conductor_.lineSampleOn(DynamicsConductor::kComputerLine, float(d), p, out.heading, section)) return false;
        out.x = p[0];
        out.y = p[1];
        out.height = p[2];
        return true;
    }
    // The grid works on a flat x, y plane with a separate height, while the road has its height in
    // y and runs the other way in z. A grid point 10, 20 asked from height 3 becomes the road's
    // 10, 3, -20. Without a valid road, or off it, surface is left as it was and the answer is
    // false.
    bool roadSurface(float x, float y, float fromHeight, int& surface) const override {
        if (!road_.valid()) return false;
        RoadContact c{};
        c.x = x;
        c.y = fromHeight;
        c.z = -y;
        c.section = -1;
        roadContact(road_, c);
        if (c.offRoad) return false;
        surface = roadSurfaceCode(c);
        return true;
    }
    // Negating y turns the range round, so the limits change places to keep the smaller first: y
    // from 5 to 20 becomes z from -20 to -5.
    void walls(float xMin, float yMin, float xMax, float yMax, WallVisitor visit, void* user) const override {
        Pass pass{&road_, visit, user};
        roadWalkWalls(road_, wallPoint, &pass, -1, xMin, -yMax, xMax, -yMin);
    }

private:
    // Carries the visitor through the walk's untyped user pointer. It lives on the stack of
    // walls(), so it is good only until that call returns.
    struct Pass {
        const CourseRoadView* road;
        WallVisitor visit;
        void* user;
    };
    // Turns the road's single wall points into segments, each from a point to its follower and
    // with the first point's flags. A point without a follower starts no segment.
    static void wallPoint(const course::WallPoint* point, void* user) {
        const Pass& pass = *static_cast<const Pass*>(user);
        const course::WallPoint* next = roadWallNext(*pass.road, point);
        if (!next) return;
        // The z is negated back, so the visitor sees the segment in the same plane as the limits
        // it gave.
        const float a[2] = {point->x, -point->z}, b[2] = {next->x, -next->z};
        pass.visit(a, b, point->flags, pass.user);
    }
    const DynamicsConductor& conductor_;
    const CourseRoadView& road_;
};

void gridPlaceOf(const DynamicsConductor& conductor, const RaceOrganization&, int gridNumber, float position[3], float& heading) {
    grid_place(ConductorGrid(conductor), gridNumber, position, heading);
}

// Runs before a car is set up. What the rev limiter, gear shift and clutch keep for this car is
// dropped first, so that a car set up again does not start with state from its last run. The
// surfaces are then selected for its race, and surfaces_clear ends that once the car is done.
void beforeCarSetup(const RaceOrganization* organization, dynamics::CarDynamics& car) {
    rev_limiter_forget_car(car);
    gear_shift_forget_car(car);
    clutch_forget(car);
    surfaces_select(organization);
}

// The writing half of a saved race's options. It covers the same five groups as
// optionsFromSavedRace, and an option added to one must be added to the other or the replay will
// run differently from the race.
void optionsInForce(SavedRaceOptions& options, const RaceOrganization& organization) {
    course_scale_to_saved_race(options, organization.course);
    saved_race_write_forcers(options, organization);
    car_multipliers_to_saved_race(options, organization);
    rev_limiter_to_saved_race(options, organization);
    gear_shift_to_saved_race(options, organization);
}

// A replay's race takes the saved race's options in the order the area lists them.
void optionsFromSavedRace(RaceOrganization& organization, const SavedRaceOptions& options) {
    // Handing over the saved options makes this the replay's choice; the one-argument form below
    // passes null instead.
    course_scale_choose(organization.course, &options);
    saved_race_read_course(organization, options);
    car_multipliers_from_saved_race(organization, options);
    rev_limiter_from_saved_race(organization, options);
    gear_shift_replay_start(organization, options);
}

// The array has room for three lines, so the mode's count must not exceed that. A count of 0
// leaves the array untouched.
int courseModeLines(const RaceOrganization& organization, float lapLength, float lines[3]) {
    const int n = course_mode_checkpoint_count(organization);
    for (int i = 0; i < n; ++i) lines[i] = course_mode_checkpoint(organization, i, lapLength);
    return n;
}

// The loaded course scaled with its choice; the road's wall queries and the mini map follow.
void applyCourseScale(RaceCourse& course, const CourseBlock& block, const CameraTrackSet& cameras) {
    course_scale_apply(&course, block, cameras);
    const CourseScale s = course_scale_of(block);
    // The course takes the ground factors x and z along with the cell size, so that its queries
    // match the geometry scaled just above.
    course.setScale(s.x, s.z, course_scale_cell_size(block));
}

// The lines name the block they came from, which is enough to find their scale without a race.
bool scaleRacingLines(DriverLines& lines) { return course_scale_transform(lines.block, lines); }

}  // namespace

void course_scale_choose(RaceCourse* course) { course_scale_choose(course, nullptr); }

// The multipliers are stored against the organisation, so the old ones are forgotten before the
// early return. Otherwise a replay or demo run on the same organisation would keep the last
// race's.
void car_multipliers_from_settings(RaceOrganization& organization, RaceInformation& information) {
    car_multipliers_forget(&organization);
    if (race_replay_or_demo(information)) return;
    const RaceCarMultipliers r = car_multipliers_with_decay(car_multipliers_settings_record(), challenge_car_decay_power());
    car_multipliers_store(organization, r, "the settings'");
}

// Sets the limiter in both cases, so a replay or demo overwrites an earlier race's choice with
// off. Only a setting of exactly 1 turns it on.
void rev_limiter_from_settings(RaceOrganization& organization, RaceInformation& information) {
    rev_limiter_set(organization, !race_replay_or_demo(information) && settings_rev_cut() == 1, "the settings'");
}

// A replay or demo gets flags 0 here and leaves the players' flags alone; optionsFromSavedRace
// gives a replay its own gear shift.
void gear_shift_race_start(RaceOrganization& organization, RaceInformation& information) {
    if (race_replay_or_demo(information)) {
        gear_shift_set(organization, 0, "the settings'");
        return;
    }
    const int flags = gear_shift_settings_flags();
    // The players' flags are held at 0 while the race takes its own and are put in place only
    // afterwards, so gear_shift_set does not run with the previous race's still standing.
    gear_shift_set_players_flags(0);
    gear_shift_set(organization, flags, "the settings'");
    gear_shift_set_players_flags(flags);
    // Bit 2 is the clutch mode and bit 4 adds the H-shifter, which is reported only along with the
    // clutch: flags 6 log both, 2 the clutch alone, and 4 by itself nothing.
    if (flags & 2) {
        gamePrintf("PC: gear shift: the clutch mode - the players' manual gearboxes worked by their clutch%s\n",
                   (flags & 4) ? ", their gears from their H-shifters" : "");
    }
}

int grid_car_count(int n) { return grid_car_count_of(n, settings_race_cars(), settings_race_cars_override()); }

void clutch_read_pedal(int player, RaceControls& controls, bool wheelFirst) { clutch_read_controls(player, controls, wheelFirst); }

// Only puts functions in place, and the wrappers find their race when called, so this can run at
// start-up before any race exists. It has to come before the first car is set up, or that car
// would miss the set-up hooks.
void installGameplayOptions() {
    new_game_install();
    dynamics::carSetGameplayMultiplier(carMultiplierOf);
    dynamics::CarChassisHooks chassis;
    chassis.surfaceFactor = surfaceResistance;
    chassis.gearShiftBegin = shiftBegin;
    chassis.gearShiftStep = shiftStep;
    chassis.gearShiftClutch = shiftClutch;
    chassis.gearShiftThrottle = shiftThrottle;
    chassis.rakeFix = rake_fix_apply;
    dynamics::carSetChassisHooks(chassis);
    // The services are returned by reference and filled in place, here and again below, while the
    // dynamics' hooks are gathered in a structure and handed over whole.
    conductorServices().gridPlace = gridPlaceOf;
    dynamics::carSetRevLimiter(revLimiterStep);
    dynamics::CarClutchHooks clutch;
    clutch.gearRequest = clutchGearRequest;
    clutch.input = clutchInput;
    clutch.engagement = clutchEngagement;
    clutch.shift = clutchShift;
    clutch.step = clutchStep;
    clutch.state = clutchState;
    clutch.torqueLimit = clutchTorque;
    dynamics::carSetClutchHooks(clutch);
    ConductorServices& conductor = conductorServices();
    conductor.raceLaps = race_laps;
    conductor.raceMinutes = race_minutes;
    conductor.courseMode = course_mode_kind;
    conductor.courseModeLines = courseModeLines;
    conductor.courseModeFinish = course_mode_finish;
    // The three belong together: before selects the race's surfaces, surfaceGrip is asked during
    // the car's set-up, and after clears the selection so it does not reach the next car.
    DynamicsConductor::CarSetupHooks setup;
    setup.before = beforeCarSetup;
    setup.after = surfaces_clear;
    setup.surfaceGrip = surface_override;
    DynamicsConductor::setCarSetupHooks(setup);
    kzqx_menu::kzmodeServices().sources.dayStep = challenge_next_day;
    // One hook writes the options into a saved race and the other takes them back for its replay.
    SavedRaceOptionHooks saved;
    saved.inForce = optionsInForce;
    saved.take = optionsFromSavedRace;
    savedRaceOptionsSetHooks(saved);
    RaceCourseScaleHooks scale;
    scale.apply = applyCourseScale;
    scale.push = course_scale_push_transform;
    scale.pop = course_scale_pop_transform;
    scale.distance = course_scale_distance;
    scale.lapRatio = course_scale_lap_ratio;
    RaceCourse::setScaleHooks(scale);
    // The environment map shares the course's push and pop, so its drawing is scaled as the course
    // is. Each push needs its pop.
    EnvmapScaleHooks envmapScale;
    envmapScale.push = course_scale_push_transform;
    envmapScale.pop = course_scale_pop_transform;
    envmapScale.largest = course_scale_max_factor;
    setEnvmapScaleHooks(envmapScale);
    carAi::setRacingLineScale(scaleRacingLines);
}
