#include "game/race/race_single_player.h"

#include <new>

#include "game/base/game_heap.h"
#include "game/base/game_printf.h"
#include "game/control/port_table.h"
#include "game/hud/race_event_sounds.h"
#include "game/race/race_organization.h"

RaceSinglePlayer::RaceSinglePlayer() {
    setDisplay(&raceDisplay);
    // A port table never started has no ports behind its channels.
    if (portTable.lock >= 0) playerInput.bind(20);
}

RaceSinglePlayer::~RaceSinglePlayer() {
    setDisplay(nullptr);
    if (playerInput.attached) playerInput.unbind();
}

void RaceSinglePlayer::start(int m) {
    RaceBasic::start(m);
    playerInput.setPlayMode(m);
}

void RaceSinglePlayer::tickBy(float dt) {
    RaceBasic::tickBy(dt);
    if (!organization) return;
    racePlayEventSounds(*organization);
    if (display) {
        display->setFollowedCar(cameras_.followedCar());
        display->setViewKind(cameras_.displayViewKind());
        display->update(1.0f / 60.0f);
    }
    raceDiscardDisplayEvents(*organization);
}

void* RaceSinglePlayer::gameMemoryFor(size_t bytes) {
    void* at = gameHeapMemalign(64, bytes);
    if (!at) gamePrintf("PC: race: no game memory for the race (%u bytes)\n", unsigned(bytes));
    return at;
}

void RaceSinglePlayer::releaseGameMemory(void* at) { gameHeapFree(at); }
