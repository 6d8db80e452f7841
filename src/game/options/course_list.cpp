/*
 * Builds the list of course files and the three pools the course randomiser draws from.
 * course_list_build probes each file, sorts the entries, then fills the pools with indices into
 * the sorted list, using the database's race table for the first two, and hands the names to the
 * settings. List and pools share one static state, so a new build makes earlier indices and entry
 * pointers stale. course_random_index picks evenly from a pool's size.
 */
#include "game/options/course_list.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "files/settings/settings.h"
#include "game/database/car_database.h"
#include "game/database/console_formats.h"
#include "game/database/name_code.h"
#include "game/database/race_names.h"
#include "game/database/table_catalogue.h"
#include "game/dynamics/course_files.h"
#include "game/options/course_probe.h"

namespace {

struct CourseList {
    std::vector<CourseListEntry> entries;
    std::vector<int> pools[3];
};

CourseList& state() {
    static CourseList s;
    return s;
}

// Orders names without regard to case, a name before any longer one that begins with it. The cast
// matters because tolower is undefined for negative char values.
bool lessNoCase(const CourseListEntry& a, const CourseListEntry& b) {
    const size_t n = std::min(a.fileName.size(), b.fileName.size());
    for (size_t i = 0; i < n; ++i) {
        const int x = std::tolower(static_cast<unsigned char>(a.fileName[i]));
        const int y = std::tolower(static_cast<unsigned char>(b.fileName[i]));
        if (x != y) return x < y;
    }
    return a.fileName.size() < b.fileName.size();
}

void probeFile(const char* name, int32_t& startPlaces, float& lapLength) {
    startPlaces = -1;
    lapLength = 0.0f;
    std::vector<uint8_t> bytes;
    if (!courseFileReadNamed(name, bytes)) return;
    course_file_probe(bytes.data(), bytes.size(), startPlaces, lapLength);
}

int indexOf(uint64_t code) {
    const auto& list = state().entries;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].code == code) return int(i);
    return -1;
}

void handToSettings() {
    std::vector<course_list_entry> rows;
    for (const CourseListEntry& e : state().entries) {
        course_list_entry row{};
        // Names are cut to 47 characters here; the list itself keeps them whole.
        std::snprintf(row.name, sizeof row.name, "%.47s", e.fileName.c_str());
        row.value = e.startPlaces;
        rows.push_back(row);
    }
    settings_set_course_list(rows.data(), int(rows.size()));
}

}  // namespace

// Ids of three characters or fewer have no pool. The extended pool 2 is never an answer, since no
// race belongs to it.
int course_pool_of_race(const char* raceId) {
    if (!raceId || std::strlen(raceId) <= 3) return -1;
    int type = 0, number = 0;
    race_name_split(raceId, &type, &number);
    if (type == 5 || type == 6 || type == 7) return 0;
    if (type == 8) return 1;
    return -1;
}

bool course_randomizer_covers_race(const char* raceId) {
    return settings_course_randomizer_on() && course_pool_of_race(raceId) >= 0;
}

void course_list_build() {
    CourseList& s = state();
    s.entries.clear();
    for (auto& p : s.pools) p.clear();
    if (!globalCarDataBase.paramdb) return;
    int withoutRow = 0, notKnown = 0;
    for (int i = 0; i < courseFileCount(); ++i) {
        const char* name = courseFileNameAt(i);
        if (!name) continue;
        CourseListEntry e;
        e.code = nameToCode(name);
        e.fileName = name;
        e.inDatabase = courseTableRow(e.code) >= 0;
        probeFile(name, e.startPlaces, e.lapLength);
        // Only a file that fails both tests is dropped: one in the database stays with unknown
        // start places, and one outside it stays when the probe could read it.
        if (!e.inDatabase && e.startPlaces < 0) {
            gamePrintf("PC: courses: %s is not a course file: left out\n", name);
            continue;
        }
        if (!e.inDatabase) ++withoutRow;
        if (e.startPlaces < 0) ++notKnown;
        s.entries.push_back(std::move(e));
    }
    // Has to come before the pools are filled, as they store positions in this order.
    std::stable_sort(s.entries.begin(), s.entries.end(), lessNoCase);
    // The table holds its row count at byte 8, its row size at byte 10 and its rows from byte 16.
    // With rows of 100 bytes, row 3 starts at 316. Each row begins with the race's code, then its
    // course's code.
    const uint8_t* races = globalCarDataBase.table(kTableEvent);
    const int raceRows = races ? int(read_u16_le(races + 8)) : 0;
    const uint32_t raceRecord = races ? read_u16_le(races + 10) : 0;
    for (int r = 0; r < raceRows; ++r) {
        const uint8_t* row = races + 16 + size_t(r) * raceRecord;
        const std::string id = short_label(read_u64_le(row));
        const int pool = course_pool_of_race(id.c_str());
        if (pool < 0) continue;
        const int index = indexOf(read_u64_le(row + 8));
        if (index < 0) continue;
        auto& p = s.pools[pool];
        // A course used by several races goes in once, so it is not drawn more often than the
        // others.
        if (std::find(p.begin(), p.end(), index) == p.end()) p.push_back(index);
    }
    for (size_t i = 0; i < s.entries.size(); ++i) {
        const CourseListEntry& e = s.entries[i];
        const bool local = e.fileName.size() >= 2 && std::toupper(static_cast<unsigned char>(e.fileName[0])) == 'L' &&
                           e.fileName[1] == '_';
        // Leaves out files without a road and names starting with L_ in either case; unknown start
        // places (-1) are let in.
        if (e.inDatabase && e.startPlaces != 0 && !local) s.pools[2].push_back(int(i));
    }
    handToSettings();
    gamePrintf("PC: courses: %d files, %d of them not in the database (its %d rows; %d start places not known); the "
               "randomizer's: %d for the leagues and endurance, %d for the rally events, %d extended (any surface)\n",
               int(s.entries.size()), withoutRow, courseCount(), notKnown, int(s.pools[0].size()), int(s.pools[1].size()),
               int(s.pools[2].size()));
}

const std::vector<CourseListEntry>& course_list() { return state().entries; }

const std::vector<int>& course_pool(int pool) {
    static const std::vector<int> none;
    return pool >= 0 && pool < 3 ? state().pools[pool] : none;
}

const CourseListEntry* course_list_find(uint64_t code) {
    const int i = indexOf(code);
    return i < 0 ? nullptr : &state().entries[size_t(i)];
}

std::mt19937& course_random_engine() {
    static std::mt19937 engine{std::random_device{}()};
    return engine;
}

uint32_t course_random_index(std::mt19937& engine, uint32_t count) {
    if (count == 0) return 0;
    // Multiplying a 32-bit draw by count puts the index in the upper half. Redrawing when the
    // lower half is under 2^32 mod count removes the bias: for 6 the threshold is 4. A draw of
    // 0xC0000000 gives 4.5 x 2^32, so the index is 4.
    const uint32_t threshold = uint32_t((uint64_t(1) << 32) % count);
    uint64_t product;
    do {
        product = uint64_t(uint32_t(engine())) * count;
    } while (uint32_t(product) < threshold);
    return uint32_t(product >> 32);
}
