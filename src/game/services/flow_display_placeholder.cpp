// The display in host builds, which have no graphics device: the console's nominal 60 Hz, and no
// Present yet. Windows builds take the device's own (through the renderer's libraries).
#include "game/services/flow_services.h"

double gpu_refresh_rate() { return 60.0; }
double present_end_time() { return 0.0; }
double present_wait_total() { return 0.0; }
