// Cars in pairs and in the pit lane, on the synthetic 3000 m loop: where each car of a pair sees
// the other, the slipstream a following car takes, the tracker of slipstream time and passes,
// the pit lane's entry, box and exit with their messages, and the course-out rule.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../dynamics/game_fp_mode.h"
#include "conductor_fixture.h"
#include "game/dynamics/car_pod.h"
#include "game/dynamics/car_tyres.h"
#include "game/race/conductor/car_pairs.h"
#include "game/race/conductor/physics_workers.h"

using dynamics::CarDynamics;

namespace {

// A conductor whose cars stand where the test puts them: no stages, no collisions, and course
// distances the test scripts.
template <class Base>
class StillConductor : public Base {
public:
    StillConductor() {
        this->setStageTable(dynamics::CarStageTable{});
        for (auto& d : distance) d = -1.0f;
    }
    void collide() override {}
    float courseDistanceOfCar(int i) const override { return distance[i] >= 0.0f ? distance[i] : this->cars[i].courseDistance; }
    void lap(int car) { this->lapUpdate(car); }
    float distance[kConductorCars];
};

class CarPairsTest : public ::testing::Test {
protected:
    void SetUp() override {
        physics_use_pool(&noWorkers);
        ASSERT_TRUE(fx.course.loaded());
    }
    void TearDown() override { physics_use_pool(nullptr); }

    // Car i heading along +x (forward (1, 0), right (0, -1)) at (x, y), forward speed s.
    static void place(CarDynamics& car, float x, float y, float s, float front = 2.0f, float rear = 2.0f, float width = 1.8f) {
        car.noCollision = 0;
        car.raceFlags = 0;
        car.driverKind = 1;
        car.raceState = 0;
        car.timeScale = 1.0f;
        car.params.bodyFront = front;
        car.params.bodyRear = rear;
        car.params.width = width;
        car.params.height = 1.3f;
        std::memset(car.rotation, 0, sizeof car.rotation);
        car.rotation[0][0] = 1.0f, car.rotation[1][1] = -1.0f, car.rotation[2][2] = 1.0f;
        car.position[0] = x, car.position[1] = y, car.position[2] = 0.0f;
        car.velocity[0] = s, car.velocity[1] = car.velocity[2] = 0.0f;
        car.speed = s;
        car.sideSpeed = 0.0f;
    }

    GameFpMode fp;
    PhysicsPool noWorkers{0};
    RaceFixture fx;
};

// Car 1 seen from car 0 (3 m of car 0 ahead of its centre, 1 m behind, 1.5 m wide; car 1 2 m each
// way, 2.5 m wide): ahead the bodies reach 3 + 2 = 5 m, behind 1 + 2 = 3 m, the mean width is
// 2 m. The zone along: 6 beyond 20 m, 5 beyond 5 m, 4 beyond 0, 3 down to -3 m, 2 down to -12 m,
// 1 further back; across (to the right): 16 beyond 8 m left, 32 beyond 2 m, 48 beyond 1 m, 64
// within 1 m, 80 to 2 m right, 96 to 8 m, 112 further. Car 0 seen from car 1 uses car 1's
// reaches (3 m ahead, 5 m behind) and sees the mirror offsets.
TEST_F(CarPairsTest, EachCarOfAPairSeesTheOtherInItsZone) {
    fx.addCars(2);
    StillConductor<DynamicsConductor> c;
    fx.start(c);
    struct Case {
        float along, right;
        int zone, back;  // [0][1] and [1][0]
    };
    const Case cases[] = {
        {21, 0, 6 | 64, 1 | 64},     {20, 0, 5 | 64, 2 | 64},     {5.5f, 0, 5 | 64, 2 | 64},
        {5, 0, 4 | 64, 3 | 64},      {0.5f, 0, 4 | 64, 3 | 64},   {0, 0, 3 | 64, 3 | 64},
        {-3, 0, 3 | 64, 4 | 64},     {-3.5f, 0, 2 | 64, 5 | 64},  {-12, 0, 2 | 64, 5 | 64},
        {-12.5f, 0, 1 | 64, 6 | 64}, {10, -8.5f, 5 | 16, 2 | 112}, {10, -8, 5 | 32, 2 | 96},
        {10, -2.5f, 5 | 32, 2 | 96}, {10, -2, 5 | 48, 2 | 80},    {10, -1, 5 | 64, 2 | 64},
        {10, 1, 5 | 64, 2 | 64},     {10, 1.5f, 5 | 80, 2 | 48},  {10, 2, 5 | 80, 2 | 48},
        {10, 2.5f, 5 | 96, 2 | 32},  {10, 8, 5 | 96, 2 | 32},     {10, 8.5f, 5 | 112, 2 | 16},
        {50, 0, 6 | 64, 1 | 64},     {50.5f, 0, 0, 0},            {101, 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "along " << k.along << ", right " << k.right);
        place(c.car(0), 500, 0, 10, 3, 1, 1.5f);
        place(c.car(1), 500 + k.along, -k.right, 10, 2, 2, 2.5f);
        c.step(0);
        EXPECT_EQ(c.pairZone[0][1], k.zone);
        EXPECT_EQ(c.pairZone[1][0], k.back);
    }
    // Cars 101 m apart are no pair: the drivers do not see each other.
    EXPECT_EQ(c.car(0).driver.neighbours[carAi::kAhead], 0);
    EXPECT_EQ(c.car(1).driver.neighbours[carAi::kBehind], 0);
}

// A car takes a share (s + a) / s of the slipstream of a car ahead going faster than 100 km/h
// (s m/s), while it is less than s metres behind it (a < 0) and within its width to either side.
// Cars more than 100 m apart, on different sides of the special area's edge or more than 5 m
// above the other's roof are no pair.
TEST_F(CarPairsTest, AFollowingCarTakesTheSlipstreamOfTheCarAhead) {
    fx.addCars(2);
    StillConductor<DynamicsConductor> c;
    fx.start(c);
    struct Case {
        float speed, behind, right, up;
        uint8_t ownFlags;
        float share;
    };
    const Case cases[] = {
        {30, 5, 0, 0, 0, 25.0f / 30.0f},  {30, 29, 0, 0, 0, 1.0f / 30.0f}, {30, 30, 0, 0, 0, 0.0f},
        {30, -5, 0, 0, 0, 0.0f},           {30, 5, 1.75f, 0, 0, 25.0f / 30.0f}, {30, 5, -1.75f, 0, 0, 25.0f / 30.0f},
        {30, 5, 1.85f, 0, 0, 0.0f},        {28, 7, 0, 0, 0, 0.75f},           {27.7f, 5, 0, 0, 0, 0.0f},
        {30, 5, 0, 6.2f, 0, 25.0f / 30.0f}, {30, 5, 0, 6.4f, 0, 0.0f},         {30, 5, 0, -6.4f, 0, 0.0f},
        {30, 5, 0, 0, dynamics::kRaceFlagSpecialArea, 0.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.speed << " m/s, " << k.behind << " m behind, " << k.right << " right, "
                                        << k.up << " up");
        place(c.car(0), 500, 0, k.speed);
        place(c.car(1), 500 - k.behind, -k.right, k.speed);
        c.car(1).position[2] = k.up;
        c.car(1).raceFlags = k.ownFlags;
        c.step(0);
        EXPECT_FLOAT_EQ(c.pairSlipstream[1][0], k.share);
        EXPECT_FLOAT_EQ(c.car(1).slipstreamAmount, k.share);
        if (k.behind > 0.0f) {  // the car ahead takes none
            EXPECT_EQ(c.pairSlipstream[0][1], 0.0f);
            EXPECT_EQ(c.car(0).slipstreamAmount, 0.0f);
        }
    }
}

// Behind three cars abreast a car takes three shares, which add up to at most one whole
// slipstream.
TEST_F(CarPairsTest, SlipstreamsAddUpToOneAtMost) {
    fx.addCars(4);
    StillConductor<DynamicsConductor> c;
    fx.start(c);
    place(c.car(0), 500, 0, 30);
    place(c.car(1), 500, 0.6f, 30);
    place(c.car(2), 500, -0.6f, 30);
    place(c.car(3), 495, 0, 30);
    c.step(0);
    for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(c.pairSlipstream[3][j], 25.0f / 30.0f) << j;
    EXPECT_EQ(c.car(3).slipstreamAmount, 1.0f);
    // Two cars 12 m behind take 0.6 each: 1 for the one behind both.
    place(c.car(0), 500, 0.6f, 30);
    place(c.car(1), 500, -0.6f, 30);
    place(c.car(2), 800, 0, 30);
    place(c.car(3), 488, 0, 30);
    c.step(0);
    EXPECT_FLOAT_EQ(c.car(3).slipstreamAmount, 1.0f);
    place(c.car(3), 482, 0, 30);
    c.step(0);
    EXPECT_FLOAT_EQ(c.car(3).slipstreamAmount, 0.8f);
}

// The race's tracker counts a car's ticks in another's slipstream: after more than 60 ticks it
// follows that car (state 1), until the count runs back out.
TEST_F(CarPairsTest, SixtyOneTicksInASlipstreamMakeACarAFollower) {
    fx.addCars(2);
    StillConductor<DynamicsConductor> c;
    fx.start(c);
    place(c.car(0), 500, 0, 30);
    place(c.car(1), 470.5f, 0, 30);  // 29.5 m behind: car 0 is beyond its passing zones (6)
    for (int t = 1; t <= 61; ++t) {
        c.step(0);
        ASSERT_EQ(c.pairTracker.slipFrames[1][0], t);
        EXPECT_EQ(c.pairTracker.overtake[1][0], t > 60 ? 1 : 0) << t;
    }
    EXPECT_EQ(c.pairTracker.overtake[0][1], 0);
    place(c.car(1), 469, 0, 30);  // out of it again
    for (int t = 0; t < 60; ++t) c.step(0);
    EXPECT_EQ(c.pairTracker.slipFrames[1][0], 1);
    EXPECT_EQ(c.pairTracker.overtake[1][0], 1);
    c.step(0);
    EXPECT_EQ(c.pairTracker.slipFrames[1][0], 0);
    EXPECT_EQ(c.pairTracker.overtake[1][0], 0);
}

// A Pod beside a rival shows its close-rival face (1) from the race's tracker; the other car,
// which no one is passing, keeps its own face.
TEST_F(CarPairsTest, APodBesideARivalShowsItsRivalFace) {
    fx.addCars(3);
    StillConductor<DynamicsConductor> c;
    fx.start(c);
    const dynamics::CarRaceContext& race = c;
    for (int i = 0; i < 3; ++i) {
        c.car(i).params.kind = dynamics::kKindPod;
        dynamics::carPodReset(c.car(i));
    }
    place(c.car(0), 1500, 0, 30);
    place(c.car(1), 500, 0, 30);
    place(c.car(2), 502, -1.5f, 30);  // just ahead of car 1 and beside it
    c.step(0);
    EXPECT_EQ(race.rivalRelation(c.car(0)), 0);
    EXPECT_EQ(race.rivalRelation(c.car(1)), 5);
    EXPECT_EQ(race.rivalRelation(c.car(2)), 5);
    for (int i = 0; i < 3; ++i) dynamics::carPodFaceStep(c.car(i), race);
    EXPECT_EQ(dynamics::carPodFace(c.car(0)), 0);
    EXPECT_EQ(dynamics::carPodFace(c.car(1)), 1);
    EXPECT_EQ(dynamics::carPodFace(c.car(2)), 1);
    // Car 2 drawn far ahead: car 1 is still chasing it, which is no longer side by side.
    place(c.car(2), 520, 0, 30);
    c.step(0);
    EXPECT_EQ(race.rivalRelation(c.car(1)), 4);
    EXPECT_EQ(race.rivalRelation(c.car(2)), 3);
}

// One pass scripted zone by zone (b the zone of car 1 seen from car 0): car 1 some way ahead (5)
// is being caught (2), alongside (4) they are side by side (3), and once car 1 is behind (2) it
// is car 1 that chases (its state 2) while car 0's is over. The one that matters most to a car
// is the pair side by side, then its own chase, then being chased; cars a lap apart come last.
TEST(PairTracker, APassFromCatchingToSideBySideToBeingChased) {
    PairTracker t;
    t.reset();
    int8_t laps[kPairCars][kPairCars] = {};
    t.link(laps);
    float slip[kPairCars][kPairCars] = {};
    uint8_t zone[kPairCars][kPairCars] = {};
    struct Step {
        int b, back;       // the zones of car 1 from car 0 and of car 0 from car 1 (low bits)
        int mine, theirs;  // overtake [0][1], [1][0] after the tick
        int priority0, priority1;
    };
    const Step steps[] = {
        {6, 1, 0, 0, 0, 0}, {5, 2, 2, 0, 4, 3}, {5, 2, 2, 0, 4, 3}, {6, 1, 1, 0, 0, 0},
        {5, 2, 2, 0, 4, 3}, {4, 3, 3, 0, 5, 5}, {3, 4, 3, 0, 5, 5}, {5, 2, 2, 0, 4, 3},
        {3, 4, 3, 0, 5, 5}, {2, 5, 0, 2, 3, 4}, {2, 5, 0, 2, 3, 4},
    };
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << n++ << ", zone " << s.b);
        zone[0][1] = uint8_t(64 | s.b);
        zone[1][0] = uint8_t(64 | s.back);
        t.update(slip, zone, 2);
        EXPECT_EQ(t.overtake[0][1], s.mine);
        EXPECT_EQ(t.overtake[1][0], s.theirs);
        int car = 7;
        EXPECT_EQ(t.strongest(0, 2, car), s.priority0);
        EXPECT_EQ(car, s.priority0 ? 1 : -1);
        EXPECT_EQ(t.strongest(1, 2, car), s.priority1);
        EXPECT_EQ(car, s.priority1 ? 0 : -1);
    }
    // A lap apart: car 0 a lap behind car 1.
    laps[0][1] = 1;
    laps[1][0] = -1;
    int car = -1;
    EXPECT_EQ(t.strongest(0, 2, car), 2);
    EXPECT_EQ(t.strongest(1, 2, car), 1);
    EXPECT_EQ(t.nearMask(0, 2, 0), 0u);
    EXPECT_EQ(t.nearMask(0, 2, 2), 2u);
}

// Car 0 with car 1 beside it (state 3), car 2 chasing it (2), car 3 only following it (1): side
// by side matters most, whichever car comes first; the near cars count a follower only when
// asked, and another lap's cars only when asked.
TEST(PairTracker, TheStrongestPairAndTheNearCars) {
    PairTracker t;
    t.reset();
    int8_t laps[kPairCars][kPairCars] = {};
    t.link(laps);
    t.overtake[2][0] = 2;
    t.overtake[3][0] = 1;
    int car = -1;
    EXPECT_EQ(t.strongest(0, 4, car), 3);
    EXPECT_EQ(car, 2);
    t.overtake[1][0] = 3;
    EXPECT_EQ(t.strongest(0, 4, car), 5);
    EXPECT_EQ(car, 1);
    t.overtake[0][2] = 3;  // the first of equal priorities stays
    EXPECT_EQ(t.strongest(0, 4, car), 5);
    EXPECT_EQ(car, 1);
    EXPECT_EQ(t.nearMask(0, 4, 0), 0b0110u);
    EXPECT_EQ(t.nearMask(0, 4, 1), 0b1110u);
    laps[0][2] = 1;
    EXPECT_EQ(t.nearMask(0, 4, 1), 0b1010u);
    EXPECT_EQ(t.nearMask(0, 4, 3), 0b1110u);
    EXPECT_EQ(t.strongest(0, 4, car), 5);  // a lap apart ranks below side by side
    EXPECT_EQ(t.strongest(0, 2, car), 5);
    EXPECT_EQ(t.strongest(0, 1, car), 0);
    EXPECT_EQ(car, -1);
}

// Where a car is against the pit lane's points (by index, from the end when negative): that
// point's course distance plus an offset, as the conductor's course distance (0..3000 m).
struct At {
    int point;
    float offset;
};

// One lap update of a car on the loop's pit lane (nine points 100 m apart across the line), its
// box at point 2. Each case starts the car in a race state with its flags, speed and stop, moves
// it from one place to another and looks at its race state, the message shown, the information
// event posted and its flags.
TEST_F(CarPairsTest, PitLaneEntryBoxAndExit) {
    using namespace dynamics;
    constexpr uint8_t kLane = kRaceFlagSpecialArea, kWorn = kRaceFlagWornTyres, kAsk = kRaceFlagPitRequest;
    struct Case {
        const char* what;
        int state = 0;
        uint8_t flags = kLane;
        At from{}, to{};
        int driverKind = 0;
        float speed = 10;
        int lap = 1;
        uint8_t finished = 0;
        uint16_t hold = 0;
        bool wall = false, marked = false;
        uint8_t inputFlag = 0;
        int wantState = 0, wantMessage = 0, wantEvent = 0, wantFlags = -1, wantHold = 0;
    };
    const Case cases[] = {
        {.what = "in the lane crossing point 1: pitted in", .state = 2, .from = {1, -10}, .to = {1, 10}, .wantState = 2,
         .wantMessage = 10, .wantEvent = 1},
        {.what = "in the lane without the lane under it", .state = 2, .flags = 0, .from = {1, 5}, .to = {1, 15}},
        {.what = "nothing to do: drives through", .state = 2, .from = {2, -30}, .to = {2, -20}, .wantState = 4,
         .wantMessage = 9},
        {.what = "worn tyres, too fast to stop", .state = 2, .flags = kLane | kWorn, .from = {2, -30}, .to = {2, -20},
         .speed = 28, .wantState = 4, .wantMessage = 7},
        {.what = "worn tyres: stops in its box", .state = 2, .flags = kLane | kWorn, .from = {2, -30}, .to = {2, -20},
         .speed = 27.5f, .wantState = 3},
        {.what = "a marked wheel: stops in its box", .state = 2, .from = {2, -30}, .to = {2, -20}, .marked = true,
         .wantState = 3},
        {.what = "worn tyres after its last lap: drives through", .state = 2, .flags = kLane | kWorn, .from = {2, -30},
         .to = {2, -20}, .lap = 2, .wantState = 4, .wantMessage = 8},
        {.what = "before the box", .state = 2, .from = {2, -40}, .to = {2, -30}, .wantState = 2, .wantMessage = 10},
        {.what = "reaching the box with work: the stop starts", .state = 3, .flags = kLane | kWorn, .from = {2, -1},
         .to = {2, 0.25f}, .speed = 2, .wantState = 3, .wantMessage = 11, .wantFlags = 0, .wantHold = 300},
        {.what = "the stop over: leaves the box", .state = 3, .flags = kLane | kWorn, .from = {2, 0.25f}, .to = {2, 0.75f},
         .wantState = 4, .wantFlags = kLane},
        {.what = "just past the box", .state = 3, .from = {2, 0.25f}, .to = {2, 0.4f}, .wantState = 3},
        {.what = "the stop running", .state = 3, .from = {2, 0.25f}, .to = {2, 0.75f}, .hold = 200, .wantState = 3,
         .wantMessage = 11, .wantHold = 200},
        {.what = "leaving: the exit", .state = 4, .flags = kLane | kAsk, .from = {-2, -10}, .to = {-2, 10},
         .wantFlags = kLane},
        {.what = "leaving: the computer's exit is further", .state = 4, .from = {-2, -10}, .to = {-2, 10},
         .driverKind = 1, .wantState = 4, .wantMessage = 4},
        {.what = "leaving: nearly out", .state = 4, .from = {-3, 5}, .to = {-3, 10}, .inputFlag = 1, .wantState = 4,
         .wantMessage = 5},
        {.what = "leaving: still in the lane", .state = 4, .from = {-3, -20}, .to = {-3, -10}, .wantState = 4,
         .wantMessage = 10},
        {.what = "leaving after the finish: drives on by itself", .state = 4, .flags = kLane | kAsk, .from = {-1, -10},
         .to = {-1, 10}, .finished = 1, .wantState = 1, .wantFlags = kLane},
        {.what = "leaving with the race over", .state = 4, .from = {-2, -10}, .to = {-2, 10}, .lap = 3, .wantEvent = 6},
        {.what = "leaving without the lane under it", .state = 4, .flags = 0, .from = {1, 5}, .to = {1, 15}},
        {.what = "racing into the lane", .from = {1, -10}, .to = {1, 10}, .wantState = 2, .wantEvent = 1},
        {.what = "racing past the lane", .flags = 0, .from = {1, -10}, .to = {1, 10}},
        {.what = "asked in at the lane's start", .flags = kAsk, .from = {0, -10}, .to = {0, 10}, .wantState = 2},
        {.what = "asked in after its last lap", .flags = kAsk, .from = {0, -10}, .to = {0, 10}, .lap = 3},
        {.what = "a computer car against the lane's wall", .from = {3, 0}, .to = {3, 5}, .driverKind = 1,
         .wall = true, .wantState = 2},
        {.what = "a computer car against a wall off the lane", .flags = 0, .from = {3, 0}, .to = {3, 5},
         .driverKind = 1, .wall = true},
        {.what = "backing out of the box", .from = {-3, 5}, .to = {-3, -5}, .speed = -3, .wantState = 4,
         .wantMessage = 12},
        {.what = "reversing in the lane", .from = {4, 10}, .to = {4, 5}, .speed = -3, .wantMessage = 2},
        {.what = "reversing slowly in the lane", .from = {4, 10}, .to = {4, 5}, .speed = -1},
    };
    fx.addCars(1);
    StillConductor<DynamicsConductor> c;
    fx.start(c);
    c.options.laps = 2;
    c.options.timeLimit = 0;
    fx.organization.countdownFrames = 0;
    auto where = [&](At a) {
        const float d = carAi::pitLaneDistance(c.driverLines, a.point) + a.offset;
        return d >= 3000.0f ? d - 3000.0f : d;
    };
    ASSERT_EQ(c.driverLines.counts[4], 9);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CarDynamics& car = c.car(0);
        car.raceState = uint8_t(k.state);
        car.raceFlags = k.flags;
        car.driverKind = uint8_t(k.driverKind);
        car.speed = k.speed;
        car.sideSpeed = 0.0f;
        car.lap = k.lap;
        car.lapsBack = 0;
        car.finished = k.finished;
        car.pitHold = k.hold;
        car.pitBoxPoint = 2;
        car.inputFlag = k.inputFlag;
        car.contactStrength = 0.0f;
        car.hudMessage = car.hudMessageHold = 0;
        for (auto& w : car.wheel) w.ruleMark = 0;
        car.wheel[1].ruleMark = k.marked ? 1 : 0;
        c.collisionWorld.records[0].wall = k.wall ? 1 : 0;
        car.courseDistance = where(k.from);
        c.distance[0] = where(k.to);
        displayEvents().clear();
        c.lap(0);
        EXPECT_EQ(car.raceState, k.wantState);
        EXPECT_EQ(car.hudMessage, k.wantMessage);
        std::vector<int> events;
        for (const DisplayEventLog& e : displayEvents()) {
            if (e.kind == kDisplayInformation && e.car == 0) events.push_back(e.a);
        }
        EXPECT_EQ(events, k.wantEvent ? std::vector<int>{k.wantEvent} : std::vector<int>{});
        if (k.wantFlags >= 0) {
            EXPECT_EQ(car.raceFlags & (kLane | kWorn | kAsk), k.wantFlags);
        }
        EXPECT_EQ(car.pitHold, k.wantHold);
    }
}

// Half way through a stop the car gets new tyres.
TEST_F(CarPairsTest, AStopRenewsTheTyresHalfWayThrough) {
    fx.addCars(1);
    StillConductor<DynamicsConductor> c;
    fx.start(c);
    fx.organization.countdownFrames = 0;
    CarDynamics& car = c.car(0);
    const float box = carAi::pitLaneDistance(c.driverLines, 2) - 3000.0f + 0.25f;
    for (int hold : {61, 60}) {
        car.raceState = 3;
        car.pitBoxPoint = 2;
        car.pitHold = uint16_t(hold);
        for (auto& w : car.wheel) w.tyreWear = 50000.0f;
        car.courseDistance = c.distance[0] = box < 0.0f ? box + 3000.0f : box;
        c.lap(0);
        for (const auto& w : car.wheel) EXPECT_EQ(w.tyreWear, hold == 60 ? 0.0f : 50000.0f) << hold;
    }
}

// The course-out rule of the timed kinds: the player's car with four wheels on the special area
// where the pit lane runs, or four on rough ground, spoils its lap (rule flags 2) and counts the
// ticks it stays out; on dirt rough ground is the course. Other kinds, computer cars and a lap
// already spoiled are left alone.
TEST_F(CarPairsTest, FourWheelsOffTheCourseSpoilTheLap) {
    StillConductor<DynamicsConductorTimeTrial> timeTrial;
    StillConductor<DynamicsConductorLicense> licence;
    StillConductor<DynamicsConductorFreeRun> freeRun;
    StillConductor<DynamicsConductorSinglePlayer> arcade;
    StillConductor<DynamicsConductorMachineTest> machineTest;
    struct Case {
        const char* what;
        DynamicsConductor* kind;
        int off, rough;
        float distance;  // the course distance
        int surface = 0, driverKind = 0, flags = 0, counted = 0;
        int wantFlags, wantCount;
    };
    const Case cases[] = {
        {"in the pit lane", &timeTrial, 4, 0, 10, 0, 0, 0, 0, 2, 1},
        {"in the pit lane again", &timeTrial, 4, 0, 10, 0, 0, 0, 1, 2, 2},
        {"three wheels in the pit lane", &timeTrial, 3, 0, 10, 0, 0, 0, 3, 0, 0},
        {"the pit lane's first stretch", &timeTrial, 4, 0, 2750, 0, 0, 0, 0, 2, 1},
        {"before the pit lane", &timeTrial, 4, 0, 2650, 0, 0, 0, 0, 0, 0},
        {"the pit lane's last stretch", &timeTrial, 4, 0, 250, 0, 0, 0, 0, 2, 1},
        {"past the pit lane", &timeTrial, 4, 0, 350, 0, 0, 0, 0, 0, 0},
        {"the special area away from the pit lane", &timeTrial, 4, 0, 1500, 0, 0, 0, 0, 0, 0},
        {"on the grass", &timeTrial, 0, 4, 1500, 0, 0, 0, 0, 2, 1},
        {"three wheels on the grass", &timeTrial, 0, 3, 1500, 0, 0, 0, 0, 0, 0},
        {"rough ground on dirt", &timeTrial, 0, 4, 1500, 2, 0, 0, 0, 0, 0},
        {"the pit lane on dirt", &timeTrial, 4, 0, 10, 2, 0, 0, 0, 2, 1},
        {"a computer car on the grass", &timeTrial, 0, 4, 1500, 0, 1, 0, 0, 0, 0},
        {"a lap already spoiled", &timeTrial, 0, 4, 1500, 0, 0, 1, 5, 1, 5},
        {"a licence test on the grass", &licence, 0, 4, 1500, 0, 0, 0, 0, 2, 1},
        {"a licence test in the pit lane", &licence, 4, 0, 10, 0, 0, 0, 0, 2, 1},
        {"a free run off the course", &freeRun, 4, 4, 10, 0, 0, 0, 3, 0, 0},
        {"a machine test", &machineTest, 4, 4, 10, 0, 0, 0, 0, 0, 0},
        {"an arcade race", &arcade, 4, 4, 10, 0, 0, 0, 7, 0, 7},
    };
    fx.addCars(1);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        fx.start(*k.kind);
        k.kind->courseSurface_ = uint8_t(k.surface);
        CarDynamics& car = k.kind->car(0);
        car.driverKind = uint8_t(k.driverKind);
        car.ruleFlags = uint8_t(k.flags);
        car.courseOutCount = uint8_t(k.counted);
        car.courseDistance = k.distance;
        // As the car's ground-contact stage reports its wheels.
        static_cast<dynamics::CarRaceContext&>(*k.kind).surfaceCounts(car, k.off, k.rough);
        EXPECT_EQ(car.ruleFlags, k.wantFlags);
        EXPECT_EQ(car.courseOutCount, k.wantCount);
    }
}

}  // namespace
