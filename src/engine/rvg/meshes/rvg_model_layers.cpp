/*
 * Finds overlay packets by giving nearby vertex positions one shared number, keying each triangle
 * by its three numbers and counting how many keys earlier packets of the same list already stored.
 * An update works on local tables without the lock, then publishes all its layers to g_layers at
 * once and raises g_generation. Lookups compare that generation with the one in their memo slot,
 * so an update or a drop outdates the whole memo without writing to it. Packet order matters,
 * since a packet is measured only against those before it.
 */
#include "engine/rvg/meshes/rvg_model_layers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "base/log/log.h"
#include "engine/rvg/meshes/rvg_meshes.h"
#include "engine/rvg/record/rvg_os.h"

namespace {

// A cell is four tolerances wide, so a point can be near only one of the two borders on each axis.
// That is why a search never needs more than 8 cells.
constexpr float kCell = 4e-5f, kTolerance = 1e-5f, kOverlayShare = 0.5f;
constexpr size_t kDetailsKept = 216, kDetailsBytes = 256;
constexpr double kSlowMilliseconds = 20.0;

// One plain lock: the executor takes it only when its memo misses (after a set's update).
std::mutex g_layers_lock;
// Layer 0 is never stored: a packet without a layer is simply absent.
std::unordered_map<uint32_t, uint32_t> g_layers;  // packet -> layer (at least 1)
// Starts at 1: an all-zero memo slot never matches.
std::atomic<uint32_t> g_generation{1};

struct LayerMemoSlot {
    uint32_t packet, generation, layer;
};
// Slots are read and written without the lock, so rvg_model_layer must stay on one thread.
LayerMemoSlot g_layer_memo[4096];  // the executor's own

// A cell coordinate; far beyond any model's coordinates the cells saturate instead of overflowing.
int64_t cell_of(float v) {
    const float q = std::floor(v / kCell);
    constexpr float kLimit = 4.0e18f;
    return q >= kLimit ? int64_t(kLimit) : q <= -kLimit ? -int64_t(kLimit) : int64_t(q);
}

// Two cells may share a key. That only lengthens a chain, because rvg_weld_find compares the real
// coordinates.
uint64_t cell_key(const RvgWeldCell& c) { return rvg_hash3(uint64_t(c.x), uint64_t(c.y), uint64_t(c.z)); }

// A NaN would pass both limit tests in cell_of and reach an undefined integer conversion. Vertices
// failing this check keep number 0, which gives their triangles key 0.
bool finite_position(const float p[3]) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

}  // namespace

uint64_t rvg_hash3(uint64_t a, uint64_t b, uint64_t c) {
    uint64_t h = a * 0x9E3779B97F4A7C15ull;
    h = (b ^ h) * 0xC2B2AE3D27D4EB4Full;
    h = (c ^ h) * 0x165667B19E3779F9ull;
    return h ^ (h >> 29);
}

RvgWeldCell rvg_weld_cell(const float p[3]) { return {cell_of(p[0]), cell_of(p[1]), cell_of(p[2])}; }

uint64_t rvg_triangle_key(uint32_t a, uint32_t b, uint32_t c) {
    if (!a || !b || !c || a == b || b == c || a == c) return 0;
    uint32_t v[3] = {a, b, c};
    // The hash depends on argument order, so the corners are sorted first: 7, 3, 5 and 5, 7, 3
    // both hash as 3, 5, 7.
    std::sort(v, v + 3);
    return rvg_hash3(v[0], v[1], v[2]) | 1;
}

uint32_t rvg_weld_find(const RvgWeldTable& table, const float p[3]) {
    const RvgWeldCell c = rvg_weld_cell(p);
    const int64_t cell[3] = {c.x, c.y, c.z};
    int direction[3];
    for (int a = 0; a < 3; ++a) {
        // The offset within the cell decides which neighbour could hold a match. For 4.5e-5 the
        // cell is 1 and the offset about 0.5e-5, below the tolerance, so the direction is -1.
        const float o = p[a] - float(cell[a]) * kCell;
        direction[a] = o < kTolerance ? -1 : o > kCell - kTolerance ? 1 : 0;
    }
    // The point's own cell first, then each neighbour whose border lies within the tolerance.
    for (int k = 0; k < 8; ++k) {
        int64_t at[3] = {cell[0], cell[1], cell[2]};
        bool skip = false;
        for (int a = 0; a < 3; ++a) {
            // Bit a of k steps along axis a: k = 5 moves on x and z. An axis with direction 0
            // rules the combination out, or the same cell would be searched twice.
            if (!(k >> a & 1)) continue;
            if (direction[a] == 0) skip = true;
            at[a] += direction[a];
        }
        if (skip) continue;
        auto head = table.heads.find(cell_key({at[0], at[1], at[2]}));
        if (head == table.heads.end()) continue;
        for (uint32_t n = head->second; n != 0; n = table.positions[n - 1].link) {
            const RvgWeldTable::Position& q = table.positions[n - 1];
            // The first hit is returned, not the nearest, and each chain runs from the newest
            // position to the oldest.
            if (std::fabs(q.x - p[0]) <= kTolerance && std::fabs(q.y - p[1]) <= kTolerance &&
                std::fabs(q.z - p[2]) <= kTolerance) {
                return n;
            }
        }
    }
    return 0;
}

uint32_t rvg_weld_vertex(RvgWeldTable& table, const float p[3]) {
    if (uint32_t n = rvg_weld_find(table, p)) return n;
    // A new cell starts with head 0, which becomes the link that ends its chain. The reference
    // stays valid because push_back touches only the vector.
    uint32_t& head = table.heads[cell_key(rvg_weld_cell(p))];
    table.positions.push_back({p[0], p[1], p[2], head});
    head = uint32_t(table.positions.size());
    return head;
}

void rvg_model_layers_update(const uint32_t* packets, int32_t count, RvgLayerReader read) {
    if (!packets || count < 1) return;
    const uint64_t start = rvg_os_counter();
    std::unordered_set<uint32_t> seen;
    RvgWeldTable weld;
    std::unordered_map<uint64_t, uint32_t> triangles;
    std::vector<std::pair<uint32_t, uint32_t>> results;
    int32_t overlays = 0;
    uint32_t highest_layer = 0;
    char details[kDetailsBytes] = "";
    size_t details_length = 0;
    Mesh mesh;
    std::vector<uint32_t> ids;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t packet = packets[i];
        if (!packet || !seen.insert(packet).second) continue;
        mesh = Mesh{};
        uint32_t layer = 0;
        // A packet that cannot be read, or has no full triangle, still goes into the results with
        // layer 0, which clears a layer it had before.
        if (read(packet, &mesh) && mesh.indices.size() >= 3) {
            const size_t vertices = mesh.vertices.size();
            ids.assign(vertices, 0);
            for (size_t v = 0; v < vertices; ++v) {
                // This pass only searches. A vertex with no earlier counterpart stays 0, so its
                // triangles get key 0, which the map never holds.
                if (finite_position(mesh.vertices[v].pos)) ids[v] = rvg_weld_find(weld, mesh.vertices[v].pos);
            }
            auto each_triangle = [&](auto&& f) {
                for (size_t t = 0; t + 3 <= mesh.indices.size(); t += 3) {
                    const uint32_t* c = &mesh.indices[t];
                    // Triangles with an index past the vertices are left out of both the count and
                    // the map.
                    if (c[0] < vertices && c[1] < vertices && c[2] < vertices) f(c);
                }
            };
            uint32_t total = 0, matched = 0, highest = 0;
            each_triangle([&](const uint32_t* c) {
                ++total;
                auto it = triangles.find(rvg_triangle_key(ids[c[0]], ids[c[1]], ids[c[2]]));
                if (it != triangles.end()) {
                    ++matched;
                    highest = std::max(highest, it->second);
                }
            });
            // With 10 triangles, 5 matches make an overlay and 4 do not. The test for at least one
            // match keeps a total of 0 from passing as 0 >= 0.
            if (matched > 0 && float(matched) >= float(total) * kOverlayShare) {
                ++overlays;
                layer = highest + 1;
                highest_layer = std::max(highest_layer, layer);
                if (details_length < kDetailsKept) {
                    const int n = std::snprintf(details + details_length, kDetailsBytes - details_length,
                                                " %d (layer %u, %u/%u)", int(i), unsigned(layer), unsigned(matched),
                                                unsigned(total));
                    // snprintf returns the length it wanted, even when it cut the text, so the sum
                    // is held to the last index of the buffer.
                    if (n > 0) details_length = std::min(details_length + size_t(n), kDetailsBytes - 1);
                }
            }
            // The packet's own vertices weld to each other too.
            for (size_t v = 0; v < vertices; ++v) {
                if (!ids[v] && finite_position(mesh.vertices[v].pos)) {
                    ids[v] = rvg_weld_vertex(weld, mesh.vertices[v].pos);
                }
            }
            // The packet's own triangles are stored only after the count, otherwise it would match
            // itself.
            each_triangle([&](const uint32_t* c) {
                const uint64_t key = rvg_triangle_key(ids[c[0]], ids[c[1]], ids[c[2]]);
                if (!key) return;
                auto it = triangles.try_emplace(key, layer).first;
                // A shared triangle keeps its highest layer: after a base at 0 and an overlay at
                // 1, a third packet on it gets 2.
                it->second = std::max(it->second, layer);
            });
        }
        results.emplace_back(packet, layer);
    }
    {
        std::lock_guard<std::mutex> lock(g_layers_lock);
        for (const auto& [packet, layer] : results) {
            if (layer) {
                g_layers[packet] = layer;
            } else {
                g_layers.erase(packet);
            }
        }
        // Raised while the lock is still held, so rvg_model_layer, which reads layer and
        // generation under the same lock, cannot pair an old layer with the new generation.
        g_generation.fetch_add(1, std::memory_order_acq_rel);
    }
    const double ms = double(rvg_os_counter() - start) * 1000.0 / rvg_os_counter_frequency();
    if (overlays > 0 || ms >= kSlowMilliseconds) {
        log_printf("rvg: model set of %d packets: %d overlays, layers up to %d (%.1f ms):%s%s", int(count),
                   int(overlays), int(highest_layer), ms, details, details_length >= kDetailsKept ? " ..." : "");
    }
}

void rvg_model_set(const uint32_t* packets, int32_t count) {
    rvg_model_layers_update(packets, count, rvg_mesh_read_quietly);
}

uint32_t rvg_model_layer(uint32_t packet) {
    // Folds the packet into 0 to 4095: 0x123450 gives 0x12345 ^ 0x12 = 0x12357, slot 0x357.
    // Packets sharing a slot replace each other.
    LayerMemoSlot& slot = g_layer_memo[((packet >> 4) ^ (packet >> 16)) & 0xFFF];
    if (slot.packet == packet && slot.generation == g_generation.load(std::memory_order_acquire)) return slot.layer;
    uint32_t layer = 0, generation;
    {
        std::lock_guard<std::mutex> lock(g_layers_lock);
        auto it = g_layers.find(packet);
        if (it != g_layers.end()) layer = it->second;
        generation = g_generation.load(std::memory_order_acquire);
    }
    slot = {packet, generation, layer};
    return layer;
}

uint32_t rvg_model_layers_generation() { return g_generation.load(std::memory_order_acquire); }

void rvg_model_layer_drop(uint32_t packet) {
    std::lock_guard<std::mutex> lock(g_layers_lock);
    g_layers.erase(packet);
    g_generation.fetch_add(1, std::memory_order_acq_rel);
}
