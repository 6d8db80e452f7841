// The draw state a car's draws leave for its packets: the body drawn with its dirt as material
// level 0, its materials at full strength and the brake lamps glowing by the brake history, all
// put back afterwards; the shadows tinted through the colour offset and scale; the car's
// lights from the course's lighting block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../game_heap_memory.h"
#include "../gl/gl_fixture.h"
#include "car_model_builder/car_model_builder.h"
#include "game/carmodel/car_lighting.h"
#include "game/carmodel/car_model_index.h"
#include "game/carmodel/race_car_model.h"
#include "game/database/name_code.h"
#include "game/gl/gl_lighting.h"
#include "game/gl/gl_tex1.h"
#include "kernel/game_heap.h"
#include "model_set_builder/model_set_builder.h"

namespace {

// Every model of the set one packet whose one part uses material 1, so that the material's
// apply runs while that packet is drawn.
std::vector<uint8_t> cdsBodySet(uint32_t address) {
    modelsetbuild::Spec s;
    s.streams = {{4, 0, 0}, {4, 1, 0}, {}, {}, {}, {4, 2, 0}, {4, 3, 0}};
    s.packets.resize(4, modelsetbuild::Packet{{1 << 9}});
    s.materials = 1;
    return modelsetbuild::build(s, address);
}

struct CdsSeen {
    int count = 0;
    RvgLighting at;
};
CdsSeen& cdsSeen() {
    static CdsSeen s;
    return s;
}
void cdsWatch(const void*) {
    ++cdsSeen().count;
    cdsSeen().at = rvgLighting;
}

class CarModelDrawStateTest : public GlTest {
public:
    void SetUp() override {
        GlTest::SetUp();
        rvgResetTextureState();
        begin();
        rvgDrawBuffer(0x1000 * 64, 0, 640, 448);
        rvgDepthBuffer(0x40000, '1');
        rvgFlushState();
        gameHeapAsGameMemory();
        rvgResetLighting();
        rvgSetMaterialApply(cdsWatch);
        cdsSeen() = CdsSeen{};
        carmodelbuild::Spec spec;
        spec.modelSet = cdsBodySet;
        std::vector<uint8_t> file = carmodelbuild::build(spec);
        ASSERT_TRUE(car.load(file.data(), uint32_t(file.size()), "cars/day/state"));
    }
    void TearDown() override {
        car.release();
        rvgResetLighting();
        tex1NoVramClear();
        GlTest::TearDown();
        gameMemoryReleased();
    }
    RaceCarModel car;
};

}  // namespace

TEST_F(CarModelDrawStateTest, TheBodyIsDrawnWithItsDirtAndBrakeGlowAndPutsThemBack) {
    CarModelTick braking;
    braking.brake = 1.0f;
    braking.dirt = 0.25f;
    CarModelTick released = braking;
    released.brake = 0.0f;
    // Braked for two ticks of the last four: the lamps glow at half.
    car.tick(braking);
    car.tick(braking);
    car.tick(released);
    car.drawBody(nullptr);
    ASSERT_EQ(cdsSeen().count, 1);
    const RvgLighting& at = cdsSeen().at;
    EXPECT_EQ(at.materialLevel[0][0], 0.75f);
    EXPECT_EQ(at.materialLevel[0][3], 1.0f);
    EXPECT_EQ(at.factorsOn, 1);
    const float want[5] = {1.0f, 1.0f, 1.0f, 0.5f, 1.0f};  // ambient, diffuse, specular, emission
    for (int f = 0; f < 4; ++f) EXPECT_EQ(at.materialFactor[f][0], want[f]) << f;
    // Afterwards the level is clean and the factors are off again.
    EXPECT_EQ(rvgLighting.materialLevel[0][0], 1.0f);
    EXPECT_EQ(rvgLighting.factorsOn, 0);
    // A clean car (the conductor's car-spec mode) is drawn without dirt.
    released.cleanCars = true;
    car.tick(released);
    car.drawBody(nullptr);
    EXPECT_EQ(cdsSeen().at.materialLevel[0][0], 1.0f);
}

TEST_F(CarModelDrawStateTest, ShadowsAreTintedAndTheLampShadowTakesItsStrength) {
    const float tint[4] = {0.2f, 0.4f, 0.6f, 0.5f}, light[3] = {0, 10, 0};
    CarModelPose ground;
    car.drawShadow(ground, tint);
    ASSERT_EQ(cdsSeen().count, 1);
    const float offset[4] = {0.2f * 255, 0.4f * 255, 0.6f * 255, 0};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(cdsSeen().at.colourOffset[i], offset[i]) << i;
    EXPECT_FLOAT_EQ(cdsSeen().at.colourScale[3], 0.5f);
    car.drawLightShadow(ground, tint, light, 0.5f);
    ASSERT_EQ(cdsSeen().count, 2);
    EXPECT_FLOAT_EQ(cdsSeen().at.colourScale[3], 0.25f);
    EXPECT_FLOAT_EQ(cdsSeen().at.colourScale[0], 1.0f);
}

namespace {

void cdsPut(std::vector<uint8_t>& b, uint32_t at, float v) { std::memcpy(b.data() + at, &v, 4); }

// A lighting block with car lights 0 and 2 on, each colour 1 and its factors p 0.5, q 0.2.
std::vector<uint8_t> cdsLightingBlock() {
    std::vector<uint8_t> b(3920, 0);
    const uint32_t flags = 0x5;
    std::memcpy(b.data() + 16, &flags, 4);
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t r = 208 + 128 * i;
        cdsPut(b, r + 8, 1.0f);  // a direction along z
        for (uint32_t c = 0; c < 3; ++c)
            for (uint32_t n = 0; n < 4; ++n) cdsPut(b, r + 16 + 16 * c + 4 * n, 1.0f);
    }
    for (uint32_t p : {2740u, 2752u, 2760u}) cdsPut(b, p, 0.5f);
    for (uint32_t q : {2748u, 2756u, 2764u}) cdsPut(b, q, 0.2f);
    cdsPut(b, 2656, 0.1f), cdsPut(b, 2660, 0.2f), cdsPut(b, 2664, 0.3f), cdsPut(b, 2668, 0.6f);
    cdsPut(b, 2736, 0.8f), cdsPut(b, 2744, 0.2f);
    return b;
}

}  // namespace

TEST_F(CarModelDrawStateTest, WithoutRoadLampsTheCourseCarLightsServeByTheWheelsWeights) {
    std::vector<uint8_t> block = cdsLightingBlock();
    CarLightingInput in;
    in.lighting = block.data();
    for (auto& w : in.wheelFactors) w[0] = w[1] = 0.5f;  // t = k = 0.5
    CarLighting l;
    l.compute(in);
    ASSERT_FALSE(l.computed);
    l.apply();
    const uint8_t on[4] = {1, 0, 1, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rvgContext.lightEnabled[i], on[i]) << i;
    // ((1 - (1 - t)(1 - p))(1 - q) k + q) = (0.75 x 0.8 x 0.5 + 0.2) = 0.5 for every colour.
    for (const float* c : {rvgLighting.light[0].ambient, rvgLighting.light[0].diffuse, rvgLighting.light[2].specular}) {
        EXPECT_FLOAT_EQ(c[0], 0.5f);
        EXPECT_FLOAT_EQ(c[3], 1.0f);
    }
    EXPECT_FLOAT_EQ(rvgLighting.light[0].position[2], 1.0f);
    // The default shadow: the car-model colour offset and alpha factor; its strength the
    // brightness ((0.8 - 0.2) x 0.5 + 0.2) x 0.5 = 0.25.
    l.applyShadowDefault();
    const float tint[4] = {0.1f, 0.2f, 0.3f, 0.6f};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(l.shadow.tint[i], tint[i]) << i;
    EXPECT_FLOAT_EQ(l.shadow.strength, 0.25f);
    // A light shadow without computed lights is the default one.
    l.shadow = CarShadowLight{};
    l.applyShadowLight(0);
    EXPECT_FLOAT_EQ(l.shadow.strength, 0.25f);
}

TEST_F(CarModelDrawStateTest, ComputedLightsTakeTheFirstLightsAndSwitchTheRestOff) {
    CarLighting l;
    l.computed = true;
    l.chosenCount = 2;
    for (int j = 0; j < 2; ++j) {
        CarLight& c = l.chosen[j];
        const float p[4] = {0, 1, 0, 0};
        std::memcpy(c.position, p, sizeof p);
        for (auto& t : c.colour)
            for (float& v : t) v = 0.25f * float(j + 1);
        const float tint[4] = {0.1f * float(j + 1), 0, 0, 0.5f};
        std::memcpy(c.tint, tint, sizeof tint);
    }
    for (int i = 0; i < 8; ++i) rvgEnable(101 + i);
    l.apply();
    const uint8_t on[8] = {1, 1, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rvgContext.lightEnabled[i], on[i]) << i;
    EXPECT_FLOAT_EQ(rvgLighting.light[1].diffuse[0], 0.5f);
    // Light 1's shadow: its tint at full strength, its point back along its direction.
    l.shadowDistance = 20.0f;
    l.applyShadowLight(1);
    EXPECT_FLOAT_EQ(l.shadow.tint[0], 0.2f);
    EXPECT_FLOAT_EQ(l.shadow.strength, 1.0f);
    EXPECT_FLOAT_EQ(l.shadow.point[1], -20.0f);
}

namespace {

void cdsListCars(const char* folder, void (*each)(const char*, void*), void* user) {
    if (std::strcmp(folder, "cars/day") != 0) return;
    for (const char* n : {"r34", "nsx", "alpha", "zeta"}) each(n, user);
}
void cdsListNothing(const char*, void (*)(const char*, void*), void*) {}

}  // namespace

TEST(CarModelIndex, NamesOnlyTheCodesItHoldsAndRefusesTheRest) {
    carNameIndexLoadFrom(cdsListCars);
    EXPECT_EQ(carNameIndexCount(), 4);
    for (const char* n : {"r34", "nsx", "alpha", "zeta"}) {
        EXPECT_TRUE(carModelExists(nameToCode(n))) << n;
        EXPECT_STREQ(carFileName(nameToCode(n)), n);
        EXPECT_STREQ(carFileNameIfExists(nameToCode(n)), n);
    }
    // An unknown code names the entry with the smallest code (where the search ends), but a car
    // is never given it.
    const char* first = "r34";
    for (const char* n : {"nsx", "alpha", "zeta"})
        if (nameToCode(n) < nameToCode(first)) first = n;
    const uint64_t unknown = nameToCode("none");
    EXPECT_FALSE(carModelExists(unknown));
    EXPECT_STREQ(carFileName(unknown), first);
    EXPECT_EQ(carFileNameIfExists(unknown), nullptr);
    carNameIndexLoadFrom(cdsListNothing);
    EXPECT_FALSE(carModelExists(nameToCode("r34")));
    EXPECT_EQ(carFileName(nameToCode("r34")), nullptr);
    carNameIndexReset();
}

TEST_F(CarModelDrawStateTest, AnInterpolatedDrawTakesTheOffsetsValuesAndPutsThemBack) {
    CarModelTick t;
    t.wheelAnimation[0] = 1.0f;  // wheel value 1
    t.steeringWheel = 0.75f;
    car.tick(t);  // both blink timers at 1/60 s
    const float tick = 1.0f / 60.0f;
    CarModelAt at;
    at.wheelAnimation[0] = -1.0f;
    at.steeringWheel = 0.25f;
    float save[8];
    // No offset: nothing taken, nothing put back.
    car.beginInterpolatedDraw(save, 0.0f, &at);
    int32_t flag;
    std::memcpy(&flag, &save[0], 4);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(car.carModel().wheel[0], 1.0f);
    // Half a tick back, then two ticks back (the timers wrap into their patterns' periods).
    struct Case {
        float o;
        float timer[2];
    };
    const Case cases[] = {{-0.5f * tick, {0.5f * tick, 0.5f * tick}}, {-2.0f * tick, {0.4f - tick, 0.9f - tick}}};
    for (const Case& c : cases) {
        car.beginInterpolatedDraw(save, c.o, &at);
        std::memcpy(&flag, &save[0], 4);
        EXPECT_EQ(flag, 1);
        EXPECT_EQ(car.carModel().wheel[0], 0.0f) << c.o;
        EXPECT_EQ(car.carModel().steeringWheel, 0.25f) << c.o;
        EXPECT_NEAR(car.blinkTimer[0], c.timer[0], 1e-6f) << c.o;
        EXPECT_NEAR(car.blinkTimer[1], c.timer[1], 1e-6f) << c.o;
        car.endInterpolatedDraw(save);
        EXPECT_EQ(car.carModel().wheel[0], 1.0f) << c.o;
        EXPECT_EQ(car.carModel().steeringWheel, 0.75f) << c.o;
        EXPECT_EQ(car.blinkTimer[0], tick) << c.o;
        EXPECT_EQ(car.blinkTimer[1], tick) << c.o;
    }
    // Without a car to read nothing is taken.
    car.beginInterpolatedDraw(save, -tick, nullptr);
    std::memcpy(&flag, &save[0], 4);
    EXPECT_EQ(flag, 0);
}

TEST_F(CarModelDrawStateTest, TheReflectionMapPaintsEachPointLampAsAFadingDisc) {
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The frame's packet buffer in the game's memory, where the recorded strips point.
    rvgEndFrame();
    void* packets = gameHeapMemalign(64, 64 * 1024);
    ASSERT_NE(packets, nullptr);
    gfx_set_buffer(packets, 64 * 1024);
    CommandList& list = begin();
    auto prims = [&] { return ofKind(list, RVG_STRIP); };
    CarLighting l;
    l.pointCount = 1;
    l.points[0] = CarPointLight{{10, 0, 0, 1}, {1.0f, 0.5f, 0.0f, 0.5f}, 0.5f, 2.0f};
    // Not computed (the road has no lamps): nothing is painted.
    l.drawReflectionMap(view);
    EXPECT_TRUE(prims().empty());
    l.computed = true;
    const uint32_t attribTop = rvgContext.attribTop;
    l.drawReflectionMap(view);
    const std::vector<RvgCommand> drawn = prims();
    ASSERT_FALSE(drawn.empty());
    // The centre carries the lamp's colour at alpha sqrt(weight) x its fourth float (0.25 of the
    // console's 128); the rim the same colour at alpha 0.
    bool centre = false, rim = false;
    for (const RvgCommand& c : drawn) {
        const auto* strip = reinterpret_cast<const RvgStripPayload*>(c.payload);
        ASSERT_EQ(strip->count, 21);
        const uint8_t* colours = rvg_game_ptr(strip->colours, 21 * 4);
        ASSERT_NE(colours, nullptr);
        for (int i = 0; i < 21; ++i) {
            uint32_t rgba;
            std::memcpy(&rgba, colours + 4 * i, 4);
            const uint32_t alpha = rgba >> 24;
            EXPECT_EQ(rgba & 0xFFFFFF, 0x0080FFu) << i;
            if (alpha == 32) centre = true;
            if (alpha == 0) rim = true;
            if (alpha != 0 && alpha != 32) ADD_FAILURE() << "alpha " << alpha;
        }
    }
    EXPECT_TRUE(centre);
    EXPECT_TRUE(rim);
    // The matrices and the draw state are put back.
    EXPECT_EQ(rvgContext.attribTop, attribTop);
    float m[16];
    rvgGetMatrix(m);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], view[i]) << i;
    rvgEndFrame();
    gfx_set_buffer(packet_, sizeof packet_);
    gameHeapFree(packets);
}
