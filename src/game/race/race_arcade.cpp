#include "game/race/race_arcade.h"

#include <new>

#include "game/base/game_heap.h"
#include "game/base/game_printf.h"
#include "game/menu/menu_heap.h"
#include "game/race/flow_services.h"

RaceMenuHeapScope::RaceMenuHeapScope() {
    if (void* block = raceMenuHeapBlock()) {
        menu_heap_push(block, kRaceMenuHeapBytes);
        pushed_ = true;
    }
}

RaceMenuHeapScope::~RaceMenuHeapScope() {
    if (pushed_) menu_heap_pop();
}

void RaceArcade::start(int m) {
    RaceSinglePlayer::start(m);
    setPause(m == kRaceReplay ? nullptr : &racePause);
}

RaceArcade* RaceArcade::create() {
    void* at = gameHeapMemalign(64, sizeof(RaceArcade));
    if (!at) {
        gamePrintf("PC: race: no game memory for the race (%u bytes)\n", unsigned(sizeof(RaceArcade)));
        return nullptr;
    }
    return ::new (at) RaceArcade();
}

void RaceArcade::destroy(RaceArcade* race) {
    if (!race) return;
    race->~RaceArcade();
    gameHeapFree(race);
}
