#include "files/game/file_wait.h"

#include <cstdio>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "kernel/kernel.h"

namespace {

char g_missing[8][512];
bool g_missing_used[8];  // an unused slot matches no path, also not the empty one
int g_missing_next = 0;

}  // namespace

void file_wait_missing(const char* path) {
    if (!path) path = "(null)";
    int took = kernel_interrupts_off();
    bool known = false;
    for (int i = 0; i < 8; ++i) {
        if (g_missing_used[i] && std::strncmp(g_missing[i], path, 511) == 0) {
            known = true;
            break;
        }
    }
    if (!known) {
        std::snprintf(g_missing[g_missing_next], sizeof g_missing[0], "%.511s", path);
        g_missing_used[g_missing_next] = true;
        g_missing_next = (g_missing_next + 1) % 8;
    }
    if (took) kernel_interrupts_on();
    if (!known) gamePrintf("file: %s is not in the game data; waiting for it\n", path);
    kernel_delay_thread(100000);
}
