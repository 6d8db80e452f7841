// The demo disc's demo set-up of its time trial ("demo/AT010001"): a recorded run of the course,
// full throttle as a player holds the accelerator, that the time trial's quick menu plays back.
// The same run is the replay theatre's demonstration, with its thumbnail, and the demo run of
// each of the B licence's tests ("demo/L0B0001" to "demo/L0B0008") in the test's lent car.
#pragma once

#include "demo_files.h"

namespace demo_disc {

// The run's frames: the accelerator held, then the brake, then nothing.
// The demonstration's name in the product configuration's card demos and under "demo/".
constexpr const char* kDemoReplayName = "RP_AT010001";
constexpr int kDemoRunThrottleFrames = 1500, kDemoRunBrakeFrames = 120, kDemoRunFrames = 1800;

void add_demo_replays(DemoFiles& files);

}  // namespace demo_disc
