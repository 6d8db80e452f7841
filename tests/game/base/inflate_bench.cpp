// The game's inflate and the disc reader's against zlib on the same 1 MB members (text, binary
// records and stored blocks), and the game's CRC-32 against zlib's; each with its ratio.
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/data/inflate.h"
#include "base/data/inflate_base.h"
#include "support/bench_ratio.h"
#include "support/zlib_reference.h"

namespace {

// A multiple of 16, which records() relies on: 1,048,576 bytes hold exactly 65,536 records, so its
// last 16-byte copy ends at the end of the string.
constexpr size_t kSize = 1u << 20;

// The fixed seed makes each call return the same bytes. member() depends on that, because it calls
// this once for the plain bytes and again for the packed ones.
std::string text() {
    std::mt19937 random(3);
    const char* words[] = {"course ", "car ", "lap ", "time ", "gear ", "tyre ", "brake ", "engine\n"};
    std::string s;
    while (s.size() < kSize) {
        s += words[random() % 8];
        // About one word in four is followed by an arbitrary byte, which breaks up the repeats and
        // brings in literals outside the eight words.
        if (random() % 4 == 0) s += char(random() % 256);
    }
    // The loop stops only once the size is reached or passed, so the last word may overshoot; this
    // trims it.
    s.resize(kSize);
    return s;
}

// Fixed-layout records with small varying fields, like the game's binary data.
std::string records() {
    std::mt19937 random(2);
    std::string s(kSize, '\0');
    for (size_t i = 0; i < kSize; i += 16) {
        // A counter that rises by one per record, a value below 64, a word whose low 12 bits vary,
        // and a constant zero: neighbouring records differ in only a few bytes.
        uint32_t record[4] = {uint32_t(i / 16), uint32_t(random() % 64), uint32_t(0x3F800000u + random() % 4096), 0};
        std::memcpy(&s[i], record, 16);
    }
    return s;
}

std::string noise() {
    std::mt19937 random(4);
    std::string s(kSize, '\0');
    for (char& c : s) c = char(random());
    return s;
}

struct Member {
    std::string bytes;
    std::string packed;
};

// 0 text, 1 binary, 2 stored blocks (level 0).
const Member& member(int64_t kind) {
    // Built once, on the first call, for all three kinds together. Each benchmark calls member()
    // before its timed loop, so generating and packing are not measured. The index is not checked;
    // the registered arguments stay within 0 to 2.
    static const Member members[3] = {{text(), zlib_gzip(text(), 6)},
                                      {records(), zlib_gzip(records(), 6)},
                                      {noise(), zlib_gzip(noise(), 0)}};
    return members[kind];
}

void BM_GameInflate(benchmark::State& state) {
    const Member& m = member(state.range(0));
    std::vector<uint8_t> out(m.bytes.size());
    for (auto _ : state) {
        // The constructor does the whole decode, so a new decoder is needed for each iteration.
        // The output buffer is allocated outside the loop and reused.
        GZIP::InflateBase decoder(out.data(), m.packed.data(), m.packed.size(), out.size());
        benchmark::DoNotOptimize(decoder.error);
    }
    // Checked after the loop to keep the comparison out of the timing; it sees the output of the
    // last iteration.
    if (std::memcmp(out.data(), m.bytes.data(), out.size()) != 0) state.SkipWithError("wrong bytes");
    // Counts unpacked bytes, so the rates of the three decoders compare directly however well a
    // member packed.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.bytes.size()));
}
BENCHMARK(BM_GameInflate)->Arg(0)->Arg(1)->Arg(2);

void BM_DiscReaderInflate(benchmark::State& state) {
    const Member& m = member(state.range(0));
    std::vector<uint8_t> out(m.bytes.size());
    size_t produced = 0;
    for (auto _ : state) {
        // The raw data between the 10-byte header and the 8-byte trailer, as the reader's
        // gzip check decodes it (its CRC is measured on its own).
        inflate_into(reinterpret_cast<const uint8_t*>(m.packed.data()) + 10, m.packed.size() - 18, out.data(),
                     out.size(), &produced);
        benchmark::DoNotOptimize(out.data());
    }
    if (produced != m.bytes.size() || std::memcmp(out.data(), m.bytes.data(), out.size()) != 0) {
        state.SkipWithError("wrong bytes");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.bytes.size()));
}
BENCHMARK(BM_DiscReaderInflate)->Arg(0)->Arg(1)->Arg(2);

void BM_ZlibInflate(benchmark::State& state) {
    const Member& m = member(state.range(0));
    std::vector<uint8_t> out(m.bytes.size());
    for (auto _ : state) {
        // Setup and teardown of the stream are inside the timing, as the construction of the
        // game's decoder is.
        z_stream s{};
        inflateInit2(&s, -15);  // raw, as the others: no check value computed
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(m.packed.data())) + 10;
        s.avail_in = uInt(m.packed.size() - 18);
        s.next_out = out.data();
        s.avail_out = uInt(out.size());
        // Z_FINISH suits a single call: all the input is present and the output has room for the
        // whole member.
        benchmark::DoNotOptimize(inflate(&s, Z_FINISH));
        inflateEnd(&s);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.bytes.size()));
}
BENCHMARK(BM_ZlibInflate)->Arg(0)->Arg(1)->Arg(2);

void BM_GameCrc32(benchmark::State& state) {
    const std::string& s = member(1).bytes;
    for (auto _ : state) benchmark::DoNotOptimize(GZIP::crc32(s.data(), s.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}
BENCHMARK(BM_GameCrc32);

void BM_ZlibCrc32(benchmark::State& state) {
    const std::string& s = member(1).bytes;
    for (auto _ : state) benchmark::DoNotOptimize(zlib_crc32(s.data(), s.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}
BENCHMARK(BM_ZlibCrc32);

}  // namespace

// The pairs refer to benchmarks by their registered names: Arg(0) adds "/0", while the CRC
// benchmarks take no argument and have no suffix. Renaming a function or changing its arguments
// means changing these strings too.
int main(int argc, char** argv) {
    return bench_ratio::main(argc, argv,
                             {{"BM_GameInflate/0", "BM_ZlibInflate/0", 1.0},
                              {"BM_GameInflate/1", "BM_ZlibInflate/1", 1.0},
                              {"BM_GameInflate/2", "BM_ZlibInflate/2", 1.0},
                              {"BM_DiscReaderInflate/0", "BM_ZlibInflate/0", 1.0},
                              {"BM_DiscReaderInflate/1", "BM_ZlibInflate/1", 1.0},
                              {"BM_DiscReaderInflate/2", "BM_ZlibInflate/2", 1.0},
                              {"BM_GameCrc32", "BM_ZlibCrc32", 1.0}});
}
