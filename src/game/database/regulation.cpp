/*
 * Judges whether a car may enter a race, using the rule columns of the race's EVENT row and the
 * car list that row may point to in REGULATIONS. The constructor runs each check by itself and
 * raises one flag per broken rule, so several can be set together; isOk and bits then read those
 * flags. The two functions at the end expose the same car list by position.
 */
#include "game/database/regulation.h"

#include "game/database/console_formats.h"
#include "game/database/name_code.h"
#include "game/database/table_catalogue.h"
#include "game/save/record_tables.h"

namespace {

// EVENT columns of the rules, and the REGULATIONS list.
namespace event {
// Byte offsets into an EVENT row, as the rows are read raw.
constexpr int Regulation = 400, NeedLicense = 411, NeedTire = 466, NeedTuning = 500, NeedAspiration = 501,
              NeedDrivetrain = 502;
}
// The list is 32 car codes of 8 bytes from byte 8 of the row, ending early at the code of "-----".
constexpr int kListFirst = 8, kListLength = 32;
constexpr int kDirtTyres = 66;

// The allowed-car list of a race; null when any car may enter (or the race has none).
const uint8_t* regulationList(const uint8_t* eventRow) {
    if (!eventRow) return nullptr;
    const uint64_t list = read_u64_le(eventRow + event::Regulation);
    return list == nameToCode("-") ? nullptr : globalRow(kTableRegulations, list);
}

}  // namespace

RegurationResult::RegurationResult(uint64_t raceCode, const CarInformation& car, LicenseRecords& licences) {
    const uint8_t* row = globalRow(kTableEvent, raceCode);
    // An unknown race is left unchecked and raises no flag here.
    if (!row) return;
    // 1. Licence: NeedLicense 1..6 names licence 0..5.
    const int licence = row[event::NeedLicense];
    if (licence >= 1 && licence <= 6 && !licences.isCleared(licence - 1, false)) licenseFailed = 1;
    // 2. Drive layout: NeedDrivetrain 1..5 wants FF, FR, 4WD, MR, RR.
    static const int kLayouts[5] = {1, 0, 2, 3, 4};
    // The table maps the rule's numbering to getDriveTrain's, where the first two are swapped: a
    // rule of 1 wants layout 1, a rule of 2 wants layout 0. A rule outside 1..5 asks for nothing.
    const int drive = row[event::NeedDrivetrain];
    if (drive >= 1 && drive <= 5 && car.getDriveTrain() != kLayouts[drive - 1]) drivetrainFailed = 1;
    // 3. Allowed cars.
    if (read_u64_le(row + event::Regulation) != nameToCode("-")) {
        const uint8_t* list = regulationList(row);
        // Failed until the car is found, so a race whose list row is missing admits no car.
        carListFailed = 1;
        for (int i = 0; list && i < kListLength; ++i) {
            const uint64_t allowed = read_u64_le(list + kListFirst + 8 * i);
            if (allowed == nameToCode("-----")) break;
            if (allowed == car.carCode) {
                carListFailed = 0;
                break;
            }
        }
    }
    // 4. Aspiration of the fitted turbo kit.
    const int aspiration = row[event::NeedAspiration];
    // 1 demands a car without a turbo, 2 a car with one.
    if ((aspiration == 1 && car.hasTurbo()) || (aspiration == 2 && !car.hasTurbo())) aspirationFailed = 1;
    // 5. Kind of car: 1 racing car (any but a road car), 2 tuned, 3 normal.
    const int tuning = row[event::NeedTuning];
    if (tuning == 1 && car.carType == 0) tuningFailed = 1;
    if (tuning == 2 && !car.isTuned()) tuningFailed = 1;
    if (tuning == 3 && (car.carType != 0 || car.isTuned())) tuningFailed = 1;
    // 6. Dirt tyres owned.
    if (row[event::NeedTire] == 9 && !car.ownsPart(kDirtTyres)) tireFailed = 1;
}

bool RegurationResult::isOk() const {
    return !tireFailed && !licenseFailed && !drivetrainFailed && !carListFailed && !aspirationFailed && !tuningFailed;
}

uint32_t RegurationResult::bits() const {
    // The order fixes the bit numbers: a failed licence and a failed car list give 2 + 16 = 18.
    // reservedFlag keeps bit 2 and does not count in isOk.
    const int32_t flags[7] = {tireFailed, licenseFailed, reservedFlag, drivetrainFailed, carListFailed,
                              aspirationFailed, tuningFailed};
    uint32_t out = 0;
    for (int i = 0; i < 7; ++i)
        if (flags[i]) out |= 1u << i;
    return out;
}

// 0 covers an open race, an unknown one and a missing list alike.
int raceRegulatedCarCount(uint64_t raceCode) {
    const uint8_t* list = regulationList(globalRow(kTableEvent, raceCode));
    if (!list) return 0;
    int n = 0;
    while (n < kListLength && read_u64_le(list + kListFirst + 8 * n) != nameToCode("-----")) ++n;
    return n;
}

uint64_t raceRegulatedCar(uint64_t raceCode, int n) {
    const uint8_t* list = regulationList(globalRow(kTableEvent, raceCode));
    // The end mark is not looked for here, so n should stay below raceRegulatedCarCount; outside
    // the 32 slots the result is 0.
    return list && n >= 0 && n < kListLength ? read_u64_le(list + kListFirst + 8 * n) : 0;
}
