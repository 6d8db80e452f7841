// The pod race's stop rules, case by case from the rules written out: where the stop area lies on
// laps of several lengths (and when there is none), which car's stop counts and which is told
// to stop or that it passed the area, and when a lap completion disqualifies a car.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../dynamics/game_fp_mode.h"
#include "conductor_fixture.h"
#include "game/control/race_control_record.h"
#include "game/dynamics/car_pod.h"
#include "game/race/conductor/physics_workers.h"
#include "game/race/conductor/pod_rules.h"
#include "game/race/object/race_object.h"
#include "support/log_capture.h"

namespace {

// A conductor whose lap is as long as a case asks (negative: the course's own).
class PodConductor : public DynamicsConductorSinglePlayer {
public:
    float courseLength() const override { return lap >= 0.0f ? lap : DynamicsConductorSinglePlayer::courseLength(); }
    float lap = -1.0f;
};

class PodRulesTest : public ::testing::Test {
protected:
    void SetUp() override { physics_use_pool(&noWorkers); }
    void TearDown() override { physics_use_pool(nullptr); }

    // The fixture's cars on its 3000 m loop, in a race with the given rule option.
    PodConductor& startRace(int cars, int licenseType = kPodRaceLicenseType) {
        fx.addCars(cars);
        c = std::make_unique<PodConductor>();
        fx.start(*c);
        c->options.licenseType = uint8_t(licenseType);
        race_mode_pod_rules(*c);
        displayEvents().clear();
        return *c;
    }
    int informationEvents() const {
        int n = 0;
        for (const DisplayEventLog& e : displayEvents()) n += e.kind == kDisplayInformation && e.a == kPodInformationStopDone;
        return n;
    }

    GameFpMode fp;
    PhysicsPool noWorkers{0};
    RaceFixture fx;
    std::unique_ptr<PodConductor> c;
};

TEST_F(PodRulesTest, TheStopAreaLiesOnTheLapOrThereIsNone) {
    struct Case {
        int licenseType;
        float lap;
        bool on;
        float start, length;
        const char* logged;
    } cases[] = {
        {5, 3000.0f, true, 608.0f, 33.0f, "[enhanced] pod race: on, stop area 608..641 m of a 3000 m lap\n"},
        // 608 m on a 600 m lap is 8 m past the line.
        {5, 600.0f, true, 8.0f, 33.0f, "[enhanced] pod race: on, stop area 8..41 m of a 600 m lap\n"},
        {5, 641.0f, true, 608.0f, 33.0f, "[enhanced] pod race: on, stop area 608..641 m of a 641 m lap\n"},
        // Two laps back from 608 m: 107 m; the lap shown truncated.
        {5, 250.5f, true, 107.0f, 33.0f, "[enhanced] pod race: on, stop area 107..140 m of a 250 m lap\n"},
        // The area would cross the line.
        {5, 620.0f, false, 0, 0, nullptr},
        {5, 0.0f, false, 0, 0, nullptr},
        {0, 3000.0f, false, 0, 0, nullptr},
        {1, 3000.0f, false, 0, 0, nullptr},
        {6, 3000.0f, false, 0, 0, nullptr},
    };
    fx.addCars(2);
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "rule " << k.licenseType << ", lap " << k.lap);
        PodConductor race;
        fx.start(race);
        race.options.licenseType = uint8_t(k.licenseType);
        race.lap = k.lap;
        LogCapture log;
        race_mode_pod_rules(race);
        EXPECT_EQ(podRulesOn(race), k.on ? 1 : 0);
        float start = -1.0f, length = -1.0f;
        EXPECT_EQ(podStopArea(race, start, length), k.on ? 1 : 0);
        if (k.on) {
            EXPECT_FLOAT_EQ(start, k.start);
            EXPECT_FLOAT_EQ(length, k.length);
            EXPECT_EQ(log.text(), k.logged);
            EXPECT_EQ(podStopsOwed(race, 0), 0);
        } else {
            EXPECT_EQ(log.text(), "") << "nothing is logged";
            EXPECT_EQ(podStopsOwed(race, 0), -1);
            EXPECT_EQ(podStopDone(race, 0), -1);
            EXPECT_EQ(podLapCheck(race, 0), 1) << "every lap counts";
        }
    }
}

TEST_F(PodRulesTest, OnlyTheRaceTheyWereSetUpForSeesThem) {
    PodConductor& race = startRace(3);
    ASSERT_EQ(podRulesOn(race), 1);
    PodConductor other;
    other.count = 3;
    other.options.licenseType = kPodRaceLicenseType;
    other.car(0).lap = 3;
    float s = 0, l = 0, x = 0, y = 0, d = 0;
    EXPECT_EQ(podRulesOn(other), 0);
    EXPECT_EQ(podStopArea(other, s, l), 0);
    EXPECT_EQ(podStopsOwed(other, 0), -1);
    EXPECT_EQ(podStopDone(other, 0), -1);
    EXPECT_EQ(podSetStopTarget(other, 0, 1, 2, 3), 0);
    EXPECT_EQ(podStopTarget(other, 0, x, y, d), 0);
    EXPECT_EQ(podLapCheck(other, 0), 1);
    // The computer driver's stop target, kept per car of the race.
    EXPECT_EQ(podSetStopTarget(race, 2, 10.0f, -4.0f, 615.0f), 1);
    EXPECT_EQ(podStopTarget(race, 2, x, y, d), 1);
    EXPECT_EQ(x, 10.0f);
    EXPECT_EQ(y, -4.0f);
    EXPECT_EQ(d, 615.0f);
    EXPECT_EQ(podStopTarget(race, 1, x, y, d), 1);
    EXPECT_EQ(d, 0.0f) << "cleared at the set-up";
    for (int car : {-1, 3, kConductorCars}) {
        EXPECT_EQ(podSetStopTarget(race, car, 1, 2, 3), 0) << car;
        EXPECT_EQ(podStopTarget(race, car, x, y, d), 0) << car;
        EXPECT_EQ(podStopsOwed(race, car), -1) << car;
    }
    // A later race's set-up replaces the first's.
    other.options.licenseType = 0;
    race_mode_pod_rules(other);
    EXPECT_EQ(podRulesOn(race), 0);
}

// The check of a tick on the 608..641 m area, car 1 owing its first stop.
TEST_F(PodRulesTest, EachTickAStopCountsOrTheCarIsToldToStop) {
    enum Message { kNone = 0, kStop = kPodMessageStopHere, kMissed = kPodMessageStopMissed };
    struct Case {
        const char* what;
        int driverKind, raceState, lapsBack, lap;
        float x;
        bool onArea, seated;
        int cars;
        int stops, message, information;
    } cases[] = {
        {"player seated on the area", 0, 0, 0, 1, 620.0f, true, true, 3, 1, kNone, 1},
        {"player seated on the area, two cars", 0, 0, 0, 1, 620.0f, true, true, 2, 1, kNone, 0},
        {"player rolling on the area", 0, 0, 0, 1, 620.0f, true, false, 3, 0, kStop, 0},
        {"player before the area's end, off it", 0, 0, 0, 1, 630.0f, false, true, 3, 0, kNone, 0},
        {"player past the area", 0, 0, 0, 1, 641.5f, false, false, 3, 0, kMissed, 0},
        {"player seated past the area, off it", 0, 0, 0, 1, 700.0f, false, true, 3, 0, kMissed, 0},
        {"player a lap back", 0, 0, 1, 1, 620.0f, true, true, 3, 0, kNone, 0},
        {"player a lap back past the area", 0, 0, 1, 1, 700.0f, false, false, 3, 0, kNone, 0},
        {"player owing nothing", 0, 0, 0, 0, 620.0f, true, true, 3, 0, kNone, 0},
        {"player owing two", 0, 0, 0, 2, 620.0f, true, true, 3, 1, kNone, 1},
        {"computer seated past the start", 1, 0, 0, 1, 609.0f, false, true, 3, 1, kNone, 0},
        {"computer seated before the start", 1, 0, 0, 1, 607.0f, true, true, 3, 0, kStop, 0},
        {"computer rolling on the area", 2, 0, 0, 1, 620.0f, true, false, 3, 0, kStop, 0},
        {"computer past the area", 2, 0, 0, 1, 700.0f, false, false, 3, 0, kNone, 0},
        {"computer a lap back, seated", 1, 0, 1, 1, 620.0f, true, true, 3, 1, kNone, 0},
        {"player driven automatically, seated", 0, 1, 0, 1, 620.0f, false, true, 3, 1, kNone, 0},
        {"player driven automatically, on the area", 0, 1, 0, 1, 620.0f, true, false, 3, 0, kStop, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RaceFixture local;
        local.addCars(k.cars);
        PodConductor race;
        local.start(race);
        race.options.licenseType = kPodRaceLicenseType;
        race_mode_pod_rules(race);
        displayEvents().clear();
        for (int i = 0; i < k.cars; ++i) {
            dynamics::CarDynamics& car = race.car(i);
            car.params.kind = dynamics::kKindPod;
            car.lap = 0;  // the others owe nothing
            car.hudMessage = 0;
            car.hudMessageHold = 0;
        }
        dynamics::CarDynamics& car = race.car(1);
        car.driverKind = uint8_t(k.driverKind);
        car.raceState = uint8_t(k.raceState);
        car.lapsBack = uint8_t(k.lapsBack);
        car.lap = int16_t(k.lap);
        car.courseDistance = k.x;
        for (auto& w : car.wheel) w.surfaceFlags = k.onArea ? 0x4 : 0x3;
        dynamics::carPodSetSit(car, k.seated);
        LogCapture log;
        podCheckStops(race);
        EXPECT_EQ(podStopsOwed(race, 1), k.lap - k.stops);
        EXPECT_EQ(car.hudMessage, k.message);
        int information = 0;
        for (const DisplayEventLog& e : displayEvents()) {
            if (e.kind != kDisplayInformation) continue;
            EXPECT_EQ(e.car, 1);
            EXPECT_EQ(e.a, kPodInformationStopDone);
            ++information;
        }
        EXPECT_EQ(information, k.information);
        EXPECT_EQ(log.contains("[enhanced] pod race: car 1 sat down, stop 1 done\n"), k.stops == 1) << log.text();
        EXPECT_EQ(race.car(0).hudMessage, 0) << "a car owing nothing is left alone";
    }
}

TEST_F(PodRulesTest, TheStopCountStaysAt255) {
    PodConductor& race = startRace(3);
    race.car(2).driverKind = 1;
    for (int n = 1; n <= 300; ++n) ASSERT_EQ(podStopDone(race, 2), std::min(n, 255));
    race.car(2).lap = 300;
    EXPECT_EQ(podStopsOwed(race, 2), 45);
}

// A lap completion of car 1 on lap 2 (its lap counter already 3), by the stops it has done.
TEST_F(PodRulesTest, ALapCompletionTwoStopsBehindDisqualifies) {
    struct Case {
        int stops, lapCounter;
        bool counts;
        int lapAfter;
        const char* logged;
    } cases[] = {
        {2, 3, true, 3, nullptr},
        {1, 2, true, 2, nullptr},  // owing exactly one
        {0, 1, true, 1, nullptr},
        {1, 3, false, 2, "[enhanced] pod race: car 1 disqualified (lap 3, 2 stops owed)\n"},
        {0, 3, false, 2, "[enhanced] pod race: car 1 disqualified (lap 3, 3 stops owed)\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.stops << " stops at lap counter " << k.lapCounter);
        RaceFixture local;
        local.addCars(3);
        PodConductor race;
        local.start(race);
        race.options.licenseType = kPodRaceLicenseType;
        race.options.laps = 5;
        race_mode_pod_rules(race);
        dynamics::CarDynamics& car = race.car(1);
        car.params.kind = dynamics::kKindPod;
        car.raceState = 0;
        car.driverKind = 1;
        for (int s = 0; s < k.stops; ++s) podStopDone(race, 1);
        car.lap = int16_t(k.lapCounter);
        local.organization.queue.clear();
        displayEvents().clear();
        LogCapture log;
        // As the conductor's lap update calls it.
        race.lapCompleted(1, k.lapCounter - 1, 0, 90000, 45000, 0, 0.5f);
        EXPECT_EQ(car.lap, k.lapAfter);
        intptr_t value = -1;
        local.organization.queue.tick();  // the event lives until it is taken
        EXPECT_EQ(local.organization.takeAndRemoveEvent(kPodEventDisqualified, &value), k.counts ? 0 : 1);
        bool lapShown = false;
        for (const DisplayEventLog& e : displayEvents()) lapShown = lapShown || (e.kind == kDisplayLapTime && e.car == 1);
        if (k.counts) {
            EXPECT_FALSE(log.contains("disqualified")) << log.text();
            EXPECT_TRUE(lapShown) << "the lap is processed";
            EXPECT_EQ(car.lapStart, 90000u);
        } else {
            EXPECT_EQ(value, 1) << "the car's index";
            EXPECT_EQ(log.text(), k.logged);
            EXPECT_EQ(car.raceState, 5) << "disqualified: it coasts to a stop on the pit line";
            EXPECT_EQ(dynamics::carPodFace(car), kPodFaceDisqualified);
            EXPECT_EQ(car.podHold, dynamics::kPodHoldForever);
            EXPECT_FALSE(lapShown) << "the rest of the lap is not processed";
            EXPECT_NE(car.lapStart, 90000u);
        }
    }
}

}  // namespace

namespace {

// The player's controls, recorded as they are given: full throttle, never a stop.
class ThrottleInput : public RaceEntryInput {
public:
    ThrottleInput() : block(0x20000, 0) { manager.attachBlock(block.data(), uint32_t(block.size())); }
    bool inUse() const override { return true; }
    void setVibration(bool) override {}
    void clearEnded() override {}
    AutomobileControlRecord::Manager& recordManager() override { return manager; }
    void read(RaceControls& out) override {
        out = RaceControls{};
        out.flags = 1 | 2;
        out.device = 3;
        out.throttle = 4096;
        manager.recorder.record(out);
    }
    std::vector<uint8_t> block;
    AutomobileControlRecord::Manager manager;
};

class PodRace : public RacePS2Base {
public:
    const char* name() const override { return "RacePOD"; }
    RaceEntryInput* entryInput(int id) override { return id == 256 ? &player : RacePS2Base::entryInput(id); }
    ThrottleInput player;
};

// A race of the pod race's rules on a 600 m loop, the race's step checking the cars: the player
// (full throttle) is told it passed the stop area and, never having stopped, is disqualified at
// the end of its first lap, its Pod showing its face; the computer drivers brake into the area,
// stand there until their Pods sit down and race on, a stop each lap.
TEST_F(PodRulesTest, APodRaceOnTheLoopWithTheRecordedPlayer) {
    coursebuild::Course loop = coursebuild::loop(200.0f, 100.0f);
    coursebuild::addLoopLines(loop, 200.0f, 100.0f);
    coursebuild::roadSideWalls(loop);
    for (coursebuild::Section& s : loop.sections) {
        for (size_t t = 0; t < s.triangles.size(); ++t) {
            const int line = int(&s - loop.sections.data()) * 10 + int(t / 2);
            s.triangles[t].second = int16_t(line >= 1 && line < 5 ? 0x4 : 0);  // 10..50 m
            s.triangles[t].surface = 0;
        }
    }
    std::erase_if(loop.markers, [](const coursebuild::Marker& m) { return m.key == 1; });
    coursebuild::Options options;
    options.base = 0x00C00000;
    fx.files.add("courses/US", "podloop", coursebuild::build(loop, options));
    courseRegionFolderFrom(fx.files);
    fx.course.freeData();
    fx.organization.courseCode = nameToCode("podloop");
    ASSERT_TRUE(fx.course.load(fx.organization.courseCode));
    ASSERT_NEAR(fx.course.length(), 600.0f, 1.0f);
    ConductorServices& s = conductorServices();
    s.ruleOptions = [](const RaceOrganization&, RaceRuleOptions& o) {
        o.licenseType = kPodRaceLicenseType;
        o.laps = 3;
        return true;
    };
    s.entrySpec = [](const RaceEntryCar&, int, int, dynamics::CarSpec& spec) {
        spec = specFromRows(fixtureRows());
        fitRoadTyres(spec);
        fitSuspension(spec);
        spec.kind = dynamics::kKindPod;
        return true;
    };
    raceHost().loadCourse = [](RaceOrganization&) { return true; };
    fx.addCars(3);
    PodRace race;
    DynamicsConductorSinglePlayer conductor;
    race.organization = &fx.organization;
    race.conductor = &conductor;
    LogCapture log;
    race.start(kRaceLive);
    EXPECT_TRUE(log.contains("[enhanced] pod race: on, stop area 8..41 m of a 600 m lap\n")) << log.text();
    ASSERT_EQ(fx.cars[0]->input, &race.player);
    conductor.car(0).raceState = 0;  // the player drives from the first tick
    fx.organization.countdownFrames = 0;
    bool missed = false;
    int disqualifiedAt[3] = {-1, -1, -1};
    // Where each computer car stood with its handbrake on, the first time in each lap.
    float stoodAt[3][4] = {};
    auto done = [&] {
        return disqualifiedAt[0] >= 0 && conductor.car(1).lap >= 3 && conductor.car(2).lap >= 3;
    };
    for (int t = 0; t < 60 * 180 && !done(); ++t) {
        race.step(1.0f / 60.0f);
        const dynamics::CarDynamics& player = conductor.car(0);
        if (player.lap == 1 && player.courseDistance > 42.0f && player.courseDistance < 100.0f)
            missed = missed || player.hudMessage == kPodMessageStopMissed;
        for (int i = 1; i < 3; ++i) {
            const dynamics::CarDynamics& c = conductor.car(i);
            if (c.driver.podStop == 2 && c.lap >= 1 && c.lap <= 3 && stoodAt[i][c.lap] == 0.0f)
                stoodAt[i][c.lap] = c.courseDistance;
        }
        intptr_t value = -1;
        while (fx.organization.takeAndRemoveEvent(kPodEventDisqualified, &value)) {
            ASSERT_TRUE(value >= 0 && value < 3) << value;
            disqualifiedAt[value] = t;
        }
    }
    EXPECT_TRUE(missed) << "the player passed the area without a stop";
    EXPECT_FALSE(log.contains("car 0 sat down")) << log.text();
    EXPECT_GE(disqualifiedAt[0], 0) << log.text();
    EXPECT_TRUE(log.contains("[enhanced] pod race: car 0 disqualified (lap 2, 2 stops owed)\n")) << log.text();
    EXPECT_EQ(conductor.car(0).raceState, 5);
    EXPECT_EQ(conductor.car(0).lap, 1) << "the lap does not count";
    EXPECT_EQ(dynamics::carPodFace(conductor.car(0)), kPodFaceDisqualified);
    for (int i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(disqualifiedAt[i], 0) << log.text();
        EXPECT_FALSE(log.contains("car " + std::to_string(i) + " disqualified")) << log.text();
        EXPECT_GE(conductor.car(i).lap, 3) << "the computer car raced on after its stops";
        // From the grid the car stops in the area (8..41 m), on its stop surface (10..50 m). A
        // stop is owed from the line on, and this loop's area lies 8 m past it: at speed the car
        // brakes from the line and stands past the area, which counts for a computer car.
        EXPECT_GE(stoodAt[i][1], 10.0f);
        EXPECT_LE(stoodAt[i][1], 41.0f);
        EXPECT_GT(stoodAt[i][2], 8.0f);
        EXPECT_LT(stoodAt[i][2], 70.0f);
        for (int lap = 1; lap <= 2; ++lap) {
            SCOPED_TRACE(lap);
            EXPECT_TRUE(log.contains("[enhanced] pod race: car " + std::to_string(i) + " sat down, stop " +
                                     std::to_string(lap) + " done\n")) << log.text();
        }
    }
    EXPECT_GT(race.player.manager.recorder.frames, 0u) << "the player's controls were recorded";
    race.finish();
    fx.cars[0]->input = nullptr;
    raceHostReset();
}

}  // namespace
