// A made-up car database for the race's tests: cars whose body row names a model, with front and
// rear tyres of a kind and an optional wheel, opponent presets of them, races listing them as
// opponents and a colour list per model, installed as the game's databases (before the cars
// that read them are made).
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "console_images.h"
#include "game/database/car_database.h"
#include "game/database/colour_databases.h"
#include "game/database/name_code.h"
#include "game/race/setup/race_services.h"

// Owns the bytes of the databases it installs, while the global databases only point into them. An
// instance must therefore outlive every use of those globals, and its destructor clears them.
class RaceCarRows {
public:
    struct Car {
        const char* name;
        uint64_t model;
        int frontKind = 0, rearKind = 0;
        // When null, the car and preset rows get no wheel code and no wheel row is made.
        const char* wheel = nullptr;  // the wheel model's name
        // Each kind adds a front and a rear row named after it, such as `_ft3` and `_rt3` for kind
        // 3, beside the fitted pair.
        std::vector<int> otherTyres = {};  // more tyre kinds the car can be fitted with
    };

    // Each car is a CAR row and an ENEMY_CARS preset of the same code; each model offers
    // `colours` colours.
    void install(const std::vector<Car>& cars, int colours = 2) {
        // Kept so that `addEvent` can install again. It passes `cars_` itself, and assigning a
        // vector to itself leaves it unchanged.
        cars_ = cars;
        colours_count_ = colours;
        std::map<int, std::vector<fixtures::Record>> tables;
        for (const auto& [race, event] : events_) {
            fixtures::Record r(504);
            r.u64(0, race).u64(8, event.course).u8(437, event.carCount).u8(498, event.countdown);
            r.u8(499, uint8_t(event.startStyle));
            // The 32 opponent codes take 8 bytes each from byte 16 to 271, and their colours 4
            // bytes each from 272 to 399.
            for (int n = 0; n < 32; ++n) r.u64(16 + 8 * n, event.opponents[n]).u32(272 + 4 * n, uint32_t(event.opponentColors[n]));
            tables[32].push_back(r);
        }
        std::vector<std::string> names = {""};
        std::map<uint64_t, std::vector<uint32_t>> models;
        for (const Car& c : cars) {
            const uint64_t car = nameToCode(c.name);
            const std::string n = c.name;
            // These sizes must agree with the `sizes` map below, which gives the row size of each
            // table block.
            fixtures::Record carRow(264), preset(272), body(72), front(96), rear(96);
            carRow.u64(0, car).u64(48, nameToCode((n + "_body").c_str()));
            carRow.u64(184, nameToCode((n + "_ft").c_str())).u64(192, nameToCode((n + "_rt").c_str()));
            preset.u64(0, car).u64(8, car).u64(56, nameToCode((n + "_body").c_str()));
            preset.u64(192, nameToCode((n + "_ft").c_str())).u64(200, nameToCode((n + "_rt").c_str()));
            body.u64(0, nameToCode((n + "_body").c_str())).u64(8, car).u64(24, c.model);
            front.u64(0, nameToCode((n + "_ft").c_str())).u64(8, car).u8(16, uint8_t(c.frontKind));
            rear.u64(0, nameToCode((n + "_rt").c_str())).u64(8, car).u8(16, uint8_t(c.rearKind));
            if (c.wheel) {
                fixtures::Record wheel(16);
                // The index is taken before the name is added, so it is the place the name will
                // get. Entry 0 is already filled, so the first wheel has index 1.
                wheel.u64(0, nameToCode(c.wheel)).u16(12, uint16_t(names.size()));
                names.push_back(c.wheel);
                carRow.u64(216, nameToCode(c.wheel));
                preset.u64(224, nameToCode(c.wheel));
                tables[24].push_back(wheel);
            }
            tables[30].push_back(carRow);
            tables[31].push_back(preset);
            tables[5].push_back(body);
            tables[28].push_back(front);
            tables[29].push_back(rear);
            for (int k : c.otherTyres) {
                const std::string suffix = std::to_string(k);
                fixtures::Record f(96), r(96);
                f.u64(0, nameToCode((n + "_ft" + suffix).c_str())).u64(8, car).u8(16, uint8_t(k));
                r.u64(0, nameToCode((n + "_rt" + suffix).c_str())).u64(8, car).u8(16, uint8_t(k));
                tables[28].push_back(f);
                tables[29].push_back(r);
            }
            // Model 7 with two colours gets the codes 71 and 72. Codes of different models stay
            // apart up to ten colours each. Cars that share a model append the same codes to its
            // list again.
            for (int k = 0; k < colours; ++k) models[c.model].push_back(uint32_t(c.model * 10 + k + 1));
        }
        std::vector<std::pair<int, std::string>> blocks;
        // A table filled above needs its row size here, since `at` throws for a missing one.
        const std::map<int, uint16_t> sizes = {{5, 72}, {24, 16}, {28, 96}, {29, 96}, {30, 264}, {31, 272}, {32, 504}};
        for (auto& [table, rows] : tables) {
            // Rows are added in the order of the cars, so each table is put in ascending order of
            // the code in its first eight bytes.
            std::sort(rows.begin(), rows.end(), [](const fixtures::Record& a, const fixtures::Record& b) {
                return code(a) < code(b);
            });
            blocks.push_back({table, fixtures::table_block(2087, uint16_t(table), sizes.at(table), rows)});
        }
        paramdb_ = fixtures::paramdb_with(blocks);
        paramstr_ = fixtures::string_file(names);
        std::vector<fixtures::CarColours> lists;
        std::vector<fixtures::ColourEntry> entries;
        // Each list starts where the previous one ends, at 4 bytes a code: two models with two
        // colours each start at 4 and 12.
        uint32_t offset = 4;
        for (const auto& [model, codes] : models) {
            lists.push_back({model, offset, codes});
            offset += uint32_t(4 * codes.size());
            for (uint32_t colour : codes) entries.push_back({colour, 0, 0, 0});
        }
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.code < b.code; });
        colours_ = fixtures::carcolor(lists, entries);
        colourNames_ = fixtures::string_file({""});
        // Set on every install, because assigning the strings above may have moved their bytes and
        // left the old pointers dangling.
        globalCarDataBase.paramdb = reinterpret_cast<const uint8_t*>(paramdb_.data());
        globalCarDataBase.paramstr = reinterpret_cast<const uint8_t*>(paramstr_.data());
        globalCarColorDatabase.colours = reinterpret_cast<const uint8_t*>(colours_.data());
        globalCarColorDatabase.names = reinterpret_cast<const uint8_t*>(colourNames_.data());
    }
    // The race of the code as an EVENT row: its course, car count, start and opponents.
    void addEvent(uint64_t code, const RaceEventRow& row) {
        // A second row for the same code replaces the first. Events stay over later installs, so
        // they can be added before or after the cars.
        events_[code] = row;
        install(cars_, colours_count_);
    }
    // The body runs before the strings are destroyed, so the globals never point at freed bytes.
    ~RaceCarRows() {
        globalCarDataBase.paramdb = globalCarDataBase.paramstr = nullptr;
        globalCarColorDatabase.colours = globalCarColorDatabase.names = nullptr;
    }

private:
    static uint64_t code(const fixtures::Record& r) {
        uint64_t v = 0;
        // Reads from the highest byte down, as the code is stored little-endian. Comparing raw
        // bytes from the front would give a different order: 256 would sort before 1.
        for (int i = 7; i >= 0; --i) v = (v << 8) | uint8_t(r.bytes[size_t(i)]);
        return v;
    }
    // Strings serve as byte buffers here and may hold zero bytes.
    std::string paramdb_, paramstr_, colours_, colourNames_;
    std::vector<Car> cars_;
    int colours_count_ = 2;
    std::map<uint64_t, RaceEventRow> events_;
};
