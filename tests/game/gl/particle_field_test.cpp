// The weather particle field: where its drops are placed, how they drift, and what a draw records.
#include <cmath>
#include <vector>

#include "game/gl/particle_field.h"
#include "game/gl/vu_context.h"
#include "gl_fixture.h"

namespace {

struct Unit {
    uint64_t low, high;
};

// Every "gif" packet the frame recorded, as its units.
std::vector<std::vector<Unit>> packets(const CommandList& list) {
    std::vector<std::vector<Unit>> out;
    for (uint32_t i = 0; i < list.count(); ++i) {
        RvgCommand c = rvg_list_command(list, i);
        if (c.kind != RVG_GIF) continue;
        uint32_t ref, units;
        std::memcpy(&ref, c.payload, 4);
        std::memcpy(&units, c.payload + 4, 4);
        const uint8_t* p = rvg_game_ptr(ref - 16, (units + 1) * 16);  // with the transfer tag before it
        std::vector<Unit> packet(units);
        if (p) std::memcpy(packet.data(), p + 16, units * 16);
        out.push_back(packet);
    }
    return out;
}

class ParticleFieldTest : public GlTest {
protected:
    // The packet buffer inside the game memory, so that the recorded packets can be read back.
    void SetUp() override {
        GlTest::SetUp();
        rvg_game_memory_set(packet_, sizeof packet_);
    }
    void TearDown() override {
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
        GlTest::TearDown();
    }
    // A camera at the origin looking down -z; its projection keeps x's scale at 1, so the box
    // wraps at twice the box size.
    void camera(float xScale = 1.0f) {
        rvgMatrixMode(1);
        const float projection[16] = {xScale, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, -1, 0, 0, -2, 0};
        rvgLoadMatrix(projection);
        rvgMatrixMode(0);
        rvgLoadIdentity();
        rvgViewport(0, 0, 640, 448);
    }
    FieldParticle particles_[8]{};
    ParticleField field_{};
};

TEST_F(ParticleFieldTest, PlacesEveryParticleInsideItsBoxWithTheDefaults) {
    rvgSeedRandomRange(12345);
    particleFieldInit(&field_, particles_, 8);
    EXPECT_EQ(field_.dropSize, 8.0f);
    EXPECT_EQ(field_.boxSize, 32.0f);
    EXPECT_EQ(field_.verticalBoxSize, 8.0f);
    EXPECT_EQ(field_.distance, 16.0f);
    EXPECT_EQ(field_.count, 8);
    for (const FieldParticle& p : particles_) {
        EXPECT_GT(p.position[0], -32.0f);
        EXPECT_LT(p.position[0], 32.0f);
        EXPECT_GT(p.position[1], -4.0f);
        EXPECT_LT(p.position[1], 4.0f);
        EXPECT_GT(p.position[2], -32.0f);
        EXPECT_LT(p.position[2], 32.0f);
        EXPECT_EQ(p.position[3], 1.0f);
        EXPECT_GT(p.velocity[0], -0.5f);
        EXPECT_LT(p.velocity[0], 0.5f);
        EXPECT_EQ(p.velocity[1], 0.01f);
        EXPECT_GT(p.velocity[2], -0.5f);
        EXPECT_LT(p.velocity[2], 0.5f);
        EXPECT_EQ(p.velocity[3], 0.0f);
    }
    // They are not all in one place.
    EXPECT_NE(particles_[0].position[0], particles_[1].position[0]);
    EXPECT_NE(particles_[0].position[0], particles_[0].position[2]);
}

TEST_F(ParticleFieldTest, TheSameSeedPlacesTheSameField) {
    FieldParticle again[8]{};
    ParticleField other{};
    rvgSeedRandomRange(777);
    particleFieldInit(&field_, particles_, 8);
    rvgSeedRandomRange(777);
    particleFieldInit(&other, again, 8);
    EXPECT_EQ(std::memcmp(particles_, again, sizeof again), 0);
    rvgSeedRandomRange(778);
    particleFieldInit(&other, again, 8);
    EXPECT_NE(std::memcmp(particles_, again, sizeof again), 0);
}

TEST_F(ParticleFieldTest, NewParametersPlaceEveryParticleAgain) {
    particleFieldInit(&field_, particles_, 8);
    particleFieldSet(&field_, 3.0f, 2.0f, 1.0f, 5.0f, 0.1f, -0.25f);
    EXPECT_EQ(field_.dropSize, 3.0f);
    EXPECT_EQ(field_.distance, 5.0f);
    EXPECT_EQ(field_.rangeX, 0.1f);
    EXPECT_EQ(field_.rangeZ, 0.1f);
    for (const FieldParticle& p : particles_) {
        EXPECT_LT(std::fabs(p.position[0]), 2.0f);
        EXPECT_LT(std::fabs(p.position[1]), 0.5f);
        EXPECT_LT(std::fabs(p.position[2]), 2.0f);
        EXPECT_LT(std::fabs(p.velocity[0]), 0.1f);
        EXPECT_EQ(p.velocity[1], -0.25f);
        EXPECT_LT(std::fabs(p.velocity[2]), 0.1f);
    }
}

TEST_F(ParticleFieldTest, EachStepMovesEveryParticleByItsVelocity) {
    particleFieldInit(&field_, particles_, 8);
    particles_[3] = {{1.0f, 2.0f, 3.0f, 1.0f}, {0.25f, -0.5f, 0.125f, 0.0f}};
    FieldParticle before[8];
    std::memcpy(before, particles_, sizeof before);
    for (int steps = 1; steps <= 3; ++steps) {
        particleFieldStep(&field_);
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_FLOAT_EQ(particles_[i].position[k], before[i].position[k] + float(steps) * before[i].velocity[k]);
    }
    EXPECT_EQ(particles_[3].position[0], 1.75f);
    EXPECT_EQ(particles_[3].position[1], 0.5f);
    EXPECT_EQ(particles_[3].position[3], 1.0f);
}

TEST_F(ParticleFieldTest, AnEmptyFieldDrawsNoDropsAndPutsTheStateBack) {
    particleFieldInit(&field_, particles_, 0);
    camera();
    CommandList& list = begin();
    rvgTexSize(64, 64);
    rvgDepthMask(1);
    particleFieldDraw(&field_);
    const auto recorded = packets(list);
    ASSERT_EQ(recorded.size(), 1u);
    ASSERT_EQ(recorded[0].size(), 2u);
    // Half grey with a Q of 1 to RGBAQ.
    EXPECT_EQ(recorded[0][1].low, 0x180808080ull);
    EXPECT_EQ(recorded[0][1].high, 1u);
    EXPECT_EQ(rvgContext.context[GS_TEX0], 1ull << 34);
}

// Each drop is one 16-unit packet: TEXFLUSH and half grey, then six UV and XYZF2 pairs.
struct Drop {
    float x[6], y[6], u[6], v[6];
};
Drop dropOf(const std::vector<Unit>& p) {
    Drop d{};
    for (int k = 0; k < 6; ++k) {
        const Unit uv = p[4 + 2 * k], xyz = p[5 + 2 * k];
        d.u[k] = float(uv.low & 0x3FFF) / 16.0f;
        d.v[k] = float((uv.low >> 32) & 0x3FFF) / 16.0f;
        d.x[k] = float(xyz.low & 0xFFFF) / 16.0f;
        d.y[k] = float((xyz.low >> 32) & 0xFFFF) / 16.0f;
    }
    return d;
}

TEST_F(ParticleFieldTest, ADropFarAwayIsDrawnInsideTheBoxAgain) {
    particleFieldInit(&field_, particles_, 2);
    // One on the centre ahead, one many boxes away from it (the box wraps every 64 across and
    // every 8 up).
    particles_[0] = {{0.0f, 0.0f, -16.0f, 1.0f}, {}};
    particles_[1] = {{64.0f * 40.0f, 8.0f * 25.0f, -16.0f - 64.0f * 30.0f, 1.0f}, {}};
    camera();
    CommandList& list = begin();
    particleFieldDraw(&field_);
    const auto recorded = packets(list);
    ASSERT_EQ(recorded.size(), 3u);
    ASSERT_EQ(recorded[1].size(), 16u);
    ASSERT_EQ(recorded[2].size(), 16u);
    EXPECT_EQ(recorded[1][0].low >> 15 & 1, 0u);
    EXPECT_EQ(recorded[1][1].high, 0x3Fu);  // TEXFLUSH
    EXPECT_EQ(recorded[1][2].low, 0x80808080u);
    EXPECT_EQ(recorded[1][3].low & 0x7FFF, 6u);
    EXPECT_EQ(recorded[1][3].low >> 47 & 0x7FF, 0x154u);
    const Drop a = dropOf(recorded[1]), b = dropOf(recorded[2]);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(a.x[k], b.x[k]) << k;
        EXPECT_EQ(a.y[k], b.y[k]) << k;
        EXPECT_EQ(a.u[k], b.u[k]) << k;
    }
    // Straight ahead lands on the screen's centre: the middle row's two ends sit evenly about it,
    // the texture's narrower (1.6 against 2 half widths).
    const RvgScreenState s = rvgScreenState();
    EXPECT_NEAR((a.x[2] + a.x[3]) / 2.0f, s.screen[1][0], 0.0625f);
    EXPECT_NEAR((a.y[0] + a.y[4]) / 2.0f, s.screen[1][1], 0.0625f);
    EXPECT_NEAR((a.u[2] - a.u[3]) / (a.x[2] - a.x[3]), 0.8f, 0.01f);
    EXPECT_NEAR((a.v[0] - a.v[2]) / (a.y[0] - a.y[2]), 0.9f, 0.01f);
    EXPECT_NEAR((a.v[2] - a.v[4]) / (a.y[2] - a.y[4]), 0.9f, 0.01f);
}

// The drops blend half over the picture (selector 0x64, FIX 64 of 128) whatever blend the draw
// before them left, write no depth, and sample the draw buffer itself, clamped to its region
// whatever wrap the texture before them had: the state the first drop packet meets holds that
// blend, the depth buffer's write mask, the buffer as the texture (its block address, width in
// 64s and format) with no mip levels, and the region clamp on both axes over the buffer's width
// and height; after them depth writes are on again.
TEST_F(ParticleFieldTest, TheDropsBlendHalfOverThePictureWhateverTheDrawBeforeThem) {
    particleFieldInit(&field_, particles_, 1);
    particles_[0] = {{0.0f, 0.0f, -16.0f, 1.0f}, {}};
    camera();
    CommandList& list = begin();
    rvgEnable(5);  // depth testing, so that the depth buffer's write mask counts
    rvgDepthMask(1);
    rvgBlendFunc(0x44, 1.0f);
    rvgTexParameter(4, 0);
    rvgTexParameter(5, 1);
    rvgTexParameter(7, 3);
    rvgFlushState();
    // A 16-bit buffer 640 by 448 at word 0x8C000 (block 0x2300).
    const uint32_t psm = 0x02;
    const int width = 640, height = 448;
    rvgDrawBuffer(0x8C000, psm, width, height);
    particleFieldDraw(&field_);
    uint64_t alpha = 0, zbuf = 0, clamp = 0, tex0 = 0, tex1 = 0;
    int packetsSeen = 0;
    for (uint32_t i = 0; i < list.count() && packetsSeen < 2; ++i) {
        const RvgCommand c = rvg_list_command(list, i);
        if (c.kind == RVG_REGS) {
            const auto* r = reinterpret_cast<const RvgRegsPayload*>(c.payload);
            if (r->context_mask & (1u << GS_ALPHA)) alpha = r->context[GS_ALPHA];
            if (r->context_mask & (1u << GS_ZBUF)) zbuf = r->context[GS_ZBUF];
            if (r->context_mask & (1u << GS_CLAMP)) clamp = r->context[GS_CLAMP];
            if (r->context_mask & (1u << GS_TEX0)) tex0 = r->context[GS_TEX0];
            if (r->context_mask & (1u << GS_TEX1)) tex1 = r->context[GS_TEX1];
        }
        if (c.kind == RVG_GIF) {
            ++packetsSeen;
            EXPECT_EQ(alpha, 64ull << 32 | 0x64u) << "packet " << packetsSeen;
            EXPECT_EQ(zbuf >> 32 & 1, 1u) << "packet " << packetsSeen << ": depth writes masked";
            EXPECT_EQ(clamp & 0xFFFFFFFFFFFull, 2u | 2u << 2 | uint64_t(width) << 14 | uint64_t(height) << 34) << "packet " << packetsSeen;
            EXPECT_EQ(tex0 & 0x3FFF, 0x2300u) << "packet " << packetsSeen;
            EXPECT_EQ(tex0 >> 14 & 0x3F, uint64_t(width) / 64) << "packet " << packetsSeen;
            EXPECT_EQ(tex0 >> 20 & 0x3F, psm) << "packet " << packetsSeen;
            EXPECT_EQ(tex1 >> 2 & 7, 0u) << "packet " << packetsSeen << ": no mip levels";
        }
    }
    EXPECT_EQ(packetsSeen, 2);
    EXPECT_EQ(rvgContext.context[GS_ZBUF] >> 32 & 1, 0u) << "depth writes on again";
}

// A drop that has drifted behind the eye is wrapped into the box ahead of it (the box 64 deep
// about the point 16 ahead): from 20 behind to 44 ahead, on the screen's centre.
TEST_F(ParticleFieldTest, ADropBehindTheEyeIsDrawnAheadInTheBox) {
    particleFieldInit(&field_, particles_, 1);
    particles_[0] = {{0.0f, 0.0f, 20.0f, 1.0f}, {}};
    camera();
    CommandList& list = begin();
    particleFieldDraw(&field_);
    const auto recorded = packets(list);
    ASSERT_EQ(recorded.size(), 2u);
    const Drop d = dropOf(recorded[1]);
    const RvgScreenState s = rvgScreenState();
    EXPECT_NEAR((d.x[2] + d.x[3]) / 2.0f, s.screen[1][0], 0.0625f);
    EXPECT_NEAR((d.y[0] + d.y[4]) / 2.0f, s.screen[1][1], 0.0625f);
}

// A drop straight ahead is the same drop however the view is turned about the vertical: at the
// screen's centre, the drop size 8 (the projection's x scale being 1), its six corners and their
// texels those of the drop's table; its packet a tag of TEXFLUSH and RGBAQ (two loops of one
// register), then one of six loops of UV and XYZF2 that ends the packet.
TEST_F(ParticleFieldTest, ADropAheadIsTheSameDropWhicheverWayTheViewTurns) {
    for (float heading : {0.0f, 30.0f, 90.0f, 180.0f, 270.0f}) {
        SCOPED_TRACE(heading);
        particleFieldInit(&field_, particles_, 1);
        camera();
        rvgRotateY(heading);
        // The point 16 ahead of the eye in the world: the view turned back.
        const float s = std::sin(heading * 3.14159265f / 180.0f), c = std::cos(heading * 3.14159265f / 180.0f);
        particles_[0] = {{16.0f * s, 0.0f, -16.0f * c, 1.0f}, {}};
        CommandList& list = begin();
        particleFieldDraw(&field_);
        const auto recorded = packets(list);
        ASSERT_EQ(recorded.size(), 2u);
        const std::vector<Unit>& p = recorded[1];
        EXPECT_EQ(p[0].low & 0x7FFF, 2u);
        EXPECT_EQ(p[0].low >> 15 & 1, 0u);
        EXPECT_EQ(p[0].low >> 60, 1u);
        EXPECT_EQ(p[1].high, 0x3Fu);
        EXPECT_EQ(p[1].low, 0u);
        EXPECT_EQ(p[3].low & 0x7FFF, 6u);
        EXPECT_EQ(p[3].low >> 15 & 1, 1u);
        EXPECT_EQ(p[3].low >> 60, 2u);
        EXPECT_EQ(p[3].high, 0x43u);  // UV, then XYZF2
        const Drop d = dropOf(p);
        const RvgScreenState screen = rvgScreenState();
        const float X = screen.screen[1][0], Y = screen.screen[1][1];
        const float L = X - std::fabs(screen.screen[0][0]), T = Y - std::fabs(screen.screen[0][1]);
        const float w = 0.58f * 8.0f, h = 0.5f * 8.0f, r = 0.45f * 8.0f, u = X - L, v = Y - T;
        const float table[6][4] = {{X + w, Y + h, u + w, v + r},         {X - w, Y + h, u - w, v + r},
                                   {X + 2 * w, Y, u + 1.6f * w, v},      {X - 2 * w, Y, u - 1.6f * w, v},
                                   {X + w, Y - h, u + w, v - r},         {X - w, Y - h, u - w, v - r}};
        for (int k = 0; k < 6; ++k) {
            EXPECT_NEAR(d.x[k], table[k][0], 0.2f) << "corner " << k;
            EXPECT_NEAR(d.y[k], table[k][1], 0.2f) << "corner " << k;
            EXPECT_NEAR(d.u[k], table[k][2], 0.2f) << "corner " << k;
            EXPECT_NEAR(d.v[k], table[k][3], 0.2f) << "corner " << k;
        }
        rvgEndFrame();
    }
}

// The drawn drop follows the view's horizontal scale m: its size is the drop size times the square
// root of m (the hexagon 2.32 sizes across and one high) and the box wraps every 2 box sizes / m.
// A drop on the point ahead and one three wraps to its side land on the same hexagon at the centre.
TEST_F(ParticleFieldTest, TheDrawnDropGrowsWithTheRootOfTheViewsScale) {
    const struct {
        float scale, dropSize, drawn;
    } cases[] = {{1.0f, 8.0f, 8.0f}, {4.0f, 8.0f, 16.0f}, {0.25f, 48.0f, 24.0f}, {2.25f, 20.0f, 30.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        particleFieldInit(&field_, particles_, 2);
        field_.dropSize = c.dropSize;
        const float wrap = 2.0f * 32.0f / c.scale;
        particles_[0] = {{0.0f, 0.0f, -16.0f, 1.0f}, {}};
        particles_[1] = {{3.0f * wrap, 0.0f, -16.0f, 1.0f}, {}};
        camera(c.scale);
        CommandList& list = begin();
        particleFieldDraw(&field_);
        const auto recorded = packets(list);
        ASSERT_EQ(recorded.size(), 3u);
        const Drop d = dropOf(recorded[1]), near = dropOf(recorded[2]);
        const RvgScreenState s = rvgScreenState();
        EXPECT_NEAR(d.x[2] - d.x[3], 2.32f * c.drawn, 0.2f);
        EXPECT_NEAR(d.y[0] - d.y[4], c.drawn, 0.2f);
        EXPECT_NEAR(d.u[2] - d.u[3], 1.856f * c.drawn, 0.2f);
        EXPECT_NEAR(d.v[0] - d.v[4], 0.9f * c.drawn, 0.2f);
        EXPECT_NEAR((near.x[2] + near.x[3]) / 2.0f, s.screen[1][0], 0.2f);
        EXPECT_NEAR(near.x[2] - near.x[3], d.x[2] - d.x[3], 0.2f);
        rvgEndFrame();
    }
}

}  // namespace
