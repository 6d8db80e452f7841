// The display's refresh rate in host builds, which have no graphics device: the console's
// nominal 60 Hz. Windows builds take the device's own (through the renderer's libraries).
#include "game/services/flow_services.h"

double gpu_refresh_rate() { return 60.0; }
