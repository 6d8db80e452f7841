// The prize-car randomiser: with PrizeCarRandomizer on, the prize-car screen gives cars drawn from
// the whole CAR table instead of the prize sets' cars, preferring cars the player owns in no
// colour and not yet drawn on the same screen. CAR rows that are the same car in another colour
// (equal in every column but the names, year, shop and region flags, and in their parts) count
// as one car; rows locked in this region or without their model files are left out.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class CarDataBase;
struct TableDescription;

namespace kzqx_game {
class GameStatus;
}

struct PrizePoolEntry {
    uint64_t code = 0;
    std::string label;  // the row's ShortName
    int group = 0;
};

struct PrizeCarTables {
    bool built = false;
    std::vector<PrizePoolEntry> pool;                  // CAR row order
    std::vector<std::vector<int>> groups;              // pool indices; the shortest label first
    std::unordered_map<uint64_t, int> groupOfCode;     // every CAR row's code
};

// One prize-car screen's draws.
struct PrizeCarScreen {
    bool active = false;
    std::vector<std::vector<std::string>> table;  // per prize row, up to 4 labels
    std::set<int> givenGroups;
    std::set<int> givenEntries;
};

// The 27 part slots of a car row (its part codes right after its own code): each slot's table.
struct CarPartSlot {
    const char* table;
    bool zeroRefused;
    const char* name;
};
extern const CarPartSlot car_part_slots[27];
// A loaded paramdb table by its schema's name, when its records hold at least the schema's;
// null otherwise.
const uint8_t* car_table_named(const CarDataBase& db, const char* name);

// The bytes two CAR rows share when they are the same car in other colours.
std::string prize_row_key(const TableDescription& schema, const uint8_t* row, const CarDataBase& db);
// Why a car cannot be given ("region", "not in the database", "no day model", "no day model
// file", "no menu model file"), or null.
const char* prize_car_unavailable(uint64_t code);

using PrizeAvailability = const char* (*)(uint64_t code);
void prize_pool_build(PrizeCarTables& tables, const CarDataBase& db, PrizeAvailability unavailable);
// A pool index from the first non-empty list of candidates, with its reason; -1 for none.
int prize_car_draw(const PrizeCarTables& tables, const PrizeCarScreen& screen, const std::set<int>& ownedGroups, float r,
                   const char** reason);
// Draws up to min(count, 4) cars for the row, each with the next number in [0, 1) of draw.
void prize_car_pick_into(const PrizeCarTables& tables, PrizeCarScreen& screen, int row, const char* eventName, int count,
                         const std::set<int>& ownedGroups, const std::function<float()>& draw);
const char* prize_car_label_of(const PrizeCarScreen& screen, int row, int column);
std::set<int> prize_owned_groups(const PrizeCarTables& tables, const kzqx_game::GameStatus* status);

// The program's tables, built by the first screen that has the randomiser on.
PrizeCarTables& prize_car_tables();

// The screen's calls: on opening (true when the randomiser is active for it); for each prize row
// won, with the prize set's car count, drawing from the race's random sequence; the label of the
// car drawn for a slot (null: the prize set's car).
bool prize_car_reset();
void prize_car_pick(int row, const char* eventName, int count);
const char* prize_car_label(int row, int column);
