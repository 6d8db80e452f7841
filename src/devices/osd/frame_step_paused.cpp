// Whether the game stands paused: read by the game's frame loop, the renderer, the sound tick and
// the cameras (on its own, so that their tests can stand in for it).
#include <atomic>

#include "devices/osd/frame_step.h"

extern std::atomic<bool> g_step_paused;

bool frame_step_paused() { return g_step_paused.load(); }
