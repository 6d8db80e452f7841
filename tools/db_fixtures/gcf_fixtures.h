// Product configuration files for tests, laid out independently of the game's writer: the
// strings come first, right behind the section table, so every string offset points backwards
// (wraps past 2^32) as in files other tools made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

// Fields of one entry by kind: named values {name} {value}; demos {race, course, shop car}
// {position, requirement}; courses {course} {available, flag, level, length}; cars {car, race}
// {selectable, level, race step}; prize cars {car} {unknown, colour, weight}.
struct GcfEntry {
    std::vector<std::string> texts;
    std::vector<int32_t> numbers;
};
struct GcfList {
    std::string name;
    std::vector<GcfEntry> entries;
};
struct GcfSectionFixture {
    int32_t kind = 0;
    int32_t idle = 0, demoTime = 0;    // general
    std::vector<GcfEntry> entries;     // flat lists
    std::vector<GcfList> lists;        // named lists
};

std::string gcf_image(const std::vector<GcfSectionFixture>& sections);

// A small configuration of every section, as SQL for its SQLite form.
std::string gcf_sample_sql();
// The demo disc's product configuration: the sample's, the time trial's one car, the replay
// theatre's one demonstration and the career's one event.
std::string gcf_demo_sql();
// Its part for the career's championship (the series' events and its prize car) and the
// two-player battle (its course).
std::string gcf_demo_championship_sql();

// The shared database: RACE_MODE, RACE_DETAIL, COLOR and CAR_COLOR with a few rows each.
std::string common_sample_sql();
// The demo data's shared database: the sample's colours with a head-up display for each race mode.
std::string common_demo_sql();
// The texts database: TEXTS with every language column and a few messages.
std::string texts_sample_sql();
// The same with the labels of the head-up display's read-outs that the demo disc's races show.
std::string texts_demo_sql();

}  // namespace fixtures
