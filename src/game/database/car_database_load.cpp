/*
 * Serves the car database's three images from one load of its SQLite form. The first call of
 * car_database_load_once runs car_database_read under the lock, which fills g_images; that call
 * and later ones each copy the wanted image to a new heap block, so one caller's block can be
 * changed or freed without touching another's. A failed load is remembered too: later calls return
 * null at once, and the caller turns to the console files.
 */
#include "game/database/car_database_load.h"

#include <cstring>
#include <mutex>

#include "base/log/log.h"
#include "game/database/database_services.h"
#include "game/database/paramdb_loader.h"

namespace {
std::mutex g_lock;
// Kept apart from g_loaded so that a load that failed, or had no SQLite form to read, isn't tried
// again.
bool g_tried = false;
bool g_loaded = false;
ParamdbImages g_images;

// Up to the next multiple of 64: 0 stays 0, 1 gives 64, 64 stays 64, 65 gives 128.
size_t round64(size_t n) { return (n + 63) & ~size_t(63); }
}  // namespace

const char* car_database_sqlite_path() { return data_set_sqlite_path(); }

void database_warnings_log(const char* label, const std::vector<std::string>& warnings) {
    size_t shown = warnings.size() < 40 ? warnings.size() : 40;
    // Warnings quote database texts; the line stays bounded whatever they hold.
    for (size_t i = 0; i < shown; ++i) log_printf("PC: %s: %.1000s\n", label, warnings[i].c_str());
    if (warnings.size() > shown) log_printf("PC: %s: %d more warnings\n", label, int(warnings.size() - shown));
}

bool console_form_exists(const char* name) { return database_file_exists(name); }

uint8_t* database_block_copy(const std::string& first, const std::string* second, size_t* size) {
    // With 100 bytes first and 10 second, the second starts at 128 and the total is 192.
    const size_t secondAt = round64(first.size());
    const size_t total = second ? round64(secondAt + second->size()) : secondAt;
    // An empty block still gets a block of its own, so that the caller tells it from a failure.
    const size_t bytes = total ? total : 64;
    auto* copy = static_cast<uint8_t*>(database_heap_memalign(64, bytes));
    if (!copy) return nullptr;
    std::memset(copy, 0, bytes);
    std::memcpy(copy, first.data(), first.size());
    if (second) std::memcpy(copy + secondAt, second->data(), second->size());
    if (size) *size = total;
    return copy;
}

namespace {
// Runs with g_lock held by car_database_load_once. It sets g_loaded only on success; a failure is
// logged when the paramdb console file exists and is fatal when it doesn't.
void car_database_read() {
    const char* path = car_database_sqlite_path();
    // The data set has no SQLite form: its console files are read, as chosen.
    if (!*path) return;
    std::string bytes, error;
    WarningList warnings;
    bool ok = false;
    if (!database_file_read(path, bytes)) {
        error = "it cannot be read";
    } else {
        ok = db_load_paramdb(bytes.data(), bytes.size(), g_images, warnings, error);
    }
    if (ok) {
        g_loaded = true;
        log_printf("PC: car database from %s: %u + %u + %u bytes%s\n", path, unsigned(g_images.paramdb.size()),
                   unsigned(g_images.paramstr.size()), unsigned(g_images.paramunistr.size()),
                   warnings.empty() ? "" : " (warnings below)");
        database_warnings_log("car database", warnings);
    } else if (console_form_exists(data_set_database_path(0))) {
        log_printf("PC: car database: %s: %.300s; %s is read\n", path, error.c_str(), data_set_database_path(0));
    } else {
        fatal_error("The car database %s: %.300s.", path, error.c_str());
    }
}
}  // namespace

const uint8_t* car_database_load_once(int kind, size_t* size) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_tried) {
        g_tried = true;
        car_database_read();
    }
    if (size) *size = 0;
    if (!g_loaded) return nullptr;
    // A kind other than 1 or 2 gives paramdb.
    const std::string& image = kind == 1 ? g_images.paramstr : kind == 2 ? g_images.paramunistr : g_images.paramdb;
    uint8_t* copy = database_block_copy(image, nullptr, nullptr);
    // The image's exact size, not the rounded one database_block_copy would report; it stays 0
    // when the copy failed.
    if (copy && size) *size = image.size();
    return copy;
}

void car_database_reset_for_test() {
    std::lock_guard<std::mutex> lock(g_lock);
    g_tried = false;
    g_loaded = false;
    g_images = ParamdbImages{};
}
