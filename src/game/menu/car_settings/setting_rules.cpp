/*
 * Decides what the player may change on car1 and moves edits between it and the working copy. The
 * adjustability tests and the part pre-check decode car1 afresh from its record, while part
 * fitting and the top-speed level edit `work`, which reaches car1 only through commitWork.
 * takeCar1 therefore has to run before editing starts, or a commit would store an empty or stale
 * car over the player's. The dirt test also depends on the course code set beforehand with
 * setSettingCourseCode.
 */
#include "game/menu/car_settings/setting_rules.h"

#include <cstring>

#include "game/cars/car_parts.h"
#include "game/cars/race_database.h"
#include "game/cars/regulation.h"
#include "game/database/console_formats.h"
#include "game/database/name_code.h"
#include "game/dynamics/car_gearbox.h"
#include "game/dynamics/car_spec.h"
#include "game/menu/car/menu_car_data.h"
#include "game/menu/framework/compound_button.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/page_manager.h"
#include "game/save/game_status.h"

namespace kzqx_menu {
namespace {

// Shared by the whole screen and read only by isSettingDirtRace, where 0 skips the course lookup.
uint64_t gCourseCode = 0;

// Columns of the part rows read here.
namespace col {
constexpr int ClFMin = 17, ClFMax = 18, ClRMin = 58, ClRMax = 59;
constexpr int VscLevels = 17;
constexpr int AbsLevelsF = 17, AbsLevelsR = 21;
// Columns are byte offsets into a row. The ride heights are 16-bit values, so their minimum and
// maximum lie two bytes apart and must be read with `wide` set.
constexpr int CamberFMin = 17, CamberFMax = 18, CamberRMin = 20, CamberRMax = 21, ToeFMin = 23, ToeFMax = 24,
              ToeRMin = 26, ToeRMax = 27, RateFMin = 33, RateFMax = 34, RateRMin = 36, RateRMax = 37,
              BoundF = 43, ReboundF = 50, BoundR = 57, ReboundR = 64, StabF = 71, StabR = 75, HeightFMin = 80,
              HeightFMax = 82, HeightRMin = 86, HeightRMax = 88;
// The final gear's maximum is stored before its minimum, and both are 16-bit.
constexpr int GearCount = 17, FinalMax = 36, FinalMin = 38, SpeedMin = 42, SpeedMax = 43;
constexpr int InitFMin = 19, InitFMax = 20, AccelFMin = 22, AccelFMax = 23, DecelFMin = 25, DecelFMax = 26,
              InitRMin = 29, InitRMax = 30, AccelRMin = 32, AccelRMax = 33, DecelRMin = 35, DecelRMax = 36;
constexpr int TcsLevels = 18;
constexpr int Param4WDMin = 17, Param4WDMax = 18;
}  // namespace col

// Compared with the part fitted in the LSD category. The slider table keeps the same number as
// kSliderAyc, so the two have to change together.
constexpr int kAycDifferential = 35;

// The caller supplies the decoded car so that it is still alive while the returned row is read.
// Null means no car or no row, and both helpers below turn that into "not adjustable".
const uint8_t* rowOf(const SettingWork& w, int category, CarInformation& car) {
    if (!w.hasCar()) return nullptr;
    car = w.car1Car();
    return car.partRecord(category);
}

// Whether either pair of columns of car1's row differs (16-bit columns when wide).
bool differs(const SettingWork& w, int category, int a, int b, int c, int d, bool wide = false) {
    CarInformation car;
    const uint8_t* r = rowOf(w, category, car);
    if (!r) return false;
    auto at = [&](int column) { return wide ? int(read_u16_le(r + column)) : int(r[column]); };
    // A range whose ends are equal leaves nothing to adjust: columns holding 10 and 10 give false,
    // 10 and 20 give true. A negative c drops the second pair, and one open pair is enough, so a
    // car adjustable only at the front still passes.
    return at(a) != at(b) || (c >= 0 && at(c) != at(d));
}

// Whether a levels column (or either of two) is not 1.
bool levelled(const SettingWork& w, int category, int a, int b = -1) {
    CarInformation car;
    const uint8_t* r = rowOf(w, category, car);
    if (!r) return false;
    return r[a] != 1 || (b >= 0 && r[b] != 1);
}

int car1Part(const SettingWork& w, int category) { return w.hasCar() ? w.car1Car().getPart(category) : kPartNone; }

}  // namespace

SettingWork::SettingWork() {
    // Only the pointer is taken; the car stays owned by the game status, and `work` stays empty
    // until takeCar1.
    if (gameStatus) car1 = gameStatus->menuState.car1;
}

// Decodes on each call, so uncommitted edits in `work` do not show up in the result.
CarInformation SettingWork::car1Car() const { return car1 ? carInformationOf(car1->record) : CarInformation(); }

void SettingWork::takeCar1() {
    // Overwrites `work` completely, dropping edits that were not committed.
    if (car1) work = car1Car();
}

void SettingWork::commitWork() {
    if (!car1) return;
    // Stores the whole working copy, so slider edits still pending in `work` go to car1 together
    // with the change that prompted the commit.
    storeCarInformation(car1->record, work);
    changed = 1;
}

void setSettingCourseCode(uint64_t code) { gCourseCode = code; }
const char* settingRaceId() { return gameStatus ? gameStatus->menuState.raceId : ""; }

bool isAeroAdjustable(const SettingWork& w) {
    return differs(w, kCatRacingModify, col::ClFMin, col::ClFMax, col::ClRMin, col::ClRMax);
}
bool isAsccAdjustable(const SettingWork& w) { return levelled(w, kCatAscc, col::VscLevels); }
bool isAycFitted(const SettingWork& w) { return w.hasCar() && car1Part(w, kCatLsd) == kAycDifferential; }
bool isFullCustomSuspension(const SettingWork& w) { return w.hasCar() && car1Part(w, kCatSuspension) == 53; }
bool isBrakeBalanceAdjustable(const SettingWork& w) {
    return levelled(w, kCatBrakeController, col::AbsLevelsF, col::AbsLevelsR);
}
bool isCamberAdjustable(const SettingWork& w) {
    return differs(w, kCatSuspension, col::CamberFMin, col::CamberFMax, col::CamberRMin, col::CamberRMax);
}
bool isDamperAdjustable(const SettingWork& w) {
    // Tested here because this condition is a negative one: the kPartNone that car1Part gives
    // without a car could otherwise pass as a part that is neither 50 nor 53.
    if (!w.hasCar()) return false;
    const int part = car1Part(w, kCatSuspension);
    return part != 50 && part != 53;
}
bool isFinalGearAdjustable(const SettingWork& w) {
    // The -1 pair leaves the comparison to the final gear's own two columns.
    return differs(w, kCatGear, col::FinalMin, col::FinalMax, -1, -1, true);
}
bool isLsdAccelAdjustable(const SettingWork& w) {
    return differs(w, kCatLsd, col::AccelFMin, col::AccelFMax, col::AccelRMin, col::AccelRMax);
}
bool isLsdDecelAdjustable(const SettingWork& w) {
    return differs(w, kCatLsd, col::DecelFMin, col::DecelFMax, col::DecelRMin, col::DecelRMax);
}
bool isLsdInitialAdjustable(const SettingWork& w) {
    return differs(w, kCatLsd, col::InitFMin, col::InitFMax, col::InitRMin, col::InitRMax);
}
bool isRideHeightAdjustable(const SettingWork& w) {
    return differs(w, kCatSuspension, col::HeightFMin, col::HeightFMax, col::HeightRMin, col::HeightRMax, true);
}
bool isSpringRateAdjustable(const SettingWork& w) {
    return differs(w, kCatSuspension, col::RateFMin, col::RateFMax, col::RateRMin, col::RateRMax);
}
bool isStabilizerAdjustable(const SettingWork& w) { return levelled(w, kCatSuspension, col::StabF, col::StabR); }
bool isTcsAdjustable(const SettingWork& w) { return levelled(w, kCatTcsc, col::TcsLevels); }
bool isToeAdjustable(const SettingWork& w) {
    return differs(w, kCatSuspension, col::ToeFMin, col::ToeFMax, col::ToeRMin, col::ToeRMax);
}
bool isVcdAdjustable(const SettingWork& w) {
    return differs(w, kCatDrivetrain, col::Param4WDMin, col::Param4WDMax, -1, -1);
}

bool isSettingRegulationOk(const CarInformation& car) {
    const char* raceId = settingRaceId();
    // Without a race there are no rules to break, so every car passes.
    if (!raceId || !raceId[0] || !gameStatus) return true;
    return RegurationResult(nameToCode(raceId), car, gameStatus->licenses).isOk();
}

bool isSettingDirtRace(const char* raceId) {
    if (!raceId || !raceId[0]) return false;
    // An arcade race that fails this course test is not rejected yet; it still goes through the
    // tyre rule below.
    if (raceId[0] == 'A' && gCourseCode != 0 && RaceDataBase().getCourseKind(gCourseCode) == 2) return true;
    return race_dirt_tire_only(raceId);
}

void settingFitPart(SettingWork& w, const char* buttonName) {
    if (!w.hasCar()) return;
    const int part = settingPartIdByName(buttonName);
    // Ownership is checked before setPart, so a refusal leaves both `work` and car1 as they were.
    if (!w.work.ownsPart(part)) {
        playSe(4);
        return;
    }
    w.work.setPart(part);
    w.commitWork();
    playSe(7);
}

const char* settingPartPreCheck(SettingWork& w, const char* buttonName) {
    if (!w.hasCar()) return nullptr;
    // The part is tried on a throwaway copy of car1, so asking the question changes neither car1
    // nor `work`.
    CarInformation trial = w.car1Car();
    trial.setPart(settingPartIdByName(buttonName));
    if (isSettingRegulationOk(trial)) return nullptr;
    playSe(4);
    return "not_to_change";
}

int settingTcsLevels(const CarEquipments& car) {
    const uint8_t* r = car.getTCSCRecord();
    // One level without a row gives the traction control slider a single position.
    return r ? r[col::TcsLevels] : 1;
}

int settingGearCount(const CarEquipments& car) {
    const uint8_t* r = car.getGearRecord();
    // A count of 0 makes each forward gear look absent to the gear sliders.
    return r ? r[col::GearCount] : 0;
}

GearRatioRange settingGearRatioRange(const CarEquipments& car, int gear) {
    GearRatioRange range{0, 0, 0, 0};
    dynamics::CarSpec spec{};
    if (!car.getSpec(spec)) return range;
    int16_t ratios[8], low[8], high[8];
    dynamics::gearRatiosPreview(spec, car.settings[car_setting::maxSpeed] * 10, car.settings[car_setting::gearAutoFinal], ratios,
                                low, high);
    // The arrays hold indexes 0 to 7, so the gear count is capped before it is used as one.
    const int n = spec.gearCount > 7 ? 7 : spec.gearCount;
    if (n < 1 || gear < 0 || gear > 7) return range;
    // The sliders share one scale, from the top gear's lowest ratio to first gear's highest. With
    // six gears it runs from low[6] to high[1], while gear 3 may only move between low[3] and
    // high[3].
    range.scaleFirst = low[n];
    range.scaleLast = high[1];
    range.allowedFirst = low[gear];
    range.allowedLast = high[gear];
    return range;
}

int settingApplyTopSpeed(SettingWork& w, int level) {
    if (!w.hasCar()) return 0;
    CarInformation& car = w.work;
    // Must be stored before the loop, because settingGearRatioRange reads the level back from this
    // same car.
    car.settings[car_setting::maxSpeed] = level;
    dynamics::CarSpec spec{};
    if (car.getSpec(spec)) {
        int16_t target[8];
        dynamics::gearRatiosForTopSpeed(spec, level * 10, target, false);
        const int n = spec.gearCount > 7 ? 7 : spec.gearCount;
        for (int i = 1; i <= n; ++i) {
            Slider* s = w.gearSlider[i];
            // A gear without a slider on the open page, or whose slider has no range, is passed
            // over.
            if (!s || !s->hasRange()) continue;
            const GearRatioRange r = settingGearRatioRange(car, i);
            // setRange takes ends that are one past the last value, hence the + 1 on the inclusive
            // range. The new range goes in before the value, so the target is set against the
            // limits it belongs to.
            s->setRange(r.scaleFirst, r.scaleLast + 1, r.allowedFirst, r.allowedLast + 1);
            s->setValue(target[i]);
        }
    }
    // Remembers the final gear in the slot that settingGearRatioRange hands to the ratio preview.
    car.settings[car_setting::gearAutoFinal] = car.settings[car_setting::finalGearRatio];
    return 1;
}

}  // namespace kzqx_menu
