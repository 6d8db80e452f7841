// Stands in for the gameplay options not built yet (the course forcer and the course scale):
// every race keeps its own course at its own size.
#include "game/race/race_services.h"

void course_force(RaceInformation&) {}
void course_scale_choose(RaceCourse*) {}
