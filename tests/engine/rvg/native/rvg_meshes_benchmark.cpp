// A model packet of 5,000 triangles (100 parts, each a strip of 52 Gouraud vertices with texture
// coordinates) read into its mesh, as the decode-ahead worker does from its copy and a draw does
// when nothing was decoded ahead, against the reference measured in the same run: a plain copy of
// the packet's bytes. Bytes processed are the packet's; items are meshes.
#include <cstring>
#include <vector>

#include "engine/rvg/meshes/rvg_meshes.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "model_set_builder/model_set_builder.h"
#include "support/bench_ratio.h"

namespace {

constexpr int kParts = 100, kStrip = 52;  // 50 triangles a part

struct Packet {
    std::vector<uint8_t> memory = std::vector<uint8_t>(1u << 20, 0);
    uint32_t ref = 0, bytes = 0;
};

Packet make_packet() {
    Packet p;
    uint32_t used = 0x1000;
    std::vector<uint32_t> head = {0, 0, uint32_t(kParts) << 16, 0};
    for (int k = 0; k < kParts; ++k) {
        modelsetbuild::Vif v;
        v.cycle(4, 4);
        std::vector<float> positions, uvs;
        for (int i = 0; i < kStrip; ++i) {
            positions.insert(positions.end(), {float(i / 2) * 0.01f, float(i % 2) * 0.01f + float(k) * 0.02f, 0, 1});
            uvs.insert(uvs.end(), {float(i) / kStrip, float(i % 2), 1, 0});
        }
        v.vectors(0, positions);
        v.vectors(64, uvs);
        v.strips({uint32_t(kStrip)});
        v.tag(uint32_t(kStrip), 0xC);
        const std::vector<uint8_t> data = v.padded();
        std::memcpy(p.memory.data() + used, data.data(), data.size());
        head.push_back(used);
        head.push_back(uint32_t(data.size() / 16));
        used += uint32_t((data.size() + 15) & ~size_t(15));
        p.bytes += uint32_t(data.size());
    }
    p.ref = used;
    head[0] = used;
    std::memcpy(p.memory.data() + used, head.data(), head.size() * 4);
    p.bytes += uint32_t(head.size() * 4);
    return p;
}

void BM_MeshRead(benchmark::State& state) {
    Packet p = make_packet();
    rvg_game_memory_set(p.memory.data(), p.memory.size());
    size_t triangles = 0;
    for (auto _ : state) {
        rvg_meshes_clear();
        const Mesh* mesh = rvg_model_changed_at(p.ref, 0, 0);
        if (!mesh) {
            state.SkipWithError("the packet was not read");
            break;
        }
        triangles = mesh->indices.size() / 3;
        benchmark::DoNotOptimize(mesh);
    }
    if (triangles != size_t(kParts) * (kStrip - 2)) state.SkipWithError("not 5,000 triangles");
    rvg_meshes_clear();
    rvg_game_memory_set(nullptr, 0);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.bytes));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_MeshRead);

void BM_PlainCopyOfThePacketReference(benchmark::State& state) {
    Packet p = make_packet();
    std::vector<uint8_t> copy(p.bytes);
    for (auto _ : state) {
        std::memcpy(copy.data(), p.memory.data() + 0x1000, p.bytes);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.bytes));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PlainCopyOfThePacketReference);

}  // namespace

int main(int argc, char** argv) {
    return bench_ratio::main(argc, argv, {{"BM_MeshRead", "BM_PlainCopyOfThePacketReference"}});
}
