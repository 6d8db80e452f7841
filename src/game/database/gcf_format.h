// The product configuration (`.gcf`): its rows, the checked reader and the canonical writer.
// Every offset of a `.gcf` is checked against the file before it is followed; a file that
// points outside itself is refused whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum GcfSection : int32_t {
    kGcfGeneral = 0x0,
    kGcfEvents = 0x4,
    kGcfBestTimes = 0x6,
    kGcfCourses = 0x8,
    kGcfServices = 0xA,
    kGcfDemos = 0xC,
    kGcfCardDemos = 0xD,
    kGcfCars = 0xE,
    kGcfPrizes = 0xF,
};

// Readers accept at most this many items in one section or list, and 1 to 64 sections.
constexpr uint32_t kGcfMaxItems = 0x100000;
constexpr uint32_t kGcfMaxSections = 64;

struct GcfCarRow {
    std::string category, car, race;
    int32_t selectable = 0, level = 0, race_step = 0;
};
struct GcfCourseRow {
    std::string list, course;
    int32_t available = 0, flag = 0, level = 0, length = 0;
};
struct GcfNamedValue {
    std::string name;
    int32_t value = 0;
};
struct GcfDemoRow {
    std::string race, course, shop_car;
    int32_t shop_car_position = 0, requirement = 0;
};
struct GcfPrizeRow {
    std::string prize_set, car;
    int32_t color = 0, weight = 0, unknown = 0;
};

struct GcfConfig {
    std::vector<int32_t> sections;
    int32_t idle_seconds = 0;
    int32_t demo_time_limit = 0;
    std::vector<GcfCarRow> cars;
    std::vector<GcfCourseRow> courses;
    std::vector<GcfNamedValue> events;
    std::vector<GcfNamedValue> best_times;
    std::vector<GcfNamedValue> services;
    std::vector<GcfNamedValue> card_demos;
    std::vector<GcfDemoRow> demos;
    std::vector<GcfPrizeRow> prizes;
};

// One section of a file as it was laid out: for a list kind, where its rows went in the kind's
// row list, and for named lists each list's name and rows. The game answers from these, so
// that two lists of one name stay apart as they are in the file.
struct GcfListSpan {
    std::string name;
    size_t first = 0;
    size_t count = 0;
};
struct GcfSectionSpan {
    int32_t kind = 0;
    int32_t idle_seconds = 0;
    int32_t demo_time_limit = 0;
    size_t first = 0;  // flat lists
    size_t count = 0;
    std::vector<GcfListSpan> lists;  // named lists
};

using GcfWarnings = std::vector<std::string>;

struct GcfSectionInfo {
    int32_t kind;
    const char* name;
};
// The nine kinds in the order general, cars, courses, events, best_times, services, demos,
// card_demos, prizes: the order of the tables in the SQLite form.
const GcfSectionInfo* gcf_sections();
constexpr int kGcfSectionKinds = 9;

bool gcf_parse(const void* bytes, size_t size, GcfConfig& config, std::string& error, GcfWarnings& warnings);
// The same, also saying where each section's rows went (spans may be null).
bool gcf_parse_spans(const void* bytes, size_t size, GcfConfig& config, std::vector<GcfSectionSpan>* spans,
                     std::string& error, GcfWarnings& warnings);
std::vector<uint8_t> gcf_write(const GcfConfig& config);
void gcf_take_section(GcfConfig& target, const GcfConfig& source, int32_t kind);
bool gcf_has_section(const GcfConfig& config, int32_t kind);
const char* gcf_section_name(int32_t kind);
// Byte by byte as signed 8-bit values; a name before any longer name it begins.
bool gcf_name_less(const std::string& a, const std::string& b);
int gcf_name_compare(const char* a, const char* b);
// Distinct names in the order of their first row.
std::vector<std::string> gcf_list_names(const std::vector<std::string>& names);
