// Fuzz target: the converters to SQLite. The first byte picks the file the rest stands for
// (0 realtime.dat, 1 paramdb, 2 carcolor.db; the other files of a set are fixed and sound).
// Whatever it holds, a converter either refuses it with a text and leaves no file, or writes a
// database that the game's loader reads.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "game/database/db_convert.h"
#include "game/database/paramdb_loader.h"
#include "game/database/shared_tables_loader.h"
#include "game/database/texts_loader.h"

namespace {
const std::string& path() {
    static const std::string p =
        (std::filesystem::temp_directory_path() / ("kz8_fuzz_convert_" + std::to_string(::getpid()) + ".sqlite3")).string();
    return p;
}

Bytes span(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// A string file of the empty string and "a": marker 1, count 2, then length-prefixed strings.
const std::string kStrings("\x01\x00\x02\x00\x00\x00\x01\x00" "a", 9);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Bytes input(data + 1, size - 1);
    std::string error;
    WarningList warnings;
    bool ok = false;
    switch (data[0] % 3) {
        case 0:
            ok = db_convert_texts(input, path().c_str(), error);
            break;
        case 1:
            ok = db_convert_paramdb({input, span(kStrings), span(kStrings), {}, {}}, path().c_str(), error, warnings);
            break;
        default: {
            static const std::string empty;
            ok = db_convert_shared_tables({span(empty), span(empty), input, span(kStrings)}, {}, path().c_str(), error, warnings);
            break;
        }
    }
    if (!ok) {
        if (error.empty() || std::filesystem::exists(path())) std::abort();
        return 0;
    }
    std::ifstream in(path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string database = bytes.str();
    std::filesystem::remove(path());
    WarningList loadWarnings;
    if (data[0] % 3 == 0) {
        std::string image;
        if (!db_load_texts(database.data(), database.size(), image, loadWarnings, error)) std::abort();
    } else {
        ParamdbImages images;
        if (!db_load_paramdb(database.data(), database.size(), images, loadWarnings, error)) std::abort();
    }
    return 0;
}
