// Console model packets read without a vector unit: VIF codes written by hand (unpacks with their
// cycles, masks and row register, the GIF tag, strip lengths and vertex streams), the batches and
// triangles they give, damaged packets refused, and a model's triangles walked through its
// stream's matrices.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/rvg/native/rvg_cmdlist.h"
#include "game/gl/model_packet_reader.h"
#include "game/gl/model_set.h"
#include "model_set_builder/model_set_builder.h"

namespace {

// VIF codes and their data, padded to whole quadwords.
struct MprVif {
    std::vector<uint8_t> bytes;
    void word(uint32_t v) {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        std::memcpy(bytes.data() + at, &v, 4);
    }
    void real(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        word(v);
    }
    void cycle(int cl, int wl) { word(0x01000000u | uint32_t(wl) << 8 | uint32_t(cl)); }
    void mask(uint32_t m) {
        word(0x20000000u);
        word(m);
    }
    void row(float x, float y, float z, float w) {
        word(0x30000000u);
        for (float f : {x, y, z, w}) real(f);
    }
    void unpack(uint32_t cmd, uint32_t num, uint32_t address) { word(cmd << 24 | (num & 0xFF) << 16 | address); }
    // The GIF tag the game's microprogram reads at quadword 0xC0: PACKED, ST RGBAQ XYZF2.
    void tag(uint32_t nloop, uint32_t prim) {
        unpack(0x6C, 1, 0xC0);
        word(nloop | 0x8000u);
        word(1u << 14 | prim << 15 | 3u << 28);
        word(0x412);
        word(0);
    }
    // Strip lengths into the w fields of quadwords 64.. (the other fields kept).
    void strips(const std::vector<uint32_t>& lengths) {
        mask(0x3F3F3F3Fu);
        unpack(0x70, uint32_t(lengths.size() + 1), 64);
        word(uint32_t(lengths.size()));
        for (uint32_t n : lengths) word(3 * (n - 2));
        mask(0xC0C0C0C0u);
    }
    std::vector<uint8_t> padded() const {
        std::vector<uint8_t> out = bytes;
        out.resize((out.size() + 15) & ~size_t(15), 0);
        return out;
    }
};

// A strip of `n` vertices: positions (k, 2k, 3k), texture coordinates (k/8, 1 - k/8) and
// colours (k, 10k, 20k, 128), the w fields kept by the initial mask.
void mprStrip(MprVif& v, uint32_t n, uint32_t prim) {
    v.cycle(4, 4);
    v.unpack(0x7C, n, 0);
    for (uint32_t k = 0; k < n; ++k)
        for (float f : {float(k), 2.0f * float(k), 3.0f * float(k), 1.0f}) v.real(f);
    v.unpack(0x7C, n, 64);
    for (uint32_t k = 0; k < n; ++k)
        for (float f : {float(k) / 8, 1.0f - float(k) / 8, 1.0f, 0.0f}) v.real(f);
    v.unpack(0x6C, n, 128);
    for (uint32_t k = 0; k < n; ++k)
        for (uint32_t c : {k, 10 * k, 20 * k, 128u}) v.word(c);
    v.strips({n});
    v.tag(n, prim);
}

ModelPacketState mprState() {
    ModelPacketState s;
    s.mask = 0xC0C0C0C0u;
    return s;
}

bool mprRead(const std::vector<uint8_t>& data, ModelPart& out, uint8_t mode = 0) {
    model_part_clear(out);
    return model_packet_vif(data.data(), uint32_t(data.size() / 16), 0x1234, 0, mode, mprState(), out);
}

TEST(ModelPacketReader, AStripOfFourGivesItsVerticesAndTwoTriangles) {
    MprVif v;
    mprStrip(v, 4, 4);  // a triangle strip
    ModelPart part;
    ASSERT_TRUE(mprRead(v.padded(), part));
    ASSERT_EQ(part.batches.size(), 1u);
    const ModelPartBatch& b = part.batches[0];
    EXPECT_EQ(b.problems, 0u);
    EXPECT_EQ(b.vertexCount, 4u);
    EXPECT_EQ(b.nloop, 4);
    EXPECT_EQ(b.partHigh, 0x1234);
    EXPECT_EQ(part.indices, (std::vector<uint32_t>{2, 0, 1, 3, 2, 1}));
    EXPECT_EQ(part.strips, (std::vector<uint16_t>{4}));
    EXPECT_EQ(part.content, kModelPartPositions | kModelPartUvs | kModelPartColours);
    ASSERT_EQ(part.vertices.size(), 4u);
    const ModelPartVertex& x = part.vertices[3];
    EXPECT_EQ(x.position[0], 3.0f);
    EXPECT_EQ(x.position[1], 6.0f);
    EXPECT_EQ(x.position[2], 9.0f);
    EXPECT_EQ(x.uv[0], 0.375f);
    EXPECT_EQ(x.uv[1], 0.625f);
    EXPECT_EQ(x.colour[1], 30);
    EXPECT_EQ(x.colour[3], 128);
    EXPECT_TRUE(part.messages.empty());
}

TEST(ModelPacketReader, TrianglesAndFansByThePrimitiveType) {
    struct Case {
        uint32_t prim, n;
        std::vector<uint32_t> indices;
        uint32_t problems;
    };
    const Case cases[] = {
        {3, 6, {2, 0, 1, 5, 3, 4}, 0},           // separate triangles: every third vertex
        {5, 5, {2, 0, 1, 3, 0, 2, 4, 0, 3}, 0},  // a fan round the first vertex
        {1, 4, {}, kBatchNotTriangles},          // lines
    };
    for (const Case& c : cases) {
        MprVif v;
        mprStrip(v, c.n, c.prim);
        ModelPart part;
        ASSERT_TRUE(mprRead(v.padded(), part));
        ASSERT_EQ(part.batches.size(), 1u);
        EXPECT_EQ(part.indices, c.indices) << c.prim;
        EXPECT_EQ(part.batches[0].problems, c.problems) << c.prim;
    }
}

TEST(ModelPacketReader, AShortCycleFillsItsOtherWritesFromTheRowRegister) {
    MprVif v;
    v.row(7, 8, 9, 10);
    // Cycle positions 0 and 1 write the data, 2 and 3 the row register.
    v.mask(0x55550000u);
    v.cycle(2, 4);
    v.unpack(0x7C, 4, 0);  // four writes from two elements: 32 bytes of data
    for (float f : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.5f, 8.0f}) v.real(f);
    v.mask(0xC0C0C0C0u);
    v.cycle(4, 4);
    v.unpack(0x7C, 4, 64);
    for (int k = 0; k < 16; ++k) v.real(0.5f);
    v.unpack(0x6C, 4, 128);
    for (int k = 0; k < 16; ++k) v.word(64);
    v.strips({4});
    v.tag(4, 4);
    ModelPart part;
    ASSERT_TRUE(mprRead(v.padded(), part)) << (part.messages.empty() ? "" : part.messages[0]);
    ASSERT_EQ(part.vertices.size(), 4u);
    const float want[4][3] = {{1, 2, 3}, {5, 6, 7.5f}, {7, 8, 9}, {7, 8, 9}};
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(part.vertices[k].position[j], want[k][j]) << k << " " << j;
    EXPECT_EQ(part.batches[0].problems, 0u);
}

TEST(ModelPacketReader, WritesPastTheCycleLengthShowTheNextCyclesElement) {
    MprVif v;
    v.row(7, 8, 9, 10);
    // Positions 0 and 1 write x, y, z; 2 and 3 take x and y from the row register and z from the
    // element the next cycle's first write takes.
    v.mask(0xC5C5C0C0u);
    v.cycle(2, 4);
    v.unpack(0x7C, 8, 0);  // two cycles: four elements
    for (int e = 0; e < 4; ++e)
        for (float f : {10.0f * float(e) + 1, 10.0f * float(e) + 2, 10.0f * float(e) + 3, 1.0f}) v.real(f);
    v.mask(0xC0C0C0C0u);
    v.cycle(4, 4);
    v.unpack(0x7C, 8, 64);
    for (int k = 0; k < 32; ++k) v.real(0.5f);
    v.unpack(0x6C, 8, 128);
    for (int k = 0; k < 32; ++k) v.word(64);
    v.strips({8});
    v.tag(8, 4);
    ModelPart part;
    ASSERT_TRUE(mprRead(v.padded(), part)) << (part.messages.empty() ? "" : part.messages[0]);
    ASSERT_EQ(part.vertices.size(), 8u);
    // The second cycle's "next" element lies past the data: it reads as 0.
    const float want[8][3] = {{1, 2, 3},   {11, 12, 13}, {7, 8, 23}, {7, 8, 23},
                              {21, 22, 23}, {31, 32, 33}, {7, 8, 0},  {7, 8, 0}};
    for (int k = 0; k < 8; ++k)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(part.vertices[k].position[j], want[k][j]) << k << " " << j;
}

TEST(ModelPacketReader, AProgramCallInsideThePacketEndsABatch) {
    MprVif v;
    mprStrip(v, 4, 4);
    v.word(0x14000000u);  // MSCAL
    mprStrip(v, 3, 4);
    ModelPart part;
    ASSERT_TRUE(mprRead(v.padded(), part));
    ASSERT_EQ(part.batches.size(), 2u);
    EXPECT_EQ(part.batches[0].problems, kBatchCalled);
    EXPECT_EQ(part.batches[1].problems, kBatchCalled);
    EXPECT_EQ(part.batches[1].firstVertex, 4u);
    EXPECT_EQ(part.indices, (std::vector<uint32_t>{2, 0, 1, 3, 2, 1, 6, 4, 5}));
    ASSERT_FALSE(part.messages.empty());
    EXPECT_EQ(part.messages[0], "part 0: VIF 14 inside the packet");
}

TEST(ModelPacketReader, DamagedPartsAreReportedAndStop) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        bool ok;
        const char* message;
        uint32_t problems;  // of the last batch, when there is one
    };
    MprVif past;
    past.unpack(0x6C, 4, 0);  // 64 bytes of data that are not there
    past.word(0);
    MprVif unknown;
    unknown.word(0x0F000000u);  // code 0x0F
    MprVif rowPast;
    rowPast.word(0);
    rowPast.word(0);
    rowPast.word(0);
    rowPast.word(0x30000000u);
    MprVif noTag;
    noTag.cycle(4, 4);
    MprVif badStrips;
    mprStrip(badStrips, 4, 4);
    badStrips.mask(0x3F3F3F3Fu);
    badStrips.unpack(0x70, 1, 65);
    badStrips.word(10);  // not a multiple of 3, and five vertices where the tag has four
    const Case cases[] = {
        {"no data", {}, false, "part 0: no data", 0},
        {"unpack past the end", past.padded(), false, "part 0: UNPACK 6C past the end of the packet", 0},
        {"unknown code", unknown.padded(), false, "part 0: unknown VIFcode 0F000000 at +0x0", 0},
        {"row past the end", rowPast.padded(), false, "part 0: VIF 30 past the end of the packet", 0},
        {"no tag", noTag.padded(), true, "part 0: no GIF tag at 0xC0", kBatchNoTag},
        {"strip lengths", badStrips.padded(), true, "part 0: strips add up to 5 vertices, NLOOP 4",
         kBatchStripLength | kBatchStripSum},
    };
    for (const Case& c : cases) {
        ModelPart part;
        model_part_clear(part);
        const bool ok = model_packet_vif(c.data.empty() ? nullptr : c.data.data(), uint32_t(c.data.size() / 16), 0,
                                         0, 0, mprState(), part);
        EXPECT_EQ(ok, c.ok) << c.name;
        ASSERT_FALSE(part.messages.empty()) << c.name;
        EXPECT_EQ(part.messages[0], c.message) << c.name;
        if (c.problems) {
            ASSERT_FALSE(part.batches.empty()) << c.name;
            EXPECT_EQ(part.batches.back().problems & c.problems, c.problems) << c.name;
        }
    }
}

// A model set whose models walk the matrices and draw a packet of one hand-written part.
class ModelTrianglesTest : public testing::Test {
public:
    static constexpr uint32_t kSetAt = 256, kDataAt = 8192;
    void SetUp() override {
        std::memset(memory_, 0, sizeof memory_);
        rvg_game_memory_set(memory_, sizeof memory_);
    }
    void TearDown() override { rvg_game_memory_set(nullptr, uint64_t(1) << 32); }

    void* place(const std::vector<std::vector<uint8_t>>& streams, const std::vector<uint8_t>& vif) {
        modelsetbuild::Spec s;
        s.streams = streams;
        s.packets = {modelsetbuild::Packet{{0}}};
        modelsetbuild::Layout l;
        std::vector<uint8_t> bytes = modelsetbuild::build(s, 0x00500000, &l);
        std::memcpy(memory_ + kSetAt, bytes.data(), bytes.size());
        if (!relocateModelSet(memory_ + kSetAt, uint32_t(bytes.size()))) return nullptr;
        std::memcpy(memory_ + kDataAt, vif.data(), vif.size());
        // The packet's one part: its data where the test wrote it.
        uint8_t* entry = memory_ + kSetAt + l.packets[0] + 16;
        const uint32_t ref = kDataAt;
        const uint16_t quadwords = uint16_t(vif.size() / 16);
        std::memcpy(entry, &ref, 4);
        std::memcpy(entry + 4, &quadwords, 2);
        return memory_ + kSetAt;
    }

    std::vector<std::vector<float>> corners;
    alignas(64) uint8_t memory_[16384];
};

void mprCollect(void* user, const float* a, const float* b, const float* c) {
    auto* t = static_cast<ModelTrianglesTest*>(user);
    for (const float* p : {a, b, c}) t->corners.push_back({p[0], p[1], p[2]});
}

std::vector<uint8_t> mprFloats(std::vector<uint8_t> s, std::initializer_list<float> fs) {
    for (float f : fs) {
        uint8_t b[4];
        std::memcpy(b, &f, 4);
        s.insert(s.end(), b, b + 4);
    }
    return s;
}

TEST_F(ModelTrianglesTest, CornersAreMovedByTheStreamsMatricesAtTheLevelAsked) {
    MprVif v;
    mprStrip(v, 3, 4);  // one triangle: (2, 0, 1) with positions (k, 2k, 3k)
    // Model 0: translate (10, 20, 30); a level-of-detail table of two ways: level 0 draws the
    // packet in place, level 1 scales by 2 first; then model 1 (the packet, pushed and rotated
    // 90 degrees about z, popped).
    std::vector<uint8_t> s0 = mprFloats({17}, {10, 20, 30});
    s0.push_back(7);
    s0 = mprFloats(s0, {0, 0, 0, 1});
    s0.push_back(2);                      // two ways
    const size_t off = s0.size();         // offset 0 at off, offset 1 at off + 2
    s0.insert(s0.end(), {0, 0, 0, 0});
    const size_t w0 = s0.size();
    s0.insert(s0.end(), {4, 0, 8, 0});    // packet 0; jump (offset patched below)
    const size_t j = s0.size() - 1;
    const size_t w1 = s0.size();
    s0 = mprFloats(s0, {});
    s0.push_back(18);
    s0 = mprFloats(s0, {2, 2, 2});
    s0.insert(s0.end(), {4, 0});
    const size_t end = s0.size();
    s0.insert(s0.end(), {2, 1, 0});       // model 1, then the end
    s0[off] = uint8_t(w0 - off);
    s0[off + 2] = uint8_t(w1 - (off + 2));
    s0[j] = uint8_t(int(end) - int(j));
    std::vector<uint8_t> s1 = {12};
    s1 = mprFloats(s1, {});
    s1.push_back(22);
    s1 = mprFloats(s1, {90});
    s1.insert(s1.end(), {4, 0, 13, 0});
    void* set = place({s0, s1}, v.padded());
    ASSERT_NE(set, nullptr);
    struct Case {
        int level;
        float scale;
        int matrixOps;
    };
    for (const Case& c : {Case{0, 1, 2}, Case{1, 2, 3}, Case{5, 2, 3}, Case{-1, 1, 2}}) {
        corners.clear();
        int stats[4] = {};
        EXPECT_EQ(modelTriangles(set, 0, c.level, mprCollect, this, stats), 2) << c.level;
        EXPECT_EQ(stats[0], 2) << c.level;  // packets read
        EXPECT_EQ(stats[1], 2) << c.level;
        EXPECT_EQ(stats[2], c.matrixOps) << c.level;
        EXPECT_EQ(stats[3], 2) << c.level;  // models visited
        ASSERT_EQ(corners.size(), 6u);
        // Vertex 2 of the triangle (2, 0, 1) lies at (2, 4, 6): scaled, then moved.
        const float s = c.scale;
        EXPECT_NEAR(corners[0][0], 10 + 2 * s, 1e-4f) << c.level;
        EXPECT_NEAR(corners[0][1], 20 + 4 * s, 1e-4f) << c.level;
        EXPECT_NEAR(corners[0][2], 30 + 6 * s, 1e-4f) << c.level;
        // In model 1 it is also turned a quarter about z: (x, y) -> (-y, x).
        EXPECT_NEAR(corners[3][0], 10 - 4 * s, 1e-4f) << c.level;
        EXPECT_NEAR(corners[3][1], 20 + 2 * s, 1e-4f) << c.level;
        EXPECT_NEAR(corners[3][2], 30 + 6 * s, 1e-4f) << c.level;
    }
    // No set, no callback, an index past the models: nothing.
    EXPECT_EQ(modelTriangles(nullptr, 0, 0, mprCollect, this, nullptr), 0);
    EXPECT_EQ(modelTriangles(set, 0, 0, nullptr, this, nullptr), 0);
    EXPECT_EQ(modelTriangles(set, 7, 0, mprCollect, this, nullptr), 0);
}

}  // namespace
