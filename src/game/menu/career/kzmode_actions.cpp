// The career pages' actions: buying, selling, fitting and servicing, the car, part, wheel and
// race the following pages work on, the garage's sort, and the mode handed to the game loop.
#include <cstring>

#include "game/database/name_code.h"
#include "game/database/product_config.h"
#include "game/menu/career/kzmode_checks.h"
#include "game/menu/career/kzmode_navigation.h"
#include "game/menu/framework/menu_sound.h"
#include "game/save/game_status.h"
#include "kernel/static_init.h"

namespace kzqx_menu {

using kzqx_game::GameStatus;
using kzqx_game::GarageCar;

namespace {

// These three helpers return null when the career has no game status. A car obtained from either
// of the next two therefore proves that the status exists, which is why later actions read
// actionStatus(c) without a second test once they hold a car.
GameStatus* actionStatus(CareerContext* c) { return c->sources.status; }
GarageCar* actionCurrentCar(CareerContext* c) { return actionStatus(c) ? actionStatus(c)->currentCar() : nullptr; }
// The car on display in the menu, which may differ from the current car. Services, wheel changes
// and purchases of whole cars work on this one; buying and fitting parts works on the current car.
GarageCar* actionShownCar(CareerContext* c) { return actionStatus(c) ? actionStatus(c)->menuState.menuCar : nullptr; }

// Prices are signed 32-bit values, taken from the 64-bit credits with their sign.
void pay(CareerContext* c, int32_t price) {
    if (actionStatus(c)) actionStatus(c)->fixed.credits -= int64_t(price);
}
int32_t actionPartPrice(CareerContext* c, GarageCar* car, int part) {
    return c->sources.partPrice ? c->sources.partPrice(car, part) : -1;
}
// Services are priced by name from the configuration; without a configuration the price is 0 and
// pay changes nothing.
int32_t actionService(CareerContext* c, const char* name) {
    return c->sources.config ? c->sources.config->servicePrice(name) : 0;
}
// Records ownership and takes no money, so a purchase pairs it with pay.
void markOwned(CareerContext* c, GarageCar* car, int part) {
    if (car && c->sources.addOwnedPart) c->sources.addOwnedPart(car, part);
}
void fit(CareerContext* c, GarageCar* car, int part) {
    if (car && c->sources.fitPart) c->sources.fitPart(car, part);
}
// With a timer list the effect is queued with 30 as its delay; without one it plays at once, so
// the sound is not lost.
void soundLater(CareerContext* c, int effect) {
    if (c->timers) playSeAfter(c->timers, effect, 30);
    else playSe(effect);
}
// The counter moves before dayStep runs, so the callback sees the new day in the status it is
// given.
void dayPasses(CareerContext* c) {
    if (!actionStatus(c)) return;
    actionStatus(c)->fixed.day += 1;
    if (c->sources.dayStep) c->sources.dayStep(actionStatus(c));
}
void setMode(CareerContext* c, int mode) {
    if (actionStatus(c)) actionStatus(c)->menuState.mode = mode;
}
// A null id is stored as the empty string, so an action started without a value clears the chosen
// race.
void setRace(CareerContext* c, const char* id) {
    if (actionStatus(c)) actionStatus(c)->menuState.setRaceId(id ? id : "");
}
// Reads the power as it is now, cut to a whole number (151.9 gives 151), or 0 without a car or a
// reading. Callers must take it before fit, or the value kept for comparison would already include
// the new part.
int previousPowerOf(GarageCar* car) {
    float power = 0, rpm = 0;
    return car && car->power(&power, &rpm) ? int(power) : 0;
}
// The text before the last '_' (all of it without one), at most 63 characters.
void cutAtLastUnderscore(const char* value, char* out) {
    // Ending the string first means a null value leaves an empty result. The buffer must hold 64
    // bytes, which is what both callers pass.
    out[0] = 0;
    if (!value) return;
    // The last underscore is the one that counts: "ab_cd_01" becomes "ab_cd", and a text whose
    // sole underscore comes first becomes empty.
    const char* cut = std::strrchr(value, '_');
    size_t length = cut ? size_t(cut - value) : std::strlen(value);
    // 63 characters and the terminator fill the callers' 64-byte buffers exactly.
    if (length > 63) length = 63;
    std::memcpy(out, value, length);
    out[length] = 0;
}

using ActionFn = void (*)(CareerContext*, const char* value, int index);

// Goes through parts 58 to 64 and pays for each one separately, so the total depends on what the
// car lacks. With three of the seven already owned and a row for the others, four prices are
// taken. The tyres are recorded as owned but not fitted.
void actBuyAllTires(CareerContext* c, const char*, int) {
    GarageCar* car = actionCurrentCar(c);
    if (!car) return;
    for (int part = 58; part <= 64; ++part) {
        bool hasRow = c->sources.hasPart && c->sources.hasPart(car, part);
        bool owns = c->sources.ownsPart && c->sources.ownsPart(car, part);
        // Without a hasPart callback nothing is bought; without an ownsPart callback each part
        // that has a row counts as not yet owned.
        if (!hasRow || owns) continue;
        markOwned(c, car, part);
        pay(c, actionPartPrice(c, car, part));
    }
}

// Buys a new car by the shown car's code and the chosen colour. This action does not call pay
// itself, and when buyCar reports failure it leaves the garage index alone and plays no sound.
void actBuyCar(CareerContext* c, const char*, int) {
    GameStatus* s = actionStatus(c);
    GarageCar* shown = actionShownCar(c);
    if (!s || !shown || !c->sources.carCode) return;
    if (!s->buyCar(c->sources.carCode(shown), s->menuState.colorIndex)) return;
    s->menuState.garageIndex = 0;
    soundLater(c, 0);
}

// Buys the part chosen earlier by set_focus_parts and puts it on the current car in one step.
void actBuyFitParts(CareerContext* c, const char*, int) {
    GarageCar* car = actionCurrentCar(c);
    if (!car) return;
    int part = actionStatus(c)->menuState.partId;
    // Taken before the part goes on, so previousPower holds the figure from before the change.
    c->previousPower = previousPowerOf(car);
    markOwned(c, car, part);
    pay(c, actionPartPrice(c, car, part));
    fit(c, car, part);
}

// Passes the shown car itself to buyCarCopy instead of its code. In a trade that car was put there
// by set_garage_car_trade from the guest's garage.
void actBuyGuestCar(CareerContext* c, const char*, int) {
    GameStatus* s = actionStatus(c);
    if (!s || !actionShownCar(c)) return;
    if (s->buyCarCopy(actionShownCar(c))) s->menuState.garageIndex = 0;
}

void actBuyParts(CareerContext* c, const char*, int) {
    GarageCar* car = actionCurrentCar(c);
    if (!car) return;
    int part = actionStatus(c)->menuState.partId;
    markOwned(c, car, part);
    pay(c, actionPartPrice(c, car, part));
}

// Relies on wheelName, which set_focus_wheel_code must have filled beforehand.
void actBuyWheel(CareerContext* c, const char*, int) {
    if (actionStatus(c)) actionStatus(c)->buyWheel(actionStatus(c)->menuState.wheelName);
}

// Puts a wheel from the garage on the shown car, picked by wheelIndex. It differs from
// actFitWheel, which takes the name in wheelName and works on the current car.
void actChangeWheel(CareerContext* c, const char*, int) {
    GarageCar* shown = actionShownCar(c);
    if (!shown || !c->sources.setWheelCode) return;
    kzqx_game::GarageWheel* wheel = actionStatus(c)->garageWheel(actionStatus(c)->menuState.wheelIndex);
    // A missing wheel or one without a name gives code 0; these are the entries that the wheel
    // list labels "default".
    c->sources.setWheelCode(shown, wheel && wheel->name() ? nameToCode(wheel->name()) : 0);
    soundLater(c, 12);
}

// Gives check_ride_car a row, so that careerAction finds the name and returns true although
// nothing is done.
void actNothing(CareerContext*, const char*, int) {}

void actClearFocusCar(CareerContext* c, const char*, int) {
    if (actionStatus(c)) actionStatus(c)->menuState.resetMenuCar();
}
void actClearRaceCode(CareerContext* c, const char*, int) { setRace(c, ""); }

// Fits a part without paying or recording ownership; those steps belong to the buy actions.
void actFitParts(CareerContext* c, const char*, int) {
    GarageCar* car = actionCurrentCar(c);
    if (!car) return;
    int part = actionStatus(c)->menuState.partId;
    c->previousPower = previousPowerOf(car);
    fit(c, car, part);
    // Rear numbers lie 11 above the front ones, so the front range 56 to 65 maps to 67 to 76:
    // fitting 58 also fits 69.
    if (part >= 56 && part <= 65) fit(c, car, part + 11);  // the rear tyres with the front
}

void actFitWheel(CareerContext* c, const char*, int) {
    GarageCar* car = actionCurrentCar(c);
    if (!car) return;
    if (c->sources.setWheelCode) c->sources.setWheelCode(car, nameToCode(actionStatus(c)->menuState.wheelName));
    soundLater(c, 12);
}

// The go_ actions that hand over a mode alone.
void actGoMode(CareerContext* c, const char* name) { setMode(c, kzmodeModeOfAction(name)); }
// Each of these passes its own row name to kzmodeModeOfAction, which supplies the mode. The
// literal has to stay equal to the name in kActionRows. No day passes on these ways out.
void actGoArcade(CareerContext* c, const char*, int) { actGoMode(c, "go_arcade_menu"); }
void actGoDemonstration(CareerContext* c, const char*, int) { actGoMode(c, "go_demonstration"); }
void actGoFileOperation(CareerContext* c, const char*, int) { actGoMode(c, "go_file_operation"); }
void actGoLoadGame(CareerContext* c, const char*, int) { actGoMode(c, "go_load_game_menu"); }
void actGoLogger(CareerContext* c, const char*, int) { actGoMode(c, "go_logger"); }
void actGoOption(CareerContext* c, const char*, int) { actGoMode(c, "go_option"); }
void actGoPreview(CareerContext* c, const char*, int) { actGoMode(c, "go_preview"); }
void actGoReplayTheater(CareerContext* c, const char*, int) { actGoMode(c, "go_replay_theater"); }
void actGoSaveGame(CareerContext* c, const char*, int) { actGoMode(c, "go_save_game_menu"); }
void actGoSaveInHome(CareerContext* c, const char*, int) { actGoMode(c, "go_save_in_home"); }
void actGoSetting(CareerContext* c, const char*, int) { actGoMode(c, "go_setting"); }
void actGoTrade(CareerContext* c, const char*, int) { actGoMode(c, "go_trade"); }

// Here the value is a course name, not a race: the race id is fixed, and a null value leaves the
// course name empty.
void actGoFreeRun(CareerContext* c, const char* value, int) {
    setRace(c, "ATAF0001");
    setMode(c, 8);
    if (actionStatus(c)) actionStatus(c)->menuState.setCourseName(value ? value : "");
    // Comes last, so dayStep runs with the race, mode and course already in the status.
    dayPasses(c);
}
// The value is the race id; licence runs use mode 6 and machine tests mode 7, and both use up a
// day.
void actGoLicense(CareerContext* c, const char* value, int) {
    setRace(c, value);
    setMode(c, 6);
    dayPasses(c);
}
void actGoMachineTest(CareerContext* c, const char* value, int) {
    setRace(c, value);
    setMode(c, 7);
    dayPasses(c);
}
// The mode comes from eventMode, which the race selection left behind: 4 from set_race_code, 2
// from set_race_code_champ, 3 from set_race_code_spot. One of those has to run first for the mode
// to match the race.
void actGoRace(CareerContext* c, const char*, int) {
    if (actionStatus(c)) setMode(c, actionStatus(c)->menuState.eventMode);
    dayPasses(c);
}
// Raises a flag in the context and leaves the status alone, so neither the mode nor the day
// changes here; go_top does the same with its own flag.
void actGoSitemap(CareerContext* c, const char*, int) { c->goMap = 1; }
void actGoTop(CareerContext* c, const char*, int) { c->goTop = 1; }

// The gauge's animation belongs to the page's gauge item; the money and the oil are here.
void actOilChange(CareerContext* c, const char*, int) {
    // The animation needs both the gauge and its starter. The charge and the oil do not depend on
    // it, so a page without a gauge still gets the service.
    if (c->oilChangeGauge && c->startOilChange) c->startOilChange(c->oilChangeGauge);
    pay(c, actionService(c, "oil_change"));
    if (GarageCar* shown = actionShownCar(c))
        if (c->sources.changeOil) c->sources.changeOil(shown);
}

// Uses garageIndex, so set_garage_car must have chosen the car before; selling relies on the same
// index.
void actRideCar(CareerContext* c, const char*, int) {
    if (actionStatus(c)) actionStatus(c)->setCurrentCar(actionStatus(c)->menuState.garageIndex);
}
void actSellCar(CareerContext* c, const char*, int) {
    if (actionStatus(c)) actionStatus(c)->sellCar(actionStatus(c)->menuState.garageIndex);
}

// A null value stores code 0 and skips showCarCode, which is called just for a real name.
void actSetCarCode(CareerContext* c, const char* value, int) {
    if (!actionStatus(c)) return;
    actionStatus(c)->menuState.setMenuCarCode(value ? nameToCode(value) : 0);
    if (c->sources.showCarCode && value) c->sources.showCarCode(value);
}
// Sets the part that the buy and fit actions read later. Without a value or a lookup it becomes
// kPartNone, so an older choice does not linger.
void actSetFocusParts(CareerContext* c, const char* value, int) {
    if (!actionStatus(c)) return;
    actionStatus(c)->menuState.partId =
        value && c->sources.partIdByName ? c->sources.partIdByName(value) : kPartNone;
}
void actSetFocusReplayTheater(CareerContext* c, const char*, int) { c->rootFocus = 2; }
void actSetFocusWheel(CareerContext* c, const char*, int index) {
    if (actionStatus(c)) actionStatus(c)->menuState.wheelIndex = index;
}
void actSetFocusWheelCode(CareerContext* c, const char* value, int) {
    if (!actionStatus(c)) return;
    char name[64];
    cutAtLastUnderscore(value, name);
    // Copies the full 64 bytes, so wheelName must be at least as large as the local buffer.
    std::memcpy(actionStatus(c)->menuState.wheelName, name, sizeof name);
}
void actSetGarageCar(CareerContext* c, const char*, int index) {
    GameStatus* s = actionStatus(c);
    if (!s) return;
    // The index and the shown car are set together: selling and riding use the index, while the
    // services use the shown car.
    s->menuState.garageIndex = index;
    s->menuState.setMenuCar(s->garageCar(index));
}
// The index counts in the guest's garage, so it is not stored in garageIndex, which refers to the
// player's own cars.
void actSetGarageCarTrade(CareerContext* c, const char*, int index) {
    GameStatus* s = actionStatus(c);
    if (s && c->sources.guest) s->menuState.setMenuCar(c->sources.guest->garageCar(index));
}

// Besides the race, this sets the mode that go_race will hand over.
void actSetRaceCode(CareerContext* c, const char* value, int) {
    setRace(c, value);
    if (actionStatus(c)) actionStatus(c)->menuState.eventMode = 4;
}
// A championship's button carries the series' code one below its first race.
void actSetRaceCodeChamp(CareerContext* c, const char* value, int) {
    char code[64] = {};
    // Leaves one byte of the zeroed buffer untouched, so the code stays terminated even when the
    // value is cut at 63 characters.
    size_t length = value ? strnlen(value, sizeof code - 1) : 0;
    if (length) std::memcpy(code, value, length);
    // Steps the last character up by one, so a button carrying "X10" selects "X11". The other
    // characters stay as they are; an empty value skips this and clears the race.
    if (length) code[length - 1] = char(code[length - 1] + 1);
    setRace(c, code);
    if (actionStatus(c)) actionStatus(c)->menuState.eventMode = 2;
}
// Drops the last underscore and what follows it, then sets the race alone; eventMode keeps its
// earlier value.
void actSetRaceCodeInfo(CareerContext* c, const char* value, int) {
    char code[64];
    cutAtLastUnderscore(value, code);
    setRace(c, code);
}
void actSetRaceCodeSpot(CareerContext* c, const char* value, int) {
    setRace(c, value);
    if (actionStatus(c)) actionStatus(c)->menuState.eventMode = 3;
}

// Records the order and sorts nothing: the garage list receives sortKind when it is built. A
// negative cursor leaves the sort cursor where it was.
void sortBy(CareerContext* c, int kind, int cursor) {
    c->sortKind = kind;
    if (cursor >= 0) c->sortCursor.set(cursor);
}
// The first number is the sort kind, the second the cursor position. Positions 0 to 5 are power,
// price, maker, distance, drive and aspiration; colour, date and name pass -1 because they have no
// position.
void actSortAspiration(CareerContext* c, const char*, int) { sortBy(c, 8, 5); }
void actSortColor(CareerContext* c, const char*, int) { sortBy(c, 3, -1); }
void actSortDate(CareerContext* c, const char*, int) { sortBy(c, 0, -1); }
void actSortDistance(CareerContext* c, const char*, int) { sortBy(c, 5, 3); }
void actSortDrive(CareerContext* c, const char*, int) { sortBy(c, 7, 4); }
void actSortMaker(CareerContext* c, const char*, int) { sortBy(c, 2, 2); }
void actSortName(CareerContext* c, const char*, int) { sortBy(c, 1, -1); }
void actSortPower(CareerContext* c, const char*, int) { sortBy(c, 6, 0); }
void actSortPrice(CareerContext* c, const char*, int) { sortBy(c, 4, 1); }

// The tumble's animation belongs to the page; the money and the clean car are here.
void actWashCar(CareerContext* c, const char*, int) {
    // Receives the whole context, unlike the oil change, which hands over its gauge. The starter
    // is optional and the rest runs without it.
    if (c->startCarWash) c->startCarWash(c);
    pay(c, actionService(c, "car_wash"));
    if (GarageCar* shown = actionShownCar(c))
        if (c->sources.washCar) c->sources.washCar(shown);
}

// One action under its name. careerAction searches these rows by name and actionCallback reaches
// them by position, so both ways in run the same function.
struct ActionRow {
    const char* name;
    ActionFn action;
};
// Sorted by name in byte order.
const ActionRow kActionRows[kCareerActions] = {
    {"buy_all_tires", actBuyAllTires},
    {"buy_car", actBuyCar},
    {"buy_fit_parts", actBuyFitParts},
    {"buy_guest_car", actBuyGuestCar},
    {"buy_parts", actBuyParts},
    {"buy_wheel", actBuyWheel},
    {"change_wheel", actChangeWheel},
    {"check_ride_car", actNothing},
    {"clear_focus_car", actClearFocusCar},
    {"clear_race_code", actClearRaceCode},
    {"fit_parts", actFitParts},
    {"fit_wheel", actFitWheel},
    {"go_arcade_menu", actGoArcade},
    {"go_demonstration", actGoDemonstration},
    {"go_file_operation", actGoFileOperation},
    {"go_free_run", actGoFreeRun},
    {"go_license", actGoLicense},
    {"go_load_game_menu", actGoLoadGame},
    {"go_logger", actGoLogger},
    {"go_machine_test", actGoMachineTest},
    {"go_option", actGoOption},
    {"go_preview", actGoPreview},
    {"go_race", actGoRace},
    {"go_replay_theater", actGoReplayTheater},
    {"go_save_game_menu", actGoSaveGame},
    {"go_save_in_home", actGoSaveInHome},
    {"go_setting", actGoSetting},
    {"go_sitemap", actGoSitemap},
    {"go_top", actGoTop},
    {"go_trade", actGoTrade},
    {"oil_change", actOilChange},
    {"ride_car", actRideCar},
    {"sell_car", actSellCar},
    {"set_car_code", actSetCarCode},
    {"set_focus_parts", actSetFocusParts},
    {"set_focus_replay_theater", actSetFocusReplayTheater},
    {"set_focus_wheel", actSetFocusWheel},
    {"set_focus_wheel_code", actSetFocusWheelCode},
    {"set_garage_car", actSetGarageCar},
    {"set_garage_car_trade", actSetGarageCarTrade},
    {"set_race_code", actSetRaceCode},
    {"set_race_code_champ", actSetRaceCodeChamp},
    {"set_race_code_info", actSetRaceCodeInfo},
    {"set_race_code_spot", actSetRaceCodeSpot},
    {"sort_aspiration", actSortAspiration},
    {"sort_color", actSortColor},
    {"sort_date", actSortDate},
    {"sort_distance", actSortDistance},
    {"sort_drive", actSortDrive},
    {"sort_maker", actSortMaker},
    {"sort_name", actSortName},
    {"sort_power", actSortPower},
    {"sort_price", actSortPrice},
    {"wash_car", actWashCar},
};

// One function is generated per row, with the row number fixed at compile time, so a page callback
// knows its action without being told a name.
template <int I>
void actionCallback(void* context, LinkRecord link, int index, PageLayout*) {
    // The value is the link's item name, or null without a link, so actions have to cope with a
    // null value.
    if (context) kActionRows[I].action(static_cast<CareerContext*>(context), link ? link.itemName() : nullptr, index);
}

}  // namespace

// Runs an action by name. True means the name was found, not that the action changed anything: an
// action that lacks its car or status returns quietly and still counts as found.
bool careerAction(CareerContext* context, const char* name, const char* value, int index) {
    if (!context || !name) return false;
    int low = 0, high = kCareerActions - 1;
    // Binary search, which depends on the rows' byte order; a row out of place could be missed.
    // Among the 54 rows "sell_car" is reached through rows 26, 40, 33, 29, 31 and 32.
    while (low <= high) {
        int mid = (low + high) / 2;
        int order = compareNames(kActionRows[mid].name, name);
        if (order == 0) {
            kActionRows[mid].action(context, value, index);
            return true;
        }
        if (order < 0) low = mid + 1;
        else high = mid - 1;
    }
    return false;
}

// A template argument must be a constant, so the rows are spelled out by macro and not filled by a
// loop. Name and callback come from the same number and cannot drift apart.
#define KZ_ACTION_ROW(i) {kActionRows[i].name, actionCallback<i>}
#define KZ_ACTION_ROWS6(i) \
    KZ_ACTION_ROW(i), KZ_ACTION_ROW(i + 1), KZ_ACTION_ROW(i + 2), KZ_ACTION_ROW(i + 3), KZ_ACTION_ROW(i + 4), KZ_ACTION_ROW(i + 5)
namespace {
// Nine groups of six cover rows 0 to 53. An action added to kActionRows also needs the count and
// these groups extended.
const NamedRow<PageCallback> kActionTableRows[kCareerActions] = {
    KZ_ACTION_ROWS6(0),  KZ_ACTION_ROWS6(6),  KZ_ACTION_ROWS6(12), KZ_ACTION_ROWS6(18), KZ_ACTION_ROWS6(24),
    KZ_ACTION_ROWS6(30), KZ_ACTION_ROWS6(36), KZ_ACTION_ROWS6(42), KZ_ACTION_ROWS6(48),
};
}  // namespace
#undef KZ_ACTION_ROWS6
#undef KZ_ACTION_ROW

// Filled in portions by the functions below, each picking rows by the start of their names.
// Together the prefixes take each of the 54 rows once. A new action matching none of them would be
// found by careerAction but be absent from this table.
NamedRows<NamedRow<PageCallback>, kCareerActions> careerActionTable;

// The career's actions, by the screens they serve.
// The shops' purchases.
void T037_static_init() { careerActionTable.addStartingWith(kActionTableRows, {"buy_"}); }
// Fitting parts and wheels.
void T044_static_init() { careerActionTable.addStartingWith(kActionTableRows, {"fit_", "change_wheel"}); }
// The garage car's services: ride, sell, oil change, wash.
void T045_static_init() {
    careerActionTable.addStartingWith(kActionTableRows, {"ride_car", "check_ride_car", "sell_car", "oil_change", "wash_car"});
}
// The ways between the screens.
void T048_static_init() { careerActionTable.addStartingWith(kActionTableRows, {"go_"}); }
// The race chosen on the event pages.
void T049_static_init() { careerActionTable.addStartingWith(kActionTableRows, {"set_race_code", "clear_race_code"}); }
// The focused car, part and wheel, and the garage's chosen car.
void T056_static_init() {
    // The prefix "set_garage_car" also brings in set_garage_car_trade, as "set_focus_" brings in
    // its four actions.
    careerActionTable.addStartingWith(kActionTableRows, {"set_focus_", "clear_focus_car", "set_garage_car", "set_car_code"});
}
// The garage's sort orders.
void T057_static_init() { careerActionTable.addStartingWith(kActionTableRows, {"sort_"}); }

namespace {
// Objects in one source file are initialised in order of definition, so the rows and
// careerActionTable, which stand above, are ready before these units are constructed. Keep the
// units below them.
const static_init_unit kT037Unit(T037_static_init, 0x126C30, "T037_static_init");
const static_init_unit kT044Unit(T044_static_init, 0x11B6B8, "T044_static_init");
const static_init_unit kT045Unit(T045_static_init, 0x11C628, "T045_static_init");
const static_init_unit kT048Unit(T048_static_init, 0x1174B0, "T048_static_init");
const static_init_unit kT049Unit(T049_static_init, 0x1191B0, "T049_static_init");
const static_init_unit kT056Unit(T056_static_init, 0x138790, "T056_static_init");
const static_init_unit kT057Unit(T057_static_init, 0x138EE0, "T057_static_init");
}  // namespace

}  // namespace kzqx_menu
