// The stored form of the game status: the version 8 body (fixed part, garage, record tables,
// named record lists, options, play list, trailing sections), the version 7 body it replaced,
// and the summary the card screens show.
#include <algorithm>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/database/region_units.h"
#include "game/save/game_status.h"
#include "game/save/side_tables.h"

namespace kzqx_game {
namespace {

constexpr uint32_t kFixed = sizeof(GameStatusFixed);
constexpr uint32_t kCar = sizeof(GarageCarRecord);
constexpr uint32_t kWheel = sizeof(GarageWheelRecord);
constexpr uint32_t kLicences = sizeof(LicenseRecords);
constexpr uint32_t kTimeTrials = sizeof(TimeTrialRecords);
constexpr uint32_t kMachineTests = sizeof(MachineTestRecords);
constexpr uint32_t kChampionship = sizeof(ChampionshipSave);
constexpr uint32_t kOptions = GameOptions::kSize;
// load steps through a version 7 body by these same sizes. If one of the structs grew, old saves
// would be read at wrong places, so the build stops here instead.
static_assert(GameStatus::kOldFixedBody == kFixed + kLicences + sizeof(EventResults) + sizeof(CourseBestTimes) +
                                               sizeof(ArcadeRecords) + kTimeTrials + sizeof(FreeRunRecords) +
                                               kMachineTests + sizeof(PrizeSetFlags) + kChampionship + kOptions);

const char kListsDamaged[] = "PC: GameStatus::load: the 8.0 record lists run past the data: refused (damaged data)\n";

}  // namespace

// Gives 0 for the current layout, 1 for the version 7 layout and 2 for a refusal. Version 8 must
// have subversion 0, so 8.1 gives 2, while version 7 passes with whatever subversion it has.
int GameStatus::checkHeader(const uint8_t* block) const {
    Serialize::SaveHeader h = Serialize::readHeader(block);
    if (h.version == kVersion) return h.subVersion == 0 ? 0 : 2;
    if (h.version == kOldVersion) return 1;
    return 2;
}

uint32_t GameStatus::bodySize() {
    SaveCursor counter;
    writeBody(&counter);
    return uint32_t(counter.length);
}

// The order here is the format: walkLayout and load step through the same sequence, so a change
// must be made in all three. bodySize runs this too, to count the bytes, so it must not alter what
// it writes.
void GameStatus::writeBody(SaveCursor* cursor) {
    save_cursor_write(cursor, &fixed, kFixed);
    for (GarageCar* c = carList.head(); c; c = c->next) save_cursor_write(cursor, &c->record, kCar);
    for (GarageWheel* w = wheelList.head(); w; w = w->next) save_cursor_write(cursor, &w->record, kWheel);
    save_cursor_write(cursor, &licenses, kLicences);
    events.writeList(cursor);
    courseBest.writeList(cursor);
    arcade.writeList(cursor);
    save_cursor_write(cursor, &timeTrials, kTimeTrials);
    freeRuns.writeList(cursor);
    save_cursor_write(cursor, &machineTests, kMachineTests);
    prizeFlags.writeList(cursor);
    championship.writeFixed(cursor);
    uint8_t optionBytes[kOptions];
    options.write(optionBytes);
    save_cursor_write(cursor, optionBytes, kOptions);
    options.playList.writeList(cursor);
    // Tagged sections must stay last: walkLayout stops after the play list, and readSections takes
    // what is left up to the end of the body.
    championship.writeSection(cursor);
    // The section is left out unless the pause lies ahead of the day. It takes 12 bytes: id, size
    // 4 and the day. A reader that does not know the id uses the size to step over it.
    if (licencePauseDay_ > fixed.day) {
        save_cursor_write_u32(cursor, kSectionLicencePause);
        save_cursor_write_u32(cursor, 4);
        save_cursor_write_u32(cursor, uint32_t(licencePauseDay_));
    }
}

// Refreshes the fixed part before the body is written, since load sizes the garage from the stored
// carCount and wheelCount. Without the random state hook, the value already in fixed goes out.
uint8_t* GameStatus::save(uint8_t* block) {
    fixed.region = regionSetting.value;
    if (gameStatusHooks().raceRandomState) fixed.raceRandomState = gameStatusHooks().raceRandomState();
    fixed.carCount = carList.count();
    fixed.wheelCount = wheelList.count();
    uint8_t* body = writeHeader(block);
    Serialize::SaveHeader h = Serialize::readHeader(block);
    SaveCursor cursor{body, 0};
    writeBody(&cursor);
    if (cursor.length != h.bodyLength) {
        // A save whose body and header disagree could not be read back: it is not handed on.
        gamePrintf("PC: GameStatus::save: wrote %u bytes, the header says %u\n", unsigned(cursor.length),
                   h.bodyLength);
        return nullptr;
    }
    return cursor.position;
}

// Checks a version 8 body without changing the status. The fixed-size front is added up first: 2
// cars and 1 wheel need 304 + 1032 + 68 = 1404 bytes plus the licences.
bool GameStatus::walkLayout(const uint8_t* body, const uint8_t* end, uint32_t cars, uint32_t wheels) {
    uint64_t fixedPart = uint64_t(kFixed) + uint64_t(kCar) * cars + uint64_t(kWheel) * wheels + kLicences;
    if (uint64_t(end - body) < fixedPart) return false;
    const uint8_t* p = body + fixedPart;
    auto skip = [&p, end](uint64_t n) {
        if (!p || uint64_t(end - p) < n) p = nullptr;
        else p += n;
    };
    p = record_list_skip(p, end, 4);
    p = record_list_skip(p, end, 4);
    p = record_list_skip(p, end, 21);
    skip(kTimeTrials);
    p = record_list_skip(p, end, sizeof(RecordRankTable));
    skip(kMachineTests);
    p = record_list_skip(p, end, 1);
    skip(uint64_t(kChampionship) + kOptions);
    p = record_list_skip(p, end, 4);
    return p != nullptr;
}

const uint8_t* GameStatus::load(const uint8_t* data, size_t length, Serialize::Base* other) {
    if (other) return other->load(data, length, nullptr);
    if (!data || length < Serialize::kHeaderFieldsSize) return nullptr;
    int check = checkHeader(data);
    if (check == 2) return nullptr;
    Serialize::SaveHeader h;
    const uint8_t* body = Serialize::splitHeader(&h, data);
    // headerLength is tested against length first, because the subtraction after it is unsigned
    // and would wrap to a huge number: 10 - 16 would seem to leave plenty of room.
    if (h.headerLength < Serialize::kHeaderFieldsSize || h.headerLength > length ||
        length - h.headerLength < h.bodyLength) {
        gamePrintf("PC: GameStatus::load: the body of %u bytes runs past the data: refused (damaged data)\n",
                   h.bodyLength);
        return nullptr;
    }
    const uint8_t* end = body + h.bodyLength;
    bool old = h.version == kOldVersion;
    if (h.bodyLength < kFixed) {
        gamePrintf("PC: GameStatus::load: a body of %u bytes is shorter than its fixed part: refused (damaged data)\n",
                   h.bodyLength);
        return nullptr;
    }
    // The counts sit at offsets 48 and 52 of GameStatusFixed. Read as unsigned, a stored -1
    // becomes 4294967295 and fails the limit below.
    uint32_t cars = read_u32(body + 48), wheels = read_u32(body + 52);
    if (cars > uint32_t(kGarageMaxCells) || wheels > uint32_t(kGarageMaxCells)) {
        gamePrintf("PC: GameStatus::load: %d cars / %d wheels, at most %d each: refused (damaged data)\n", int(cars),
                   int(wheels), kGarageMaxCells);
        return nullptr;
    }
    if (old) {
        // With 1 car and 1 wheel this is 70332 + 516 + 68 = 70916 bytes. The version 7 record
        // tables have fixed sizes, so this one sum does the work of walkLayout.
        uint64_t need = uint64_t(kOldFixedBody) + uint64_t(kCar) * cars + uint64_t(kWheel) * wheels;
        if (h.bodyLength < need) {
            gamePrintf("PC: GameStatus::load: a 7.0 body of %u bytes, %llu needed: refused (damaged data)\n",
                       h.bodyLength, static_cast<unsigned long long>(need));
            return nullptr;
        }
    } else if (!walkLayout(body, end, cars, wheels)) {
        gamePrintf("%s", kListsDamaged);
        return nullptr;
    }
    // The cells must exist before anything changes: a load that cannot have them is refused.
    if (!growTo(int(cars), int(wheels))) {
        gamePrintf("PC: GameStatus::load: no room for %u cars / %u wheels: refused\n", cars, wheels);
        return nullptr;
    }

    const uint8_t* p = body;
    // From here on the live status is overwritten, which is why the checks and growTo come first:
    // a refusal there leaves the progress held so far in place.
    std::memcpy(&fixed, p, kFixed);
    p += kFixed;
    // The list is emptied before the cells are filled, since pushBack on a cell still linked would
    // tangle the chain. Record i then goes to cell i and list position i, so the saved
    // currentCarIndex finds the same car.
    carList.clear();
    for (int i = 0; i < carSlots(); ++i) carCell(i)->clear();
    for (uint32_t i = 0; i < cars; ++i, p += kCar) {
        GarageCar* c = carCell(int(i));
        std::memcpy(&c->record, p, kCar);
        carList.pushBack(c);
    }
    wheelList.clear();
    for (int i = 0; i < wheelSlots(); ++i) wheelCell(i)->clear();
    for (uint32_t i = 0; i < wheels; ++i, p += kWheel) {
        GarageWheel* w = wheelCell(int(i));
        std::memcpy(&w->record, p, kWheel);
        wheelList.pushBack(w);
    }
    std::memcpy(&licenses, p, kLicences);
    p += kLicences;
    if (!old) {
        p = events.readList(p, end);
        p = courseBest.readList(p, end);
        p = arcade.readList(p, end);
        std::memcpy(&timeTrials, p, kTimeTrials);
        p += kTimeTrials;
        p = freeRuns.readList(p, end);
        std::memcpy(&machineTests, p, kMachineTests);
        p += kMachineTests;
        p = prizeFlags.readList(p, end);
    } else {
        events.readOld(p);
        p += sizeof(EventResults);
        courseBest.readOld(p);
        p += sizeof(CourseBestTimes);
        arcade.readOld(p);
        p += sizeof(ArcadeRecords);
        std::memcpy(&timeTrials, p, kTimeTrials);
        p += kTimeTrials;
        freeRuns.readOld(p);
        p += sizeof(FreeRunRecords);
        std::memcpy(&machineTests, p, kMachineTests);
        p += kMachineTests;
        prizeFlags.readOld(p);
        p += sizeof(PrizeSetFlags);
    }
    championship.readFixed(p);
    championship.setCount(ChampionshipSave::kInline);
    p += kChampionship;
    p = options.read(p);
    // writeBody leaves the section out when no pause is ahead, so without this reset the pause of
    // the game held before would carry over.
    licencePauseDay_ = 0;
    if (!old) {
        p = options.playList.loadList(p, end);
        p = readSections(p, end);
    } else {
        options.playList.checkOld();
    }
    fixed.carCount = carList.count();
    fixed.wheelCount = wheelList.count();
    menuState.reset();
    selectCar(currentCar());
    // Of the versions checkHeader lets through, version 8 passes this test and 7.0 does not, so a
    // 7.0 save leaves the race generator as it is.
    if (h.version > 6 && (h.subVersion != 0 || h.version != 7) && gameStatusHooks().restoreRaceRandom)
        gameStatusHooks().restoreRaceRandom(fixed.raceRandomState);
    return p;
}

const uint8_t* GameStatus::readSections(const uint8_t* position, const uint8_t* end) {
    while (position && end - position >= 8) {
        uint32_t id = read_u32(position), size = read_u32(position + 4);
        // With 20 bytes left, 12 follow the two words, so a size of 13 ends the reading; the start
        // of a further section could not be located.
        if (size > uint64_t(end - position - 8)) {
            gamePrintf("PC: GameStatus::load: section %u of %u bytes runs past the data: ignored\n", id, size);
            break;
        }
        const uint8_t* data = position + 8;
        if (id == ChampionshipSave::kSection) {
            championship.readSection(data, size);
        } else if (id == kSectionLicencePause) {
            // A stored pause lies ahead of the save's day, at most ten days; any other is stale.
            if (size >= 4) {
                const int32_t stored = int32_t(read_u32(data));
                // On day 100 a stored 105 is kept, 150 becomes 110, and 100 or less leaves the 0
                // set by load. fixed.day must therefore be loaded before the sections.
                if (fixed.day < stored) {
                    licencePauseDay_ = std::min(fixed.day + 10, stored);
                    gamePrintf("PC: challenge: the save's licence pause: no money decay through day %d\n", int(licencePauseDay_));
                }
            }
        } else {
            gamePrintf("PC: GameStatus::load: section %u (%u bytes) unknown: skipped\n", id, size);
        }
        position = data + size;
    }
    return position;
}

// Fills 32 bytes from the live status, not from a stored block. The percentage is a float, so a
// completion of 0.25 is stored as 25.0.
void GameStatus::summary(uint8_t* out) {
    write_u32(out, 0);
    // The word at 4 is written as zero, as the card's information block stores it.
    write_u32(out + 4, 0);
    int64_t credits = fixed.credits;
    std::memcpy(out + 8, &credits, 8);
    write_u32(out + 16, uint32_t(carList.count()));
    write_u32(out + 20, uint32_t(licenses.highestCleared()));
    write_u32(out + 24, uint32_t(fixed.day));
    float percent = completion() * 100.0f;
    std::memcpy(out + 28, &percent, 4);
}

}  // namespace kzqx_game
