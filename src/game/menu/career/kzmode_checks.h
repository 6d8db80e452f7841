// The career screen's decision checks: before a buying, selling, servicing, riding or race-entry
// decision goes on, the check named by the button's target page (or else by its action) may
// answer a message page that opens in its place. Also the pages' start focus after a race or
// test and the buttons earned by licence or by owned parts.
//
// The car data comes in through `CareerSources`, so that the rules run the same on the game's
// data and on made-up data.
#pragma once

#include <cstdint>

#include "game/menu/framework/item.h"
#include "game/menu/framework/menu_index.h"
#include "game/menu/framework/named_rows.h"
#include "game/menu/framework/page_manager.h"

class ProductConfig;
namespace kzqx_game {
class GameStatus;
class GarageCar;
}  // namespace kzqx_game

namespace kzqx_menu {

// A race's entry rules (its EVENT row's columns) and its course's file name.
struct EventRules {
    int licence = 0, tyre = 0, tuning = 0, aspiration = 0, drivetrain = 0;
    char courseFile[32] = {};
};

// Shop flags of a car.
constexpr int kShopNotAtDealer = 1;
constexpr int kShopNotSecondHand = 2;
constexpr int kShopFixedWheels = 4;
// Rule flags of a car's regulation check against a race.
constexpr uint32_t kRuleDirtTyres = 1u << 0;
constexpr uint32_t kRuleLicence = 1u << 1;
constexpr uint32_t kRuleIgnored = 1u << 2;  // the third rule never refuses an entry
constexpr int kPartDirtTyres = 66;
constexpr int kPartNone = 88;

// What the career's page items show of a car beyond its name and price: the catalogue's texts
// and figures (0 or an empty text where the catalogue has none).
struct CareerCarDetails {
    const char* aspiration = "";
    const char* engineType1 = "";
    const char* engineType2 = "";
    const char* displacement = "";
    const char* powerRpm = "";  // the catalogue's rpm texts of its power and torque
    const char* torqueRpm = "";
    const char* brand = nullptr;  // the tuner's name; null for none
    int brandIndex = -1;
    int width = 0, length = 0, height = 0, wheelBase = 0;  // mm
    int cataloguePower = 0;   // in the active power unit, 0 none
    int catalogueTorque = 0;  // hundredths of the active torque unit, 0 none
};

struct CareerSources {
    const ProductConfig* config = nullptr;
    kzqx_game::GameStatus* status = nullptr;
    // The shop rules, read at each check: [Game] BuyNotForSale and UnrestrictedWheels.
    bool (*buyNotForSale)() = nullptr;
    bool (*unrestrictedWheels)() = nullptr;
    // A car's shop flags, price (-1 none), whether it owns a part or has a row for it, and the
    // price of a part (-1 none).
    int (*shopFlags)(const kzqx_game::GarageCar* car) = nullptr;
    int32_t (*carPrice)(const kzqx_game::GarageCar* car) = nullptr;
    bool (*ownsPart)(const kzqx_game::GarageCar* car, int part) = nullptr;
    bool (*hasPart)(const kzqx_game::GarageCar* car, int part) = nullptr;
    int32_t (*partPrice)(const kzqx_game::GarageCar* car, int part) = nullptr;
    // The part id of a parts-shop name, kPartNone for an unknown name.
    int (*partIdByName)(const char* name) = nullptr;
    // The surface kind (0 tarmac, 1 wet, 2 dirt) of a course of the free-run race.
    int (*courseKind)(const char* course) = nullptr;
    // The rule flags of the car's regulation check against a race.
    uint32_t (*regulation)(const kzqx_game::GarageCar* car, const char* raceId) = nullptr;
    // The lists: a car code locked in the region, a garage car's code and the two parts of its
    // name, the allowed cars of a race (the two name parts of the i-th), the guest garage of a
    // trade.
    bool (*carLocked)(const char* carCode) = nullptr;
    uint64_t (*carCode)(const kzqx_game::GarageCar* car) = nullptr;
    const char* (*carName1)(const kzqx_game::GarageCar* car) = nullptr;
    const char* (*carName2)(const kzqx_game::GarageCar* car) = nullptr;
    int (*regulatedCarCount)(const char* raceId) = nullptr;
    bool (*regulatedCarName)(const char* raceId, int i, const char** name1, const char** name2) = nullptr;
    // A race's entry rules and course file (false: no such race).
    bool (*raceRules)(const char* raceId, EventRules* out) = nullptr;
    kzqx_game::GameStatus* guest = nullptr;
    // The garage list's details of a car: its maker's name, drive-train and aspiration texts,
    // and its packed colour (RGBA bytes, red lowest; none: the colour database's word).
    const char* (*carMakerName)(const kzqx_game::GarageCar* car) = nullptr;
    const char* (*carDriveTrain)(const kzqx_game::GarageCar* car) = nullptr;
    const char* (*carAspiration)(const kzqx_game::GarageCar* car) = nullptr;
    uint32_t (*carColour)(const kzqx_game::GarageCar* car) = nullptr;
    // The actions: a part marked owned (a front tyre kind also marks its rear kind) or fitted,
    // the aftermarket wheel's code (0 the stock wheel), fresh oil, a washed car, the gameplay
    // options' step of a day that passes, the menus' car holder showing a car code.
    void (*addOwnedPart)(kzqx_game::GarageCar* car, int part) = nullptr;
    void (*fitPart)(kzqx_game::GarageCar* car, int part) = nullptr;
    void (*setWheelCode)(kzqx_game::GarageCar* car, uint64_t code) = nullptr;
    void (*changeOil)(kzqx_game::GarageCar* car) = nullptr;
    void (*washCar)(kzqx_game::GarageCar* car) = nullptr;
    void (*dayStep)(kzqx_game::GameStatus* status) = nullptr;
    void (*showCarCode)(const char* carCode) = nullptr;
    // The page items' data: a car's details; a car made from a code alone (false for no car);
    // a race's prize money for a place (0 to 5), its gold, silver or bronze time (0 to 2, in
    // milliseconds), its launch speed in km/h, the first and second names of the car it lends
    // its driver (false for none); a part's name.
    bool (*carDetails)(const kzqx_game::GarageCar* car, CareerCarDetails* out) = nullptr;
    bool (*carOfCode)(const char* carCode, kzqx_game::GarageCar* out) = nullptr;
    int32_t (*racePrize)(const char* raceId, int place) = nullptr;
    uint32_t (*raceTargetTime)(const char* raceId, int medal) = nullptr;
    int (*raceLaunchSpeed)(const char* raceId) = nullptr;
    bool (*raceLentCar)(const char* raceId, const char** name1, const char** name2) = nullptr;
    const char* (*partName)(int part) = nullptr;
    // The car's oil: 0 fresh to 1 worn.
    float (*oilLevel)(const kzqx_game::GarageCar* car) = nullptr;
};

// What the career's tables hand every callback: the sources and the screen's own values, which
// the actions write and the pages and lists read.
struct CareerContext {
    CareerContext() {
        sortCursor.setRange(0, 6);
        sortCursor.set(2);
    }
    CareerSources sources;
    int rootFocus = 0;
    int goTop = 0;
    int goMap = 0;
    int previousPower = 0;
    int sortKind = 0;
    SmartIndexT<int> sortCursor;
    void* oilChangeGauge = nullptr;
    // Where the delayed menu sounds wait their frames (none: they play at once).
    Object* timers = nullptr;
    // The page's lock (its item "ignore_control"): the pads are ignored and its buttons hidden
    // until the animation that runs ends it.
    int pageLocked = 0;
    // The screen's animations of the services: the oil-change gauge's start and the car wash's
    // tumble of the shown car's model (none: no animation).
    void (*startOilChange)(void* gauge) = nullptr;
    void (*startCarWash)(CareerContext* context) = nullptr;
    void* screen = nullptr;  // the screen the animations run on
};

// The check of a name for a button of the value: null lets the decision go on, else the
// message page to open. Refusals play sound effect 4. Null for a name that has no check.
const char* careerCheck(CareerContext* context, const char* name, const char* value);

// Runs the named action for a button of the value (null for a page's exit action) at a focus
// index; false for a name that is no action.
bool careerAction(CareerContext* context, const char* name, const char* value, int index);

// The page manager's tables (context: the CareerContext).
constexpr int kCareerActions = 54;
extern NamedRows<NamedRow<PageCallback>, kCareerActions> careerActionTable;
constexpr int kCareerChecks = 34;
constexpr int kCareerStartFocusPages = 92;
constexpr int kCareerEnablePages = 2;
extern NamedRows<NamedRow<LinkRedirect>, kCareerChecks> careerCheckTable;
extern NamedRows<NamedRow<InitialFocus>, kCareerStartFocusPages> careerStartFocusTable;
extern AvailabilityRow careerEnableTable[kCareerEnablePages];

// The start focus of a page (the race-code rules empty the menu state's race id); -1 for a page
// without a row.
int careerStartFocus(CareerContext* context, const char* page);
// Whether button `index` of an enable-table page is enabled for a button of the value; 1 for a
// page without a row.
int careerButtonEnabled(CareerContext* context, const char* page, int index, const char* value);

}  // namespace kzqx_menu
