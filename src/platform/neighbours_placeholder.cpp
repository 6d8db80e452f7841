// Stand-ins for the services of areas not built yet: the on-screen notices and the input map.
// Each goes when its area is built.
#include <atomic>
#include <cstddef>

#include "platform/neighbours.h"
#include "platform/settings_value.h"

// --- on-screen notices -------------------------------------------------------------------------

void osd_notice_post(const char*) {}

