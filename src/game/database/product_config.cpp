/*
 * Answers questions about cars, courses, events, prices and prizes from one parsed configuration.
 * load builds the shared instance through fromImage, which keeps the parsed rows in rows_ and
 * fills each section with positions into those rows, either flat or grouped in named lists. A
 * query resolves a name or an index to such a position and reads the row, so the indexes callers
 * see count within a section or list, not within rows_. Until load has run, instance gives null.
 * Strings taken from the rows last no longer than the configuration.
 */
#include "game/database/product_config.h"

#include <algorithm>
#include <memory>

#include "base/log/log.h"
#include "base/stdlib/game_printf.h"
#include "files/settings/settings.h"
#include "game/database/database_services.h"
#include "game/database/region_units.h"

namespace {
std::unique_ptr<ProductConfig> g_instance;

// The course lists that UnlockArcade merges, by arcade mode number; mode 7 has none.
const char* const kArcadeModes[9] = {"SINGLE_RACE", "COMPULSORY", "TIME_ATTACK", "TWO_PLAYER", "GOODIES",
                                     "LOAD_GUEST_GARAGE", "I_LINK", nullptr, "POD_RACE"};

// A car code and the code that takes its place in some regions. The mask 124 is 4 + 8 + 16 + 32 +
// 64, so it covers region settings 2 to 6, while 2 means setting 1 alone and 4 means setting 2
// alone.
struct RegionalCode {
    const char* code;
    const char* replacement;
    uint32_t regions;  // bit n: region setting n
};
const RegionalCode kRegionalCodes[8] = {
    {"opel_astra_race_00", "vauxhall_astra_race_00", 4},
    {"opel_speedster_00", "vauxhall_vx220_00", 4},
    {"opel_calibra_race_95", "vauxhall_calibra_race_95", 4},
    {"viper_gtsr_oreca_00", "dodge_viper_gtsr_oreca_00", 2},
    {"s2000_99", "s2000_a_99", 2},
    {"s2000_99_ext", "s2000_a_99_ext", 2},
    {"s2000_99", "s2000_e_99", 124},
    {"s2000_99_ext", "s2000_e_99_ext", 124},
};

// The console's binary search over names in the configuration's name order.
template <class NameAt>
int binary_search(size_t n, const char* name, NameAt nameAt) {
    if (!name) return -1;
    // The range still open is the c entries from b on. With five names the first probe is index 2;
    // if the name sorts later, b becomes 3 and c becomes 2, and the next probe is index 4. Names
    // out of gcf_name_compare order can be missed, and among equal names the one probed first is
    // returned.
    size_t b = 0, c = n;
    while (c > 0) {
        size_t m = c / 2;
        int order = gcf_name_compare(name, nameAt(b + m));
        if (order == 0) return int(b + m);
        if (order < 0) {
            c = m;
        } else {
            b = b + m + 1;
            c = c - m - 1;
        }
    }
    return -1;
}

bool in_range(int index, size_t count) { return index >= 0 && size_t(index) < count; }
}  // namespace

ProductConfig* ProductConfig::instance() { return g_instance.get(); }

// Destroys the shared instance, so pointers and strings taken from it dangle, and the next load
// reads the files again.
void ProductConfig::resetForTest() { g_instance.reset(); }

// While an instance exists, further calls return at once. The image made from the SQLite form is
// tried first and the .gcf itself second. When both fail the image stays empty and fromImage still
// gives a configuration, so instance is not null afterwards and the queries give their empty
// answers.
void ProductConfig::load() {
    if (g_instance) return;
    const char* path = product_config_path();
    std::vector<uint8_t> image;
    if (!product_config_load(path, image)) {
        std::string bytes;
        if (database_file_read(path, bytes)) {
            image.assign(bytes.begin(), bytes.end());
        } else {
            log_printf("PC: product config: %s cannot be read: the game offers no cars, courses or events\n", path);
        }
    }
    g_instance.reset(fromImage(image.data(), image.size(), settings_unlock_arcade()));
}

// The caller owns the result, which is not null even for a refused image. Empty input skips the
// parser and gives a configuration without sections.
ProductConfig* ProductConfig::fromImage(const void* bytes, size_t size, bool unlockArcade) {
    auto* config = new ProductConfig();
    std::vector<GcfSectionSpan> spans;
    std::string error;
    GcfWarnings ignored;
    if (size && !gcf_parse_spans(bytes, size, config->rows_, &spans, error, ignored)) {
        // The offsets are followed only in a file that checked whole; a damaged one leaves
        // every section absent.
        log_printf("PC: product config: %.200s: not loaded\n", error.c_str());
        return config;
    }
    // A kind listed twice: the later body is the one kept.
    for (const GcfSectionSpan& span : spans) {
        if (span.kind == kGcfGeneral) {
            config->general_ = true;
            config->rows_.idle_seconds = span.idle_seconds;
            config->rows_.demo_time_limit = span.demo_time_limit;
            continue;
        }
        Section& s = config->section(span.kind);
        // Clearing first makes the later body replace the earlier one; without it the rows of both
        // would run together.
        s = Section{};
        s.present = true;
        // Positions are stored, not pointers: a span with first 10 and count 3 gives rows 10, 11
        // and 12 of the kind's array.
        for (size_t i = 0; i < span.count; ++i) s.rows.push_back(span.first + i);
        for (const GcfListSpan& l : span.lists) {
            List list{l.name, {}};
            for (size_t i = 0; i < l.count; ++i) list.rows.push_back(l.first + i);
            s.lists.push_back(std::move(list));
        }
    }
    if (unlockArcade && config->courses_.present) config->unlockArcade();
    return config;
}

// Kinds without a case of their own land on prizes_, so hasSection deals with the general kind and
// turns away unnamed ones before it asks here.
ProductConfig::Section& ProductConfig::section(int32_t kind) {
    switch (kind) {
        case kGcfCars: return cars_;
        case kGcfCourses: return courses_;
        case kGcfEvents: return events_;
        case kGcfBestTimes: return bestTimes_;
        case kGcfServices: return services_;
        case kGcfDemos: return demos_;
        case kGcfCardDemos: return cardDemos_;
        default: return prizes_;
    }
}

const ProductConfig::Section& ProductConfig::section(int32_t kind) const { return const_cast<ProductConfig*>(this)->section(kind); }

bool ProductConfig::hasSection(int32_t kind) const {
    if (kind == kGcfGeneral) return general_;
    if (gcf_section_name(kind)[0] == 0) return false;
    return section(kind).present;
}

// Compares exactly from the front, so the first of two lists with the same name is found. An
// absent section has no lists and gives null as well.
const ProductConfig::List* ProductConfig::namedList(int32_t kind, const char* name) const {
    if (!name) return nullptr;
    for (const List& l : section(kind).lists) {
        if (l.name == name) return &l;
    }
    return nullptr;
}

// Only for prize sets, which are searched by halves and so must stand in the order of
// gcf_name_compare.
const ProductConfig::List* ProductConfig::sortedList(const char* name) const {
    int i = binary_search(prizes_.lists.size(), name, [&](size_t k) { return prizes_.lists[k].name.c_str(); });
    return i < 0 ? nullptr : &prizes_.lists[size_t(i)];
}

// Serves the four kinds whose rows are a name and a value; a kind other than events, best times
// and services reads card_demos. The index counts within the section, and one out of range, such
// as the -1 of a failed flatSearch, gives null.
const GcfNamedValue* ProductConfig::named(int32_t kind, int index) const {
    const Section& s = section(kind);
    if (!in_range(index, s.rows.size())) return nullptr;
    const auto& rows = kind == kGcfEvents ? rows_.events : kind == kGcfBestTimes ? rows_.best_times
                                                     : kind == kGcfServices  ? rows_.services
                                                                             : rows_.card_demos;
    return &rows[s.rows[size_t(index)]];
}

// Returns the position within the section, ready to be given to named, or -1 when the name is not
// found.
int ProductConfig::flatSearch(int32_t kind, const char* name) const {
    return binary_search(section(kind).rows.size(), name, [&](size_t k) { return named(kind, int(k))->name.c_str(); });
}

int ProductConfig::idleSeconds() const { return rows_.idle_seconds; }
int ProductConfig::demoTimeLimit() const { return rows_.demo_time_limit; }

// Asked for an index or a list the configuration lacks, the answers are empty, 0 or false.
#define KZ8_CAR_ROW(index, category) \
    const List* l = namedList(kGcfCars, category); \
    const GcfCarRow* row = l && in_range(index, l->rows.size()) ? &rows_.cars[l->rows[size_t(index)]] : nullptr
// Declares l and row in the calling method, so it can stand there only once. row is null when the
// list is unknown or the index is outside it.
#define KZ8_COURSE_ROW(index, list) \
    const List* l = namedList(kGcfCourses, list); \
    const GcfCourseRow* row = l && in_range(index, l->rows.size()) ? &rows_.courses[l->rows[size_t(index)]] : nullptr

int ProductConfig::categoryCarCount(const char* category) const {
    const List* l = namedList(kGcfCars, category);
    return l ? int(l->rows.size()) : 0;
}
const char* ProductConfig::categoryCar(int index, const char* category) const {
    KZ8_CAR_ROW(index, category);
    return row ? row->car.c_str() : "";
}
const char* ProductConfig::categoryCarRace(int index, const char* category) const {
    KZ8_CAR_ROW(index, category);
    return row ? row->race.c_str() : "";
}
bool ProductConfig::isCategoryCarSelectable(int index, const char* category) const {
    KZ8_CAR_ROW(index, category);
    return row && row->selectable == 1;
}
int ProductConfig::categoryCarLevel(int index, const char* category) const {
    KZ8_CAR_ROW(index, category);
    return row ? row->level : 0;
}
int ProductConfig::categoryCarRaceStep(int index, const char* category) const {
    KZ8_CAR_ROW(index, category);
    return row ? row->race_step : 0;
}

int ProductConfig::courseCount(const char* list) const {
    const List* l = namedList(kGcfCourses, list);
    return l ? int(l->rows.size()) : 0;
}
const char* ProductConfig::courseName(int index, const char* list) const {
    KZ8_COURSE_ROW(index, list);
    return row ? row->course.c_str() : "";
}
bool ProductConfig::isCourseAvailable(int index, const char* list) const {
    KZ8_COURSE_ROW(index, list);
    return row && row->available == 1;
}
int ProductConfig::courseLevel(int index, const char* list) const {
    KZ8_COURSE_ROW(index, list);
    return row ? row->level : 0;
}
int ProductConfig::courseLength(int index, const char* list) const {
    KZ8_COURSE_ROW(index, list);
    return row ? row->length : 0;
}
#undef KZ8_CAR_ROW
#undef KZ8_COURSE_ROW

// Returns the position within the list, which courseName and the other list queries accept. The
// first of repeated courses wins.
int ProductConfig::courseIndex(const char* course, const char* list) const {
    const List* l = namedList(kGcfCourses, list);
    if (!l || !course) return -1;
    for (size_t i = 0; i < l->rows.size(); ++i) {
        if (rows_.courses[l->rows[i]].course == course) return int(i);
    }
    return -1;
}

int ProductConfig::courseMaxLevel(const char* list) const {
    const List* l = namedList(kGcfCourses, list);
    int level = 0;
    if (l) {
        for (size_t r : l->rows) level = rows_.courses[r].level > level ? rows_.courses[r].level : level;
    }
    return level;
}

// Unlike courseMaxLevel, it tells a missing list, which gives -1, from a list whose highest level
// is 0.
int ProductConfig::courseListLevel(const char* list) const {
    if (!courses_.present || !list || !namedList(kGcfCourses, list)) return -1;
    return courseMaxLevel(list);
}

int ProductConfig::demoCount() const { return int(demos_.rows.size()); }
const char* ProductConfig::demoRace(int i) const { return in_range(i, demos_.rows.size()) ? rows_.demos[demos_.rows[size_t(i)]].race.c_str() : ""; }
const char* ProductConfig::demoCourse(int i) const { return in_range(i, demos_.rows.size()) ? rows_.demos[demos_.rows[size_t(i)]].course.c_str() : ""; }
const char* ProductConfig::demoShopCar(int i) const { return in_range(i, demos_.rows.size()) ? rows_.demos[demos_.rows[size_t(i)]].shop_car.c_str() : ""; }
int ProductConfig::demoShopCarPosition(int i) const { return in_range(i, demos_.rows.size()) ? rows_.demos[demos_.rows[size_t(i)]].shop_car_position : 0; }
int ProductConfig::demoRequirement(int i) const { return in_range(i, demos_.rows.size()) ? rows_.demos[demos_.rows[size_t(i)]].requirement : 0; }

int ProductConfig::cardDemoCount() const { return int(cardDemos_.rows.size()); }
const char* ProductConfig::cardDemoName(int i) const {
    const GcfNamedValue* v = named(kGcfCardDemos, i);
    return v ? v->name.c_str() : "";
}
int ProductConfig::cardDemoLevel(int i) const {
    const GcfNamedValue* v = named(kGcfCardDemos, i);
    return v ? v->value : 0;
}

int ProductConfig::eventCount() const { return int(events_.rows.size()); }
const char* ProductConfig::eventName(int i) const {
    const GcfNamedValue* v = named(kGcfEvents, i);
    return v ? v->name.c_str() : "";
}
int ProductConfig::eventIndex(const char* event) const { return flatSearch(kGcfEvents, event); }
bool ProductConfig::hasEvent(const char* event) const { return eventIndex(event) >= 0; }
int ProductConfig::eventRequirement(const char* event) const {
    const GcfNamedValue* v = named(kGcfEvents, eventIndex(event));
    return v ? v->value : 0;
}

int ProductConfig::bestTimeCount() const { return int(bestTimes_.rows.size()); }
const char* ProductConfig::bestTimeCourse(int i) const {
    const GcfNamedValue* v = named(kGcfBestTimes, i);
    return v ? v->name.c_str() : "";
}
int ProductConfig::bestTimeIndex(const char* course) const { return flatSearch(kGcfBestTimes, course); }

// An unknown service costs 0. In region 0 a stored 50 becomes 5000; the product is formed
// unsigned, so an oversized value wraps instead of overflowing a signed int.
int ProductConfig::servicePrice(const char* service) const {
    const GcfNamedValue* v = named(kGcfServices, flatSearch(kGcfServices, service));
    if (!v) return 0;
    // The Japanese edition counts in yen.
    return regionSetting.value == 0 ? int(uint32_t(v->value) * 100u) : v->value;
}

int ProductConfig::prizeSetCount() const { return int(prizes_.lists.size()); }
const char* ProductConfig::prizeSetName(int i) const {
    return in_range(i, prizes_.lists.size()) ? prizes_.lists[size_t(i)].name.c_str() : "";
}
int ProductConfig::prizeSetIndex(const char* set) const {
    return binary_search(prizes_.lists.size(), set, [&](size_t k) { return prizes_.lists[k].name.c_str(); });
}
int ProductConfig::prizeCarCount(const char* set) const {
    const List* l = sortedList(set);
    return l ? int(l->rows.size()) : 0;
}

// Gives null, not an empty string, for an unknown set or index, and clears replaced before any
// return. Where the region has its own code, the result points into the constant table instead of
// the rows.
const char* ProductConfig::prizeCar(const char* set, int index, int* replaced) const {
    if (replaced) *replaced = 0;
    const List* l = sortedList(set);
    if (!l || !in_range(index, l->rows.size())) return nullptr;
    return regionalCarCode(rows_.prizes[l->rows[size_t(index)]].car.c_str(), replaced);
}

// Reports a missing set or index as -1, where prizeCarWeight gives 0.
int ProductConfig::prizeCarColor(const char* set, int index) const {
    const List* l = sortedList(set);
    if (!l || !in_range(index, l->rows.size())) return -1;
    return rows_.prizes[l->rows[size_t(index)]].color;
}

int ProductConfig::prizeCarWeight(const char* set, int index) const {
    const List* l = sortedList(set);
    if (!l || !in_range(index, l->rows.size())) return 0;
    return rows_.prizes[l->rows[size_t(index)]].weight;
}

int ProductConfig::singleCarPrizeSetCount() const {
    int n = 0;
    for (const List& l : prizes_.lists) n += l.rows.size() == 1;
    return n;
}

// Takes the first entry that fits both code and region, so s2000_99 becomes s2000_a_99 in region 1
// and s2000_e_99 in regions 2 to 6, and stays as it is in region 0. Without a match the argument
// itself comes back, so the result then lives only as long as the caller's string.
const char* ProductConfig::regionalCarCode(const char* carCode, int* replaced) {
    if (replaced) *replaced = 0;
    if (!carCode) return nullptr;
    int32_t region = regionSetting.value;
    for (const RegionalCode& r : kRegionalCodes) {
        // The range is tested first because shifting by a negative count, or by 32 or more, is
        // undefined.
        bool inSet = region >= 0 && region < 32 && (r.regions >> region) & 1u;
        if (inSet && r.replacement && std::string(carCode) == r.code) {
            if (replaced) *replaced = 1;
            return r.replacement;
        }
    }
    return carCode;
}

// Gives every arcade list that exists the union of their courses, all available. Lists of A, B, C
// and of B, D both become A, B, C, D: the longest list comes first and the courses it lacks
// follow. The sections must be filled before this runs, as it rewrites their lists in place.
void ProductConfig::unlockArcade() {
    std::vector<List*> kept;
    for (const char* mode : kArcadeModes) {
        if (!mode) continue;
        List* l = const_cast<List*>(namedList(kGcfCourses, mode));
        if (l && std::find(kept.begin(), kept.end(), l) == kept.end()) kept.push_back(l);
    }
    if (kept.empty()) return;
    List* longest = kept[0];
    for (List* l : kept) {
        if (l->rows.size() > longest->rows.size()) longest = l;
    }
    std::vector<size_t> all = longest->rows;
    for (List* l : kept) {
        for (size_t r : l->rows) {
            bool known = false;
            // Courses match by name, not by row. When two lists hold separate rows for one course,
            // only the row met first stays, and its level and length then show in all the merged
            // lists.
            for (size_t u : all) known = known || rows_.courses[u].course == rows_.courses[r].course;
            if (!known) all.push_back(r);
        }
    }
    for (size_t u : all) rows_.courses[u].available = 1;
    for (List* l : kept) {
        gamePrintf("PC: product config: %s: %d courses -> %d (UnlockArcade)\n", l->name.c_str(), int(l->rows.size()),
                   int(all.size()));
        l->rows = all;
    }
}
