/*
 * Readies an arcade race on top of the single-player one, and keeps the race menu heap pushed for
 * a scope's lifetime.
 */
#include "game/race/race_arcade.h"

#include "game/menu/menu_heap.h"
#include "game/race/flow_services.h"

RaceMenuHeapScope::RaceMenuHeapScope() {
    if (void* block = raceMenuHeapBlock()) {
        menu_heap_push(block, kRaceMenuHeapBytes);
        pushed_ = true;
    }
}

RaceMenuHeapScope::~RaceMenuHeapScope() {
    // Pops only what the constructor pushed, keeping the heap stack balanced.
    if (pushed_) menu_heap_pop();
}

const RaceKindRegistration<RaceArcade> kArcadeKind("RaceArcade");

void RaceArcade::start(int m) {
    RaceSinglePlayer::start(m);
    setPause(m == kRaceReplay ? nullptr : &racePause);
    if (!controller) {
        resultBoard.playerCar = 0;
        setController(&resultBoard);
    }
}
