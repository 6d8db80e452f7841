// The start-up side of the product configuration: its path for the language, and its SQLite
// form read into a `.gcf` image, with the sections it lacks taken from the `.gcf`.
#include <string>

#include "base/log/log.h"
#include "base/stdlib/game_printf.h"
#include "game/database/data_set.h"
#include "game/database/database_services.h"
#include "game/database/gcf_sqlite.h"
#include "game/database/product_config.h"
#include "game/database/region_units.h"

namespace {
// gameconf/product.gcf becomes gameconf/product.sqlite3. A path without that ending, or one that
// is nothing but .gcf, only has .sqlite3 appended.
std::string sqlite_name(const std::string& path) {
    std::string base = path;
    if (base.size() >= 5 && base.compare(base.size() - 4, 4, ".gcf") == 0) base.resize(base.size() - 4);
    return base + ".sqlite3";
}
}  // namespace

const char* product_config_path() { return data_set_product_config_path(); }

// Without a readable database it returns false and load reads the .gcf. A database that cannot be
// converted does the same, but is fatal when the .gcf cannot be read either.
bool product_config_load(const char* path, std::vector<uint8_t>& image) {
    const std::string sqlitePath = sqlite_name(path);
    std::string database, gcf;
    if (!database_file_read(sqlitePath.c_str(), database)) return false;
    // Read before the conversion, since both the handling of a failed conversion and the filling
    // of missing sections depend on it.
    const bool gcfRead = database_file_read(path, gcf);
    GcfConfig config;
    GcfWarnings warnings;
    std::string error;
    if (!gcf_from_sqlite(database.data(), database.size(), config, warnings, error)) {
        if (!gcfRead) fatal_error("The game config %s: %.300s.", sqlitePath.c_str(), error.c_str());
        log_printf("PC: product config: %s: %.300s; %s is read\n", sqlitePath.c_str(), error.c_str(), path);
        return false;
    }
    std::string taken;
    if (gcfRead) {
        GcfConfig fromGcf;
        GcfWarnings dropped;
        std::string ignored;
        // A .gcf that fails to parse is passed over, and the database's sections stand alone.
        if (gcf_parse(gcf.data(), gcf.size(), fromGcf, ignored, dropped)) {
            for (int32_t kind : fromGcf.sections) {
                // A section present in the database is kept as it is; its rows are not mixed with
                // those of the .gcf.
                if (gcf_has_section(config, kind) || gcf_section_name(kind)[0] == 0) continue;
                gcf_take_section(config, fromGcf, kind);
                taken += (taken.empty() ? "" : ", ") + std::string(gcf_section_name(kind));
            }
        }
    }
    gamePrintf("PC: product config from %s: cars %d, courses %d, events %d, prize cars %d%s%s%s\n", sqlitePath.c_str(),
               int(config.cars.size()), int(config.courses.size()), int(config.events.size()), int(config.prizes.size()),
               taken.empty() ? "" : "; from the .gcf: ", taken.c_str(), warnings.empty() ? "" : " (warnings below)");
    // Of 45 warnings the first 40 are logged, then a line telling of 5 more.
    size_t shown = warnings.size() < 40 ? warnings.size() : 40;
    for (size_t i = 0; i < shown; ++i) log_printf("PC: product config: %.1000s\n", warnings[i].c_str());
    if (warnings.size() > shown) log_printf("PC: product config: %d more warnings\n", int(warnings.size() - shown));
    image = gcf_write(config);
    return true;
}
