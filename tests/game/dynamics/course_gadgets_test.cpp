// Course gadgets as rigid bodies on a flat test road: the pool, resting and waking, bouncing on
// the road, leaving it, the spin's bound, and a car knocking a gadget away as momentum says;
// expected values worked out here from the rules in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/course_gadgets.h"
#include "game_fp_mode.h"

using namespace dynamics;

namespace {

constexpr float kGadgetStep = 1.0f / 60.0f;

// A flat road at height 0 over |x|, |z| < 50 (section 0), and the shapes: 0 a 0.5 m cube of
// 1 kg on its eight corners, 1 a ball of 1 kg with one contact point at its centre. Walls are
// the test's own.
class FlatCourse : public GadgetCourse {
public:
    FlatCourse() {
        cube = GadgetShape{};
        cube.pointCount = 8;
        for (int k = 0; k < 8; ++k) {
            cube.point[k][0] = k & 1 ? 0.25f : -0.25f;
            cube.point[k][1] = k & 2 ? 0.25f : -0.25f;
            cube.point[k][2] = k & 4 ? 0.25f : -0.25f;
            cube.point[k][3] = 1.0f;
        }
        for (float& i : cube.inertia) i = 0.5f * 0.5f * 2.0f / 12.0f;
        cube.radius = 0.4330127f;
        cube.massFactor = 1.0f;
        cube.invMass = 1.0f;
        ball = cube;
        ball.pointCount = 1;
        ball.point[0][0] = ball.point[0][1] = ball.point[0][2] = 0.0f;
        ball.radius = 0.25f;
    }
    const GadgetShape* shape(int index) const override { return index == 0 ? &cube : index == 1 ? &ball : nullptr; }
    bool roadUnder(const float p[3], int32_t& section, float plane[4]) const override {
        plane[0] = 0.0f, plane[1] = 1.0f, plane[2] = 0.0f, plane[3] = 0.0f;
        section = std::fabs(p[0]) < 50.0f && std::fabs(p[2]) < 50.0f ? 0 : -1;
        return section == 0;
    }
    void carHit(CarDynamics& car, float impulse) override { hits.push_back({&car, impulse}); }
    void visitWalls(int32_t, const float[2], const float[2], GadgetWallFn visit, void* user) const override {
        for (const Wall& w : walls)
            if (visit(w.p0, w.p1, w.flags, user)) return;
    }
    void* shapeModel(int) const override { return nullptr; }

    struct Wall {
        float p0[3], p1[3];
        uint16_t flags;
    };
    std::vector<Wall> walls;

    struct Hit {
        CarDynamics* car;
        float impulse;
    };
    std::vector<Hit> hits;
    GadgetShape cube, ball;
};

GadgetPlacement placed(int shape, float x, float y, float z) {
    GadgetPlacement g{};
    g.shape = shape;
    g.position[0] = x, g.position[1] = y, g.position[2] = z;
    return g;
}

RigidBody& only(RigidBodyManager& m) { return *const_cast<RigidBody*>(m.first()); }

}  // namespace

TEST(CourseGadgets, ThePoolHoldsOneThousandAndTwentyFourBodies) {
    GameFpMode mode;
    FlatCourse course;
    auto bodies = std::make_unique<RigidBodyManager>();
    bodies->reset();
    for (int i = 0; i < kRigidBodyPool; ++i) ASSERT_TRUE(bodies->spawn(placed(0, 0.0f, 0.0f, 0.0f), course)) << i;
    EXPECT_FALSE(bodies->spawn(placed(0, 0.0f, 0.0f, 0.0f), course));
    EXPECT_EQ(bodies->activeCount(), kRigidBodyPool);
    EXPECT_FALSE(bodies->spawn(placed(7, 0.0f, 0.0f, 0.0f), course));  // no such shape
    bodies->reset();
    EXPECT_EQ(bodies->activeCount(), 0);
    EXPECT_TRUE(bodies->spawn(placed(1, 0.0f, 0.0f, 0.0f), course));
    EXPECT_EQ(bodies->highestShape(), 1);
}

TEST(CourseGadgets, APlacedGadgetSitsOnTheRoadAndSleepsUntilACarWakesIt) {
    GameFpMode mode;
    FlatCourse course;
    RigidBodyManager bodies;
    bodies.reset();
    ASSERT_TRUE(bodies.spawn(placed(0, 3.0f, 7.0f, -2.0f), course));
    RigidBody& b = only(bodies);
    EXPECT_NEAR(b.position[1], 0.25f, 1e-6f);  // its first corner on the road
    for (int t = 0; t < 120; ++t) bodies.step(kGadgetStep, course, nullptr, 0);
    EXPECT_EQ(bodies.activeCount(), 1);
    EXPECT_NEAR(b.position[1], 0.25f, 1e-6f);
    EXPECT_EQ(b.velocity[1], 0.0f);
    EXPECT_TRUE(course.hits.empty());
}

TEST(CourseGadgets, APointHittingTheRoadBouncesOnlyFromNineTenthsOfAMetreASecond) {
    GameFpMode mode;
    for (const float drop : {0.02f, 1.0f}) {
        FlatCourse course;
        RigidBodyManager bodies;
        bodies.reset();
        ASSERT_TRUE(bodies.spawn(placed(1, 0.0f, 0.0f, 0.0f), course));
        RigidBody& b = only(bodies);
        b.position[1] = drop;
        std::memset(b.pointState, 0, sizeof b.pointState);
        bool hit = false;
        for (int t = 0; t < 120 && !hit; ++t) {
            const double before = b.velocity[1];
            const double height = b.position[1];
            bodies.step(kGadgetStep, course, nullptr, 0);
            // Moved by its velocity, then gravity: a point under the road takes the impulse.
            if (height + before * kGadgetStep >= 0.0) continue;
            hit = true;
            const double v = before - 9.81 * kGadgetStep;
            const double e = v * v < 0.81 ? 0.0 : 0.25;
            EXPECT_NEAR(b.velocity[1], -e * v, 1e-4) << "dropped from " << drop;
            EXPECT_NEAR(b.position[1], 0.0f, 1e-6f);
        }
        EXPECT_TRUE(hit) << drop;
    }
}

TEST(CourseGadgets, AGadgetKnockedOffTheRoadIsGoneInTheSameStep) {
    GameFpMode mode;
    FlatCourse course;
    RigidBodyManager bodies;
    bodies.reset();
    ASSERT_TRUE(bodies.spawn(placed(1, 49.9f, 0.0f, 0.0f), course));
    ASSERT_TRUE(bodies.spawn(placed(1, 0.0f, 0.0f, 0.0f), course));
    RigidBody* leaving = nullptr;
    for (RigidBody* b = const_cast<RigidBody*>(bodies.first()); b; b = b->next) {
        if (b->position[0] > 40.0f) leaving = b;
    }
    ASSERT_NE(leaving, nullptr);
    leaving->velocity[0] = 12.0f;  // 0.2 m this step: past the edge
    bodies.step(kGadgetStep, course, nullptr, 0);
    EXPECT_EQ(bodies.activeCount(), 1);
    EXPECT_LT(bodies.first()->position[0], 1.0f);
    // Its cell is free again: the pool takes 1023 more.
    int taken = 0;
    while (bodies.spawn(placed(1, 0.0f, 0.0f, 0.0f), course)) ++taken;
    EXPECT_EQ(taken, kRigidBodyPool - 1);
}

TEST(CourseGadgets, SpinNeverExceedsTwentyRadiansASecond) {
    GameFpMode mode;
    FlatCourse course;
    course.cube.inertia[0] = 0.02f;  // unequal: the spin moves between its axes
    course.cube.inertia[2] = 0.08f;
    RigidBodyManager bodies;
    bodies.reset();
    ASSERT_TRUE(bodies.spawn(placed(0, 0.0f, 0.0f, 0.0f), course));
    RigidBody& b = only(bodies);
    b.position[1] = 5.0f;
    std::memset(b.pointState, 0, sizeof b.pointState);
    b.spin[0] = 60.0f, b.spin[1] = -45.0f, b.spin[2] = 19.0f;
    for (int t = 0; t < 60; ++t) {
        bodies.step(kGadgetStep, course, nullptr, 0);
        for (float w : b.spin) ASSERT_LE(std::fabs(w), 20.0f) << "tick " << t;
        for (float a : b.angles) ASSERT_TRUE(a >= 0.0f && a < 6.2831855f) << "tick " << t;
    }
}

TEST(CourseGadgets, ACarKnocksAGadgetAwayAsMomentumSaysAndFeelsNothingBack) {
    GameFpMode mode;
    struct Case {
        const char* what;
        float carSpeed;  // m/s forward (drawing frame -z at heading 0)
        bool resting;    // the gadget sleeps on three points before the hit
        float mass;      // the ball's, kg
    } cases[] = {{"a ball at 10 m/s", 10.0f, false, 1.0f},
                 {"a ball at 25 m/s", 25.0f, false, 1.0f},
                 {"a ball of 4 kg takes four times the impulse", 10.0f, false, 4.0f},
                 {"a sleeping cube", 10.0f, true, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FlatCourse course;
        course.ball.massFactor = c.mass;
        course.ball.invMass = 1.0f / c.mass;
        RigidBodyManager bodies;
        bodies.reset();
        auto car = std::make_unique<CarDynamics>();
        *car = CarDynamics{};
        car->params.bodyFront = car->params.bodyRear = 2.0f;
        car->params.width = 1.8f;
        car->params.height = 1.3f;
        car->velocity[1] = c.carSpeed;  // forward at heading 0: drawing (0, 0, -v)
        CarDynamics* cars[1] = {car.get()};
        // Just inside the car's front face.
        ASSERT_TRUE(bodies.spawn(placed(c.resting ? 0 : 1, 0.0f, 0.0f, -1.9f), course));
        RigidBody& b = only(bodies);
        if (!c.resting) {
            b.position[1] = 0.5f;
            std::memset(b.pointState, 0, sizeof b.pointState);
        }
        const double fallen = c.resting ? 0.0 : -9.81 * kGadgetStep;  // gravity came first this step
        bodies.step(kGadgetStep, course, cars, 1);
        ASSERT_EQ(course.hits.size(), 1u);
        EXPECT_EQ(course.hits[0].car, car.get());
        // The front face's normal (0, 0.05, -1); the body's point against the car's:
        // impulse = -1.01 (v . n) / (k + the turning term); for a point at the centre of mass
        // the turning term is 0, for the cube's corner it adds.
        const double n[3] = {0.0, 0.05, -1.0};
        const double rel[3] = {0.0, fallen, c.carSpeed};
        const double vn = rel[0] * n[0] + rel[1] * n[1] + rel[2] * n[2];
        if (!c.resting) {
            const double impulse = -1.01 * vn * c.mass;
            EXPECT_NEAR(course.hits[0].impulse, impulse, impulse * 1e-4);
            for (int i = 0; i < 3; ++i) {
                const double want = (i == 1 ? fallen : 0.0) + impulse / c.mass * n[i];
                EXPECT_NEAR(b.velocity[i], want, 1e-3) << "axis " << i;
            }
        } else {
            EXPECT_GT(course.hits[0].impulse, 0.0f);
            EXPECT_LT(b.velocity[2], -1.0f);  // knocked forward, ahead of the car
            for (uint8_t s : b.pointState) EXPECT_EQ(s, 0);  // awake
        }
        // The car itself is untouched.
        EXPECT_EQ(car->velocity[1], c.carSpeed);
        EXPECT_EQ(car->velocity[0], 0.0f);
        // Pushed out of the hull through the face it was least inside.
        EXPECT_LE(b.position[2], -2.0f + 0.05f * b.position[1] + 1e-4f);
    }
}

TEST(CourseGadgets, AGadgetStopsAtASolidWallAndBouncesBackOffIt) {
    GameFpMode mode;
    // A wall along x = 2 from z = -zEnd to z = zEnd, the road on the side of smaller x. A ball
    // of 0.25 m flies at it from x = 1.5, 2 m above the road (no ground contact), at 12 m/s
    // (0.2 m a tick: the second tick ends 0.1 m from the wall, within its radius) or 60 m/s (1 m
    // a tick: across the wall in the first).
    struct Case {
        const char* what;
        float speed, zEnd, z;
        uint16_t flags;
        int ticks;
        double x;       // where it ends
        double vx;      // its velocity across the wall then
        bool stopped;
        bool alongZ = false;  // the same turned a quarter: x above is -z, z is x
    } cases[] = {
        {"near the wall: put at its radius", 12.0f, 50.0f, 0.0f, 0, 2, 1.75, -3.0, true},
        {"a corner wall point stops it alike", 12.0f, 50.0f, 0.0f, 1, 2, 1.75, -3.0, true},
        {"across the wall: put where it crossed", 60.0f, 50.0f, 0.0f, 0, 1, 2.0, -15.0, true},
        {"a passable wall lets it through", 60.0f, 50.0f, 0.0f, 2, 1, 2.5, 60.0, false},
        {"past the wall's end it flies on", 60.0f, 3.0f, 4.0f, 0, 1, 2.5, 60.0, false},
        {"a wall across z, met flying along -z", 60.0f, 50.0f, 0.0f, 0, 1, 2.0, -15.0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FlatCourse course;
        // Across = the axis the ball flies along (x, or -z turned), along = the wall's.
        const int across = c.alongZ ? 2 : 0, along = c.alongZ ? 0 : 2;
        const float sign = c.alongZ ? -1.0f : 1.0f;
        if (c.alongZ) course.walls.push_back({{c.zEnd, 1.0f, -2.0f}, {-c.zEnd, 1.0f, -2.0f}, c.flags});
        else course.walls.push_back({{2.0f, 1.0f, c.zEnd}, {2.0f, 1.0f, -c.zEnd}, c.flags});
        RigidBodyManager bodies;
        bodies.reset();
        ASSERT_TRUE(bodies.spawn(c.alongZ ? placed(1, c.z, 0.0f, -1.5f) : placed(1, 1.5f, 0.0f, c.z), course));
        RigidBody& b = only(bodies);
        b.position[1] = 2.0f;
        std::memset(b.pointState, 0, sizeof b.pointState);
        b.velocity[across] = sign * c.speed;
        b.velocity[1] = 3.0f;  // rising: the crossing's height lies between the two
        double y = 2.0, vy = 3.0, yBefore = y;
        for (int t = 0; t < c.ticks; ++t) {
            yBefore = y;
            y += vy / 60.0;
            vy -= 9.81 / 60.0;
            bodies.step(kGadgetStep, course, nullptr, 0);
        }
        EXPECT_NEAR(sign * b.position[across], c.x, 1e-5);
        EXPECT_NEAR(sign * b.velocity[across], c.vx, 1e-4);  // restitution 0.25 off the wall
        EXPECT_NEAR(b.position[along], c.z, 1e-6);
        EXPECT_EQ(bodies.activeCount(), 1);
        if (c.stopped) {
            // The wall's friction takes the sliding (here the vertical) speed: the impulse of
            // 1.25 x 12 kg m/s and more outweighs it.
            EXPECT_NEAR(b.velocity[1], 0.0, 1e-6);
            // Crossed at half the move: the height taken at the crossing too.
            const double height = c.x == 2.0 ? yBefore + 0.5 * (y - yBefore) : y;
            EXPECT_NEAR(b.position[1], height, 1e-5);
        } else {
            EXPECT_NEAR(b.velocity[1], vy, 1e-4);
        }
    }
}

TEST(CourseGadgets, AWallStopsAGadgetAtTheFirstSegmentThatHolds) {
    GameFpMode mode;
    // Two walls across the path, at x = 2 and x = 2.3, and a move from x = 1.5 to 2.5: the body
    // stops at the first listed that holds it and no second push follows. The far wall holds it
    // by lying within its radius of the new centre: it is put at its radius before that wall.
    for (const bool nearFirst : {true, false}) {
        FlatCourse course;
        const FlatCourse::Wall nearWall{{2.0f, 1.0f, 50.0f}, {2.0f, 1.0f, -50.0f}, 0};
        const FlatCourse::Wall farWall{{2.3f, 1.0f, 50.0f}, {2.3f, 1.0f, -50.0f}, 0};
        course.walls = nearFirst ? std::vector<FlatCourse::Wall>{nearWall, farWall} : std::vector<FlatCourse::Wall>{farWall, nearWall};
        RigidBodyManager bodies;
        bodies.reset();
        ASSERT_TRUE(bodies.spawn(placed(1, 1.5f, 0.0f, 0.0f), course));
        RigidBody& b = only(bodies);
        b.position[1] = 2.0f;
        std::memset(b.pointState, 0, sizeof b.pointState);
        b.velocity[0] = 60.0f;
        bodies.step(kGadgetStep, course, nullptr, 0);
        EXPECT_NEAR(b.position[0], nearFirst ? 2.0 : 2.05, 1e-5) << nearFirst;
        EXPECT_NEAR(b.velocity[0], -15.0, 1e-4) << nearFirst;
    }
}

TEST(CourseGadgets, ACarOnASectionFarFromTheGadgetPassesItBy) {
    GameFpMode mode;
    FlatCourse course;
    RigidBodyManager bodies;
    bodies.reset();
    auto car = std::make_unique<CarDynamics>();
    *car = CarDynamics{};
    car->params.bodyFront = car->params.bodyRear = 2.0f;
    car->params.width = 1.8f;
    car->params.height = 1.3f;
    car->velocity[1] = 10.0f;
    car->roadSection = 7;  // the flat road is section 0, and no section is near another
    CarDynamics* cars[1] = {car.get()};
    ASSERT_TRUE(bodies.spawn(placed(1, 0.0f, 0.0f, -1.9f), course));
    bodies.step(kGadgetStep, course, cars, 1);
    EXPECT_TRUE(course.hits.empty());
    EXPECT_EQ(only(bodies).velocity[2], 0.0f);
}

TEST(CourseGadgets, AGadgetPlacedOnASlopeStandsSquareToTheRoad) {
    GameFpMode mode;
    // Roads tilted about z and about x: the gadget's up axis turns onto the road's normal,
    // whatever turn about its height the placement gives.
    const float slopes[][3] = {{0.19866933f, 0.98006658f, 0.0f}, {0.0f, 0.95533649f, -0.29552021f}};
    for (const auto& n : slopes) {
        struct Sloped : FlatCourse {
            float normal[3];
            bool roadUnder(const float p[3], int32_t& section, float plane[4]) const override {
                plane[0] = normal[0], plane[1] = normal[1], plane[2] = normal[2], plane[3] = 0.0f;
                section = std::fabs(p[0]) < 50.0f && std::fabs(p[2]) < 50.0f ? 0 : -1;
                return section == 0;
            }
        } course;
        std::memcpy(course.normal, n, sizeof course.normal);
        RigidBodyManager bodies;
        bodies.reset();
        GadgetPlacement g = placed(0, 1.0f, 3.0f, 2.0f);
        g.angles[1] = 0.7f;
        ASSERT_TRUE(bodies.spawn(g, course));
        float m[3][3];
        bodyRotation(only(bodies).angles, m);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(m[i][1], n[i], 1e-5) << i;
    }
}
