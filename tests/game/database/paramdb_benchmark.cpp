// Loading a parameter database of realistic size from its SQLite bytes into the console images,
// as the game does once at start.
#include <benchmark/benchmark.h>

#include "game/database/paramdb_loader.h"
#include "sqlite_fixtures.h"

static void ParamdbLoad(benchmark::State& state) {
    std::string bytes = fixtures::sqlite_from_sql(fixtures::paramdb_sql(int(state.range(0))));
    for (auto _ : state) {
        ParamdbImages images;
        WarningList warnings;
        std::string error;
        bool ok = db_load_paramdb(bytes.data(), bytes.size(), images, warnings, error);
        if (!ok || !warnings.empty()) state.SkipWithError("the fixture did not load cleanly");
        benchmark::DoNotOptimize(images.paramdb.data());
    }
    state.counters["rows"] = double(state.range(0));
    state.counters["sqlite_kb"] = double(bytes.size()) / 1024;
}
BENCHMARK(ParamdbLoad)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
