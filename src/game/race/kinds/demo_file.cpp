/*
 * Loads a recorded demo run for a race id and hands its controls to the player's entry of a
 * solitaire race. loadDemoFile finds the file, reads it into a temporary heap block and passes it
 * to applyDemoFile, which checks the header and body before setting the entry and loading the
 * controls. A failure on the way gives false, and the block is freed whether or not it was
 * applied.
 */
#include "game/race/kinds/demo_file.h"

#include <string>

#include "base/stdlib/game_printf.h"
#include "game/file/file_load.h"
#include "game/file/game_volume.h"
#include "game/race/kinds/race_solitaire.h"
#include "game/race/setup/race_organization.h"
#include "game/race/setup/saved_race.h"
#include "game/save/save_header.h"
#include "kernel/game_heap.h"

uint32_t SettingSerialize::demoBufferSize(const char* path, uint32_t fileSize) {
    // The buffer is never smaller than the limit; a larger file gets its own size instead of being
    // cut.
    if (fileSize <= kDemoFileLimit) return kDemoFileLimit;
    gamePrintf("PC: demo file %s: 0x%X bytes (retail at most 0x%X)\n", path, fileSize, kDemoFileLimit);
    return fileSize;
}

bool SettingSerialize::applyDemoFile(RaceSolitaire& race, uint8_t* block, size_t bytesRead) {
    // Must come before readHeader, whose lengths decide where the body starts and how much of it
    // is read.
    if (!save_header_check(block, bytesRead)) {
        gamePrintf("PC: demo file: its save header or checksum is damaged: not loaded\n");
        return false;
    }
    const Serialize::SaveHeader h = Serialize::readHeader(block);
    const uint8_t* body = block + h.headerLength;
    // The body is a saved race: its car records and controls are checked before use.
    saved_race::View view;
    // At least one car is needed, since the setup bytes below come from the first car's record.
    if (!saved_race::check(body, h.bodyLength, &view) || view.cars < 1) return false;
    RaceOrganization* organization = race.organization;
    if (!organization || !organization->entry(0)) {
        gamePrintf("PC: demo file: the race has no player to load it into\n");
        return false;
    }
    const uint8_t* setup = body + saved_race::kFirstCarAt + saved_race::kCarSetupAt;
    // The settings go to entry 0 before the controls are loaded, and stay set even if that load
    // fails.
    organization->setEntryWheelMode(setup[2], 0);
    organization->setEntrySetupValue1(setup[0] != 0, 0);
    organization->setEntryAidsAllowed(setup[3] != 0, 0);
    organization->setEntryTractionAllowed(setup[4] != 0, 0);
    return race.loadPlayerControls(view.controls(), view.controlsSize());
}

bool SettingSerialize::loadDemoFile(RaceSolitaire& race, const char* raceId) {
    if (!raceId || !raceId[0]) return false;
    const std::string path = std::string("demo/") + raceId;
    // The size query waits for a missing file; a demo run is not needed to go on, so its
    // absence is looked up first and taken as a failed load.
    FileEntry entry;
    if (fsFindEntry(path.c_str(), &entry) < 0 || !(entry.flags & kFileEntryFile)) {
        gamePrintf("PC: demo file %s: missing\n", path.c_str());
        return false;
    }
    const uint32_t fileSize = fileSizeRounded(path.c_str(), 0);
    if (fileSize == 0) {
        gamePrintf("PC: demo file %s: empty\n", path.c_str());
        return false;
    }
    const uint32_t size = demoBufferSize(path.c_str(), fileSize);
    uint8_t* block = static_cast<uint8_t*>(gameHeapMemalign(64, size));
    if (!block) return false;
    bool loaded = false;
    if (loadFileBounded(path.c_str(), block, int32_t(size), 0)) {
        // The count really read, not the rounded file size, bounds the header check.
        const int32_t read = fileLoadLastCount();
        loaded = read > 0 && applyDemoFile(race, block, size_t(read));
    }
    gameHeapFree(block);
    if (loaded) gamePrintf("game: demo file %s loaded\n", path.c_str());
    return loaded;
}
