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
    {
        LoggerModeRace own;
        stopMusic();
        loggerClearReplayControls();
        raceEnter(0x20000, 2);
        for (;;) {
            if (own.organization) kzqx_menu::runLoggerControl(own.organization);
            else loggerRunWithoutRace();
            // Track A: the loaded record's race replaces the last; nothing loaded keeps it.
            if (loggerNext() == 1) own.loadTrackA();
            else if (loggerNext() != 2) break;
        }
        own.release();
        raceLeave();
    }
    loggerSetModeRunning(false);
}
