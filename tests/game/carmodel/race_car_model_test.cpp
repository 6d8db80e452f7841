// A made-up car model file with a body model set: loaded into the game heap, relocated, and
// drawn as the recorded model draws; copies, damaged sets, the body's branches, levels of
// detail, colours and brake history, the lamps' blinking and flares, and the ground mirror.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../game_heap_memory.h"
#include "../gl/gl_fixture.h"
#include "base/memory/game_heap_block.h"
#include "car_model_builder/car_model_builder.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/carmodel/car_part_files.h"
#include "game/carmodel/race_car_model.h"
#include "game/gl/gl_tex1.h"
#include "kernel/game_heap.h"
#include "model_set_builder/model_set_builder.h"
#include "support/log_capture.h"
#include "tex1_builder/tex1_builder.h"

namespace {

namespace msb = modelsetbuild;

constexpr uint32_t kRccFileBase = 0x00300000;

std::vector<uint8_t> rccTexture(uint32_t address) {
    Tex1Build b;
    b.textures.resize(1);
    b.variationTable = true;
    b.variations = {{0}, {0}, {0}};
    return tex1_build(b, address);
}

// Model 0 the body: branch on the brake between packets 0 and 1. Model 1 the lamp shadow
// (packet 2), 5 the ground shadow (packet 3), 6 the tinted shadow (packet 4).
msb::Spec rccBodySpec() {
    std::vector<uint8_t> body;
    msb::op(body, 43), msb::u8(body, 0);  // its texture set
    msb::op(body, 6), msb::u16(body, 0), msb::u8(body, 2);
    const uint32_t table = uint32_t(body.size());
    body.resize(body.size() + 4);
    uint32_t arms[2];
    for (int i = 0; i < 2; ++i) {
        arms[i] = uint32_t(body.size());
        msb::op(body, 4), msb::u8(body, uint8_t(i)), msb::op(body, 0);
    }
    for (int i = 0; i < 2; ++i) {
        int16_t off = int16_t(arms[i] - (table + 2 * uint32_t(i)));
        std::memcpy(body.data() + table + 2 * i, &off, 2);
    }
    msb::Spec s;
    s.streams = {body, {4, 2, 0}, {}, {}, {}, {4, 3, 0}, {4, 4, 0}};
    s.packets.resize(5, msb::Packet{{0}});
    s.textureSets = {rccTexture};
    return s;
}
std::vector<uint8_t> rccBodySet(uint32_t address) { return msb::build(rccBodySpec(), address); }

// The same set with its body's stream jumping into the middle of a command.
std::vector<uint8_t> rccDamagedSet(uint32_t address) {
    msb::Spec s = rccBodySpec();
    s.streams[0] = {4, 0, 8, 0xFE, 0};
    return msb::build(s, address);
}

carmodelbuild::Spec rccCarSpec() {
    carmodelbuild::Spec s;
    s.base = kRccFileBase;
    s.mounts = {{0, -1.1f, -1.4f, 0, 0, 0, 0, 8}, {0, -2, -6, 0, 0, 0, 0, 2}};
    s.modelSet = rccBodySet;
    return s;
}

class RaceCarModelTest : public GlTest {
public:
    void SetUp() override {
        GlTest::SetUp();
        rvgResetTextureState();
        list_ = &begin();
        rvgDrawBuffer(0x1000 * 64, 0, 640, 448);
        rvgDepthBuffer(0x40000, '1');
        rvgFlushState();
        gameHeapAsGameMemory();
    }
    void TearDown() override {
        tex1NoVramClear();
        GlTest::TearDown();
        gameMemoryReleased();
    }

    std::vector<uint32_t> drawnPackets() const {
        std::vector<uint32_t> out;
        for (const RvgCommand& c : ofKind(*list_, RVG_MODEL))
            out.push_back(reinterpret_cast<const RvgModelPayload*>(c.payload)->part.model);
        return out;
    }

    // Packet n of the body set of a loaded model, where it lies in the game's memory.
    uint32_t packetOf(const RaceCarModel& m, int n) const {
        const uint8_t* set = m.block() + m.file().parts().modelSet;
        uint32_t table;
        std::memcpy(&table, set + 36, 4);
        uint32_t ref;
        std::memcpy(&ref, rvg_game_ptr(table, 4 * uint32_t(n + 1)) + 4 * n, 4);
        return ref;
    }

    CommandList* list_ = nullptr;
    carmodelbuild::Layout layout_;
};

TEST_F(RaceCarModelTest, AMadeUpFileLoadsRelocatesAndRecordsItsDraws) {
    std::vector<uint8_t> file = carmodelbuild::build(rccCarSpec(), &layout_);
    RaceCarModel car;
    ASSERT_TRUE(car.load(file.data(), uint32_t(file.size()), "cars/day/test"));
    ASSERT_TRUE(car.hasModel());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(car.block()) % 64, 0u);
    EXPECT_EQ(car.file().parts().modelSet, layout_.modelSet);
    // The set names its own place and its packets lie in the loaded block.
    const uint8_t* set = car.block() + layout_.modelSet;
    uint32_t self;
    std::memcpy(&self, set + 4, 4);
    EXPECT_EQ(self, rvg_game_ref(set));
    uint32_t firstPacket = packetOf(car, 0);
    EXPECT_GT(firstPacket, rvg_game_ref(set));
    EXPECT_LT(firstPacket, rvg_game_ref(car.block()) + car.blockSize());
    EXPECT_EQ(car.carModel().colourCount, 3);

    CarModelTick idle;
    CarModelTick braking;
    braking.brake = 0.5f;
    car.drawBody(nullptr);
    car.tick(braking);
    car.drawBody(nullptr);
    car.tick(idle);
    car.drawBody(nullptr);  // the brake released: branch 0 follows this tick's control
    CarModelPose ground;
    car.drawGroundShadow(ground);
    const float tint[4] = {0.1f, 0.1f, 0.1f, 0.5f}, light[3] = {0, 10, 0};
    car.drawShadow(ground, tint);
    car.drawLightShadow(ground, tint, light, 1.0f);
    EXPECT_EQ(drawnPackets(), (std::vector<uint32_t>{packetOf(car, 0), packetOf(car, 1), packetOf(car, 0),
                                                      packetOf(car, 3), packetOf(car, 4), packetOf(car, 2)}));
    // The body's texture set is drawn from the model's memory until the model is released.
    EXPECT_EQ(tex1NoVramCount(), 1);
    car.release();
    EXPECT_EQ(tex1NoVramCount(), 0);
    // Every draw put the matrices back.
    float m[16];
    rvgGetMatrix(m);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], identity[i]) << i;
    EXPECT_EQ(modelSetCallback(), nullptr);
}

TEST_F(RaceCarModelTest, ACopyDrawsFromItsOwnBlockAndADamagedSetLoadsNothing) {
    std::vector<uint8_t> file = carmodelbuild::build(rccCarSpec(), &layout_);
    RaceCarModel car, ghost;
    ASSERT_TRUE(car.load(file.data(), uint32_t(file.size()), "cars/day/test"));
    car.colour = 2;
    car.tyreNumber = 7;
    ASSERT_TRUE(ghost.copyModel(car));
    EXPECT_NE(ghost.block(), car.block());
    EXPECT_EQ(ghost.colour, 2);
    EXPECT_EQ(ghost.tyreNumber, 7);
    ghost.drawBody(nullptr);
    car.drawBody(nullptr);
    EXPECT_EQ(drawnPackets(), (std::vector<uint32_t>{packetOf(ghost, 0), packetOf(car, 0)}));
    EXPECT_NE(packetOf(ghost, 0), packetOf(car, 0));

    carmodelbuild::Spec damaged = rccCarSpec();
    damaged.modelSet = rccDamagedSet;
    std::vector<uint8_t> bad = carmodelbuild::build(damaged);
    RaceCarModel broken;
    LogCapture log;
    EXPECT_FALSE(broken.load(bad.data(), uint32_t(bad.size()), "cars/day/broken"));
    EXPECT_FALSE(broken.hasModel());
    EXPECT_TRUE(log.contains("cars/day/broken"));
    size_t before = drawnPackets().size();
    broken.drawBody(nullptr);
    CarModelPose ground;
    broken.drawGroundShadow(ground);
    EXPECT_EQ(drawnPackets().size(), before);
    // A copy of a car without a model has none.
    EXPECT_FALSE(ghost.copyModel(broken));
    EXPECT_FALSE(ghost.hasModel());
}

TEST(CarModelBody, BrakeHistoryLevels) {
    struct Case {
        std::vector<int> ticks;
        float level;
    };
    const Case cases[] = {
        {{1}, 0.25f},          {{1, 0}, 0.25f},       {{1, 0, 0, 0}, 0.25f}, {{1, 0, 0, 0, 0}, 0.0f},
        {{1, 1, 1}, 0.75f},    {{1, 1, 1, 1, 1}, 1.0f}, {{}, 0.0f},        {{0, 1, 0, 1}, 0.5f},
    };
    for (const Case& c : cases) {
        CarModel m;
        for (int on : c.ticks) m.setBrake(on != 0);
        EXPECT_FLOAT_EQ(m.brakeLevel(), c.level) << c.ticks.size();
    }
}

TEST(CarModelBody, LevelOfDetailColourAndBranches) {
    CarModel m;
    EXPECT_FLOAT_EQ(m.levelThreshold, 220.0f);
    m.levelThreshold = 200.0f;
    const std::pair<float, int> sizes[] = {{250, 0}, {200, 1}, {67, 1}, {66, 2}, {0, 2}};
    for (auto [size, level] : sizes) EXPECT_EQ(m.levelOfDetail(size), level) << size;
    m.forcedLevel = 2;
    EXPECT_EQ(m.levelOfDetail(1000), 2);

    struct Colour {
        int colour, count, drawn;
    };
    const Colour colours[] = {{1, 3, 1}, {3, 3, 0}, {4, 3, 1}, {2, 0, 0}, {0, 1, 0}};
    for (const Colour& c : colours) {
        m.colour = c.colour;
        m.colourCount = c.count;
        EXPECT_EQ(m.colourDrawn(), c.drawn) << c.colour << " of " << c.count;
    }

    m.brakeOn = 1;
    m.wheel[2] = 0.25f;
    m.steeringWheel = 0.75f;
    m.wing = 0.4f;
    m.face = 3;
    m.faceValue = 0.6f;
    m.faceNumber = 5;
    m.animationId = 9;
    struct Branch {
        int type, result;
        float parameter;  // -1: not set
    };
    const Branch branches[] = {{0, 1, -1}, {3, 0, 0.25f}, {5, 0, 0.75f}, {6, 0, 0.4f},
                               {8, 3, 0.6f}, {9, 5, -1}, {10, 9, -1}, {11, 0, -1}};
    for (const Branch& b : branches) {
        setModelAnimationFraction(0.123f);
        EXPECT_EQ(m.selectBranch(b.type), b.result) << b.type;
        EXPECT_FLOAT_EQ(modelAnimationFraction(), b.parameter < 0 ? 0.123f : b.parameter) << b.type;
    }
    // Type 7: the eyes' x while it is off the middle, else the y pose.
    m.faceEyeX = 0.5f;
    m.faceEyeY = 0.2f;
    EXPECT_EQ(m.selectBranch(7), 1);
    EXPECT_FLOAT_EQ(modelAnimationFraction(), 0.2f);
    m.faceEyeX = 0.3f;
    EXPECT_EQ(m.selectBranch(7), 0);
    EXPECT_FLOAT_EQ(modelAnimationFraction(), 0.3f);
    setModelAnimationFraction(0);
}

TEST(CarLamps, BlinkPatterns) {
    struct Case {
        int kind;
        float timer, phase, level;
    };
    // Kind 1: one 0.25 s pulse each 0.4 s, 1 - u^2 with u from -1 to 1 across it.
    // Kind 2: five 0.05 s flashes 0.05 s apart each 0.9 s.
    const Case cases[] = {
        {1, 0.0f, 0.0f, 0.0f},    {1, 0.0625f, 0.0f, 0.75f}, {1, 0.125f, 0.0f, 1.0f}, {1, 0.0f, 0.125f, 1.0f},
        {1, 0.3f, 0.0f, 0.0f},    {1, 0.5f, 0.0f, 0.96f},    {2, 0.025f, 0.0f, 1.0f}, {2, 0.075f, 0.0f, 1.0f},
        {2, 0.225f, 0.0f, 1.0f},  {2, 0.275f, 0.0f, 0.0f},   {2, 0.5f, 0.0f, 0.0f},   {0, 0.3f, 0.0f, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(carLampBlink(c.kind, c.timer, c.phase), c.level, 1e-3f) << c.kind << " at " << c.timer;
}

struct RccFlare {
    const uint8_t* lamp;
    float level;
    int flag;
};
void rccCollect(void* user, const uint8_t* lamp, float level, int flag) {
    static_cast<std::vector<RccFlare>*>(user)->push_back({lamp, level, flag});
}

TEST_F(RaceCarModelTest, LampFlaresByStateBlinkAndBrake) {
    carmodelbuild::Spec spec = rccCarSpec();
    std::vector<uint8_t> file = carmodelbuild::build(spec, &layout_);
    RaceCarModel car;
    ASSERT_TRUE(car.load(file.data(), uint32_t(file.size()), "cars/day/test"));
    uint32_t n = 0;
    const uint8_t* blinking = car.file().lamps(0, n);
    ASSERT_EQ(n, 2u);
    const uint8_t* brakeLamp = car.file().lamps(2, n);
    ASSERT_EQ(n, 1u);
    std::vector<RccFlare> got;
    car.addLampFlares(1, rccCollect, &got);  // not racing: no flares
    EXPECT_TRUE(got.empty());
    // Kind 1 at timer 0.125 peaks, kind 2 at 0.125 is in its third flash's middle.
    car.blinkTimer[0] = car.blinkTimer[1] = 0.125f;
    car.addLampFlares(2, rccCollect, &got);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].lamp, blinking);
    EXPECT_NEAR(got[0].level, 1.0f, 1e-4f);
    EXPECT_NEAR(got[1].level, 1.0f, 1e-4f);
    EXPECT_EQ(got[0].flag, 1);
    // Braking: the brake lamp lit fully; after release it stays dark unless it fades.
    CarModelTick braking;
    braking.brake = 1;
    car.tick(braking);
    got.clear();
    car.addLampFlares(3, rccCollect, &got);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].lamp, brakeLamp);
    EXPECT_FLOAT_EQ(got[2].level, 1.0f);
    car.tick(CarModelTick{});
    got.clear();
    car.addLampFlares(3, rccCollect, &got);
    EXPECT_EQ(got.size(), 2u);
    // A fading lamp follows the brake history (two of four ticks after a second press).
    const_cast<uint8_t*>(brakeLamp)[104] = 1;
    car.tick(braking);
    got.clear();
    car.addLampFlares(3, rccCollect, &got);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_FLOAT_EQ(got[2].level, 0.5f);
}

TEST_F(RaceCarModelTest, TicksMapWheelsDirtWingAndTimers) {
    std::vector<uint8_t> file = carmodelbuild::build(rccCarSpec(), &layout_);
    RaceCarModel car;
    ASSERT_TRUE(car.load(file.data(), uint32_t(file.size()), "cars/day/test"));
    CarModelTick t;
    t.wheelAnimation[0] = -1, t.wheelAnimation[1] = 1, t.wheelAnimation[2] = 0, t.wheelAnimation[3] = 0.5f;
    t.dirt = 0.4f;
    t.steeringWheel = 0.3f;
    t.specialKind = 8;
    t.wing = 0.7f;
    car.tick(t);
    const CarModel& m = car.carModel();
    EXPECT_FLOAT_EQ(m.wheel[0], 0.0f);
    EXPECT_FLOAT_EQ(m.wheel[1], 1.0f);
    EXPECT_FLOAT_EQ(m.wheel[2], 0.5f);
    EXPECT_FLOAT_EQ(m.wheel[3], 0.75f);
    EXPECT_FLOAT_EQ(m.dirt, 0.4f);
    EXPECT_FLOAT_EQ(m.steeringWheel, 0.3f);
    EXPECT_FLOAT_EQ(m.wing, 0.7f);
    t.cleanCars = true;
    t.specialKind = 3;  // no moving wing
    car.tick(t);
    EXPECT_FLOAT_EQ(m.dirt, 0.0f);
    EXPECT_FLOAT_EQ(m.wing, 0.0f);
    // The blink timers wrap at their periods: 0.4 s after 24 ticks, 0.9 s after 54.
    for (int i = 0; i < 23; ++i) car.tick(t);
    EXPECT_NEAR(car.blinkTimer[0], 25 / 60.0f - 0.4f, 1e-4f);
    EXPECT_NEAR(car.blinkTimer[1], 25 / 60.0f, 1e-4f);

    // Tyres from the axles' sizes: setSize (0.2, 0.3, 0.1) gives rim 0.225, outer 0.3.
    const float sizes[2][3] = {{0.2f, 0.3f, 0.1f}, {0.25f, 0.33f, 0.12f}};
    car.setUpTyres(sizes);
    EXPECT_NEAR(car.tyre(0).rimRadius, 0.225f, 1e-6f);
    EXPECT_NEAR(car.tyre(1).outerRadius, 0.3f, 1e-6f);
    EXPECT_NEAR(car.tyre(2).rimRadius, 0.33f - 0.09f, 1e-6f);
    EXPECT_EQ(car.tyre(3).index, 3);
    EXPECT_TRUE(car.tyre(0).levels[0].built);
    EXPECT_EQ(car.tyre(2).discIndex, 0);  // the rear brake record's disc 1
}

// A Pod's face fades from the face now to the face coming over its transition counter, its eyes
// follow the eye byte across and the eye phase up and down, and each new face number is logged
// once and takes over the palette animations. The branches hand all of it to the model set.
TEST_F(RaceCarModelTest, APodsFaceAndEyesFollowItsIndicator) {
    std::vector<uint8_t> file = carmodelbuild::build(rccCarSpec(), &layout_);
    RaceCarModel car;
    ASSERT_TRUE(car.load(file.data(), uint32_t(file.size()), "cars/day/test"));
    const CarModel& m = car.carModel();
    CarModelTick t;
    t.specialKind = 1;
    const struct {
        uint8_t faceByte;
        int8_t counter;
        int face;
        float value;
    } faces[] = {
        {0x41, 30, 1, 0.5f},   // coming: face state 4 draws face 1, half in
        {0x41, 12, 4, 0.5f},   // now: face state 1 draws face 4, half out
        {0x41, 0, 4, 1.0f},    {0x41, 24, 4, 0.0f}, {0x41, 25, 1, 1.0f / 12.0f}, {0x41, 36, 1, 1.0f},
        {0xA7, 0, 2, 1.0f},    {0xA7, 30, 3, 0.5f}, {0x0F, 0, 0, 1.0f},
    };
    for (const auto& k : faces) {
        t.podFace = k.faceByte;
        t.podTransition = k.counter;
        car.tick(t);
        EXPECT_EQ(m.face, k.face) << std::hex << int(k.faceByte) << std::dec << " " << int(k.counter);
        EXPECT_NEAR(m.faceValue, k.value, 1e-6f) << int(k.counter);
        EXPECT_EQ(m.faceNumber, k.faceByte & 15);
    }
    const struct {
        int8_t eye;
        uint8_t phase;
        float x, y;
    } eyes[] = {{0, 0, 0.5f, 0.5f},      {30, 12, 0.0f, 1.0f},  {-30, 24, 1.0f, 0.5f},
                {15, 36, 0.25f, 0.0f},   {0, 47, 0.5f, 0.4583333f}, {-6, 37, 0.6f, 0.0416667f},
                {0, 13, 0.5f, 0.958333f}};
    for (const auto& k : eyes) {
        t.podEye = k.eye;
        t.podEyePhase = k.phase;
        car.tick(t);
        EXPECT_NEAR(m.faceEyeX, k.x, 1e-5f) << int(k.eye);
        EXPECT_NEAR(m.faceEyeY, k.y, 1e-5f) << int(k.phase);
    }

    // A fresh Pod logs its first face from -1, then each change once.
    RaceCarModel pod;
    ASSERT_TRUE(pod.load(file.data(), uint32_t(file.size()), "cars/day/pod"));
    LogCapture log;
    t.podFace = 0x41;
    pod.tick(t);
    pod.tick(t);
    t.podFace = 0x14;
    pod.tick(t);
    pod.tick(t);
    auto times = [&](const std::string& line) {
        const std::string text = log.text();
        int n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(times("[enhanced] pod: face -1 -> 1\n"), 1) << log.text();
    EXPECT_EQ(times("[enhanced] pod: face 1 -> 4\n"), 1) << log.text();
    EXPECT_EQ(times("[enhanced] pod: face"), 2) << log.text();
    EXPECT_EQ(pod.carModel().animationId, 4);
    CarModel& b = pod.carModel();
    EXPECT_EQ(b.selectBranch(9), 4);
    EXPECT_EQ(b.selectBranch(10), 4);
    EXPECT_EQ(b.selectBranch(8), b.face);

    // Not a Pod: the face fields stay as made.
    RaceCarModel plain;
    ASSERT_TRUE(plain.load(file.data(), uint32_t(file.size()), "cars/day/plain"));
    t.specialKind = 0;
    plain.tick(t);
    EXPECT_EQ(plain.carModel().animationId, -1);
    EXPECT_FLOAT_EQ(plain.carModel().faceEyeX, 0.5f);
}

std::vector<uint8_t> rccMenuTexture(uint32_t address) {
    Tex1Build b;
    b.textures.resize(1);
    b.variationTable = true;
    b.variations = {{0}, {0}, {0}, {0}, {0}};
    return tex1_build(b, address);
}
std::vector<uint8_t> rccMenuBodySet(uint32_t address) {
    msb::Spec s = rccBodySpec();
    s.textureSets = {rccMenuTexture};
    return msb::build(s, address);
}

std::map<std::string, std::vector<uint8_t>>& rccFiles() {
    static std::map<std::string, std::vector<uint8_t>> files;
    return files;
}
bool rccSize(const char* path, uint32_t* bytes) {
    auto it = rccFiles().find(path);
    if (it == rccFiles().end()) return false;
    *bytes = uint32_t(it->second.size());
    return true;
}
uint8_t* rccLoad(const char* path, uint32_t* bytes) {
    const std::vector<uint8_t>& f = rccFiles()[path];
    auto* block = static_cast<uint8_t*>(gameHeapMemalign(64, uint32_t(f.size() + 64)));
    std::memcpy(block, f.data(), f.size());
    *bytes = uint32_t(f.size());
    return block;
}

// The cockpit menu model is the car's menu model file, tried once: a missing, damaged or
// bodiless file is logged and the race body drawn; a good one is drawn as the body (with its own
// colours) only while the cockpit view asks for it, and goes with the model's release.
TEST_F(RaceCarModelTest, TheCockpitMenuModelIsDrawnAsTheBodyOnlyWhileAsked) {
    carmodelbuild::Spec menuSpec = rccCarSpec();
    menuSpec.base = 0x00500000;
    menuSpec.modelSet = rccMenuBodySet;
    const std::vector<uint8_t> menu = carmodelbuild::build(menuSpec);
    std::vector<uint8_t> bare = menu;
    std::memset(bare.data() + 8, 0, 4);  // no body model set
    std::vector<uint8_t> damaged = menu;
    const uint32_t far = 0x7FFFFFF0u;
    std::memcpy(damaged.data() + 8, &far, 4);  // the body set's offset far outside the file
    struct Case {
        std::vector<uint8_t> bytes;  // empty: no file
        const char* line;
        int state;
    };
    const Case cases[] = {
        {{}, "PC: cockpit menu model menu/cars/test: not found, the race model drawn\n", 2},
        {damaged, "PC: cockpit menu model menu/cars/test: not read, the race model drawn\n", 2},
        {bare, "PC: cockpit menu model menu/cars/test: no body, the race model drawn\n", 2},
        {menu, nullptr, 1},
    };
    CarPartFiles files;
    files.size = rccSize;
    files.load = rccLoad;
    setCarPartFiles(files);
    const std::vector<uint8_t> file = carmodelbuild::build(rccCarSpec(), &layout_);
    for (const Case& c : cases) {
        rccFiles().clear();
        if (!c.bytes.empty()) rccFiles()["menu/cars/test"] = c.bytes;
        RaceCarModel car;
        ASSERT_TRUE(car.load(file.data(), uint32_t(file.size()), "cars/day/test"));
        const uint32_t freeBefore = gameHeapFreeTotal();
        LogCapture log;
        car.loadCockpitMenuModel("menu/cars/test");
        car.loadCockpitMenuModel("menu/cars/test");
        EXPECT_EQ(car.cockpitMenuModelState(), c.state);
        const std::string line = c.line ? c.line
                                        : "PC: cockpit menu model menu/cars/test: " + std::to_string(menu.size()) +
                                              " bytes, 5 colours\n";
        const std::string text = log.text();
        EXPECT_NE(text.find(line), std::string::npos) << text;
        EXPECT_EQ(text.find(line), text.rfind(line)) << "tried twice: " << text;
        if (c.state != 1) {
            EXPECT_EQ(gameHeapFreeTotal(), freeBefore) << c.line;
        }

        // The race body unless the cockpit view asks; the flag without a loaded model draws it too.
        const size_t from = drawnPackets().size();
        car.drawBody(nullptr);
        car.useCockpitMenuModel = true;
        car.drawBody(nullptr);
        car.useCockpitMenuModel = false;
        car.drawBody(nullptr);
        const std::vector<uint32_t> all = drawnPackets();
        const std::vector<uint32_t> drawn(all.begin() + long(from), all.end());
        ASSERT_EQ(drawn.size(), 3u);
        EXPECT_EQ(drawn[0], packetOf(car, 0));
        EXPECT_EQ(drawn[2], packetOf(car, 0));
        if (c.state == 1) {
            EXPECT_NE(drawn[1], packetOf(car, 0));
        } else {
            EXPECT_EQ(drawn[1], packetOf(car, 0));
        }
        // The race body's set and colours are back after the draw.
        EXPECT_EQ(car.carModel().colourCount, 3);
        EXPECT_EQ(car.carModel().modelSet, car.block() + layout_.modelSet);
        car.release();
        EXPECT_EQ(car.cockpitMenuModelState(), 0);
    }
    setCarPartFiles(CarPartFiles());
    EXPECT_EQ(tex1NoVramCount(), 0);
}

TEST_F(RaceCarModelTest, EnhancementsAreLoggedForSpecialKindsAndBlinkingLamps) {
    struct Case {
        uint32_t blinking;
        int kind;
        const char* line;  // null: nothing logged
    };
    const Case cases[] = {
        {0, 0, nullptr},
        {2, 0, "[enhanced] car model: kind 0, animated textures 0, tracks no, blinking lamps 2"},
        {0, 8, "[enhanced] car model: kind 8, animated textures 0, tracks no, blinking lamps 0"},
    };
    for (const Case& c : cases) {
        carmodelbuild::Spec spec = rccCarSpec();
        spec.blinkingLamps = c.blinking;
        std::vector<uint8_t> file = carmodelbuild::build(spec);
        RaceCarModel car;
        ASSERT_TRUE(car.load(file.data(), uint32_t(file.size()), "cars/day/test"));
        LogCapture log;
        EXPECT_EQ(car.logEnhancements(c.kind), c.line != nullptr) << c.kind;
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line)) << log.text();
        }
    }
}

TEST_F(RaceCarModelTest, MirrorAcrossFlatGround) {
    // The mirror across the level plane through (5, 2, 7): y becomes 4 - y.
    CarModelPose ground;
    ground.position[0] = 5, ground.position[1] = 2, ground.position[2] = 7;
    rvgLoadIdentity();
    RaceCarModel::mirrorAcrossGround(ground);
    const float points[][3] = {{1, 5, 1}, {0, 2, 0}, {-3, -1, 9}};
    for (const auto& p : points) {
        const float v[4] = {p[0], p[1], p[2], 1};
        float out[4];
        rvgTransformVector(out, v);
        EXPECT_NEAR(out[0], p[0], 1e-5f);
        EXPECT_NEAR(out[1], 4 - p[1], 1e-5f);
        EXPECT_NEAR(out[2], p[2], 1e-5f);
    }
    rvgLoadIdentity();
}

}  // namespace
