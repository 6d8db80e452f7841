// The race's sparks and tyre smoke: how many live and which go, against the counts, tables and
// formulas of their rules, and the smoke repeating itself after a clear.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "game/course_draw/course_particles.h"
#include "game/dynamics/car_dynamics.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_tex1.h"
#include "kernel/game_heap.h"
#include "tex1_builder/tex1_builder.h"
#include "gl_fixture.h"
#include "files/settings/settings.h"

namespace {

// A course lighting block whose smoke kinds are all visible, each its own size factor.
struct SmokeLighting {
    alignas(16) uint8_t bytes[3920] = {};
    void set(uint32_t at, float v) { std::memcpy(bytes + at, &v, 4); }
    void word(uint32_t at, uint32_t v) { std::memcpy(bytes + at, &v, 4); }
    SmokeLighting() {
        for (uint32_t k = 0; k < 6; ++k) {
            const uint32_t at = 1232 + 68 * k;
            set(at, 0.9f), set(at + 4, 0.8f), set(at + 8, 0.7f);
            set(at + 12, 0.5f);           // opacity
            set(at + 16, 2.0f + float(k));  // size factor: the kind shows in the size
            set(at + 20, 1.0f);           // growth
            set(at + 24, 0.5f);           // rise
            set(at + 28, 30.0f);          // spin
            set(at + 32, 0.4f);           // fade
            set(at + 44, 0.0f);           // gravity
            set(at + 48, 0.5f);           // second-opacity base
            word(at + 64, 2);             // fade spread
        }
        set(2320, 0.25f);
    }
};

WheelEffect wheelOn(int surface, float amount, int wheel = 0) {
    WheelEffect e{};
    e.wheel = wheel;
    e.surface = surface;
    e.position[0] = 10, e.position[1] = 0.5f, e.position[2] = -4;
    e.brightness = 1.0f;
    e.plane[1] = 1.0f, e.plane[3] = -0.5f;  // the ground at y = 0.5
    e.amount = amount;
    return e;
}

class ParticlesTest : public testing::Test {
public:
    void SetUp() override { gameHeapInit(); }
    GameFpMode fp_;
};

TEST_F(ParticlesTest, SparksStopAtFiveHundredAndTwelveAndAResetFreesThemAll) {
    ParticleManager sparks;
    const float at[3] = {0, 1, 0}, velocity[3] = {20, 0, 5}, ground[4] = {0, 1, 0, 0};
    sparks.emitSparks(at, velocity, ground, 500);
    EXPECT_EQ(sparks.liveCount(), 500);
    sparks.emitSparks(at, velocity, ground, 100);
    EXPECT_EQ(sparks.liveCount(), 512);
    EXPECT_EQ(sparks.take(), nullptr);
    EXPECT_EQ(sparks.freeHead(), ParticleManager::kNone);
    sparks.reset();
    EXPECT_EQ(sparks.liveCount(), 0);
    // The free list runs 0, 1, 2, ...: the first take is node 0, the next node 1.
    SparkNode* first = sparks.take();
    SparkNode* second = sparks.take();
    EXPECT_EQ(first, &sparks.node(0));
    EXPECT_EQ(second, &sparks.node(1));
    EXPECT_EQ(sparks.liveHead(), 1);
}

TEST_F(ParticlesTest, ThrownSparksTakeTheirSizeLifeAndSpeedFromTheirRanges) {
    ParticleManager sparks;
    const float at[3] = {3, 1, -2}, velocity[3] = {30, 2, -40}, ground[4] = {0, 1, 0, 0};
    sparks.emitSparks(at, velocity, ground, 200);
    const double h = 50.0;  // |(30, -40)|
    for (uint16_t i = sparks.liveHead(); i != ParticleManager::kNone; i = sparks.node(i).next) {
        const SparkNode& n = sparks.node(i);
        EXPECT_GE(n.size, 0.009998f);
        EXPECT_LE(n.size, 0.029998f);
        const double mass = double(n.size) * n.size * n.size * 500.0;
        EXPECT_NEAR(1.0 / n.inverseMass, mass, mass * 1e-6);
        EXPECT_GE(n.life, 0.599999f);
        EXPECT_LE(n.life, 1.999997f);
        EXPECT_EQ(n.life, n.initialLife);
        const double ground = std::hypot(double(n.velocity[0]), double(n.velocity[2]));
        EXPECT_GE(ground, h * 0.299998 - 1e-3);
        EXPECT_LE(ground, h * 0.699998 + 1e-3);
        // Turned at most half the spread (5 degrees) from the thrown direction.
        const double turn = std::acos((n.velocity[0] * 30.0 - n.velocity[2] * 40.0) / (ground * h));
        EXPECT_LE(turn, 5.0 * 3.14159265 / 180.0 + 1e-3);
        EXPECT_GE(n.velocity[1], 2.0 - 0.5 * h * 0.199999 - 1e-3);
        EXPECT_LE(n.velocity[1], 2.0 + 0.5 * h * 0.199999 + 1e-3);
        EXPECT_EQ(n.colour, 0xFF229EFFu);
        const double speed = std::sqrt(ground * ground + double(n.velocity[1]) * n.velocity[1]);
        EXPECT_NEAR(n.speed, std::min(32767.0, speed * 1024.0), 1.0);
        EXPECT_EQ(n.flags, 0);
    }
}

// A spark set up by hand.
SparkNode& placed(ParticleManager& sparks, float life, std::initializer_list<float> velocity, float y = 1.0f) {
    SparkNode& n = *sparks.take();
    const uint16_t next = n.next;
    n = SparkNode{};
    n.next = next;
    n.position[1] = y, n.position[3] = 1;
    std::copy(velocity.begin(), velocity.end(), n.velocity);
    n.size = 0.02f;
    n.inverseMass = 1.0f / (0.02f * 0.02f * 0.02f * 500.0f);
    n.plane[1] = 1.0f;
    n.life = n.initialLife = life;
    return n;
}

TEST_F(ParticlesTest, ASparkDiesInTheTickItsLifeRunsOutAndItsNodeIsFreedFirst) {
    ParticleManager sparks;
    const float dt = 1.0f / 60.0f;
    placed(sparks, 0.1f, {0, 0, 0}, 100.0f);
    // 0.1 s: six ticks leave 0.1 - 6/60 (about 0, not below it by more than rounding); by the
    // seventh it is below 0.
    int ticks = 0;
    while (sparks.liveCount() > 0 && ticks < 100) sparks.tick(false, dt), ++ticks;
    EXPECT_GE(ticks, 6);
    EXPECT_LE(ticks, 7);
    EXPECT_EQ(sparks.freeHead(), 0);
}

TEST_F(ParticlesTest, DragGravityAndTheBounceFollowTheirFormulas) {
    const float dt = 0.02f;
    const SparkSettings& s = sparkSettings();
    {
        ParticleManager sparks;
        SparkNode& n = placed(sparks, 5.0f, {3, 4, -6}, 50.0f);
        const double m = 0.02 * 0.02 * 0.02 * 500.0, k = -0.02 * 0.02 * double(s.drag) * dt / m;
        sparks.tick(false, dt);
        EXPECT_NEAR(n.position[0], 3 * dt, 1e-6);
        EXPECT_NEAR(n.position[1], 50 + 4 * dt, 1e-4);
        EXPECT_NEAR(n.velocity[0], 3 + 9 * k, 1e-4);
        EXPECT_NEAR(n.velocity[1], 4 + 16 * k - dt * 9.81, 1e-4);
        EXPECT_NEAR(n.velocity[2], -6 - 36 * k, 1e-4);
    }
    {
        // Straight down onto the ground: only the bounce is kept, its life shortened.
        ParticleManager sparks;
        SparkNode& n = placed(sparks, 1.0f, {0, -10, 0}, 0.1f);
        sparks.tick(false, dt);
        EXPECT_NEAR(n.position[1], 0.0f, 1e-6);
        EXPECT_NEAR(n.life, (1.0 - dt) * 0.599999, 1e-5);
        // v before the bounce (drag and gravity of this tick), then -restitution x v.
        const double m = 0.02 * 0.02 * 0.02 * 500.0, k = -0.02 * 0.02 * double(s.drag) * dt / m;
        const double vy = -10 - 100 * k - dt * 9.81;
        EXPECT_NEAR(n.velocity[1], -0.499998 * vy, 1e-3);
        EXPECT_EQ(n.velocity[0], 0.0f);
    }
    {
        // At a slant: the tangential part slowed by e = 1 - 2 r f vn / |vt|.
        ParticleManager sparks;
        SparkNode& n = placed(sparks, 1.0f, {8, -6, 0}, 0.05f);
        sparks.tick(false, dt);
        const double m = 0.02 * 0.02 * 0.02 * 500.0, k = -0.02 * 0.02 * double(s.drag) * dt / m;
        const double vx = 8 + 64 * k, vy = -6 - 36 * k - dt * 9.81;
        const double e = 1 - 2 * 0.499998 * 0.499998 * vy / vx;
        EXPECT_NEAR(n.velocity[0], -0.499998 * vx + e * vx, 1e-3);
        EXPECT_NEAR(n.velocity[1], -0.499998 * vy, 1e-3);
    }
}

TEST_F(ParticlesTest, ASparkBouncesOffASlopeAlongItsNormal) {
    // A slope rising towards -z: normal (0, 0.8, 0.6), through the origin. Thrown down and
    // along it, the spark is put back on the plane and bounces by the normal's part.
    const float dt = 0.02f;
    ParticleManager sparks;
    SparkNode& n = placed(sparks, 1.0f, {2, -5, 3}, 0.02f);
    n.plane[0] = 0, n.plane[1] = 0.8f, n.plane[2] = 0.6f, n.plane[3] = 0;
    sparks.tick(false, dt);
    const double m = 0.02 * 0.02 * 0.02 * 500.0, k = -0.02 * 0.02 * 0.349999 * dt / m;
    const double v[3] = {2 + 4 * k, -5 - 25 * k - dt * 9.81, 3 + 9 * k};
    const double vn = v[1] * 0.8 + v[2] * 0.6;
    const double vt[3] = {v[0], v[1] - 0.8 * vn, v[2] - 0.6 * vn};
    const double t = std::sqrt(vt[0] * vt[0] + vt[1] * vt[1] + vt[2] * vt[2]);
    const double e = 1 - 2 * 0.499998 * 0.499998 * vn / t;
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(n.velocity[j], -0.499998 * v[j] + e * vt[j], 1e-3) << j;
    EXPECT_NEAR(0.8 * n.position[1] + 0.6 * n.position[2], 0.0, 1e-5);
}

TEST_F(ParticlesTest, SparkColourRunsThroughItsStops) {
    auto pack = [](double r, double g, double b, double a) {
        auto c = [](double v) { return uint32_t(int(v * 127.5)); };
        return c(a) << 24 | c(b) << 16 | c(g) << 8 | c(r);
    };
    struct Case {
        float life;
        uint32_t colour;
    } cases[] = {
        {1.5f, pack(1.0, 0.6, 0.2, 1.0)},
        {0.6f, pack(1.0, 0.55, 0.1, 1.0)},         // halfway from the first stop to the second
        {0.3f, pack(0.92, 0.3, 0.0, 1.0)},         // two fifths of the way to the third
        {0.075f, pack(0.5, 0.0, 0.0, 1.0)},        // halfway to the last
        {0.0f, 0u},
        {-1.0f, 0u},
    };
    for (const Case& c : cases) EXPECT_EQ(sparkColour(c.life), c.colour) << c.life;
}

TEST_F(ParticlesTest, AWheelSmokesByItsSlipOnceTheGroundMovesUnderIt) {
    static dynamics::CarDynamics car{};
    struct Case {
        float load, slip, gate, amount;
    } cases[] = {{3000, 0.8f, 1.0f, 0.8f}, {3000, -0.5f, 0.5f, 0.25f}, {3000, 1.0f, 0.0f, 0.0f}, {0, 1.0f, 1.0f, 0.0f},
                 {-1, 1.0f, 1.0f, 0.0f}};
    for (const Case& c : cases) {
        car.wheel[2].load = c.load, car.wheel[2].slipRatio = c.slip, car.wheel[2].slipGate = c.gate;
        EXPECT_FLOAT_EQ(dynamics::wheelSmokeAmount(car, 2), c.amount) << c.load << " " << c.slip << " " << c.gate;
    }
}

TEST_F(ParticlesTest, SurfacesMakeTheirSmokeKinds) {
    const int kinds[15] = {0, 0, 1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 5, 5, 5};
    SmokeLighting l;
    for (int surface = 0; surface < 15; ++surface) {
        EXPECT_EQ(smokeKindOfSurface(surface), kinds[surface]) << surface;
        ParticlePool pool;
        pool.setLighting(l.bytes);
        pool.emit(wheelOn(surface, 0.5f));
        ASSERT_EQ(pool.liveCount(), 1);
        const SmokeParticle& p = pool.particle(pool.liveHead());
        EXPECT_EQ(p.kind, kinds[surface]);
        EXPECT_NEAR(p.size, p.opacity * (2.0f + float(kinds[surface])), 1e-6);
    }
}

TEST_F(ParticlesTest, ASmokeParticleTakesItsValuesFromItsKindAndTheWheel) {
    SmokeLighting l;
    ParticlePool pool;
    pool.setLighting(l.bytes);
    WheelEffect e = wheelOn(4, 0.8f, 3);
    e.brightness = 0.5f;
    pool.emit(e);
    const SmokeParticle& p = pool.particle(pool.liveHead());
    const int frame = p.frame & 7;
    EXPECT_EQ(p.frame & 0x20, 0x20);  // an odd wheel spins the other way
    EXPECT_NEAR(p.opacity, 0.8f * smokeFrameSize(frame), 1e-6);
    EXPECT_NEAR(p.opacity2, (1.0f - p.opacity) * 0.5f + p.opacity, 1e-6);
    // The kind's colour at the floor's share plus the rest by the road's value: 0.25 + 0.75 / 2.
    EXPECT_NEAR(p.r, 0.9 * 0.625 * 128.0, 1.0);
    EXPECT_NEAR(p.g, 0.8 * 0.625 * 128.0, 1.0);
    EXPECT_NEAR(p.b, 0.7 * 0.625 * 128.0, 1.0);
    EXPECT_GE(p.rise, (0.8f * 0.3f + 0.7f) * 0.5f - 1e-6f);
    EXPECT_LE(p.rise, (1.0f * 0.3f + 0.8f) * 0.5f + 1e-6f);
    EXPECT_GE(p.fade, 256);
    EXPECT_LE(p.fade, uint16_t(3.2f * 256.0f));
    EXPECT_GE(p.growth, 115);
    EXPECT_LE(p.growth, 141);
    EXPECT_FLOAT_EQ(p.ground, 0.5f);
    EXPECT_EQ(p.x, 10.0f);
}

TEST_F(ParticlesTest, NoSmokeWithoutAmountOrWithAFaintKind) {
    SmokeLighting l;
    l.set(1232 + 68 * 2 + 12, 0.0099f);  // kind 2 below its least opacity
    ParticlePool pool;
    pool.setLighting(l.bytes);
    pool.emit(wheelOn(0, 0.001f));
    pool.emit(wheelOn(0, 0.0f));
    pool.emit(wheelOn(3, 1.0f));  // surface 3 is kind 2
    EXPECT_EQ(pool.liveCount(), 0);
    pool.emit(wheelOn(0, 0.0011f));
    EXPECT_EQ(pool.liveCount(), 1);
}

TEST_F(ParticlesTest, AFullPoolTakesOverItsFaintestParticle) {
    SmokeLighting l;
    ParticlePool pool;
    pool.setLighting(l.bytes);
    for (int i = 0; i < ParticlePool::kParticles; ++i) pool.emit(wheelOn(0, 0.5f + 0.0004f * float(i % 1000)));
    ASSERT_EQ(pool.liveCount(), ParticlePool::kParticles);
    // The faintest by opacity x second opacity.
    int faintest = -1;
    float least = 0;
    std::vector<uint16_t> order;
    for (uint16_t i = pool.liveHead(); i != ParticlePool::kNone; i = pool.particle(i).next) {
        order.push_back(i);
        const float f = pool.particle(i).opacity * pool.particle(i).opacity2;
        if (faintest < 0 || f < least) faintest = i, least = f;
    }
    WheelEffect e = wheelOn(6, 1.0f);
    e.position[0] = 77;
    pool.emit(e);
    EXPECT_EQ(pool.liveCount(), ParticlePool::kParticles);
    EXPECT_EQ(pool.particle(faintest).x, 77.0f);
    EXPECT_EQ(pool.particle(faintest).kind, 5);
    // It keeps its place in the live list.
    std::vector<uint16_t> after;
    for (uint16_t i = pool.liveHead(); i != ParticlePool::kNone; i = pool.particle(i).next) after.push_back(i);
    EXPECT_EQ(after, order);
}

TEST_F(ParticlesTest, SmokeFadesGrowsRisesAndGoesWhenFadedOrBelowTheGround) {
    SmokeLighting l;
    ParticlePool pool;
    pool.setLighting(l.bytes);
    pool.emit(wheelOn(0, 0.9f));
    const SmokeParticle& p = pool.particle(pool.liveHead());
    const SmokeParticle start = p;
    const float dt = 1.0f / 60.0f;
    pool.update(dt);
    EXPECT_NEAR(p.size, start.size + dt * 1.0f * float(start.growth) / 128.0f, 1e-6);
    EXPECT_NEAR(p.opacity, start.opacity - dt * 0.4f * float(start.fade) / 256.0f, 1e-6);
    EXPECT_NEAR(p.y, start.y + start.rise * dt, 1e-6);
    float turn = smokeFrameSpin(start.frame & 7) / std::max(1.0f, start.size) * -1.0f * 30.0f * dt;
    float rotation = std::fmod(start.rotation + turn, 360.0f);
    if (rotation < 0) rotation += 360.0f;
    EXPECT_NEAR(p.rotation, rotation, 1e-3);
    // Life in ticks: gone in the tick its opacity reaches 0.
    int ticks = 1;
    while (pool.liveCount() > 0 && ticks < 10000) pool.update(dt), ++ticks;
    const double perTick = dt * 0.4 * start.fade / 256.0;
    EXPECT_NEAR(ticks, std::ceil(start.opacity / perTick), 1.0);

    // Sinking with gravity until the ground lies above it by more than its reach.
    l.set(1232 + 44, 1.0f);
    l.set(1232 + 32, 0.0f);  // it does not fade
    pool.clear();
    pool.emit(wheelOn(0, 0.2f));
    const SmokeParticle& q = pool.particle(pool.liveHead());
    ticks = 0;
    while (pool.liveCount() > 0 && ticks < 1000) {
        pool.update(dt), ++ticks;
        if (pool.liveCount() > 0) {
            EXPECT_LE(q.ground, q.y + q.size * 1.2071068f);
        }
    }
    EXPECT_LT(ticks, 1000);
}

TEST_F(ParticlesTest, AfterAClearTheSameWheelsMakeTheSameSmoke) {
    SmokeLighting l;
    auto run = [&](ParticlePool& pool) {
        pool.clear();
        std::vector<uint8_t> out;
        for (int t = 0; t < 300; ++t) {
            for (int w = 0; w < 4; ++w) pool.emit(wheelOn(w * 2, 0.3f + 0.001f * float(t), w));
            pool.update(1.0f / 60.0f);
        }
        for (uint16_t i = pool.liveHead(); i != ParticlePool::kNone; i = pool.particle(i).next) {
            const auto* b = reinterpret_cast<const uint8_t*>(&pool.particle(i));
            out.insert(out.end(), b, b + sizeof(SmokeParticle));
        }
        return out;
    };
    ParticlePool a, b;
    a.setLighting(l.bytes), b.setLighting(l.bytes);
    const std::vector<uint8_t> first = run(a);
    rvgRandom(), rvgRandom();  // whatever else drew numbers in between
    EXPECT_EQ(run(b), first);
    EXPECT_FALSE(first.empty());
}

// The smoke drawn through a camera 30 m away looking at the wheels' spot: the frame's packet
// buffer and the smoke's texture set lie in the game's memory so that the strips can be read.
class SmokeDrawTest : public GlTest {
public:
    void SetUp() override {
        GlTest::SetUp();
        gameHeapInit();
        storage_.assign((kPackets + (64 << 10)) / 8, 0);
        auto* base = reinterpret_cast<uint8_t*>(storage_.data());
        rvg_game_memory_set(base, storage_.size() * 8);
        gfx_set_buffer(base + 64, kPackets - 64);
        Tex1Build b;
        b.textures.resize(1);
        const std::vector<uint8_t> set = tex1_build(b, 0);
        textures_ = base + kPackets;
        std::memcpy(textures_, set.data(), set.size());
        ASSERT_TRUE(texture_set_relocate(textures_, uint32_t(set.size())));
        list_ = &begin();
        rvgMatrixMode(1);
        rvgLoadIdentity();
        rvgFrustum(-320, 320, -224, 224, 0.1f, 1000.0f, 320.0f);
        rvgMatrixMode(0);
        rvgLoadIdentity();
        rvgLookAt(10, 3, 26, 10, 0.5f, -4, 0, 1, 0);
    }
    void TearDown() override {
        tex1_set_no_vram(textures_, 0);
        settings_set_smoke_opacity(0);
        GlTest::TearDown();
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    }
    struct Strip {
        std::vector<float> corners;
        std::vector<uint32_t> colours;
    };
    std::vector<Strip> strips(size_t from = 0) const {
        std::vector<Strip> out;
        const std::vector<RvgCommand> all = ofKind(*list_, RVG_STRIP);
        for (size_t i = from; i < all.size(); ++i) {
            const auto* p = reinterpret_cast<const RvgStripPayload*>(all[i].payload);
            const uint32_t n = uint32_t(p->count);
            Strip s;
            const auto* c = reinterpret_cast<const float*>(rvg_game_ptr(p->positions, 12 * n));
            const auto* k = reinterpret_cast<const uint32_t*>(rvg_game_ptr(p->colours, 4 * n));
            if (c) s.corners.assign(c, c + 3 * n);
            if (k) s.colours.assign(k, k + n);
            out.push_back(s);
        }
        return out;
    }
    static constexpr size_t kPackets = 1 << 20;
    std::vector<uint64_t> storage_;
    uint8_t* textures_ = nullptr;
    CommandList* list_ = nullptr;
    GameFpMode fp_;
};

TEST_F(SmokeDrawTest, SmokeIsDrawnFarthestFirstKeptAboveTheRoadAndFadedByTheSetting) {
    SmokeLighting l;
    ParticlePool pool;
    pool.setLighting(l.bytes);
    pool.setTextures(textures_);
    pool.setDepthRange(0.1f, 1000.0f);
    // Puffs on the road at different distances from the camera, each kind its own size.
    const float zs[] = {-4, 6, -14, 1, -9};
    for (int i = 0; i < 5; ++i) {
        WheelEffect e = wheelOn(i, 0.9f, i);
        e.position[2] = zs[i];
        pool.emit(e);
    }
    ASSERT_EQ(pool.liveCount(), 5);
    // The expected order: by distance from the eye along its view, farthest first; the alpha by
    // the opacities, the kind's opacity and 255, at most 128.
    struct Expected {
        float depth, alpha;
        int kind;
    };
    std::vector<Expected> expected;
    for (uint16_t i = pool.liveHead(); i != ParticlePool::kNone; i = pool.particle(i).next) {
        const SmokeParticle& p = pool.particle(i);
        const double fx = 0, fy = -2.5, fz = -30, f = std::sqrt(fy * fy + fz * fz);
        const double depth = ((p.x - 10) * fx + (p.y - 3) * fy + (p.z - 26) * fz) / f;
        expected.push_back({float(depth), std::min(128.0f, p.opacity * p.opacity2 * 0.5f * 255.0f), p.kind});
    }
    std::sort(expected.begin(), expected.end(), [](const Expected& a, const Expected& b) { return a.depth > b.depth; });

    for (int choice : {0, 1, 2}) {
        SCOPED_TRACE(choice);
        settings_set_smoke_opacity(choice);
        const float percent = choice == 0 ? 1.0f : choice == 1 ? 0.75f : 0.5f;
        const size_t before = ofKind(*list_, RVG_STRIP).size();
        pool.drawParticles(0);
        const std::vector<Strip> drawn = strips(before);
        ASSERT_EQ(drawn.size(), expected.size());
        for (size_t i = 0; i < drawn.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_FALSE(drawn[i].colours.empty());
            for (uint32_t c : drawn[i].colours) EXPECT_NEAR(float(c >> 24), std::floor(expected[i].alpha * percent), 1.0f);
            // Cut off at the road (y = 0.5): no corner below it.
            ASSERT_FALSE(drawn[i].corners.empty());
            for (size_t k = 1; k < drawn[i].corners.size(); k += 3) EXPECT_GE(drawn[i].corners[k], 0.5f - 1e-3f);
            EXPECT_LE(drawn[i].corners.size(), 18u);
        }
    }
    // Mode 1: every puff a whole quad, part of it below the road.
    const size_t before = ofKind(*list_, RVG_STRIP).size();
    pool.drawParticles(1);
    const std::vector<Strip> whole = strips(before);
    ASSERT_EQ(whole.size(), expected.size());
    for (const Strip& s : whole) {
        ASSERT_EQ(s.corners.size(), 12u);
        float lowest = 1e9f;
        for (size_t k = 1; k < 12; k += 3) lowest = std::min(lowest, s.corners[k]);
        EXPECT_LT(lowest, 0.5f);
    }
    // Without the course's effect textures nothing is drawn.
    pool.setTextures(nullptr);
    const size_t none = ofKind(*list_, RVG_STRIP).size();
    pool.drawParticles(0);
    EXPECT_EQ(ofKind(*list_, RVG_STRIP).size(), none);
}

}  // namespace

// The lighting's blend selector: 72 adds the smoke onto the picture ((Cs - 0) x As + Cd), any
// other value blends it over ((Cs - Cd) x As + Cd); both at full strength (fix 128).
TEST_F(SmokeDrawTest, TheLightingChoosesAddedOrBlendedSmoke) {
    const struct {
        uint32_t selector;
        uint64_t alpha;
    } cases[] = {{72, 0x8000000048ull}, {0, 0x8000000044ull}, {68, 0x8000000044ull}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.selector);
        SmokeLighting l;
        l.word(2328, k.selector);
        ParticlePool pool;
        pool.setLighting(l.bytes);
        pool.setTextures(textures_);
        pool.setDepthRange(0.1f, 1000.0f);
        pool.emit(wheelOn(0, 0.9f, 0));
        ASSERT_EQ(pool.liveCount(), 1);
        rvgBlendFunci(0, 0);
        pool.drawParticles(0);
        EXPECT_EQ(rvgContext.context[GS_ALPHA], k.alpha);
    }
}
