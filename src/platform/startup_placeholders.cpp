// Stand-ins for start-up steps whose units do not exist yet. Each group goes when its unit
// is built.
#include "platform/startup.h"

// --- crash reports ---------------------------------------------------------------------------

void crash_install() {}

// --- play time -------------------------------------------------------------------------------

void play_time_start() {}
void play_time_stop() {}

// --- movie stills ----------------------------------------------------------------------------

void stills_init() {}

