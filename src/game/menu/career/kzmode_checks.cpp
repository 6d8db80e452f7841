/*
 * Decides whether a career page or action may open. Each check returns null to let the player go
 * on, or the name of the page to show instead, after playing a sound. The checks read the game
 * status, prices and car data through the hooks in CareerContext, and one sorted array ties them
 * to the names they guard. That array is used in two ways: careerCheck searches it by name, while
 * the static init functions feed careerCheckTable with redirects that call the same rows. One
 * check, for riding a car, also changes the game status when it passes.
 */
#include "game/menu/career/kzmode_checks.h"

#include <cstring>

#include "game/database/product_config.h"
#include "game/menu/framework/menu_sound.h"
#include "game/save/game_status.h"
#include "kernel/static_init.h"

namespace kzqx_menu {

using kzqx_game::GameStatus;
using kzqx_game::GarageCar;

namespace {

const char* const kRideCar = "00cmn/ride_car";
const char* const kNoMoney = "00cmn/no_money";

// Plays the refusal sound and hands the page back, so that a check can refuse in a single return
// statement.
const char* checkRefuse(const char* page) {
    playSe(4);
    return page;
}

GameStatus* statusOf(CareerContext* c) { return c->sources.status; }
GarageCar* currentCarOf(CareerContext* c) { return statusOf(c) ? statusOf(c)->currentCar() : nullptr; }
// The shown car is the one the menu displays, which may differ from the current car that the
// player rides; buying and selling look at this one.
GarageCar* shownCarOf(CareerContext* c) { return statusOf(c) ? statusOf(c)->menuState.menuCar : nullptr; }
int64_t creditsOf(CareerContext* c) { return statusOf(c) ? statusOf(c)->fixed.credits : 0; }

// Only the low eight bits count as shop flags. Without the hook the answer is 0, so no flag
// restricts the car.
int shopFlagsOf(CareerContext* c, const GarageCar* car) {
    return c->sources.shopFlags ? c->sources.shopFlags(car) & 0xFF : 0;
}
// Prices are signed 32-bit values widened with their sign.
int64_t carPriceOf(CareerContext* c, const GarageCar* car) {
    return c->sources.carPrice ? int64_t(c->sources.carPrice(car)) : -1;
}
// A missing hook reads as "not owned"; hasPartOf likewise reads as "not available".
bool ownsPartOf(CareerContext* c, const GarageCar* car, int part) {
    return c->sources.ownsPart && c->sources.ownsPart(car, part);
}
bool hasPartOf(CareerContext* c, const GarageCar* car, int part) {
    return c->sources.hasPart && c->sources.hasPart(car, part);
}
int64_t partPriceOf(CareerContext* c, const GarageCar* car, int part) {
    return c->sources.partPrice ? int64_t(c->sources.partPrice(car, part)) : -1;
}
// Without a product configuration the services cost 0.
int64_t servicePriceOf(CareerContext* c, const char* service) {
    return c->sources.config ? int64_t(c->sources.config->servicePrice(service)) : 0;
}
bool licenceCleared(CareerContext* c, int licence, bool firstSeven) {
    return statusOf(c) && statusOf(c)->licenses.isCleared(licence, firstSeven);
}

const char* needCurrentCar(CareerContext* c, const char*) { return currentCarOf(c) ? nullptr : checkRefuse(kRideCar); }

// A purchase of the shown car, at a dealer (bit 0) or from a friend's garage (bit 1). With the
// setting that sells every car the flags do not refuse. A page without a shown car cannot buy.
const char* checkBuyShown(CareerContext* c, int flagBit) {
    GarageCar* car = shownCarOf(c);
    if (!car) return checkRefuse("00cmn/not_for_buy");
    int flags = shopFlagsOf(c, car);
    // Both bits are cleared because this function serves both kinds of purchase, and the caller's
    // flagBit is one of the two.
    if (c->sources.buyNotForSale && c->sources.buyNotForSale()) flags &= ~(kShopNotAtDealer | kShopNotSecondHand);
    if (flags & flagBit) return checkRefuse("00cmn/not_for_buy");
    // Credits equal to the price are enough: with 10000 credits a car at 10000 passes and one at
    // 10001 is refused.
    if (creditsOf(c) < carPriceOf(c, car)) return checkRefuse(kNoMoney);
    // The status cannot be null here, since the shown car was read from it.
    if (statusOf(c)->isGarageFull()) return checkRefuse("00cmn/max_car");
    return nullptr;
}
const char* checkDealerBuy(CareerContext* c, const char*) { return checkBuyShown(c, kShopNotAtDealer); }
const char* checkTradeBuy(CareerContext* c, const char*) { return checkBuyShown(c, kShopNotSecondHand); }

const char* checkSell(CareerContext* c, const char*) {
    GarageCar* car = shownCarOf(c);
    if (!car || (shopFlagsOf(c, car) & kShopNotSecondHand)) return checkRefuse("00cmn/not_for_sell");
    return nullptr;
}

// The wheels are fixed when the car's flag says so, unless the setting for unrestricted wheels is
// on, which overrides the flag for every car.
bool wheelsFixed(CareerContext* c, const GarageCar* car) {
    return !(c->sources.unrestrictedWheels && c->sources.unrestrictedWheels()) && (shopFlagsOf(c, car) & kShopFixedWheels);
}
const char* checkShownWheels(CareerContext* c, const char*) {
    GarageCar* car = shownCarOf(c);
    if (!car || wheelsFixed(c, car)) return checkRefuse("00cmn/not_for_change_wheel");
    return nullptr;
}
const char* checkCurrentWheels(CareerContext* c, const char*) {
    // Unlike checkShownWheels, this one works on the current car, so a missing car gets the "ride
    // a car" page and not the wheel message.
    GarageCar* car = currentCarOf(c);
    if (!car) return checkRefuse(kRideCar);
    if (wheelsFixed(c, car)) return checkRefuse("00cmn/not_for_change_wheel");
    return nullptr;
}

const char* checkWheelBuy(CareerContext* c, const char* value) {
    // The button's value is the wheel's name with a suffix after its last '_'.
    char name[64] = {};
    if (value) {
        // The cut is at the last '_', so "ab_cd_1" gives "ab_cd", and a value without one is used
        // whole. The length is held to 63, and the zeroed buffer supplies the terminator.
        const char* cut = std::strrchr(value, '_');
        size_t length = cut ? size_t(cut - value) : std::strlen(value);
        if (length >= sizeof name) length = sizeof name - 1;
        std::memcpy(name, value, length);
    }
    // Ownership is tested before money, so a player without credits who has the wheel is told that
    // it is already owned.
    if (statusOf(c) && statusOf(c)->hasWheel(name)) return checkRefuse("00cmn/already_you_have");
    if (creditsOf(c) < servicePriceOf(c, "wheel")) return checkRefuse(kNoMoney);
    return nullptr;
}

const char* checkRideCar(CareerContext* c, const char*) {
    GameStatus* s = statusOf(c);
    if (!s) return nullptr;
    // With a car already being ridden this is a question, not a refusal: it plays another sound
    // and opens the confirmation page, and the current car stays.
    if (s->currentCar()) {
        playSe(7);
        return "00cmn/cd_ride_sure";
    }
    // With no current car there is nothing to confirm, so the check itself makes the selected
    // garage entry the current car and lets the action go on.
    s->setCurrentCar(s->menuState.garageIndex);
    return nullptr;
}

const char* checkFreeRun(CareerContext* c, const char* value) {
    GarageCar* car = currentCarOf(c);
    if (!car) return checkRefuse(kRideCar);
    // Course kind 2 asks for dirt tyres. Owning them is enough here; whether they are fitted is
    // not tested. Without the hook or a course value nothing is asked.
    if (c->sources.courseKind && value && c->sources.courseKind(value) == 2 && !ownsPartOf(c, car, kPartDirtTyres))
        return checkRefuse("hm/need_dirt_tire");
    return nullptr;
}

const char* checkLicenceTest(CareerContext* c, const char* value) {
    // The position in this list is the licence number given to licenceCleared, so the order must
    // match the licence records.
    static const char* const lastTests[] = {"L0B0008", "L0A0008", "LIB0008", "LIA0008", "L0S0008", "L0R0008"};
    if (!value) return nullptr;
    for (int licence = 0; licence < 6; ++licence) {
        if (std::strcmp(value, lastTests[licence]) != 0) continue;
        // Only the last test of a licence has a condition, that its first seven are cleared. For
        // example, "LIB0008" is at position 2 and asks for licence 2, while "LIB0007" matches no
        // entry and passes.
        return licenceCleared(c, licence, true) ? nullptr : checkRefuse("lc/no_last_exam");
    }
    return nullptr;
}

const char* checkRace(CareerContext* c, const char*) {
    GarageCar* car = currentCarOf(c);
    if (!car) return checkRefuse(kRideCar);
    // The status is known to exist because the current car came from it. Without the hook no rule
    // counts as broken.
    uint32_t flags = c->sources.regulation ? c->sources.regulation(car, statusOf(c)->menuState.raceId) : 0;
    // Bits in kRuleIgnored do not stop the player on their own; any other bit does.
    if ((flags & ~kRuleIgnored) == 0) return nullptr;
    // The licence message wins when several rules are broken at once, so a car that also breaks a
    // tuning rule still leads to the licence page.
    return checkRefuse(flags & kRuleLicence ? "00cmn/license_violation" : "00cmn/regulation_violation");
}

// Entering a licence's page needs every licence before it in the order b, a, ib, ia, s.
const char* checkLicenceOrder(CareerContext* c, const char* value) {
    static const struct {
        const char* letter;
        const char* message;
    } order[] = {{"b", nullptr},
                 {"a", "lc/no_license_a"},
                 {"ib", "lc/no_license_ib"},
                 {"ia", "lc/no_license_ia"},
                 {"s", "lc/no_license_s"}};
    // The page "d" has no licence before it and is open to all.
    if (!value || std::strcmp(value, "d") == 0) return nullptr;
    // An unknown letter leaves row at -1, so the loop below does not run and the page opens.
    int row = -1;
    for (int i = 0; i < 5; ++i)
        if (std::strcmp(value, order[i].letter) == 0) row = i;
    // For "ib" row is 2, so licences 0 and 1 (b and a) must be cleared. The message belongs to the
    // page being entered, even when b is the one missing. For "b" the loop is empty, which is why
    // its message can be null.
    for (int licence = 0; licence < row; ++licence)
        if (!licenceCleared(c, licence, false)) return checkRefuse(order[row].message);
    return nullptr;
}

const char* checkService(CareerContext* c, const char* service) {
    return creditsOf(c) < servicePriceOf(c, service) ? checkRefuse(kNoMoney) : nullptr;
}
const char* checkOilChange(CareerContext* c, const char*) { return checkService(c, "oil_change"); }
const char* checkWash(CareerContext* c, const char*) { return checkService(c, "car_wash"); }

const char* checkPartBuy(CareerContext* c, const char* value) {
    GarageCar* car = currentCarOf(c);
    if (!car) return checkRefuse(kRideCar);
    // An unknown name or a missing hook becomes kPartNone, and the tests below run with that id.
    int part = c->sources.partIdByName && value ? c->sources.partIdByName(value) : kPartNone;
    if (ownsPartOf(c, car, part)) return checkRefuse("ts/already_you_have");
    // This has to come before the price test: careerPartPrice answers -1 for an invalid part id,
    // and that would pass as affordable.
    if (!hasPartOf(c, car, part)) return checkRefuse("ts/not_exist");
    if (creditsOf(c) < partPriceOf(c, car, part)) return checkRefuse(kNoMoney);
    return nullptr;
}

// The seven racing tyre grades, super hard to super soft.
const char* checkAllTyres(CareerContext* c, const char*) {
    GarageCar* car = currentCarOf(c);
    if (!car) return checkRefuse(kRideCar);
    int64_t total = 0;
    // Adds up only the grades that exist for the car and are not owned yet. With two of the seven
    // missing at 5000 each, the total is 10000 and the player needs that much.
    for (int part = 58; part <= 64; ++part)
        if (hasPartOf(c, car, part) && !ownsPartOf(c, car, part)) total += partPriceOf(c, car, part);
    // A total of 0 is read as "nothing left to buy", which also covers a car that has none of
    // these grades.
    if (total == 0) return checkRefuse("ts/already_you_have_all_tires");
    if (creditsOf(c) < total) return checkRefuse(kNoMoney);
    return nullptr;
}

using CheckFn = const char* (*)(CareerContext*, const char*);
// The check gets the context and the name of the button's item, which many checks ignore.
struct CheckRow {
    const char* name;
    CheckFn check;
};
// Sorted by name in byte order: the page manager searches it by halves.
const CheckRow kCheckRows[kCareerChecks] = {
    {"00cmn/cd_buy_sure", checkDealerBuy},
    {"00cmn/ws_buy_sure", checkWheelBuy},
    {"at/at", needCurrentCar},
    {"at/ws/ws", checkCurrentWheels},
    {"check_ride_car", checkRideCar},
    {"go_free_run", checkFreeRun},
    {"go_license", checkLicenceTest},
    {"go_machine_test", needCurrentCar},
    {"go_race", checkRace},
    {"hm/hm_buy_sure", checkTradeBuy},
    {"hm/hm_fr", needCurrentCar},
    {"hm/hm_sell_sure", checkSell},
    {"hm/hm_wheel", checkShownWheels},
    {"lc/lc_a", checkLicenceOrder},
    {"lc/lc_b", checkLicenceOrder},
    {"lc/lc_d", checkLicenceOrder},
    {"lc/lc_ia", checkLicenceOrder},
    {"lc/lc_ib", checkLicenceOrder},
    {"lc/lc_s", checkLicenceOrder},
    {"mt/mt", needCurrentCar},
    {"oil_change", checkOilChange},
    {"ts/ts", needCurrentCar},
    {"ts/ts_bs", needCurrentCar},
    {"ts/ts_buy_sure1", checkPartBuy},
    {"ts/ts_buy_sure2", checkPartBuy},
    {"ts/ts_buy_sure3", checkPartBuy},
    {"ts/ts_buy_sure4", checkPartBuy},
    {"ts/ts_buy_sure5", checkPartBuy},
    {"ts/ts_buy_sure_all_tire", checkAllTyres},
    {"ts/ts_dr", needCurrentCar},
    {"ts/ts_eg", needCurrentCar},
    {"ts/ts_ot", needCurrentCar},
    {"ts/ts_tr", needCurrentCar},
    {"wash_car", checkWash},
};

// A redirect receives a context and a link but not the row it was registered under, so the row
// number is built into the function as a template argument. An empty link passes a null value,
// which the checks that use the value test for.
template <int I>
const char* checkRedirect(void* context, LinkRecord link) {
    return kCheckRows[I].check(static_cast<CareerContext*>(context), link ? link.itemName() : nullptr);
}

}  // namespace

// Runs a check directly by its name. An unknown name gives null, the same answer as a passed
// check.
const char* careerCheck(CareerContext* context, const char* name, const char* value) {
    if (!context || !name) return nullptr;
    int low = 0, high = kCareerChecks - 1;
    while (low <= high) {
        // With 34 rows, "go_race" is found by trying rows 16, 7, 11, 9 and then 8. A row out of
        // order could be missed by this search although it is in the array.
        int mid = (low + high) / 2;
        int order = compareNames(kCheckRows[mid].name, name);
        if (order == 0) return kCheckRows[mid].check(context, value);
        if (order < 0) low = mid + 1;
        else high = mid - 1;
    }
    return nullptr;
}

// Takes the name and the function from the same index, so a name cannot be paired with another
// row's check.
#define KZ_CHECK_ROW(i) {kCheckRows[i].name, checkRedirect<i>}
namespace {
// There must be one entry for each row of kCheckRows; when a check is added, kCareerChecks and
// this list have to grow with it.
const NamedRow<LinkRedirect> kCheckTableRows[kCareerChecks] = {
    KZ_CHECK_ROW(0),  KZ_CHECK_ROW(1),  KZ_CHECK_ROW(2),  KZ_CHECK_ROW(3),  KZ_CHECK_ROW(4),  KZ_CHECK_ROW(5),
    KZ_CHECK_ROW(6),  KZ_CHECK_ROW(7),  KZ_CHECK_ROW(8),  KZ_CHECK_ROW(9),  KZ_CHECK_ROW(10), KZ_CHECK_ROW(11),
    KZ_CHECK_ROW(12), KZ_CHECK_ROW(13), KZ_CHECK_ROW(14), KZ_CHECK_ROW(15), KZ_CHECK_ROW(16), KZ_CHECK_ROW(17),
    KZ_CHECK_ROW(18), KZ_CHECK_ROW(19), KZ_CHECK_ROW(20), KZ_CHECK_ROW(21), KZ_CHECK_ROW(22), KZ_CHECK_ROW(23),
    KZ_CHECK_ROW(24), KZ_CHECK_ROW(25), KZ_CHECK_ROW(26), KZ_CHECK_ROW(27), KZ_CHECK_ROW(28), KZ_CHECK_ROW(29),
    KZ_CHECK_ROW(30), KZ_CHECK_ROW(31), KZ_CHECK_ROW(32), KZ_CHECK_ROW(33),
};
}  // namespace
#undef KZ_CHECK_ROW

// Filled by the functions below, each picking rows by the start of their names. The prefixes cover
// all 34 rows: 2, 2, 4, 6, 1, 12 and 7. A new row whose name starts differently needs a prefix
// added as well.
NamedRows<NamedRow<LinkRedirect>, kCareerChecks> careerCheckTable;

// The career's checks before a decision, by the pages they guard.
// The common purchase confirmations.
void T058_static_init() { careerCheckTable.addStartingWith(kCheckTableRows, {"00cmn/"}); }
// The arcade pages inside the career.
void T059_static_init() { careerCheckTable.addStartingWith(kCheckTableRows, {"at/"}); }
// The home pages.
void T060_static_init() { careerCheckTable.addStartingWith(kCheckTableRows, {"hm/"}); }
// The licence pages.
void T061_static_init() { careerCheckTable.addStartingWith(kCheckTableRows, {"lc/"}); }
// The machine test page.
void T063_static_init() { careerCheckTable.addStartingWith(kCheckTableRows, {"mt/"}); }
// The tune shop's pages.
void T064_static_init() { careerCheckTable.addStartingWith(kCheckTableRows, {"ts/"}); }
// The checks of actions on any page.
void T065_static_init() {
    // These names have no page folder in front, so they are listed by themselves; "go_" alone
    // stands for four rows.
    careerCheckTable.addStartingWith(kCheckTableRows, {"check_ride_car", "go_", "oil_change", "wash_car"});
}

namespace {
const static_init_unit kT058Unit(T058_static_init, 0x139CA0, "T058_static_init");
const static_init_unit kT059Unit(T059_static_init, 0x13A6E0, "T059_static_init");
const static_init_unit kT060Unit(T060_static_init, 0x13B088, "T060_static_init");
const static_init_unit kT061Unit(T061_static_init, 0x13F648, "T061_static_init");
const static_init_unit kT063Unit(T063_static_init, 0x140028, "T063_static_init");
const static_init_unit kT064Unit(T064_static_init, 0x140C20, "T064_static_init");
const static_init_unit kT065Unit(T065_static_init, 0x141F10, "T065_static_init");
}  // namespace

}  // namespace kzqx_menu
