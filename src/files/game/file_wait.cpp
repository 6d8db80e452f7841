/*
 * Counts how often each missing path has been waited for, in a ring of eight remembered paths that
 * is touched only with interrupts off. A call finds or adds its path, leaves that section, and
 * only then logs, ends the game or sleeps.
 */
#include "files/game/file_wait.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/log/log.h"
#include "base/stdlib/game_printf.h"
#include "base/text/util.h"
#include "files/settings/paths.h"
#include "kernel/kernel.h"

namespace {

char g_missing[8][512];
bool g_missing_used[8];  // an unused slot matches no path, also not the empty one
int g_missing_waits[8];
int g_missing_next = 0;

// Where the game data is: the disc image the data folder plays from, else the folder itself.
std::string game_data_place() {
    const char* image = install_value("image");
    if (image && *image) return image;  // UTF-8, as the marker keeps it
    const char* folder = paths_data_folder();
    return folder ? wide_to_utf8(ansi_to_wide(folder)) : std::string();
}

}  // namespace

void file_wait_missing(const char* path) {
    if (!path) path = "(null)";
    int took = kernel_interrupts_off();
    bool known = false;
    int waits = 0;
    for (int i = 0; i < 8; ++i) {
        // Stored paths are cut to 511 characters, so only that many are compared; a longer path
        // still matches its own entry.
        if (g_missing_used[i] && std::strncmp(g_missing[i], path, 511) == 0) {
            known = true;
            waits = ++g_missing_waits[i];
            break;
        }
    }
    if (!known) {
        std::snprintf(g_missing[g_missing_next], sizeof g_missing[0], "%.511s", path);
        g_missing_used[g_missing_next] = true;
        g_missing_waits[g_missing_next] = waits = 1;
        // The oldest entry is overwritten next: a ninth path takes slot 0, and the path that was
        // there starts again from 1.
        g_missing_next = (g_missing_next + 1) % 8;
    }
    if (took) kernel_interrupts_on();
    if (!known) gamePrintf("file: %s is not in the game data; waiting for it\n", path);
    // With a limit of 50, calls 1 to 49 for a path sleep and call 50 ends the game without
    // sleeping.
    if (waits >= kFileMissingWaits) {
        const std::string place = game_data_place();
        const std::string where = place.empty() ? std::string() : " (" + place + ")";
        fatal_error("The game file %s is not in the game data%s: the installation is incomplete, or the file was "
                    "removed.\n\nInstall the game files again with the launcher (Install game files... on its Play page).",
                    path, where.c_str());
    }
    kernel_delay_thread(100000);
}
