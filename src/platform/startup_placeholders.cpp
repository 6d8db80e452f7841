// Stand-ins for start-up steps whose units do not exist yet. Each group goes when its unit
// is built.
#include <windows.h>

#include <string>

#include "platform/startup.h"

// --- crash reports ---------------------------------------------------------------------------

void crash_install() {}

// --- game heap -------------------------------------------------------------------------------

uint64_t game_heap() { return 0; }

// --- settings and data locations -------------------------------------------------------------

namespace {
std::string g_data_folder;

bool is_folder(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
}  // namespace

// The data folder: every "--data" folder in order, then data_US, data_EU and data_JP beside
// the program.
bool paths_init(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--data" && is_folder(argv[i + 1])) {
            g_data_folder = argv[i + 1];
            return true;
        }
    }
    char program[520];
    DWORD n = GetModuleFileNameA(nullptr, program, sizeof program);
    if (n == 0 || n >= sizeof program) return false;
    std::string folder(program, n);
    folder.erase(folder.find_last_of('\\') + 1);
    for (const char* name : {"data_US", "data_EU", "data_JP"}) {
        if (is_folder(folder + name)) {
            g_data_folder = folder + name;
            return true;
        }
    }
    return false;
}
const char* paths_start_error() { return ""; }
void settings_read_all() {}
bool settings_debug_console() { return false; }

// --- play time -------------------------------------------------------------------------------

void play_time_start() {}
void play_time_stop() {}

// --- movie stills ----------------------------------------------------------------------------

void stills_init() {}

// --- gamepads --------------------------------------------------------------------------------

void gamepad_start() {}
void gamepad_stop() {}

// --- console kernel: timer thread and static initialisers -------------------------------------

void timer_thread_start() {}
void static_init_run() {}

// --- audio output ----------------------------------------------------------------------------

void audio_start() {}
void audio_stop() {}

// --- the game's main loop --------------------------------------------------------------------

int gameMain(int, char**) { return 0; }
