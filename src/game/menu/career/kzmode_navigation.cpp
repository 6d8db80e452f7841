/*
 * Maps between action names, mode numbers, page names and root button positions, keeping no state
 * between calls. Names become modes through a binary search of a constant table, while a mode on
 * entry picks the root focus and decides whether a page name is shortened.
 */
#include "game/menu/career/kzmode_navigation.h"

#include <cstdio>
#include <cstring>

namespace kzqx_menu {

namespace {

struct ActionMode {
    const char* action;
    int mode;
};

// Sorted by name in byte order.
const ActionMode kActionModes[] = {
    {"go_arcade_menu", 1},      {"go_demonstration", 12},  {"go_file_operation", 24}, {"go_free_run", 8},
    {"go_license", 6},          {"go_load_game_menu", 26}, {"go_logger", 13},         {"go_machine_test", 7},
    {"go_option", 9},           {"go_preview", 5},         {"go_replay_theater", 11}, {"go_save_game_menu", 25},
    {"go_save_in_home", 30},    {"go_setting", 10},        {"go_trade", 29},
};

}  // namespace

// A pages' result of 0 wins over the mode. The modes listed match kActionModes, such as 11 for
// go_replay_theater.
int kzmodeRootFocus(int modeOnEntry, int pagesResult) {
    if (pagesResult == 0) return 1;
    switch (modeOnEntry) {
    case 11: return 2;
    case 26: return 3;
    case 25: return 4;
    case 24: return 5;
    case 9: return 6;
    default: return 0;
    }
}

// Relies on kActionModes staying in strcmp order; a misplaced entry could be missed. The search
// range excludes hi.
int kzmodeModeOfAction(const char* action) {
    if (!action) return -1;
    int lo = 0, hi = int(sizeof kActionModes / sizeof kActionModes[0]);
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        int c = std::strcmp(kActionModes[mid].action, action);
        if (c == 0) return kActionModes[mid].mode;
        if (c < 0) lo = mid + 1;
        else hi = mid;
    }
    return -1;
}

bool kzmodeStartsInRoot(const char* page) {
    return page && (std::strcmp(page, "root") == 0 || std::strcmp(page, "replay_theater") == 0);
}

bool kzmodeReturnPage(const char* current, int mode, char* out, size_t capacity) {
    if (!out || capacity == 0) return false;
    out[0] = '\0';
    if (!current) return false;
    size_t n = std::strlen(current);
    static const char kEntry[] = "_entry";
    size_t entry = sizeof kEntry - 1;
    // The length test keeps the suffix pointer inside the string. In mode 3 "cup_entry" gives
    // "cup"; in mode 5 it stays whole.
    if (mode >= 2 && mode <= 4 && n >= entry && std::strcmp(current + n - entry, kEntry) == 0) {
        const char* cut = std::strrchr(current, '_');
        n = size_t(cut - current);
    }
    if (n >= capacity) return false;
    std::memcpy(out, current, n);
    out[n] = '\0';
    return true;
}

// The limit itself doesn't count: 30 seconds run out at 1801, not 1800.
bool kzmodeIdleTimedOut(int idleCount, int idleSeconds) { return idleCount > idleSeconds * 60; }

}  // namespace kzqx_menu
