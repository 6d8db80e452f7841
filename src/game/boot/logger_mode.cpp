// The game's data-logger mode.
#include "base/stdlib/game_printf.h"
#include "game/flow/race_memory.h"
#include "game/race/kinds/logger_run.h"
#include "game/race/setup/race_services.h"
#include "game/services/flow_services.h"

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
