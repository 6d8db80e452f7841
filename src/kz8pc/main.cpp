// The game program's entry: brings the platform layer up in order on the main thread, starts
// the first game thread and then only pumps window messages.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log/log.h"
#include "base/log/service_hooks.h"
#include "base/memory/game_heap_block.h"
#include "base/text/util.h"
#include "devices/gpu/gpu.h"
#include "devices/window/running_game.h"
#include "devices/window/window.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "files/settings/command_line.h"
#include "files/settings/paths.h"
#include "files/settings/settings.h"
#include "kernel/kernel.h"
#include "kernel/process_end.h"
#include "kz8pc/startup.h"
#include "pc/audio/audio.h"
#include "pc/menus/restart.h"

namespace {

void open_log_beside_program() {
    char path[520];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path) return;
    char* slash = std::strrchr(path, '\\');
    if (!slash) return;
    slash[1] = 0;
    log_rotate_and_open(path);
}

// A second copy of the game says so and ends before its log rotation would cut the first one's
// log; a restarted run has waited for the run before it, whose end let the claim go.
bool another_copy_runs() {
    if (running_game_claim()) return false;
    running_game_refuse();
    return true;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    int argc = __argc;
    char** argv = __argv;

    wait_previous_process(argc, argv);
    if (another_copy_runs()) return 1;
    open_log_beside_program();
    log_printf("Veloran 3 Q-Line (PC)");
    read_new_game_options(argc, argv);
    crash_install();
    uint32_t heap_size = 0;
    // Recorded frames name game memory by 32-bit offsets from the heap's base. The size is read
    // only after the heap is reserved (the order of a call's arguments is not defined).
    void* heap_base = game_heap(&heap_size);
    rvg_game_memory_set(heap_base, heap_size);
    if (!paths_init(argc, argv)) {
        MessageBoxW(nullptr, utf8_to_wide(paths_start_message()).c_str(), L"Veloran 3", MB_OK | MB_ICONERROR);
        return 1;
    }
    settings_read_all();
    play_time_start();
    if (settings_debug_console()) log_open_console();
    stills_init();
    if (!window_create("Veloran 3 Q-Line")) fatal_error("could not create the window");
    if (!gpu_init(window_hwnd())) fatal_error("Direct3D 11 could not start on this PC");
    program_wiring_install();
    service_hooks_report();
    gamepad_start();
    timer_thread_start();
    audio_start();
    sched_start_first_thread(game_thread_main, nullptr, 1, 16777216);
    int exit_code = window_run_loop();

    log_printf("window closed");
    sched_dump("the window closed");
    gamepad_stop();
    audio_stop();
    play_time_stop();
    if (restart_requested()) {
        log_printf("restart: a new run starts once this one has ended");
        log_close_file();
        restart_process(restart_as_new_game());
    } else {
        log_close_file();
    }
    // Ends here with the window's exit code, its output flushed. An ordinary exit would also
    // run the exit handlers of every library loaded (under Wine those of the Unix libraries
    // behind Direct3D too), and Wine kills a process still running them half a second after it
    // asked to end: on a busy machine the game then ended with status 137.
    std::fflush(nullptr);
    process_end(exit_code);
}
