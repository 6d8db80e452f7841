// Writes fixture databases for trying the game by hand:
//   kz8dbfixture sql <file.sql> <out.sqlite3>     a database from SQL text
//   kz8dbfixture paramdb <rows> <out.sqlite3>     a parameter database with every table
//   kz8dbfixture paramdb-demo <rows> <out.sqlite3> the same with the demo's arcade cars
//   kz8dbfixture common <out.sqlite3>             a shared database (colours and race modes)
//   kz8dbfixture common-demo <out.sqlite3>        the same with a head-up display for each race mode
//   kz8dbfixture texts <out.sqlite3>              a texts database
//   kz8dbfixture gameconf <out.sqlite3>           a product configuration's SQLite form
//   kz8dbfixture gcf <out.gcf>                    the same configuration as a .gcf
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "game/database/gcf_format.h"
#include "game/database/gcf_sqlite.h"
#include "gcf_fixtures.h"
#include "sqlite_fixtures.h"

namespace {
int usage() {
    std::fprintf(stderr,
                 "usage: kz8dbfixture sql <file.sql> <out.sqlite3>\n"
                 "       kz8dbfixture paramdb|paramdb-demo <rows> <out.sqlite3>\n"
                 "       kz8dbfixture common|common-demo|texts|gameconf <out.sqlite3>\n"
                 "       kz8dbfixture gcf <out.gcf>\n");
    return 2;
}

bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const char* command = argv[1];
    std::string sql;
    const char* out = argv[argc - 1];
    if (argc == 4 && is(command, "sql")) {
        std::ifstream in(argv[2], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "kz8dbfixture: %s cannot be read\n", argv[2]);
            return 1;
        }
        std::stringstream s;
        s << in.rdbuf();
        sql = s.str();
    } else if (argc == 4 && is(command, "paramdb")) {
        sql = fixtures::paramdb_sql(std::atoi(argv[2]));
    } else if (argc == 4 && is(command, "paramdb-demo")) {
        sql = fixtures::paramdb_demo_sql(std::atoi(argv[2]));
    } else if (argc == 3 && is(command, "common")) {
        sql = fixtures::common_sample_sql();
    } else if (argc == 3 && is(command, "common-demo")) {
        sql = fixtures::common_demo_sql();
    } else if (argc == 3 && is(command, "texts")) {
        sql = fixtures::texts_sample_sql();
    } else if (argc == 3 && (is(command, "gameconf") || is(command, "gcf"))) {
        sql = fixtures::gcf_sample_sql();
    } else {
        return usage();
    }
    std::string error;
    if (is(command, "gcf")) {
        std::string bytes = fixtures::sqlite_from_sql(sql, &error);
        GcfConfig config;
        GcfWarnings warnings;
        if (bytes.empty() || !gcf_from_sqlite(bytes.data(), bytes.size(), config, warnings, error)) {
            std::fprintf(stderr, "kz8dbfixture: %s\n", error.c_str());
            return 1;
        }
        std::vector<uint8_t> image = gcf_write(config);
        std::ofstream file(out, std::ios::binary);
        file.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        if (!file.flush()) {
            std::fprintf(stderr, "kz8dbfixture: %s cannot be written\n", out);
            return 1;
        }
        return 0;
    }
    if (!fixtures::sqlite_file_from_sql(out, sql, &error)) {
        std::fprintf(stderr, "kz8dbfixture: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
