/*
 * Raises arcade progress and passes licences in a game status, each under its own setting. The
 * hook for a new game and the call for loaded progress both end in progress_unlocks, so they
 * follow the same rules, and repeating the call does not raise the arcade level further.
 */
#include "game/options/progress_unlocks.h"

#include "base/stdlib/game_printf.h"
#include "files/settings/settings.h"
#include "game/database/product_config.h"
#include "game/save/game_status.h"
#include "game/save/record_tables.h"
#include "game/services/flow_services.h"

namespace {

// The arcade categories by index; the empty entry has no courses.
const char* const kArcadeCategories[] = {"SINGLE_RACE", "COMPULSORY",        "TIME_ATTACK", "TWO_PLAYER", "GOODIES",
                                         "LOAD_GUEST_GARAGE", "I_LINK", nullptr, "POD_RACE"};

void unlockArcade(kzqx_game::GameStatus& status) {
    const ProductConfig* config = saveProductConfig();
    if (!config) return;
    const int32_t old = status.fixed.arcadeLevel;
    int32_t level = old;
    for (const char* category : kArcadeCategories) {
        // The null entry must not reach the lookup; its -1 cannot raise a level of 0 or more.
        const int categoryLevel = category ? config->courseListLevel(category) : -1;
        if (categoryLevel > level) level = categoryLevel;
    }
    // Progress that is already as high is left alone and not logged, so the level is never
    // lowered.
    if (level <= old) return;
    gamePrintf("PC: the arcade courses unlocked: progress level %d -> %d\n", old, level);
    status.fixed.arcadeLevel = level;
}

void unlockLicences(kzqx_game::GameStatus& status) {
    // Each test gets the bronze unless it holds a better result (one without a result holds -1).
    for (int licence = 0; licence < LicenseRecords::kLicences; ++licence) status.licenses.passAll(licence);
    gamePrintf("PC: every licence unlocked\n");
}

}  // namespace

// The two settings are independent: a missing product configuration ends only the arcade part.
void progress_unlocks(kzqx_game::GameStatus* status) {
    if (!status) return;
    if (settings_unlock_arcade()) unlockArcade(*status);
    if (settings_unlock_licenses()) unlockLicences(*status);
}

void new_game_setup(kzqx_game::GameStatus* status) { progress_unlocks(status); }

void arcade_modes_unlock(kzqx_game::GameStatus* status) { progress_unlocks(status); }
