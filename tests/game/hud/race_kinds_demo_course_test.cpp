// Every race kind, made by the name it registers, raced for a few seconds on the demo disc's
// course (the 3000 m loop with its scenery, lamps and cones) with the player's throttle held and
// then let go: the race starts, the throttle drives the player's car forward along the road,
// every car stays on the course, and the lap counter and the race's end are as the seconds
// driven give.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <memory>
#include <new>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "conductor_fixture.h"
#include "demo_race_files.h"
#include "game/hud/logger/logger_recorder.h"
#include "game/hud/logger/logger_sectors.h"
#include "game/race/kinds/logger_run.h"
#include "game/race/kinds/race_battle.h"
#include "game/race/kinds/race_link_battle.h"
#include "game/race/kinds/race_single_player_kinds.h"
#include "game/race/kinds/race_solitaire.h"
#include "game/race/kinds/race_solitaire_kinds.h"
#include "game/race/object/race_basic.h"
#include "game/race/object/race_object.h"
#include "game/race/setup/race_input.h"
#include "game/race/single/race_single_player.h"
#include "hud_frame_fixture.h"
#include "race_doubles.h"
#include "race_mode_rows.h"
#include "race_pause_fixture.h"

namespace {

constexpr float kTick = 1.0f / 60.0f;

class DemoCourseKinds : public HudFrameTest {
protected:
    void SetUp() override {
        HudFrameTest::SetUp();
        csr_ = _mm_getcsr();
        _mm_setcsr((csr_ & ~0xE040u) | 0x6000u | 0x8000u | 0x0040u);  // the game threads' mode
        modes_ = std::make_unique<HudTestModes>(std::vector<HudTestMode>{
            {"RACE_MODE_SINGLE", 1, {{1, 0, 127, 40, 30, 100, 0, 0, 0}}},
            {"RACE_MODE_2P_BATTLE", 2, {{1, 0, 127, 40, 30, 100, 0, 0, 0}}},
            {"RACE_MODE_TIME_TRIAL", 3, {{1, 0, 127, 40, 30, 100, 0, 0, 0}}},
            {"RACE_MODE_FREE_PRACTICE", 4, {{1, 0, 127, 40, 30, 100, 0, 0, 0}}},
            {"RACE_MODE_TIME_ATTACK", 5, {{1, 0, 127, 40, 30, 100, 0, 0, 0}}},
            {"RACE_MODE_LICENSE", 6, {{1, 0, 127, 40, 30, 100, 0, 0, 0}}},
            {"RACE_MODE_0_400", 7, {{1, 0, 127, 40, 30, 100, 0, 0, 0}}},
            {"RACE_MODE_MAX_SPEED_CHALLENGE", 8, {{1, 0, 127, 40, 30, 100, 0, 0, 0}}}});
        globalRaceModeDatabase.modes = modes_->db.modes;
        globalRaceModeDatabase.details = modes_->db.details;
        RaceHost& h = raceHost();
        h.loadCourse = [](RaceOrganization&) { return true; };
        h.currentThread = [] { return 3; };
        h.wakeupThread = [](int) { return 0; };
        h.fieldWait = [](int) {};
        RaceMenuFiles::addPage("menu/US/pause1.pmb", pausePageDescription("pause_race", false));
        RaceMenuFiles::addPage("menu/US/pause3.pmb", pausePageDescription("pause_retry", true));
        // The demo disc's course, as its volume holds it.
        race_ = std::make_unique<RaceFixture>();
        demo_disc::DemoFiles files;
        demo_disc::add_race_files(files);
        for (const auto& [path, bytes] : files) {
            if (path == "courses/US/a") race_->files.add("courses/US", "a", std::vector<uint8_t>(bytes.begin(), bytes.end()));
        }
        courseRegionFolderFrom(race_->files);
        race_->course.freeData();
        race_->organization.courseCode = nameToCode("a");
        loaded_ = race_->course.load(race_->organization.courseCode);
    }
    void TearDown() override {
        race_.reset();
        raceHostReset();
        globalRaceModeDatabase.modes = globalRaceModeDatabase.details = nullptr;
        globalRaceModeDatabase.currentMode = globalRaceModeDatabase.currentDetail = nullptr;
        _mm_setcsr(csr_);
        HudFrameTest::TearDown();
    }

    uint32_t csr_ = 0;
    std::unique_ptr<HudTestModes> modes_;
    RaceMenuFiles menus_;
    std::unique_ptr<RaceFixture> race_;
    bool loaded_ = false;
};

template <class Race>
RaceBase* constructKind(void* at) {
    return ::new (at) Race();
}

// The player's race distance: laps begun times the course's length plus the distance into the
// lap (a car on the grid, behind the line, has begun none).
float raceDistance(const DynamicsConductor& conductor, float length) {
    return float(conductor.car(0).lap) * length + conductor.courseDistanceOfCar(0);
}

TEST_F(DemoCourseKinds, EachKindRacesOnTheDemoCourse) {
    ASSERT_TRUE(loaded_);
    const float length = race_->course.length();
    ASSERT_NEAR(length, 3000.0f, 1.0f) << "two 1000 m straights and two 500 m half circles";
    race_->addCars(2);
    race_->organization.entry(1)->information.inputId = 257;  // the second player of a battle
    // Each name with its kind's constructor, to check that the name made that kind (and to link
    // the kind's unit, whose initialiser registers the name). The link battle on the PC has no node of its own: it
    // waits for the others, and its cars stay on the grid.
    struct Case {
        const char* name;
        RaceBase* (*construct)(void*);
        bool advances;
        // A rolling start from the course's start record: 1 driven by the car's driver up to the
        // line, 2 handed to the player after three seconds.
        int rolling = 0;
    };
    const Case cases[] = {
        {"RaceArcadeSingle", constructKind<RaceArcadeSingle>, true},
        {"RaceTimeTrial", constructKind<RaceTimeTrial>, true, 1},
        {"RaceFreePractice", constructKind<RaceFreePractice>, true},
        {"RaceFreeRun", constructKind<RaceFreeRun>, true, 2},
        {"RaceLicense", constructKind<RaceLicense>, true},
        {"RaceMachineTest", constructKind<RaceMachineTest>, true},
        {"RaceChampionship", constructKind<RaceChampionship>, true},
        {"RacePOD", constructKind<RacePOD>, true},
        {"RaceSplitBattle", constructKind<RaceSplitBattle>, true},
        {"RacePOD2P", constructKind<RacePOD2P>, true},
        {"RaceLinkBattle", constructKind<RaceLinkBattle>, false},
    };
    // One run of a kind with these buttons held each tick (as a pad records them): every car
    // stays on the road in the course's range, the player's car never goes back, the race has
    // started (without an event row there is no count-down), the lap counter shows a lap for
    // each crossing of the line, and five seconds end none of these races. Answers the player's
    // distance covered.
    constexpr int kSeconds = 5;
    auto run = [&](const Case& c, uint32_t held) -> float {
        RaceBase* made = RaceBase::createKind(c.name, nullptr, 0);
        if (!made) {
            ADD_FAILURE() << "no kind of that name";
            return 0;
        }
        void* block = gameHeapMemalign(64, RaceBase::kindMaxSize());
        RaceBase* own = c.construct(block);
        EXPECT_TRUE(typeid(*made) == typeid(*own)) << "the name makes its own kind";
        RaceBase::destroyKind(own, 0);
        gameHeapFree(block);
        auto& race = *static_cast<RaceBasic*>(made);
        if (!race.conductor || !race.raceInput()) {
            ADD_FAILURE() << "a kind without its conductor or player";
            RaceBase::destroyKind(made, 1);
            return 0;
        }
        race.organization = &race_->organization;
        race.start(kRaceLive);
        const DynamicsConductor& conductor = *race.conductor;
        EXPECT_EQ(conductor.count, 2) << "both entries are on the course";
        RaceInput* player = race.raceInput();
        const int startLap = conductor.car(0).lap;
        const float startDistance = raceDistance(conductor, length);
        const float intoLap = conductor.courseDistanceOfCar(0);
        bool onRoad = true, forward = true;
        float last = startDistance;
        for (int t = 0; t < kSeconds * 60; ++t) {
            player->heldButtons = held;
            race.tickBy(kTick);
            for (int i = 0; i < conductor.count; ++i) {
                const dynamics::CarDynamics& car = conductor.car(i);
                float d = 0;
                const bool located = race_->course.locateOnRoad(car.position[0], -car.position[1], car.roadSection, d);
                const float into = conductor.courseDistanceOfCar(i);
                if (onRoad && (!located || into < 0.0f || into >= length)) {
                    ADD_FAILURE() << "car " << i << " off the course at tick " << t << ", " << into << " m";
                    onRoad = false;
                }
            }
            const float now = raceDistance(conductor, length);
            if (forward && now < last - 0.05f) {
                ADD_FAILURE() << "the player's car went back at tick " << t << ": " << last << " m to " << now << " m";
                forward = false;
            }
            last = now;
        }
        EXPECT_EQ(race_->organization.startPending, 0);
        EXPECT_EQ(race_->organization.countdownFrames, 0);
        const float travelled = raceDistance(conductor, length) - startDistance;
        const int crossings = intoLap + travelled >= length ? 1 : 0;
        EXPECT_EQ(conductor.car(0).lap, startLap + crossings) << "from " << intoLap << " m, " << travelled << " m";
        EXPECT_EQ(race_->organization.eventCount(1), 0);
        race.finish();
        RaceBase::destroyKind(made, 1);
        return travelled;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float driven = run(c, kRaceThrottle), coasted = run(c, 0);
        if (c.rolling) {
            // The time trial and the free run start rolling where the demo course's start record
            // says, 300 m before the line at 120 km/h, driven by the car's driver: five seconds
            // cover more than 100 m. In the time trial the player's pedals do nothing before the
            // line (nine seconds away); the free run hands the car over after three seconds.
            EXPECT_GT(coasted, 100.0f);
            EXPECT_LT(driven, 417.0f);
            if (c.rolling == 1) {
                EXPECT_EQ(driven, coasted);
            } else {
                EXPECT_GT(driven, coasted);
            }
        } else if (c.advances) {
            // From a standstill on full throttle a road car covers more than 10 m in five
            // seconds, and less than five seconds at 300 km/h (417 m); the throttle is what
            // drives it (a rolling start coasts less far).
            EXPECT_GT(driven, 10.0f);
            EXPECT_LT(driven, 417.0f);
            EXPECT_GT(driven, coasted + 10.0f);
        } else {
            EXPECT_NEAR(driven, 0.0f, 0.05f);
        }
    }
}

// The data logger over a time trial's run on the demo course, as its recorder and its replay
// page drive it: the run's recorded controls play back as the logged race, the recorder samples
// the player's car every step of distance from the line to where the run ended, and the replay
// page's steps stop at each sector's end, seek to a sector's start, play at the slow speeds by
// stepping the cars on every second tick, change the camera without moving the replay, and start
// the replay over once it has run out.
class DemoCourseLogger : public DemoCourseKinds {
protected:
    void TearDown() override {
        loggerForgetSamples();
        loggerSectors() = LoggerSectors{};
        if (race) RaceBase::destroyKind(race, 1);
        DemoCourseKinds::TearDown();
    }
    // A time trial's run with the throttle held for the ticks given, its controls recorded.
    RaceSolitaire& drive(int ticks) {
        RaceOrganization& o = race_->organization;
        race_->addCars(1);
        race = static_cast<RaceSolitaire*>(RaceBase::createKind("RaceTimeTrial", nullptr, 0));
        race->organization = &o;
        o.race = race;
        race->playerInput.manager.attachBlock(controls.data(), uint32_t(controls.size()));
        race->start(kRaceLive);
        for (int t = 0; t < ticks; ++t) {
            race->raceInput()->heldButtons = kRaceThrottle;
            race->tickBy(kTick);
        }
        // The race's end closes its recordings.
        o.finishRecordings();
        race->finish();
        return *race;
    }
    // The player's car's distance from the line: negative before it.
    float distance() const {
        const dynamics::CarDynamics& car = race->conductor->car(0);
        return float(car.lap - 1) * race_->course.length() + car.courseDistance;
    }

    RaceSolitaire* race = nullptr;
    std::vector<uint8_t> controls = std::vector<uint8_t>(0x8000, 0);
};

TEST_F(DemoCourseLogger, TheRecorderSamplesTheRunFromTheLineToItsEnd) {
    ASSERT_TRUE(loaded_);
    RaceSolitaire& r = drive(1000);
    RaceOrganization& o = race_->organization;
    const float driven = distance();
    ASSERT_GT(driven, 300.0f) << "the run crossed the line and went on";
    LoggerRaceOfOrganization logged(o);
    EXPECT_TRUE(logged.trackBEmpty()) << "one car and no ghost: track B is track A's";
    EXPECT_FLOAT_EQ(logged.courseLength(), race_->course.length());
    // The recording run: the organisation knows it from the start of the replay to its end.
    logged.begin();
    EXPECT_EQ(o.recordingRun, 1);
    EXPECT_EQ(r.mode, kRaceReplay);
    // The demo course's one key-1 section ends the first sector 50 m after the line.
    EXPECT_FLOAT_EQ(loggerSectors().starts[1], 50.0f);
    int32_t done = -1, total = -1;
    logged.replayProgress(&done, &total);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(total, 1000) << "the recorded frames";
    logged.end();
    EXPECT_EQ(o.recordingRun, 0);

    auto area = std::make_unique<LoggerSampleArea>();
    ASSERT_TRUE(loggerRecordRun(logged, *area));
    EXPECT_EQ(o.recordingRun, 0);
    EXPECT_EQ(loggerCourseMap(), nullptr) << "the course has no logger map";
    EXPECT_FLOAT_EQ(area->step, 0.5f) << "a 3000 m lap: at least half a metre";
    // Samples from the line to where the replay of the run ended, which is where the run did.
    EXPECT_NEAR(float(area->counts[0]) * area->step, driven, 2.0f);
    EXPECT_EQ(area->counts[1], area->counts[0]) << "track B takes track A's car";
    EXPECT_EQ(area->tracks[0][area->counts[0] / 2].throttle, 255) << "the throttle was held";
    // The first sector's time: the run's time at 50 m past the line.
    EXPECT_GT(loggerSectorTime(0, 0), 0u);
    logged.replayProgress(&done, &total);
    EXPECT_EQ(done, total) << "the whole run played";
}

TEST_F(DemoCourseLogger, TheReplayPagesStepsStopAtEachSectorsEnd) {
    ASSERT_TRUE(loaded_);
    drive(1000);
    RaceOrganization& o = race_->organization;
    LoggerRaceOfOrganization logged(o);
    // Sectors ending 100 m and 300 m after the line, both tracks' records passed.
    LoggerSectors& sectors = loggerSectors();
    const float boundaries[] = {100, 300};
    sectors.setStarts(boundaries, 2, race_->course.length());
    sectors.clearRecords();
    ASSERT_TRUE(sectors.pass(0, 3100, 90000, true));
    ASSERT_TRUE(sectors.pass(1, 3100, 90000, true));
    ASSERT_EQ(sectors.count(), 3);
    logged.startReplay();
    std::vector<float> stops;
    for (int t = 0; t < 1000 && stops.size() < 2; ++t) {
        const float before = distance();
        if (logged.stepReplay(1.0f, false, false)) {
            stops.push_back(distance());
            EXPECT_LT(before, stops.size() == 1 ? 100.0f : 300.0f) << "the step that crossed the end";
        }
    }
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_GE(stops[0], 100.0f);
    EXPECT_LT(stops[0], 101.0f) << "one tick's travel at most";
    EXPECT_GE(stops[1], 300.0f);
    EXPECT_LT(stops[1], 301.0f);
    EXPECT_FLOAT_EQ(logged.shownSpeed(0), race->conductor->car(0).shownSpeed);
    EXPECT_EQ(logged.shownSpeed(1), 0.0f) << "track B is empty";
    LoggerCarFrame car;
    logged.readCar(0, &car);
    EXPECT_FLOAT_EQ(car.courseDistance, race->conductor->car(0).courseDistance);
    logged.readCar(1, &car);
    EXPECT_EQ(car.courseDistance, 0.0f) << "no second car";
    logged.finishReplay();
}

TEST_F(DemoCourseLogger, SeekingSlowSpeedsAndTheCameraMoveTheReplayAsTheControlsSay) {
    ASSERT_TRUE(loaded_);
    drive(1000);
    LoggerRaceOfOrganization logged(race_->organization);
    // The logger's view of the race's cameras, as the logger sets it.
    race->cameraManager().setLoggerView(true);
    logged.startReplay();
    // A seek plays the run from its start up to the sector's start; sector 0 stays at the start.
    logged.seekSector(0, 0);
    const float start = distance();
    EXPECT_LT(start, -100.0f) << "the rolling start before the line";
    logged.seekSector(2, 200);
    const float seeked = distance();
    EXPECT_GE(seeked, 200.0f);
    EXPECT_LT(seeked, 201.0f);
    // At full speed a step moves the cars a tick; at half speed two steps do, and at a quarter four.
    struct Case {
        float step;
        int steps;
    } cases[] = {{1.0f, 1}, {0.5f, 2}, {0.25f, 4}};
    std::vector<float> moved;
    for (const Case& c : cases) {
        logged.seekSector(2, 200);
        for (int i = 0; i < c.steps; ++i) logged.stepReplay(c.step, false, false);
        moved.push_back(distance() - seeked);
    }
    EXPECT_GT(moved[0], 0.5f);
    for (size_t i = 1; i < moved.size(); ++i) EXPECT_NEAR(moved[i], moved[0], 0.01f) << cases[i].step;
    // A camera change while paused changes the camera and moves nothing.
    int32_t done = 0, total = 0, after = 0;
    logged.replayProgress(&done, &total);
    const float at = distance();
    // The on-board views step with each change (the display's view kind leaves the bumper view).
    std::set<int> kinds;
    for (int i = 0; i < 4; ++i) {
        logged.changeCamera();
        kinds.insert(race->cameraManager().displayViewKind());
    }
    EXPECT_GT(kinds.size(), 1u) << "the camera changed";
    logged.replayProgress(&after, &total);
    EXPECT_EQ(distance(), at);
    EXPECT_EQ(after, done);
    // Once the run has played out the replay starts over; before that it goes on.
    EXPECT_EQ(logged.restartIfEnded(), 0);
    for (int t = 0; t < 1200 && after < total; ++t) {
        logged.stepReplay(1.0f, false, false);
        logged.replayProgress(&after, &total);
    }
    logged.stepReplay(1.0f, false, false);
    logged.stepReplay(1.0f, false, false);
    EXPECT_EQ(logged.restartIfEnded(), 1);
    EXPECT_NEAR(distance(), start, 1.0f) << "back at the run's start";
    EXPECT_EQ(race->takeEndRequest(), 0);
    logged.finishReplay();
}

}  // namespace
