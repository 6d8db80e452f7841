/*
 * Turns the bytes of a saved race into a finished playback. The checked view feeds every later
 * step, so data that fails the check returns before anything is allocated. What was built is taken
 * down in reverse order: the race, its organisation, the information, then the block.
 */
#include "game/race/object/replay_theatre.h"

#include "base/stdlib/game_printf.h"
#include "game/race/conductor/replay_sync.h"
#include "game/race/object/race_object.h"
#include "game/race/object/race_replay_information.h"
#include "game/race/setup/race_organization.h"
#include "game/race/setup/saved_race.h"
#include "kernel/game_heap.h"

bool playSavedRace(const uint8_t* data, uint32_t size) {
    saved_race::View view;
    if (!saved_race::check(data, size, &view)) return false;
    // Rounded up to a multiple of 64, the block's alignment: 0x1234 becomes 0x1240. A size of 0
    // skips the allocation and ends in the failure below.
    const uint32_t blockSize = (RaceBase::kindMaxSize() + 63u) & ~63u;
    void* block = blockSize ? gameHeapMemalign(64, blockSize) : nullptr;
    if (!block) {
        gamePrintf("PC: replay: no memory for a race of 0x%x bytes\n", blockSize);
        return false;
    }
    bool played = false;
    {
        RaceReplayInformation information(view);
        RaceOrganization* organization = information.createOrganization();
        RaceBase* made = organization ? information.createRace(block, 0) : nullptr;
        // Every race kind runs through the console race's run loop.
        RacePS2Base* race = dynamic_cast<RacePS2Base*>(made);
        if (race) {
            // A single-car race keeps a recorded run as its own record; the others read the
            // replay's controls.
            if (!view.recordedInputs || !race->loadRecord(0, data, view.size))
                race->readReplayControls(view.controls(), view.controlsSize());
            race->organization = organization;
            replay_sync_playing(data, view.size);
            gamePrintf("game: replay of %s (%d cars)\n", view.name, view.cars);
            race->run(kRaceReplay, 1);
            played = true;
        }
        // Tests made rather than race, so an object that failed the cast is destroyed too. The
        // block is freed separately, once the object in it is gone.
        if (made) RaceBase::destroyKind(made, 0);
        delete organization;
    }
    gameHeapFree(block);
    return played;
}
