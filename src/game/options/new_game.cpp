/*
 * Supplies what a new game starts with and raises progress on request. new_game_install hooks
 * new_game_credits and new_game_setup into the game status code, which then calls them with its
 * own values. The set-up walks the CAR table for the garage, where car_parts_present can veto a
 * row, and then hands the same status to progress_unlocks. Settings are read at the time of each
 * call, so the hooks can be installed before the player's choices are final.
 */
#include "game/options/new_game.h"

#include "game/database/console_formats.h"
#include "base/stdlib/game_printf.h"
#include "files/settings/settings.h"
#include "game/carmodel/car_model_index.h"
#include "game/cars/car_equipments.h"
#include "game/database/car_database.h"
#include "game/database/colour_databases.h"
#include "game/database/product_config.h"
#include "game/database/region_units.h"
#include "game/database/table_catalogue.h"
#include "game/options/prize_cars.h"
#include "game/save/game_status.h"
#include "game/services/flow_services.h"

namespace {

// The product configuration's arcade categories by index; the empty entry has no level.
const char* const k_arcade_categories[9] = {"SINGLE_RACE",       "COMPULSORY", "TIME_ATTACK", "TWO_PLAYER", "GOODIES",
                                            "LOAD_GUEST_GARAGE", "I_LINK",     "",            "POD_RACE"};

}  // namespace

int64_t region_money_factor() { return regionSetting.value == 0 ? 100 : 1; }

// The later setting wins: FillMoney replaces the amount, and the amount replaces initial. With a
// factor of 100, an amount of 5000 gives 500000, and FillMoney gives 10000000000, which needs the
// 64-bit product.
int64_t new_game_credits(int64_t initial) {
    int64_t credits = initial;
    const int amount = settings_starting_credits_amount();
    // A negative amount means none was chosen and keeps initial, while 0 is a real choice and
    // starts the game without money.
    if (amount >= 0) credits = int64_t(amount) * region_money_factor();
    if (settings_fill_money()) credits = region_money_factor() * 100000000;
    return credits;
}

// Without a product configuration the arcade part is skipped, but the licences are still passed.
void progress_unlocks(kzqx_game::GameStatus* status) {
    if (!status) return;
    const ProductConfig* config = saveProductConfig();
    if (settings_unlock_arcade() && config) {
        const int32_t old = status->fixed.arcadeLevel;
        int32_t level = old;
        for (const char* category : k_arcade_categories) {
            // The empty name is never looked up; its -1 cannot beat a level of 0 or more.
            const int32_t l = category[0] ? config->courseListLevel(category) : -1;
            if (l > level) level = l;
        }
        if (level > old) {
            gamePrintf("PC: the arcade courses unlocked: progress level %d -> %d\n", old, level);
            status->fixed.arcadeLevel = level;
        }
    }
    if (settings_unlock_licenses()) {
        for (int licence = 0; licence < LicenseRecords::kLicences; ++licence)
            status->licenses.passAll(licence);
        gamePrintf("PC: every licence unlocked\n");
    }
}

bool car_parts_present(const CarDataBase& db, uint64_t code) {
    const uint8_t* row = db.findRow(kTableArcadeCar, code);
    // Part codes start 16 bytes into an arcade car's row but 8 bytes into a CAR row, so row and
    // parts must be set together.
    const uint8_t* parts = row ? row + 16 : nullptr;
    if (!row) {
        row = db.findRow(kTableCar, code);
        parts = row ? row + 8 : nullptr;
    }
    if (!row) return false;
    for (int slot = 0; slot < 27; ++slot) {
        const uint64_t part = read_u64_le(parts + 8 * slot);
        const CarPartSlot& s = car_part_slots[slot];
        const uint8_t* table = car_table_named(db, s.table);
        // A zero code is judged by its slot alone: it passes for WHEEL and fails for BRAKE. Any
        // other code needs a loaded table that holds it, so a missing table refuses the car.
        bool accepted = part == 0 ? !s.zeroRefused : false;
        if (part != 0 && table) {
            // The row count is at byte 8 and the row size at byte 10, with the rows following from
            // byte 16. The step is the table's own row size.
            for (int r = 0, rows = read_u16_le(table + 8), size = read_u16_le(table + 10); r < rows && !accepted; ++r)
                accepted = read_u64_le(table + 16 + size_t(r) * size_t(size)) == part;
        }
        if (!accepted) {
            const char* name = db_car_short_name(code);
            gamePrintf("PC: new game: car %s (%016llX) left out: its %s part %016llX is not in the database\n",
                       name && name[0] ? name : "?", static_cast<unsigned long long>(code), s.name,
                       static_cast<unsigned long long>(part));
            return false;
        }
    }
    return true;
}

void garage_fill(kzqx_game::GameStatus* status, const CarDataBase& db) {
    const uint8_t* table = car_table_named(db, "CAR");
    // Without a CAR table both numbers are 0, so the loop is skipped and the summary reports
    // zeros.
    const int rows = table ? read_u16_le(table + 8) : 0, size = table ? read_u16_le(table + 10) : 0;
    int filled = 0, cells = 0, leftOut = 0;
    for (int r = 0; r < rows; ++r) {
        const uint64_t code = read_u64_le(table + 16 + size_t(r) * size_t(size));
        if (!car_parts_present(db, code)) {
            ++leftOut;
            continue;
        }
        CarEquipments car;
        // Cars dropped here or for a missing model are not counted in leftOut, which counts only
        // missing parts.
        if (!car.setCar(code)) continue;
        const uint64_t model = car.getModelCode();
        if (!carModelExists(model)) continue;
        ++filled;
        int colours = globalCarColorDatabase.colorCount(model);
        // A model without listed colours still gets one car, in colour 0.
        if (colours <= 0) colours = 1;
        for (int colour = 0; colour < colours; ++colour) {
            // The first refusal ends the whole fill, not just this car's colours, and the closing
            // summary is not printed.
            if (!status->addNewCar(code, colour)) {
                gamePrintf("PC: new game: the garage is full after %d cars\n", cells);
                return;
            }
            ++cells;
        }
    }
    gamePrintf("PC: new game: the garage filled: %d cars of the database's %d, %d in all their colours (%d left out: a "
               "part not in the database)\n",
               filled, rows, cells, leftOut);
}

// The progress loaded at start-up gets the unlocks too.
void arcade_modes_unlock(kzqx_game::GameStatus* status) { progress_unlocks(status); }

void new_game_setup(kzqx_game::GameStatus* status) {
    if (!status) return;
    if (settings_fill_garage()) garage_fill(status, globalCarDataBase);
    progress_unlocks(status);
}

void new_game_install() {
    // Starting from the installed hooks keeps the members that are not replaced here.
    kzqx_game::GameStatusHooks hooks = kzqx_game::gameStatusHooks();
    hooks.prizeMoneyScale = new_game_credits;
    hooks.newGameSetup = new_game_setup;
    kzqx_game::setGameStatusHooks(hooks);
}
