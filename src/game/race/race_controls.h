// One input's controls for one frame: the unit the car's controls stage reads, the recordings
// store and the replay sync check compares. Its 16 bytes are stored in replays as they are.
#pragma once

#include <cstddef>
#include <cstdint>

struct RaceControls {
    uint8_t flags;   // which of steer, throttle, brake, altThrottle, handbrake are analog (bits 0-4)
    uint8_t device;  // the steering source
    int8_t shift;    // 1 up, -1 down, 0 none; the H-shifter's gear + 64
    uint8_t clutch;  // clutch pedal 1..255, 0 none
    int16_t steer;   // -4096..4096, positive to the left
    int16_t steerAmount;
    int16_t throttle;
    int16_t brake;
    int16_t altThrottle;
    int16_t handbrake;
};
static_assert(sizeof(RaceControls) == 16);
static_assert(offsetof(RaceControls, steer) == 4 && offsetof(RaceControls, handbrake) == 14);
