// Made-up RACE_MODE and RACE_DETAIL tables for the display's layout tests: modes by number with
// their rows, laid out as the console's table blocks and handed to a race-mode database.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "console_images.h"
#include "game/database/colour_databases.h"
#include "game/database/name_code.h"

// Turns lists of modes and their rows into two sorted table blocks in memory and points a
// race-mode database at them. Each row gets a generated label; its detail record is stored under
// that label's code, and the mode's record holds the same code, so a mode leads to its rows
// through code lookups. The database reads straight from strings held by the same object, which
// must therefore outlive every use of db.
struct HudTestRow {
    uint16_t type, subType;
    int16_t mode, x, y, width, height;
    uint8_t alignX, alignY;
};

struct HudTestMode {
    std::string name;
    uint8_t id;
    std::vector<HudTestRow> rows;
};

class HudTestModes {
public:
    explicit HudTestModes(const std::vector<HudTestMode>& modes) {
        std::vector<std::pair<uint64_t, fixtures::Record>> modeRecords, detailRecords;
        int n = 0;
        for (const HudTestMode& m : modes) {
            // 272 bytes are a 16-byte head plus 32 row slots of 8 bytes (16 + 32 * 8). Slots
            // without a row hold the code of "(Null)", and rows past the 32nd are dropped.
            fixtures::Record mode(272);
            mode.u64(0, nameToCode(m.name.c_str())).u8(8, m.id);
            for (size_t i = 0; i < 32; ++i) {
                std::string label = "(Null)";
                if (i < m.rows.size()) {
                    // The number runs on across modes, so no two rows share a code: after a first
                    // mode with 2 rows, the next mode starts at HUDROW2.
                    label = "HUDROW" + std::to_string(n++);
                    const HudTestRow& r = m.rows[i];
                    fixtures::Record d(40);
                    d.u64(0, nameToCode(label.c_str())).u16(8, r.type).u16(10, r.subType).u16(12, r.alignY);
                    d.u16(18, r.alignX).u16(24, uint16_t(r.mode)).u16(26, uint16_t(r.x)).u16(28, uint16_t(r.y));
                    d.u16(30, uint16_t(r.width)).u16(32, uint16_t(r.height));
                    detailRecords.emplace_back(nameToCode(label.c_str()), d);
                }
                mode.u64(16 + 8 * i, nameToCode(label.c_str()));
            }
            modeRecords.emplace_back(nameToCode(m.name.c_str()), mode);
        }
        modesBlock_ = block(modeRecords, 272);
        detailsBlock_ = block(detailRecords, 40);
        db.modes = reinterpret_cast<const uint8_t*>(modesBlock_.data());
        db.details = reinterpret_cast<const uint8_t*>(detailsBlock_.data());
    }
    // The strings are declared after db and so are destroyed before it; the pointers into them are
    // cleared first.
    ~HudTestModes() { db.modes = db.details = db.currentMode = db.currentDetail = nullptr; }
    HudTestModes(const HudTestModes&) = delete;
    HudTestModes& operator=(const HudTestModes&) = delete;

    RaceModeDatabase db;

private:
    // Lookups by code search the records in ascending order of their codes.
    static std::string block(std::vector<std::pair<uint64_t, fixtures::Record>> records, uint16_t size) {
        std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<fixtures::Record> sorted;
        for (auto& r : records) sorted.push_back(r.second);
        return fixtures::table_block(2052, 0xFFFF, size, sorted);
    }
    std::string modesBlock_, detailsBlock_;
};
