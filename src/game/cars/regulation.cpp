#include "game/cars/regulation.h"

#include "game/cars/race_database.h"
#include "game/database/console_formats.h"
#include "game/database/name_code.h"
#include "game/database/table_catalogue.h"
#include "game/save/record_tables.h"

namespace {

constexpr int kRegulation = 400;  // the EVENT row's list of allowed cars
constexpr int kDirtTyres = 66;

}  // namespace

RegurationResult::RegurationResult(uint64_t raceCode, const CarInformation& car, LicenseRecords& licences) {
    RaceDataBase race;
    if (!race.select(raceCode)) return;
    // 1. Licence: NeedLicense 1..6 names licence 0..5.
    const int licence = race.getNeedLicense();
    if (licence >= 1 && licence <= 6 && !licences.isCleared(licence - 1, false)) licenseFailed = 1;
    // 2. Drive layout: NeedDrivetrain 1..5 wants FF, FR, 4WD, MR, RR.
    static const int kLayouts[5] = {1, 0, 2, 3, 4};
    const int drive = race.getNeedDrivetrain();
    if (drive >= 1 && drive <= 5 && car.getDriveTrain() != kLayouts[drive - 1]) drivetrainFailed = 1;
    // 3. Allowed cars: the list ends at "-----" or after 32 cars.
    if (read_u64_le(race.event + kRegulation) != nameToCode("-")) {
        carListFailed = 1;
        for (int i = 0; i < RaceDataBase::kRegulatedCars; ++i) {
            const uint64_t allowed = race.getRegulatedCar(i);
            if (allowed == nameToCode("-----")) break;
            if (allowed == car.carCode) {
                carListFailed = 0;
                break;
            }
        }
    }
    // 4. Aspiration of the fitted turbo kit.
    const int aspiration = race.getNeedAspiration();
    if ((aspiration == 1 && car.hasTurbo()) || (aspiration == 2 && !car.hasTurbo())) aspirationFailed = 1;
    // 5. Kind of car: 1 racing car (any but a road car), 2 tuned, 3 normal.
    const int tuning = race.getNeedTuning();
    if (tuning == 1 && car.carType == 0) tuningFailed = 1;
    if (tuning == 2 && !car.isTuned()) tuningFailed = 1;
    if (tuning == 3 && (car.carType != 0 || car.isTuned())) tuningFailed = 1;
    // 6. Dirt tyres owned.
    if (race.getNeedTire() == 9 && !car.ownsPart(kDirtTyres)) tireFailed = 1;
}

bool RegurationResult::isOk() const {
    return !tireFailed && !licenseFailed && !drivetrainFailed && !carListFailed && !aspirationFailed && !tuningFailed;
}

uint32_t RegurationResult::bits() const {
    const int32_t flags[7] = {tireFailed, licenseFailed, reservedFlag, drivetrainFailed, carListFailed,
                              aspirationFailed, tuningFailed};
    uint32_t out = 0;
    for (int i = 0; i < 7; ++i)
        if (flags[i]) out |= 1u << i;
    return out;
}
