// The data logger's runs: the logger over a race just driven (from the quick menu after a run
// against the clock) and the game's data-logger mode, with the recorder driving the logged race.
#pragma once

#include <cstdint>

#include "game/hud/logger/logger_recorder.h"

class RaceBase;
class RaceOrganization;

// The recorder's view of a single-car race: track A is the first entry's car, driven by the
// player's recorded controls, track B the second entry's (the ghost's controls) when it has any.
class LoggerRaceOfOrganization : public LoggerRace {
public:
    explicit LoggerRaceOfOrganization(RaceOrganization& organization);
    void begin() override;
    int takeEndRequest() override;
    void tick() override;
    void end() override;
    float courseLength() const override;
    bool trackBEmpty() const override;
    void readCar(int track, LoggerCarFrame* out) const override;
    void replayProgress(int32_t* done, int32_t* total) const override;

private:
    RaceOrganization& organization_;
    RaceBase& race_;
};

// What the caller does when the logger's control has ended: 0 leave, 1 load track A, 2 load
// track B.
void loggerSetNext(int next);
int loggerNext();
// The page the logger's control shows next (kzqx_menu::LoggerPageState).
void loggerSetPageState(int state);
int loggerPageState();
// The game's data-logger mode runs.
void loggerSetModeRunning(bool on);
bool loggerModeRunning();
// Track B can be chosen when a race is logged; track A only in the data-logger mode.
bool loggerTrackAvailable(int track);

namespace kzqx_menu {
// The logger over the organisation's race (its race object must be set); returns 1.
int runLoggerControl(RaceOrganization* organization);
}  // namespace kzqx_menu

// The logger with no race: its top page alone.
void loggerRunWithoutRace();
// The logger's control over the logged race, if any: the recording runs while its top page is
// shown, and is stopped and joined before it ends.
void loggerControlRun();
