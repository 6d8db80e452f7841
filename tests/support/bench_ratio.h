// A benchmark program's main that prints, after its runs, each measured path's ratio against
// its reference measured in the same run: the reference's processor time over the path's
// (above 1 the path is faster; processor time, as the machine may be shared), the better of
// any repetitions. A goal, when given, is printed beside it.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace bench_ratio {

struct Pair {
    const char* path;       // benchmark names as printed, e.g. "BM_InflateOurs/0"
    const char* reference;
    double goal = 0;        // the least ratio wanted; 0 none
};

class Reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> best;  // name -> least time an iteration
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            double time = run.cpu_accumulated_time / double(run.iterations);
            std::string name = run.run_name.str();
            auto found = best.find(name);
            if (found == best.end() || time < found->second) best[name] = time;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

inline int main(int argc, char** argv, std::initializer_list<Pair> pairs) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n%-44s %-36s %8s %6s\n", "path", "reference", "ratio", "goal");
    for (const Pair& pair : pairs) {
        auto path = reporter.best.find(pair.path);
        auto reference = reporter.best.find(pair.reference);
        if (path == reporter.best.end() || reference == reporter.best.end()) continue;
        std::printf("%-44s %-36s %8.2f", pair.path, pair.reference, reference->second / path->second);
        if (pair.goal > 0) std::printf(" %6.2f", pair.goal);
        std::printf("\n");
    }
    return 0;
}

}  // namespace bench_ratio
