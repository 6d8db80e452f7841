// Every race kind, made by the name it registers, raced for a few seconds on the demo disc's
// course (the 3000 m loop with its scenery, lamps and cones) with the player's throttle held and
// then let go: the race starts, the throttle drives the player's car forward along the road,
// every car stays on the course, and the lap counter and the race's end are as the seconds
// driven give.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "conductor_fixture.h"
#include "demo_logger.h"
#include "demo_race_files.h"
#include "devices/window/debug_camera.h"
#include "files/settings/settings.h"
#include "game/camera/view/pc_debugcam.h"
#include "game/flow/game_object.h"
#include "game/gl/frame_buffer.h"
#include "game/hud/logger/logger_recorder.h"
#include "game/hud/logger/logger_sectors.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/screens/menu_control.h"
#include "game/race/kinds/logger_run.h"
#include "game/race/kinds/logger_top.h"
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
#include "kernel/kernel.h"
#include "kernel/kernel_testing.h"
#include "log_capture.h"
#include "page_builder/page_script.h"
#include "race_doubles.h"
#include "race_mode_rows.h"
#include "race_pause_fixture.h"
#include "scripted_menu_pad.h"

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

// The debug camera flying over the demo course with its ground follow on: each drawn frame finds
// the road under it and keeps the camera as high above it as it first was. The loop's road leans
// across (its left edge 0.5 m up, its right edge on the ground), so on the straight before the line
// (the cars head along x there) the road is 0.25 m up on its centre line, and 0.375 m and 0.125 m
// halfway to its left and right edges; away from the road there is nothing to follow.
TEST_F(DemoCourseKinds, TheFlyingDebugCameraKeepsItsHeightAboveTheRoadUnderIt) {
    ASSERT_TRUE(loaded_);
    race_->addCars(1);
    RaceBase* made = RaceBase::createKind("RaceTimeTrial", nullptr, 0);
    ASSERT_NE(made, nullptr);
    auto& race = *static_cast<RaceSolitaire*>(made);
    race.organization = &race_->organization;
    race_->organization.race = &race;
    race.start(kRaceLive);
    FrameBuffer frame;
    frame.address = 0x1000 * 64;
    frame.width = 640;
    frame.height = 448;
    settings_set_camera_ground(true);
    debugcam_reset(true);
    if (!debug_camera_on()) debug_camera_toggle();
    struct Case {
        float x, z;
        bool road;
        float height;  // of the road under the camera
    } cases[] = {{-100, 0, true, 0.25f}, {-100, -2.5f, true, 0.375f}, {-100, 2.5f, true, 0.125f}, {-100, 0, true, 0.25f}};
    // 5 m over the road's centre line at first: 4.75 m above it from then on.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.z));
        DebugCamState s = debugcam_state();
        s.state = 2;
        s.position[0] = c.x;
        s.position[2] = c.z;
        if (&c == &cases[0]) s.position[1] = 5.0f;
        debugcam_set_state(s);
        race.drawScene(&frame);
        float p[3] = {};
        ASSERT_TRUE(debugcam_position(0, p));
        EXPECT_TRUE(debugcam_state().groundFollow);
        EXPECT_NEAR(debugcam_state().ground, c.height, 0.01f);
        EXPECT_NEAR(p[1], c.height + 4.75f, 0.01f);
    }
    // Off the road, starting afresh: no road under it, the camera stays where it flies.
    debugcam_reset(true);
    if (!debug_camera_on()) debug_camera_toggle();
    DebugCamState s = debugcam_state();
    s.state = 2;
    s.position[0] = 0, s.position[1] = 7.0f, s.position[2] = 900;
    s.groundFollow = false;
    debugcam_set_state(s);
    race.drawScene(&frame);
    float p[3] = {};
    ASSERT_TRUE(debugcam_position(0, p));
    EXPECT_FALSE(debugcam_state().groundFollow);
    EXPECT_EQ(p[1], 7.0f);
    if (debug_camera_on()) debug_camera_toggle();
    debugcam_reset(false);
    settings_set_camera_ground(false);
    race.finish();
    race_->organization.race = nullptr;
    RaceBase::destroyKind(made, 1);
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


// The logger's whole run over a time trial's run, as the quick menu starts it: the demo data's
// pages run on a game thread of the recorder's priority, whose field waits tick and draw the
// screen given to the object runner, then hand the processor to the recording thread (which,
// once started, records the whole run before it gives it back); played by a pad script.
class DemoCourseLoggerRun : public DemoCourseLogger {
protected:
    void SetUp() override {
        DemoCourseLogger::SetUp();
        // No reset of the kernel: the semaphores the game's units keep (the storage's locks) were
        // made by the tests before, and stay valid.
        ASSERT_TRUE(sched_wait_idle(10));
        std::string error;
        std::vector<pagebuild::LinkPage> links;
        ASSERT_TRUE(pagebuild::parseLinkScript(kDemoLoggerMbl, &links, &error)) << error;
        RaceMenuFiles::files()["menu/logger.mbl"] = pagebuild::build(links);
        RaceMenuFiles::addPage("menu/US/logger1.pmb", kDemoLoggerPmb);
        screen_.address = 0x1000 * 64;
        screen_.width = 640;
        screen_.height = 448;
        loggerSetModeRunning(false);
        loggerClearComplete();
        current() = this;
        kzqx_menu::setFieldWaiter(field);
        kzqx_menu::setMenuPadSource(&pad_);
    }
    void TearDown() override {
        kzqx_menu::setMenuPadSource(nullptr);
        kzqx_menu::setFieldWaiter(nullptr);
        current() = nullptr;
        loggerClearComplete();
        DemoCourseLogger::TearDown();
    }

    // What one field showed: the texts drawn, the models drawn (the race's picture; the menus
    // draw none) and the player's car's distance when a race is logged.
    struct Field {
        bool on(const char* text) const { return texts.count(text) != 0; }
        // The top page's title, the replay page's controls.
        bool top() const { return on("DATA LOGGER"); }
        bool replay() const { return on("PLAY"); }
        float distance;
        int models;
        std::set<std::string> texts;
    };
    static DemoCourseLoggerRun*& current() {
        static DemoCourseLoggerRun* f = nullptr;
        return f;
    }
    static void field(int fields) {
        DemoCourseLoggerRun* f = current();
        for (int i = 0; i < fields && f; ++i) {
            if (GameObject* screen = requestedActiveObject()) {
                screen->tick();
                // Each frame in a packet buffer of its own, as the game's frames are.
                gfx_set_buffer(f->frame_, kFrameBytes);
                screen->draw(&f->screen_);
                Field seen{f->race && f->race->conductor ? f->distance() : 0.0f, 0, {}};
                for (const TextRun& r : textRuns(*f->list_, f->drawnFrom_)) seen.texts.insert(r.text);
                for (; f->drawnFrom_ < f->list_->count(); ++f->drawnFrom_)
                    seen.models += rvg_list_command(*f->list_, f->drawnFrom_).kind == RVG_MODEL;
                f->fields.push_back(seen);
            }
            kernel_rotate_ready_queue(kLoggerRecorderPriority);
        }
    }
    static void thread(void* body) { (*static_cast<std::function<void()>*>(body))(); }
    // The run on its game thread, played by the presses (each held one frame, each after `quiet`
    // empty frames).
    void runOnGameThread(std::vector<uint32_t> presses, std::function<void()> run, int quiet = 60) {
        std::vector<uint32_t> script;
        for (uint32_t p : presses) {
            script.insert(script.end(), size_t(quiet), 0u);
            script.push_back(p);
        }
        pad_.play(script);
        fields.clear();
        drawnFrom_ = list_->count();
        body_ = std::move(run);
        const int id = sched_create_thread(thread, kLoggerRecorderPriority, 1 << 20);
        ASSERT_GT(id, 0);
        sched_start_thread(id, &body_);
        EXPECT_TRUE(sched_wait_idle(120)) << "the logger's game thread did not end";
        EXPECT_LT(pad_.reads, ScriptedMenuPad::kMaxReads) << "the run did not end by the script";
        EXPECT_EQ(pad_.next, pad_.presses.size()) << "presses left over\n" << sched_threads_report();
    }

    static constexpr uint32_t kUp = 1, kDown = 2, kDecide = ScriptedMenuPad::kDecide,
                              kCancel = ScriptedMenuPad::kCancel;
    ScriptedMenuPad pad_;
    FrameBuffer screen_;
    std::function<void()> body_;
    uint32_t drawnFrom_ = 0;
    std::vector<Field> fields;

    // The log lines that hold each part, in this order (each after the one before).
    static void expectInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& parts) {
        size_t at = 0;
        for (const std::string& part : parts) {
            while (at < lines.size() && lines[at].find(part) == std::string::npos) ++at;
            EXPECT_LT(at, lines.size()) << "no \"" << part << "\" after the lines before";
            if (at < lines.size()) ++at;
        }
    }
};

// The quick menu's logger over the run: the top page shows track A's entry and records the run at
// once; REPLAY (two down) opens the replay page, which shows the race's picture at the run's
// start (the rolling start 300 m before the line) and its one sector; up to the controls and
// PLAY plays on from there, cancel stops it, cancel again goes back to the top page, whose REPLAY
// starts the replay from the run's start again; cancel back and cancel on the top page leave the
// logger: the race is no longer logged nor recorded.
TEST_F(DemoCourseLoggerRun, TheQuickMenusLoggerRecordsTheRunAndReplaysIt) {
    ASSERT_TRUE(loaded_);
    drive(1000);
    RaceOrganization& o = race_->organization;
    std::snprintf(o.entry(0)->driverName, sizeof o.entry(0)->driverName, "%s", "DEMO RUN");
    const uint64_t stamp = uint64_t(2001) << 48 | uint64_t(2) << 40 | uint64_t(3) << 32;
    o.entry(0)->setDate(&stamp);
    LogCapture log;
    int result = 0;
    runOnGameThread({kDown, kDown, kDecide, kUp, kDecide, kCancel, kCancel, kDown, kDown, kDecide, kCancel, kCancel},
                    [&] { result = kzqx_menu::runLoggerControl(&o); });
    EXPECT_EQ(result, 1) << log.text();
    expectInOrder(log.lines(), {"logger: starts over the race (course " + std::to_string(uint32_t(o.courseCode)) + ")",
                                "logger: page \"top\"", "logger: recording complete after",
                                "logger: page \"top\" left (state 1, next 0)", "logger: page \"replay_logger\"",
                                "logger: page \"replay_logger\" left (state 0, next 0)", "logger: page \"top\"",
                                "logger: page \"replay_logger\"", "logger: page \"top\" left (state 4, next 0)",
                                "logger: the recording thread ended", "logger: ends"});
    EXPECT_FALSE(log.contains("packet buffer is full")) << log.text();
    EXPECT_EQ(loggerRace(), nullptr);
    EXPECT_EQ(o.recordingRun, 0);
    EXPECT_TRUE(loggerRecordingComplete());

    // The top page: track A's entry with its comment and date, the recording done; the menus
    // alone (no race drawn under them).
    std::vector<Field> top;
    for (const Field& f : fields)
        if (f.top()) top.push_back(f);
    ASSERT_GT(top.size(), 200u);
    EXPECT_TRUE(top.front().on("LOADING")) << "the recording under way";
    EXPECT_TRUE(top.back().on("DEMO RUN"));
    EXPECT_TRUE(top.back().on("03/02/2001"));
    EXPECT_TRUE(top.back().on("DONE")) << "the progress bar's end";
    for (const Field& f : top) EXPECT_EQ(f.models, 0);

    // The replay page: the race under it, the run's one sector; the player's car where the run
    // started until PLAY, forward while it plays, still once stopped; the second visit from the
    // start again.
    std::vector<std::vector<Field>> visits;
    bool shown = false;
    for (const Field& f : fields) {
        if (f.replay() && !shown) visits.emplace_back();
        shown = f.replay();
        if (shown) visits.back().push_back(f);
    }
    ASSERT_EQ(visits.size(), 2u);
    for (const std::vector<Field>& visit : visits) {
        // Drawn from the page's first fields on (once its view is shown and the replay stepped).
        size_t k = 0;
        while (k < visit.size() && visit[k].models == 0) ++k;
        EXPECT_LT(k, 15u);
        for (; k < visit.size(); ++k) EXPECT_GT(visit[k].models, 0) << "the race under the replay page, field " << k;
    }
    const std::vector<Field>& first = visits[0];
    ASSERT_GT(first.size(), 120u);
    EXPECT_TRUE(first.front().on("S1"));
    EXPECT_FALSE(first.front().on("S2")) << "the run did not reach the finish";
    EXPECT_NEAR(first.front().distance, -300.0f, 1.0f);
    EXPECT_EQ(first[59].distance, first[20].distance) << "nothing plays before PLAY";
    EXPECT_GT(first.back().distance, first.front().distance + 20.0f) << "a second's play at least";
    EXPECT_EQ(first[first.size() - 30].distance, first.back().distance) << "stopped";
    for (size_t k = 1; k < first.size(); ++k) EXPECT_GE(first[k].distance, first[k - 1].distance) << k;
    EXPECT_NEAR(visits[1].front().distance, -300.0f, 1.0f);
    EXPECT_EQ(visits[1].back().distance, visits[1][20].distance) << "not played";
}

// The logger with no race (the logger mode before a track is loaded): the top page alone, with
// nothing recorded nor drawn under it. REPLAY is refused; outside the logger mode track A is too
// and cancel leaves; in the mode track A's choice leaves to load it.
TEST_F(DemoCourseLoggerRun, WithoutARaceTheTopPageOffersTrackAInTheLoggerModeAlone) {
    struct Case {
        bool mode;
        std::vector<uint32_t> presses;
        int next;
        std::vector<int> sounds;  // the refused (4), decide (7) and cancel (1) sounds heard
    } cases[] = {
        {false, {kDown, kDown, kDecide, kUp, kUp, kDecide, kCancel}, 0, {4, 4, 1}},
        {true, {kDown, kDown, kDecide, kUp, kUp, kDecide}, 1, {4, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode ? "the logger mode" : "no mode");
        loggerSetModeRunning(c.mode);
        menus_.sound.effects.clear();
        LogCapture log;
        runOnGameThread(c.presses, [] { loggerRunWithoutRace(); });
        expectInOrder(log.lines(), {"logger: page \"top\"",
                                    "logger: page \"top\" left (state 4, next " + std::to_string(c.next) + ")"});
        EXPECT_FALSE(log.contains("logger: recording")) << log.text();
        EXPECT_EQ(loggerNext(), c.next);
        std::vector<int> heard;
        for (int e : menus_.sound.effects)
            if (e == 1 || e == 4 || e == 7) heard.push_back(e);
        EXPECT_EQ(heard, c.sounds);
        ASSERT_FALSE(fields.empty());
        for (const Field& f : fields) EXPECT_EQ(f.models, 0);
        size_t shown = 0;
        for (const Field& f : fields)
            if (f.top()) {
                ++shown;
                EXPECT_FALSE(f.on("DONE")) << "nothing recorded";
            }
        EXPECT_GT(shown, 100u);
    }
    loggerSetModeRunning(false);
}

}  // namespace
