// Stands in for the gameplay option not built yet (the course scale): every race keeps its
// course at its own size.
#include "game/race/race_services.h"

void course_scale_choose(RaceCourse*) {}
