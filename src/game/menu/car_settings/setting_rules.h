// The rules of the car settings screen over player 1's race car (the game status's menu state
// `car1`) and the screen's working copy of it: which settings the car's parts let the player
// adjust, which parts it owns, whether a change keeps the car within the race's regulations,
// the dirt-race rule of the tyre pages, the part fitting of the part buttons, the slider table
// (range, starting value and writer of each setting) and the gear ratio ranges.
#pragma once

#include <cstdint>

#include "game/cars/car_information.h"
#include "game/menu/framework/page_layout.h"

namespace kzqx_game {
class GarageCar;
}

namespace kzqx_menu {

class Button;
class PageManager;
class Slider;

// What every table of the screen receives as its context.
class SettingWork {
public:
    // Takes player 1's race car of the game status (none without one).
    SettingWork();
    virtual ~SettingWork() = default;

    bool hasCar() const { return car1 != nullptr; }
    // car1 decoded; an empty car without one.
    CarInformation car1Car() const;
    // work := car1 / car1 := work (both only with a car).
    void takeCar1();
    void commitWork();

    kzqx_game::GarageCar* car1 = nullptr;
    // The working copy every slider and part change edits.
    CarInformation work;
    // The open page's gear sliders (1..7), final gear slider and top-speed button.
    Slider* gearSlider[8] = {};
    Slider* finalSlider = nullptr;
    Button* autoLevelButton = nullptr;
    // 0 leave, 1 load a setting, 2 save it.
    int32_t requestedAction = 0;
    // 1 once car1 was written.
    int32_t changed = 0;
    // The screen's pages (the gear set-up item reads the list being built).
    PageManager* pages = nullptr;
};

// The course code of the race the screen runs for (0 outside a run).
void setSettingCourseCode(uint64_t code);
// The game status's race id ("" without one).
const char* settingRaceId();

// The adjustability conditions, each false without a car.
bool isAeroAdjustable(const SettingWork& w);
bool isAsccAdjustable(const SettingWork& w);
bool isAycFitted(const SettingWork& w);
bool isFullCustomSuspension(const SettingWork& w);
bool isBrakeBalanceAdjustable(const SettingWork& w);
bool isCamberAdjustable(const SettingWork& w);
bool isDamperAdjustable(const SettingWork& w);
bool isFinalGearAdjustable(const SettingWork& w);
bool isLsdAccelAdjustable(const SettingWork& w);
bool isLsdDecelAdjustable(const SettingWork& w);
bool isLsdInitialAdjustable(const SettingWork& w);
bool isRideHeightAdjustable(const SettingWork& w);
bool isSpringRateAdjustable(const SettingWork& w);
bool isStabilizerAdjustable(const SettingWork& w);
bool isTcsAdjustable(const SettingWork& w);
bool isToeAdjustable(const SettingWork& w);
bool isVcdAdjustable(const SettingWork& w);

// True with no race chosen, else when the car breaks none of the race's rules.
bool isSettingRegulationOk(const CarInformation& car);
// A dirt race: an arcade race on a dirt course, else a race whose event asks for dirt tyres.
bool isSettingDirtRace(const char* raceId);

// Fits the part of a part button's name when the car owns it (car1 written, sound 7); sound 4
// and nothing changed otherwise.
void settingFitPart(SettingWork& w, const char* buttonName);
// The regulation pre-check of a part button: "not_to_change" (sound 4) when fitting the part
// would break the race's rules, else null.
const char* settingPartPreCheck(SettingWork& w, const char* buttonName);

// The gear scale and one slider's allowed values (N: 0 the reverse, 1..7 the forward gears),
// both ends included.
struct GearRatioRange {
    int32_t scaleFirst, scaleLast, allowedFirst, allowedLast;
};
GearRatioRange settingGearRatioRange(const CarEquipments& car, int gear);
// The top-speed level's writer: rewrites the forward gear ratios of work and re-ranges the open
// page's gear sliders; 0 without a car.
int settingApplyTopSpeed(SettingWork& w, int level);

// The TCSC row's level count (1 without a row) and the GEAR row's forward gear count (0 without).
int settingTcsLevels(const CarEquipments& car);
int settingGearCount(const CarEquipments& car);

// The slider table, sorted by name (40 rows).
const SliderRow* settingSliderRows(int* count);

}  // namespace kzqx_menu
