/*
 * Draws prize cars at random from a pool made of the CAR table. prize_pool_build puts rows with
 * equal keys into one group, so that colours of one car count once, and keeps the rows that can be
 * given. For each screen prize_car_reset comes first, as picks and labels do nothing until it has
 * set the screen active; then prize_car_pick draws a row's cars and prize_car_label reads them
 * back. The tables last across screens, while the record of what was drawn is cleared at each
 * reset.
 */
#include "game/options/prize_cars.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/numbers/race_random.h"
#include "base/stdlib/game_printf.h"
#include "files/game/game_file.h"
#include "files/settings/settings.h"
#include "game/carmodel/car_model_index.h"
#include "game/cars/car_equipments.h"
#include "game/database/car_database.h"
#include "game/database/console_formats.h"
#include "game/database/name_code.h"
#include "game/database/table_catalogue.h"
#include "game/file/game_volume.h"
#include "game/save/game_status.h"

// The order is that of the part codes in a car's row: slot i lies 8 * i bytes after the first.
// Moving an entry would check codes against the wrong table. zeroRefused marks the slots where a
// code of 0 counts as a missing part.
const CarPartSlot car_part_slots[27] = {
    {"BRAKE", true, "brake"},
    {"BRAKECONTROLLER", true, "brake controller"},
    {"STEER", true, "steering"},
    {"CHASSIS", true, "chassis"},
    {"LIGHTWEIGHT", false, "lightweight"},
    {"RACINGMODIFY", true, "racing modify"},
    {"ENGINE", true, "engine"},
    {"PORTPOLISH", false, "port polish"},
    {"ENGINEBALANCE", false, "engine balance"},
    {"DISPLACEMENT", false, "displacement"},
    {"COMPUTER", false, "computer"},
    {"NATUNE", false, "NA tune"},
    {"TURBINEKIT", true, "turbine"},
    {"DRIVETRAIN", true, "drivetrain"},
    {"FLYWHEEL", false, "flywheel"},
    {"CLUTCH", false, "clutch"},
    {"PROPELLERSHAFT", false, "propeller shaft"},
    {"LSD", true, "LSD"},
    {"GEAR", true, "gear"},
    {"SUSPENSION", true, "suspension"},
    {"INTERCOOLER", false, "intercooler"},
    {"MUFFLER", false, "muffler"},
    {"FRONTTIRE", true, "front tyre"},
    {"REARTIRE", true, "rear tyre"},
    {"ASCC", true, "ASCC"},
    {"TCSC", true, "TCSC"},
    {"WHEEL", false, "wheel"},
};

namespace {

const TableDescription* schemaNamed(const char* name) {
    for (const TableDescription& t : db_table_schemas()) {
        if (std::strcmp(t.name, name) == 0) return &t;
    }
    return nullptr;
}

// A loaded table's block whose records hold at least the schema's; null otherwise.
const uint8_t* tableOf(const CarDataBase& db, const TableDescription& schema) {
    if (!db.paramdb || schema.index == kNoTableIndex) return nullptr;
    const uint8_t* t = db.table(int(schema.index));
    // Records longer than the schema's are accepted, so callers must step through rows by the size
    // stored in the table, not by recordSize.
    return t && read_u16_le(t + 10) >= schema.recordSize ? t : nullptr;
}

bool named(const ColumnDescription& c, const char* name) { return c.name && std::strcmp(c.name, name) == 0; }

// Appends a row's content to the key, leaving out what may differ between two colours of one car.
void appendColumns(std::string& key, const TableDescription& schema, const uint8_t* row, const CarDataBase& db, bool carRow) {
    for (int i = 0; i < schema.columnCount; ++i) {
        const ColumnDescription& c = schema.columns[i];
        if (carRow) {
            // A car row's codes are left out here because prize_row_key adds the parts behind them
            // by content.
            if (c.type == ColumnType::Label || c.type == ColumnType::Padding || c.type == ColumnType::Code) continue;
            if (named(c, "ShortName") || named(c, "Year") || named(c, "ShopFlags") || named(c, "RegionLock")) continue;
        } else if (c.type == ColumnType::Code && (named(c, "Car") || named(c, "Model"))) {
            // The same part made for another colour names another car or model, which must not
            // make the two differ.
            continue;
        }
        if (c.type == ColumnType::Str || c.type == ColumnType::Text) {
            const ParamStrings strings(c.type == ColumnType::Str ? db.paramstr : db.paramunistr);
            // The row holds only an index into a string table. The text itself is compared, so
            // equal texts under different indices still match.
            const int index = read_u16_le(row + c.offset);
            const char* text = strings.text(index);
            const uint32_t length = uint32_t(strnlen(text, strings.length(index)));
            // The length in front keeps neighbouring texts apart: "AB" then "C" and "A" then "BC"
            // would otherwise give the same bytes.
            const uint8_t n[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
            key.append(reinterpret_cast<const char*>(n), 4);
            key.append(text, length);
        } else {
            key.append(reinterpret_cast<const char*>(row + c.offset), c.size);
        }
    }
}

bool fileThere(const char* path) {
    FileEntry entry{};
    return fsFindEntry(path, &entry) == 0;
}

PrizeCarTables gTables;
PrizeCarScreen gScreen;

}  // namespace

const uint8_t* car_table_named(const CarDataBase& db, const char* name) {
    const TableDescription* schema = schemaNamed(name);
    return schema ? tableOf(db, *schema) : nullptr;
}

// Two rows get the same key when their compared columns agree and each slot's part has the same
// content, even if the part codes differ.
std::string prize_row_key(const TableDescription& schema, const uint8_t* row, const CarDataBase& db) {
    std::string key;
    appendColumns(key, schema, row, db, true);
    for (int slot = 0; slot < 27; ++slot) {
        const uint8_t* code = row + 8 + 8 * slot;
        const uint64_t part = read_u64_le(code);
        const TableDescription* partSchema = schemaNamed(car_part_slots[slot].table);
        const uint8_t* partTable = partSchema ? tableOf(db, *partSchema) : nullptr;
        // A zero code, a missing table and an unknown part all give null, and the code's own bytes
        // then go into the key.
        const uint8_t* partRow = part && partTable ? db.findRow(int(partSchema->index), part) : nullptr;
        if (partRow) {
            // The markers P and C keep a part's content from matching the bare code of a part that
            // was not found.
            key += 'P';
            appendColumns(key, *partSchema, partRow, db, false);
        } else {
            key += 'C';
            key.append(reinterpret_cast<const char*>(code), 8);
        }
    }
    return key;
}

// The first reason that applies is returned. prize_pool_build compares the text "region" to keep
// those rows out of the log, so the word must stay the same in both places.
const char* prize_car_unavailable(uint64_t code) {
    if (db_car_is_locked(code)) return "region";
    CarEquipments car;
    if (!car.setCar(code)) return "not in the database";
    const uint64_t model = car.getModelCode();
    if (!carModelExists(model)) return "no day model";
    char path[256];
    bool day, menu;
    {
        // The lookups may fail for many cars, so they run in quiet mode. Nothing may return before
        // it is switched off again.
        game_file_quiet(true);
        day = carModelPath(model, 0, path, sizeof path) && fileThere(path);
        menu = carModelPath(model, 2, path, sizeof path) && fileThere(path);
        game_file_quiet(false);
    }
    if (!day) return "no day model file";
    if (!menu) return "no menu model file";
    return nullptr;
}

void prize_pool_build(PrizeCarTables& t, const CarDataBase& db, PrizeAvailability unavailable) {
    t = PrizeCarTables{};
    // Set before the table is checked, so a failed build is not repeated at each screen; the empty
    // pool then makes prize_car_reset fall back to the prize sets.
    t.built = true;
    const TableDescription* schema = schemaNamed("CAR");
    const uint8_t* table = schema ? tableOf(db, *schema) : nullptr;
    if (!table) {
        gamePrintf("PC: prize car randomizer: no car table\n");
        return;
    }
    // If the column is not found, the label of each row is empty and no row enters the pool.
    int labelColumn = -1;
    for (int i = 0; i < schema->columnCount; ++i) {
        if (named(schema->columns[i], "ShortName")) labelColumn = schema->columns[i].offset;
    }
    const int rows = read_u16_le(table + 8), size = read_u16_le(table + 10);
    std::unordered_map<std::string, int> groupOfKey;
    int notAvailable = 0, withoutLabel = 0;
    for (int r = 0; r < rows; ++r) {
        const uint8_t* row = table + 16 + size_t(r) * size_t(size);
        const uint64_t code = read_u64_le(row);
        // The next free group number is offered with the key, and a known key keeps its old
        // number. If the third row repeats the first row's key after two groups exist, 2 is
        // offered but the row gets 0.
        const auto found = groupOfKey.emplace(prize_row_key(*schema, row, db), int(t.groups.size()));
        if (found.second) t.groups.emplace_back();
        const int group = found.first->second;
        // Recorded before the row can be left out, so owning a colour that cannot be given still
        // marks the car as owned.
        t.groupOfCode[code] = group;
        const char* label = labelColumn >= 0 ? ParamStrings(db.paramstr).text(read_u16_le(row + labelColumn)) : "";
        // Only the label is handed on to the screen, so it must lead back to this same row's code.
        if (!label[0] || nameToCode(label) != code) {
            ++withoutLabel;
            continue;
        }
        if (const char* reason = unavailable(code)) {
            ++notAvailable;
            if (std::strcmp(reason, "region") != 0) gamePrintf("PC: prize car randomizer: %s left out (%s)\n", label, reason);
            continue;
        }
        // The index is taken before the entry is added, when the pool's size is still the new
        // entry's position.
        t.groups[size_t(group)].push_back(int(t.pool.size()));
        t.pool.push_back({code, label, group});
    }
    int cars = 0, duplicates = 0;
    for (auto& g : t.groups) {
        if (g.empty()) continue;
        ++cars;
        // A group of four colours adds three duplicates.
        duplicates += int(g.size()) - 1;
        auto shortest = g.begin();
        for (auto i = g.begin(); i != g.end(); ++i) {
            // The strict comparison keeps the earliest row when labels are equally long.
            if (t.pool[size_t(*i)].label.size() < t.pool[size_t(*shortest)].label.size()) shortest = i;
        }
        // Moves the shortest label to the front and keeps the order of the others: with 9 the
        // shortest, 4, 7, 9 becomes 9, 4, 7. prize_car_draw takes the first entry to stand for the
        // group.
        std::rotate(g.begin(), shortest, shortest + 1);
    }
    gamePrintf("PC: prize car randomizer: %d cars to give (%d of the %d CAR rows, %d of them duplicates: the same car in other "
               "colours); %d rows not available here, %d without a label\n",
               cars, int(t.pool.size()), rows, duplicates, notAvailable, withoutLabel);
}

// Four lists are tried, each less strict than the one before. The first offers one entry per
// group, so a car in six colours is no likelier than a car in one.
int prize_car_draw(const PrizeCarTables& t, const PrizeCarScreen& s, const std::set<int>& owned, float r, const char** reason) {
    std::vector<int> candidates;
    for (const auto& g : t.groups) {
        if (!g.empty() && !owned.count(t.pool[size_t(g[0])].group) && !s.givenGroups.count(t.pool[size_t(g[0])].group))
            candidates.push_back(g[0]);
    }
    *reason = "unique, not in the garage";
    if (candidates.empty()) {
        *reason = "fallback: in the garage, or a duplicate";
        // Ownership no longer counts, but cars drawn on this screen stay out. Colours are now
        // separate entries, so a car with more of them is likelier.
        for (int i = 0; i < int(t.pool.size()); ++i) {
            if (!s.givenGroups.count(t.pool[size_t(i)].group)) candidates.push_back(i);
        }
    }
    if (candidates.empty()) {
        *reason = "fallback: a car drawn on this screen";
        // A car may now come again on this screen, though in another colour.
        for (int i = 0; i < int(t.pool.size()); ++i) {
            if (!s.givenEntries.count(i)) candidates.push_back(i);
        }
    }
    if (candidates.empty()) {
        *reason = "fallback: an entry drawn on this screen";
        for (int i = 0; i < int(t.pool.size()); ++i) candidates.push_back(i);
    }
    // Reached only with an empty pool, as the last list takes each entry.
    if (candidates.empty()) return -1;
    const int n = int(candidates.size());
    // With r = 0.5 and five candidates, 2.5 rounds down to index 2. The clamp covers a product
    // that reaches n, by rounding or by an r of 1.
    const int index = std::clamp(int(std::floor(r * float(n))), 0, n - 1);
    return candidates[size_t(index)];
}

std::set<int> prize_owned_groups(const PrizeCarTables& t, const kzqx_game::GameStatus* status) {
    std::set<int> owned;
    if (!status) return owned;
    for (int i = 0; i < status->carCount(); ++i) {
        const kzqx_game::GarageCar* cell = status->garageCar(i);
        if (!cell || !cell->record.filled) continue;
        // The car's code is the first eight bytes of the equipment record. Codes that are not in
        // the CAR table are ignored.
        const auto found = t.groupOfCode.find(read_u64_le(cell->record.equipment));
        if (found != t.groupOfCode.end()) owned.insert(found->second);
    }
    return owned;
}

void prize_car_pick_into(const PrizeCarTables& t, PrizeCarScreen& s, int row, const char* eventName, int count,
                         const std::set<int>& owned, const std::function<float()>& draw) {
    if (!s.active || row < 0) return;
    // Rows may arrive in any order; those skipped stay empty, and their labels read as null.
    if (int(s.table.size()) < row + 1) s.table.resize(size_t(row) + 1);
    std::vector<std::string>& cars = s.table[size_t(row)];
    // Picking a row again replaces its labels, but its earlier cars stay in the given sets and are
    // still avoided.
    cars.clear();
    for (int i = 0; i < count && i < 4; ++i) {
        const char* reason = "";
        // One number is taken from draw for each car, so the count decides how far the caller's
        // random sequence advances.
        const int drawn = prize_car_draw(t, s, owned, draw(), &reason);
        if (drawn < 0) break;
        const PrizePoolEntry& e = t.pool[size_t(drawn)];
        // Recorded at once, so that the next car of this row and the rows after it avoid this one.
        s.givenGroups.insert(e.group);
        s.givenEntries.insert(drawn);
        cars.push_back(e.label);
        gamePrintf("PC: prize car randomizer: %s car %d of %d: %s (%s)\n", eventName ? eventName : "?", i + 1, count, e.label.c_str(),
                   reason);
    }
}

bool prize_car_reset() {
    // Cleared before the setting is read, so with the randomiser off no label of the last screen
    // remains.
    gScreen = PrizeCarScreen{};
    if (!settings_prize_car_randomizer()) return false;
    // Built when first needed; later screens reuse the pool and its availability results.
    if (!gTables.built) prize_pool_build(gTables, globalCarDataBase, prize_car_unavailable);
    if (!gTables.pool.empty()) {
        gScreen.active = true;
        return true;
    }
    gamePrintf("PC: prize car randomizer: no car to give; the prize sets' cars\n");
    return false;
}

PrizeCarTables& prize_car_tables() { return gTables; }

void prize_car_pick(int row, const char* eventName, int count) {
    if (!gScreen.active || row < 0) return;
    // The garage is read anew for each row, so cars added since the last pick count as owned.
    prize_car_pick_into(gTables, gScreen, row, eventName, count, prize_owned_groups(gTables, gameStatus),
                        [] { return RaceRandom::draw(1); });
}

// The text belongs to the screen: the pointer is no longer valid once the row is picked again or
// the screen is reset.
const char* prize_car_label_of(const PrizeCarScreen& screen, int row, int column) {
    if (!screen.active || row < 0 || column < 0 || row >= int(screen.table.size())) return nullptr;
    const auto& cars = screen.table[size_t(row)];
    return column < int(cars.size()) ? cars[size_t(column)].c_str() : nullptr;
}

const char* prize_car_label(int row, int column) { return prize_car_label_of(gScreen, row, column); }
