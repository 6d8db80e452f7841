// A car's lap records: snapshots of the car at a lap's start with where the recording of its
// controls stood, so that a ghost or the player's car can be restarted at a lap crossing.
#pragma once

#include <cstdint>

#include "game/race/conductor/dynamics_conductor.h"

// What the lap records use of a car's race input: its frame counter, whether it plays back, its
// entries and its flags.
struct LapRecordInput {
    int32_t frameCounter = 0;
    int32_t mode = 0;  // 2 = playing back
    LapRecordEntry* entries = nullptr;
    int32_t entryCount = 0;
    int32_t noLapRecords = 0;
    int32_t fullRecords = 0;
    // Bytes from one entry to the next: a control recording's lap entries each carry their
    // recorded block after the car's state.
    uint32_t stride = sizeof(LapRecordEntry);
    // The entry a played-back ghost restarts from next, and whether its recording has ended.
    int32_t current = 0;
    int32_t ended = 0;
};

// Entry n of the input, or null past its entries.
LapRecordEntry* lapRecordEntry(LapRecordInput* input, int n);
bool carTimingActive(const DynamicsConductor& conductor, int car);
void carRecordLap(DynamicsConductor& conductor, int car, int entry, float fraction, int rest);
void carRecordLapEnd(DynamicsConductor& conductor, int car, int entry, uint32_t lapTime, int complete);
int lapClockPhase(const DynamicsConductor& conductor, int n);
// Puts the ghost (car ghost) back at the lap start its recording's current entry holds, on lap
// lap, and moves the recording to its next entry. The ghost's phase makes up the part of the tick
// between the player's crossing (fraction) and the recorded one; with a display and the ghost
// being car 1 a ghost behind steps that part at once.
void ghostRestart(DynamicsConductor& conductor, LapRecordInput* input, int ghost, int lap, float fraction);
