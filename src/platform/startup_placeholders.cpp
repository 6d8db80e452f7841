// Stand-ins for start-up steps whose units do not exist yet. Each group goes when its unit
// is built.
#include "platform/startup.h"

// --- movie stills ----------------------------------------------------------------------------

void stills_init() {}

