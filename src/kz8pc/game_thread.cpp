// Body of the first game thread: the console's static initialisers, then the game's main.
#include "base/log/log.h"
#include "devices/window/window.h"
#include "files/settings/command_line.h"
#include "kernel/static_init.h"
#include "kz8pc/startup.h"

namespace {
// The name under which the console started the game.
char g_boot_name[] = "cdrom0:\\CORE.KZ8;1";
char* g_game_argv[] = {g_boot_name, nullptr};
}  // namespace

void game_thread_main(void*) {
    static_init_run();
    int result = gameMain(1, g_game_argv);
    log_printf("game: main returned %d", result);
    window_request_close();
}
