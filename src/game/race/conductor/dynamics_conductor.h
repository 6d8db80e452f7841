// The dynamics of every car of one race, advanced one tick at a time: the per-car stages in their
// fixed order around the collisions, the race clock, the race order, the lap and checkpoint
// timing with exact crossing times inside a tick, and the catch-up time scale between cars. The
// race mode's rules enter through the virtual operations, which the conductor kinds override.
#pragma once

#include <cstdint>

#include "game/dynamics/car_collision.h"
#include "game/dynamics/car_controls.h"
#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_global_params.h"
#include "game/dynamics/car_race_context.h"
#include "game/dynamics/car_stages.h"
#include "game/dynamics/racing_lines.h"
#include "game/race/conductor/car_pairs.h"
#include "game/race/conductor/conductor_services.h"

class RaceOrganization;
class RaceCourse;
class RaceEntryInput;
struct LapRecordInput;

constexpr int kConductorCars = 32;
static_assert(kConductorCars == kPairCars);
constexpr uint32_t kRaceClockLimit = 1079999997u;
constexpr int kClockPerTick = 50;
constexpr int kSectorCheckpoints = 4;
constexpr int kCollisionSnapshotBytes = 1024;
static_assert(dynamics::kCollisionSnapshotSize <= uint32_t(kCollisionSnapshotBytes));
// The car bytes a lap-record entry keeps: the file layout's 5852, which ends before the car's
// actuator bytes and shown speed (those follow from the next tick).
constexpr int kCarSnapshotBytes = 5852;
static_assert(kCarSnapshotBytes <= int(dynamics::kCarLapRecordBytes));

// A lap-record entry: the car at a lap's start, with where its controls' recording stood.
struct LapRecordEntry {
    uint8_t head[2];
    uint8_t rest;        // 1/3000 s from the crossing to the end of its tick
    uint8_t clockPhase;  // (race clock + 50) mod 3
    int32_t startFrame;
    int32_t lapFrames;
    float fraction;
    int32_t lapTime;
    uint8_t reserved[16];
    uint8_t car[kCarSnapshotBytes];
    uint8_t collision[kCollisionSnapshotBytes];
};
static_assert(sizeof(LapRecordEntry) == 6912);

struct CatchUpParams {
    float slowGain, slowStart, slowEnd;
    float boostGain, boostStart, boostEnd;
};

// Per checkpoint: the highest lap seen, how many cars passed in it, how many were reported, and
// their passing times and indices in time order.
struct SectorPassing {
    int16_t highestLap;
    int8_t count;
    int8_t reported;
    uint32_t time[kConductorCars];
    uint8_t car[kConductorCars];
};

class DynamicsConductor : public dynamics::CarRaceContext {
public:
    DynamicsConductor();
    ~DynamicsConductor() override;
    DynamicsConductor(const DynamicsConductor&) = delete;
    DynamicsConductor& operator=(const DynamicsConductor&) = delete;

    // Virtual operations in slot order.
    virtual void afterLapUpdate() {}
    virtual void resetOrder();
    virtual void sortOrder();
    virtual float catchUpFactor(int nearer, int farther, float factor);
    virtual int skipsSectorRecords() const { return 0; }
    virtual int isStandingStart() const { return 0; }
    virtual int lapsAreSections() const { return 0; }
    virtual int lapRecordIndex(int car, int atEnd) const;
    virtual int startKind() const { return options.launchSpeed == 0 ? 1 : 0; }
    virtual int setupTyreWear(RaceRuleOptions&) { return 0; }
    virtual int setupCatchUp(RaceRuleOptions&) { return 0; }
    virtual void collide();
    virtual void afterCarStages() {}
    virtual void advanceClock();
    virtual void recordSectorPassing(int, int, int, uint32_t, uint32_t) {}
    virtual void checkpointPassed(int car, int lap, int checkpoint, uint32_t time, uint32_t ms, uint32_t lapTime);
    virtual void startLinePassed(int, uint32_t, int, float) {}
    virtual void lapCompleted(int car, int lap, uint32_t time, uint32_t ms, uint32_t lapTime, int rest, float fraction);
    virtual int finishLinePassed(int car, int lap, uint32_t time, uint32_t ms, uint32_t lapTime);
    virtual void onCarControls(RaceEntryInput*, RaceControls&) {}
    virtual void beginStart(int first);
    virtual void endStart(int first);
    virtual void initialize(int startMode);
    virtual void entrySetup(int i, int& value, int& driverA, int& driverB, int& flag);
    virtual void startPlacement(int i, int& kind, float& distance, float& speed);
    virtual void gridPlacement(int i, int& kind, float& distance, float& speed);
    virtual void onRaceEnd() {}
    virtual float courseDistanceOfCar(int car) const;
    virtual uint32_t currentLapTime(int car) const;
    virtual int lapCount() const;
    virtual float finishLineDistance() const;
    // The course's own finish line along the lap (0: none).
    float ownFinishDistance() const;
    virtual int catchUpKind() const { return -1; }
    virtual int checkpointCountOp() const;
    virtual float checkpointDistanceOp(int n) const;
    virtual int courseOutAction(int) const { return 0; }
    virtual int slot35() const { return 0; }
    virtual int offRoadRule() const { return 0; }
    virtual int wheelsOffRule() const { return 0; }
    virtual int offRoadMarksOp() const { return 1; }
    // The course-out rule: a player's car with all four wheels on the course's special area
    // where the pit lane runs, or on rough ground, spoils its lap by the race's rules.
    virtual void onSurfaceCount(int car, int offCount, int wheelCount);
    virtual void onContact(int, int, int, float) {}
    virtual int ignoresPitLane() const { return 0; }

    // Non-virtual operations.
    void setOrganization(RaceOrganization* organization);
    // The course mode's timing lines of the race, taken at its initialisation: their number (0:
    // the course's own lines) and distances, the last the finish.
    int courseModeLines() const { return courseModeLines_; }
    dynamics::CarDynamics& car(int i) { return cars[i]; }
    const dynamics::CarDynamics& car(int i) const { return cars[i]; }
    float courseLength() const override;
    int surface() const { return courseSurface_ == 255 ? 0 : courseSurface_; }
    bool isWet() const { return surface() == 1; }
    bool isDirt() const { return surface() == 2; }
    void step(int extra);
    void saveCarSnapshot(LapRecordEntry& entry, int i) const;
    // Restores car i from an entry that may come from a ghost file: every index is held to its
    // range and every link re-made, so a damaged entry can never reach outside the record.
    void restoreCarSnapshot(int i, const LapRecordEntry& entry);
    // Only a demo race ends by itself, that many seconds after car 0 finishes.
    void startEndDelay(int seconds) {
        if (startMode_ == 2) endDelay = uint16_t(60 * seconds + 1);
    }
    static int driveCode(int layout, int type4WD);
    // The course's 32-byte start record n (beyond the four, the first): the computer drivers'
    // skill for drive class n and, in bytes 25 and 26, a rolling start (10 m before the line and
    // 5 km/h a step); the built-in record of the surface when the course has none of its own.
    const uint8_t* startParams(int surface, int n) const;
    // A record's rolling start: its distance (negative, before the line) and speed in km/h; false
    // when the record has none.
    static bool rollingStartOf(const uint8_t* record, float& distance, float& speed);
    // A contact the collisions report for a car of the running race, as its contact sound hears
    // it: against a car at the impulse over 15000, against a wall or an object at the impulse.
    // The race's rules (onContact) see it first, then the sound. A car of no running race is
    // ignored.
    static void carContact(dynamics::CarDynamics& car, int kind, int index, float impulse);
    // The running race's playback rate, 1 while none runs.
    static float runningPlaybackRate();
    // The organisation of the running race when the car is one of its cars; null otherwise.
    static const RaceOrganization* organizationOf(const dynamics::CarDynamics& car);
    static const RaceOrganization* runningOrganization();
    // The running race's conductor, or null. Only the thread that steps it may read it.
    static const DynamicsConductor* running();
    // What the gameplay options do around each car's set-up: before it, forget the car's own
    // state and choose the race's surfaces for the conversion (surfaceGrip), then clear them.
    struct CarSetupHooks {
        void (*before)(const RaceOrganization* organization, dynamics::CarDynamics& car) = nullptr;
        void (*after)() = nullptr;
        int (*surfaceGrip)(int surface) = nullptr;
    };
    static void setCarSetupHooks(const CarSetupHooks& hooks);
    // Whether car i has completed the race by this race's laps, time limit and clock.
    bool raceComplete(int i) const;

    // Reports.
    void onLap(int car, int lap, uint32_t ms, uint32_t lapTime, int ruleFlags);
    void reportTimeDiffToBest(int car, uint32_t time);
    void reportTimeDiff(int car, int index, uint32_t time);
    void onCheckpoint(int car, int lap, int checkpoint, uint32_t lapTime, int ruleFlags);
    void reportLapDiff(int car, int laps);
    // The speed a car reached (m/s): the entry keeps it when the car is counted; shown in the
    // player's unit.
    void onSpeed(int car, float speed);
    bool carCounted(int car) const;
    // Car 0's time as the organisation's new record: 1 when it is one.
    int checkRecord(int car, uint32_t ms);

    // The stages a tick runs; tests put their own in place.
    void setStageTable(const dynamics::CarStageTable& table) { stages_ = table; }
    static dynamics::CarStageTable defaultStages();

    // The car-stage context.
    const dynamics::TyreWearSettings& tyreWear() const override { return tyreWearParams; }
    int offRoadMarks() const override { return offRoadMarksOp(); }
    int startMode() const override { return startMode_; }
    int courseSurface() const override { return surface(); }
    bool pitLanesApply() const override { return ignoresPitLane() == 0; }
    const CourseRoadView& road() const override;
    float courseDistanceOf(const dynamics::CarDynamics& c) const override;
    int lineSample(float distance, float position[3], float& heading, int32_t& section) const override;
    // The same on one of the computer drivers' lines (6 their racing line).
    static constexpr int kComputerLine = 6;
    int lineSampleOn(int line, float distance, float position[3], float& heading, int32_t& section) const;
    bool pitStart(int car, float position[3], float& heading, int32_t& section) const override;
    int checkpointCount() const override { return checkpointCountOp(); }
    float checkpointDistance(int n) const override { return checkpointDistanceOp(n); }
    const dynamics::CurveHeader* rollingResistanceCurve() const override { return &rollingCurve_.header; }
    void readControls(dynamics::CarDynamics& car, RaceControls& out) override;
    void surfaceCounts(dynamics::CarDynamics& car, int onSpecialArea, int onRough) override {
        onSurfaceCount(car.carIndex, onSpecialArea, onRough);
    }
    const uint8_t* skillRecord(int driveClass) const override { return startParams(surface(), driveClass); }
    const DriverLines* racingLines() const override { return &driverLines; }
    uint32_t raceClockMs() const override { return raceClock / 3; }
    void contactFlags(const dynamics::CarDynamics& car, bool& front, bool& rear) const override;
    int inputWheelKind(const dynamics::CarDynamics& car) const override;
    int startCountdown() const override;
    // The cars are held on the grid while the start's countdown runs (their drivers rev their
    // engines); none can cross the line before the start.
    int pauseCount() const override { return startCountdown(); }
    void emitWheelEffect(const WheelEffect& effect) override;
    float effectRandom() override;
    int rivalRelation(const dynamics::CarDynamics& c) const override;
    int podStopArea(float& start, float& length) const override;
    int podStopsOwed(const dynamics::CarDynamics& c) const override;
    int podSetStopTarget(const dynamics::CarDynamics& c, float x, float y, float distance) const override;
    int podStopTarget(const dynamics::CarDynamics& c, float& x, float& y, float& distance) const override;

    RaceOrganization* organization = nullptr;
    dynamics::TyreWearSettings tyreWearParams{};
    CatchUpParams catchUp{};
    float timeScaleMul = 1.0f;
    dynamics::CarDynamics cars[kConductorCars];
    RaceCourse* course = nullptr;
    uint8_t startMode_ = 0;
    uint8_t courseSurface_ = 0;
    // The wheels' shake kicks draw from a generator of the race's own, started afresh with each
    // race: a replay kicks them as its race did, whatever the drawing drew in between.
    static constexpr uint32_t kEffectRandomStart = 0x3FAC1E41;
    uint32_t effectRandom_ = kEffectRandomStart;
    uint16_t endDelay = 0;
    float playbackRate = 1.0f;
    float pairSlipstream[kConductorCars][kConductorCars];
    uint8_t pairZone[kConductorCars][kConductorCars];
    PairTracker pairTracker;
    int8_t gapLaps[kConductorCars][kConductorCars];
    float gapDistance[kConductorCars][kConductorCars];
    SectorPassing sectorPassing[kSectorCheckpoints];
    DriverLines driverLines;
    dynamics::CollisionWorld collisionWorld;
    RaceRuleOptions options{};
    uint32_t raceClock = 0;
    int32_t count = 0;
    int32_t order[kConductorCars];
    // Each car's input with its lap-record entries (none: the car keeps no lap records).
    LapRecordInput* lapInputs[kConductorCars] = {};
    // Car 0's controls of the last tick (what the replay check compares of the input).
    RaceControls car0Controls{};
    // Car 0's touches of the walls while its player drove it, and the ticks it spent against
    // them (a touch is a run of ticks with a wall contact).
    int32_t playerWallTouches = 0, playerWallTicks = 0;
    bool playerWallsTold = false;  // the race's end has logged them
    // The race's course mode (0 none) with its timing lines (see courseModeLines).
    int32_t courseMode_ = 0;
    int32_t courseModeLines_ = 0;
    float courseModeLine_[3] = {};

    // Handles the cars' links resolve through.
    static constexpr dynamics::RaceLink kConductorLink = 1;
    static constexpr dynamics::RaceLink kOrganizationLink = 2;
    static dynamics::RaceLink carLink(int i) { return dynamics::RaceLink(16 + i); }

protected:
    // The cars' own stages of the tick on the physics workers, car by car; false (nothing run)
    // when the cars must be stepped stage by stage on this thread.
    bool stepCarsParallel(int start, int end, const dynamics::CarStageTable& table);
    // Every car against the walls and the other cars.
    void collideAll();
    void fillGaps();
    // Each pair of cars' slipstream shares, and each car's slipstream from its row.
    void pairSlipstreamPass();
    void lapUpdate(int car);
    // After a car's lap update, from its previous course distance: into and out of the pit lane
    // and its box, the pit work, and the head-up display's pit messages.
    void pitLaneChecks(int car, float prev);
    int crossing(int car, float prev);
    void catchUpAcross();
    void postEvent(int type, intptr_t value, int framesToLive);

    dynamics::CarStageTable stages_;
    // The ticks stepped, and the last in which car 0 touched a wall (0: none yet).
    uint32_t steps_ = 0, playerWallLast_ = 0;
    // Made from the global table at each start, so a changed table takes effect at the next race.
    dynamics::Curve<dynamics::kSpeedCurvePoints> rollingCurve_{};
};

// The arcade races' and the championship's conductor.
class DynamicsConductorSinglePlayer : public DynamicsConductor {
public:
    DynamicsConductorSinglePlayer();
    void afterLapUpdate() override;
    int setupTyreWear(RaceRuleOptions&) override { return 1; }
    int setupCatchUp(RaceRuleOptions&) override { return 1; }
    void collide() override { collideAll(); }
    void afterCarStages() override;
    void recordSectorPassing(int car, int lap, int checkpoint, uint32_t ms, uint32_t lapTime) override;
    void entrySetup(int i, int& value, int& driverA, int& driverB, int& flag) override;
    void startPlacement(int i, int& kind, float& distance, float& speed) override;
    int catchUpKind() const override { return options.enemyBoostType; }
    void onSurfaceCount(int, int, int) override {}
};

// The split-screen battle's conductor.
class DynamicsConductorBattle2P : public DynamicsConductor {
public:
    void afterLapUpdate() override;
    int setupTyreWear(RaceRuleOptions& o) override;
    int setupCatchUp(RaceRuleOptions& o) override;
    void collide() override { collideAll(); }
    void recordSectorPassing(int car, int lap, int checkpoint, uint32_t ms, uint32_t lapTime) override;
    void lapCompleted(int car, int lap, uint32_t time, uint32_t ms, uint32_t lapTime, int rest, float fraction) override;
    void entrySetup(int i, int& value, int& driverA, int& driverB, int& flag) override;
    void startPlacement(int i, int& kind, float& distance, float& speed) override;
    int lapCount() const override;
    int catchUpKind() const override { return options.enemyBoostType; }
    void onSurfaceCount(int, int, int) override {}
};

// The link battle's conductor: as the split-screen battle's, with the boost capped.
class DynamicsConductorBattleMP : public DynamicsConductorBattle2P {
public:
    float catchUpFactor(int nearer, int farther, float factor) override;
    void lapCompleted(int car, int lap, uint32_t time, uint32_t ms, uint32_t lapTime, int rest, float fraction) override {
        DynamicsConductor::lapCompleted(car, lap, time, ms, lapTime, rest, fraction);
    }
    void startPlacement(int i, int& kind, float& distance, float& speed) override {
        DynamicsConductor::startPlacement(i, kind, distance, speed);
    }
};

// Free practice: a pit-lane start, the order by best lap, and no finish.
class DynamicsConductorFreePractice : public DynamicsConductor {
public:
    void resetOrder() override;
    void sortOrder() override;
    int startKind() const override { return 3; }
    int setupTyreWear(RaceRuleOptions&) override { return 1; }
    void collide() override { collideAll(); }
    void checkpointPassed(int car, int lap, int checkpoint, uint32_t time, uint32_t ms, uint32_t lapTime) override;
    void startLinePassed(int car, uint32_t ms, int rest, float fraction) override;
    void lapCompleted(int car, int lap, uint32_t time, uint32_t ms, uint32_t lapTime, int rest, float fraction) override;
    void endStart(int first) override;
    void entrySetup(int i, int& value, int& driverA, int& driverB, int& flag) override;
    void startPlacement(int i, int& kind, float& distance, float& speed) override;
    uint32_t currentLapTime(int car) const override;
    int lapCount() const override { return 0; }
    void onSurfaceCount(int, int, int) override {}
    int ignoresPitLane() const override { return 1; }
};

// The time trial: one timed lap at a time, spoiled by leaving the course or a contact.
class DynamicsConductorTimeTrial : public DynamicsConductor {
public:
    void entrySetup(int i, int& value, int& driverA, int& driverB, int& flag) override;
    int skipsSectorRecords() const override { return 1; }
    int startKind() const override { return 2; }
    void afterCarStages() override;
    void startLinePassed(int car, uint32_t ms, int rest, float fraction) override;
    void lapCompleted(int car, int lap, uint32_t time, uint32_t ms, uint32_t lapTime, int rest, float fraction) override;
    void startPlacement(int i, int& kind, float& distance, float& speed) override { gridPlacement(i, kind, distance, speed); }
    void onRaceEnd() override;
    uint32_t currentLapTime(int car) const override;
    int lapCount() const override { return 1; }
    void onContact(int car, int kind, int other, float strength) override;
    int courseOutAction(int) const override { return isDirt() ? 0 : 3; }
    int slot35() const override { return 2; }
    int offRoadRule() const override { return 1; }
    int wheelsOffRule() const override { return isDirt() ? 0 : 1; }
    int offRoadMarksOp() const override { return 0; }
};

// The free run: laps without end against the ghost of the best one, which restarts at each
// crossing of the player's car.
class DynamicsConductorFreeRun : public DynamicsConductor {
public:
    int skipsSectorRecords() const override { return 1; }
    int startKind() const override { return 2; }
    void afterCarStages() override;
    void checkpointPassed(int car, int lap, int checkpoint, uint32_t time, uint32_t ms, uint32_t lapTime) override;
    void startLinePassed(int car, uint32_t ms, int rest, float fraction) override;
    void lapCompleted(int car, int lap, uint32_t time, uint32_t ms, uint32_t lapTime, int rest, float fraction) override;
    void endStart(int first) override;
    // In a live run the player's controls also go into the lap recording the ghost comes from.
    void onCarControls(RaceEntryInput* input, RaceControls& controls) override;
    void entrySetup(int i, int& value, int& driverA, int& driverB, int& flag) override;
    void startPlacement(int i, int& kind, float& distance, float& speed) override { gridPlacement(i, kind, distance, speed); }
    uint32_t currentLapTime(int car) const override;
    int lapCount() const override { return 0; }
    int offRoadMarksOp() const override { return 0; }
};

// The licence test: a run timed to the finish line or over sections, failed by leaving the
// course, with the race's prize ranks.
class DynamicsConductorLicense : public DynamicsConductor {
public:
    int skipsSectorRecords() const override { return 1; }
    int isStandingStart() const override { return options.launchSpeed == 0; }
    int lapsAreSections() const override { return options.licenseType == 3 && options.laps != 1; }
    void advanceClock() override;
    void checkpointPassed(int car, int lap, int checkpoint, uint32_t time, uint32_t ms, uint32_t lapTime) override;
    void startLinePassed(int car, uint32_t ms, int rest, float fraction) override;
    void lapCompleted(int car, int lap, uint32_t time, uint32_t ms, uint32_t lapTime, int rest, float fraction) override;
    int finishLinePassed(int car, int lap, uint32_t time, uint32_t ms, uint32_t lapTime) override;
    void initialize(int startMode) override;
    void entrySetup(int i, int& value, int& driverA, int& driverB, int& flag) override;
    void startPlacement(int i, int& kind, float& distance, float& speed) override;
    void onRaceEnd() override;
    uint32_t currentLapTime(int car) const override;
    int courseOutAction(int) const override { return 3; }
    int slot35() const override { return 2; }
    int offRoadRule() const override { return 1; }
    int wheelsOffRule() const override { return isDirt() ? 0 : 1; }
    int offRoadMarksOp() const override { return 0; }
    void onContact(int car, int kind, int other, float strength) override;
    // A run over sections keeps one lap-record entry a section: the entry of the section the car
    // is on, or at the line the one of the section it has just completed.
    int lapRecordIndex(int car, int atEnd) const override;
    // The run's end at a time: the prize rank it reaches, the record, the lap report.
    void licenceFinish(int car, uint32_t ms, uint32_t time);
};

// The machine test: a standing start down a straight to the end of the 0-400 m, 0-1000 m or
// top-speed test, with checkpoints at 400 m and 1000 m on the way.
class DynamicsConductorMachineTest : public DynamicsConductor {
public:
    // The test from the race's laps: 1 the 0-400 m, 2 the 0-1000 m, 0 or 3 (and above) top speed.
    int testMode() const { return options.laps < 4 ? options.laps : 0; }
    int skipsSectorRecords() const override { return 1; }
    int isStandingStart() const override { return 1; }
    void checkpointPassed(int car, int lap, int checkpoint, uint32_t time, uint32_t ms, uint32_t lapTime) override;
    void lapCompleted(int, int, uint32_t, uint32_t, uint32_t, int, float) override {}
    int finishLinePassed(int car, int lap, uint32_t time, uint32_t ms, uint32_t lapTime) override;
    void entrySetup(int i, int& value, int& driverA, int& driverB, int& flag) override;
    void onRaceEnd() override;
    float courseDistanceOfCar(int car) const override;
    uint32_t currentLapTime(int car) const override;
    int lapCount() const override { return 0; }
    float finishLineDistance() const override;
    int checkpointCountOp() const override;
    float checkpointDistanceOp(int n) const override;
};

// The contact foul of the timed kinds: a hard enough contact of car 0 before it finishes spoils
// its run.
void contactFoul(DynamicsConductor& conductor, int car, int kind, float strength);

// The timed kinds' end of the race: whether the player's run is kept as the ghost to save.
void timedRaceEnd(DynamicsConductor& conductor);

// Sector passing shared by the battle and single-player kinds.
void sectorPassingRecord(DynamicsConductor& conductor, int car, int lap, int checkpoint, uint32_t ms);
void sectorPassingReport(DynamicsConductor& conductor);
// The battles' tyre-wear rules by kind (0 none, 1, 2).
void battleTyreWearRules(RaceRuleOptions& o, int kind);
