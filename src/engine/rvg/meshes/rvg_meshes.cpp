#include "engine/rvg/meshes/rvg_meshes.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "base/log/log.h"
#include "engine/gs/model_packet_reader.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/exec/rvg_exec_services.h"
#include "engine/rvg/meshes/rvg_decode_ahead.h"
#include "engine/rvg/meshes/rvg_model_layers.h"
#include "engine/rvg/record/rvg_services.h"
#include "engine/rvg/record/rvg_util.h"

uint64_t rvg_hash64(const void* data, size_t length, uint64_t seed) {
    constexpr uint64_t c1 = 0xFF51AFD7ED558CCDull, c2 = 0xC4CEB9FE1A85EC53ull;
    const auto* p = static_cast<const uint8_t*>(data);
    auto word = [&p] {
        uint64_t w;
        std::memcpy(&w, p, 8);
        p += 8;
        return w;
    };
    uint64_t h = seed;
    if (length >= 32) {
        uint64_t a = seed ^ 0x9E3779B97F4A7C15ull, b = seed + 0xC2B2AE3D27D4EB4Full;
        uint64_t c = seed ^ 0x165667B19E3779F9ull, d = seed + 0xD82B14D0E9A9983Bull;
        for (; length >= 32; length -= 32) {
            a = (a ^ word()) * c1;
            b = (b ^ word()) * c2;
            c = (c ^ word()) * c1;
            d = (d ^ word()) * c2;
            a ^= a >> 29;
            b ^= b >> 31;
            c ^= c >> 29;
            d ^= d >> 31;
        }
        h = a ^ 3 * b ^ 5 * c ^ 7 * d;
    }
    for (; length >= 8; length -= 8) {
        h = (h ^ word()) * c1;
        h ^= h >> 31;
    }
    for (; length > 0; --length) h = (h ^ *p++) * 0x100000001B3ull;
    return h;
}

uint64_t rvg_model_header_hash(const uint8_t* packet, uint16_t parts) {
    return rvg_hash64(packet, 16 + 8 * size_t(parts), 0x00000051ED270B27ull);
}

void rvg_mesh_batch_bounds(Mesh& mesh) {
    for (RvgMeshBatch& b : mesh.batches) {
        b.has_box = false;
        b.alpha_min = 0;
        b.alpha_max = 255;
        b.normal_length_sq = 1e30f;
        if (b.vertex_count == 0 || uint64_t(b.first_vertex) + b.vertex_count > mesh.vertices.size()) continue;
        const RvgVuVertex* v = mesh.vertices.data() + b.first_vertex;
        int32_t low, high;
        rvg_batch_extent(v, b.vertex_count, b.box_min, b.box_max, &low, &high, &b.normal_length_sq);
        b.alpha_min = uint8_t(low);
        b.alpha_max = uint8_t(high);
        b.has_box = true;
    }
}

void rvg_mesh_part_batches(Mesh& mesh, uint32_t parts) {
    mesh.part_batches.assign(size_t(parts) + 1, 0);
    const uint32_t batches = uint32_t(mesh.batches.size());
    uint32_t i = 0;
    for (uint32_t j = 0; j <= parts; ++j) {
        while (i < batches && mesh.batches[i].part < j) ++i;
        mesh.part_batches[j] = i;
    }
    for (uint32_t k = 1; k < batches; ++k) {
        if (mesh.batches[k].part < mesh.batches[k - 1].part) {
            mesh.part_batches.clear();
            return;
        }
    }
}

void rvg_mesh_part_range(const Mesh& mesh, int32_t part, uint32_t* first, uint32_t* end) {
    if (part >= 0 && size_t(part) + 1 < mesh.part_batches.size()) {
        *first = mesh.part_batches[size_t(part)];
        *end = mesh.part_batches[size_t(part) + 1];
    } else {
        *first = 0;
        *end = uint32_t(mesh.batches.size());
    }
}

bool rvg_mesh_doubles(const Mesh& mesh) {
    if (mesh.vertices.empty() || mesh.indices.empty() || mesh.batches.empty()) return false;
    uint64_t sum = 0;
    for (const RvgMeshBatch& b : mesh.batches) {
        if (b.first_index != sum) return false;
        sum += b.index_count;
    }
    return sum == mesh.indices.size();
}

void rvg_mesh_doubled_indices(const Mesh& mesh, std::vector<uint32_t>& out) {
    out.clear();
    out.reserve(mesh.indices.size() * 2);
    const uint32_t v = uint32_t(mesh.vertices.size());
    for (const RvgMeshBatch& b : mesh.batches) {
        const uint32_t* first = mesh.indices.data() + b.first_index;
        out.insert(out.end(), first, first + b.index_count);
        for (uint32_t i = 0; i < b.index_count; ++i) out.push_back(first[i] + v);
    }
}

namespace {

// Of the kept meshes; read by the decode-ahead report on its thread.
std::atomic<uint32_t> g_bytes{0};


constexpr uint32_t kPacketHead = 16, kPartEntry = 8;

uint64_t data_hash(const uint8_t* p, size_t n) { return rvg_hash64(p, n, kRvgModelDataSeed); }

// Advanced whenever the game notes a model set loaded, relocated or changed in place: a kept
// mesh of an older generation is checked against its data before it is used again.
std::atomic<uint32_t> g_mesh_generation{1};

// Where a part's data lay when its packet was read.
struct PartPlace {
    const uint8_t* data = nullptr;
    uint32_t quadwords = 0;
    uint16_t high = 0;
    bool operator==(const PartPlace& o) const {
        return data == o.data && quadwords == o.quadwords && high == o.high;
    }
};
// A packet's mesh with, for each part, where its data lay, its hash and the generation in which
// it was last found unchanged (each part is checked on its own: a packet of many parts is not
// hashed whole for each of them).
struct KeptMesh {
    std::vector<PartPlace> places;
    std::vector<uint64_t> hashes;
    std::vector<uint32_t> generations;
    std::vector<uint8_t> loose;  // parts changed since: each read into a mesh of its own
    uint8_t mode = 0;
    Mesh mesh;
    double drawn = 0;     // the start of the frame that last drew it (seconds)
    uint32_t bytes = 0;   // counted in the total
};
std::unordered_map<uint32_t, KeptMesh> g_meshes;
std::atomic<uint32_t> g_versions{0};
// Parts whose data changed after their packet was read (parts the game rewrites as it draws):
// each is read again on its own, not its whole packet with it.
std::unordered_map<uint64_t, KeptMesh> g_loose;

// The mesh's size counted anew in the total.
void account(KeptMesh& k) {
    const uint32_t bytes = uint32_t(72 * k.mesh.vertices.size() + 4 * k.mesh.indices.size());
    g_bytes += bytes - k.bytes;
    k.bytes = bytes;
}

// The refusals logged: once a packet, part and reason, at most kRefusedParts of them a packet and
// kRefusedPackets packets in all, each limit told once when it is reached. A packet read over
// memory the game reused has a part table of noise, which can claim tens of thousands of parts:
// a line a part made a flood whose writes alone held the executor for minutes.
constexpr size_t kRefusedParts = 8, kRefusedPackets = 64;
struct Refusals {
    std::vector<uint64_t> parts;  // part and reason of each line logged
    bool more_told = false;
};
std::mutex g_refused_lock;
std::unordered_map<uint32_t, Refusals> g_refused;
bool g_refused_more_told = false;

void refuse(uint32_t model, int32_t part, const char* why) {
    const uint64_t key = uint64_t(uint32_t(part)) << 32 |
                         uint32_t(data_hash(reinterpret_cast<const uint8_t*>(why), std::strlen(why)));
    std::lock_guard<std::mutex> lock(g_refused_lock);
    auto it = g_refused.find(model);
    if (it == g_refused.end()) {
        if (g_refused.size() >= kRefusedPackets) {
            if (!g_refused_more_told) log_printf("rvg: more model packets are not drawn: not logged further");
            g_refused_more_told = true;
            return;
        }
        it = g_refused.emplace(model, Refusals{}).first;
    }
    Refusals& r = it->second;
    if (std::find(r.parts.begin(), r.parts.end(), key) != r.parts.end()) return;
    if (r.parts.size() >= kRefusedParts) {
        if (!r.more_told) log_printf("rvg: model packet 0x%08X: more of its parts are not drawn: not logged further", unsigned(model));
        r.more_told = true;
        return;
    }
    r.parts.push_back(key);
    log_printf("rvg: model packet 0x%08X part %d is not drawn: %s", unsigned(model), int(part), why);
}

// Where the packet's part `part` lies; no data (logged) when its entry or data does not lie in
// the game memory.
PartPlace part_place(uint32_t model, int32_t part) {
    PartPlace place;
    const uint8_t* entry = rvg_game_ptr(model + kPacketHead + kPartEntry * uint32_t(part), kPartEntry);
    if (!entry) {
        refuse(model, part, "its part entry does not lie in the game memory");
        return place;
    }
    uint32_t ref, word;
    std::memcpy(&ref, entry, 4);
    std::memcpy(&word, entry + 4, 4);
    place.quadwords = word & 0xFFFF;
    place.high = uint16_t(word >> 16);
    place.data = place.quadwords && ref ? rvg_game_ptr(ref, place.quadwords * 16) : nullptr;
    if (!place.data) refuse(model, part, "its data does not lie in the game memory");
    return place;
}

uint64_t place_hash(const PartPlace& p) { return p.data ? data_hash(p.data, size_t(p.quadwords) * 16) : 0; }

// Reads part `part`'s packet data onto the end of the mesh; false (logged) when it cannot be
// read whole (the mesh is then as it was).
bool read_part(uint32_t model, int32_t part, const PartPlace& place, uint8_t mode, Mesh& m, bool tell = true) {
    ModelPart read;
    ModelReadStart state;
    state.mask = 0xC0C0C0C0u;
    if (!model_packet_vif(place.data, place.quadwords, place.high, uint16_t(part), mode, state, read)) {
        if (tell) refuse(model, part, read.messages.empty() ? "its codes could not be read" : read.messages.back().c_str());
        return false;
    }
    RvgMeshPart& p = m.parts[size_t(part)];
    const uint32_t base = uint32_t(m.vertices.size());
    m.vertices.resize(base + read.vertices.size());
    static_assert(sizeof(ModelPartVertex) == sizeof(RvgVuVertex));
    if (!read.vertices.empty()) std::memcpy(&m.vertices[base], read.vertices.data(), read.vertices.size() * 72);
    m.reader_flags |= read.content;
    p.readable = true;
    // Every batch keeps its number; one whose indices do not lie in the part's vertices keeps none.
    for (const ModelPartBatch& b : read.batches) {
        bool whole = b.indexCount >= 3 && uint64_t(b.firstIndex) + b.indexCount <= read.indices.size();
        for (uint32_t i = 0; whole && i < b.indexCount; ++i) whole = read.indices[b.firstIndex + i] < read.vertices.size();
        RvgMeshBatch batch;
        batch.first_vertex = base + b.firstVertex;
        batch.vertex_count = uint64_t(b.firstVertex) + b.vertexCount <= read.vertices.size() ? b.vertexCount : 0;
        batch.first_index = uint32_t(m.indices.size());
        batch.index_count = whole ? b.indexCount : 0;
        batch.prim = b.prim;
        batch.part = uint16_t(part);
        batch.flags = b.problems;
        m.batches.push_back(batch);
        for (uint32_t i = 0; whole && i < b.indexCount; ++i) m.indices.push_back(read.indices[b.firstIndex + i] + base);
    }
    rvg_part_bounds_box(m.vertices.data() + base, uint32_t(read.vertices.size()), p.box_min, p.box_max);
    return true;
}

// Each vertex's batch number, when every vertex serves one batch.
void number_vertices(Mesh& m) {
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    std::vector<uint32_t> numbers(m.vertices.size(), kNone);
    if (m.batches.size() > 65536) return;
    for (uint32_t b = 0; b < m.batches.size(); ++b) {
        const RvgMeshBatch& batch = m.batches[b];
        for (uint32_t i = 0; i < batch.index_count; ++i) {
            uint32_t& n = numbers[m.indices[batch.first_index + i]];
            if (n != kNone && n != b) return;
            n = b;
        }
    }
    m.batch_numbers.resize(numbers.size());
    for (size_t v = 0; v < numbers.size(); ++v) m.batch_numbers[v] = uint16_t(numbers[v] == kNone ? 0 : numbers[v]);
}

// Reads every part of the packet into the kept mesh, or part `only` alone.
void rvg_mesh_build(uint32_t model, KeptMesh& k, int32_t only) {
    Mesh& m = k.mesh;
    m = Mesh{};
    m.version = g_versions.fetch_add(1, std::memory_order_relaxed) + 1;
    m.mode = k.mode;
    m.parts.resize(k.places.size());
    for (size_t p = 0; p < k.places.size(); ++p) {
        if (k.places[p].data && (only < 0 || int32_t(p) == only)) read_part(model, int32_t(p), k.places[p], k.mode, m);
    }
    rvg_mesh_batch_bounds(m);
    rvg_mesh_part_batches(m, uint32_t(k.places.size()));
    number_vertices(m);
}

// The kept mesh of part `at` when its data still lies where it lay and (after a change was
// noted) is as it was; else null.
const Mesh* kept(KeptMesh& k, uint16_t parts, uint8_t mode, size_t at, const PartPlace& place, uint32_t generation,
                    bool* known) {
    *known = false;
    if (k.places.size() != parts || k.mode != mode || !(k.places[at] == place)) return nullptr;
    if (k.generations[at] != generation && place_hash(place) == k.hashes[at]) k.generations[at] = generation;
    if (k.generations[at] != generation) return nullptr;
    *known = true;
    return k.mesh.parts[at].readable ? &k.mesh : nullptr;
}


// --- meshes decoded ahead ---------------------------------------------------------------------

// A mesh the worker read from a copy of its packet, with the hashes of what it was read from.
struct MeshResult {
    uint64_t header_hash = 0;
    std::vector<uint64_t> hashes;  // each part's data, 0 for a part without data
    double made_at = 0;
    Mesh mesh;
};

// The results waiting for their packet's draw, and the packets whose draw read the mesh itself
// while none waited (a result that comes later for the same part table is thrown away).
std::mutex g_results_lock;
std::unordered_map<uint32_t, std::unique_ptr<MeshResult>> g_ready;
std::atomic<uint32_t> g_ready_count{0};
std::unordered_map<uint32_t, uint64_t> g_self_built;
constexpr size_t kMostSelfBuilt = 4096;

// A copy of a packet's part table and its parts' data, read on the worker.
class MeshJob final : public rvgr::pre::Job {
public:
    uint32_t packet = 0;
    uint64_t header_hash = 0;
    uint8_t mode = 0;
    std::vector<PartPlace> places;  // each part's length and value, its data null
    std::vector<size_t> offsets;    // each part's data in `data`; kNoData for none
    std::vector<uint8_t> data;
    static constexpr size_t kNoData = ~size_t(0);

    void run() override;
};

// Reads the copy into a mesh and hands it over (or throws it away when its packet's draw read
// the mesh itself meanwhile).
void MeshJob::run() {
    auto result = std::make_unique<MeshResult>();
    KeptMesh k;
    k.mode = mode;
    k.places = places;
    result->hashes.assign(places.size(), 0);
    for (size_t p = 0; p < places.size(); ++p) {
        k.places[p].data = offsets[p] == kNoData ? nullptr : data.data() + offsets[p];
        result->hashes[p] = place_hash(k.places[p]);
    }
    rvg_mesh_build(packet, k, -1);
    result->mesh = std::move(k.mesh);
    result->header_hash = header_hash;
    result->made_at = rvg_decode_ahead_now();
    const Mesh& m = result->mesh;
    rvg_decode_ahead_note_done(kRvgAheadModels, 1, 72ull * m.vertices.size() + 4ull * m.indices.size());
    std::unique_ptr<MeshResult> dropped;
    {
        std::lock_guard<std::mutex> lock(g_results_lock);
        auto self = g_self_built.find(packet);
        if (self != g_self_built.end() && self->second == header_hash) {
            g_self_built.erase(self);
            dropped = std::move(result);
        } else {
            dropped = std::move(g_ready[packet]);
            g_ready[packet] = std::move(result);
            g_ready_count.store(uint32_t(g_ready.size()), std::memory_order_release);
        }
    }
}

// Moves the packet's mesh decoded ahead into `k` when it was read from exactly the part table
// and data that lie there now (k's places and hashes are the live ones).
bool rvg_mesh_take_ahead(uint32_t model, uint16_t parts, KeptMesh& k) {
    if (!rvg_decode_ahead_running()) return false;
    const uint8_t* table = rvg_game_ptr(model, 16 + 8 * uint32_t(parts));
    const uint64_t header = table ? rvg_model_header_hash(table, parts) : 0;
    std::unique_ptr<MeshResult> result;
    {
        std::lock_guard<std::mutex> lock(g_results_lock);
        auto ready = g_ready_count.load(std::memory_order_acquire) ? g_ready.find(model) : g_ready.end();
        if (ready != g_ready.end()) {
            result = std::move(ready->second);
            g_ready.erase(ready);
            g_ready_count.store(uint32_t(g_ready.size()), std::memory_order_release);
        } else {
            if (g_self_built.size() > kMostSelfBuilt) g_self_built.clear();
            g_self_built[model] = header;
        }
    }
    if (!result || !table || result->header_hash != header || result->hashes != k.hashes) return false;
    const uint32_t version = g_versions.fetch_add(1, std::memory_order_relaxed) + 1;
    k.mesh = std::move(result->mesh);
    k.mesh.version = version;
    rvg_decode_ahead_note_taken(kRvgAheadModels);
    return true;
}

// --- the touched packets ----------------------------------------------------------------------

std::mutex g_touched_lock;
std::vector<uint32_t> g_touched;
std::atomic<bool> g_touched_pending{false};

// Packets the game loaded again since the last lookup: each is read whole at its next draw.
void rvg_meshes_apply_touched() {
    std::vector<uint32_t> touched;
    {
        std::lock_guard<std::mutex> lock(g_touched_lock);
        touched.swap(g_touched);
        g_touched_pending.store(false, std::memory_order_release);
    }
    for (uint32_t model : touched) {
        auto it = g_meshes.find(model);
        if (it == g_meshes.end()) continue;
        for (size_t p = 0; p < it->second.places.size(); ++p) {
            auto loose = g_loose.find(uint64_t(model) << 32 | uint32_t(p));
            if (loose != g_loose.end()) {
                g_bytes -= loose->second.bytes;
                g_loose.erase(loose);
            }
        }
        // Kept as a mesh that was read (its next read is no first one), with no places.
        it->second.places.clear();
    }
}

// Reads the packet's parts (or part `only` alone) into a kept mesh.
const Mesh* read_kept(uint32_t model, KeptMesh& k, uint16_t parts, uint8_t mode, size_t at,
                         const PartPlace& place, uint32_t generation, int32_t only) {
    k.places.assign(parts, PartPlace{});
    k.hashes.assign(parts, 0);
    k.loose.assign(parts, 0);
    for (uint16_t p = 0; p < parts; ++p) {
        if (only >= 0 && p != only) continue;
        k.places[p] = p == at ? place : part_place(model, int32_t(p));
        k.hashes[p] = place_hash(k.places[p]);
    }
    k.generations.assign(parts, generation);
    const bool first = k.mesh.version == 0;
    k.mode = mode;
    if (only >= 0 || !rvg_mesh_take_ahead(model, parts, k)) {
        if (only < 0 && first && rvg_decode_ahead_running()) rvg_decode_ahead_note_self(kRvgAheadModels);
        rvg_mesh_build(model, k, only);
    }
    account(k);
    return k.mesh.parts[at].readable ? &k.mesh : nullptr;
}

}  // namespace

const Mesh* rvg_model_changed(uint32_t model, int32_t part) {
    return rvg_model_changed_at(model, part, rvg_exec_frame().clock);
}

const Mesh* rvg_model_changed_at(uint32_t model, int32_t part, double now) {
    if (g_touched_pending.load(std::memory_order_acquire)) rvg_meshes_apply_touched();
    const uint8_t* head = model ? rvg_game_ptr(model, kPacketHead) : nullptr;
    if (!head) {
        refuse(model, part, "its packet does not lie in the game memory");
        return nullptr;
    }
    uint16_t parts;
    std::memcpy(&parts, head + 10, 2);
    if (part < 0 || part >= int32_t(parts)) {
        refuse(model, part, "the packet has no such part");
        return nullptr;
    }
    KeptMesh& k = g_meshes[model];
    k.drawn = now;
    const uint32_t generation = g_mesh_generation.load(std::memory_order_acquire);
    const size_t at = size_t(part);
    const PartPlace place = part_place(model, part);
    const uint8_t mode = head[8];
    bool known = false;
    const bool same_packet = k.places.size() == parts && k.mode == mode;
    if (!same_packet || !k.loose[at]) {
        const Mesh* mesh = kept(k, parts, mode, at, place, generation, &known);
        if (known) return mesh;
        if (!same_packet || k.places.empty()) return read_kept(model, k, parts, mode, at, place, generation, -1);
        k.loose[at] = 1;
    }
    KeptMesh& alone = g_loose[uint64_t(model) << 32 | uint32_t(part)];
    alone.drawn = now;
    const Mesh* mesh = kept(alone, parts, mode, at, place, generation, &known);
    return known ? mesh : read_kept(model, alone, parts, mode, at, place, generation, part);
}

void rvg_meshes_clear() {
    {
        std::lock_guard<std::mutex> lock(g_refused_lock);
        g_refused.clear();
        g_refused_more_told = false;
    }
    g_meshes.clear();
    g_loose.clear();
    g_bytes = 0;
    {
        std::lock_guard<std::mutex> lock(g_touched_lock);
        g_touched.clear();
        g_touched_pending = false;
    }
    std::lock_guard<std::mutex> lock(g_results_lock);
    g_ready.clear();
    g_ready_count = 0;
    g_self_built.clear();
}

uint32_t rvg_meshes_bytes() { return g_bytes; }
uint32_t rvg_meshes_count() { return uint32_t(g_meshes.size() + g_loose.size()); }
uint32_t rvg_meshes_ahead_ready() { return g_ready_count.load(std::memory_order_acquire); }

void rvg_mesh_results_expire(double now) {
    if (!g_ready_count.load(std::memory_order_acquire)) return;
    std::vector<std::unique_ptr<MeshResult>> expired;
    std::lock_guard<std::mutex> lock(g_results_lock);
    for (auto it = g_ready.begin(); it != g_ready.end();) {
        if (now > it->second->made_at + 600) {
            expired.push_back(std::move(it->second));
            it = g_ready.erase(it);
        } else {
            ++it;
        }
    }
    g_ready_count.store(uint32_t(g_ready.size()), std::memory_order_release);
}

void rvg_meshes_frame(double now, uint32_t budget) {
    static uint64_t frame = 1;
    if (++frame % 64 != 0) return;
    rvg_mesh_results_expire(now);
    struct Idle {
        double drawn;
        uint64_t key;  // the packet's address, or (address, part) of a part read alone
        bool loose;
    };
    std::vector<Idle> idle;
    auto sweep = [&](auto& map, bool loose) {
        for (auto it = map.begin(); it != map.end();) {
            if (now > it->second.drawn + 600) {
                g_bytes -= it->second.bytes;
                it = map.erase(it);
                continue;
            }
            if (now > it->second.drawn + 5) idle.push_back({it->second.drawn, uint64_t(it->first), loose});
            ++it;
        }
    };
    sweep(g_meshes, false);
    sweep(g_loose, true);
    if (g_bytes <= budget) return;
    std::sort(idle.begin(), idle.end(), [](const Idle& a, const Idle& b) {
        if (a.drawn != b.drawn) return a.drawn < b.drawn;
        const uint64_t ka = a.loose ? a.key >> 32 : a.key, kb = b.loose ? b.key >> 32 : b.key;
        return ka != kb ? ka < kb : a.key < b.key;
    });
    for (const Idle& i : idle) {
        if (g_bytes <= budget) break;
        if (i.loose) {
            auto it = g_loose.find(i.key);
            g_bytes -= it->second.bytes;
            g_loose.erase(it);
        } else {
            auto it = g_meshes.find(uint32_t(i.key));
            g_bytes -= it->second.bytes;
            g_meshes.erase(it);
        }
    }
}

void rvg_models_frame() { rvg_meshes_frame(rvg_exec_frame().clock); }

void rvg_model_packet_touched(uint32_t model) {
    std::lock_guard<std::mutex> lock(g_touched_lock);
    g_touched.push_back(model);
    g_touched_pending.store(true, std::memory_order_release);
}

void rvg_model_packet_loaded(const void* packet) {
    const uint32_t model = rvg_game_ref(packet);
    if (!model) return;
    rvg_model_packet_touched(model);
    rvg_model_layer_drop(model);
    if (!rvg_decode_ahead_running()) return;
    const uint8_t* head = rvg_game_ptr(model, kPacketHead);
    if (!head) return;
    uint16_t parts;
    std::memcpy(&parts, head + 10, 2);
    const uint8_t* table = rvg_game_ptr(model, kPacketHead + kPartEntry * uint32_t(parts));
    if (!table) return;
    auto job = std::make_unique<MeshJob>();
    job->packet = model;
    job->header_hash = rvg_model_header_hash(table, parts);
    job->mode = head[8];
    job->places.resize(parts);
    job->offsets.assign(parts, MeshJob::kNoData);
    // The copy: each part's data back to back (a part whose data does not lie in the game memory
    // has none, as at a draw).
    size_t total = 0;
    std::vector<const uint8_t*> sources(parts, nullptr);
    for (uint16_t p = 0; p < parts; ++p) {
        uint32_t ref, word;
        std::memcpy(&ref, table + kPacketHead + kPartEntry * p, 4);
        std::memcpy(&word, table + kPacketHead + kPartEntry * p + 4, 4);
        PartPlace& place = job->places[p];
        place.quadwords = word & 0xFFFF;
        place.high = uint16_t(word >> 16);
        sources[p] = place.quadwords && ref ? rvg_game_ptr(ref, place.quadwords * 16) : nullptr;
        if (sources[p]) {
            job->offsets[p] = total;
            total += size_t(place.quadwords) * 16;
        }
    }
    job->data.resize(total);
    for (uint16_t p = 0; p < parts; ++p) {
        if (sources[p]) std::memcpy(job->data.data() + job->offsets[p], sources[p], size_t(job->places[p].quadwords) * 16);
    }
    {
        std::lock_guard<std::mutex> lock(g_results_lock);
        g_self_built.erase(model);
    }
    rvg_decode_ahead_queue(std::move(job));
}

bool rvg_mesh_read_quietly(uint32_t model, Mesh* mesh) {
    const uint8_t* head = model ? rvg_game_ptr(model, kPacketHead) : nullptr;
    if (!head) return false;
    uint16_t parts;
    std::memcpy(&parts, head + 10, 2);
    const uint8_t* table = rvg_game_ptr(model, kPacketHead + kPartEntry * uint32_t(parts));
    if (!table) return false;
    *mesh = Mesh{};
    mesh->mode = head[8];
    mesh->parts.resize(parts);
    for (uint16_t p = 0; p < parts; ++p) {
        uint32_t ref, word;
        std::memcpy(&ref, table + kPacketHead + kPartEntry * p, 4);
        std::memcpy(&word, table + kPacketHead + kPartEntry * p + 4, 4);
        PartPlace place;
        place.quadwords = word & 0xFFFF;
        place.high = uint16_t(word >> 16);
        if (!place.quadwords || !ref) continue;
        place.data = rvg_game_ptr(ref, place.quadwords * 16);
        if (!place.data || !read_part(model, int32_t(p), place, mesh->mode, *mesh, false)) return false;
    }
    return true;
}

void rvg_model_set_loaded(const void* packet) { rvg_model_packet_loaded(packet); }
void rvg_model_set_changed(const void*) { g_mesh_generation.fetch_add(1, std::memory_order_release); }
