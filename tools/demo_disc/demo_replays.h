// The demo disc's demo set-up of its time trial ("demo/AT010001"): a recorded run of the course,
// full throttle as a player holds the accelerator, that the time trial's quick menu plays back.
#pragma once

#include "demo_files.h"

namespace demo_disc {

// The run's frames: the accelerator held, then the brake, then nothing.
constexpr int kDemoRunThrottleFrames = 1500, kDemoRunBrakeFrames = 120, kDemoRunFrames = 1800;

void add_demo_replays(DemoFiles& files);

}  // namespace demo_disc
