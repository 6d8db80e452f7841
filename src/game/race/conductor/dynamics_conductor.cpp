/*
 * Runs a race's cars tick by tick. Set the organization first, since it fills the rule options;
 * initialize then builds the cars, places them and makes this conductor the one that the static
 * callbacks find. Each step runs the first half of the car stages, on worker threads where it can,
 * then resolves collisions, runs the second half and brings laps, clock, gaps and order up to
 * date. The pair arrays filled between cars feed the drivers, the slipstream and the overtaking
 * tracker. Snapshots copy a car out and put it back into a race with different addresses.
 */
#include "game/race/conductor/dynamics_conductor.h"

#include "base/log/service_hooks.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/dynamics/car_aero.h"
#include "game/dynamics/car_ai.h"
#include "game/dynamics/car_chassis.h"
#include "game/dynamics/car_controls.h"
#include "game/dynamics/car_driver.h"
#include "game/dynamics/car_engine_stage.h"
#include "game/dynamics/car_feedback.h"
#include "game/dynamics/car_gearbox_kinds.h"
#include "game/dynamics/car_hybrid.h"
#include "game/dynamics/car_pod.h"
#include "game/dynamics/car_race_start.h"
#include "game/dynamics/car_race_states.h"
#include "game/dynamics/car_readouts.h"
#include "game/dynamics/car_sound_levels.h"
#include "game/dynamics/car_suspension.h"
#include "game/dynamics/car_tyres.h"
#include "game/dynamics/course_data.h"
#include "game/dynamics/wheel_effect.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/vu_math.h"
#include "game/race/conductor/physics_workers.h"
#include "game/race/conductor/pod_rules.h"
#include "game/race/conductor/replay_sync.h"
#include "game/race/course/race_course.h"
#include "game/race/setup/race_organization.h"

using namespace dynamics;

namespace {

// The stages receive their context as a bare void pointer, so it must have been stored as a
// CarRaceContext pointer. That is why step converts this to the base before it fills the table;
// storing the derived pointer could give a wrong address.
const CarRaceContext& ctx(void* c) { return *static_cast<const CarRaceContext*>(c); }

void stageHybridFrameReset(CarDynamics& car, void*) { carHybridFrameReset(car); }
void stagePodFace(CarDynamics& car, void* c) { carPodFaceStep(car, ctx(c)); }
void stagePodSit(CarDynamics& car, void*) { carPodSitStep(car); }
void stageEngine(CarDynamics& car, void* c) { carEngineStep(car, ctx(c)); }
void stageControls(CarDynamics& car, void* c) { carControlsStep(car, *static_cast<CarRaceContext*>(c)); }
void stageSteerWheels(CarDynamics& car, void*) { carSteerWheels(car); }
void stageTyreForces(CarDynamics& car, void* c) { carTyreForces(car, ctx(c)); }
void stageDynamics(CarDynamics& car, void* c) { carDynamicsStep(car, ctx(c)); }
void stageBrakeHeat(CarDynamics& car, void*) { carBrakeHeatStep(car); }
void stagePostStep(CarDynamics& car, void* c) { carDynamicsPostStep(car, *static_cast<CarRaceContext*>(c)); }
void stageSavePrevious(CarDynamics& car, void*) { carDynamicsSavePrevious(car); }
void stageApplyControls(CarDynamics& car, void* c) { carApplyControls(car, ctx(c)); }
void stageActiveWing(CarDynamics& car, void*) { carActiveWingStep(car); }
void stageClearFrameEvents(CarDynamics& car, void*) { carClearFrameEvents(car); }
void stageTyreWear(CarDynamics& car, void* c) { carTyreWearStep(car, ctx(c)); }
void stageCourseOut(CarDynamics& car, void* c) { carCourseOutCheck(car, ctx(c)); }
void stageWheelEffects(CarDynamics& car, void* c) { carWheelEffectsStep(car, *static_cast<CarRaceContext*>(c)); }

const CourseRoadView kNoRoad{};

// The conductor of the running race answers the cars' lap-time query; one race runs at a time.
std::atomic<const DynamicsConductor*> gQueried{nullptr};

// Answers only for this conductor's link and for a car index in range; otherwise the caller gets
// kNoLapTime, as it does when no race runs.
uint32_t lapTimeQuery(RaceLink link, int i) {
    const DynamicsConductor* c = gQueried.load();
    if (!c || link != DynamicsConductor::kConductorLink || i < 0 || i >= c->count) return kNoLapTime;
    return c->currentLapTime(i);
}

// The collisions report each contact of a car; they run on the thread that steps the race.
std::atomic<DynamicsConductor*> gContacted{nullptr};

// The computer drivers find the running race through their conductor link.
const CarRaceContext* raceQuery(RaceLink link) {
    const DynamicsConductor* c = gQueried.load();
    return c && link == DynamicsConductor::kConductorLink ? c : nullptr;
}

DynamicsConductor::CarSetupHooks gCarSetupHooks;
const DynamicsConductor::CarSetupHooks kCarSetupStandIns{};
const service_hook kCarSetupHookNames[] = {
    KZ8_SERVICE_HOOK(DynamicsConductor::CarSetupHooks, before, "race.conductor.carSetupBefore"),
    KZ8_SERVICE_HOOK(DynamicsConductor::CarSetupHooks, after, "race.conductor.carSetupAfter"),
    KZ8_SERVICE_HOOK(DynamicsConductor::CarSetupHooks, surfaceGrip, "race.conductor.surfaceGrip"),
};
const bool gCarSetupHooksListed = service_hooks_listed<gCarSetupHooks>(&kCarSetupStandIns, kCarSetupHookNames);

}  // namespace

// A contact counts only if the car is the very object this conductor holds at that index.
// Comparing addresses keeps out a car of another owner that happens to carry the same index.
void DynamicsConductor::carContact(CarDynamics& car, int kind, int index, float impulse) {
    DynamicsConductor* c = gContacted.load();
    if (!c) return;
    const int i = car.carIndex;
    if (i >= c->count || &c->car(i) != &car) return;
    // Contacts between cars are scaled down, so an impulse of 30000 is reported as 2.0, while
    // walls and objects report the plain impulse. The foul threshold and the contact sound work on
    // this value.
    const float strength = kind == 1 ? std::fabs(impulse) / 15000.0f : std::fabs(impulse);
    // Several contacts in one tick count once, because the last wall tick is compared with the
    // current one first.
    if (kind == 0 && i == 0 && car.driverKind == 0 && car.raceState == 0 && c->playerWallLast_ != c->steps_) {
        // A new touch begins when the previous tick had no wall contact. Contacts on ticks 10, 11,
        // 12 and 20 make 2 touches and 4 ticks. The test for 0 covers a contact on tick 1, which
        // would otherwise look like the continuation of a touch on tick 0.
        if (c->playerWallLast_ + 1 != c->steps_ || c->playerWallLast_ == 0) ++c->playerWallTouches;
        ++c->playerWallTicks;
        c->playerWallLast_ = c->steps_;
    }
    c->onContact(i, kind, index, strength);
    carPodOnContact(car, kind, index);
    conductorServices().contactSound(car, kind, index, strength);
}

const RaceOrganization* DynamicsConductor::organizationOf(const CarDynamics& car) {
    const DynamicsConductor* c = gQueried.load();
    if (!c) return nullptr;
    const int i = car.carIndex;
    if (i >= c->count || &c->car(i) != &car) return nullptr;
    return c->organization;
}

const RaceOrganization* DynamicsConductor::runningOrganization() {
    const DynamicsConductor* c = gQueried.load();
    return c ? c->organization : nullptr;
}

const DynamicsConductor* DynamicsConductor::running() { return gQueried.load(); }

void DynamicsConductor::setCarSetupHooks(const CarSetupHooks& hooks) { gCarSetupHooks = hooks; }

float DynamicsConductor::runningPlaybackRate() {
    const DynamicsConductor* c = gQueried.load();
    return c ? c->playbackRate : 1.0f;
}

DynamicsConductor::~DynamicsConductor() {
    // The pointers are cleared only if they still name this conductor, so destroying an old one
    // leaves a newer race registered. The exchange overwrites its expected value on failure, hence
    // a separate local for each.
    const DynamicsConductor* self = this;
    gQueried.compare_exchange_strong(self, nullptr);
    DynamicsConductor* contacted = this;
    gContacted.compare_exchange_strong(contacted, nullptr);
}

bool DynamicsConductor::raceComplete(int i) const {
    if (i < 0 || i >= count) return false;
    CarRaceFacts facts;
    facts.timeLimitMinutes = options.timeLimit;
    // The race clock counts in thirds of a millisecond: 180000 counts are 60000 ms.
    facts.raceClockMs = raceClock / 3;
    facts.lapCount = lapCount();
    facts.courseLength = courseLength();
    return carRaceComplete(cars[i], facts);
}

CarStageTable DynamicsConductor::defaultStages() {
    // One slot a line, in the order the stages run; a null slot is skipped.
    CarStageTable t{};
    t.stage[kStageSavePrevious] = stageSavePrevious;
    t.stage[kStageHybridFrameReset] = stageHybridFrameReset;
    t.stage[kStagePodFace] = stagePodFace;
    t.stage[kStageEngine] = stageEngine;
    t.stage[kStageControls] = stageControls;
    t.stage[kStagePodSit] = stagePodSit;
    t.stage[kStageSteerWheels] = stageSteerWheels;
    t.stage[kStageTyreForces] = stageTyreForces;
    t.stage[kStageApplyControls] = stageApplyControls;
    t.stage[kStageDynamics] = stageDynamics;
    t.stage[kStageBrakeHeat] = stageBrakeHeat;
    t.stage[kStageClearFrameEvents] = stageClearFrameEvents;
    t.stage[kStageActiveWing] = stageActiveWing;
    t.stage[kStagePostStep] = stagePostStep;
    t.stage[kStageTyreWear] = stageTyreWear;
    t.stage[kStageCourseOutCheck] = stageCourseOut;
    t.stage[kStageWheelEffects] = stageWheelEffects;
    return t;
}

// All the tables start at zero, so a car that has not been set up has no speed, links or flags.
// The tracker keeps a pointer to gapLaps, which must therefore live as long as it does. A place of
// -1 in the order is open, and step fills such places.
DynamicsConductor::DynamicsConductor() : stages_(defaultStages()) {
    std::memset(static_cast<void*>(cars), 0, sizeof cars);
    std::memset(pairSlipstream, 0, sizeof pairSlipstream);
    std::memset(pairZone, 0, sizeof pairZone);
    std::memset(gapLaps, 0, sizeof gapLaps);
    std::memset(gapDistance, 0, sizeof gapDistance);
    std::memset(sectorPassing, 0, sizeof sectorPassing);
    pairTracker.link(gapLaps);
    pairTracker.reset();
    collisionWorldInit(collisionWorld, cars, 0, CourseRoadView{});
    for (auto& o : order) o = -1;
    carSpeedCurveFromGlobals(rollingCurve_);
}

void DynamicsConductor::postEvent(int type, intptr_t value, int framesToLive) {
    if (organization) organization->postEvent(type, value, framesToLive);
}

// Only layout 2 looks at the four-wheel-drive type: with it, type 3 gives 3 and type 1 falls to
// the default 2. Layout 1 gives 1 whatever the type, and other layouts give 0.
int DynamicsConductor::driveCode(int layout, int type4WD) {
    if (layout == 1) return 1;
    if (layout != 2) return 0;
    switch (type4WD) {
    case 0: return 1;
    case 3: return 3;
    case 5: return 0;
    default: return 2;
    }
}

// The row's rules come first, because the services then receive its laps and minutes and may
// replace them. Without a row the options keep what they held. A null organization changes nothing
// but the pointer.
void DynamicsConductor::setOrganization(RaceOrganization* o) {
    organization = o;
    if (!o) return;
    const ConductorServices& s = conductorServices();
    s.ruleOptions(*o, options);
    options.tyreWearMode = options.twMaxTireWear != 0 ? 4 : 0;
    options.laps = uint8_t(s.raceLaps(*o, options.laps));
    options.timeLimit = uint16_t(s.raceMinutes(*o, options.timeLimit));
    // These races have no limit by laps or by time, whatever the rules or services gave.
    if (o->noDisplay || o->unranked) {
        options.laps = 0;
        options.timeLimit = 0;
    }
}

float DynamicsConductor::courseLength() const { return course ? course->length() : 0.0f; }

const CourseRoadView& DynamicsConductor::road() const { return course ? course->road() : kNoRoad; }

float DynamicsConductor::courseDistanceOf(const CarDynamics& c) const {
    if (!course) return 0.0f;
    // A car beside the road keeps the distance it had: a distance of 0 there would count a lap
    // (or a lap backwards) and send its driver towards the start line.
    float d = c.courseDistance;
    course->locateOnRoad(c.position[0], -c.position[1], c.roadSection, d);
    return d;
}

float DynamicsConductor::courseDistanceOfCar(int i) const { return courseDistanceOf(cars[i]); }

// Rolling starts take their places on the computer cars' line, as the grid does (line 0 is
// never driven; a course without line 6 falls back to its lines 1 and 2).
int DynamicsConductor::lineSample(float distance, float position[3], float& heading, int32_t& section) const {
    return lineSampleOn(kComputerLine, distance, position, heading, section);
}

// A negative distance counts back from the end of the lap: -400 on a 5000 m course samples at 4600
// m. The result is -1 for such a place before the line, 1 for one after it, and 0 when the line
// gives no sample, in which case position is left alone.
int DynamicsConductor::lineSampleOn(int line, float distance, float position[3], float& heading, int32_t& section) const {
    const float length = courseLength();
    const int sign = distance < 0.0f ? -1 : 1;
    float d = distance < 0.0f ? length + distance : distance;
    // The last 20 m of the lap can't be sampled, so -10 on a 5000 m course gives 4980 m. The inner
    // max keeps the range valid on a course shorter than that.
    d = std::clamp(d, 0.0f, std::max(0.0f, length - 20.0f));
    LinePosition at;
    if (!carAi::lineSample(driverLines, line, d, true, at, section, heading)) return 0;
    position[0] = at.x;
    position[1] = at.y;
    position[2] = at.height;
    return sign;
}

bool DynamicsConductor::pitStart(int car, float position[3], float& heading, int32_t& section) const {
    float rotation[3];
    if (!courseStartPosition(driverLines, car, position, rotation, section)) return false;
    heading = rotation[2];
    return true;
}

void DynamicsConductor::contactFlags(const CarDynamics& c, bool& front, bool& rear) const {
    front = collisionFrontContact(collisionWorld, c.carIndex);
    rear = collisionRearContact(collisionWorld, c.carIndex);
}

int DynamicsConductor::inputWheelKind(const CarDynamics& c) const {
    const RaceEntryCar* e = organization ? organization->entry(c.carIndex) : nullptr;
    return e && e->input ? e->input->wheelKind() : 0;
}

int DynamicsConductor::startCountdown() const { return organization ? organization->countdownFrames : 0; }

float DynamicsConductor::effectRandom() {
    // The graphics library's generator, stepped on the race's own register.
    effectRandom_ = vu_random_step(effectRandom_);
    return vu_bits_float(effectRandom_) - 1.0f;
}

// Only the priority is wanted here; the index of the rival is dropped.
int DynamicsConductor::rivalRelation(const CarDynamics& c) const {
    int rival = -1;
    return pairTracker.strongest(c.carIndex, std::clamp(count, 0, kConductorCars), rival);
}

int DynamicsConductor::podStopArea(float& start, float& length) const { return ::podStopArea(*this, start, length); }

int DynamicsConductor::podStopsOwed(const CarDynamics& c) const { return ::podStopsOwed(*this, c.carIndex); }

int DynamicsConductor::podSetStopTarget(const CarDynamics& c, float x, float y, float distance) const {
    return ::podSetStopTarget(*this, c.carIndex, x, y, distance);
}

int DynamicsConductor::podStopTarget(const CarDynamics& c, float& x, float& y, float& distance) const {
    return ::podStopTarget(*this, c.carIndex, x, y, distance);
}

void DynamicsConductor::emitWheelEffect(const WheelEffect& effect) {
    if (course) course->emitWheelEffect(effect);
}

int DynamicsConductor::lapRecordIndex(int i, int) const { return cars[i].workBytes[1]; }

void DynamicsConductor::collide() {
    // Walls only: the cars pass through each other.
    gatherCarStates(collisionWorld);
    for (int i = 0; i < collisionWorld.count; ++i) collisionResolveAlone(collisionWorld, i);
    scatterCarStates(collisionWorld);
}

void DynamicsConductor::collideAll() {
    gatherCarStates(collisionWorld);
    collisionResolve(collisionWorld);
    scatterCarStates(collisionWorld);
}

// The defaults for a race that doesn't choose for itself: transmission mode 0, driver kind 2 and
// contact kind 1, as initialize hands them to the car's set-up.
void DynamicsConductor::entrySetup(int i, int& value, int& driverA, int& driverB, int& flag) {
    const RaceEntryCar* e = organization ? organization->entry(i) : nullptr;
    value = e ? e->setupValue2 : 0;
    driverA = 0;
    driverB = 2;
    flag = 1;
}

void DynamicsConductor::startPlacement(int, int&, float&, float& speed) {
    if (options.launchSpeed > 0) speed = float(options.launchSpeed);
}

// A record number out of range falls back to record 0. A course without its own record gets the
// built-in one for its surface, and the unknown surface 255 is treated as 0.
const uint8_t* DynamicsConductor::startParams(int surface, int n) const {
    const uint32_t record = n >= 0 && n < int(course::kStartParamCount) ? uint32_t(n) : 0;
    const uint8_t* own = course && course->loaded() ? courseStartParams(course->block(), record) : nullptr;
    return own ? own : carAiBuiltInSkill(surface == 255 ? 0 : surface);
}

// Both bytes must be set, otherwise the outputs stay untouched and the caller goes on to its next
// choice. Bytes of 40 and 30 give 400 m before the line at 150 km/h.
bool DynamicsConductor::rollingStartOf(const uint8_t* record, float& distance, float& speed) {
    if (!record || record[25] == 0 || record[26] == 0) return false;
    distance = -10.0f * float(record[25]);
    speed = 5.0f * float(record[26]);
    return true;
}

// Three sources are tried in order, and kind records which one won: 2 for the race's options, 3
// for the course's start record, 4 for the corner search. initialize uses the same numbers to
// choose the text it prints.
void DynamicsConductor::gridPlacement(int, int& kind, float& distance, float& speed) {
    if (options.launchPoint < 0 && options.launchSpeed > 0) {
        kind = 2;
        distance = float(options.launchPoint);
        speed = float(options.launchSpeed);
        return;
    }
    if (rollingStartOf(startParams(surface(), 0), distance, speed)) {
        kind = 3;
        return;
    }
    // Driven on the racing line from just before the last corner that lies that far before the
    // line, at the speed its driver would take into it (the set-up gives it); both distances grow
    // with a scaled course's lap.
    const float r = course ? course->lapRatio() : 1.0f;
    // On tarmac with a lap ratio of 1.5 the search goes 600 m back for corners of radius 525 m.
    const float before = (isDirt() ? -300.0f : -400.0f) * r;
    const float radius = (isDirt() ? 200.0f : 350.0f) * r;
    kind = 4;
    distance = carAi::cornerEntryBefore(driverLines, before, radius) - 5.0f;
    speed = 0.0f;
}

void DynamicsConductor::beginStart(int) {
    tyre_sound_setup();
    if (setupCatchUp(options)) {
        // The gains are percentages, so 15 becomes 0.15. The first threshold is used as it is and
        // the second is held in tens: 30 means 300.
        catchUp.slowGain = float(options.fastEnemyRestrainMax) / 100.0f;
        catchUp.slowStart = float(options.fastEnemyRestrainThreshold1);
        catchUp.slowEnd = 10.0f * float(options.fastEnemyRestrainThreshold2);
        catchUp.boostGain = float(options.slowEnemyBoostMax) / 100.0f;
        catchUp.boostStart = float(options.slowEnemyBoostThreshold1);
        catchUp.boostEnd = 10.0f * float(options.slowEnemyBoostThreshold2);
        // A volume of 0 means unset and counts as 100, or a scale of 1.0; without this a blank
        // rule would stop time.
        timeScaleMul = float(options.enemyDtMasterVolume ? options.enemyDtMasterVolume : 100) / 100.0f;
    } else {
        catchUp = CatchUpParams{};
        timeScaleMul = 1.0f;
    }
    const int wear = setupTyreWear(options);
    const TyreWearRules rules{options.twMaxTireWear,     options.twMaxTireGripDown,     options.twPitTireGripDown,
                              options.twInitialTireWear, options.twInitialTireGripDown, options.twTerminalTireWear,
                              options.twTerminalTireGripDown, options.twGoodTireWear,   options.twGoodTireGripDown};
    // Dirt courses run without tyre wear even when the rules ask for it.
    tyreWearSettingsFromRules(tyreWearParams, rules, wear != 0 && !isDirt());
    raceClock = 0;
    // Restarting from a fixed value gives the wheel effects the same random sequence at each
    // start.
    effectRandom_ = kEffectRandomStart;
    for (auto& s : sectorPassing) {
        s.highestLap = -1;
        s.count = 0;
        s.reported = 0;
        for (auto& t : s.time) t = kNoLapTime;
        std::memset(s.car, 0, sizeof s.car);
    }
    playbackRate = 1.0f;
}

// Runs once the cars stand in their places, as the order, the gaps and the collision world are all
// built from them. fillGaps has to follow the clears, which would wipe its results.
void DynamicsConductor::endStart(int) {
    resetOrder();
    sortOrder();
    std::memset(pairSlipstream, 0, sizeof pairSlipstream);
    std::memset(pairZone, 0, sizeof pairZone);
    std::memset(gapLaps, 0, sizeof gapLaps);
    std::memset(gapDistance, 0, sizeof gapDistance);
    fillGaps();
    pairTracker.reset();
    collisionWorldInit(collisionWorld, cars, count, road());
    gatherCarStates(collisionWorld);
    if (organization) organization->recordPlace = -2;
}

void DynamicsConductor::initialize(int mode) {
    startMode_ = uint8_t(mode);
    course = organization ? organization->course : nullptr;
    const ConductorServices& s = conductorServices();
    courseSurface_ = organization ? uint8_t(s.courseKind(*organization)) : 0;
    endDelay = 0;
    pairTracker.link(gapLaps);
    // The conductor registers itself before any car is set up, so that a lookup made during the
    // set-up already finds this race.
    gQueried.store(this);
    carSetConductorQuery(lapTimeQuery);
    carAi::setRaceQuery(raceQuery);
    gContacted.store(this);
    collisionSetContactHook(carContact);
    carSpeedCurveFromGlobals(rollingCurve_);
    driverLines = DriverLines{};
    // The lines were emptied just above, so a course that isn't loaded leaves none from the race
    // before.
    if (course && course->loaded()) {
        carAi::attachRacingLines(driverLines, course->block(), course->road());
        carAi::prepareRacingLines(driverLines);
    }
    courseMode_ = organization ? s.courseMode(*organization) : 0;
    courseModeLines_ = organization ? std::clamp(s.courseModeLines(*organization, courseLength(), courseModeLine_), 0, 3) : 0;
    // Run to the course mode's lines, a race has no lap count: its first finish ends it.
    if (courseModeLines_ > 0) options.laps = 0;
    if (organization) s.courseModeFinish(*organization, ownFinishDistance(), courseLength());
    beginStart(1);
    count = std::clamp(count, 0, kConductorCars);
    for (int i = 0; i < count; ++i) {
        CarDynamics& c = cars[i];
        carDynamicsInit(c, kConductorLink, kOrganizationLink, carLink(i));
        const RaceEntryCar* e = organization ? organization->entry(i) : nullptr;
        int value = 0, transmission = 0, driverKind = 1, contact = 0;
        entrySetup(i, value, transmission, driverKind, contact);
        CarSpec spec{};
        // A refused car keeps its slot, so the indices of the cars after it still match their
        // entries. It is frozen and taken out of contacts, and the remaining set-up is skipped for
        // it.
        if (!e || !s.entrySpec(*e, value, surface(), spec)) {
            gamePrintf("PC: race car %d has no car build sheet; it stays where it is\n", i);
            c.carIndex = uint8_t(i);
            c.driverKind = uint8_t(driverKind);
            c.noCollision = 1;
            c.frozen = 1;
            continue;
        }
        CarSetupArgs a;
        a.spec = &spec;
        a.driverKind = driverKind;
        a.transmissionMode = transmission;
        a.contactKind = contact;
        a.carIndex = i;
        if (organization) s.gridPlace(*this, *organization, e->startNumber, a.position, a.heading);
        // Zeros stand for a plain standing start from the grid place; startPlacement changes only
        // what its kind of race needs.
        int kind = 0;
        float distance = 0.0f, speed = 0.0f;
        startPlacement(i, kind, distance, speed);
        a.startKind = kind;
        a.lineDistance = distance;
        a.startSpeedKmh = int(speed);
        a.condition = s.entryCondition(*e);
        a.wheelMode = e->wheelMode;
        a.aidsAllowed = e->aidsAllowed;
        a.tractionAllowed = e->tractionAllowed;
        a.gridOrder = e->startNumber;
        const uint8_t* skill[4] = {options.enemySkillA, options.enemySkillB, options.enemySkillC, options.enemySkillC2};
        // The first index is the skill set, the second the drive layout in the order of the rule
        // columns: RWD, FWD, 4WD, GTR.
        for (int v = 0; v < 4; ++v) {
            for (int k = 0; k < 4; ++k) a.aiSkill[v][k] = skill[v][k];
        }
        CarParamsRace paramsRace;
        paramsRace.surfaceGripOverride = gCarSetupHooks.surfaceGrip;
        a.paramsRace = &paramsRace;
        // The two hooks bracket the set-up and either may be null. The first learns the race and
        // the car, the second gets nothing, so what it needs must be kept from the first.
        if (gCarSetupHooks.before) gCarSetupHooks.before(organization, c);
        carDynamicsSetup(c, a, *this);
        if (gCarSetupHooks.after) gCarSetupHooks.after();
        c.gearFlags[0] = (spec.gearPart != 19 || spec.gearboxType == kGearboxSingle || spec.layout == 3) ? 1 : 0;
        c.gearFlags[1] = 1;
        c.tripDistance = 0.0f;
        // With both distances equal, the first tick sees no jump from an old distance to the
        // starting place.
        c.courseDistancePrev = c.courseDistance;
        // The range check also guards the index into the texts, which run from kind 2 to kind 4.
        if (i == 0 && kind >= 2 && kind <= 4) {
            static const char* const kFrom[] = {"from the race's options", "from the course's start record",
                                                "into the last corner before it"};
            gamePrintf("PC: race: car 0 starts rolling %d m before the line at %d km/h, %s\n", int(std::lround(-distance)),
                       int(std::lround(c.speed * 3.6f)), kFrom[kind - 2]);
        }
    }
    endStart(1);
    car0Controls = RaceControls{};
    playerWallTouches = playerWallTicks = 0;
    playerWallsTold = false;
    // Both return to zero together, because a last wall tick of 0 means that no wall has been
    // touched yet.
    steps_ = playerWallLast_ = 0;
    replay_sync_start(*this);
}

// With extra set, car 0 is left out of the stages, and the clock, the order, the gaps and the
// slipstream pass stay as they are.
void DynamicsConductor::step(int extra) {
    ++steps_;
    const int first = extra ? 1 : 0;
    const int n = std::clamp(count, 0, kConductorCars);
    // A car that joined the running race (a live ghost) takes the first open place.
    for (int p = 0; p < n; ++p) {
        // With two cars and an order of 0 and -1, car 1 is found nowhere in the order and takes
        // the second place, so its race position becomes 2.
        if (order[p] >= 0) continue;
        for (int i = 0; i < n; ++i) {
            if (std::find(order, order + n, i) == order + n) {
                order[p] = i;
                cars[i].racePosition = uint8_t(p + 1);
                break;
            }
        }
    }
    bool stepped = true;
    if (startMode_ != 0) {
        bool anyWrapped = false;
        for (int i = 0; i < n; ++i) {
            // The phase decides on which ticks the physics run. At rate 0.5 it goes from 0 to
            // -0.5, wraps to 0.5 and steps; the next tick brings it to 0, which is not below zero,
            // so nothing steps. The cars thus move on every second tick. At rate 1 it wraps every
            // time. Start mode 0 skips all this and steps each tick.
            cars[i].phase -= playbackRate;
            if (cars[i].phase < 0.0f) anyWrapped = true;
        }
        if (playbackRate < 1.0f && n > 0) {
            // Slowed down, every car steps on the ticks car 0 does.
            const bool wrapped = cars[0].phase < 0.0f;
            for (int i = 0; i < n; ++i) {
                if (wrapped) cars[i].phase += 1.0f;
            }
            stepped = wrapped;
        } else {
            for (int i = 0; i < n; ++i) {
                if (cars[i].phase < 0.0f) cars[i].phase += 1.0f;
            }
            // One wrapped car is enough: the stages below run for the whole list, not car by car.
            stepped = anyWrapped;
        }
    }
    if (stepped) {
        if (n > first) {
            CarDynamics* list[kConductorCars];
            for (int i = first; i < n; ++i) list[i - first] = &cars[i];
            const int m = n - first;
            // A copy is changed, so the stored table keeps its own context and can be used again
            // next tick. Collisions are removed from it because they are resolved here, between
            // the two halves.
            CarStageTable table = stages_;
            if (!table.context) table.context = static_cast<CarRaceContext*>(this);
            table.collisions = nullptr;
            // When the work can't be shared out, the same first half runs on this thread. Both
            // ways must be finished before the collisions, which need the new state of all the
            // cars.
            if (!stepCarsParallel(first, n, table)) carRunFirstHalf(list, m, table);
            // A ghost that joined the running race moves and touches from its first tick.
            if (collisionWorld.count < n) collisionWorldGrow(collisionWorld, cars, n);
            if (!extra) {
                collide();
            } else {
                // The states of all cars are gathered, but the resolving begins after car 0, which
                // took no part in this step.
                gatherCarStates(collisionWorld);
                for (int i = first; i < collisionWorld.count; ++i) collisionResolveAlone(collisionWorld, i);
                scatterCarStates(collisionWorld);
            }
            carRunSecondHalf(list, m, table);
            if (!extra) pairSlipstreamPass();
        }
        if (!extra) afterCarStages();
        for (int p = first; p < n; ++p) {
            if (order[p] >= 0 && order[p] < n) lapUpdate(order[p]);
        }
        if (!extra) {
            afterLapUpdate();
            advanceClock();
            fillGaps();
            sortOrder();
        }
        catchUpAcross();
        // Each car's vibration and force-feedback bytes go back to its input.
        for (int i = first; i < n; ++i) {
            const RaceEntryCar* e = organization ? organization->entry(i) : nullptr;
            if (e && e->input) e->input->setActuators(cars[i].actuators);
        }
        // Left out of an extra step, since car 0 read no controls in it.
        if (!extra) replay_sync_frame(*this);
    }
    // Counts ticks, not physics steps, so it also runs down while playback is slowed. A delay of 3
    // posts the event on the third tick, and 0 means that none is pending.
    if (endDelay != 0) {
        if (--endDelay == 0) postEvent(1, 0, 0);
    }
    // This lies outside the stepped block, so slipstream time is counted in ticks. On a tick
    // without a step it uses the shares and zones of the last one.
    pairTracker.update(pairSlipstream, pairZone, n);
}

namespace {

// Two cars form a pair when both take part in contacts, share the special-area bit and are within
// 100 m of each other and 5 m above each one's height.
bool formPair(const CarDynamics& a, const CarDynamics& b) {
    if (a.noCollision || b.noCollision) return false;
    if ((a.raceFlags ^ b.raceFlags) & kRaceFlagSpecialArea) return false;
    float d2 = 0.0f;
    for (int k = 0; k < 3; ++k) d2 += (b.position[k] - a.position[k]) * (b.position[k] - a.position[k]);
    // Squared distances are compared to save the root. Written as a negated test, it also turns
    // away a position that is not a number.
    if (!(d2 <= 100.0f * 100.0f)) return false;
    const float up = b.position[2] - a.position[2];
    // The height of whichever car is lower sets the limit: above a car 1.3 m high, the other may
    // be up to 6.3 m.
    return up <= a.params.height + 5.0f && -up <= b.params.height + 5.0f;
}

// Car `behind`'s share of car `ahead`'s slipstream, from its offsets along and across `ahead`'s heading.
float slipShare(const CarDynamics& behind, const CarDynamics& ahead) {
    float along = 0.0f, across = 0.0f;
    for (int k = 0; k < 3; ++k) {
        // The offset is taken from the car ahead, so a car 10 m behind it has an along of -10.
        const float d = behind.position[k] - ahead.position[k];
        along += d * ahead.rotation[0][k];
        across += d * ahead.rotation[1][k];
    }
    return carSlipstreamShare(ahead.speed, ahead.params.width, along, across);
}

// Car `self`'s view of car `other` for its driver: where the other is, and how fast it closes on
// a car ahead of it within 20 m. Returns the other's zone code, 0 beyond 50 m.
uint8_t driverAwareness(CarDynamics& self, const CarDynamics& other) {
    float along = 0.0f, across = 0.0f, d2 = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float d = other.position[k] - self.position[k];
        along += d * self.rotation[0][k];
        across += d * self.rotation[1][k];
        d2 += d * d;
    }
    const float distance = std::sqrt(d2);
    // Offsets run between car centres, and the reach is the centre distance at which the bodies
    // would touch. With a front of 2.2 m and a rear of 2.1 m it is 4.3 m, so an along of 14.3 m
    // leaves a gap of 10 m.
    const float reachAhead = self.params.bodyFront + other.params.bodyRear;
    const float reachBehind = self.params.bodyRear + other.params.bodyFront;
    const float width = 0.5f * (self.params.width + other.params.width);
    // The neighbour is marked for any formed pair, even beyond the 50 m at which the zone code
    // becomes 0.
    carAi::markNeighbour(self, distance, along, across, reachAhead, reachBehind, width);
    const uint8_t zone = distance > 50.0f ? 0 : carPairZone(along, across, reachAhead, reachBehind, width);
    // A player still driving their own race gets no danger mark; once the race state changes, the
    // computer driver may need it.
    if (!(distance < 20.0f) || (self.driverKind == 0 && self.raceState == 0)) return zone;
    const float gap = along - reachAhead;
    if (!(gap > 0.0f) || std::fabs(across) > width) return zone;
    float closing = 0.0f;
    for (int k = 0; k < 2; ++k) {
        // Each velocity is multiplied by its car's own time scale, because cars can run at
        // different rates and the true change of the gap depends on both. At 50 m/s behind a car
        // at 40 m/s, closing is -10 and the danger is marked with 10. Height is ignored.
        closing += (other.velocity[k] * other.timeScale - self.velocity[k] * self.timeScale) * self.rotation[0][k];
    }
    if (closing < 0.0f) carAi::markDanger(self, gap, -closing);
    return zone;
}

}  // namespace

void DynamicsConductor::pairSlipstreamPass() {
    const int n = std::clamp(count, 0, kConductorCars);
    // All marks are cleared before the first pair is looked at, since each pair marks both of its
    // cars. Clearing inside the pair loop would lose marks made by earlier pairs.
    for (int i = 0; i < n; ++i) carAi::clearNeighbours(cars[i]);
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            // Each pair is tested once and written in both directions. Cars that form no pair get
            // zeros, which removes what the last step left there.
            const bool pair = formPair(cars[i], cars[j]);
            pairZone[i][j] = pair ? driverAwareness(cars[i], cars[j]) : 0;
            pairZone[j][i] = pair ? driverAwareness(cars[j], cars[i]) : 0;
            pairSlipstream[i][j] = pair ? slipShare(cars[i], cars[j]) : 0.0f;
            pairSlipstream[j][i] = pair ? slipShare(cars[j], cars[i]) : 0.0f;
        }
    }
    for (int i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (int j = 0; j < n; ++j) sum += pairSlipstream[i][j];
        // Shares from several cars add up but stop at full effect: 0.7 and 0.6 give 1.0. A car's
        // share of itself stays at the zero it was cleared to.
        cars[i].slipstreamAmount = std::min(1.0f, sum);
    }
}

namespace {

// Lives on the stack of stepCarsParallel, so its pointers hold only until that call returns.
struct ParallelStep {
    DynamicsConductor* conductor;
    const CarStageTable* table;
};

void stepOneCar(void* context, int i) {
    const ParallelStep& job = *static_cast<const ParallelStep*>(context);
    carRunFirstHalf(job.conductor->car(i), *job.table);
}

}  // namespace

// False means that nothing has been stepped and the caller must run the first half itself. That
// happens with fewer than two cars, without workers, with a car that carries another organization
// link, or when more than one car reads an input.
bool DynamicsConductor::stepCarsParallel(int start, int end, const CarStageTable& table) {
    if (end - start < 2 || !physics_workers_available()) return false;
    int inputs = 0;
    for (int i = start; i < end; ++i) {
        if (cars[i].organization != kOrganizationLink) return false;
        const RaceEntryCar* e = organization ? organization->entry(i) : nullptr;
        // Only one thread may read a race input and its recorder in a tick.
        const bool reads = e && (e->information.inputId == 256 || e->information.inputId == 1 || (e->input && e->input->inUse()));
        if (reads && ++inputs > 1) return false;
    }
    dynamics::cvtConstantsConvert();  // once, before the workers read them
    dynamics::ffbConstantsConvert();
    ParallelStep job{this, &table};
    physics_parallel_for(stepOneCar, &job, start, end);
    return true;
}

void DynamicsConductor::readControls(CarDynamics& c, RaceControls& out) {
    // The controls are cleared first, so a car without an entry or input gets neutral ones rather
    // than those of the last tick.
    out = RaceControls{};
    RaceEntryCar* e = organization && c.carIndex < count ? organization->entry(c.carIndex) : nullptr;
    if (!e || !e->input) return;
    e->input->read(out);
    // Only car 0's step writes it; the replay check reads it after the workers are done.
    if (c.carIndex == 0) car0Controls = out;
    // Cars taken out of contacts are driven as usual, but their controls are not reported.
    if (c.noCollision == 0) onCarControls(e->input, out);
}

// Copies only the leading kCarSnapshotBytes of the car. The collision part is zeroed before
// saving, because restoreCarSnapshot reads an all-zero block as having no saved collision state.
void DynamicsConductor::saveCarSnapshot(LapRecordEntry& entry, int i) const {
    std::memcpy(entry.car, &cars[i], kCarSnapshotBytes);
    std::memset(entry.collision, 0, sizeof entry.collision);
    collisionSnapshotSave(collisionWorld, i, entry.collision);
}

namespace {

template <int N>
void relink(Curve<N>& c) {
    // A copied curve still points at the tables of the car it was saved from, so it is linked
    // again after the copy. The count is held to the array: 40 in a curve of 11 points becomes 11.
    c.link(std::clamp<int>(c.header.count, 0, N));
}

void relinkHeader(CurveHeader& h, const float* x, const float* y, int capacity) {
    h.link(x, y, std::clamp<int>(h.count, 0, capacity));
}

// Every curve of the parameters pointed back at its own tables, its count held to their size.
void relinkParams(CarDynamicsParams& p) {
    relink(p.engine.torque);
    for (auto& c : p.steer) relink(c);
    for (int a = 0; a < 2; ++a) relinkHeader(p.camberGripCurve[a], p.camberX[a], p.camberY[a], 4);
    for (auto& t : p.tyreSet) {
        relink(t.lateral);
        relink(t.drag);
        relink(t.load);
        // Both friction curves share one set of slip values, so they are linked to the same x
        // table with the same limit.
        relinkHeader(t.slip, t.slipX, t.mu, 11);
        relinkHeader(t.secondMuCurve, t.slipX, t.secondMu, 11);
    }
    for (auto& row : p.tyreIndex) {
        // These values are used as indices, so a larger one is brought down to the last entry, 5.
        for (auto& i : row) i = uint8_t(std::min<int>(i, 5));
    }
    GearCalc& g = p.gearbox;
    g.gearCount = uint8_t(std::min<int>(g.gearCount, kMaxGears));
    // The mask wraps rather than limits: a type of 5 becomes 1. The unknown drive kinds below fall
    // back to rear drive instead.
    g.gearboxType &= 3;
    if (g.driveKind > kDriveType6) g.driveKind = kDriveRear;
    g.primaryAxle &= 1;
}

}  // namespace

// Takes the motion and condition of a saved car but keeps the identity of the one in the slot: its
// links, index, driver kind and contact flag. Stored pointers are rebuilt and stored indices are
// held in range, as the bytes may come from another race. An index outside the car array is
// ignored.
void DynamicsConductor::restoreCarSnapshot(int i, const LapRecordEntry& entry) {
    if (i < 0 || i >= kConductorCars) return;
    CarDynamics& c = cars[i];
    const RaceLink links[4] = {c.organization, c.conductor, c.course, c.input};
    const CarDriverState keepDriver = c.driver;
    const uint8_t index = c.carIndex, driverKind = c.driverKind, noCollision = c.noCollision;
    std::memcpy(static_cast<void*>(&c), entry.car, kCarSnapshotBytes);
    c.organization = links[0];
    c.conductor = links[1];
    c.course = links[2];
    c.input = links[3];
    c.carIndex = index;
    c.driverKind = driverKind;
    c.noCollision = noCollision;
    // Of the driver only the three links are put back; the rest of its state within the copied
    // bytes comes from the snapshot.
    c.driver.conductor = keepDriver.conductor;
    c.driver.car = keepDriver.car;
    c.driver.lines = keepDriver.lines;
    relinkParams(c.params);
    const GearCalc& g = c.params.gearbox;
    // Must follow relinkParams, which has already limited the gear count that is used here.
    if (c.gear > g.gearCount) c.gear = g.gearCount;
    const int sections = road().valid() ? int(road().header->sectionCount) : 0;
    // A section is valid only on the course it was saved on, so one outside this road becomes -1,
    // as do all of them without a valid road.
    auto section = [&](int32_t& s) {
        if (s < -1 || s >= sections) s = -1;
    };
    section(c.roadSection);
    for (auto& p : c.probe) section(p.section);
    for (auto& w : c.wheel) w.surface &= 15;
    c.sector = uint8_t(std::min<int>(c.sector, kSectorCheckpoints));
    c.lapsBack = uint8_t(std::min<int>(c.lapsBack, 250));
    c.clutchState = uint8_t(std::min<int>(c.clutchState, 3));
    c.racePosition = uint8_t(std::clamp<int>(c.racePosition, 1, kConductorCars));
    // The start of the lap is rebuilt on this race's clock and turned into milliseconds: a rest of
    // 300 with the clock at 900 gives 400.
    c.lapStart = (uint32_t(entry.rest) + raceClock) / 3;
    // The slot is reset even when nothing was saved, so contacts of the car's old position don't
    // carry over to the new one.
    collisionCarReset(collisionWorld, i);
    bool any = false;
    for (uint8_t b : entry.collision) any = any || b != 0;
    if (any) collisionSnapshotLoad(collisionWorld, i, entry.collision);
}
