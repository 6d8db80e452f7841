// [CarKinds]: special kinds the user gives cars by name, read once at start. The car code judges
// the kinds; here they are only the texts the user wrote.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/log/log.h"
#include "files/settings/ini_file.h"
#include "files/settings/paths.h"
#include "files/settings/settings.h"
#include "files/settings/settings_store.h"

namespace {

// Builds a new list of car and kind pairs from the lines of one section and puts it in place whole
// under g_kinds_lock, so a reader sees either the old list or the new one. Comments, lines without
// "=" and lines with an empty side are passed over.
constexpr int k_section_size = 4096;
constexpr int k_max_entries = 32;

std::mutex g_kinds_lock;
std::vector<car_kind_entry> g_kinds;

std::string trim_blanks(const std::string& text) {
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return {};
    size_t end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

}  // namespace

void settings_read_car_kinds() {
    std::vector<car_kind_entry> kinds;
    for (const std::string& line : ini_read_section(paths_shared_ini(), "CarKinds", k_section_size)) {
        // Counts the entries kept, not the lines, so comments do not use up the 32.
        if (kinds.size() >= size_t(k_max_entries)) break;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        // The first "=" splits the line: "a=b=c" gives the car "a" and the kind "b=c".
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string car = trim_blanks(line.substr(0, eq));
        std::string kind = trim_blanks(line.substr(eq + 1));
        // Leaves the last byte for the terminator, which comes from the zeroed entry.
        if (car.size() > sizeof(car_kind_entry::car) - 1) car.resize(sizeof(car_kind_entry::car) - 1);
        if (kind.size() > sizeof(car_kind_entry::kind) - 1) kind.resize(sizeof(car_kind_entry::kind) - 1);
        if (car.empty() || kind.empty()) continue;
        car_kind_entry entry{};
        std::memcpy(entry.car, car.data(), car.size());
        std::memcpy(entry.kind, kind.data(), kind.size());
        kinds.push_back(entry);
        log_printf("settings: car kind %s = %s", entry.car, entry.kind);
    }
    std::lock_guard lock(g_kinds_lock);
    g_kinds = std::move(kinds);
}

int settings_car_kind_count() {
    std::lock_guard lock(g_kinds_lock);
    return int(g_kinds.size());
}

car_kind_entry settings_car_kind(int index) {
    std::lock_guard lock(g_kinds_lock);
    // The list may be replaced between the count and this call, so an index past its end gives an
    // empty entry.
    if (index < 0 || size_t(index) >= g_kinds.size()) return car_kind_entry{};
    return g_kinds[size_t(index)];
}
