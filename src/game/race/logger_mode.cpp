// The game's data-logger mode.
#include "game/base/game_printf.h"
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
    // Loading a replay from a card into a race of the logger's own is not built: a track chosen
    // on the top page leaves the mode like Exit.
    loggerRunWithoutRace();
    if (loggerNext() != 0) gamePrintf("logger: loading track %c from a card is not built\n", loggerNext() == 1 ? 'A' : 'B');
    raceLeave();
    loggerSetModeRunning(false);
}
