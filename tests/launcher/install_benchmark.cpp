// The install of a disc image of many small and a few large files (most of them packed, as on
// the console's discs) against `cp -r` of the installed files on the same disk, the runs of each
// in random order, printed as the median ratio and its middle half (support/bench_ratio.h). The
// image holds KZ8_INSTALL_BENCH_MB megabytes of game files (500 by default).
// With KZ8_INSTALL_BENCH_ROUNDS=n the program instead runs n rounds of `cp -r` and an install,
// alternating which goes first, and prints each install's phases with their times (where the
// time goes), both medians, and the ratio's median and middle half. Both sides read what the
// page cache holds (the image, the installed files: each was just written) and write into an
// empty folder with the disk's earlier writes done. KZ8_INSTALL_BENCH_IMAGE names a file the
// image is also written to (the Windows benchmark, install_bench.exe, installs it under Wine);
// KZ8_INSTALL_BENCH_FROM names such a file to install instead of building the image again.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include "install_fixture.h"
#include "base/data/inflate.h"
#include "launcher/run/install_run.h"
#include "launcher/run/install_unpack.h"
#include "support/bench_ratio.h"
#include "support/zlib_reference.h"

namespace {
namespace fs = std::filesystem;

class Quiet : public install::Listener {
public:
    void status(const std::wstring&) override {}
    void progress(uint64_t, uint64_t) override {}
    bool cancel_requested() override { return false; }
};

// Where an install's time goes: each status with the time until the next (or the end).
class Phases : public install::Listener {
public:
    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now();
    std::vector<std::pair<std::wstring, Clock::time_point>> marks;
    void status(const std::wstring& text) override { marks.push_back({text, Clock::now()}); }
    void progress(uint64_t, uint64_t) override {}
    bool cancel_requested() override { return false; }
    void print(Clock::time_point end) const {
        auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
        std::printf("  %7.3f s  before the first status\n", seconds((marks.empty() ? end : marks[0].second) - start));
        for (size_t i = 0; i < marks.size(); ++i) {
            const Clock::time_point until = i + 1 < marks.size() ? marks[i + 1].second : end;
            std::printf("  %7.3f s  %s\n", seconds(until - marks[i].second), wide_to_utf8(marks[i].first).c_str());
        }
    }
};

// Fixed-layout records with small varying fields, like the game's binary data.
std::string records(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (size_t i = 0; i + 16 <= size; i += 16) {
        uint32_t record[4] = {uint32_t(i / 16), uint32_t(rng() % 64), uint32_t(0x3F800000u + rng() % 4096), seed};
        std::memcpy(&s[i], record, 16);
    }
    return s;
}

struct Setup {
    TempFolder folder{"install_benchmark"};
    uint64_t bytes = 0;
    std::vector<std::string> members;  // the packed files' gzip members

    Setup() {
        if (const char* from = std::getenv("KZ8_INSTALL_BENCH_FROM")) {
            fs::copy_file(fs::u8path(from), fs::u8path(folder.at("disc.iso")));
            ::sync();
            return;  // the bytes are counted from the first install
        }
        const char* mb = std::getenv("KZ8_INSTALL_BENCH_MB");
        const uint64_t total = uint64_t(mb ? std::atoi(mb) : 500) << 20;
        const uint64_t large_total = total * 3 / 4, small_total = total - large_total;
        std::vector<VolumeBuildFile> files;
        for (int i = 0; i < 4; ++i) {
            std::string data = records(size_t(large_total / 4), uint32_t(i));
            files.push_back({"large/file" + std::to_string(i) + ".bin", zlib_gzip(data, 6), true, uint32_t(data.size())});
            bytes += data.size();
        }
        std::mt19937 rng(7);
        for (int i = 0; uint64_t(bytes) < large_total + small_total; ++i) {
            std::string data = records(2048 + rng() % (60 * 1024), uint32_t(100 + i));
            const bool packed = i % 2 == 0;
            std::string path = "small/" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".bin";
            bytes += data.size();
            if (packed) {
                const auto size = uint32_t(data.size());
                files.push_back({path, zlib_gzip(data, 6), true, size});
            } else {
                files.push_back({path, std::move(data), false, 0});
            }
        }
        for (const VolumeBuildFile& file : files) {
            if (file.packed) members.push_back(file.bytes);
        }
        DiscSpec spec;
        spec.volume = volume_build(files);
        files.clear();
        const std::string image = build_disc(spec);
        write_text(folder.at("disc.iso"), image);
        if (const char* keep = std::getenv("KZ8_INSTALL_BENCH_IMAGE")) write_text(keep, image);
        ::sync();
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void install_with(benchmark::State& state, const install::UnpackLimits& limits) {
    Setup& s = setup();
    Quiet quiet;
    install::set_unpack_limits(&limits);
    const fs::path root = fs::u8path(s.folder.at("root"));
    // One install untimed first, as the copy has its source written before it runs.
    std::wstring first;
    install::install_from_image(s.folder.wide_at("disc.iso"), s.folder.wide_at("root"), quiet, first);
    for (auto _ : state) {
        // Into an empty folder, as the copy below: deleting an earlier install is not timed.
        state.PauseTiming();
        fs::remove_all(root);
        // Each timed run starts with no earlier writes still going to the disk.
        ::sync();
        state.ResumeTiming();
        std::wstring message;
        int result = install::install_from_image(s.folder.wide_at("disc.iso"), s.folder.wide_at("root"), quiet, message);
        if (result != install::result_done) state.SkipWithError(wide_to_utf8(message).c_str());
    }
    install::set_unpack_limits(nullptr);
    state.SetBytesProcessed(int64_t(state.iterations() * s.bytes));
}

// The launcher's limits, with as many workers as KZ8_INSTALL_BENCH_WORKERS says, at most
// KZ8_INSTALL_BENCH_AHEAD_MB in flight, and no member cut with KZ8_INSTALL_BENCH_UNCUT, when set.
install::UnpackLimits chosen_limits() {
    install::UnpackLimits limits = install::default_unpack_limits();
    if (const char* workers = std::getenv("KZ8_INSTALL_BENCH_WORKERS")) limits.workers = unsigned(std::atoi(workers));
    if (const char* ahead = std::getenv("KZ8_INSTALL_BENCH_AHEAD_MB")) limits.bytes_in_flight = uint64_t(std::atoi(ahead)) << 20;
    if (std::getenv("KZ8_INSTALL_BENCH_UNCUT")) limits.stretch_bytes = SIZE_MAX;
    return limits;
}

// As the launcher installs: files written by the worker threads.
void BM_InstallImage(benchmark::State& state) { install_with(state, chosen_limits()); }

// The same with no member cut into stretches (one large member on one thread): what the
// stretches gain.
void BM_InstallImageUncut(benchmark::State& state) {
    install::UnpackLimits limits = install::default_unpack_limits();
    limits.stretch_bytes = SIZE_MAX;
    install_with(state, limits);
}

// Everything on the caller's thread, one file at a time (its buffers reused): what the workers
// gain.
void BM_InstallImageOneThread(benchmark::State& state) {
    install::UnpackLimits one = install::default_unpack_limits();
    one.workers = 0;
    install_with(state, one);
}

// The reference: `cp -r` of the installed files into another folder of the same disk.
void BM_CopyOfTheFiles(benchmark::State& state) {
    Setup& s = setup();
    const fs::path from = fs::u8path(s.folder.at("root/data_US"));
    if (!fs::exists(from)) {
        Quiet quiet;
        std::wstring message;
        install::install_from_image(s.folder.wide_at("disc.iso"), s.folder.wide_at("root"), quiet, message);
    }
    const fs::path to = fs::u8path(s.folder.at("copy"));
    const std::string command = "cp -r '" + from.string() + "' '" + to.string() + "'";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(to);
        ::sync();
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp -r failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * s.bytes));
}

// What the unpacking alone costs: every packed file inflated and checked in memory, no disc.
void BM_InflateOnly(benchmark::State& state) {
    Setup& s = setup();
    ByteRoom room;
    for (auto _ : state) {
        for (const std::string& member : s.members) {
            size_t size = 0;
            if (!gzip_check_into(reinterpret_cast<const uint8_t*>(member.data()), member.size(), room, size, nullptr)) {
                state.SkipWithError("a member did not unpack");
            }
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * s.bytes));
}
}  // namespace

BENCHMARK(BM_InstallImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_InstallImageUncut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_InstallImageOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CopyOfTheFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_InflateOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

namespace {
double cpu_seconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Times {
    std::vector<double> wall, cpu;
};

// Both sides start from an empty target with the disk's write-back done; the copy's processor
// time is its child's, the install's this process's (every thread of it).
int alternate(int rounds) {
    Setup& s = setup();
    Quiet quiet;
    const install::UnpackLimits limits = chosen_limits();
    install::set_unpack_limits(&limits);
    const fs::path root = fs::u8path(s.folder.at("root")), copy = fs::u8path(s.folder.at("copy"));
    std::wstring message;
    // One install untimed first: the copy's source, and both sides' page cache alike.
    if (install::install_from_image(s.folder.wide_at("disc.iso"), s.folder.wide_at("root"), quiet, message) !=
        install::result_done) {
        std::fprintf(stderr, "install failed: %s\n", wide_to_utf8(message).c_str());
        return 1;
    }
    if (s.bytes == 0) {
        for (const auto& entry : fs::recursive_directory_iterator(root / "data_US")) {
            if (entry.is_regular_file()) s.bytes += entry.file_size();
        }
    }
    fs::rename(root / "data_US", fs::u8path(s.folder.at("source")));
    const std::string copy_command = "cp -r '" + s.folder.at("source") + "' '" + copy.string() + "'";
    Times install_times, copy_times;
    double loads[3] = {};
    getloadavg(loads, 3);
    std::printf("load average at the start: %.2f %.2f %.2f\n", loads[0], loads[1], loads[2]);
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            const bool copying = (side == 0) == (round % 2 == 0);
            fs::remove_all(copying ? copy : root);
            ::sync();
            const int who = copying ? RUSAGE_CHILDREN : RUSAGE_SELF;
            const double cpu_before = cpu_seconds(who);
            const auto start = std::chrono::steady_clock::now();
            bool ok;
            Phases phases;
            if (copying) {
                ok = std::system(copy_command.c_str()) == 0;
            } else {
                ok = install::install_from_image(s.folder.wide_at("disc.iso"), s.folder.wide_at("root"), phases,
                                                 message) == install::result_done;
            }
            const auto end = std::chrono::steady_clock::now();
            const double wall = std::chrono::duration<double>(end - start).count();
            if (!ok) {
                std::fprintf(stderr, "%s failed\n", copying ? "the copy" : "the install");
                return 1;
            }
            Times& times = copying ? copy_times : install_times;
            times.wall.push_back(wall);
            times.cpu.push_back(cpu_seconds(who) - cpu_before);
            std::printf("round %d %-8s wall %7.3f s  processor %7.3f s\n", round + 1, copying ? "cp -r" : "install", wall,
                        times.cpu.back());
            if (!copying) phases.print(end);
        }
    }
    getloadavg(loads, 3);
    std::printf("load average at the end: %.2f %.2f %.2f\n", loads[0], loads[1], loads[2]);
    std::printf("\n%.0f MB, %d rounds, medians:\n", double(s.bytes) / 1048576.0, rounds);
    std::printf("%-8s wall %7.3f s  processor %7.3f s\n", "cp -r", bench_ratio::quantile(copy_times.wall, 0.5),
                bench_ratio::quantile(copy_times.cpu, 0.5));
    std::printf("%-8s wall %7.3f s  processor %7.3f s\n", "install", bench_ratio::quantile(install_times.wall, 0.5),
                bench_ratio::quantile(install_times.cpu, 0.5));
    const std::vector<double> wall = bench_ratio::pairing_ratios(install_times.wall, copy_times.wall);
    const std::vector<double> cpu = bench_ratio::pairing_ratios(install_times.cpu, copy_times.cpu);
    std::printf("the copy's time over the install's: wall %.3f (middle half %.3f..%.3f, goal 0.80), processor %.3f "
                "(%.3f..%.3f)\n", bench_ratio::quantile(wall, 0.5), bench_ratio::quantile(wall, 0.25),
                bench_ratio::quantile(wall, 0.75), bench_ratio::quantile(cpu, 0.5), bench_ratio::quantile(cpu, 0.25),
                bench_ratio::quantile(cpu, 0.75));
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    if (const char* rounds = std::getenv("KZ8_INSTALL_BENCH_ROUNDS")) return alternate(std::max(1, std::atoi(rounds)));
    return bench_ratio::main(argc, argv,
                             {{"BM_InstallImage/iterations:2", "BM_CopyOfTheFiles/iterations:2", 0.8},
                              {"BM_InstallImageUncut/iterations:2", "BM_CopyOfTheFiles/iterations:2"},
                              {"BM_InstallImageOneThread/iterations:1", "BM_CopyOfTheFiles/iterations:2"},
                              {"BM_InflateOnly/iterations:1", "BM_CopyOfTheFiles/iterations:2"}});
}
