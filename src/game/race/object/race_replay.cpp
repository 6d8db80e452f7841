// The race's part of saved races: the header every replay and ghost begins with, their sizes and
// summaries, and the loading of a ghost into entry 1.
#include <algorithm>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/menu/car/show_room_car.h"
#include "game/options/gear_shift.h"
#include "game/options/rev_limiter.h"
#include "game/race/object/race_object.h"
#include "game/race/setup/race_organization.h"
#include "game/race/setup/saved_race.h"
#include "game/race/setup/saved_race_options.h"

using namespace saved_race;

namespace {

int savedCars(const RaceOrganization* o) { return o ? std::min(o->entryCount(), kMaxCars) : 0; }

void writeI32(uint8_t* p, int32_t v) { writeU32(p, uint32_t(v)); }

void writeFloat(uint8_t* p, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    writeU32(p, bits);
}

// The car's maximum power in PS for the card's summary, from the menus' show-room car of the
// car as it raced (a garage car's condition counts).
float summaryPower(const RaceEntryCar& car) {
    ShowRoomCar room;
    room.SetupShowRoomCar(car.information, car.condition);
    return float(room.power(nullptr, false));
}

}  // namespace

void RaceBase::writeReplayHeader(uint8_t* h) {
    const int n = savedCars(organization);
    // Every byte of the header is written: the console left some as the buffer held them, which
    // would carry whatever memory held before into a saved file.
    std::memset(h, 0, blockSize(n));
    writeU32(h + kWritePosition, blockSize(n));
    writeU32(h + kMagicAt, kMagic);
    writeU32(h + kVersionAt, kVersion);
    const char* kind = name();
    std::memcpy(h + kNameAt, kind, std::min<size_t>(std::strlen(kind), kNameSize - 1));
    if (!organization) return;
    savedRaceOptionsWrite(h + kOptionAreaAt, savedRaceOptionsInForce(*organization));
    for (int i = 0; i < 6; ++i) writeI32(h + kRaceOptionsAt + 4 * i, organization->raceOptions[i]);
    writeU64(h + kEventAt, organization->eventCode);
    writeU64(h + kCourseAt, organization->courseCode);
    if (const RaceEntryCar* car0 = organization->entry(0)) {
        writeU32(h + kTotalTimeAt, car0->lapTimes.totalTime());
        writeU32(h + kBestLapAt, car0->lapTimes.bestUpTo(-1));
    }
    writeU32(h + kCarCountAt, uint32_t(n));
    for (int i = 0; i < n; ++i) {
        if (const RaceEntryCar* e = organization->entry(i)) writeCar(h + carSlot(i), *e);
    }
    writeU32(h + kRecordedInputsAt, 0);
}

uint32_t RaceBase::replaySize() { return replayControlsSize() + blockSize(savedCars(organization)); }
uint32_t RaceBase::ghostSize() { return ghostControlsSize() + blockSize(savedCars(organization)); }

void RaceBase::writeReplay(uint8_t* header) {
    writeReplayHeader(header);
    writeReplayControls(header);
}

void RaceBase::writeGhost(uint8_t* header) {
    writeReplayHeader(header);
    writeGhostControls(header);
}

void RaceBase::replaySummary(uint8_t* summary) {
    const RaceEntryCar* car0 = organization ? organization->entry(0) : nullptr;
    if (!car0) return;
    // As the memory-card screen reads a replay's summary: time, car, course, laps, power.
    writeU32(summary + 8, car0->lapTimes.totalTime());
    writeU64(summary + 16, car0->information.carCode);
    writeU64(summary + 24, organization->courseCode);
    writeI32(summary + 32, car0->lapTimes.storedLaps());
    writeFloat(summary + 36, summaryPower(*car0));
}

void RaceBase::ghostSummary(uint8_t* summary) {
    const RaceEntryCar* car0 = organization ? organization->entry(0) : nullptr;
    if (!car0) return;
    // A best-lap replay's: best lap, car, course, power, and 0 where a replay has its power.
    writeU32(summary + 8, car0->lapTimes.bestUpTo(-1));
    writeU64(summary + 16, car0->information.carCode);
    writeU64(summary + 24, organization->courseCode);
    writeFloat(summary + 32, summaryPower(*car0));
    writeU32(summary + 36, 0);
}

void RaceBase::loadGhost(const uint8_t* header, uint32_t size) {
    View v;
    if (!organization || !check(header, size, &v)) return;
    if (v.cars < 1) {
        gamePrintf("PC: saved race: the ghost holds no car: not loaded\n");
        return;
    }
    SavedRaceOptions stored;
    savedRaceOptionsRead(header + kOptionAreaAt, &stored);
    savedRaceOptionsCheckGhost(stored, *organization);
    rev_limiter_check_ghost(&stored, *organization);
    gear_shift_ghost_check(&stored, *organization);
    RaceEntryCar* ghost = organization->setupGhost(2, 0);
    if (!ghost) return;
    ghost->reset();
    readCar(v.car(0), *ghost);
    ghost->information.inputId = 1;
    ghost->updateColorIndex();
}
