// A benchmark program's main that prints, after its runs, each measured path's ratio against
// its reference measured in the same run: the reference's time over the path's (above 1 the
// path is faster). Unless the command line says otherwise, every benchmark runs 7 times with
// the runs of all benchmarks in random order, so that a busy machine slows both sides alike;
// the ratio printed is the median over every pairing of a reference run with a path run, and
// the spread is the middle half of those pairings. The time is the one each benchmark measures:
// processor time (of its own thread, or of every thread with MeasureProcessCPUTime, which
// benchmarks whose work runs on other threads must ask for) or wall time (UseRealTime); the
// table names it. A goal, when given, is printed beside the ratio.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "support/bench_stats.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace bench_ratio {

struct Pair {
    const char* path;       // benchmark names as printed, e.g. "BM_InflateOurs/0", without "/process_time"
    const char* reference;  // or "/real_time"
    double goal = 0;        // the least ratio wanted; 0 none
};

class Reporter : public benchmark::ConsoleReporter {
public:
    struct Measured {
        std::vector<double> times;  // seconds an iteration, one a run
        std::string clock;          // "thread", "process" or "wall"
    };
    std::map<std::string, Measured> measured;  // by name, without the clock's part

    // Colours only on a terminal, as the library's own reporter does.
    Reporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const std::string& type = run.run_name.time_type;
            const bool wall = type.find("real_time") != std::string::npos || type.find("manual_time") != std::string::npos;
            benchmark::BenchmarkName name = run.run_name;
            name.time_type.clear();
            Measured& m = measured[name.str()];
            m.clock = wall ? "wall" : type.find("process_time") != std::string::npos ? "process" : "thread";
            m.times.push_back((wall ? run.real_accumulated_time : run.cpu_accumulated_time) / double(run.iterations));
        }
        ConsoleReporter::ReportRuns(runs);
    }
    const Measured* find(const char* name) const {
        auto found = measured.find(name);
        return found == measured.end() || found->second.times.empty() ? nullptr : &found->second;
    }
};

// The runs that make a median and a spread, unless the command line chose its own.
inline std::vector<char*> with_default_runs(int argc, char** argv) {
    static char repetitions[] = "--benchmark_repetitions=7";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args(argv, argv + argc);
    auto given = [&](const char* flag) {
        return std::any_of(args.begin(), args.end(), [&](const char* a) { return std::strncmp(a, flag, std::strlen(flag)) == 0; });
    };
    if (!given("--benchmark_repetitions")) args.push_back(repetitions);
    if (!given("--benchmark_enable_random_interleaving")) args.push_back(interleaving);
    args.push_back(nullptr);
    return args;
}

inline int main(int argc, char** argv, std::initializer_list<Pair> pairs) {
    std::vector<char*> args = with_default_runs(argc, argv);
    int count = int(args.size() - 1);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n%-44s %-36s %8s %15s %7s %6s\n", "path", "reference", "ratio", "middle half", "clock", "goal");
    for (const Pair& pair : pairs) {
        const Reporter::Measured* path = reporter.find(pair.path);
        const Reporter::Measured* reference = reporter.find(pair.reference);
        if (!path || !reference) continue;
        const std::vector<double> ratios = pairing_ratios(path->times, reference->times);
        if (ratios.empty()) continue;
        const std::string clock = path->clock == reference->clock ? path->clock : path->clock + "/" + reference->clock;
        std::printf("%-44s %-36s %8.2f %7.2f..%-6.2f %7s", pair.path, pair.reference, quantile(ratios, 0.5),
                    quantile(ratios, 0.25), quantile(ratios, 0.75), clock.c_str());
        if (pair.goal > 0) std::printf(" %6.2f", pair.goal);
        std::printf("\n");
    }
    return 0;
}

}  // namespace bench_ratio
