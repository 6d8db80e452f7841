/*
 * Steps cars through a table of stage functions in numeric order, finishing one stage for the
 * whole list before starting the next. The second half begins with the collisions, so the first
 * half must already have run for the cars in the list.
 */
#include "game/dynamics/car_stages.h"

namespace dynamics {

namespace {

void runStages(CarDynamics* const* cars, int count, const CarStageTable& table, int first, int last) {
    // Stage numbers start at 1, so slot 0 is not run, and last is inclusive.
    for (int s = first; s <= last; ++s) {
        const CarStageFn fn = table.stage[s];
        if (!fn) continue;
        for (int i = 0; i < count; ++i) fn(*cars[i], table.context);
    }
}

}  // namespace

void carRunFirstHalf(CarDynamics& car, const CarStageTable& table) {
    for (int s = 1; s <= kFirstHalfStages; ++s) {
        if (table.stage[s]) table.stage[s](car, table.context);
    }
}

void carRunFirstHalf(CarDynamics* const* cars, int count, const CarStageTable& table) {
    runStages(cars, count, table, 1, kFirstHalfStages);
}

void carRunSecondHalf(CarDynamics* const* cars, int count, const CarStageTable& table) {
    if (table.collisions) table.collisions(cars, count, table.context);
    runStages(cars, count, table, kFirstHalfStages + 1, kStageCount);
}

}  // namespace dynamics
