/*
 * Keeps one record of multipliers and surface values per race, keyed by the address of its
 * organisation, and answers lookups from it. A record is built from the settings or a saved race,
 * stored after the race's old one is dropped, and then read as plain factors or written back to a
 * saved race. Surface grip is read without naming a race, so it goes through a selected record,
 * which has to be chosen after the store because forgetting or storing clears the selection. A
 * race without a record gets factor 1 and its own surface values.
 */
#include "game/options/car_multipliers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "base/stdlib/game_printf.h"
#include "files/settings/settings.h"
#include "game/race/setup/saved_race_options.h"

namespace {

// The twelve settings rows' two-letter names by surface code; codes without a row have none.
const char* rowName(int code) {
    for (int row = 0; row < 12; ++row) {
        if (settings_surface_code(row) == code) return settings_surface_code_text(row);
    }
    return "?";
}

// Lowest percent by kind: tyre wear may be switched off with 0, while power and grip stay at 10 or
// more.
constexpr int kLow[3] = {0, 10, 10};

// The race table. Lookups run on the physics workers while the table is only changed at set-up on
// the game thread; one lock keeps both sides simple.
std::mutex gMultiplierMutex;
std::unordered_map<const RaceOrganization*, RaceCarMultipliers> gRaces;
// Points into a map element. Inserting other races leaves it valid, since unordered_map keeps
// element addresses through a rehash, but erasing its element would leave it dangling.
const RaceCarMultipliers* gSelected = nullptr;

// The caller must hold the mutex, which is not recursive. The selection is cleared whichever race
// is erased, so it can't outlive its record; a race still in use has to be selected again.
void forgetLocked(const RaceOrganization* organization) {
    gRaces.erase(organization);
    gSelected = nullptr;
}

void logRecord(const char* source, const RaceCarMultipliers& r) {
    bool some = false;
    for (const auto& kind : r.multiplier) some = some || kind[0] != 100 || kind[1] != 100;
    if (some) {
        gamePrintf("PC: car multipliers (%s): tyre wear %u%% / %u%%, power %u%% / %u%%, grip %u%% / %u%% (players / enemies)\n",
                   source, unsigned(r.multiplier[0][0]), unsigned(r.multiplier[0][1]), unsigned(r.multiplier[1][0]),
                   unsigned(r.multiplier[1][1]), unsigned(r.multiplier[2][0]), unsigned(r.multiplier[2][1]));
    }
    if (r.carDecayPower) {
        // Whole percent and two padded decimals: 8505 prints as 85.05%.
        gamePrintf("PC: car multipliers (%s): Car Decay: the players' power %u.%02u%%\n", source, unsigned(r.carDecayPower / 100),
                   unsigned(r.carDecayPower % 100));
    }
    char text[640] = "";
    size_t used = 0;
    for (int code = 0; code < 16; ++code) {
        const int grip = r.surface[code][0], resistance = r.surface[code][1];
        if (grip == -1 && resistance == -1) continue;
        char g[16] = "own", s[16] = "own";
        if (grip != -1) std::snprintf(g, sizeof g, "%.2f", grip / 100.0);
        if (resistance != -1) std::snprintf(s, sizeof s, "%.2f", resistance / 100.0);
        const int n = std::snprintf(text + used, sizeof text - used, "%s%s %s / %s", used ? ", " : "", rowName(code), g, s);
        // snprintf returns the length it wanted, not what fitted, so a cut entry could push the
        // offset past the buffer. The clamp to 639 keeps the next write inside it.
        if (n > 0) used = std::min(sizeof text - 1, used + size_t(n));
    }
    if (used) gamePrintf("PC: surfaces (%s): %s (grip / resistance)\n", source, text);
}

// A neutral record returns before the map is touched and erases nothing, so callers forget the
// race first; otherwise its earlier record would stay in force. The log is written after the lock
// is released.
void store(const RaceOrganization* organization, const RaceCarMultipliers& r, const char* source) {
    if (r.neutral()) return;
    {
        std::lock_guard<std::mutex> lock(gMultiplierMutex);
        gRaces[organization] = r;
    }
    logRecord(source, r);
}

}  // namespace

RaceCarMultipliers::RaceCarMultipliers() : carDecayPower(0) {
    for (auto& kind : multiplier) kind[0] = kind[1] = 100;
    for (auto& s : surface) s[0] = s[1] = -1;
}

bool RaceCarMultipliers::neutral() const {
    if (carDecayPower != 0) return false;
    for (const auto& kind : multiplier) {
        if (kind[0] != 100 || kind[1] != 100) return false;
    }
    for (const auto& s : surface) {
        if (s[0] != -1 || s[1] != -1) return false;
    }
    return true;
}

RaceCarMultipliers car_multipliers_settings_record() {
    RaceCarMultipliers r;
    for (int kind = 0; kind < 3; ++kind) {
        for (int side = 0; side < 2; ++side) {
            const int v = std::clamp(settings_car_multiplier(kind, side), kLow[kind], 1000);
            r.multiplier[kind][side] = uint16_t(v);
        }
    }
    for (int row = 0; row < 12; ++row) {
        const int code = settings_surface_code(row);
        // The code becomes an array index, so a row whose code is outside 0..15 is skipped.
        if (code < 0 || code > 15) continue;
        r.surface[code][0] = int16_t(settings_surface_factor(row, 0));
        r.surface[code][1] = int16_t(settings_surface_factor(row, 1));
    }
    return r;
}

// The players' percent goes to 100 because the decay power replaces it. At 10000, full power, or
// above, no decay is recorded and the players run at 100%; 8550 is kept and means 85.50%.
RaceCarMultipliers car_multipliers_with_decay(RaceCarMultipliers r, int32_t power) {
    if (power != 0) {
        r.multiplier[1][0] = 100;
        r.carDecayPower = power < 10000 ? uint16_t(power) : 0;
    }
    return r;
}

void car_multipliers_forget(const RaceOrganization* organization) {
    std::lock_guard<std::mutex> lock(gMultiplierMutex);
    forgetLocked(organization);
}

void car_multipliers_store(const RaceOrganization& organization, const RaceCarMultipliers& record, const char* source) {
    car_multipliers_forget(&organization);
    store(&organization, record, source);
}

void car_multipliers_from_saved_race(RaceOrganization& organization, const SavedRaceOptions& saved) {
    car_multipliers_forget(&organization);
    // The reader of the option area has bounded every value already.
    RaceCarMultipliers r;
    // Pairs run kind by kind, players first: index 3 is kind 1, column 1, the computer's power.
    for (int i = 0; i < 6; ++i) r.multiplier[i / 2][i % 2] = uint16_t(saved.multipliers[i]);
    if (saved.decayPower) {
        // With the decay flag set, entry 2 holds hundredths of a percent instead of a percent, so
        // it moves to the decay field and the plain power returns to 100.
        r.carDecayPower = uint16_t(saved.multipliers[2]);
        r.multiplier[1][0] = 100;
    }
    if (saved.surfaces) {
        for (int code = 0; code < 16; ++code) {
            r.surface[code][0] = int16_t(saved.surface[code][0]);
            r.surface[code][1] = int16_t(saved.surface[code][1]);
        }
    }
    store(&organization, r, "the saved race's");
}

// Copies the record out under the lock, so callers can go on reading it after the race is
// forgotten.
bool car_multipliers_of_race(const RaceOrganization* organization, RaceCarMultipliers* out) {
    std::lock_guard<std::mutex> lock(gMultiplierMutex);
    const auto it = gRaces.find(organization);
    *out = it != gRaces.end() ? it->second : RaceCarMultipliers();
    return it != gRaces.end();
}

void car_multipliers_to_saved_race(SavedRaceOptions& saved, const RaceOrganization& organization) {
    RaceCarMultipliers r;
    // Without a record the saved options are left as they were.
    if (!car_multipliers_of_race(&organization, &r)) return;
    for (int i = 0; i < 6; ++i) saved.multipliers[i] = r.multiplier[i / 2][i % 2];
    saved.decayPower = r.carDecayPower != 0;
    // Reverses the loading step: the decay power takes entry 2, whose plain value is 100 then, and
    // the flag tells the two units apart.
    if (saved.decayPower) saved.multipliers[2] = r.carDecayPower;
    saved.surfaces = false;
    for (int code = 0; code < 16; ++code) {
        saved.surface[code][0] = r.surface[code][0];
        saved.surface[code][1] = r.surface[code][1];
        saved.surfaces = saved.surfaces || r.surface[code][0] != -1 || r.surface[code][1] != -1;
    }
}

float car_multiplier(const RaceOrganization* organization, int driverKind, int kind) {
    if (kind < 0 || kind > 2) return 1.0f;
    RaceCarMultipliers r;
    if (!car_multipliers_of_race(organization, &r)) return 1.0f;
    const int column = driverKind == 2 ? 1 : 0;
    // Hundredths of a percent to a factor: 8550 gives 0.855. The other values are whole percents,
    // so 250 gives 2.5.
    if (kind == 1 && column == 0 && r.carDecayPower != 0) return float(r.carDecayPower) * 0.0001f;
    return float(r.multiplier[kind][column]) * 0.01f;
}

void surfaces_select(const RaceOrganization* organization) {
    std::lock_guard<std::mutex> lock(gMultiplierMutex);
    const auto it = gRaces.find(organization);
    // A race without a record selects nothing, and each override then answers -1.
    gSelected = it != gRaces.end() ? &it->second : nullptr;
}

void surfaces_clear() {
    std::lock_guard<std::mutex> lock(gMultiplierMutex);
    gSelected = nullptr;
}

int surface_override(int code) {
    std::lock_guard<std::mutex> lock(gMultiplierMutex);
    if (!gSelected || code < 0 || code > 15) return -1;
    return gSelected->surface[code][0];
}

float surface_factor(const RaceOrganization* organization, int code, float own) {
    if (code < 0 || code > 15) return own;
    RaceCarMultipliers r;
    // Grip and resistance are replaced separately, so a record that sets only the grip still
    // returns the caller's resistance here.
    if (!car_multipliers_of_race(organization, &r) || r.surface[code][1] == -1) return own;
    return float(r.surface[code][1]) / 100.0f;
}
