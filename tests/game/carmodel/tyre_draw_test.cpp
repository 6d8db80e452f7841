// A made-up car's tyres drawn: the packets recorded in their order (tread and sides, brake disc,
// caliper, cap, shoulder shadow), the disc and caliper quads held still against the wheel's
// spin, the level chosen by the tyre's size on the screen, and the far prism when the packets
// were refused.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "tyre_frame_fixture.h"
#include "base/memory/game_heap_block.h"
#include "car_model_builder/car_model_builder.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/carmodel/brake_file.h"
#include "game/carmodel/race_car_model.h"
#include "game/gl/screen_buffers.h"
#include "game/gl/vram.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_lighting.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_tex1.h"
#include "kernel/game_heap.h"
#include "tex1_builder/tex1_builder.h"

namespace {

constexpr uint32_t kTdBrakeBase = 0x00200000;
constexpr uint32_t kTdSetAt = 144;
constexpr float kTdDegrees = 0.01745329252f;
constexpr uint32_t kTdFrameBytes = 256 * 1024;

// "race/brake.bin" made up: two discs, two calipers, four textures (discs 0-1, calipers 2-3).
std::vector<uint8_t> tdBrakeFile() {
    std::vector<uint8_t> b(kTdSetAt, 0);
    auto put = [&](uint32_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    put(4, kTdBrakeBase);
    put(16, kTdBrakeBase + kTdSetAt);
    put(20, 0);
    put(24, 2);
    put(28, 3);
    put(32, kTdBrakeBase + 40);
    put(36, kTdBrakeBase + 72);
    // Caliper 0: half z 0.2, half y 0.3, centre z 0.5, centre y 0.1 (disc radii).
    const float rect[4] = {0.2f, 0.3f, 0.5f, 0.1f};
    std::memcpy(b.data() + 72, rect, 16);
    const float rect1[4] = {0.1f, 0.1f, 0.4f, 0.2f};
    std::memcpy(b.data() + 104, rect1, 16);
    // Each texture a block of its own, so that a draw's texture tells which one it was.
    Tex1Build t;
    t.sizeBlocks = 4;
    t.textures.resize(4);
    for (uint64_t n = 0; n < 4; ++n) t.textures[n].tex0 = n;
    std::vector<uint8_t> set = tex1_build(t, kTdBrakeBase + kTdSetAt);
    b.insert(b.end(), set.begin(), set.end());
    return b;
}

class TyreDrawTest : public TyreFrameTest {
public:
    void SetUp() override {
        setUpFrame(kTdFrameBytes);
        if (HasFatalFailure()) return;
    }
    void TearDown() override {
        tearDownFrame();
    }

    // The brake file in the game's memory, relocated, as the race holds it.
    void loadBrakes() {
        std::vector<uint8_t> bytes = tdBrakeFile();
        brakes_ = static_cast<uint8_t*>(gameHeapMemalign(64, uint32_t(bytes.size())));
        ASSERT_NE(brakes_, nullptr);
        std::memcpy(brakes_, bytes.data(), bytes.size());
        ASSERT_TRUE(BrakeFile::relocate(brakes_, uint32_t(bytes.size()), "race/brake.bin"));
        tyreDrawSettings().brakeFile = brakes_;
        tyreDrawSettings().brakeFileSize = uint32_t(bytes.size());
    }

    // The front brakes' disc and caliper numbers as the car's brake records give them.
    void loadCar(RaceCarModel& car, int frontDisc = 1, int frontCaliper = 2) {
        carmodelbuild::Spec s;
        s.brakes[0].disc = frontDisc;
        s.brakes[0].caliper = frontCaliper;
        s.brakes[1].caliper = 1;  // no caliper at the rear
        std::vector<uint8_t> file = carmodelbuild::build(s);
        ASSERT_TRUE(car.load(file.data(), uint32_t(file.size()), "cars/day/tyres"));
        const float sizes[2][3] = {{0.2f, 0.3f, 0.1f}, {0.25f, 0.33f, 0.12f}};
        car.setUpTyres(sizes);
        ASSERT_TRUE(car.tyre(0).levels[0].built);
    }

    // The model draws recorded since mark().
    void mark() { from_ = list_->count(); }
    std::vector<RvgModelPayload> models() const {
        std::vector<RvgModelPayload> out;
        for (uint32_t i = from_; i < list_->count(); ++i) {
            RvgCommand c = rvg_list_command(*list_, i);
            if (c.kind == RVG_MODEL) out.push_back(*reinterpret_cast<const RvgModelPayload*>(c.payload));
        }
        return out;
    }
    // The distinct packets in the order they were drawn (a packet of many batches records a
    // draw per batch).
    std::vector<uint32_t> packetsDrawn() const {
        std::vector<uint32_t> out;
        for (const RvgModelPayload& m : models())
            if (out.empty() || out.back() != m.part.model) out.push_back(m.part.model);
        return out;
    }
    // Where a packet of a wheel's level lies in the game's memory; 0 none.
    static uint32_t packetRef(RaceCarModel& car, int wheel, int level, int64_t TirePacketSet::*which) {
        const RaceTireModel& t = car.tyre(wheel);
        const int64_t at = t.levels[level].packets.*which;
        return at < 0 || !t.packetSpace() ? 0 : rvg_game_ref(t.packetSpace() + at);
    }

    uint8_t* brakes_ = nullptr;
    uint32_t from_ = 0;
};

}  // namespace

namespace {

TEST_F(TyreDrawTest, PacketsAreDrawnInOrderWithTheBrakesTheWheelHas) {
    loadBrakes();
    const uint8_t* brakeFile = brakes_;
    const uint32_t brakeSize = tyreDrawSettings().brakeFileSize;
    using P = TirePacketSet;
    struct Case {
        bool brakeFile;
        int wheel;
        std::vector<int64_t P::*> packets;
    };
    // The front brakes have calipers (caliper number 2), the rear ones not (1).
    const Case cases[] = {
        {true, 0, {&P::surface, &P::disc, &P::caliper, &P::cap, &P::shoulder}},
        {true, 3, {&P::surface, &P::disc, &P::cap, &P::shoulder}},
        {false, 1, {&P::surface, &P::cap, &P::shoulder}},
    };
    for (const Case& c : cases) {
        RaceCarModel car;
        loadCar(car);
        tyreDrawSettings().brakeFile = c.brakeFile ? brakeFile : nullptr;
        tyreDrawSettings().brakeFileSize = c.brakeFile ? brakeSize : 0;
        mark();
        car.tyre(c.wheel).draw(0, 0, 0, 0, 0.5f, 0, 0);
        std::vector<uint32_t> expected;
        for (auto which : c.packets) expected.push_back(packetRef(car, c.wheel, 0, which));
        EXPECT_EQ(packetsDrawn(), expected) << "wheel " << c.wheel;
        for (uint32_t r : expected) EXPECT_NE(r, 0u);
    }
}

// The corners the quads should show, still against the car: (y, z) in rim radii.
struct TdCorner {
    float y, z;
};

// Turns a point of the spinning frame by the spin the draw applied (about x, as the matrices turn
// a point: y' = y cos a - z sin a, z' = y sin a + z cos a), giving where it shows.
TdCorner tdShown(const float* v, float degrees) {
    const float a = degrees * kTdDegrees, c = std::cos(a), s = std::sin(a);
    return {v[1] * c - v[2] * s, v[1] * s + v[2] * c};
}

TEST_F(TyreDrawTest, DiscAndCaliperQuadsStayStillAsTheWheelSpins) {
    struct Case {
        int wheel;
        float spin;
        float fit;  // how far the brake sits further out to clear the wheel
    };
    const Case cases[] = {{0, 0, 0}, {0, 90, 0.02f}, {0, 37, 0}, {1, 0, 0.03f}, {1, 120, 0}};
    loadBrakes();
    for (const Case& c : cases) {
        RaceCarModel car;
        loadCar(car);
        car.tyre(c.wheel).brakeFitRace = c.fit;
        mark();
        car.tyre(c.wheel).draw(0, 0, 0, c.spin, 0, 0, 0);
        const float rim = 0.225f, R = 0.15f / rim;
        // Even wheels spin the other way round.
        const float applied = (c.wheel & 1) ? c.spin : -c.spin;
        const bool flip = (c.wheel & 1) != 0;  // an odd wheel its wheel block does not mirror
        // The corners in strip order (k0 along y, k1 along z), turning from outside the tyre as
        // its tread does.
        const int k[4][2] = {{1, -1}, {1, 1}, {-1, -1}, {-1, 1}};
        const uint32_t disc = packetRef(car, c.wheel, 0, &TirePacketSet::disc);
        const uint32_t caliper = packetRef(car, c.wheel, 0, &TirePacketSet::caliper);
        int seen = 0;
        for (const RvgModelPayload& m : models()) {
            if (m.part.model != disc && m.part.model != caliper) continue;
            ASSERT_EQ(m.part.extra_count, 4);
            const auto* v = reinterpret_cast<const float*>(rvg_game_ptr(m.part.extra_vertices, 48));
            ASSERT_NE(v, nullptr);
            const bool isCaliper = m.part.model == caliper;
            const float x = (0.1f + c.fit + 0.01f - (isCaliper ? 0.005f : 0.0f)) / rim;
            // The caliper: its rectangle (centre y 0.1, z 0.5; half sizes 0.3, 0.2) turned by 30
            // degrees; an odd wheel sees it from the other side (z and the turn mirrored).
            const float turn = (isCaliper ? 30.0f : 0.0f) * (flip ? -1.0f : 1.0f) * kTdDegrees;
            for (int i = 0; i < 4; ++i) {
                float y = isCaliper ? R * (0.1f + 0.3f * float(k[i][0])) : R * float(k[i][0]);
                float z = isCaliper ? R * ((flip ? -0.5f : 0.5f) + 0.2f * float(k[i][1])) : R * float(k[i][1]);
                TdCorner want{y * std::cos(turn) - z * std::sin(turn), y * std::sin(turn) + z * std::cos(turn)};
                TdCorner shown = tdShown(v + 3 * i, applied);
                EXPECT_NEAR(v[3 * i], x, 1e-5f) << c.wheel << " " << c.spin;
                EXPECT_NEAR(shown.y, want.y, 1e-4f) << c.wheel << " " << c.spin << " corner " << i;
                EXPECT_NEAR(shown.z, want.z, 1e-4f) << c.wheel << " " << c.spin << " corner " << i;
            }
            ++seen;
        }
        EXPECT_EQ(seen, 2) << c.wheel;  // both quads, one batch each
    }
}

TEST_F(TyreDrawTest, TheLevelFollowsTheTyresSizeOnTheScreen) {
    // Bounding radius of the front tyre: sqrt(0.1^2 + 0.3^2); scale = radius x 320 / depth.
    const float radius = std::sqrt(0.01f + 0.09f);
    struct Case {
        float scale;
        int level;  // 3: the far prism
    };
    const Case cases[] = {{0.5f, 0}, {0.05f, 1}, {0.02f, 2}, {0.01f, 3}};
    for (const Case& c : cases) {
        RaceCarModel one;
        loadCar(one);
        mark();
        rvgMatrixMode(1);
        rvgLoadIdentity();
        rvgFrustum(-320, 320, 224, -224, 1, 100000, 320);
        rvgMatrixMode(0);
        rvgLoadIdentity();
        // Straight ahead of the eye, at the depth giving the scale.
        rvgTranslate(0, 0, -radius * 320.0f / c.scale);
        one.tyre(0).draw(-1, 0, 0, 0, 0, 0, 0);
        std::vector<uint32_t> drawn = packetsDrawn();
        if (c.level == 3) {
            EXPECT_TRUE(drawn.empty()) << c.scale;
        } else {
            ASSERT_FALSE(drawn.empty()) << c.scale;
            EXPECT_EQ(drawn.front(), packetRef(one, 0, c.level, &TirePacketSet::surface)) << c.scale;
        }
    }
    rvgLoadIdentity();
}

// The far prism stands where the tyre does: its band runs across the tyre (x = -width / 2 to
// width / 2 about the wheel's centre) at the outer radius round the axle, whatever the spin, and
// its end closes the outer face, which the odd wheels turn to the other side.
TEST_F(TyreDrawTest, TheFarPrismStandsWhereTheTyreDoes) {
    const float halfWidth = 0.1f, outer = 0.3f;  // the front tyres' sizes
    struct Case {
        int wheel;
        float spin;
    } cases[] = {{0, 0}, {0, 37}, {1, 0}, {1, 120}};
    for (const Case& c : cases) {
        RaceCarModel car;
        loadCar(car);
        rvgMatrixMode(1);
        rvgLoadIdentity();
        rvgMatrixMode(0);
        rvgLoadIdentity();
        const uint32_t before = list_->count();
        car.tyre(c.wheel).drawFar(0, 0, c.spin);
        std::vector<std::vector<std::array<float, 3>>> strips;
        for (uint32_t i = before; i < list_->count(); ++i) {
            const RvgCommand cmd = rvg_list_command(*list_, i);
            if (cmd.kind != RVG_STRIP) continue;
            RvgStripPayload p;
            std::memcpy(&p, cmd.payload, sizeof p);
            const auto* v = reinterpret_cast<const float*>(rvg_game_ptr(p.positions, 12 * uint32_t(p.count)));
            ASSERT_NE(v, nullptr);
            const float(*m)[4] = reinterpret_cast<const float(*)[4]>(p.context.matrix);
            strips.emplace_back();
            for (int k = 0; k < p.count; ++k) {
                std::array<float, 3> at;
                for (int j = 0; j < 3; ++j)
                    at[size_t(j)] = v[3 * k] * m[0][j] + v[3 * k + 1] * m[1][j] + v[3 * k + 2] * m[2][j] + m[3][j];
                strips.back().push_back(at);
            }
        }
        ASSERT_EQ(strips.size(), 2u) << "the band and the end";
        ASSERT_EQ(strips[0].size(), 14u);
        ASSERT_EQ(strips[1].size(), 6u);
        const float outerFace = (c.wheel & 1) ? halfWidth : -halfWidth;
        for (size_t k = 0; k < 14; ++k) {
            const auto& at = strips[0][k];
            EXPECT_NEAR(std::fabs(at[0]), halfWidth, 1e-5f) << c.wheel << " band " << k;
            EXPECT_NEAR(std::hypot(at[1], at[2]), outer, 1e-5f) << c.wheel << " " << c.spin << " band " << k;
        }
        for (size_t k = 0; k < 6; ++k) {
            const auto& at = strips[1][k];
            EXPECT_NEAR(at[0], outerFace, 1e-5f) << c.wheel << " end " << k;
            EXPECT_NEAR(std::hypot(at[1], at[2]), outer, 1e-5f) << c.wheel << " " << c.spin << " end " << k;
            // The end's strip covers the hexagon: each of its six corners once.
            for (size_t j = 0; j < k; ++j)
                EXPECT_GT(std::hypot(at[1] - strips[1][j][1], at[2] - strips[1][j][2]), 0.1f) << "end " << j << " " << k;
        }
    }
}

TEST_F(TyreDrawTest, TyresWithoutPacketsAreDrawnFar) {
    RaceCarModel car;
    carmodelbuild::Spec s;
    std::vector<uint8_t> file = carmodelbuild::build(s);
    ASSERT_TRUE(car.load(file.data(), uint32_t(file.size()), "cars/day/tyres"));
    mark();
    const uint32_t before = list_->count();
    car.tyre(0).draw(0, 0, 0, 0, 0, 0, 0);
    EXPECT_TRUE(models().empty());
    EXPECT_GT(list_->count(), before);  // the prism's band and end
    // The mirror images: all four far, never their packets, even when they are built.
    const float sizes[2][3] = {{0.2f, 0.3f, 0.1f}, {0.25f, 0.33f, 0.12f}};
    car.setUpTyres(sizes);
    CarWheelsDraw wheels;
    wheels.halfWheelbase = 1.3f;
    car.drawTyres(wheels);
    EXPECT_TRUE(models().empty());
    // Every draw put the matrices back.
    float m[16];
    rvgGetMatrix(m);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], identity[i]) << i;
}

}  // namespace

namespace {

// A tyre part with its tread texture: one 8 x 8 32-bit picture uploaded with the set.
std::vector<uint8_t> tdTreadSet(uint32_t address) {
    Tex1Build b;
    Tex1BuildTexture t;
    t.tex0 = uint64_t(1) << 14 | uint64_t(3) << 26 | uint64_t(3) << 30;
    b.textures = {t};
    Tex1BuildUpload u;
    u.width = u.height = 8;
    u.data.assign(8 * 8 * 4, 0x40);
    b.uploads = {u};
    return tex1_build(b, address);
}

// The tread and sides are lit as rubber whatever the car's body was lit with before: the tyre
// material takes the tyre block's value as the grey it returns of the ambient and the diffuse
// light, without a shine (the lights program without specular, 389). One light from the front,
// white, no ambient of its own; the model's ambient a quarter.
TEST_F(TyreDrawTest, TheTreadAndSidesTakeTheTyresMaterialNotTheBodys) {
    RaceCarModel car;
    carmodelbuild::Spec s;
    s.tyreMaterial = 0.625f;
    s.tyreTextures = tdTreadSet;
    std::vector<uint8_t> file = carmodelbuild::build(s);
    ASSERT_TRUE(car.load(file.data(), uint32_t(file.size()), "cars/day/rubber"));
    const float sizes[2][3] = {{0.2f, 0.3f, 0.1f}, {0.25f, 0.33f, 0.12f}};
    car.setUpTyres(sizes);
    rvgResetLighting();
    const float ambient[4] = {0.25f, 0.25f, 0.25f, 1};
    rvgLightModelfv(0, ambient);
    rvgEnable(101);
    // The body's red paint with a shine, in force before the tyres.
    rvgMaterialColor(0, 2, 1.0f, 0.1f, 0.1f, 1.0f);
    rvgMaterialColor(0, 4, 0.5f, 0.5f, 0.5f, 1.0f);
    mark();
    car.tyre(0).draw(0, 0, 0, 0, 0, 0, 0);
    const uint32_t surface = packetRef(car, 0, 0, &TirePacketSet::surface);
    int parts = 0;
    for (const RvgModelPayload& m : models()) {
        if (m.part.model != surface) continue;
        ++parts;
        EXPECT_EQ(m.part.light_program, 389u);
        float rows[16][4];
        std::memcpy(rows, m.part.lighting, sizeof rows);
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(rows[3][k], 0.625f * 0.25f * 128) << "scene colour " << k;
            EXPECT_FLOAT_EQ(rows[4][k], 0.625f * 1.0f * 128) << "light 101's diffuse product " << k;
        }
    }
    EXPECT_GT(parts, 0);
    rvgResetLighting();
    car.release();
}

TEST_F(TyreDrawTest, TheTreadIsDrawnFromTheTyresOwnSetUntilTheCarIsReleased) {
    RaceCarModel car;
    carmodelbuild::Spec s;
    s.tyreTextures = tdTreadSet;
    std::vector<uint8_t> file = carmodelbuild::build(s);
    ASSERT_TRUE(car.load(file.data(), uint32_t(file.size()), "cars/day/tread"));
    const float sizes[2][3] = {{0.2f, 0.3f, 0.1f}, {0.25f, 0.33f, 0.12f}};
    car.setUpTyres(sizes);
    const void* set = car.tyre(0).tyre.textures;
    ASSERT_NE(set, nullptr);
    const uint32_t before = list_->count();
    car.tyre(0).draw(0, 0, 0, 0, 0, 0, 0);
    // The renderer is told that the bound tread comes from the tyre's set, with the tread's TEX0.
    bool named = false;
    for (uint32_t i = before; i < list_->count(); ++i) {
        RvgCommand c = rvg_list_command(*list_, i);
        if (c.kind == RVG_TEX_SOURCE && tex1_get32(c.payload, 0) == rvg_game_ref(set)) {
            named = true;
            EXPECT_EQ(tex1_get32(c.payload, 8) >> 26 & 0xF, 3u) << "8 texels wide";
        }
    }
    EXPECT_TRUE(named);
    EXPECT_EQ(tex1NoVramCount(), 1);
    car.release();
    EXPECT_EQ(tex1NoVramCount(), 0) << "a released car's set is no longer looked up";
}

}  // namespace

namespace {

// The brake file's texture set, and the uploads of it recorded in the frame so far.
class BrakeTexturesTest : public TyreDrawTest {
public:
    void SetUp() override {
        TyreDrawTest::SetUp();
        if (HasFatalFailure()) return;
        loadBrakes();
        if (HasFatalFailure()) return;
        set_ = brakes_ + BrakeFile(brakes_, tyreDrawSettings().brakeFileSize).textureSet();
        vramAllocator().init();
    }
    void TearDown() override {
        TyreDrawTest::TearDown();
        vramAllocator().init();
    }
    std::vector<uint32_t> uploadBlocks() const {
        std::vector<uint32_t> out;
        for (const RvgCommand& c : ofKind(*rvg_current_list(), RVG_TEX1_UPLOAD))
            if (tex1_get32(c.payload, 0) == rvg_game_ref(set_)) out.push_back(tex1_get32(c.payload, 4));
        return out;
    }
    static bool held(uint32_t address) {
        for (const VramNode* n = vramAllocator().usedList().head; n; n = n->next)
            if (n->address == address) return true;
        return false;
    }
    void drawAllFour(RaceCarModel& car) {
        for (int wheel = 0; wheel < 4; ++wheel) car.tyre(wheel).draw(0, 0, 0, 0, 0, 0, 0);
    }

    uint8_t* set_ = nullptr;
};

TEST_F(BrakeTexturesTest, TheSetIsPlacedAndUploadedOnceWhileTheCarsDrawAndGivenBackAfter) {
    RaceCarModel car;
    loadCar(car);
    // Something else holds the first pages, so the brakes' place is not where the file put them.
    const int32_t other = vramAllocator().allocate(2 * kVramPageWords, nullptr, "other");
    ASSERT_EQ(other, 0);
    drawAllFour(car);
    std::vector<uint32_t> blocks = uploadBlocks();
    ASSERT_EQ(blocks.size(), 1u) << "one upload for the four wheels' brakes";
    const uint32_t address = blocks[0] * 64;
    EXPECT_EQ(address, 2 * kVramPageWords);
    EXPECT_TRUE(held(address));
    // The discs and calipers are drawn from where the set now lies, each a block further on.
    for (int n = 0; n < 4; ++n) {
        const RvgTexRecord* r = texture_set_record_in(set_, n);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(uint32_t(r->tex0 & 0x3FFF), blocks[0] + uint32_t(n)) << "texture " << n;
    }
    EXPECT_EQ(tex1NoVramCount(), 0);

    // The cars drawn, the memory goes back; the next frame's brakes place the set again.
    brakeTexturesRelease();
    EXPECT_FALSE(held(address));
    car.tyre(0).draw(0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(uploadBlocks().size(), 2u);
}

// The car's brake records choose the disc and the caliper: disc n is the file's disc texture n,
// caliper n (counted from 2) its caliper texture n (textures 0-1 discs, 2-3 calipers).
TEST_F(BrakeTexturesTest, TheDiscAndTheCaliperAreDrawnWithTheTexturesTheirNumbersChoose) {
    struct Case {
        int disc, caliper;
        uint32_t discTexture, caliperTexture;
    } cases[] = {{1, 2, 0, 2}, {2, 3, 1, 3}};
    for (const Case& c : cases) {
        RaceCarModel car;
        loadCar(car, c.disc, c.caliper);
        mark();
        car.tyre(0).draw(0, 0, 0, 0, 0, 0, 0);
        const uint32_t discPacket = packetRef(car, 0, 0, &TirePacketSet::disc);
        const uint32_t caliperPacket = packetRef(car, 0, 0, &TirePacketSet::caliper);
        ASSERT_NE(discPacket, 0u);
        ASSERT_NE(caliperPacket, 0u);
        const uint32_t first = texture_set_record_in(set_, 0)->tex0 & 0x3FFF;
        uint64_t tex0 = ~0ull;
        int discs = 0, calipers = 0;
        for (uint32_t i = 0; i < list_->count(); ++i) {
            const RvgCommand cmd = rvg_list_command(*list_, i);
            if (cmd.kind == RVG_REGS) {
                const auto& r = *reinterpret_cast<const RvgRegsPayload*>(cmd.payload);
                if (r.context_mask & (1u << GS_TEX0)) tex0 = r.context[GS_TEX0];
            }
            if (i < from_ || cmd.kind != RVG_MODEL) continue;
            const uint32_t model = reinterpret_cast<const RvgModelPayload*>(cmd.payload)->part.model;
            if (model == discPacket) {
                ++discs;
                EXPECT_EQ((tex0 & 0x3FFF) - first, c.discTexture) << "disc " << c.disc;
            } else if (model == caliperPacket) {
                ++calipers;
                EXPECT_EQ((tex0 & 0x3FFF) - first, c.caliperTexture) << "caliper " << c.caliper;
            }
        }
        EXPECT_GT(discs, 0) << "disc " << c.disc;
        EXPECT_GT(calipers, 0) << "caliper " << c.caliper;
        brakeTexturesRelease();
    }
}

TEST_F(BrakeTexturesTest, WithoutRoomTheBrakesAreDrawnFromTheFilesOwnMemory) {
    RaceCarModel car;
    loadCar(car);
    ASSERT_GE(vramAllocator().allocate(kVramWords, nullptr, "everything"), 0);
    car.tyre(0).draw(0, 0, 0, 0, 0, 0, 0);
    EXPECT_TRUE(uploadBlocks().empty());
    const RvgTexRecord* disc = texture_set_record_in(set_, 0);
    EXPECT_EQ(tex1NoVramSetOf(disc), set_);
    // The renderer is told which set the disc's texture comes from.
    bool named = false;
    for (const RvgCommand& c : ofKind(*rvg_current_list(), RVG_TEX_SOURCE))
        named = named || tex1_get32(c.payload, 0) == rvg_game_ref(set_);
    EXPECT_TRUE(named);
    brakeTexturesRelease();
    EXPECT_EQ(tex1NoVramCount(), 0) << "the file's set is no longer looked up once the cars are drawn";
}

}  // namespace
