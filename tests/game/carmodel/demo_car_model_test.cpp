// The demo disc's car model files as the race loads them: the tyre's tread texture has its
// picture in its set, so the tyres are drawn from it rather than dropped for want of a source.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "../game_heap_memory.h"
#include "../gl/gl_fixture.h"
#include "demo_car_models.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/carmodel/race_car_model.h"
#include "game/carmodel/tyre_model.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/gl_texture.h"
#include "kernel/game_heap.h"

namespace {

uint32_t get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t get16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

class DemoCarModel : public ::testing::Test {
protected:
    void SetUp() override {
        gameHeapAsGameMemory();
    }
    void TearDown() override { gameMemoryReleased(); }
};

TEST_F(DemoCarModel, EachCarsTyreTreadIsAPictureItsSetUploads) {
    demo_disc::DemoFiles files;
    demo_disc::add_car_models(files);
    ASSERT_FALSE(files.empty());
    for (const auto& [path, bytes] : files) {
        SCOPED_TRACE(path);
        // The menus' stock wheels beside the models are wheel parts alone.
        if (path.rfind("menu/wheel/", 0) == 0) continue;
        RaceCarModel car;
        ASSERT_TRUE(car.load(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), path.c_str()));
        uint32_t size = 0;
        const uint8_t* block = car.tyreBlock(&size);
        TyreBlockInfo tyre;
        ASSERT_TRUE(block && tyreBlockRead(block, size, false, tyre));
        ASSERT_NE(tyre.textures, nullptr);
        RvgTexRecord tread;
        ASSERT_TRUE(texture_set_record(tyre.textures, 0, &tread));
        // TEX0: base block bits 0..13, pixel format 20..25, log2 width 26..29, log2 height 30..33.
        const uint32_t base = uint32_t(tread.tex0 & 0x3FFF), psm = uint32_t(tread.tex0 >> 20 & 0x3F);
        const int width = 1 << (tread.tex0 >> 26 & 0xF), height = 1 << (tread.tex0 >> 30 & 0xF);
        EXPECT_EQ(psm, 0u) << "32-bit colour";
        EXPECT_GE(width, 8);
        EXPECT_GE(height, 8);
        // An upload of the set lands the picture's pixels at the texture's block.
        const auto* set = static_cast<const uint8_t*>(tyre.textures);
        const int uploads = get16(set + 22);
        const uint8_t* list = uploads ? rvg_game_ptr(get32(set + 28), 12u * uint32_t(uploads)) : nullptr;
        ASSERT_NE(list, nullptr);
        bool covered = false;
        for (int i = 0; i < uploads; ++i) {
            const uint8_t* u = list + 12 * i;
            const int w = get16(u + 8), h = get16(u + 10);
            const uint32_t pixels = get32(u);
            if (get16(u + 4) != base || u[7] != psm || w < width || h < height || !pixels) continue;
            const uint8_t* data = rvg_game_ptr(pixels, uint32_t(w * h * 4));
            ASSERT_NE(data, nullptr);
            // The tread is not left clear: its pixels are opaque and not all the same.
            bool opaque = true, varied = false;
            for (int k = 0; k < w * h; ++k) {
                opaque = opaque && data[4 * k + 3] == 0x80;
                varied = varied || std::memcmp(data + 4 * k, data, 3) != 0;
            }
            EXPECT_TRUE(opaque);
            EXPECT_TRUE(varied);
            covered = true;
        }
        EXPECT_TRUE(covered) << "no upload holds the tread's pixels";
    }
}

// The disc's car models drawn into a recorded frame.
class DemoCarDraws : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        gameHeapAsGameMemory();
    }
    void TearDown() override {
        tex1NoVramClear();
        GlTest::TearDown();
        gameMemoryReleased();
    }
    static bool loaded(RaceCarModel& car, const std::string& path, const std::string& bytes) {
        return car.load(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), path.c_str());
    }
    // A frame opened over a draw buffer and a depth buffer.
    CommandList& carFrame() {
        CommandList& list = begin();
        rvgDrawBuffer(0x1000 * 64, 0, 640, 448);
        rvgDepthBuffer(0x40000, '1');
        return list;
    }
};

// Each race car of the disc has a ground shadow, drawn unlit (the program that takes the
// vertices' colours as they are), where its own shadow takes the course's tint.
TEST_F(DemoCarDraws, EachRaceCarHasAnUnlitGroundShadow) {
    constexpr uint32_t kUnlitProgram = 78;
    demo_disc::DemoFiles files;
    demo_disc::add_car_models(files);
    int cars = 0;
    for (const auto& [path, bytes] : files) {
        if (path.rfind("cars/", 0) != 0) continue;
        SCOPED_TRACE(path);
        ++cars;
        RaceCarModel car;
        ASSERT_TRUE(loaded(car, path, bytes));
        CommandList& list = carFrame();
        CarModelPose ground;
        car.drawGroundShadow(ground);
        const size_t groundDraws = ofKind(list, RVG_MODEL).size();
        const float tint[4] = {0.2f, 0.2f, 0.3f, 0.5f};
        car.drawShadow(ground, tint);
        const std::vector<RvgCommand> models = ofKind(list, RVG_MODEL);
        ASSERT_EQ(groundDraws, 1u);
        ASSERT_EQ(models.size(), 2u);
        const auto* groundShadow = reinterpret_cast<const RvgModelPayload*>(models[0].payload);
        const auto* ownShadow = reinterpret_cast<const RvgModelPayload*>(models[1].payload);
        EXPECT_EQ(groundShadow->part.light_program, kUnlitProgram);
        EXPECT_NE(ownShadow->part.light_program, kUnlitProgram);
        EXPECT_NE(groundShadow->part.model, ownShadow->part.model);
        rvgEndFrame();
        car.release();
    }
    EXPECT_GT(cars, 0);
}

// Each night car's body reflects its environment map: after the paint (the lights' program) a
// part in the environment program (599) is drawn with the texture table's first record bound,
// the map the race puts there for the car (the day models' paint is plain); the winged model's
// wing follows, lit as the paint is.
TEST_F(DemoCarDraws, EachNightCarsPaintShowsItsEnvironmentMap) {
    constexpr uint32_t kEnvironmentProgram = 599;
    demo_disc::DemoFiles files;
    demo_disc::add_night_car_models(files);
    int cars = 0;
    for (const auto& [path, bytes] : files) {
        if (path.rfind("menu/wheel/", 0) == 0) continue;
        SCOPED_TRACE(path);
        ++cars;
        // Each car's own map, at a place of its own.
        const uint32_t place = 0x2340u + uint32_t(cars);
        RvgTexRecord map{};
        map.tex0 = place | uint64_t(2) << 14 | uint64_t(7) << 26 | uint64_t(7) << 30 | uint64_t(1) << 34;
        RaceCarModel car;
        ASSERT_TRUE(loaded(car, path, bytes));
        CommandList& list = carFrame();
        rvgSetTextureTable(&map, 1);
        car.drawBody(nullptr);
        rvgSetTextureTable(nullptr, 0);
        uint64_t tex0 = 0;
        std::vector<uint32_t> programs;
        std::vector<uint64_t> bound;
        for (uint32_t i = 0; i < list.count(); ++i) {
            const RvgCommand c = rvg_list_command(list, i);
            if (c.kind == RVG_REGS && (regs(c).context_mask & (1u << GS_TEX0))) tex0 = regs(c).context[GS_TEX0];
            if (c.kind != RVG_MODEL) continue;
            programs.push_back(reinterpret_cast<const RvgModelPayload*>(c.payload)->part.light_program);
            bound.push_back(tex0);
        }
        const bool winged = path == "cars/night/car_w";
        ASSERT_EQ(programs.size(), winged ? 3u : 2u);
        EXPECT_NE(programs[0], kEnvironmentProgram);
        EXPECT_EQ(programs[1], kEnvironmentProgram);
        if (winged) {
            EXPECT_EQ(programs[2], programs[0]);
        }
        EXPECT_EQ(bound[1] & 0x3FFF, place) << std::hex << bound[1];
        rvgEndFrame();
        car.release();
    }
    EXPECT_GT(cars, 0);
}

// The winged model's body draws its wing after the paint: lowered, or raised when the car's
// moving wing is more than half way up, for the winged kinds alone (2, 8, 9 and 10); any other
// car's model leaves it lowered whatever the value.
TEST_F(DemoCarDraws, TheWingedModelsWingRisesWithTheMovingWingOfAWingedKind) {
    demo_disc::DemoFiles files;
    demo_disc::add_car_models(files);
    const std::string* bytes = nullptr;
    for (const auto& [path, data] : files)
        if (path == "cars/day/car_w") bytes = &data;
    ASSERT_NE(bytes, nullptr);
    RaceCarModel car;
    ASSERT_TRUE(loaded(car, "cars/day/car_w", *bytes));
    auto wingDrawn = [&](int kind, float wing) {
        CarModelTick t;
        t.specialKind = kind;
        t.wing = wing;
        car.tick(t);
        CommandList& list = carFrame();
        car.drawBody(nullptr);
        const std::vector<RvgCommand> models = ofKind(list, RVG_MODEL);
        EXPECT_EQ(models.size(), 2u);  // the paint, then the wing
        const uint32_t part = models.size() == 2 ? reinterpret_cast<const RvgModelPayload*>(models[1].payload)->part.model : 0;
        rvgEndFrame();
        return part;
    };
    const uint32_t lowered = wingDrawn(9, 0.0f), raised = wingDrawn(9, 1.0f);
    ASSERT_NE(lowered, 0u);
    ASSERT_NE(raised, 0u);
    EXPECT_NE(lowered, raised);
    const struct {
        int kind;
        float wing;
        bool up;
    } cases[] = {{9, 0.4f, false}, {9, 0.6f, true}, {2, 1.0f, true}, {8, 1.0f, true}, {10, 0.75f, true},
                 {0, 1.0f, false}, {7, 1.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", wing " << c.wing);
        EXPECT_EQ(wingDrawn(c.kind, c.wing), c.up ? raised : lowered);
    }
    car.release();
}

}  // namespace

#include "engine/gs/model_packet_reader.h"

namespace {

// The body's two parts read as the renderer reads them: the paint in the lights' kind, the gloss
// in the environment map's, each with no problem, the gloss's 20 vertices facing up or out; and
// the winged model's wing, lowered (its plate) and raised (its plate and post), lit as the paint.
TEST(DemoCarParts, ThePaintAndTheGlossReadWhole) {
    struct Case {
        std::vector<uint8_t> data;
        uint8_t mode;
        size_t vertices;
    };
    const Case cases[] = {{demo_disc::car_body_part(), 1, 24}, {demo_disc::car_gloss_part(), 2, 20},
                          {demo_disc::car_wing_part(false), 1, 24}, {demo_disc::car_wing_part(true), 1, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        ModelPart part;
        const ModelReadStart start;
        ASSERT_TRUE(model_packet_vif(c.data.data(), uint32_t(c.data.size() / 16), 0, 0, c.mode, start, part));
        ASSERT_EQ(part.batches.size(), 1u);
        EXPECT_EQ(part.batches[0].problems, 0u);
        for (const std::string& m : part.messages) ADD_FAILURE() << m;
        ASSERT_EQ(part.vertices.size(), c.vertices);
        for (const ModelPartVertex& v : part.vertices) {
            const float n = v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] + v.normal[2] * v.normal[2];
            EXPECT_NEAR(n, 1.0f, 1e-6f);
            // The gloss's faces just outside the paint's: 1 cm beyond the box's top and sides.
            if (c.mode == 2) {
                const float out = v.normal[0] * v.position[0] + v.normal[1] * v.position[1] + v.normal[2] * v.position[2];
                EXPECT_TRUE(std::fabs(out - 0.86f) < 1e-6f || std::fabs(out - 1.26f) < 1e-6f || std::fabs(out - 2.21f) < 1e-6f)
                    << out;
            }
        }
    }
}

}  // namespace
