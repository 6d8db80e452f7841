// The game's inflate against zlib and the disc reader's inflate on the same 1 MB member.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "game/base/inflate.h"
#include "launcher/inflate.h"
#include "support/zlib_reference.h"

namespace {

struct Member {
    std::string bytes;
    std::string packed;
};

const Member& member() {
    static Member m = [] {
        Member out;
        std::mt19937 random(3);
        const char* words[] = {"course ", "car ", "lap ", "time ", "gear ", "tyre ", "brake ", "engine\n"};
        while (out.bytes.size() < (1u << 20)) {
            out.bytes += words[random() % 8];
            if (random() % 4 == 0) out.bytes += char(random() % 256);
        }
        out.packed = zlib_gzip(out.bytes, 6);
        return out;
    }();
    return m;
}

void GameInflate(benchmark::State& state) {
    const Member& m = member();
    std::vector<uint8_t> out(m.bytes.size());
    for (auto _ : state) {
        GZIP::InflateBase decoder(out.data(), m.packed.data(), m.packed.size(), out.size());
        benchmark::DoNotOptimize(decoder.error);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.bytes.size()));
}
BENCHMARK(GameInflate);

void DiscReaderInflate(benchmark::State& state) {
    const Member& m = member();
    std::vector<uint8_t> out;
    for (auto _ : state) {
        gzip_check(reinterpret_cast<const uint8_t*>(m.packed.data()), m.packed.size(), out, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.bytes.size()));
}
BENCHMARK(DiscReaderInflate);

void ZlibInflate(benchmark::State& state) {
    const Member& m = member();
    std::vector<uint8_t> out(m.bytes.size());
    for (auto _ : state) {
        z_stream s{};
        inflateInit2(&s, 31);
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(m.packed.data()));
        s.avail_in = uInt(m.packed.size());
        s.next_out = out.data();
        s.avail_out = uInt(out.size());
        benchmark::DoNotOptimize(inflate(&s, Z_FINISH));
        inflateEnd(&s);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.bytes.size()));
}
BENCHMARK(ZlibInflate);

}  // namespace
BENCHMARK_MAIN();
