// Overlay layers of model sets: the hashes and the welding of positions, the layers the rule
// gives against an independent model of it over random sets, the summary line, and the memo the
// executor reads through.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/rvg/meshes/rvg_meshes.h"
#include "engine/rvg/meshes/rvg_model_layers.h"
#include "support/log_capture.h"

namespace {

// Values from a separate model of the hash written from its description (Python).
TEST(ModelLayers, HashesAndTriangleKeysAsTheIndependentModel) {
    EXPECT_EQ(rvg_hash3(1, 2, 3), 0x5D8CFC68EDFF681Aull);
    EXPECT_EQ(rvg_hash3(0, 0, 0), 0u);
    EXPECT_EQ(rvg_hash3(~0ull, 5, ~0ull - 1), 0xD809A1C870320559ull);
    const uint32_t orders[6][3] = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}};
    for (const auto& o : orders) EXPECT_EQ(rvg_triangle_key(o[0], o[1], o[2]), 0x5D8CFC68EDFF681Bull);
    const uint32_t none[][3] = {{0, 1, 2}, {1, 0, 2}, {1, 2, 0}, {4, 4, 5}, {4, 5, 4}, {5, 4, 4}, {7, 7, 7}};
    for (const auto& n : none) EXPECT_EQ(rvg_triangle_key(n[0], n[1], n[2]), 0u) << n[0] << n[1] << n[2];
}

TEST(ModelLayers, PositionsWeldWithinTheToleranceAcrossCellBorders) {
    const float border = 4e-5f * 25;  // a cell border on every axis
    struct Case {
        float a[3], b[3];
        bool weld;
    } cases[] = {
        {{border - 0.25e-5f, 0.5f, 0.5f}, {border + 0.25e-5f, 0.5f, 0.5f}, true},  // either side of x's border
        {{0.5f, border - 0.25e-5f, -0.5f}, {0.5f, border + 0.25e-5f, -0.5f}, true},
        {{border - 0.25e-5f, border - 0.25e-5f, border - 0.25e-5f},
         {border + 0.25e-5f, border + 0.25e-5f, border + 0.25e-5f}, true},  // the diagonal neighbour cell
        {{-border - 0.25e-5f, 1, 2}, {-border + 0.25e-5f, 1, 2}, true},     // negative coordinates
        {{border - 1e-5f, 0, 0}, {border + 1e-5f, 0, 0}, false},            // 2e-5 apart
        {{0.25f, 0.25f, 0.25f}, {0.25f, 0.25f, 0.25f + 2e-5f}, false},
        {{0.25f, 0.25f, 0.25f}, {0.25f + 0.5e-5f, 0.25f - 0.5e-5f, 0.25f + 0.5e-5f}, true},
    };
    for (const Case& c : cases) {
        RvgWeldTable t;
        const uint32_t a = rvg_weld_vertex(t, c.a);
        EXPECT_EQ(a, 1u);
        EXPECT_EQ(rvg_weld_find(t, c.b), c.weld ? a : 0u) << c.b[0] << " " << c.b[1] << " " << c.b[2];
        EXPECT_EQ(rvg_weld_vertex(t, c.b), c.weld ? 1u : 2u);
    }
    RvgWeldTable t;
    const float far[3] = {1e30f, -1e30f, 3e38f};
    EXPECT_EQ(rvg_weld_vertex(t, far), 1u);  // far beyond any model: still one cell
    EXPECT_EQ(rvg_weld_find(t, far), 1u);
}

// --- sets of synthetic packets ---------------------------------------------------------------

struct Packet {
    std::vector<std::array<float, 3>> positions;
    std::vector<uint32_t> indices;
    bool readable = true;
};
std::map<uint32_t, Packet> g_packets;
int g_reads = 0;

bool read_packet(uint32_t address, Mesh* mesh) {
    ++g_reads;
    auto it = g_packets.find(address);
    if (it == g_packets.end() || !it->second.readable) return false;
    mesh->vertices.assign(it->second.positions.size(), RvgVuVertex{});
    for (size_t v = 0; v < it->second.positions.size(); ++v) {
        for (int a = 0; a < 3; ++a) mesh->vertices[v].pos[a] = it->second.positions[v][a];
        mesh->vertices[v].pos2[0] = float(v);  // the second position takes no part
    }
    mesh->indices = it->second.indices;
    return true;
}

// A packet of the given triangles, each corner its own vertex.
Packet triangles(const std::vector<std::array<std::array<float, 3>, 3>>& list) {
    Packet p;
    for (const auto& t : list) {
        for (const auto& c : t) {
            p.indices.push_back(uint32_t(p.positions.size()));
            p.positions.push_back(c);
        }
    }
    return p;
}

std::array<std::array<float, 3>, 3> tri(float x, float y) {
    return {{{x, y, 0}, {x + 0.1f, y, 0}, {x, y + 0.1f, 0}}};
}

class LayerSets : public testing::Test {
protected:
    void SetUp() override {
        g_packets.clear();
        g_reads = 0;
    }
    // Assesses the packets at these addresses; the summary line, or "".
    std::string assess(const std::vector<uint32_t>& set) {
        LogCapture log;
        rvg_model_layers_update(set.data(), int32_t(set.size()), read_packet);
        return log.lines().empty() ? "" : log.lines()[0];
    }
    static std::string without_time(const std::string& line) {
        const size_t open = line.find(" ("), close = line.find(" ms):");
        return open == std::string::npos || close == std::string::npos ? line : line.substr(0, open) + line.substr(close + 4);
    }
};

TEST_F(LayerSets, IdenticalPacketsStackLayerOnLayer) {
    const Packet base = triangles({tri(0, 0), tri(1, 0)});
    g_packets[0x1000] = base;
    g_packets[0x2000] = base;
    g_packets[0x3000] = base;
    const std::string line = assess({0x1000, 0, 0x2000, 0x3000, 0x2000});
    EXPECT_EQ(without_time(line), "rvg: model set of 5 packets: 2 overlays, layers up to 2: 2 (layer 1, 2/2) 3 (layer 2, 2/2)");
    EXPECT_EQ(g_reads, 3);  // the repeated address is read once, the empty entry not at all
    EXPECT_EQ(rvg_model_layer(0x1000), 0u);
    EXPECT_EQ(rvg_model_layer(0x2000), 1u);
    EXPECT_EQ(rvg_model_layer(0x3000), 2u);
}

TEST_F(LayerSets, HalfTheTrianglesOnEarlierOnesMakeAnOverlay) {
    // Corners listed in another order and moved by less than the tolerance still lie on them.
    auto turned = [](std::array<std::array<float, 3>, 3> t) {
        std::rotate(t.begin(), t.begin() + 1, t.end());
        t[0][2] += 0.5e-5f;
        return t;
    };
    g_packets[0x100] = triangles({tri(0, 0), tri(1, 0), tri(2, 0), tri(3, 0)});
    g_packets[0x200] = triangles({turned(tri(0, 0)), tri(5, 0), turned(tri(2, 0)), tri(6, 0)});  // 2 of 4
    g_packets[0x300] = triangles({tri(1, 0), tri(7, 0), tri(8, 0)});                             // 1 of 3
    // Degenerate triangles count in the total but never match: 1 of 2.
    Packet degenerate = triangles({tri(3, 0), {{{9, 9, 0}, {9, 9, 0}, {9.1f, 9, 0}}}});
    g_packets[0x400] = degenerate;
    // A triangle with corners out of range or a trailing pair takes no part: 1 of 1, over the
    // layer-1 triangle the packet before registered.
    Packet odd = triangles({tri(3, 0)});
    odd.indices.insert(odd.indices.end(), {0, 1, 99, 0, 1});
    g_packets[0x500] = odd;
    const std::string line = assess({0x100, 0x200, 0x300, 0x400, 0x500});
    EXPECT_EQ(without_time(line),
              "rvg: model set of 5 packets: 3 overlays, layers up to 2: 1 (layer 1, 2/4) 3 (layer 1, 1/2) 4 (layer 2, 1/1)");
    EXPECT_EQ(rvg_model_layer(0x200), 1u);
    EXPECT_EQ(rvg_model_layer(0x300), 0u);
    EXPECT_EQ(rvg_model_layer(0x400), 1u);
    // A packet that welds its own corners together registers no triangle: a copy matches nothing.
    g_packets.clear();
    g_packets[0x600] = triangles({{{{9, 9, 0}, {9, 9, 0}, {9.1f, 9, 0}}}});
    g_packets[0x700] = g_packets[0x600];
    EXPECT_EQ(assess({0x600, 0x700}), "");
    EXPECT_EQ(rvg_model_layer(0x700), 0u);
}

TEST_F(LayerSets, UnreadableAndNonFinitePacketsTakeNoPart) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    g_packets[0x10] = triangles({tri(0, 0)});
    g_packets[0x10].readable = false;
    g_packets[0x20] = triangles({tri(0, 0)});
    g_packets[0x30] = triangles({{{{0, 0, 0}, {0.1f, 0, 0}, {0, nan, 0}}}, tri(4, 4)});  // 0 of 2: no overlay
    g_packets[0x40] = triangles({tri(0, 0), {{{0, 0, 0}, {0.1f, 0, 0}, {0, nan, 0}}}});  // 1 of 2
    Packet few = triangles({tri(0, 0)});
    few.indices.resize(2);
    g_packets[0x50] = few;  // fewer than 3 indices
    EXPECT_EQ(without_time(assess({0x10, 0x20, 0x30, 0x40, 0x50})),
              "rvg: model set of 5 packets: 1 overlays, layers up to 1: 3 (layer 1, 1/2)");
    for (uint32_t p : {0x10u, 0x20u, 0x30u, 0x50u}) EXPECT_EQ(rvg_model_layer(p), 0u) << p;
    EXPECT_EQ(rvg_model_layer(0x40), 1u);
}

TEST_F(LayerSets, ManyOverlaysWriteTheFirstDetailsAndAnEllipsis) {
    std::vector<uint32_t> set;
    for (uint32_t i = 0; i < 101; ++i) {
        g_packets[0x10000 + 16 * i] = triangles({tri(0, 0)});
        set.push_back(0x10000 + 16 * i);
    }
    const std::string line = assess(set);
    std::string details;
    for (int i = 1; details.size() < 216; ++i) details += " " + std::to_string(i) + " (layer " + std::to_string(i) + ", 1/1)";
    if (details.size() > 255) details.resize(255);
    EXPECT_EQ(without_time(line), "rvg: model set of 101 packets: 100 overlays, layers up to 100:" + details + " ...");
}

TEST_F(LayerSets, TheMemoSeesEveryChangeOfTheLayers) {
    g_packets[0xA0] = triangles({tri(0, 0)});
    g_packets[0xB0] = triangles({tri(0, 0)});
    assess({0xA0, 0xB0});
    const uint32_t generation = rvg_model_layers_generation();
    EXPECT_EQ(rvg_model_layer(0xB0), 1u);  // the memo slot filled
    EXPECT_EQ(rvg_model_layer(0xB0), 1u);
    rvg_model_layer_drop(0xB0);
    EXPECT_EQ(rvg_model_layers_generation(), generation + 1);
    EXPECT_EQ(rvg_model_layer(0xB0), 0u);
    assess({0xA0, 0xB0});
    EXPECT_EQ(rvg_model_layer(0xB0), 1u);
    // The same set with the overlay gone elsewhere: assessed anew, the packet loses its layer.
    g_packets[0xB0] = triangles({tri(5, 5)});
    assess({0xA0, 0xB0});
    EXPECT_EQ(rvg_model_layer(0xB0), 0u);
    // Two packets sharing a memo slot each keep their own layer.
    const uint32_t other = 0xB0 ^ (1u << 16) ^ (1u << 4);  // the same slot
    g_packets[other] = triangles({tri(0, 0)});
    assess({0xA0, other});
    EXPECT_EQ(rvg_model_layer(other), 1u);
    EXPECT_EQ(rvg_model_layer(0xB0), 0u);
    EXPECT_EQ(rvg_model_layer(other), 1u);
}

// The rule modelled independently: positions on a grid 1e-3 apart, each moved by at most
// 0.3e-5 on each axis, are the same position exactly when they are at the same grid point.
TEST_F(LayerSets, RandomSetsGetTheLayersOfAnIndependentModel) {
    std::mt19937 random(2026);
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    for (int round = 0; round < 40; ++round) {
        g_packets.clear();
        struct Corner {
            int x, y, z;
        };
        using Tri = std::array<Corner, 3>;
        std::vector<std::vector<Tri>> made;
        std::vector<uint32_t> set;
        const int count = 2 + pick(10);
        for (int i = 0; i < count; ++i) {
            std::vector<Tri> list;
            const int copied = made.empty() ? 0 : pick(6);
            for (int k = 0; k < copied; ++k) {
                const std::vector<Tri>& from = made[size_t(pick(int(made.size())))];
                if (!from.empty()) list.push_back(from[size_t(pick(int(from.size())))]);
            }
            for (int k = pick(5); k > 0; --k) {
                Tri t;
                for (Corner& c : t) c = {pick(6), pick(6), pick(2)};  // small: repeats and degenerate ones happen
                list.push_back(t);
            }
            std::shuffle(list.begin(), list.end(), random);
            Packet p;
            for (Tri t : list) {
                std::rotate(t.begin(), t.begin() + pick(3), t.end());
                for (const Corner& c : t) {
                    auto jitter = [&] { return (float(pick(7)) - 3.0f) * 0.1e-5f; };
                    p.indices.push_back(uint32_t(p.positions.size()));
                    p.positions.push_back({0.25f + c.x * 1e-3f + jitter(), -0.5f + c.y * 1e-3f + jitter(),
                                           c.z * 1e-3f + jitter()});
                }
            }
            const uint32_t address = 0x40000 + 0x40 * uint32_t(i);
            g_packets[address] = p;
            made.push_back(list);
            set.push_back(address);
            if (pick(5) == 0) set.push_back(set[size_t(pick(int(set.size())))]);  // a repeat
        }
        // The model: triangles as sorted corner triples, registered with the highest layer.
        std::map<std::array<int, 3>, uint32_t> registered;
        std::map<uint32_t, uint32_t> expected;
        std::set<uint32_t> seen;
        for (uint32_t address : set) {
            if (!seen.insert(address).second) continue;
            const size_t i = (address - 0x40000) / 0x40;
            std::vector<std::array<int, 3>> keys;
            for (const Tri& t : made[i]) {
                std::array<int, 3> k;
                for (int c = 0; c < 3; ++c) k[size_t(c)] = t[size_t(c)].x * 100 + t[size_t(c)].y * 10 + t[size_t(c)].z;
                std::sort(k.begin(), k.end());
                keys.push_back(k);
            }
            uint32_t matched = 0, highest = 0;
            for (const auto& k : keys) {
                auto it = registered.find(k);
                if (it == registered.end()) continue;
                ++matched;
                highest = std::max(highest, it->second);
            }
            const uint32_t layer = matched > 0 && 2 * matched >= keys.size() ? highest + 1 : 0;
            expected[address] = layer;
            for (const auto& k : keys) {
                if (k[0] == k[1] || k[1] == k[2]) continue;
                uint32_t& r = registered[k];
                r = std::max(r, layer);
            }
        }
        assess(set);
        for (const auto& [address, layer] : expected)
            EXPECT_EQ(rvg_model_layer(address), layer) << "round " << round << " packet " << std::hex << address;
    }
}

}  // namespace
