// The display's refresh rate where no graphics device is linked (the host build and the tests):
// the console's nominal 60 Hz. Kept in a file of its own so that the game program, whose device
// unit defines the real one, never pulls this one in.
#include "game/race/flow_services.h"

double gpu_refresh_rate() { return 60.0; }
