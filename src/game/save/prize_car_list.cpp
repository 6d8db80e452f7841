/*
 * Works out which prize car sets a finished race earns. build() walks the configured set names:
 * kindOf() turns each name into a kind and a reason, and conditionMet() compares that reason with
 * the race's type and the player's record. The first set of a kind whose condition holds settles
 * that kind, and the results are listed in kind order. Reason numbers tie the tables and the tests
 * together, so renumbering one means changing the others.
 */
#include "game/save/prize_car_list.h"

#include <cstdio>
#include <cstring>

#include "base/log/log.h"
#include "base/stdlib/game_printf.h"
#include "game/database/product_config.h"
#include "game/database/race_names.h"
#include "game/save/game_status.h"

namespace {

// Indexed by reason code, so the order is fixed: the tables and the arithmetic in the tests below
// rely on it.
const char* const kReasonNames[] = {
    "SOLO_RACE_CLEAR",          "CHAMPIONSHIP_WIN",         "ENDURO_WIN",           "LICENSE_B_ALL_GOLD",
    "LICENSE_A_ALL_GOLD",       "LICENSE_IB_ALL_GOLD",      "LICENSE_IA_ALL_GOLD",  "LICENSE_S_ALL_GOLD",
    "LICENSE_D_ALL_GOLD",       "ARCADE_EASY_COMPLETE",     "ARCADE_NORMAL_COMPLETE", "ARCADE_HARD_COMPLETE",
    "ARCADE_PRO_COMPLETE",      "KZMODE_BEGINNER_COMPLETE", "KZMODE_AMA_COMPLETE",  "KZMODE_PRO_COMPLETE",
    "KZMODE_DIRT_COMPLETE",     "KZMODE_ENDURO_COMPLETE",   "ACHIEVE_50",           "ACHIEVE_75",
    "ACHIEVE_100",              "KZMODE_COMPLETE",          "ARCADE_COMPULSOLY_COMPLETE"};
// isValidReason() lets 0..22 through, so a shorter table would be read past its end.
static_assert(sizeof kReasonNames / sizeof kReasonNames[0] == 23);

struct WordName {
    const char* name;
    int kind;
    uint8_t reason;
};
// Each kind must stay below kKinds, since build() indexes its arrays with it.
const WordName kWordNames[] = {
    {"arcade_compulsory_complete", 0, 22}, {"arcade_easy_complete", 1, 9},     {"arcade_normal_complete", 1, 10},
    {"arcade_hard_complete", 1, 11},       {"arcade_pro_complete", 1, 12},      {"kzmode_beginner_complete", 1, 13},
    {"kzmode_amateur_complete", 1, 14},    {"kzmode_pro_complete", 1, 15},      {"kzmode_dirt_complete", 1, 16},
    {"kzmode_enduro_complete", 1, 17},     {"kzmode_complete", 2, 21},          {"achieve_half", 3, 18},
    {"achieve_3_quoter", 4, 19},           {"achieve_complete", 5, 20},
};
// Entry i gets reason 3 + i and is tested against race type 9 + i: "LIB0000" at index 2 gives
// reason 5 and type 11.
const char* const kLicenceSets[] = {"L0B0000", "L0A0000", "LIB0000", "LIA0000", "L0S0000", "L0R0000"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The set name and the race id name the same series: equal once their last four characters are
// left out. Names outside 4..67 characters never do.
bool sameSeries(const char* set, const char* race) {
    size_t a = std::strlen(set), b = race ? std::strlen(race) : 0;
    // The lower bound keeps a - 4 from wrapping. "ab0000" and "ab0003" match on their first two
    // characters.
    if (a < 4 || a > 67 || b < 4 || b > 67 || a != b) return false;
    return std::strncmp(set, race, a - 4) == 0;
}

// Every race of the series of the race id (its code less the last two characters, then 01..09)
// won, up to the first one the race database lacks.
bool seriesWon(kzqx_game::GameStatus& s, const char* race) {
    size_t length = std::strlen(race);
    // Two characters are needed to cut off, and the upper bound keeps the rebuilt code within its
    // buffer.
    if (length < 2 || length > 65) return false;
    for (int n = 1; n <= 9; ++n) {
        char code[72];
        std::snprintf(code, sizeof code, "%.*s%02d", int(length - 2), race, n);
        const RaceRowHooks& rows = raceRowHooks();
        // With five races listed, 06 is the first one lacking and ends the loop as won; a result
        // of 0 counts as a win.
        if (!rows.category || rows.category(code) < 0) return true;
        if (s.events.result(code) != 0) return false;
    }
    return true;
}

// The caller accepts only classes 1 to 3, so 0, 4 and 5 all mean that no category prize applies.
int raceClass(const char* race) {
    if (race[0] == 'G') {
        if (std::strstr(race, "_e_")) return 1;
        if (std::strstr(race, "_n_")) return 2;
        if (std::strstr(race, "_h_")) return 3;
        return 0;
    }
    if (race[0] == 'E') return 5;
    if (race[0] == 'D') return 4;
    return 0;
}

// Prizes tied to a series, a licence or the full set of time trials. A reason of kNoReason matches
// none of the tests.
bool kindZeroMet(kzqx_game::GameStatus& s, const char* set, uint8_t reason, const char* race, int type) {
    if (type == 3 && reason == 22) {
        for (int course = 0; course < TimeTrialRecords::kCourses; ++course) {
            if (s.timeTrials.bestPlayerRank(course) != 0) return false;
        }
        return true;
    }
    if ((type == 5 || type == 8) && reason == 0 && sameSeries(set, race)) return seriesWon(s, race);
    if (((type == 6 && reason == 1) || (type == 7 && reason == 2)) && sameSeries(set, race))
        return s.events.result(race) == 0;
    // Type 11 needs reason 5 and asks for all gold in licence 2.
    if (type >= 9 && type <= 14 && reason == type - 9 + 3) return s.licenses.isAllGold(type - 9);
    return false;
}

bool kindOneMet(kzqx_game::GameStatus& s, uint8_t reason, const char* race, int type) {
    if (type == 1 || type == 3) {
        const char letters[] = "ENHP";
        // The letter's position is the difficulty: 'H' is 2, so the set must carry reason 11. A
        // known letter decides the answer here, without trying the fallback.
        const char* at = std::strlen(race) >= 3 ? std::strchr(letters, race[1]) : nullptr;
        if (at && *at) {
            int d = int(at - letters);
            return reason == 9 + d && s.arcade.isDifficultyCleared(d);
        }
        // Without a difficulty letter the race is judged as type 7, which leaves reason 17 as the
        // only match.
        type = 7;
    }
    if (type == 7) return reason == 17 && s.events.isTypeWon(7);
    if (type == 8) return reason == 16 && s.events.isTypeWon(8);
    if (type == 5 || type == 6) {
        int c = raceClass(race);
        // Classes 1, 2 and 3 pair with reasons 13, 14 and 15.
        return c >= 1 && c <= 3 && reason == 12 + c && s.events.isCategoryCleared(c);
    }
    return false;
}

bool conditionMet(kzqx_game::GameStatus& s, int kind, const char* set, uint8_t reason, const char* race) {
    int type = 0, number = 0;
    race_name_split(race, &type, &number);
    switch (kind) {
    case 0: return kindZeroMet(s, set, reason, race, type);
    case 1: return kindOneMet(s, reason, race, type);
    // Kind 2 depends on the race's type as well as the record; kinds 3 to 5 look at total
    // completion alone, whatever race was run.
    case 2: return type >= 5 && type <= 17 && reason == 21 && s.events.isAllWon();
    case 3: return reason == 18 && s.completion() >= 0.5f;
    case 4: return reason == 19 && s.completion() >= 0.75f;
    case 5: return reason == 20 && s.completion() >= 1.0f;
    default: return false;
    }
}

}  // namespace

const char* PrizeCarList::reasonName(int code) {
    if (isValidReason(code)) return kReasonNames[code];
    return code == kNoReason ? "UNKNOWN_REASON" : "???";
}

int PrizeCarList::kindOf(const char* set, uint8_t* reason) {
    *reason = kNoReason;
    if (!set) return -1;
    size_t length = std::strlen(set);
    if (length > 4 && isDigit(set[length - 4])) {
        const char* tail = set + length - 4;
        if (std::strcmp(tail, "0000") == 0) {
            if (set[0] != 'L') {
                *reason = 0;
                return 0;
            }
            // An "L" name outside the table still returns kind 0 but keeps kNoReason, so its
            // condition is never met.
            for (int i = 0; i < 6; ++i) {
                if (std::strcmp(set, kLicenceSets[i]) == 0) *reason = uint8_t(3 + i);
            }
            return 0;
        }
        // The "0000" tail has already returned, so this takes tails such as "0100", while the next
        // test takes "0001" to "0009".
        if (isDigit(tail[1]) && tail[2] == '0' && tail[3] == '0') {
            *reason = 1;
            return 0;
        }
        if (tail[0] == '0' && tail[1] == '0' && tail[2] == '0' && tail[3] >= '1' && tail[3] <= '9') {
            *reason = 2;
            return 0;
        }
    }
    for (const WordName& w : kWordNames) {
        if (std::strcmp(set, w.name) == 0) {
            *reason = w.reason;
            return w.kind;
        }
    }
    return -1;
}

void PrizeCarList::build(const char* raceId, int place, kzqx_game::GameStatus* status) {
    // Cleared before the checks, so an early return leaves an empty list and not the previous
    // race's.
    count_ = 0;
    if (!status) status = gameStatus;
    const ProductConfig* config = saveProductConfig();
    if (!raceId || !status || !config) return;
    bool looked[kKinds] = {};
    const char* chosen[kKinds] = {};
    uint8_t chosenReason[kKinds] = {};
    for (int i = 0; i < config->prizeSetCount(); ++i) {
        const char* set = config->prizeSetName(i);
        if (!set) continue;
        uint8_t reason = kNoReason;
        int kind = kindOf(set, &reason);
        if (kind < 0) {
            if (log_once("PrizeCarList", "no kind"))
                gamePrintf("PC: PrizeCarList: prize set %s has a name of no known kind: skipped\n", set);
            continue;
        }
        if (looked[kind]) continue;
        if (!conditionMet(*status, kind, set, reason, raceId)) continue;
        // Set before eligibility is tested: a set whose condition holds but which was already
        // received still closes its kind, and later sets of that kind are passed over.
        looked[kind] = true;
        // A set of fewer than two cars is given once, guarded by its received flag. A larger one
        // ignores the flag but must bear the exact race id, with place -1 or 0.
        bool eligible = config->prizeCarCount(set) < 2 ? !status->prizeFlags.isReceived(set)
                                                       : std::strcmp(set, raceId) == 0 && place < 1;
        if (eligible) {
            chosen[kind] = set;
            chosenReason[kind] = reason;
        }
    }
    for (int k = 0; k < kKinds; ++k) {
        if (!chosen[k]) continue;
        // The configuration's own pointers are stored, not copies, so its names must stay valid
        // while the list is read.
        names_[count_] = chosen[k];
        reasons_[count_++] = chosenReason[k];
    }
}
