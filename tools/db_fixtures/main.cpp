// Writes fixture databases for trying the game by hand:
//   kz8dbfixture sql <file.sql> <out.sqlite3>     a database from SQL text
//   kz8dbfixture paramdb <rows> <out.sqlite3>     a parameter database with every table
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "sqlite_fixtures.h"

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "sql") != 0 && std::strcmp(argv[1], "paramdb") != 0)) {
        std::fprintf(stderr, "usage: kz8dbfixture sql <file.sql> <out.sqlite3>\n       kz8dbfixture paramdb <rows> <out.sqlite3>\n");
        return 2;
    }
    std::string sql;
    if (std::strcmp(argv[1], "sql") == 0) {
        std::ifstream in(argv[2], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "kz8dbfixture: %s cannot be read\n", argv[2]);
            return 1;
        }
        std::stringstream s;
        s << in.rdbuf();
        sql = s.str();
    } else {
        sql = fixtures::paramdb_sql(std::atoi(argv[2]));
    }
    std::string error;
    if (!fixtures::sqlite_file_from_sql(argv[3], sql, &error)) {
        std::fprintf(stderr, "kz8dbfixture: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
