// The controller polling thread of the Controls page: while the page is shown one thread owns
// SDL 3 (loaded from SDL3.dll beside the launcher or in the system folder), follows devices as
// they come and go and publishes a snapshot of their inputs every few milliseconds.
#pragma once

#include "launcher/ui/controls_rules.h"

namespace controls {

// Whether SDL 3.2 or later can be used (tested once; SDL is not called before).
bool sdl3_present();
// The SDL state: 0 not yet known, 1 usable, -1 not usable.
int sdl3_state();
void start_poll_thread();
// Stops and joins the thread; the published snapshot becomes empty.
void stop_poll_thread();
DeviceSnapshot copy_snapshot();

}  // namespace controls
