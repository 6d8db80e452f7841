// Stand-ins for start-up steps whose units do not exist yet. Each group goes when its unit
// is built.
#include <windows.h>

#include "game/database/car_database.h"
#include "platform/startup.h"

// --- crash reports ---------------------------------------------------------------------------

void crash_install() {}

// --- play time -------------------------------------------------------------------------------

void play_time_start() {}
void play_time_stop() {}

// --- movie stills ----------------------------------------------------------------------------

void stills_init() {}

// --- gamepads --------------------------------------------------------------------------------

void gamepad_start() {}
void gamepad_stop() {}

// --- audio output ----------------------------------------------------------------------------

void audio_start() {}
void audio_stop() {}

// --- the game's main loop --------------------------------------------------------------------

// Until the main loop exists the game's start loads what every mode needs first: the car
// database through the file layer.
int gameMain(int, char**) {
    globalCarDataBase.loadBlocks();
    return 0;
}
