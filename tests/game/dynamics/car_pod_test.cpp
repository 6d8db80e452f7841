// The Pod's faces, lamps and sit-down as a player sees them over a race's frames: which face the
// race calls for, how long it stays, what a held face or a change of group keeps out, how the
// lamps move, and when the Pod sits down.
#include <gtest/gtest.h>

#include <memory>

#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_pod.h"
#include "game/dynamics/car_race_context.h"
#include "game_fp_mode.h"
#include "quiet_race_fixture.h"

using namespace dynamics;

namespace {

class PodRace : public QuietRace {
public:
    int rivalRelation(const CarDynamics&) const override { return rival; }
    int rival = 0;
};

std::unique_ptr<CarDynamics> podCar() {
    auto car = std::make_unique<CarDynamics>();
    *car = CarDynamics{};
    car->params.kind = kKindPod;
    carPodReset(*car);
    return car;
}

void frames(CarDynamics& car, const PodRace& race, int n) {
    for (int i = 0; i < n; ++i) carPodFaceStep(car, race);
}

}  // namespace

TEST(CarPod, EachRaceEventShowsItsFace) {
    GameFpMode mode;
    struct Case {
        const char* what;
        uint8_t finished, position, hud, flags;
        int rival;
        float slipstream;
        uint8_t subKind;
        int face;
    } cases[] = {
        {"won", 1, 1, 1, kRaceFlagInPitLane, 5, 1.0f, 3, 2},
        {"finished second", 1, 2, 0, 0, 0, 0.0f, 0, 7},
        {"head-up message 1", 0, 1, 1, kRaceFlagInPitLane, 5, 1.0f, 3, 6},
        {"in the pit lane", 0, 1, 2, kRaceFlagInPitLane, 5, 1.0f, 3, 3},
        {"a close rival", 0, 1, 0, 0, 5, 1.0f, 3, 1},
        {"a rival not close enough", 0, 1, 0, 0, 4, 0.0f, 0, 0},
        {"full in the slipstream", 0, 1, 0, 0, 0, 1.0f, 3, 2},
        {"part in the slipstream", 0, 1, 0, 0, 0, 0.5f, 0, 0},
        {"every wheel on rough ground", 0, 1, 0, 0, 0, 0.0f, 6, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto car = podCar();
        PodRace race;
        frames(*car, race, 60);  // the start's hold runs out
        ASSERT_EQ(carPodFace(*car), 0);
        car->finished = c.finished;
        car->racePosition = c.position;
        car->hudMessage = c.hud;
        car->raceFlags = c.flags;
        race.rival = c.rival;
        car->slipstreamLevel = c.slipstream;
        for (WheelProbe& p : car->probe) p.zero = c.subKind;
        carPodFaceStep(*car, race);
        EXPECT_EQ(carPodFace(*car), c.face);
        EXPECT_EQ(carPodNewFace(*car), c.face);
        carPodFaceStep(*car, race);
        EXPECT_EQ(carPodNewFace(*car), 0);  // new only on the frame it came
    }
}

TEST(CarPod, TheWinnersFaceStaysAgainstEveryLaterRuleButAHeldFace) {
    GameFpMode mode;
    auto car = podCar();
    PodRace race;
    frames(*car, race, 200);
    car->finished = 1;
    car->racePosition = 1;
    carPodFaceStep(*car, race);
    ASSERT_EQ(carPodFace(*car), 2);
    race.rival = 5;
    car->slipstreamLevel = 1.0f;
    carPodOnContact(*car, 0, 0);   // a wall
    carPodOnContact(*car, 1, 12);  // a car, 210 frames
    frames(*car, race, 300);
    EXPECT_EQ(carPodFace(*car), 2);
    carPodSetFace(*car, 7, kPodHoldForever);  // the race's own held face
    frames(*car, race, 300);
    EXPECT_EQ(carPodFace(*car), 7);
    // A held face gives way to no finite hold, only to another held face.
    carPodSetFace(*car, 9, 180);
    carPodSetFace(*car, 4, -1);
    EXPECT_EQ(carPodFace(*car), 7);
    carPodSetFace(*car, 8, kPodHoldForever);
    EXPECT_EQ(carPodFace(*car), 8);
}

TEST(CarPod, HoldsCountDownAndGroupChangesKeepOtherFacesOut) {
    GameFpMode mode;
    auto car = podCar();
    PodRace race;
    frames(*car, race, 60);
    ASSERT_EQ(carPodFace(*car), 0);
    // From rest (group 0) to a contact's face (group 2): 24 frames in which no other face comes.
    carPodOnContact(*car, 0, 0);
    EXPECT_EQ(carPodFace(*car), 9);
    EXPECT_EQ(car->podFace >> 4, 0);  // the face before it
    EXPECT_EQ(car->podTransition, 24);
    carPodOnContact(*car, 2, 9);  // a gadget: face 5, but the change still runs
    EXPECT_EQ(carPodFace(*car), 9);
    frames(*car, race, 24);
    EXPECT_EQ(car->podTransition, 0);
    // Group 2 to group 1: 36 frames.
    carPodOnContact(*car, 2, 9);
    EXPECT_EQ(carPodFace(*car), 5);
    EXPECT_EQ(car->podTransition, 36);
    // The face's own 180 frames, then back to rest.
    frames(*car, race, 179);
    EXPECT_EQ(carPodFace(*car), 5);
    frames(*car, race, 1);
    EXPECT_EQ(carPodFace(*car), 0);
    // A face without hold waits while a hold runs.
    carPodSetFace(*car, 3, 120);
    frames(*car, race, 40);
    carPodSetFace(*car, 2, 0);
    EXPECT_EQ(carPodFace(*car), 3);
}

TEST(CarPod, ContactsShowTheirFacesForTheirHolds) {
    GameFpMode mode;
    struct Case {
        int type, kind, face, hold;
    } cases[] = {
        {0, 0, 9, 180},  {2, 9, 5, 180},  {1, 1, 5, 180},  {1, 2, 5, 180},  {1, 5, 8, 180},  {1, 6, 8, 180},
        {1, 0, 4, 180},  {1, 3, 4, 180},  {1, 4, 4, 180},  {1, 7, 4, 180},  {1, 8, 5, 210},  {1, 9, 5, 210},
        {1, 10, 5, 210}, {1, 11, 4, 210}, {1, 15, 4, 210}, {1, 12, 8, 210}, {1, 14, 8, 210}, {3, 1, 0, 0},
    };
    for (const Case& c : cases) {
        auto car = podCar();
        PodRace race;
        frames(*car, race, 60);
        carPodOnContact(*car, c.type, c.kind);
        EXPECT_EQ(carPodFace(*car), c.face) << c.type << "/" << c.kind;
        EXPECT_EQ(car->podHold, c.hold) << c.type << "/" << c.kind;
    }
}

TEST(CarPod, LampsRiseFallAndSwingWithTheFace) {
    GameFpMode mode;
    // The lamps' rules worked out here: the swing of a phase, and per frame the level moving one
    // step toward the mode's target at a swing of 0, the phase moving on at level 0.
    auto swingOf = [](int p) { return p <= 12 ? p : p <= 36 ? 24 - p : p - 48; };
    struct Case {
        int face, target;  // the level's target: 30 rise, -30 fall, 0 settle and swing
        bool swings;
    } cases[] = {{4, 30, false}, {7, -30, false}, {1, 0, true}, {0, 0, false}};
    for (const Case& c : cases) {
        auto car = podCar();
        PodRace race;
        car->podHold = 0;
        car->podPhase = 5;  // mid-swing
        carPodSetFace(*car, c.face, kPodHoldForever);
        car->podTransition = 0;
        int level = 0, phase = 5;
        for (int f = 0; f < 200; ++f) {
            carPodFaceStep(*car, race);
            const int w = swingOf(phase);
            if (w == 0) level += level < c.target ? 1 : level > c.target ? -1 : 0;
            if (level == 0 && (c.swings || w != 0)) phase = (phase + 1) % 48;
            ASSERT_EQ(car->podLevel, level) << "face " << c.face << " frame " << f;
            ASSERT_EQ(car->podPhase, phase) << "face " << c.face << " frame " << f;
        }
        EXPECT_EQ(car->podLevel, c.target);
        if (c.swings) {
            EXPECT_NE(swingOf(car->podPhase), 0);
        }
    }
}

TEST(CarPod, SitsDownOnlyStandingWithTheHandbrakeFullyOn) {
    GameFpMode mode;
    struct Case {
        const char* what;
        float speed, sideSpeed, handbrake;
        bool seated;
    } cases[] = {
        {"standing, handbrake on", 0.0f, 0.0f, 1.0f, true},
        {"creeping under 1 km/h", 0.2f, 0.15f, 1.0f, true},
        {"sliding over 1 km/h", 0.2f, 0.2f, 1.0f, false},
        {"handbrake at 0.99", 0.0f, 0.0f, 0.99f, false},
    };
    for (const Case& c : cases) {
        auto car = podCar();
        car->speed = c.speed;
        car->sideSpeed = c.sideSpeed;
        car->handbrake = c.handbrake;
        for (int f = 0; f < 33; ++f) carPodSitStep(*car);
        EXPECT_FALSE(carPodIsSeated(*car)) << c.what;
        for (int f = 0; f < 100; ++f) carPodSitStep(*car);
        EXPECT_EQ(carPodIsSeated(*car), c.seated) << c.what;
    }
    // Standing up takes a frame a step back down.
    auto car = podCar();
    carPodSetSit(*car, true);
    carPodSitStep(*car);
    EXPECT_EQ(car->podSit, kPodSeated - 1);
    // A car that is no Pod never sits nor changes its face.
    auto plain = std::make_unique<CarDynamics>();
    *plain = CarDynamics{};
    plain->handbrake = 1.0f;
    for (int f = 0; f < 40; ++f) carPodSitStep(*plain);
    carPodOnContact(*plain, 0, 0);
    EXPECT_EQ(plain->podSit, 0);
    EXPECT_EQ(plain->podFace, 0);
}

TEST(CarPod, RoughGroundIsSubKindsTwoThreeFourAndSix) {
    auto car = podCar();
    for (int sub = 0; sub < 256; ++sub) {
        WheelProbe p{};
        p.zero = uint8_t(sub);
        const bool rough = sub == 2 || sub == 3 || sub == 4 || sub == 6;
        EXPECT_EQ(roadSubKindRough(p), rough) << sub;
    }
    for (WheelProbe& p : car->probe) p.zero = 3;
    EXPECT_TRUE(carAllWheelsRough(*car));
    car->probe[3].zero = 5;
    EXPECT_FALSE(carAllWheelsRough(*car));
}
