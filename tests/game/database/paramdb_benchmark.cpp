// Loading a parameter database of realistic size from its SQLite bytes into the console images,
// as the game does once at start.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "game/database/db_compare.h"
#include "game/database/db_convert.h"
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

// The launcher's conversion of the same database from its console files: written to SQLite,
// read back, loaded as the game loads it and compared with the sources. Against ParamdbLoad
// of the same row count.
static void ParamdbConvertAndCheck(benchmark::State& state) {
    std::string sql = fixtures::sqlite_from_sql(fixtures::paramdb_sql(int(state.range(0))));
    ParamdbImages source;
    WarningList warnings;
    std::string error;
    if (!db_load_paramdb(sql.data(), sql.size(), source, warnings, error)) state.SkipWithError("the fixture did not load");
    auto span = [](const std::string& s) { return Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kz8_convertbench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "paramdb.sqlite3").string();
    for (auto _ : state) {
        WarningList convertWarnings, loadWarnings;
        ParamdbSources files{span(source.paramdb), span(source.paramstr), span(source.paramunistr), {}, {}};
        bool ok = db_convert_paramdb(files, path.c_str(), error, convertWarnings);
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        std::string database = bytes.str();
        ParamdbImages loaded;
        ok = ok && db_load_paramdb(database.data(), database.size(), loaded, loadWarnings, error) && loadWarnings.empty() &&
             paramdb_compare(source, loaded, error);
        if (!ok) state.SkipWithError("the conversion or its check failed");
    }
    std::filesystem::remove_all(folder);
    state.counters["rows"] = double(state.range(0));
}
BENCHMARK(ParamdbConvertAndCheck)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
