// Inflate and CRC-32 against zlib on the same data, and a large file read out of a disc image
// against a plain copy of it.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

#include "disc_fixture.h"
#include "base/data/inflate.h"
#include "support/bench_ratio.h"
#include "support/zlib_reference.h"

namespace {

// 4 MiB, or 4194304 bytes. It has to stay a multiple of 16, because binary_data writes whole
// records of that size.
constexpr size_t data_size = 4 << 20;

std::string text_data() {
    // The generators have fixed seeds, so each run measures the same data.
    std::mt19937 rng(1);
    // The 14 in the loop is the number of entries in this list; change the two together.
    const char* words[] = {"course ", "car ", "lap ", "time ", "gear ", "tyre ", "brake ", "engine ", "\n",
                           "replay ", "ghost ", "championship ", "0.125 ", "1:23.456 "};
    std::string s;
    while (s.size() < data_size) s += words[rng() % 14];
    // The loop stops after the word that reaches the size, so the surplus is cut off. The
    // benchmarks count on exactly data_size bytes.
    s.resize(data_size);
    return s;
}

// Fixed-layout records with small varying fields, like the game's binary data.
std::string binary_data() {
    std::mt19937 rng(2);
    std::string s(data_size, '\0');
    for (size_t i = 0; i < data_size; i += 16) {
        // The first field counts up by one, the second is below 64, the third holds floats from
        // 1.0 upwards that differ in their low 12 bits, and the last is zero.
        uint32_t record[4] = {uint32_t(i / 16), uint32_t(rng() % 64), uint32_t(0x3F800000u + rng() % 4096), 0};
        std::memcpy(&s[i], record, 16);
    }
    return s;
}

// Random bytes have no repeats worth coding, so this is the input that deflate can hardly shrink.
std::string random_data() {
    std::mt19937 rng(3);
    std::string s(data_size, '\0');
    for (char& c : s) c = char(rng());
    return s;
}

const std::string& input(int kind) {
    // All three inputs are made at the first call and kept for the whole run. kind indexes the
    // array directly and has to be 0, 1 or 2.
    static const std::string inputs[3] = {text_data(), binary_data(), random_data()};
    return inputs[kind];
}

const std::string& member(int kind) {
    // Compressed once with zlib at level 6, so both inflaters are given the same members.
    static const std::string members[3] = {zlib_gzip(input(0), 6), zlib_gzip(input(1), 6), zlib_gzip(input(2), 6)};
    return members[kind];
}

void BM_InflateOurs(benchmark::State& state) {
    // Fetched before the loop, so making the inputs and compressing them is not part of the
    // measured time. The output vector also lives outside the loop and can keep its memory between
    // passes.
    const std::string& m = member(int(state.range(0)));
    std::vector<uint8_t> out;
    for (auto _ : state) {
        bool ok = gzip_check(reinterpret_cast<const uint8_t*>(m.data()), m.size(), out, nullptr);
        benchmark::DoNotOptimize(ok);
    }
    // The inflated size is counted, not the size of the member, so the rates of both inflaters
    // mean the same thing for each kind of data.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data_size));
}

void BM_InflateZlib(benchmark::State& state) {
    const std::string& m = member(int(state.range(0)));
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out.assign(data_size, 0);  // as ours sizes its output
        bool ok = zlib_gunzip(m, out.data(), out.size());
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data_size));
}

// Every stretch of a member decoded on its own, as the install's idle threads decode a large
// member's (cut every 64 KiB of its deflate data): the search for each one's first block and
// its decoding before the bytes in front of it are known, against inflating the member in place.
void BM_StretchesOurs(benchmark::State& state) {
    const std::string& m = member(int(state.range(0)));
    GzipPieces pieces(reinterpret_cast<const uint8_t*>(m.data()), m.size());
    // After SkipWithError the loop below does not run, so nothing is decoded from a member that
    // failed to start.
    if (!pieces.start(nullptr)) state.SkipWithError("the member does not start");
    constexpr size_t stride = 65536;
    DeflateStretch stretch;
    for (auto _ : state) {
        size_t found = 0;
        // Starts at the second stretch, since nothing unknown lies in front of the first. With
        // 200000 deflate bytes, from takes the values 65536, 131072 and 196608, and the last
        // stretch is cut at 200000. decode takes its limits in bits, hence the factor 8.
        for (uint64_t from = stride; from < pieces.deflate_bytes(); from += stride) {
            found += stretch.decode(pieces.deflate_data(), pieces.deflate_bytes(), from * 8,
                                    std::min<uint64_t>(from + stride, pieces.deflate_bytes()) * 8, data_size);
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data_size));
}

void BM_Crc32Ours(benchmark::State& state) {
    // Both CRC benchmarks run over this same input, so their ratio compares the code and not the
    // data.
    const std::string& s = input(1);
    for (auto _ : state) benchmark::DoNotOptimize(gzip_crc32(0, s.data(), s.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}

void BM_Crc32Zlib(benchmark::State& state) {
    const std::string& s = input(1);
    for (auto _ : state) benchmark::DoNotOptimize(zlib_crc32(s.data(), s.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}

// 48 MiB, or 50331648 bytes.
constexpr size_t large_size = 48 << 20;

// Writes the same bytes twice, once as the single file added to a disc image and once as a plain
// file, so both benchmarks read equal data.
struct LargeFile {
    std::string image_path;
    std::string plain_path;
    LargeFile() {
        std::string folder = make_temp_folder("bench_large");
        std::string bytes = pattern_bytes(large_size, 11);
        IsoBuilder b;
        b.add_file("DATA/LARGE.BIN", bytes);
        image_path = folder + "large.iso";
        write_bytes(image_path, b.build());
        plain_path = folder + "large.bin";
        write_bytes(plain_path, bytes);
    }
};

const LargeFile& large() {
    static const LargeFile file;
    return file;
}

void BM_LargeFileFromImage(benchmark::State& state) {
    IsoImage image;
    // The image is opened and the entry found once, before the loop, so the time measured is that
    // of reading the file's content.
    iso9660_open(image, wide_path(large().image_path), nullptr);
    IsoEntry entry;
    iso9660_find(image, "DATA/LARGE.BIN", entry, nullptr);
    std::string bytes;
    for (auto _ : state) benchmark::DoNotOptimize(iso9660_read_all(image, entry, bytes, nullptr));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(large_size));
}

void BM_LargeFilePlainCopy(benchmark::State& state) {
    std::string bytes;
    for (auto _ : state) {
        // The plain file is opened anew in each pass, so opening it is part of the time here.
        std::ifstream in(large().plain_path, std::ios::binary);
        bytes.assign(large_size, '\0');
        in.read(bytes.data(), std::streamsize(large_size));
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(large_size));
}

}  // namespace

// 0 text, 1 binary records, 2 already-compressed (random) data.
BENCHMARK(BM_InflateOurs)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
// An argument becomes part of the benchmark's name, as in BM_InflateZlib/0. The pairs in main use
// these names, so a renamed function or a changed argument has to be changed there too.
BENCHMARK(BM_InflateZlib)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchesOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Crc32Zlib)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LargeFileFromImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeFilePlainCopy)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Each entry names a benchmark and the one it is compared with. The stretches are set against
    // our own inflater, the inflate and CRC runs against zlib, and the image read against the
    // plain copy.
    return bench_ratio::main(argc, argv,
                             {{"BM_InflateOurs/0", "BM_InflateZlib/0", 1.0},
                              {"BM_InflateOurs/1", "BM_InflateZlib/1", 1.0},
                              {"BM_InflateOurs/2", "BM_InflateZlib/2", 1.0},
                              {"BM_StretchesOurs/0", "BM_InflateOurs/0"},
                              {"BM_StretchesOurs/1", "BM_InflateOurs/1"},
                              {"BM_Crc32Ours", "BM_Crc32Zlib", 1.0},
                              {"BM_LargeFileFromImage", "BM_LargeFilePlainCopy"}});
}
