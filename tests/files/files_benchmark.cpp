// The file layer's hot paths: opening and reading game files from each source, and building
// the data-folder index.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "files/game/data_index.h"
#include "files/game/game_file.h"
#include "files_fixture.h"
#include "volume_builder/gzip_pack.h"

namespace {

// Built on the first call and then shared by the benchmarks for the rest of the process. It holds
// 40 x 50 = 2000 small files in the data folder and 2000 more on the disc, so lookups run against
// well-filled indexes.
GameFolders& folders() {
    static GameFolders* f = [] {
        auto* g = new GameFolders("files_bench");
        for (int d = 0; d < 40; ++d) {
            for (int i = 0; i < 50; ++i) {
                g->put("data\\folder" + std::to_string(d) + "\\file" + std::to_string(i) + ".bin", "x");
            }
        }
        g->put("data\\plain.bin", bytes_of(65536, 'p'));
        g->put("m\\mod.bin", bytes_of(65536, 'm'));
        // The mod's folder is m, so m\mod.bin is what data/mod.bin opens.
        g->mods({{"Count", "1"}, {"Mod1", g->program + "m"}});
        std::vector<VolumeBuildFile> disc;
        for (int i = 0; i < 2000; ++i) disc.push_back({"disc/f" + std::to_string(i), "d", false, 0});
        disc.push_back({"packed.bin", gzip_pack(bytes_of(1 << 20, 'z')), true, 0});
        // The file log is off, so that opens do not also pay for a log line.
        g->start(g->image(disc), false);
        return g;
    }();
    return *f;
}

void open_read_close(benchmark::State& state, const char* path) {
    // Called before the loop, which keeps the building of the folders out of the measured time.
    folders();
    std::vector<char> buffer(4096);
    for (auto _ : state) {
        int h = game_file_open(path);
        // Bytes 100 to 4195 lie inside each of the files opened here, so every read is a full one.
        benchmark::DoNotOptimize(game_file_read(h, 100, buffer.data(), 4096));
        game_file_close(h);
    }
}

void BM_OpenReadCloseDataFile(benchmark::State& state) { open_read_close(state, "host:data/plain.bin"); }
void BM_OpenReadCloseModFile(benchmark::State& state) { open_read_close(state, "host:data/mod.bin"); }
void BM_OpenReadClosePackedDiscMember(benchmark::State& state) { open_read_close(state, "host:data/packed.bin"); }

void BM_ReadPackedMemberThroughHandle(benchmark::State& state) {
    folders();
    int h = game_file_open("host:data/packed.bin");
    std::vector<char> buffer(65536);
    uint64_t offset = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(game_file_read(h, offset, buffer.data(), 65536));
        // Walks the 1 MiB member in 16 blocks: after offset 983040 the sum is 1048576, which wraps
        // to 0. No read falls short, which the byte count below relies on.
        offset = (offset + 65536) % (1 << 20);
    }
    game_file_close(h);
    state.SetBytesProcessed(int64_t(state.iterations()) * 65536);
}

void BM_DataIndexBuild(benchmark::State& state) {
    folders();
    for (auto _ : state) {
        uint32_t size = 0;
        // The builder gets its memory through the callback, so the table is freed here with the
        // matching free.
        void* table = data_index_build("host:data", [](uint32_t bytes) { return std::malloc(bytes); }, &size);
        benchmark::DoNotOptimize(table);
        std::free(table);
    }
}

}  // namespace

BENCHMARK(BM_OpenReadCloseDataFile);
BENCHMARK(BM_OpenReadCloseModFile);
BENCHMARK(BM_OpenReadClosePackedDiscMember);
BENCHMARK(BM_ReadPackedMemberThroughHandle);
BENCHMARK(BM_DataIndexBuild)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
