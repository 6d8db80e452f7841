// The game's data-logger mode.
#include "game/race/flow_services.h"
#include "game/race/logger_run.h"
#include "game/race/race_memory.h"
#include "game/race/race_services.h"

void loggerMode() {
    loggerSetNext(0);
    loggerSetModeRunning(true);
    loggerClearComplete();
    stopMusic();
    raceEnter(0x20000, 2);
    // Loading a replay needs the top page's track choice, which is not built: the logger shows
    // its empty top page until the player leaves.
    loggerRunWithoutRace();
    raceLeave();
    loggerSetModeRunning(false);
}
