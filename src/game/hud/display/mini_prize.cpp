/*
 * Turns a prize kind and medal into a model path and holds one loaded model at a time. The member
 * shown remembers the last prize asked for, so asking for it again does nothing.
 */
#include "game/hud/display/mini_prize.h"

#include <cstdio>

#include "base/log/log.h"
#include "base/stdlib/game_printf.h"
#include "game/file/game_volume.h"

namespace {

constexpr const char* kKindPrefixes[9] = {"",        "a_easy_", "a_normal_", "a_hard_",   "a_special_",
                                          "k_easy_", "k_normal_", "k_hard_", "k_special_"};
constexpr const char* kMedalFiles[3] = {"gold.prm", "silver.prm", "bronze.prm"};
constexpr const char* kMedalNames[3] = {"GOLD", "SILVER", "BRONZE"};

}  // namespace

const char* prizeMedalName(int medal) { return medal >= 0 && medal < 3 ? kMedalNames[medal] : "NO PRIZE"; }

MiniPrize::~MiniPrize() { unload(); }

void MiniPrize::modelPath(const Prize& prize, char* out, uint32_t size) {
    // Kind 5 with medal 1 gives "race/k_easy_silver.prm"; kind 0 has an empty prefix and gives
    // "race/silver.prm".
    if (prize.kind >= 0 && prize.kind < 9 && prize.medal >= 0 && prize.medal < 3)
        std::snprintf(out, size, "race/%s%s", kKindPrefixes[prize.kind], kMedalFiles[prize.medal]);
    else
        std::snprintf(out, size, "race/consolation.prm");
}

void MiniPrize::setPrize(const Prize& prize, void* buffer, uint32_t size, int keep) {
    if (prize.kind < 0 || prize == shown) return;
    // unload clears shown, so it has to come before the new value is stored.
    unload();
    char path[64];
    modelPath(prize, path, sizeof path);
    // Stored before the look-up, so a prize with no file is not searched for again on each call.
    shown = prize;
    FileEntry entry;
    if (fsFindEntry(path, &entry) < 0) {
        if (log_once("prize model", path)) gamePrintf("PC: prize model %s is not in the data: the prize is not drawn\n", path);
        return;
    }
    load(path, buffer, size, keep);
}

void MiniPrize::unload() {
    release();
    shown = Prize{};
}
