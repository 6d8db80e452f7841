// Model sets: relocation into references with damaged sets refused, the command stream's
// branches, levels of detail and animated packets as recorded draws, and the animation tracks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/gl/gl_lighting.h"
#include "game/gl/gl_model.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/gl_texture.h"
#include "game/gl/model_set.h"
#include "gl_fixture.h"
#include "model_set_builder/model_set_builder.h"
#include "settings_fixture.h"
#include "support/log_capture.h"
#include "tex1_builder/tex1_builder.h"

namespace {

namespace msb = modelsetbuild;

uint32_t msGet32(const uint8_t* p, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}
float msFloat(const uint8_t* p, uint32_t at) {
    float v;
    std::memcpy(&v, p + at, 4);
    return v;
}

std::vector<uint8_t> msTexture(uint32_t address) {
    Tex1Build b;
    b.textures.resize(1);
    b.variationTable = true;
    b.variations = {{0}, {0}, {0}};
    return tex1_build(b, address);
}

class ModelSetTest : public GlTest {
public:
    static constexpr uint32_t kAt = 1024, kFileAddress = 0x00500000;

    void SetUp() override {
        GlTest::SetUp();
        rvgResetTextureState();
        list_ = &begin();
        rvgDrawBuffer(0x1000 * 64, 0, 640, 448);
        rvgDepthBuffer(0x40000, '1');
        rvgFlushState();
        std::memset(memory_, 0, sizeof memory_);
        rvg_game_memory_set(memory_, sizeof memory_);
        setModelSetCallback(nullptr);
        model_lod_override_set(-1);
        setModelLodMode(2);
        setModelAnimationFraction(0);
    }
    void TearDown() override {
        setModelSetCallback(nullptr);
        model_lod_override_set(-1);
        setModelLodMode(0);
        tex1NoVramClear();
        GlTest::TearDown();
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    }

    // The set's bytes built for the address it had in its file, placed at kAt.
    uint8_t* place(const msb::Spec& spec, msb::Layout* layout = nullptr, uint32_t at = kAt) {
        bytes_ = msb::build(spec, kFileAddress, layout);
        std::memcpy(memory_ + at, bytes_.data(), bytes_.size());
        return memory_ + at;
    }
    uint32_t size() const { return uint32_t(bytes_.size()); }

    // The packets the frame drew, by their place in the game's memory.
    std::vector<uint32_t> drawnPackets() const {
        std::vector<uint32_t> out;
        for (const RvgCommand& c : ofKind(*list_, RVG_MODEL))
            out.push_back(reinterpret_cast<const RvgModelPayload*>(c.payload)->part.model);
        return out;
    }

    // A set of one model whose stream is given, with four one-part packets.
    static msb::Spec oneModel(const std::vector<uint8_t>& stream) {
        msb::Spec s;
        s.streams = {stream};
        s.packets.resize(4, msb::Packet{{0}});
        return s;
    }

    CommandList* list_ = nullptr;
    std::vector<uint8_t> bytes_;
    alignas(64) uint8_t memory_[32768];
};

class Recorder : public ModelSet::Callback {
public:
    int selectBranch(int key) override {
        keys.push_back(key);
        return branch;
    }
    int levelOfDetail(float size) override {
        sizes.push_back(size);
        return level;
    }
    int branch = 0, level = 0;
    std::vector<int> keys;
    std::vector<float> sizes;
};

TEST_F(ModelSetTest, RelocationNamesEveryPartWhereTheSetLiesOnce) {
    msb::Spec s = oneModel({4, 1, 0});
    s.streams.push_back({});
    s.materials = 2;
    s.spheres = {0, 0, 0, 1, 0, 0, 0, 2};
    s.textureSets = {msTexture};
    s.tracks = {msb::Track{1, 30, 0, 350, 0, 0, {}}};
    msb::Layout l;
    uint8_t* set = place(s, &l);
    ASSERT_TRUE(relocateModelSet(set, size()));
    EXPECT_EQ(msGet32(set, 4), kAt);
    EXPECT_EQ(msGet32(set, 32), kAt + l.modelTable);
    EXPECT_EQ(msGet32(set + l.modelTable, 0), kAt + l.streams[0]);
    EXPECT_EQ(msGet32(set + l.modelTable, 4), 0u);  // a null model stays null
    EXPECT_EQ(msGet32(set + l.packetTable, 4), kAt + l.packets[1]);
    EXPECT_EQ(msGet32(set + l.packets[1], 0), kAt + l.packets[1]);
    EXPECT_EQ(msGet32(set + l.packets[1], 16), msGet32(bytes_.data() + l.packets[1], 16) - kFileAddress + kAt);
    EXPECT_EQ(msGet32(set, 40), kAt + l.materials);
    EXPECT_EQ(msGet32(set + l.textureTable, 0), kAt + l.textureSets[0]);
    EXPECT_EQ(msGet32(set + l.textureSets[0], 4), kAt + l.textureSets[0]);  // the texture set relocated too
    EXPECT_EQ(msGet32(set + l.animations, 4), kAt + l.tracks[0]);
    EXPECT_EQ(modelSetClutVariations(set), 3);
    // Relocating again changes nothing.
    std::vector<uint8_t> once(set, set + size());
    ASSERT_TRUE(relocateModelSet(set, size()));
    EXPECT_EQ(std::memcmp(once.data(), set, size()), 0);
    // A copy of a relocated set moves by its own difference.
    const uint32_t copyAt = 16384;
    std::memcpy(memory_ + copyAt, set, size());
    ASSERT_TRUE(relocateModelSet(memory_ + copyAt, size()));
    EXPECT_EQ(msGet32(memory_ + copyAt + l.packetTable, 4), copyAt + l.packets[1]);
    EXPECT_EQ(msGet32(memory_ + copyAt + l.textureSets[0], 4), copyAt + l.textureSets[0]);
}

TEST_F(ModelSetTest, DamagedSetsAreRefusedWholeAndLeftUnchanged) {
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        void (*damage)(std::vector<uint8_t>& b, const msb::Layout& l);
    };
    const std::vector<uint8_t> plain = {20, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {"no mark", plain, [](std::vector<uint8_t>& b, const msb::Layout&) { b[0] = 'X'; }},
        {"stream past the end", plain,
         [](std::vector<uint8_t>& b, const msb::Layout& l) {
             b.back() = 17;  // a translation whose operands would run past the block
             uint32_t v = kFileAddress + uint32_t(b.size()) - 1;
             std::memcpy(b.data() + l.modelTable, &v, 4);
         }},
        {"jump between commands", {4, 0, 8, 0xFE, 0}, nullptr},
        {"branch between commands", {6, 0, 0, 1, 1, 0, 0}, nullptr},
        {"packet outside", plain,
         [](std::vector<uint8_t>& b, const msb::Layout& l) {
             uint32_t v = kFileAddress + 0x100000;
             std::memcpy(b.data() + l.packetTable, &v, 4);
         }},
        {"packet not naming itself", plain,
         [](std::vector<uint8_t>& b, const msb::Layout& l) { b[l.packets[0]] ^= 0x10; }},
        {"part data outside", plain,
         [](std::vector<uint8_t>& b, const msb::Layout& l) { b[l.packets[0] + 16 + 4] = 0xFF; }},
        {"model table over the header", plain,
         [](std::vector<uint8_t>& b, const msb::Layout&) {
             uint32_t v = kFileAddress + 40;
             std::memcpy(b.data() + 32, &v, 4);
         }},
        {"track writing a jump", {20, 0, 0, 0, 0, 9, 2, 0, 0},
         [](std::vector<uint8_t>& b, const msb::Layout& l) {
             uint32_t target = kFileAddress + l.streams[0] + 6;  // the jump's offset
             std::memcpy(b.data() + l.tracks[0] + 16, &target, 4);
         }},
        {"track outside", plain,
         [](std::vector<uint8_t>& b, const msb::Layout& l) {
             uint32_t target = kFileAddress + 0x200000;
             std::memcpy(b.data() + l.tracks[0] + 16, &target, 4);
         }},
    };
    for (const Case& c : cases) {
        msb::Spec s = oneModel(c.stream);
        // A track on the first operand byte, which the plain stream's rotation holds.
        if (c.stream[0] == 20) s.tracks = {msb::Track{1, 0, 0, 0, 0, 0, {{0, 1}}}};
        msb::Layout l;
        bytes_ = msb::build(s, kFileAddress, &l);
        if (c.damage) c.damage(bytes_, l);
        std::memcpy(memory_ + kAt, bytes_.data(), bytes_.size());
        EXPECT_NE(modelSetCheck(memory_ + kAt, size()), nullptr) << c.what;
        EXPECT_FALSE(relocateModelSet(memory_ + kAt, size(), c.what)) << c.what;
        EXPECT_EQ(std::memcmp(memory_ + kAt, bytes_.data(), size()), 0) << c.what;
    }
    // The undamaged form of a case is taken.
    msb::Spec good = oneModel({20, 0, 0, 0, 0, 0});
    good.tracks = {msb::Track{1, 0, 0, 0, 0, 0, {{0, 1}}}};
    EXPECT_TRUE(relocateModelSet(place(good), size()));
    // A set outside the game's memory cannot be named by references.
    std::vector<uint8_t> outside = msb::build(oneModel({0}), kFileAddress);
    EXPECT_FALSE(relocateModelSet(outside.data(), uint32_t(outside.size())));
}

// Relocation turns every reference into the place of what it names, once: a track the
// animation block names twice still names its stream's operand, and relocating again, from
// where the set lies, changes nothing.
TEST_F(ModelSetTest, ATrackNamedTwiceIsMovedOnce) {
    msb::Spec s = oneModel({20, 0, 0, 0, 0, 0});
    s.tracks = {msb::Track{1, 0, 0, 0, 0, 0, {{0, 1}}}, msb::Track{1, 0, 0, 0, 0, 0, {{0, 1}}}};
    msb::Layout l;
    bytes_ = msb::build(s, kFileAddress, &l);
    const uint32_t first = msGet32(bytes_.data() + l.animations, 4);
    std::memcpy(bytes_.data() + l.animations + 8, &first, 4);
    std::memcpy(memory_ + kAt, bytes_.data(), bytes_.size());
    uint8_t* set = memory_ + kAt;
    ASSERT_TRUE(relocateModelSet(set, size()));
    EXPECT_EQ(msGet32(set + l.animations, 4), kAt + l.tracks[0]);
    EXPECT_EQ(msGet32(set + l.animations, 8), kAt + l.tracks[0]);
    EXPECT_EQ(msGet32(set + l.tracks[0], 16), kAt + l.streams[0] + 1);
    EXPECT_EQ(modelSetCheck(set, size()), nullptr);
    std::vector<uint8_t> once(set, set + size());
    ASSERT_TRUE(relocateModelSet(set, size()));
    EXPECT_EQ(std::memcmp(once.data(), set, size()), 0);
}

// A texture variant's table of sets is relocated like the base table, and one that two
// variants share is moved once.
TEST_F(ModelSetTest, ATextureVariantTableIsMovedOnceHoweverManyVariantsShareIt) {
    for (const uint16_t variants : {uint16_t(1), uint16_t(2)}) {
        msb::Spec s = oneModel({20, 0, 0, 0, 0, 0});
        s.textureSets = {msTexture};
        msb::Layout l;
        bytes_ = msb::build(s, kFileAddress, &l);
        // Appended: the variants' table (one set) and the list of variants naming it.
        const auto table = uint32_t(bytes_.size()), list = table + 4;
        bytes_.resize(bytes_.size() + 4 + 4 * variants);
        const uint32_t set = msGet32(bytes_.data() + l.textureTable, 0), tableRef = kFileAddress + table;
        const uint32_t listRef = kFileAddress + list;
        std::memcpy(bytes_.data() + table, &set, 4);
        for (uint32_t v = 0; v < variants; ++v) std::memcpy(bytes_.data() + list + 4 * v, &tableRef, 4);
        std::memcpy(bytes_.data() + 24, &variants, 2);
        std::memcpy(bytes_.data() + 52, &listRef, 4);
        std::memcpy(memory_ + kAt, bytes_.data(), bytes_.size());
        uint8_t* p = memory_ + kAt;
        ASSERT_TRUE(relocateModelSet(p, size())) << variants;
        for (uint32_t v = 0; v < variants; ++v) EXPECT_EQ(msGet32(p + list, 4 * v), kAt + table) << variants;
        EXPECT_EQ(msGet32(p + table, 0), kAt + l.textureSets[0]) << variants;
        EXPECT_EQ(modelSetCheck(p, size()), nullptr) << variants;
    }
}

// A file that names the place it is loaded at as its own is checked as any other: damaged, it
// is refused untouched; whole, it is taken as it is. A texture set is held to the bytes it says
// it has.
TEST_F(ModelSetTest, SetsAreCheckedWhereverTheySayTheyLie) {
    struct Case {
        const char* what;
        uint32_t address;
        void (*damage)(std::vector<uint8_t>& b, const msb::Layout& l);
    };
    const Case cases[] = {
        {"packet outside, naming its own place", kAt,
         [](std::vector<uint8_t>& b, const msb::Layout& l) {
             uint32_t v = kAt + 0x100000;
             std::memcpy(b.data() + l.packetTable, &v, 4);
         }},
        {"track outside, naming its own place", kAt,
         [](std::vector<uint8_t>& b, const msb::Layout& l) {
             uint32_t v = kAt + 0x200000;
             std::memcpy(b.data() + l.tracks[0] + 16, &v, 4);
         }},
        {"texture set shorter than its records", kFileAddress,
         [](std::vector<uint8_t>& b, const msb::Layout& l) {
             uint32_t v = 48;
             std::memcpy(b.data() + l.textureSets[0] + 12, &v, 4);
         }},
        {"texture set longer than the set", kFileAddress,
         [](std::vector<uint8_t>& b, const msb::Layout& l) {
             uint32_t v = uint32_t(b.size()) - l.textureSets[0] + 4;
             std::memcpy(b.data() + l.textureSets[0] + 12, &v, 4);
         }},
    };
    msb::Spec s = oneModel({20, 0, 0, 0, 0, 0});
    s.tracks = {msb::Track{1, 0, 0, 0, 0, 0, {{0, 1}}}};
    s.textureSets = {msTexture};
    for (const Case& c : cases) {
        msb::Layout l;
        bytes_ = msb::build(s, c.address, &l);
        c.damage(bytes_, l);
        std::memcpy(memory_ + kAt, bytes_.data(), bytes_.size());
        LogCapture log;
        EXPECT_FALSE(relocateModelSet(memory_ + kAt, size(), "cars/x")) << c.what;
        EXPECT_EQ(std::memcmp(memory_ + kAt, bytes_.data(), size()), 0) << c.what;
        EXPECT_TRUE(log.contains("PC: model set cars/x: ")) << c.what;
    }
    msb::Layout l;
    bytes_ = msb::build(s, kAt, &l);
    std::memcpy(memory_ + kAt, bytes_.data(), bytes_.size());
    EXPECT_TRUE(relocateModelSet(memory_ + kAt, size()));
    EXPECT_EQ(std::memcmp(memory_ + kAt, bytes_.data(), size()), 0);
}

TEST_F(ModelSetTest, BranchesFollowTheCallbackAndTakeTheFirstWithoutOne) {
    // Branch on key 7 between packet 1, packet 2 and packet 3; a branch past the table goes on
    // after it, to packet 0.
    std::vector<uint8_t> s;
    msb::op(s, 6), msb::u16(s, 7), msb::u8(s, 3);
    const uint32_t table = uint32_t(s.size());
    s.resize(s.size() + 6);
    msb::op(s, 4), msb::u8(s, 0), msb::op(s, 0);
    uint32_t arms[3];
    for (int i = 0; i < 3; ++i) {
        arms[i] = uint32_t(s.size());
        msb::op(s, 4), msb::u8(s, uint8_t(1 + i)), msb::op(s, 0);
    }
    for (int i = 0; i < 3; ++i) {
        int16_t off = int16_t(arms[i] - (table + 2 * uint32_t(i)));
        std::memcpy(s.data() + table + 2 * i, &off, 2);
    }
    msb::Layout l;
    uint8_t* set = place(oneModel(s), &l);
    ASSERT_TRUE(relocateModelSet(set, size()));
    auto packet = [&](int n) { return kAt + l.packets[size_t(n)]; };
    drawModelSetModel(set, 0);  // no callback: the first branch
    Recorder r;
    setModelSetCallback(&r);
    r.branch = 2;
    drawModelSetModel(set, 0);
    r.branch = 3;
    drawModelSetModel(set, 0);
    r.branch = -1;
    drawModelSetModel(set, 0);
    drawModelSetModel(set, 1);  // no such model: nothing
    // A callback that chooses only levels of detail takes the first branch too.
    struct LevelsOnly : ModelSet::Callback {
        int levelOfDetail(float) override { return 0; }
    } levelsOnly;
    setModelSetCallback(&levelsOnly);
    drawModelSetModel(set, 0);
    setModelSetCallback(&r);
    EXPECT_EQ(drawnPackets(), (std::vector<uint32_t>{packet(1), packet(3), packet(0), packet(0), packet(1)}));
    EXPECT_EQ(r.keys, (std::vector<int>{7, 7, 7}));
}

TEST_F(ModelSetTest, LevelsOfDetailByForcedLevelCallbackAndDefaultRule) {
    // Three levels drawing packets 0, 1, 2 from a sphere of radius 10 at the origin.
    std::vector<uint8_t> s;
    msb::op(s, 7);
    for (float f : {0.0f, 0.0f, 0.0f, 10.0f}) msb::f32(s, f);
    msb::u8(s, 3);
    const uint32_t table = uint32_t(s.size());
    s.resize(s.size() + 6);
    uint32_t arms[3];
    for (int i = 0; i < 3; ++i) {
        arms[i] = uint32_t(s.size());
        msb::op(s, 4), msb::u8(s, uint8_t(i)), msb::op(s, 0);
    }
    for (int i = 0; i < 3; ++i) {
        int16_t off = int16_t(arms[i] - (table + 2 * uint32_t(i)));
        std::memcpy(s.data() + table + 2 * i, &off, 2);
    }
    msb::Layout l;
    uint8_t* set = place(oneModel(s), &l);
    ASSERT_TRUE(relocateModelSet(set, size()));
    auto packet = [&](int n) { return kAt + l.packets[size_t(n)]; };
    // The identity's depth is 1, so the projected size is radius x scale.
    setLodProjectionScale(0);
    drawModelSetModel(set, 0);  // size 0: level 3, the last offset
    setLodProjectionScale(15);  // 150: level 1
    drawModelSetModel(set, 0);
    model_lod_override_set(5);  // forced past the table: the last offset
    drawModelSetModel(set, 0);
    model_lod_override_set(-1);
    setModelLodMode(1);  // always full detail
    drawModelSetModel(set, 0);
    {
        // Mode 0 follows the player's "levels of detail": off is always full detail.
        settings_fixture f("model_set_lod");
        setModelLodMode(0);
        f.read_settings("[Graphics]\nLod=off\n");
        drawModelSetModel(set, 0);
        f.read_settings("[Graphics]\nLod=on\n");
        drawModelSetModel(set, 0);  // by size again: level 1
    }
    setModelLodMode(2);
    Recorder r;
    r.level = 1;
    setModelSetCallback(&r);
    drawModelSetModel(set, 0);
    EXPECT_EQ(drawnPackets(),
              (std::vector<uint32_t>{packet(2), packet(1), packet(2), packet(0), packet(0), packet(1), packet(1)}));
    ASSERT_EQ(r.sizes.size(), 1u);
    EXPECT_FLOAT_EQ(r.sizes[0], 150.0f);
}

TEST_F(ModelSetTest, AnimatedPacketTakesItsFrameAndRemainder) {
    // Command 52 sets the fraction, command 53 draws packet 0 + frame of 4.
    struct Case {
        float fraction;
        int frame;
        float remainder;
    };
    const Case cases[] = {{0.0f, 0, 0.0f}, {0.5f, 2, 0.0f}, {0.6f, 2, 0.4f}, {1.0f, 3, 1.0f}, {1.5f, 3, 1.0f}};
    for (const Case& c : cases) {
        std::vector<uint8_t> s;
        msb::op(s, 52), msb::f32(s, c.fraction), msb::op(s, 53), msb::u16(s, 0), msb::u16(s, 4), msb::op(s, 0);
        msb::Layout l;
        uint8_t* set = place(oneModel(s), &l);
        ASSERT_TRUE(relocateModelSet(set, size()));
        size_t before = ofKind(*list_, RVG_MODEL).size();
        drawModelSetModel(set, 0);
        auto models = ofKind(*list_, RVG_MODEL);
        ASSERT_EQ(models.size(), before + 1) << c.fraction;
        const auto& part = reinterpret_cast<const RvgModelPayload*>(models.back().payload)->part;
        EXPECT_EQ(part.model, kAt + l.packets[size_t(c.frame)]) << c.fraction;
        EXPECT_NEAR(part.frame_fraction, c.remainder, 1e-5f) << c.fraction;
    }
    rvgSetFrameFraction(0);
}

TEST_F(ModelSetTest, AnEndlessStreamIsCut) {
    // A jump onto itself: the draw returns.
    msb::Layout l;
    uint8_t* set = place(oneModel({4, 0, 8, 0xFF, 0}), &l);
    ASSERT_TRUE(relocateModelSet(set, size()));
    drawModelSetModel(set, 0);
    EXPECT_EQ(drawnPackets().size(), 1u);
}

TEST_F(ModelSetTest, ModelsThatDrawThemselvesInALoopAreCutOnce) {
    // Model 0 draws model 0 and jumps back: a loop cut at each depth on its own would multiply
    // by the depth and never end; the draw returns.
    msb::Layout l;
    uint8_t* set = place(oneModel({2, 0, 8, 0xFD, 0}), &l);
    ASSERT_TRUE(relocateModelSet(set, size()));
    drawModelSetModel(set, 0);
    // The next draw has its whole budget again.
    uint8_t* plain = place(oneModel({4, 1, 0}), nullptr, kAt + 8192);
    ASSERT_TRUE(relocateModelSet(plain, size()));
    drawModelSetModel(plain, 0);
    EXPECT_EQ(drawnPackets().size(), 1u);
}

TEST_F(ModelSetTest, TracksWrapStepAndWriteTheirTargets) {
    // Targets: the rotation angle of command 20 (stream offset 1), the u16 packet of command 5
    // (offset 6) and the fraction of command 52 with the packet of a following command 5.
    std::vector<uint8_t> s;
    msb::op(s, 20), msb::f32(s, 0);                  // 0..4
    msb::op(s, 5), msb::u16(s, 0);                   // 5..7
    msb::op(s, 52), msb::f32(s, 0);                  // 8..12
    msb::op(s, 5), msb::u16(s, 0), msb::op(s, 0);    // 13..16
    struct Case {
        const char* what;
        msb::Track track;
        float dt;
        float current;  // after the step
    };
    const Case cases[] = {
        {"angle one wrap", {1, 30, 0, 350, 0, 0, {{0, 1}}}, 1, 20},
        {"angle wraps once only", {1, 30, 0, 350, 0, 0, {{0, 1}}}, 20, 590},
        {"cycle", {7, 2.5f, 0, 0.9f, 0, 0, {{0, 1}}}, 1, 0.4f},
        {"cycle from below", {7, 1, 0, -2.25f, 0, 0, {{0, 1}}}, 0.5f, 0.25f},
        {"cycle past whole numbers", {7, 1e30f, 0, 0.5f, 0, 0, {{0, 1}}}, 1, 0},
        {"cycle at infinity", {7, INFINITY, 0, 0.5f, 0, 0, {{0, 1}}}, 1, 0},
        {"frame past the last", {5, 1, 0, 5.6f, 2, 6, {{0, 6}}}, 1, 2.6f},
        {"no time", {1, 30, 0, 350, 0, 0, {{0, 1}}}, 0, 350},
        {"frame and fraction", {6, 0.25f, 0, 0.5f, 2, 10, {{0, 9}}}, 1, 0.75f},
    };
    for (const Case& c : cases) {
        msb::Spec spec = oneModel(s);
        spec.tracks = {c.track};
        msb::Layout l;
        uint8_t* set = place(spec, &l);
        ASSERT_TRUE(relocateModelSet(set, size())) << c.what;
        stepModelSetAnimations(set, c.dt, -1);
        const uint8_t* track = set + l.tracks[0];
        const uint8_t* stream = set + l.streams[0];
        bool framed = c.track.type == 5 || c.track.type == 6;
        EXPECT_NEAR(msFloat(track, framed ? 16 : 12), c.current, 1e-4f) << c.what;
        switch (c.track.type) {
        case 1:
        case 7: EXPECT_NEAR(msFloat(stream, 1), c.dt == 0 ? 0.0f : c.current, 1e-4f) << c.what; break;
        case 5: EXPECT_EQ(stream[6] | stream[7] << 8, 3) << c.what; break;  // frame 7 - 6 + 2
        case 6:
            // (10 - 2) x 0.75 = 6: fraction 0 and packet 2 + 6.
            EXPECT_NEAR(msFloat(stream, 9), 0.0f, 1e-5f) << c.what;
            EXPECT_EQ(stream[14] | stream[15] << 8, 8) << c.what;
            break;
        }
    }
    // Set to a time: the value written, the current kept; reset writes the initial value.
    msb::Spec spec = oneModel(s);
    spec.tracks = {msb::Track{1, 30, 10, 350, 0, 0, {{0, 1}}}};
    msb::Layout l;
    uint8_t* set = place(spec, &l);
    ASSERT_TRUE(relocateModelSet(set, size()));
    setModelSetAnimationTime(set, 0.5f);
    EXPECT_FLOAT_EQ(msFloat(set + l.streams[0], 1), 5.0f);  // 365 wraps to 5
    EXPECT_FLOAT_EQ(msFloat(set + l.tracks[0], 12), 350.0f);
    resetModelSetPaletteAnims(set, -1);
    EXPECT_FLOAT_EQ(msFloat(set + l.streams[0], 1), 10.0f);

    // A frame track set to no time writes its current frame, reset its initial one, rounded.
    msb::Spec frames = oneModel(s);
    frames.tracks = {msb::Track{5, 1, 2.6f, 3.7f, 2, 10, {{0, 6}}}};
    uint8_t* framed = place(frames, &l);
    ASSERT_TRUE(relocateModelSet(framed, size()));
    setModelSetAnimationTime(framed, 0);
    EXPECT_EQ(framed[l.streams[0] + 6] | framed[l.streams[0] + 7] << 8, 4);
    resetModelSetPaletteAnims(framed, -1);
    EXPECT_EQ(framed[l.streams[0] + 6] | framed[l.streams[0] + 7] << 8, 3);

    // Frame tracks of a damaged set far past any whole number of frames write the first frame.
    for (uint16_t type : {uint16_t(5), uint16_t(6)}) {
        msb::Spec damaged = oneModel(s);
        damaged.tracks = {msb::Track{type, 1, 1e30f, 1e30f, 2, 10, {{0, type == 5 ? 6u : 9u}}}};
        uint8_t* far = place(damaged, &l);
        ASSERT_TRUE(relocateModelSet(far, size()));
        const uint8_t* stream = far + l.streams[0];
        const size_t packet = type == 5 ? 6 : 14;
        for (int turn = 0; turn < 2; ++turn) {
            far[l.streams[0] + packet] = 0xEE;
            if (turn == 0) setModelSetAnimationTime(far, 0);
            else resetModelSetPaletteAnims(far, -1);
            EXPECT_EQ(stream[packet] | stream[packet + 1] << 8, type == 5 ? 0 : 2) << type << " " << turn;
        }
    }
}

}  // namespace

// Snapshots the material levels when the stream branches.
std::vector<const void*>& appliedMaterials() {
    static std::vector<const void*> seen;
    return seen;
}
void noteAppliedMaterial(const void* record) { appliedMaterials().push_back(record); }

TEST_F(ModelSetTest, PartsBindOnlyTexturesAndMaterialsTheSetHas) {
    // Texture set 0 (one texture) bound, then one packet a code: texture t in the low 9 bits,
    // material m above them. The set has one texture and one material.
    struct Case {
        uint16_t texture, material;
        bool bound, applied;
    };
    const Case cases[] = {{1, 1, true, true}, {2, 0, false, false}, {510, 0, false, false}, {0, 2, false, false},
                          {0, 126, false, false}, {2, 1, false, true}};
    for (const Case& c : cases) {
        msb::Spec s = oneModel({43, 0, 4, 0, 0});
        s.packets = {msb::Packet{{uint16_t(c.material << 9 | c.texture)}}};
        s.materials = 1;
        s.textureSets = {msTexture};
        msb::Layout l;
        uint8_t* set = place(s, &l);
        ASSERT_TRUE(relocateModelSet(set, size()));
        RvgTexRecord own{};
        ASSERT_TRUE(texture_set_record(modelSetTextureSet(set, 0), 0, &own));
        rvgResetTextureState();
        const uint64_t before = rvgContext.context[GS_TEX0];
        appliedMaterials().clear();
        rvgSetMaterialApply(noteAppliedMaterial);
        drawModelSetModel(set, 0);
        rvgResetLighting();
        const std::string what = std::to_string(c.texture) + "/" + std::to_string(c.material);
        EXPECT_EQ(rvgContext.context[GS_TEX0], c.bound ? own.tex0 & ~(7ull << 61) : before) << what;
        EXPECT_EQ(appliedMaterials(), c.applied ? std::vector<const void*>{set + l.materials} : std::vector<const void*>{})
            << what;
    }
}

// Texture set N with one texture whose TEX0 names block N + 1, to tell the sets apart.
template <int N>
std::vector<uint8_t> msNumberedTexture(uint32_t address) {
    Tex1Build b;
    b.textures.resize(1);
    b.textures[0].tex0 = uint64_t(N + 1);
    return tex1_build(b, address);
}

// With texture variants by distance on and levels switching, a model binds its sets from the
// variant its bounding sphere's projected size gives against the threshold 400: above it 0,
// above 200 1, above 100 2, else 3; without switching variant 0; off, the base sets.
TEST_F(ModelSetTest, TextureVariantsFollowTheBoundingSpheresSizeOnTheScreen) {
    // Four base sets; variant v's table names set (v + 1) % 4 first. A sphere of radius 10 at the
    // origin: its projected size is ten times the projection scale.
    msb::Spec s = oneModel({43, 0, 4, 0, 0});
    s.packets = {msb::Packet{{uint16_t(1 << 9 | 1)}}};
    s.materials = 1;
    s.textureSets = {msNumberedTexture<0>, msNumberedTexture<1>, msNumberedTexture<2>, msNumberedTexture<3>};
    s.spheres = {0, 0, 0, 10};
    msb::Layout l;
    bytes_ = msb::build(s, kFileAddress, &l);
    const auto tables = uint32_t(bytes_.size()), list = tables + 4 * 16;
    bytes_.resize(list + 4 * 4);
    auto put32 = [&](uint32_t at, uint32_t v) { std::memcpy(bytes_.data() + at, &v, 4); };
    for (uint32_t v = 0; v < 4; ++v) {
        const uint32_t set = msGet32(bytes_.data() + l.textureTable, 4 * ((v + 1) % 4));
        for (uint32_t k = 0; k < 4; ++k) put32(tables + 16 * v + 4 * k, set);
        put32(list + 4 * v, kFileAddress + tables + 16 * v);
    }
    const uint16_t variants = 4;
    std::memcpy(bytes_.data() + 24, &variants, 2);
    put32(52, kFileAddress + list);
    ASSERT_LE(kAt + bytes_.size(), sizeof memory_);
    std::memcpy(memory_ + kAt, bytes_.data(), bytes_.size());
    uint8_t* set = memory_ + kAt;
    ASSERT_TRUE(relocateModelSet(set, size()));
    struct Case {
        bool lod;
        int mode;  // 2 switching, 1 full detail
        float scale;
        int boundSet;
    };
    const Case cases[] = {{true, 2, 50, 1}, {true, 2, 40.5f, 1}, {true, 2, 40, 2}, {true, 2, 30, 2}, {true, 2, 20, 3},
                          {true, 2, 15, 3}, {true, 2, 10, 0},    {true, 2, 5, 0},  {true, 1, 5, 1},  {false, 2, 5, 0}};
    std::vector<uint64_t> sets;
    for (int n = 0; n < 4; ++n) {
        RvgTexRecord r{};
        ASSERT_TRUE(texture_set_record(modelSetTextureSet(set, n), 0, &r));
        sets.push_back(r.tex0 & ~(7ull << 61));
    }
    std::sort(sets.begin(), sets.end());
    ASSERT_EQ(std::unique(sets.begin(), sets.end()), sets.end()) << "the sets bind textures of their own";
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.lod) + "/" + std::to_string(c.mode) + "/" + std::to_string(c.scale);
        setTextureLodEnabled(c.lod);
        setModelLodMode(c.mode);
        setLodProjectionScale(c.scale);
        RvgTexRecord want{};
        ASSERT_TRUE(texture_set_record(modelSetTextureSet(set, c.boundSet), 0, &want)) << what;
        rvgResetTextureState();
        drawModelSetModel(set, 0);
        EXPECT_EQ(rvgContext.context[GS_TEX0], want.tex0 & ~(7ull << 61)) << what;
    }
    setTextureLodEnabled(false);
}

// A texture set whose palette animation is one track of id 1: keys of 1 s, a stop, 1 s.
std::vector<uint8_t> msStoppingPalette(uint32_t address) {
    Tex1Build b;
    b.textures.resize(1);
    b.animationTable = true;
    Tex1BuildTrack t;
    t.id = 1;
    t.clut = {0, 0};
    t.keys = {{1.0f, {0x10, 0x10}}, {-1.0f, {0x20, 0x20}}, {1.0f, {0x30, 0x30}}};
    b.tracks = {t};
    return tex1_build(b, address);
}

// A palette track that stopped at its stop key stays there while the set's animations step;
// releasing its id lets it go on to the next key, releasing another id does not.
TEST_F(ModelSetTest, ReleasingAPaletteAnimationsIdLetsItsStoppedTrackGoOn) {
    msb::Spec s = oneModel({0});
    s.textureSets = {msStoppingPalette};
    uint8_t* set = place(s);
    ASSERT_TRUE(relocateModelSet(set, size()));
    const uint8_t* textures = static_cast<const uint8_t*>(modelSetTextureSet(set, 0));
    ASSERT_NE(textures, nullptr);
    const auto* block = reinterpret_cast<const RvgPalAnimBlock*>(rvg_game_ptr(msGet32(textures, 36), 8));
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->trackCount, 1);
    const auto* track = reinterpret_cast<const RvgPalTrack*>(rvg_game_ptr(block->tracks, sizeof(RvgPalTrack)));
    ASSERT_NE(track, nullptr);
    resetModelSetPaletteAnims(set, -1);
    stepModelSetAnimations(set, 1.5f, 1);
    EXPECT_EQ(track->current, 1);
    EXPECT_EQ(track->stopped, 1);
    stepModelSetAnimations(set, 1.0f, 1);
    EXPECT_EQ(track->current, 1) << "stopped";
    releaseModelSetPaletteAnims(set, 2);
    stepModelSetAnimations(set, 1.0f, -1);
    EXPECT_EQ(track->current, 1) << "another id released";
    releaseModelSetPaletteAnims(set, 1);
    EXPECT_EQ(track->stopped, 0);
    stepModelSetAnimations(set, 1.0f, 1);
    EXPECT_EQ(track->current, 2);
}

class LevelWatcher : public ModelSet::Callback {
public:
    int selectBranch(int) override {
        std::memcpy(seen[0], rvgLighting.materialLevel[2], 16);
        std::memcpy(seen[1], rvgLighting.materialLevel[3], 16);
        return 0;
    }
    float seen[2][4] = {};
};

TEST_F(ModelSetTest, MaterialLevelCommandsSetTermsTwoAndThree) {
    // 54 a grey level 2, 50 a grey level 3 (alpha 0), a branch that sees them, then 55 and 51
    // their four values.
    std::vector<uint8_t> s;
    msb::op(s, 54), msb::f32(s, 0.5f), msb::op(s, 50), msb::f32(s, 0.25f);
    msb::op(s, 6), msb::u16(s, 0), msb::u8(s, 0);
    msb::op(s, 55);
    for (float v : {0.1f, 0.2f, 0.3f, 0.4f}) msb::f32(s, v);
    msb::op(s, 51);
    for (float v : {0.5f, 0.6f, 0.7f, 0.8f}) msb::f32(s, v);
    msb::op(s, 0);
    uint8_t* set = place(oneModel(s));
    ASSERT_TRUE(relocateModelSet(set, size()));
    rvgResetLighting();
    LevelWatcher watcher;
    setModelSetCallback(&watcher);
    drawModelSetModel(set, 0);
    setModelSetCallback(nullptr);
    const float atBranch[2][4] = {{0.5f, 0.5f, 0.5f, 1.0f}, {0.25f, 0.25f, 0.25f, 0.0f}};
    const float atEnd[2][4] = {{0.1f, 0.2f, 0.3f, 0.4f}, {0.5f, 0.6f, 0.7f, 0.8f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(watcher.seen[0][i], atBranch[0][i]) << i;
        EXPECT_EQ(watcher.seen[1][i], atBranch[1][i]) << i;
        EXPECT_EQ(rvgLighting.materialLevel[2][i], atEnd[0][i]) << i;
        EXPECT_EQ(rvgLighting.materialLevel[3][i], atEnd[1][i]) << i;
    }
    rvgResetLighting();
}

TEST_F(ModelSetTest, TheLevelOfDetailLogTellsTheFirst200ChoicesThenEvery500th) {
    // One level-of-detail command over two packets, from a sphere of radius 10 at the origin.
    std::vector<uint8_t> s;
    msb::op(s, 7);
    for (float f : {0.0f, 0.0f, 0.0f, 10.0f}) msb::f32(s, f);
    msb::u8(s, 2);
    const uint32_t table = uint32_t(s.size());
    s.resize(s.size() + 4);
    uint32_t arms[2];
    for (int i = 0; i < 2; ++i) {
        arms[i] = uint32_t(s.size());
        msb::op(s, 4), msb::u8(s, uint8_t(i)), msb::op(s, 0);
    }
    for (int i = 0; i < 2; ++i) {
        int16_t off = int16_t(arms[i] - (table + 2 * uint32_t(i)));
        std::memcpy(s.data() + table + 2 * i, &off, 2);
    }
    uint8_t* set = place(oneModel(s));
    ASSERT_TRUE(relocateModelSet(set, size()));
    setLodProjectionScale(15);  // depth 1: size 150, level 1 by the default rule
    LogCapture log;
    setModelLodLogForTests(1);
    for (int i = 0; i < 1000; ++i) {
        drawModelSetModel(set, 0);
        if (i % 100 == 99) {
            rvgEndFrame();  // the frame's packet buffer is not the test's subject
            list_ = &begin();
        }
    }
    setModelLodLogForTests(0);
    drawModelSetModel(set, 0);
    setModelLodLogForTests(-1);
    int lines = 0;
    for (const std::string& line : log.lines())
        if (line.rfind("lod: ", 0) == 0) ++lines;
    EXPECT_EQ(lines, 202);  // choices 1..200, 500 and 1000
    EXPECT_TRUE(log.contains("lod: size 150.000 scale 15.000 radius 10.000 depth 1.000 -> level 1 of 2 (default)"));
}
