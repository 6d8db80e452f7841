/*
 * Stores and restores the state of cars at lap boundaries in the entries of a car's input. One
 * function finds an entry and gives null for a bad index; the others rely on it. A lap's start is
 * stored first, its end then fills in time and length, and a ghost restart reads the entry back.
 */
#include "game/race/conductor/race_lap_records.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "game/race/setup/race_organization.h"

LapRecordEntry* lapRecordEntry(LapRecordInput* input, int n) {
    if (!input || !input->entries || n < 0 || n >= input->entryCount || input->stride < sizeof(LapRecordEntry))
        return nullptr;
    // Steps in bytes, not in entries, because the stride may be longer than the entry structure.
    return reinterpret_cast<LapRecordEntry*>(reinterpret_cast<uint8_t*>(input->entries) + size_t(n) * input->stride);
}

bool carTimingActive(const DynamicsConductor& conductor, int i) {
    const auto& c = conductor.car(i);
    return conductor.skipsSectorRecords() != 0 && c.raceState == 0 && c.driverKind == 0;
}

// The clock runs in thirds of a millisecond, so this is the part that dividing by 3 drops: clock
// 100 with n 50 gives 150 % 3 = 0.
int lapClockPhase(const DynamicsConductor& conductor, int n) { return int((uint32_t(n) + conductor.raceClock) % 3u); }

void carRecordLap(DynamicsConductor& conductor, int i, int n, float fraction, int rest) {
    LapRecordInput* input = conductor.lapInputs[i];
    LapRecordEntry* e = lapRecordEntry(input, n);
    if (!e) return;
    conductor.saveCarSnapshot(*e, i);
    // Set after the snapshot, so that nothing it writes to the entry can replace these fields.
    e->rest = uint8_t(rest);
    int32_t frame = input->frameCounter;
    // In playback later entries count from entry 0's start. Entry 0 exists here, since a valid n
    // above 0 implies it.
    if (input->mode == 2 && n != 0) frame -= lapRecordEntry(input, 0)->startFrame;
    e->startFrame = frame;
    e->fraction = fraction;
    e->clockPhase = uint8_t(lapClockPhase(conductor, 50));
}

void carRecordLapEnd(DynamicsConductor& conductor, int i, int n, uint32_t lapTime, int complete) {
    // The event goes out even when the entry is not to be completed.
    if (conductor.organization) conductor.organization->postEvent(13, i, 0);
    if (!complete) return;
    LapRecordEntry* e = lapRecordEntry(conductor.lapInputs[i], n);
    if (!e) return;
    e->lapTime = int32_t(lapTime);
    e->lapFrames = conductor.lapInputs[i]->frameCounter - e->startFrame;
}

void ghostRestart(DynamicsConductor& conductor, LapRecordInput* input, int ghost, int lap, float fraction) {
    if (!input || input->ended || ghost < 0 || ghost >= conductor.count) return;
    const LapRecordEntry* e = lapRecordEntry(input, input->current);
    if (!e) return;
    conductor.restoreCarSnapshot(ghost, *e);
    dynamics::CarDynamics& g = conductor.car(ghost);
    // The caller's lap replaces whatever the snapshot restored.
    g.lap = int16_t(lap);
    // The last entry is not passed, so further restarts use it again.
    if (input->current + 1 < input->entryCount) ++input->current;
    // A damaged entry's fraction is kept within the tick.
    const float recorded = std::isfinite(e->fraction) ? std::clamp(e->fraction, 0.0f, 1.0f) : 0.0f;
    // With a crossing at 0.75 and a recorded 0.25 the phase is 0.5. The other way round gives
    // -0.5, which becomes 0.5 with one extra step to make up the borrowed tick.
    g.phase = fraction - recorded;
    if (g.phase < 0.0f) {
        g.phase += 1.0f;
        const bool display = conductor.organization && !conductor.organization->noDisplay;
        if (display && ghost == 1) conductor.step(1);
    }
}
