// The renderer's models: the content hashes against an independent model of them, the
// decode-ahead worker (queue order, busy periods, failures, a stop with jobs queued), its report,
// and the meshes kept by packet address: taken from the worker when they match what lies in the
// game memory, read by the draw otherwise, and evicted when idle.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/rvg/meshes/rvg_decode_ahead.h"
#include "engine/rvg/meshes/rvg_meshes.h"
#include "engine/rvg/meshes/rvg_model_layers.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_services.h"
#include "model_set_builder/model_set_builder.h"
#include "support/log_capture.h"

namespace {

// Values from a separate model of the hash written from its description (Python).
TEST(MeshHashes, ByteRangesHashAsTheIndependentModel) {
    std::vector<uint8_t> data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 11);
    struct Case {
        size_t length;
        uint64_t seed, hash;
    } cases[] = {
        {0, 0x1234, 0x1234},  // no bytes: the seed
        {8, 0, 0xD7CC049A00BC75F8ull},  // one word, no lanes
        {31, 0x2545F4914F6CDD1Dull, 0x398770C049150A34ull},  // three words and seven bytes
        {32, 7, 0x2391DA45E5DC0E1Aull},  // one block of the lanes
        {100, 0x51ED270B27ull, 0x3BC13A91D33B2440ull},  // three blocks, a word and four bytes
    };
    for (const Case& c : cases) EXPECT_EQ(rvg_hash64(data.data(), c.length, c.seed), c.hash) << c.length;
    // The part table's hash changes with any byte of it, and only with those.
    std::vector<uint8_t> packet(16 + 8 * 2 + 16, 0);
    packet[10] = 2;
    const uint64_t h = rvg_model_header_hash(packet.data(), 2);
    packet.back() = 9;
    EXPECT_EQ(rvg_model_header_hash(packet.data(), 2), h);
    packet[16 + 8 + 4] = 1;
    EXPECT_NE(rvg_model_header_hash(packet.data(), 2), h);
}

TEST(DecodeAhead, PrewarmValuesTurnTheWorkerOnOrOff) {
    struct Case {
        const char* value;
        bool on;
    } cases[] = {{nullptr, true}, {"1", true}, {"7", true}, {" -3", true}, {"0", false},
                 {"00", false},   {"abc", false}, {"", false}, {" +0", false}};
    for (const Case& c : cases) EXPECT_EQ(rvg_prewarm_on(c.value), c.on) << (c.value ? c.value : "unset");
}

// A job that records its run and its end.
struct Probe : rvgr::pre::Job {
    std::vector<int>* runs;
    int number;
    int* destroyed;
    std::shared_future<void> gate;
    int fails = 0;  // 1 out of memory, 2 another standard exception
    Probe(std::vector<int>* r, int n, int* d) : runs(r), number(n), destroyed(d) {}
    ~Probe() override { ++*destroyed; }
    void run() override {
        if (gate.valid()) gate.wait();
        runs->push_back(number);
        if (fails == 1) throw std::bad_alloc();
        if (fails == 2) throw std::runtime_error("a damaged copy");
    }
};

std::vector<double> g_periods;
void count_period(double ms) { g_periods.push_back(ms); }

TEST(DecodeAhead, JobsRunInOrderInOneBusyPeriodAndFailuresAreToldOnce) {
    std::vector<int> runs;
    int destroyed = 0;
    RvgDecodeAhead off;
    off.queue(std::make_unique<Probe>(&runs, 0, &destroyed));
    EXPECT_EQ(destroyed, 1);  // the worker is off: destroyed unrun
    EXPECT_TRUE(runs.empty());

    LogCapture log;
    g_periods.clear();
    RvgDecodeAhead worker;
    worker.report = count_period;
    ASSERT_TRUE(worker.start());
    std::promise<void> open;
    auto first = std::make_unique<Probe>(&runs, 1, &destroyed);
    first->gate = open.get_future().share();
    worker.queue(std::move(first));
    for (int n = 2; n <= 5; ++n) {
        auto job = std::make_unique<Probe>(&runs, n, &destroyed);
        job->fails = n == 2 || n == 3 ? 1 : n == 4 ? 2 : 0;
        worker.queue(std::move(job));
    }
    std::promise<void> done;
    struct Last : rvgr::pre::Job {
        std::promise<void>* done;
        void run() override { done->set_value(); }
    };
    auto last = std::make_unique<Last>();
    last->done = &done;
    worker.queue(std::move(last));
    open.set_value();
    done.get_future().wait();
    worker.stop();
    EXPECT_EQ(runs, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(destroyed, 6);
    EXPECT_LE(g_periods.size(), 1u);  // one period, its report possibly not reached before the stop
    std::string text = log.text();
    EXPECT_EQ(log.lines().size(), 2u) << text;
    EXPECT_TRUE(log.contains("rvg: the decoding worker ran out of memory (")) << text;
    EXPECT_TRUE(log.contains("rvg: the decoding worker's job failed (a damaged copy): dropped; the next ones quietly"))
        << text;
}

TEST(DecodeAhead, AStopWithJobsQueuedEndsAtOnceAndFreesThem) {
    std::vector<int> runs;
    int destroyed = 0;
    RvgDecodeAhead worker;
    ASSERT_TRUE(worker.start());
    std::promise<void> open;
    auto first = std::make_unique<Probe>(&runs, 1, &destroyed);
    first->gate = open.get_future().share();
    worker.queue(std::move(first));
    for (int n = 2; n <= 50; ++n) worker.queue(std::make_unique<Probe>(&runs, n, &destroyed));
    // The first job is held while the stop begins; released, it ends and the rest go unrun.
    std::thread release([&open] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        open.set_value();
    });
    worker.stop();
    release.join();
    EXPECT_FALSE(worker.running());
    EXPECT_LE(runs.size(), 1u);
    EXPECT_EQ(destroyed, 50);
    worker.queue(std::make_unique<Probe>(&runs, 51, &destroyed));  // stopped: destroyed unrun
    EXPECT_EQ(destroyed, 51);
}

TEST(DecodeAhead, TheReportWritesOnceEnoughWasDecodedAndStartsAgainFromZero) {
    rvg_meshes_clear();
    rvg_decode_ahead_counters_reset();
    LogCapture log;
    rvg_decode_ahead_note_done(kRvgAheadModels, 31, 1048576);
    rvg_decode_ahead_note_done(kRvgAheadTextures, 63, 0);
    rvg_decode_ahead_note_taken(kRvgAheadModels);
    rvg_decode_ahead_report(10);
    EXPECT_TRUE(log.lines().empty()) << log.text();
    rvg_decode_ahead_note_done(kRvgAheadModels, 1, 524288);
    rvg_decode_ahead_note_self(kRvgAheadModels);
    rvg_decode_ahead_note_self(kRvgAheadTextures);
    rvg_decode_ahead_note_taken(kRvgAheadTextures);
    rvg_decode_ahead_report(5);
    ASSERT_EQ(log.lines().size(), 2u) << log.text();
    EXPECT_EQ(log.lines()[0], "rvg: decoded ahead 32 models (1.5 MB) and 63 textures (0.0 MB) in 15 ms; since the "
                              "last line the draws took 1 models and 1 textures decoded ahead, decoded 1 models and 1 "
                              "Tex1 textures themselves");
    EXPECT_EQ(log.lines()[1].rfind("rvg: memory: ", 0), 0u);
    EXPECT_NE(log.lines()[1].find("; the caches: textures "), std::string::npos);
    log.clear();
    rvg_decode_ahead_note_done(kRvgAheadTextures, 64, 0);
    rvg_decode_ahead_report(1);
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0], "rvg: decoded ahead 0 models (0.0 MB) and 64 textures (0.0 MB) in 1 ms; since the last "
                              "line the draws took 0 models and 0 textures decoded ahead, decoded 0 models and 0 Tex1 "
                              "textures themselves");
    rvg_decode_ahead_counters_reset();
}

// --- meshes ------------------------------------------------------------------------------------

alignas(16) uint8_t g_memory[1 << 16];
// A vertex at x, y, z (its morph target one further along x), with alpha `a` and `a2`.
RvgVuVertex vertex_at(float x, float y, float z, uint32_t a, uint32_t a2, float normal) {
    RvgVuVertex v{};
    v.pos[0] = x, v.pos[1] = y, v.pos[2] = z;
    v.pos2[0] = x + 1, v.pos2[1] = y, v.pos2[2] = z;
    v.nrm[2] = normal;
    v.nrm2[0] = 0.5f;
    v.rgba = 0x00102030u | a << 24;
    v.rgba2 = 0x00102030u | a2 << 24;
    return v;
}

RvgMeshBatch batch_of(uint32_t first_vertex, uint32_t vertices, uint32_t first_index, uint32_t indices, uint16_t part) {
    RvgMeshBatch b;
    b.first_vertex = first_vertex;
    b.vertex_count = vertices;
    b.first_index = first_index;
    b.index_count = indices;
    b.part = part;
    return b;
}

// A mesh's batches: each one's box over both positions, alphas over both colours and longest
// normal from its own vertex range; a batch without vertices, or past the vertex list, keeps
// none. The part-to-batch table of batches ordered by part, none for batches out of order. The
// doubled index list of batches that cover the index list in order, none otherwise.
TEST(MeshRecords, BatchBoundsThePartTableAndTheDoubledIndices) {
    Mesh m;
    m.vertices = {vertex_at(0, 0, 0, 0x40, 0x90, 1), vertex_at(2, -1, 3, 0x80, 0x80, 2),
                  vertex_at(-5, 4, 1, 0x10, 0xF0, 0.5f), vertex_at(1, 1, 1, 0x20, 0x20, 0)};
    m.indices = {0, 1, 3, 1, 0, 3, 2, 3, 0};
    m.batches = {batch_of(0, 2, 0, 6, 0), batch_of(2, 2, 6, 3, 0), batch_of(3, 0, 9, 0, 2), batch_of(3, 2, 9, 0, 2)};
    rvg_mesh_batch_bounds(m);
    const RvgMeshBatch& b0 = m.batches[0];
    ASSERT_TRUE(b0.has_box);
    EXPECT_EQ(b0.box_min[0], 0.0f);
    EXPECT_EQ(b0.box_max[0], 3.0f);  // vertex 1's morph target
    EXPECT_EQ(b0.box_min[1], -1.0f);
    EXPECT_EQ(b0.box_max[2], 3.0f);
    EXPECT_EQ(b0.alpha_min, 0x40);
    EXPECT_EQ(b0.alpha_max, 0x90);
    EXPECT_EQ(b0.normal_length_sq, 4.0f);
    EXPECT_EQ(m.batches[1].alpha_min, 0x10);
    EXPECT_EQ(m.batches[1].alpha_max, 0xF0);
    EXPECT_EQ(m.batches[1].box_min[0], -5.0f);
    EXPECT_EQ(m.batches[1].normal_length_sq, 0.25f);  // vertex 3's second normal
    for (int k : {2, 3}) {
        SCOPED_TRACE(k == 2 ? "no vertices" : "a range past the vertex list");
        const RvgMeshBatch& b = m.batches[size_t(k)];
        EXPECT_FALSE(b.has_box);
        EXPECT_EQ(b.alpha_min, 0);
        EXPECT_EQ(b.alpha_max, 255);
        EXPECT_EQ(b.normal_length_sq, 1e30f);
    }

    rvg_mesh_part_batches(m, 3);
    EXPECT_EQ(m.part_batches, (std::vector<uint32_t>{0, 2, 2, 4}));
    uint32_t first, end;
    rvg_mesh_part_range(m, 1, &first, &end);
    EXPECT_EQ(first, end) << "part 1 has no batches";
    rvg_mesh_part_range(m, 2, &first, &end);
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(end, 4u);

    // Two batches covering indices 0..5 and 6..8 of four vertices: each batch's indices, then the
    // same plus 4.
    m.batches.resize(2);
    ASSERT_TRUE(rvg_mesh_doubles(m));
    std::vector<uint32_t> doubled;
    rvg_mesh_doubled_indices(m, doubled);
    EXPECT_EQ(doubled, (std::vector<uint32_t>{0, 1, 3, 1, 0, 3, 4, 5, 7, 5, 4, 7, 2, 3, 0, 6, 7, 4}));

    // Batches out of part order: no table, and a part's draw walks every batch.
    m.batches[0].part = 1;
    rvg_mesh_part_batches(m, 2);
    EXPECT_TRUE(m.part_batches.empty());
    rvg_mesh_part_range(m, 1, &first, &end);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(end, 2u);
    // Batches that leave indices out, or come out of order, are not doubled.
    m.batches[1].index_count = 2;
    EXPECT_FALSE(rvg_mesh_doubles(m));
    m.batches[1].index_count = 3;
    std::swap(m.batches[0], m.batches[1]);
    EXPECT_FALSE(rvg_mesh_doubles(m));
}

uint32_t g_used = 0;

uint8_t* place(const void* bytes, size_t size) {
    uint8_t* at = g_memory + g_used;
    std::memcpy(at, bytes, size);
    g_used += uint32_t((size + 15) & ~size_t(15));
    return at;
}

// A part of one Gouraud quad strip whose corners start at height y.
std::vector<uint8_t> quad_part(float y) {
    modelsetbuild::Vif v;
    v.cycle(4, 4);
    v.vectors(0, {-0.75f, y, 0, 1, -0.75f, y - 0.5f, 0, 1, 0.5f, y, 0, 1, 0.5f, y - 0.5f, 0, 1});
    v.vectors(64, {0, 0, 1, 0, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0});
    v.strips({4});
    v.tag(4, 0xC);
    return v.padded();
}

// A packet of `parts` quad parts; its address. Part `sprites` (when given) is tagged as sprites.
uint32_t place_packet(int parts, float y = 0.5f, int sprites = -1) {
    std::vector<uint32_t> head = {0, 0, uint32_t(parts) << 16, 0};
    for (int p = 0; p < parts; ++p) {
        std::vector<uint8_t> data = quad_part(y - 0.25f * float(p));
        if (p == sprites) {
            modelsetbuild::Vif v;
            v.cycle(4, 4);
            v.vectors(0, {-0.75f, y, 0, 1, -0.75f, y - 0.5f, 0, 1, 0.5f, y, 0, 1, 0.5f, y - 0.5f, 0, 1});
            v.vectors(64, {0, 0, 1, 0, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0});
            v.strips({4});
            v.tag(4, 0x6);
            data = v.padded();
        }
        head.push_back(rvg_game_ref(place(data.data(), data.size())));
        head.push_back(uint32_t(data.size() / 16));
    }
    uint8_t* at = place(head.data(), head.size() * 4);
    const uint32_t ref = rvg_game_ref(at);
    std::memcpy(at, &ref, 4);  // the packet's own address, as its relocation writes it
    return ref;
}

// Waits until every job queued so far has run.
void drain() {
    std::promise<void> done;
    struct Last : rvgr::pre::Job {
        std::promise<void>* done;
        void run() override { done->set_value(); }
    };
    auto last = std::make_unique<Last>();
    last->done = &done;
    auto ready = done.get_future();
    rvg_decode_ahead_queue(std::move(last));
    ready.wait();
}

class Meshes : public testing::Test {
protected:
    void SetUp() override {
        rvg_decode_ahead_start();
        ASSERT_TRUE(rvg_decode_ahead_running());
        drain();
        std::memset(g_memory, 0, sizeof g_memory);
        g_used = 16;
        rvg_game_memory_set(g_memory, sizeof g_memory);
        rvg_meshes_clear();
        rvg_decode_ahead_counters_reset();
    }
    void TearDown() override {
        drain();
        rvg_meshes_clear();
        rvg_decode_ahead_counters_reset();
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    }
    // The counters as the report writes them (and starts again from 0).
    std::string counts() {
        LogCapture log;
        rvg_decode_ahead_note_done(kRvgAheadTextures, 64, 0);
        rvg_decode_ahead_report(0);
        const std::string line = log.lines().empty() ? "" : log.lines()[0];
        const size_t at = line.find("the draws took ");
        return at == std::string::npos ? line : line.substr(at);
    }
};

void expect_same(const Mesh& a, const Mesh& b) {
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    EXPECT_EQ(std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(RvgVuVertex)), 0);
    EXPECT_EQ(a.indices, b.indices);
    ASSERT_EQ(a.batches.size(), b.batches.size());
    for (size_t i = 0; i < a.batches.size(); ++i) {
        EXPECT_EQ(a.batches[i].first_index, b.batches[i].first_index);
        EXPECT_EQ(a.batches[i].index_count, b.batches[i].index_count);
        EXPECT_EQ(a.batches[i].prim, b.batches[i].prim);
        EXPECT_EQ(a.batches[i].part, b.batches[i].part);
        EXPECT_EQ(a.batches[i].alpha_max, b.batches[i].alpha_max);
        EXPECT_EQ(std::memcmp(a.batches[i].box_min, b.batches[i].box_min, 12), 0);
    }
    EXPECT_EQ(a.part_batches, b.part_batches);
    ASSERT_EQ(a.parts.size(), b.parts.size());
    for (size_t i = 0; i < a.parts.size(); ++i) {
        EXPECT_EQ(a.parts[i].readable, b.parts[i].readable);
        EXPECT_EQ(std::memcmp(a.parts[i].box_min, b.parts[i].box_min, 12), 0);
        EXPECT_EQ(std::memcmp(a.parts[i].box_max, b.parts[i].box_max, 12), 0);
    }
    EXPECT_EQ(a.batch_numbers, b.batch_numbers);
    EXPECT_EQ(a.mode, b.mode);
}

TEST_F(Meshes, APacketDecodedAheadIsTakenByItsFirstDrawAndEqualsOneReadThere) {
    const uint32_t packet = place_packet(3);
    // Read by the draw: no job was made for it.
    const Mesh* read = rvg_model_changed_at(packet, 1, 0);
    ASSERT_NE(read, nullptr);
    const Mesh drawn = *read;
    // Each part's one batch keeps its part, its vertex range and the box of its corners.
    ASSERT_EQ(drawn.batches.size(), 3u);
    for (uint16_t p = 0; p < 3; ++p) {
        const RvgMeshBatch& b = drawn.batches[p];
        EXPECT_EQ(b.part, p);
        EXPECT_EQ(b.first_vertex, 4u * p);
        EXPECT_EQ(b.vertex_count, 4u);
        EXPECT_TRUE(b.has_box);
        EXPECT_EQ(b.box_min[0], -0.75f);
        EXPECT_EQ(b.box_max[0], 0.5f);
        EXPECT_EQ(b.box_max[1], 0.5f - 0.25f * float(p));
        EXPECT_EQ(b.box_min[1], -0.25f * float(p));
    }
    EXPECT_EQ(drawn.part_batches, (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(counts(), "the draws took 0 models and 0 textures decoded ahead, decoded 1 models and 0 Tex1 textures themselves");

    rvg_meshes_clear();
    rvg_model_set_loaded(g_memory + (packet));
    drain();
    EXPECT_EQ(rvg_meshes_ahead_ready(), 1u);
    const Mesh* taken = rvg_model_changed_at(packet, 2, 0);
    ASSERT_NE(taken, nullptr);
    expect_same(*taken, drawn);
    EXPECT_NE(taken->version, drawn.version);
    EXPECT_EQ(rvg_meshes_ahead_ready(), 0u);
    EXPECT_EQ(rvg_model_changed_at(packet, 0, 0), taken);  // the other parts are in the same mesh
    EXPECT_EQ(rvg_meshes_bytes(), 72u * 12 + 4 * 18);
    EXPECT_EQ(counts(), "the draws took 1 models and 0 textures decoded ahead, decoded 0 models and 0 Tex1 textures themselves");
}

// A batch whose tag names no triangles keeps the reader's problem bit and no indices: it is not
// drawn, and the parts around it are.
TEST_F(Meshes, ABatchOfNoTrianglesKeepsItsProblemAndNoIndices) {
    const uint32_t packet = place_packet(3, 0.5f, 1);
    const Mesh* mesh = rvg_model_changed_at(packet, 0, 0);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->batches.size(), 3u);
    EXPECT_EQ(mesh->batches[1].flags & kRvgBatchNotDrawn, 0x20u);
    EXPECT_EQ(mesh->batches[1].index_count, 0u);
    EXPECT_TRUE(mesh->batches[1].has_box) << "its vertices are read";
    for (int p : {0, 2}) {
        EXPECT_EQ(mesh->batches[size_t(p)].flags & kRvgBatchNotDrawn, 0u);
        EXPECT_EQ(mesh->batches[size_t(p)].index_count, 6u);
    }
}

TEST_F(Meshes, ResultsThatNoLongerMatchTheirPacketAreRefusedAndLateOnesDropped) {
    const uint32_t packet = place_packet(1);
    uint8_t* at = g_memory + packet;
    const Mesh* mesh = rvg_model_changed_at(packet, 0, 0);
    ASSERT_NE(mesh, nullptr);
    const Mesh before = *mesh;

    // Loaded again, then its data rewritten before its draw: the result is refused, the draw reads.
    rvg_model_set_loaded(at);
    drain();
    uint32_t part_data;
    std::memcpy(&part_data, at + 16, 4);
    float moved = 0.25f;
    std::memcpy(g_memory + part_data + 12, &moved, 4);  // vertex 0's y, after two codes
    mesh = rvg_model_changed_at(packet, 0, 0);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->vertices[0].pos[1], 0.25f);
    EXPECT_NE(before.vertices[0].pos[1], 0.25f);
    EXPECT_EQ(rvg_meshes_ahead_ready(), 0u);

    // Moved (its own address in the part table changed): refused as well.
    rvg_model_set_loaded(at);
    drain();
    const uint32_t elsewhere = packet + 0x100;
    std::memcpy(at, &elsewhere, 4);
    mesh = rvg_model_changed_at(packet, 0, 0);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(counts(), "the draws took 0 models and 0 textures decoded ahead, decoded 1 models and 0 Tex1 textures themselves");

    // A draw before the job ran reads the mesh itself; the late result is thrown away.
    std::promise<void> open;
    struct Gate : rvgr::pre::Job {
        std::shared_future<void> gate;
        void run() override { gate.wait(); }
    };
    auto gate = std::make_unique<Gate>();
    gate->gate = open.get_future().share();
    rvg_decode_ahead_queue(std::move(gate));
    rvg_model_set_loaded(at);
    EXPECT_NE(rvg_model_changed_at(packet, 0, 0), nullptr);
    open.set_value();
    drain();
    EXPECT_EQ(rvg_meshes_ahead_ready(), 0u);

    // Loaded twice before its draw: the second result replaces the first and is taken.
    rvg_model_set_loaded(at);
    rvg_model_set_loaded(at);
    drain();
    EXPECT_EQ(rvg_meshes_ahead_ready(), 1u);
    EXPECT_NE(rvg_model_changed_at(packet, 0, 0), nullptr);
    EXPECT_EQ(rvg_meshes_ahead_ready(), 0u);
    EXPECT_EQ(counts(), "the draws took 1 models and 0 textures decoded ahead, decoded 0 models and 0 Tex1 textures themselves");
}

TEST_F(Meshes, AModelSetsOverlayPacketsAreReadFromTheGameMemoryAndLoseTheirLayerWhenLoadedAgain) {
    const uint32_t base = place_packet(2), same = place_packet(2), other = place_packet(2, -3.0f);
    uint32_t broken = place_packet(1);
    const uint32_t nowhere = 0x7FFFFFF0u;
    std::memcpy(g_memory + broken + 16, &nowhere, 4);  // its part's data lies outside the memory
    const uint32_t set[] = {base, other, same, broken};
    LogCapture log;
    rvg_model_set(set, 4);
    EXPECT_EQ(rvg_model_layer(base), 0u);
    EXPECT_EQ(rvg_model_layer(other), 0u);
    EXPECT_EQ(rvg_model_layer(same), 1u);
    EXPECT_EQ(rvg_model_layer(broken), 0u);
    ASSERT_EQ(log.lines().size(), 1u);  // the summary only: the broken packet is not told of
    EXPECT_NE(log.lines()[0].find(": 2 (layer 1, 4/4)"), std::string::npos) << log.lines()[0];
    rvg_model_set_loaded(g_memory + same);
    EXPECT_EQ(rvg_model_layer(same), 0u);
}

// Runs frames until the next 64th, each starting at `now`.
void to_upkeep(double now, uint32_t budget = kRvgMeshBudget) {
    for (int i = 0; i < 64; ++i) rvg_meshes_frame(now, budget);
}

TEST_F(Meshes, IdleMeshesAreEvictedOldestFirstWhileOverBudgetAndDroppedAfterTenMinutes) {
    const uint32_t a = place_packet(1), b = place_packet(1), c = place_packet(1), d = place_packet(1);
    const uint32_t one = 72 * 4 + 4 * 6;
    ASSERT_NE(rvg_model_changed_at(b, 0, 100), nullptr);  // drawn first
    ASSERT_NE(rvg_model_changed_at(a, 0, 100), nullptr);  // same time, lower address
    ASSERT_NE(rvg_model_changed_at(c, 0, 102), nullptr);
    ASSERT_NE(rvg_model_changed_at(d, 0, 106), nullptr);  // within 5 s of the upkeep
    EXPECT_EQ(rvg_meshes_bytes(), 4 * one);
    const uint32_t b_read = rvg_model_changed_at(b, 0, 100)->version, c_read = rvg_model_changed_at(c, 0, 102)->version;
    // Within the budget nothing goes.
    to_upkeep(110, 4 * one);
    EXPECT_EQ(rvg_meshes_count(), 4u);
    // Over it: the longest idle go first, ties by address, until the total is within it.
    to_upkeep(110, 3 * one);
    EXPECT_EQ(rvg_meshes_count(), 3u);
    EXPECT_EQ(rvg_model_changed_at(b, 0, 100)->version, b_read);  // a went, b stayed
    to_upkeep(110, 2 * one + 1);
    EXPECT_EQ(rvg_meshes_count(), 2u);
    EXPECT_EQ(rvg_meshes_bytes(), 2 * one);
    EXPECT_EQ(rvg_model_changed_at(c, 0, 110)->version, c_read);  // c and d were kept
    ASSERT_NE(rvg_model_changed_at(d, 0, 110), nullptr);
    EXPECT_EQ(rvg_meshes_count(), 2u);
    // Recently drawn meshes stay even far over budget.
    to_upkeep(112, 1);
    EXPECT_EQ(rvg_meshes_count(), 2u);
    // Not drawn for more than 600 s: dropped whatever the total.
    ASSERT_NE(rvg_model_changed_at(a, 0, 500), nullptr);
    to_upkeep(711);
    EXPECT_EQ(rvg_meshes_count(), 1u);
    EXPECT_EQ(rvg_meshes_bytes(), one);
}

// Packets read over memory the game gave to something else: noise whose part table claims 40
// parts (in the game, tens of thousands), each part's data outside the game memory. Each packet's
// refusals are logged for its first 8 parts and then once for the rest, the first 64 packets
// alone and then once for all the others; drawn again, nothing more. A line a part and packet was
// a flood that held the renderer for minutes.
TEST_F(Meshes, RefusalsAreLoggedForAFewPartsOfAFewPacketsAndThenOnce) {
    std::vector<uint32_t> noise;
    // Each pair a part entry (its data far past the memory, 4 quadwords); as a packet's head, its
    // third word claims 0x28 parts.
    for (int i = 0; i < 256; ++i) noise.insert(noise.end(), {0x00280010u, 0xFFFF0004u});
    const uint32_t region = rvg_game_ref(place(noise.data(), noise.size() * 4));
    LogCapture log;
    for (int frame = 0; frame < 2; ++frame) {
        for (uint32_t packet = 0; packet < 70; ++packet)
            EXPECT_EQ(rvg_model_changed_at(region + 16 * packet, 0, 0), nullptr) << packet;
    }
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 64u * 9 + 1) << log.text();
    char line[160];
    for (int part = 0; part < 8; ++part) {
        std::snprintf(line, sizeof line, "rvg: model packet 0x%08X part %d is not drawn: its data does not lie in the game memory",
                      region, part);
        EXPECT_EQ(lines[size_t(part)], line);
    }
    std::snprintf(line, sizeof line, "rvg: model packet 0x%08X: more of its parts are not drawn: not logged further", region);
    EXPECT_EQ(lines[8], line);
    std::snprintf(line, sizeof line, "rvg: model packet 0x%08X part 0 is not drawn: its data does not lie in the game memory",
                  region + 16 * 63);
    EXPECT_EQ(lines[63 * 9], line);
    EXPECT_EQ(lines.back(), "rvg: more model packets are not drawn: not logged further");
    // Forgotten with the meshes: logged again.
    rvg_meshes_clear();
    LogCapture again;
    EXPECT_EQ(rvg_model_changed_at(region, 0, 0), nullptr);
    EXPECT_EQ(again.lines().size(), 9u) << again.text();
}

TEST_F(Meshes, AResultLeftWaitingIsDroppedAfterTenMinutes) {
    const uint32_t packet = place_packet(1);
    rvg_model_set_loaded(g_memory + packet);
    drain();
    EXPECT_EQ(rvg_meshes_ahead_ready(), 1u);
    to_upkeep(rvg_decode_ahead_now() + 590);
    EXPECT_EQ(rvg_meshes_ahead_ready(), 1u);
    to_upkeep(rvg_decode_ahead_now() + 601);
    EXPECT_EQ(rvg_meshes_ahead_ready(), 0u);
}

}  // namespace
