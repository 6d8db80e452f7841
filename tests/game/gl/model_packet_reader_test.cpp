// Console model packets read without a vector unit: VIF codes written by hand (unpacks with their
// cycles, masks and row register, the GIF tag, strip lengths and vertex streams), the batches and
// triangles they give, damaged packets refused, and a model's triangles walked through its
// stream's matrices.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/gs/model_packet_reader.h"
#include "engine/rvg/exec/rvg_vu_path.h"
#include "engine/rvg/meshes/rvg_meshes.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/gl/gl_frame.h"
#include "game/gl/model_set.h"
#include "model_set_builder/model_set_builder.h"
#include "support/log_capture.h"

namespace {

using MprVif = modelsetbuild::Vif;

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

ModelReadStart mprState() {
    ModelReadStart s;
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

// The renderer's meshes of a packet in the game memory: a part read once into vertices and
// indices, read again when its data changes, and damaged parts refused with a log line.
TEST(ModelPacketMeshes, APartIsReadOnceAndDamagedPartsAreRefusedWithALogLine) {
    alignas(16) static uint8_t memory[4096];
    std::memset(memory, 0, sizeof memory);
    rvg_game_memory_set(memory, sizeof memory);
    rvg_meshes_clear();
    MprVif good;
    mprStrip(good, 4, 4);
    MprVif bad;
    bad.word(0x0F000000u);
    const std::vector<uint8_t> a = good.padded(), b = bad.padded();
    std::memcpy(memory + 1024, a.data(), a.size());
    std::memcpy(memory + 3072, b.data(), b.size());
    // The head: mode 0, flags 0, two parts; each part its data and its length in quadwords.
    const uint16_t parts = 2;
    std::memcpy(memory + 16 + 10, &parts, 2);
    const uint32_t entries[4] = {rvg_game_ref(memory + 1024), uint32_t(a.size() / 16), rvg_game_ref(memory + 3072),
                                 uint32_t(b.size() / 16)};
    std::memcpy(memory + 32, entries, sizeof entries);
    const uint32_t model = rvg_game_ref(memory + 16);

    LogCapture log;
    const Mesh* mesh = rvg_model_changed(model, 0);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->indices, (std::vector<uint32_t>{2, 0, 1, 3, 2, 1}));
    ASSERT_EQ(mesh->batches.size(), 1u);
    EXPECT_EQ(mesh->batches[0].index_count, 6u);
    EXPECT_EQ(mesh->batches[0].prim, 4u);
    ASSERT_EQ(mesh->vertices.size(), 4u);
    EXPECT_EQ(mesh->vertices[3].pos[2], 9.0f);
    EXPECT_EQ(mesh->vertices[3].rgba, 0x803C1E03u);
    ASSERT_EQ(mesh->parts.size(), 2u);
    EXPECT_EQ(mesh->parts[0].box_max[1], 6.0f);
    EXPECT_FALSE(mesh->parts[1].readable);
    EXPECT_EQ(mesh->part_batches, (std::vector<uint32_t>{0, 1, 1})) << "part 1 holds no batch";
    EXPECT_EQ(rvg_model_changed(model, 0), mesh);

    // The part's data changed in place: read again once the change is noted.
    float moved = 5.0f;
    std::memcpy(memory + 1024 + 8 + 16 * 3 + 8, &moved, 4);  // the z of vertex 3, after two codes
    EXPECT_EQ(rvg_model_changed(model, 0)->vertices[3].pos[2], 9.0f);
    rvgModelChanged(memory);
    mesh = rvg_model_changed(model, 0);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->vertices[3].pos[2], 5.0f);

    struct Case {
        const char* name;
        uint32_t model;
        int32_t part;
        const char* line;
    } cases[] = {
        {"a damaged part", model, 1, "rvg: model packet 0x00000010 part 1 is not drawn: part 1: unknown VIFcode 0F000000 at +0x0"},
        {"no such part", model, 2, "rvg: model packet 0x00000010 part 2 is not drawn: the packet has no such part"},
        {"a negative part", model, -1, "rvg: model packet 0x00000010 part -1 is not drawn: the packet has no such part"},
        {"outside the memory", 8192, 0, "rvg: model packet 0x00002000 part 0 is not drawn: its packet does not lie in the game memory"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rvg_model_changed(c.model, c.part), nullptr) << c.name;
        EXPECT_TRUE(log.contains(c.line)) << c.name << "\n" << log.text();
    }
    // A part whose data runs past the memory.
    const uint32_t long_entry[2] = {rvg_game_ref(memory + 3072), 0x100};
    std::memcpy(memory + 32 + 8, long_entry, 8);
    EXPECT_EQ(rvg_model_changed(model, 1), nullptr);
    EXPECT_TRUE(log.contains("part 1 is not drawn: its data does not lie in the game memory")) << log.text();

    // A part that changed after its packet was read is read on its own.
    const uint32_t good_entry[2] = {rvg_game_ref(memory + 1024), uint32_t(a.size() / 16)};
    std::memcpy(memory + 32 + 8, good_entry, 8);
    mesh = rvg_model_changed(model, 1);
    ASSERT_NE(mesh, nullptr);
    EXPECT_NE(rvg_model_changed(model, 0), mesh);
    EXPECT_EQ(mesh->batches.size(), 1u);

    // Both parts good when the packet is first read: one mesh, part 1's batch numbered after part
    // 0's, its indices after part 0's vertices, each vertex with its batch's number.
    rvg_meshes_clear();
    mesh = rvg_model_changed(model, 1);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(rvg_model_changed(model, 0), mesh);
    ASSERT_EQ(mesh->batches.size(), 2u);
    EXPECT_EQ(mesh->part_batches, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(mesh->batches[1].part, 1u);
    EXPECT_EQ(mesh->batches[1].first_index, 6u);
    EXPECT_EQ(mesh->indices, (std::vector<uint32_t>{2, 0, 1, 3, 2, 1, 6, 4, 5, 7, 6, 5}));
    EXPECT_EQ(mesh->batch_numbers, (std::vector<uint16_t>{0, 0, 0, 0, 1, 1, 1, 1}));
    rvg_meshes_clear();
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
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
