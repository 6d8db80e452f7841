// A logged race for the data logger's page tests: it ends at once (its recording is complete at
// its first frame), over a 1000 m course, with no run for track B.
#pragma once

#include "game/hud/logger/logger_recorder.h"

struct EndedLoggerRace : LoggerRace {
    void begin() override {}
    int takeEndRequest() override { return 1; }
    void tick() override {}
    void end() override {}
    float courseLength() const override { return 1000.0f; }
    bool trackBEmpty() const override { return true; }
    void readCar(int, LoggerCarFrame* out) const override { *out = LoggerCarFrame{}; }
    void replayProgress(int32_t* done, int32_t* total) const override { *done = *total = 0; }
};
