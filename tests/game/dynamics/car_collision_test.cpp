// The collisions on hand-placed cars: a rear-end contact obeys the impulse law (momentum kept,
// the contact point's closing speed reversed at half), a car without collisions passes through
// others but not through a wall, a wall hit on the synthetic loop keeps the car on the road, the
// contact strength is held for 24 frames, and a snapshot comes back or is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "course_fixture.h"
#include "game/dynamics/car_collision.h"
#include "game/dynamics/course_road.h"

using namespace dynamics;

namespace {

constexpr float kCollideMass = 1200.0f, kCollideYawParam = 200.0f;  // the record keeps 10 x the yaw inertia
constexpr float kCollideHalfWidth = 0.9f, kCollideCut = 0.36f, kCollideLength = 2.2f;

// A car of 4.4 m by 1.8 m at (x, y) facing heading h, moving at (vx, vy).
void placeCollideCar(CarDynamics& c, float x, float y, float h, float vx, float vy) {
    c.params.bodyFront = c.params.bodyRear = kCollideLength;
    c.params.width = 2.0f * kCollideHalfWidth;
    c.params.mass = kCollideMass;
    c.params.yawInertia = kCollideYawParam;
    c.stepTime = 1.0f / 60.0f;
    c.position[0] = x, c.position[1] = y, c.position[2] = 0.0f;
    c.velocity[0] = vx, c.velocity[1] = vy, c.velocity[2] = 0.0f;
    c.yaw = h;
    c.yawRate = 0.0f;
    c.roadSection = -1;
}

void collideTick(CollisionWorld& w) {
    gatherCarStates(w);
    collisionResolve(w);
    scatterCarStates(w);
}

// The velocity of a point at r of the car.
void pointVelocity(const CarDynamics& c, float rx, float ry, float& vx, float& vy) {
    vx = c.velocity[0] - c.yawRate * ry;
    vy = c.velocity[1] + c.yawRate * rx;
}

TEST(CarCollision, RearEndContactKeepsMomentumAndHalvesTheClosingSpeed) {
    GameFpMode fp;
    std::vector<CarDynamics> cars(2);
    // B runs into A's tail from behind at 10 m/s, 0.3 m to A's right, 0.1 m short of it: its
    // left front corner strikes A's rear edge six tenths into the tick.
    placeCollideCar(cars[0], 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    placeCollideCar(cars[1], 0.3f, -(2.0f * kCollideLength + 0.1f), 0.0f, 0.0f, 10.0f);
    auto w = std::make_unique<CollisionWorld>();
    collisionWorldInit(*w, cars.data(), 2, CourseRoadView{});
    collideTick(*w);
    const CarDynamics& a = cars[0];
    const CarDynamics& b = cars[1];
    // Equal masses: the velocities' sum is kept.
    EXPECT_NEAR(a.velocity[0] + b.velocity[0], 0.0f, 1e-3f);
    EXPECT_NEAR(a.velocity[1] + b.velocity[1], 10.0f, 1e-3f);
    EXPECT_GT(a.velocity[1], 5.0f);
    // The contact point: B's left front corner, on A's rear edge.
    const float bx = kCollideCut - kCollideHalfWidth, by = kCollideLength;  // in B's frame
    const float ax = bx + 0.3f, ay = -kCollideLength;                       // in A's frame
    float avx, avy, bvx, bvy;
    pointVelocity(a, ax, ay, avx, avy);
    pointVelocity(b, bx, by, bvx, bvy);
    // Along the edge's normal (0, -1) the closing speed of 10 becomes an opening one of 5.
    EXPECT_NEAR(-(avy - bvy), -5.0f, 1e-2f);
    // Each car turns by the impulse's moment: I w = r x (m dv).
    EXPECT_NEAR(10.0f * kCollideYawParam * a.yawRate, ax * kCollideMass * a.velocity[1] - ay * kCollideMass * a.velocity[0], 1.0f);
    EXPECT_NEAR(10.0f * kCollideYawParam * b.yawRate,
                bx * kCollideMass * (b.velocity[1] - 10.0f) - by * kCollideMass * b.velocity[0], 1.0f);
    // The strength: the impulse over 15000, the same for both.
    const float impulse = kCollideMass * a.velocity[1];
    EXPECT_NEAR(a.contactStrength, impulse / 15000.0f, 1e-3f);
    EXPECT_NEAR(b.contactStrength, impulse / 15000.0f, 1e-3f);
    EXPECT_TRUE(collisionRearContact(*w, 0));
    EXPECT_TRUE(collisionFrontContact(*w, 1));
    EXPECT_TRUE(collisionCarTouched(*w, 0) && collisionCarTouched(*w, 1));
    EXPECT_FALSE(collisionWallContact(*w, 0));
    // B's corner keeps the contact with A's rear edge (edge 5).
    EXPECT_EQ(w->records[1].vertex[2].otherCar, 0);
    EXPECT_EQ(w->records[1].vertex[2].otherEdge, 5);
}

TEST(CarCollision, ACarWithoutCollisionsPassesThroughOthers) {
    GameFpMode fp;
    std::vector<CarDynamics> cars(2);
    placeCollideCar(cars[0], 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    placeCollideCar(cars[1], 0.3f, -(2.0f * kCollideLength + 0.1f), 0.0f, 0.0f, 10.0f);
    cars[1].noCollision = 1;
    auto w = std::make_unique<CollisionWorld>();
    collisionWorldInit(*w, cars.data(), 2, CourseRoadView{});
    const float y = cars[1].position[1];
    for (int t = 0; t < 60; ++t) collideTick(*w);
    EXPECT_EQ(cars[0].velocity[1], 0.0f);
    EXPECT_EQ(cars[1].velocity[1], 10.0f);
    EXPECT_NEAR(cars[1].position[1], y + 10.0f, 1e-3f);
    EXPECT_EQ(cars[0].contactStrength, 0.0f);
}

class CarCollisionWalls : public ::testing::Test {
protected:
    void SetUp() override {
        coursebuild::Course c = loop3000();
        coursebuild::roadSideWalls(c);
        course_ = std::make_unique<LoadedCourse>(coursebuild::build(c));
        ASSERT_TRUE(course_->relocate());
        road_ = courseRoadView(course_->block);
        ASSERT_TRUE(road_.valid());
    }
    std::unique_ptr<LoadedCourse> course_;
    CourseRoadView road_;
};

TEST_F(CarCollisionWalls, AWallKeepsEvenACarWithoutCollisionsOnTheRoad) {
    GameFpMode fp;
    // On the first straight the road's left edge is y = 5 (z = -5). Each car drives straight at
    // it at 10 m/s, its nose 0.1 m short; one of them takes no part in car contacts.
    for (int ghost = 0; ghost < 2; ++ghost) {
        std::vector<CarDynamics> cars(1);
        placeCollideCar(cars[0], 103.0f, 5.0f - kCollideLength - 0.1f, 0.0f, 0.0f, 10.0f);
        cars[0].noCollision = uint8_t(ghost);
        RoadContact q{};
        q.x = 103.0f, q.z = -cars[0].position[1], q.section = -1;
        roadContact(road_, q);
        cars[0].roadSection = q.section;
        auto w = std::make_unique<CollisionWorld>();
        collisionWorldInit(*w, cars.data(), 1, road_);
        gatherCarStates(*w);
        collisionResolve(*w);
        scatterCarStates(*w);
        EXPECT_TRUE(collisionWallContact(*w, 0)) << ghost;
        EXPECT_TRUE(collisionFrontContact(*w, 0)) << ghost;
        // The impulse of a 0.05 restitution at the right front corner, over 100000.
        const float r = kCollideHalfWidth - kCollideCut;
        const float j = 10.5f / (1.0f / kCollideMass + r * r / (10.0f * kCollideYawParam));
        EXPECT_NEAR(cars[0].contactStrength, j / 100000.0f, 1e-3f) << ghost;
        for (int t = 0; t < 30; ++t) {
            gatherCarStates(*w);
            collisionResolve(*w);
            scatterCarStates(*w);
        }
        for (const auto& v : w->records[0].vertex) EXPECT_LE(v.endY, 5.0f + 1e-3f) << ghost;
        EXPECT_LE(cars[0].velocity[1], 1e-3f) << ghost;
    }
}

// One tick of a car on the first straight driving at the road's left edge (y = 5) with its nose
// gap metres short of it; the car is returned after the tick.
CarDynamics wallTick(const CourseRoadView& road, float vx, float vy, float vz, float gap, int steer) {
    std::vector<CarDynamics> cars(1);
    placeCollideCar(cars[0], 103.0f, 5.0f - kCollideLength - gap, 0.0f, vx, vy);
    cars[0].velocity[2] = vz;
    cars[0].steerPercent = int8_t(steer);
    RoadContact q{};
    q.x = 103.0f, q.z = -cars[0].position[1], q.section = -1;
    roadContact(road, q);
    cars[0].roadSection = q.section;
    auto w = std::make_unique<CollisionWorld>();
    collisionWorldInit(*w, cars.data(), 1, road);
    collideTick(*w);
    return cars[0];
}

// The wall's friction works against the contact point's sliding (and vertical) speed with
// min(mass x that speed, half the wall's impulse): a fast slide loses half the impulse over the
// mass, a slow one stops. The impulse of a 0.05 restitution at a front corner, 0.54 m off the
// centre line: j = 1.05 x 10 / (1 / m + 0.54^2 / I).
TEST_F(CarCollisionWalls, WallFrictionTakesAtMostHalfTheImpulse) {
    GameFpMode fp;
    const float r = kCollideHalfWidth - kCollideCut;
    const float j = 10.5f / (1.0f / kCollideMass + r * r / (10.0f * kCollideYawParam));
    struct Case {
        float vx, vz;
        float want_vx, want_vz;
    };
    const float slide = std::sqrt(10.0f * 10.0f + 2.0f * 2.0f);
    const Case cases[] = {
        {10.0f, 0.0f, 10.0f - 0.5f * j / kCollideMass, 0.0f},
        {-10.0f, 0.0f, -10.0f + 0.5f * j / kCollideMass, 0.0f},
        {2.0f, 0.0f, 0.0f, 0.0f},
        {10.0f, -2.0f, 10.0f - 10.0f / slide * 0.5f * j / kCollideMass, -2.0f + 2.0f / slide * 0.5f * j / kCollideMass},
    };
    for (const Case& k : cases) {
        const CarDynamics car = wallTick(road_, k.vx, 10.0f, k.vz, 0.15f, 0);
        EXPECT_NEAR(car.contactStrength, j / 100000.0f, 1e-3f) << k.vx;
        EXPECT_NEAR(car.velocity[0], k.want_vx, 2e-3f) << k.vx << " " << k.vz;
        EXPECT_NEAR(car.velocity[2], k.want_vz, 2e-3f) << k.vx << " " << k.vz;
    }
}

// The road's left wall (y = 5) with its point at x = 100 moved in to y = 2: from x = 90 to 100 it
// runs at a slant. A car turned a little off square to the slant (so that one front corner meets
// it first), sliding along it at 10 m/s either way and hitting it at 10 m/s: the impulse of a 0.05
// restitution at that corner, j = 1.05 x 10 / (1 / m + (arm x n)^2 / I), and friction taking half
// of it over the mass along the slant, as on a straight wall.
TEST(CarCollision, WallFrictionWorksAlongASlantedWall) {
    GameFpMode fp;
    coursebuild::Course c = loop3000();
    coursebuild::roadSideWalls(c);
    int moved = 0;
    for (auto& p : c.walls[0].points) {
        if (std::fabs(p[0] - 100.0f) < 0.01f && std::fabs(p[2] + 5.0f) < 0.01f) p[2] = -2.0f, ++moved;
    }
    ASSERT_EQ(moved, 1);
    LoadedCourse course(coursebuild::build(c));
    ASSERT_TRUE(course.relocate());
    const CourseRoadView road = courseRoadView(course.block);
    // Along the slant (t) and from it into the road (n); its middle M = (95, 3.5).
    const double len = std::hypot(10.0, 3.0);
    const double tx = 10.0 / len, ty = -3.0 / len, nx = -3.0 / len, ny = -10.0 / len;
    for (const double off : {0.05, -0.05}) {
        const double h = std::atan2(nx, -ny) + off;
        // The front corners (+-(W - c), F) turned by the heading, from the centre.
        double arm[2][2];
        for (int k = 0; k < 2; ++k) {
            const double x = (k ? 1 : -1) * double(kCollideHalfWidth - kCollideCut), y = kCollideLength;
            arm[k][0] = x * std::cos(h) - y * std::sin(h);
            arm[k][1] = x * std::sin(h) + y * std::cos(h);
        }
        const int lead = arm[0][0] * nx + arm[0][1] * ny < arm[1][0] * nx + arm[1][1] * ny ? 0 : 1;
        const double reach = -(arm[lead][0] * nx + arm[lead][1] * ny);
        const double cx = 95.0 + nx * (reach + 0.15), cy = 3.5 + ny * (reach + 0.15);
        const double cross = arm[lead][0] * ny - arm[lead][1] * nx;
        const double j = 10.5 / (1.0 / kCollideMass + cross * cross / (10.0 * kCollideYawParam));
        for (const double slide : {10.0, -10.0}) {
            SCOPED_TRACE(testing::Message() << "off square " << off << ", slide " << slide);
            std::vector<CarDynamics> cars(1);
            placeCollideCar(cars[0], float(cx), float(cy), float(h), float(-10.0 * nx + slide * tx), float(-10.0 * ny + slide * ty));
            RoadContact q{};
            q.x = float(cx), q.z = float(-cy), q.section = -1;
            roadContact(road, q);
            cars[0].roadSection = q.section;
            auto w = std::make_unique<CollisionWorld>();
            collisionWorldInit(*w, cars.data(), 1, road);
            collideTick(*w);
            EXPECT_NEAR(cars[0].contactStrength, j / 100000.0, 1e-3);
            const double along = cars[0].velocity[0] * tx + cars[0].velocity[1] * ty;
            EXPECT_NEAR(along, slide - (slide > 0 ? 0.5 : -0.5) * j / kCollideMass, 5e-3);
        }
    }
}

// A car pressed slowly against a wall early in the tick turns by its steering: the yaw rate
// gains steering % / 100 x 20 x the time step. Not when it moves at 1 m/s or more either way, nor
// when its contact came at a tenth of the tick or later, nor without a contact.
TEST_F(CarCollisionWalls, AStuckCarTurnsByItsSteering) {
    GameFpMode fp;
    struct Case {
        float vx, vy, gap;
        int steer;
        bool turns;
    };
    const Case cases[] = {
        {0.0f, 0.5f, 0.0005f, 60, true},    // contact at 0.06 of the tick
        {0.0f, 0.5f, 0.0005f, -30, true},
        {0.9f, 0.5f, 0.0005f, 60, true},
        {0.0f, 0.5f, 0.002f, 60, false},    // contact at 0.24 of the tick
        {1.5f, 0.5f, 0.0005f, 60, false},   // sliding along at over 1 m/s
        {0.0f, -0.5f, 0.0005f, 60, false},  // moving away: no contact
        {0.0f, 0.0f, 1.0f, 60, false},      // standing clear of the wall
    };
    for (const Case& k : cases) {
        const CarDynamics straight = wallTick(road_, k.vx, k.vy, 0.0f, k.gap, 0);
        const CarDynamics steered = wallTick(road_, k.vx, k.vy, 0.0f, k.gap, k.steer);
        const float want = k.turns ? float(k.steer) / 100.0f * 20.0f / 60.0f : 0.0f;
        EXPECT_NEAR(steered.yawRate - straight.yawRate, want, 1e-4f) << k.vx << " " << k.vy << " " << k.gap << " " << k.steer;
    }
}

// A car backing into the wall with its left side turned towards it: the rear corner of that
// side (the fifth of the outline's corners, from the front right round to the left) touches
// first, and the contact counts at the rear.
TEST_F(CarCollisionWalls, ARearCornerHitIsARearContact) {
    GameFpMode fp;
    const float W = kCollideHalfWidth, F = kCollideLength, k = kCollideCut;
    const float outline[8][2] = {{W, F - k}, {W - k, F}, {k - W, F}, {-W, F - k}, {-W, k - F}, {k - W, -F}, {W - k, -F}, {W, k - F}};
    struct Case {
        float heading;
        int first;
        bool front;
    };
    const float pi = 3.14159265f;
    const Case cases[] = {{pi + pi / 3, 4, false}, {pi, 5, false}, {pi - pi / 3, 7, false}, {-pi / 3, 3, true}, {0.0f, 1, true}};
    for (const Case& c : cases) {
        // The corner nearest the wall (y = 5) by the car's outline turned by its heading.
        int first = 0;
        float reach = -1e9f;
        for (int i = 0; i < 8; ++i) {
            const float y = outline[i][0] * std::sin(c.heading) + outline[i][1] * std::cos(c.heading);
            if (y > reach + 1e-4f) reach = y, first = i;
        }
        ASSERT_EQ(first, c.first) << c.heading;
        std::vector<CarDynamics> cars(1);
        placeCollideCar(cars[0], 103.0f, 5.0f - reach - 0.1f, c.heading, 0.0f, 10.0f);
        RoadContact q{};
        q.x = 103.0f, q.z = -cars[0].position[1], q.section = -1;
        roadContact(road_, q);
        cars[0].roadSection = q.section;
        auto w = std::make_unique<CollisionWorld>();
        collisionWorldInit(*w, cars.data(), 1, road_);
        collideTick(*w);
        EXPECT_TRUE(collisionWallContact(*w, 0)) << c.heading;
        EXPECT_EQ(collisionFrontContact(*w, 0), c.front) << c.heading;
        EXPECT_EQ(collisionRearContact(*w, 0), !c.front) << c.heading;
    }
}

// A car that ends a tick with one corner just through the wall is moved out onto the wall's line,
// wherever along the wall's segments the corner lies (before, on or past a wall point), and no
// farther than the corner's depth over the cosine of its turn.
TEST_F(CarCollisionWalls, ACornerThroughTheWallIsPushedBackOntoItsLine) {
    GameFpMode fp;
    const float heading = 0.5f;  // the front left corner leads
    const float W = kCollideHalfWidth, F = kCollideLength, k = kCollideCut;
    const float outline[8][2] = {{W, F - k}, {W - k, F}, {k - W, F}, {-W, F - k}, {-W, k - F}, {k - W, -F}, {W - k, -F}, {W, k - F}};
    float reach = -1e9f, reachX = 0.0f, second = -1e9f;
    for (const auto& v : outline) {
        const float x = v[0] * std::cos(heading) - v[1] * std::sin(heading);
        const float y = v[0] * std::sin(heading) + v[1] * std::cos(heading);
        if (y > reach) {
            second = reach;
            reach = y, reachX = x;
        } else {
            second = std::max(second, y);
        }
    }
    const float depth = 0.1f;
    ASSERT_GT(reach - second, depth);  // one corner alone goes through
    for (float at = 100.0f; at <= 111.0f; at += 0.25f) {
        std::vector<CarDynamics> cars(1);
        const float x = at - reachX, y = 5.0f + depth - reach;
        placeCollideCar(cars[0], x, y, heading, 0.0f, 0.0f);
        RoadContact q{};
        q.x = x, q.z = -y, q.section = -1;
        roadContact(road_, q);
        cars[0].roadSection = q.section;
        auto w = std::make_unique<CollisionWorld>();
        collisionWorldInit(*w, cars.data(), 1, road_);
        collideTick(*w);
        float deepest = -1e9f;
        for (const auto& v : w->records[0].vertex) deepest = std::max(deepest, v.endY);
        EXPECT_NEAR(deepest, 5.0f, 1e-3f) << "corner at x " << at;
        const float moved = std::hypot(cars[0].position[0] - x, cars[0].position[1] - y);
        EXPECT_GE(moved, depth - 1e-3f) << "corner at x " << at;
        EXPECT_LE(moved, depth / std::cos(heading) + 1e-3f) << "corner at x " << at;
        EXPECT_LT(cars[0].position[1], y) << "corner at x " << at;
    }
}

// How deep a point (x, y) lies inside a standing car's octagon: the outline of 4.4 m by 1.8 m
// with its corners cut 0.36 m (a fifth of the width) both ways; 0 or less outside.
float depthInside(const CarDynamics& c, float x, float y) {
    const float W = kCollideHalfWidth, F = kCollideLength, k = kCollideCut;
    const float outline[8][2] = {{W, F - k}, {W - k, F}, {k - W, F}, {-W, F - k}, {-W, k - F}, {k - W, -F}, {W - k, -F}, {W, k - F}};
    const float cs = std::cos(c.yaw), sn = std::sin(c.yaw);
    const float dx = x - c.position[0], dy = y - c.position[1];
    const float px = dx * cs + dy * sn, py = -dx * sn + dy * cs;
    float depth = 1e9f;
    for (int i = 0; i < 8; ++i) {
        const float* a = outline[i];
        const float* b = outline[(i + 1) % 8];
        const float ex = b[0] - a[0], ey = b[1] - a[1], len = std::sqrt(ex * ex + ey * ey);
        // The outline runs anticlockwise: inside is to the left of each edge.
        depth = std::min(depth, (ex * (py - a[1]) - ey * (px - a[0])) / len);
    }
    return depth;
}

// The deepest any corner of one car lies inside the other (negative: how near the nearest
// corner comes to the other's outline).
float overlap(const CarDynamics& a, const CarDynamics& b) {
    const float W = kCollideHalfWidth, F = kCollideLength, k = kCollideCut;
    const float outline[8][2] = {{W, F - k}, {W - k, F}, {k - W, F}, {-W, F - k}, {-W, k - F}, {k - W, -F}, {W - k, -F}, {W, k - F}};
    float deepest = -1e9f;
    const std::pair<const CarDynamics*, const CarDynamics*> pairs[] = {{&a, &b}, {&b, &a}};
    for (const auto& [p, other] : pairs)
        for (const auto& o : outline) {
            const float cs = std::cos(p->yaw), sn = std::sin(p->yaw);
            const float x = p->position[0] + o[0] * cs - o[1] * sn, y = p->position[1] + o[0] * sn + o[1] * cs;
            deepest = std::max(deepest, depthInside(*other, x, y));
        }
    return deepest;
}

// Two standing cars found overlapping are pushed apart along the line of their centres, each by
// half, until no corner of one lies inside the other and no farther: they are left touching,
// however unevenly deep their corners were.
TEST(CarCollision, OverlappingCarsArePushedApartEvenly) {
    GameFpMode fp;
    const struct {
        float x, y, heading;
    } cases[] = {{1.5f, 0.4f, 0.3f}, {1.6f, -0.5f, -0.25f}, {0.3f, 4.0f, 0.2f}, {-1.4f, 1.0f, 0.5f}, {1.7f, 0.0f, 0.0f}};
    for (const auto& k : cases) {
        std::vector<CarDynamics> cars(2);
        placeCollideCar(cars[0], 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        placeCollideCar(cars[1], k.x, k.y, k.heading, 0.0f, 0.0f);
        ASSERT_GT(overlap(cars[0], cars[1]), 0.05f) << k.x << " " << k.y;
        auto w = std::make_unique<CollisionWorld>();
        collisionWorldInit(*w, cars.data(), 2, CourseRoadView{});
        collideTick(*w);
        EXPECT_NEAR(overlap(cars[0], cars[1]), 0.0f, 2e-3f) << k.x << " " << k.y;
        // Pushed evenly: the point between them stays.
        EXPECT_NEAR(cars[0].position[0] + cars[1].position[0], k.x, 1e-4f) << k.x << " " << k.y;
        EXPECT_NEAR(cars[0].position[1] + cars[1].position[1], k.y, 1e-4f) << k.x << " " << k.y;
        EXPECT_NEAR(cars[0].yaw, 0.0f, 1e-6f);
    }
}

// Cars longer in front of their centre (2.5 m) than behind it (1.5 m), standing in line: one
// whose tail overlaps the other's nose, or whose nose overlaps the other's tail, is pushed apart
// along the line until they touch, the nose 4 m from the other's centre, each by half.
TEST(CarCollision, NoseAndTailOfUnevenCarsArePushedApartUntilTheyTouch) {
    GameFpMode fp;
    const struct {
        float y;     // of the second car, straight ahead (+) or behind (-) of the first
        float apart;  // their centres when touching
    } cases[] = {{3.5f, 4.0f}, {3.9f, 4.0f}, {-3.3f, -4.0f}, {-3.95f, -4.0f}};
    for (const auto& k : cases) {
        std::vector<CarDynamics> cars(2);
        placeCollideCar(cars[0], 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        placeCollideCar(cars[1], 0.0f, k.y, 0.0f, 0.0f, 0.0f);
        for (auto& c : cars) c.params.bodyFront = 2.5f, c.params.bodyRear = 1.5f;
        auto w = std::make_unique<CollisionWorld>();
        collisionWorldInit(*w, cars.data(), 2, CourseRoadView{});
        collideTick(*w);
        EXPECT_NEAR(cars[1].position[1] - cars[0].position[1], k.apart, 1e-3f) << k.y;
        EXPECT_NEAR(cars[0].position[1] + cars[1].position[1], k.y, 1e-4f) << k.y;
        EXPECT_NEAR(cars[0].position[0], 0.0f, 1e-5f) << k.y;
    }
}

TEST(CarCollision, StrengthIsHeldForTwentyFourFrames) {
    GameFpMode fp;
    std::vector<CarDynamics> cars(2);
    placeCollideCar(cars[0], 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    placeCollideCar(cars[1], 0.3f, -(2.0f * kCollideLength + 0.1f), 0.0f, 0.0f, 10.0f);
    auto w = std::make_unique<CollisionWorld>();
    collisionWorldInit(*w, cars.data(), 2, CourseRoadView{});
    collideTick(*w);
    const float shown = cars[0].contactStrength;
    ASSERT_GT(shown, 0.0f);
    // Apart again (no more contacts): shown for the tick of the hit and 23 more, then 0.
    for (int t = 1; t < 24; ++t) {
        collideTick(*w);
        EXPECT_EQ(cars[0].contactStrength, shown) << t;
    }
    collideTick(*w);
    EXPECT_EQ(cars[0].contactStrength, 0.0f);
}

TEST(CarCollision, HeadingKeepsItsTurnsUntilEight) {
    GameFpMode fp;
    const struct {
        float heading, want;
    } cases[] = {
        {7.0f * 6.2831853f, 7.0f * 6.2831853f},
        {-7.0f * 6.2831853f, -7.0f * 6.2831853f},
        {8.0f * 6.2831853f + 0.5f, 0.5f},
        {-(8.0f * 6.2831853f + 0.5f), -0.5f},
    };
    for (const auto& k : cases) {
        std::vector<CarDynamics> cars(1);
        placeCollideCar(cars[0], 0.0f, 0.0f, k.heading, 0.0f, 0.0f);
        auto w = std::make_unique<CollisionWorld>();
        collisionWorldInit(*w, cars.data(), 1, CourseRoadView{});
        collideTick(*w);
        EXPECT_NEAR(cars[0].yaw, k.want, 1e-3f) << k.heading;
    }
}

TEST(CarCollision, SnapshotComesBackAndADamagedOneIsRefused) {
    GameFpMode fp;
    std::vector<CarDynamics> cars(2);
    placeCollideCar(cars[0], 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    placeCollideCar(cars[1], 0.3f, -(2.0f * kCollideLength + 0.1f), 0.0f, 0.0f, 10.0f);
    auto w = std::make_unique<CollisionWorld>();
    collisionWorldInit(*w, cars.data(), 2, CourseRoadView{});
    collideTick(*w);
    uint8_t block[kCollisionSnapshotSize];
    collisionSnapshotSave(*w, 1, block);
    EXPECT_EQ(block[4] | block[5] << 8, int(kCollisionSnapshotSize));
    const CollisionVertex kept = w->records[1].vertex[2];
    collisionCarReset(*w, 1);
    EXPECT_EQ(w->records[1].vertex[2].otherCar, -1);
    ASSERT_TRUE(collisionSnapshotLoad(*w, 1, block));
    EXPECT_EQ(w->records[1].vertex[2].otherCar, kept.otherCar);
    EXPECT_EQ(w->records[1].vertex[2].endY, kept.endY);
    EXPECT_EQ(w->records[1].vertex[2].flags, kept.flags);
    // A first word other than 0, or a car contact naming a car outside the race, is not taken.
    block[0] = 1;
    EXPECT_FALSE(collisionSnapshotLoad(*w, 1, block));
    block[0] = 0;
    block[8 + 68 * 2 + 56] = 40;  // vertex 2's other car
    block[8 + 68 * 2 + 32] = 2;   // held against it
    ASSERT_TRUE(collisionSnapshotLoad(*w, 1, block));
    EXPECT_EQ(w->records[1].vertex[2].otherCar, -1);
    EXPECT_EQ(w->records[1].vertex[2].flags & 2u, 0u);
}

}  // namespace
