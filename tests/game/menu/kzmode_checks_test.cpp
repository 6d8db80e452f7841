// The career screen's decision checks, start focus and earned buttons on a made-up product
// configuration and game status: which message page each refusal opens, which sound it plays,
// and what a check or a start focus leaves in the game status.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/database/name_code.h"
#include "game/menu/career/kzmode_checks.h"
#include "game/menu/framework/menu_sound.h"
#include "save_fixture.h"

using namespace kzqx_menu;
using kzqx_game::GameStatus;
using kzqx_game::GarageCar;
using kzqx_game::GarageCarRecord;

namespace {

// What the hooks answer for one car code (flags, price, parts) and what the actions did to it
// (fitted, wheelCode, the two counters). wheelCode starts at 99 so that a code of 0, the stock
// wheel, can be told from no call at all.
struct CareerTestCar {
    int flags = 0;
    int32_t price = 0;
    std::set<int> owned;
    std::map<int, int32_t> parts;  // the parts the car has a row for, with their prices
    std::vector<int> fitted;
    uint64_t wheelCode = 99;
    int oilChanges = 0, washes = 0;
};
// Keyed by the car code. The hooks below are lambdas without captures, so they reach the test's
// cars and rules through these globals.
std::map<uint64_t, CareerTestCar> g_careerCars;
uint32_t g_careerRules = 0;
std::string g_careerRegulatedRace;

// The code is the first eight bytes of the equipment, as the carSetup hook writes it. The copy
// avoids reading a 64-bit value through a byte pointer that may not be aligned. The car must not
// be null.
uint64_t careerCodeOf(const GarageCar* car) {
    uint64_t code = 0;
    std::memcpy(&code, car->record.equipment, 8);
    return code;
}
// An unknown code gets a default entry here: no flags, price 0, no parts. A mistyped code in a
// test therefore shows as a free car and not as an error.
const CareerTestCar& careerCarOf(const GarageCar* car) { return g_careerCars[careerCodeOf(car)]; }

// Keeps the effect numbers in the order they are played, and drops music, so a test can ask both
// for the last sound and for silence.
class CareerSounds : public SoundPort {
public:
    void playEffect(int n) override { effects.push_back(n); }
    void playMusic(int, int, float, bool) override {}
    void stopMusic() override {}
    std::vector<int> effects;
};

// The prices are the edges the tests work at: 400 buys a wheel and 399 does not, likewise 250 and
// 249 for oil, 30 and 29 for a wash. The two events differ in their number, 0 or 1, for the test
// of the pro page.
GcfConfig careerConfig() {
    GcfConfig c;
    c.sections = {kGcfEvents, kGcfServices};
    c.events = {{"PRO00001", 0}, {"PRO00002", 1}};
    c.services = {{"initial", 10000}, {"wheel", 400}, {"oil_change", 250}, {"car_wash", 30}};
    return c;
}

// A game status and career context wired to the hooks above. Keep one alive at a time: the status
// hooks, the sound port and the car map are global, so a second world would empty the first one's
// cars, and its end would take away the hooks. It must not be copied either, since the context
// points to its own status.
struct CareerWorld {
    SaveConfigScope config{careerConfig()};
    GameStatus status;
    CareerContext context;
    CareerSounds sounds;
    CareerWorld() {
        kzqx_game::GameStatusHooks hooks;
        // Zeroing first leaves the colour byte at 0 until a colour is set, and the code then goes
        // where careerCodeOf looks for it.
        hooks.carSetup = [](GarageCarRecord* car, uint64_t code) {
            std::memset(car->equipment, 0, sizeof car->equipment);
            std::memcpy(car->equipment, &code, 8);
            return true;
        };
        hooks.carPrice = [](const GarageCarRecord& car) {
            uint64_t code = 0;
            std::memcpy(&code, car.equipment, 8);
            return g_careerCars[code].price;
        };
        // Byte 8 is the first one after the code, so setting a colour never changes which car this
        // is.
        hooks.carSetColorIndex = [](GarageCarRecord* car, int index) { car->equipment[8] = uint8_t(index); };
        kzqx_game::setGameStatusHooks(hooks);
        g_careerCars.clear();
        g_careerRules = 0;
        // The hooks are in place before the status is used. After the reset the garage is emptied
        // and the current and shown cars are taken away, so each test begins without a car and
        // adds what it needs.
        status.reset();
        status.carList.clear();
        status.fixed.currentCarIndex = -1;
        status.menuState.menuCar = nullptr;
        CareerSources& s = context.sources;
        s.config = config.config();
        s.status = &status;
        s.shopFlags = [](const GarageCar* car) { return careerCarOf(car).flags; };
        s.carPrice = [](const GarageCar* car) { return careerCarOf(car).price; };
        s.ownsPart = [](const GarageCar* car, int part) { return careerCarOf(car).owned.count(part) != 0; };
        s.hasPart = [](const GarageCar* car, int part) { return careerCarOf(car).parts.count(part) != 0; };
        // A part without a row costs -1, while hasPart says no for it. Both read the same map, so
        // the two answers cannot disagree.
        s.partPrice = [](const GarageCar* car, int part) {
            auto it = careerCarOf(car).parts.find(part);
            return it == careerCarOf(car).parts.end() ? -1 : it->second;
        };
        // Two names are known. Any other gives kPartNone, which the shop check answers with
        // ts/not_exist and the focus action stores as it is.
        s.partIdByName = [](const char* name) {
            if (std::strcmp(name, "muf_sports") == 0) return 10;
            if (std::strcmp(name, "tir_soft") == 0) return 63;
            return kPartNone;
        };
        // Kind 2 is the one that makes go_free_run ask for dirt tyres; any other course here is
        // kind 0.
        s.courseKind = [](const char* course) { return std::strcmp(course, "mud_loop") == 0 ? 2 : 0; };
        // Keeps the race it was asked about, so the test can see that go_race passes on the menu
        // state's race id, and returns the rule bits the test has chosen.
        s.regulation = [](const GarageCar*, const char* race) {
            g_careerRegulatedRace = race;
            return g_careerRules;
        };
        s.carCode = [](const GarageCar* car) { return careerCodeOf(car); };
        // A front tyre kind also marks its rear kind.
        s.addOwnedPart = [](GarageCar* car, int part) {
            g_careerCars[careerCodeOf(car)].owned.insert(part);
            // Buying 58 also marks 69, and 65 marks 76. Part 66 is past the front kinds and marks
            // nothing more.
            if (part >= 56 && part <= 65) g_careerCars[careerCodeOf(car)].owned.insert(part + 11);
        };
        s.fitPart = [](GarageCar* car, int part) { g_careerCars[careerCodeOf(car)].fitted.push_back(part); };
        s.setWheelCode = [](GarageCar* car, uint64_t code) { g_careerCars[careerCodeOf(car)].wheelCode = code; };
        s.changeOil = [](GarageCar* car) { ++g_careerCars[careerCodeOf(car)].oilChanges; };
        s.washCar = [](GarageCar* car) { ++g_careerCars[careerCodeOf(car)].washes; };
        s.dayStep = [](GameStatus* st) { st->fixed.totalDistance += 1000; };  // stands for the options' step
        setSoundPort(&sounds);
    }
    ~CareerWorld() {
        // The port points to the sounds member, so it is taken back before that member is
        // destroyed. The hooks go last, after the garage has been emptied.
        setSoundPort(nullptr);
        status.carList.clear();
        kzqx_game::setGameStatusHooks({});
    }
    GarageCar* addCar(uint64_t code, const CareerTestCar& wanted) {
        // The data is stored before the car is added, so a hook that runs while the status adds it
        // already finds its price and flags.
        g_careerCars[code] = wanted;
        return status.addNewCar(code, 0);
    }
    // One car, current and shown.
    GarageCar* ride(const CareerTestCar& wanted) {
        // The code is 7 in every world, which is why the tests reach this car afterwards as
        // g_careerCars[7].
        GarageCar* car = addCar(7, wanted);
        status.setCurrentCar(status.carList.positionOf(car));
        status.menuState.menuCar = car;
        return car;
    }
    // Runs one check by name. The sounds are cleared first, so lastSound speaks of this check
    // alone. A null page becomes an empty string, which here means that nothing was refused, or
    // that no check has that name.
    std::string check(const char* name, const char* value = "") {
        sounds.effects.clear();
        const char* page = careerCheck(&context, name, value);
        return page ? page : "";
    }
    // 0 stands for silence.
    int lastSound() const { return sounds.effects.empty() ? 0 : sounds.effects.back(); }
};

TEST(CareerChecks, TableIsSortedForTheSearchAndEveryRowAnswers) {
    // Each name must be strictly below the next one, so this also rules out a name entered twice,
    // which a search could answer with either row.
    for (int i = 1; i < kCareerChecks; ++i)
        EXPECT_LT(std::strcmp(careerCheckTable[i - 1].name, careerCheckTable[i].name), 0) << careerCheckTable[i].name;
    for (int i = 1; i < kCareerStartFocusPages; ++i)
        EXPECT_LT(std::strcmp(careerStartFocusTable[i - 1].name, careerStartFocusTable[i].name), 0)
            << careerStartFocusTable[i].name;
    EXPECT_LT(std::strcmp(careerEnableTable[0].page, careerEnableTable[1].page), 0);
    EXPECT_EQ(careerEnableTable[0].count, 25);
    EXPECT_EQ(careerEnableTable[1].count, 8);

    // Without a current car every row that needs one refuses through the search.
    CareerWorld w;
    // More money than any row asks for, so that the missing car is the only reason left to refuse.
    w.status.fixed.credits = 1 << 30;
    const char* needCar[] = {"at/at",   "at/ws/ws", "go_free_run", "go_machine_test", "go_race", "hm/hm_fr",
                             "mt/mt",   "ts/ts",    "ts/ts_bs",    "ts/ts_buy_sure1", "ts/ts_buy_sure5",
                             "ts/ts_buy_sure_all_tire", "ts/ts_dr", "ts/ts_eg", "ts/ts_ot", "ts/ts_tr"};
    for (const char* name : needCar) {
        EXPECT_EQ(w.check(name), "00cmn/ride_car") << name;
        EXPECT_EQ(w.lastSound(), 4) << name;
    }
    EXPECT_EQ(w.check("go_arcade_menu"), "");  // no check of that name
    EXPECT_TRUE(w.sounds.effects.empty());
}

TEST(CareerChecks, BuyingAndSellingTheShownCar) {
    // Flag 1 refuses cd_buy_sure, and flag 2 refuses hm_buy_sure and hm_sell_sure. The
    // buyNotForSale setting lifts the refusal for the two buying checks but not for selling.
    struct Row {
        const char* check;
        int flags;
        bool buyNotForSale;
        int64_t credits;
        // Signed on purpose of the -1 row: credits of 0 cover a price of -1, while the same bits
        // read as unsigned would be 4294967295 and refuse.
        int32_t price;
        bool full;
        const char* page;
    } rows[] = {
        {"00cmn/cd_buy_sure", 0, false, 5000, 5000, false, ""},  // exactly the price
        {"00cmn/cd_buy_sure", 0, false, 4999, 5000, false, "00cmn/no_money"},
        {"00cmn/cd_buy_sure", 1, false, 9000, 5000, false, "00cmn/not_for_buy"},
        {"00cmn/cd_buy_sure", 2, false, 9000, 5000, false, ""},  // only second-hand refused
        {"00cmn/cd_buy_sure", 1, true, 9000, 5000, false, ""},
        {"00cmn/cd_buy_sure", 0, false, 9000, 5000, true, "00cmn/max_car"},
        {"00cmn/cd_buy_sure", 0, false, 10, 5000, true, "00cmn/no_money"},  // money is asked first
        {"00cmn/cd_buy_sure", 0, false, 0, -1, false, ""},  // a price of -1 widened with its sign
        {"hm/hm_buy_sure", 1, false, 9000, 5000, false, ""},
        {"hm/hm_buy_sure", 2, false, 9000, 5000, false, "00cmn/not_for_buy"},
        {"hm/hm_buy_sure", 2, true, 9000, 5000, false, ""},
        {"hm/hm_buy_sure", 0, false, 100, 5000, false, "00cmn/no_money"},
        {"hm/hm_sell_sure", 2, false, 0, 5000, false, "00cmn/not_for_sell"},
        {"hm/hm_sell_sure", 2, true, 0, 5000, false, "00cmn/not_for_sell"},  // selling sees the real flags
        {"hm/hm_sell_sure", 1, false, 0, 5000, false, ""},
    };
    for (const Row& r : rows) {
        // Several rows share a check name, so a failure also prints the page the row expects.
        SCOPED_TRACE(std::string(r.check) + " expecting " + r.page);
        CareerWorld w;
        // The plus turns each lambda into a plain function pointer, so both branches have the one
        // type that the source takes.
        w.context.sources.buyNotForSale = r.buyNotForSale ? +[] { return true; } : +[] { return false; };
        w.status.fixed.credits = r.credits;
        CareerTestCar wanted;
        wanted.flags = r.flags;
        wanted.price = r.price;
        // The car is shown but not current, so these checks must read the shown car.
        w.status.menuState.menuCar = w.addCar(3, wanted);
        std::vector<GarageCar> filler;
        if (r.full) {
            // A garage of 100000 cars, linked directly: the lists count them.
            w.status.carList.clear();
            // Sized once before linking: the list holds pointers into this vector, and a later
            // resize could move the cars away from under them.
            filler.resize(kzqx_game::kGarageMaxCells);
            for (GarageCar& c : filler) w.status.carList.pushBack(&c);
        }
        EXPECT_EQ(w.check(r.check), r.page);
        EXPECT_EQ(w.lastSound(), r.page[0] ? 4 : 0);
        // The filler is declared after the world and so is destroyed before it. Emptying the list
        // here keeps the world's destructor from walking cars that are already gone.
        w.status.carList.clear();
    }
    // A page without a shown car cannot buy or sell.
    CareerWorld w;
    w.status.fixed.credits = 1 << 30;
    // The money would do, so the answer comes from the missing car: it reads as not for sale and
    // does not fall through to the price.
    EXPECT_EQ(w.check("00cmn/cd_buy_sure"), "00cmn/not_for_buy");
    EXPECT_EQ(w.check("hm/hm_sell_sure"), "00cmn/not_for_sell");
}

TEST(CareerChecks, WheelsServicesAndRiding) {
    {
        CareerWorld w;
        w.status.fixed.credits = 400;
        w.status.addWheel("rim_star");
        // The button's value is cut at its last underscore before the lookup: rim_star_02 becomes
        // rim_star, which is owned. The same cut turns rim_star into rim, which is not.
        EXPECT_EQ(w.check("00cmn/ws_buy_sure", "rim_star_02"), "00cmn/already_you_have");
        EXPECT_EQ(w.check("00cmn/ws_buy_sure", "rim_moon_02"), "");
        EXPECT_EQ(w.check("00cmn/ws_buy_sure", "rim_star"), "");  // "rim" is no wheel of the list
        // A page's value longer than any wheel name is cut to one, never written past it.
        const std::string longName = std::string(100, 'r') + "_02";
        EXPECT_EQ(w.check("00cmn/ws_buy_sure", longName.c_str()), "");
        // One credit short of a wheel, yet enough for the services. There is no car in this world,
        // so the two service checks answer from the credits alone.
        w.status.fixed.credits = 399;
        EXPECT_EQ(w.check("00cmn/ws_buy_sure", "rim_moon_02"), "00cmn/no_money");
        EXPECT_EQ(w.check("oil_change"), "");
        EXPECT_EQ(w.check("wash_car"), "");
        w.status.fixed.credits = 249;
        EXPECT_EQ(w.check("oil_change"), "00cmn/no_money");
        EXPECT_EQ(w.check("wash_car"), "");
        w.status.fixed.credits = 29;
        EXPECT_EQ(w.check("wash_car"), "00cmn/no_money");
    }
    {
        CareerWorld w;
        CareerTestCar fixedWheels;
        // Flag 4 keeps the wheels as they are, on the garage page and in the wheel shop alike,
        // until the unrestrictedWheels source says yes.
        fixedWheels.flags = 4;
        w.ride(fixedWheels);
        EXPECT_EQ(w.check("hm/hm_wheel"), "00cmn/not_for_change_wheel");
        EXPECT_EQ(w.check("at/ws/ws"), "00cmn/not_for_change_wheel");
        w.context.sources.unrestrictedWheels = [] { return true; };
        EXPECT_EQ(w.check("hm/hm_wheel"), "");
        EXPECT_EQ(w.check("at/ws/ws"), "");
    }
    {
        // Without a current car the focused garage car is taken at once.
        CareerWorld w;
        w.addCar(1, {});
        GarageCar* second = w.addCar(2, {});
        w.addCar(3, {});
        // Index 1 of three cars is the second one. The check itself makes it current and stores it
        // as car1, without a page or a sound.
        w.status.menuState.garageIndex = 1;
        EXPECT_EQ(w.check("check_ride_car"), "");
        EXPECT_EQ(w.status.currentCar(), second);
        EXPECT_EQ(w.status.menuState.car1, second);
        EXPECT_TRUE(w.sounds.effects.empty());
        // With one, the page asking whether to change cars, with the confirmation sound.
        w.status.menuState.garageIndex = 2;
        EXPECT_EQ(w.check("check_ride_car"), "00cmn/cd_ride_sure");
        EXPECT_EQ(w.lastSound(), 7);
        // Opening the question changes nothing yet; the current car is still the one taken before.
        EXPECT_EQ(w.status.currentCar(), second);
    }
}

TEST(CareerChecks, RacesFreeRunsAndLicenceTests) {
    CareerWorld w;
    CareerTestCar car;
    w.ride(car);
    std::strcpy(w.status.menuState.raceId, "RBE00103");
    // The licence bit wins over the others, kRuleIgnored alone refuses nothing, and any other bit,
    // alone or beside the ignored one, gives the regulation page.
    struct Rules {
        uint32_t flags;
        const char* page;
    } rules[] = {
        {0, ""},
        {kRuleIgnored, ""},
        {kRuleLicence, "00cmn/license_violation"},
        {kRuleLicence | kRuleDirtTyres, "00cmn/license_violation"},
        {kRuleDirtTyres, "00cmn/regulation_violation"},
        {1u << 6, "00cmn/regulation_violation"},
        {kRuleIgnored | (1u << 3), "00cmn/regulation_violation"},
    };
    for (const Rules& r : rules) {
        g_careerRules = r.flags;
        EXPECT_EQ(w.check("go_race"), r.page) << r.flags;
        EXPECT_EQ(g_careerRegulatedRace, "RBE00103");
    }

    // The car owns no dirt tyres. Owning them is enough for the check to pass: the test only marks
    // the part as owned and never fits it.
    EXPECT_EQ(w.check("go_free_run", "mud_loop"), "hm/need_dirt_tire");
    EXPECT_EQ(w.check("go_free_run", "city_loop"), "");
    g_careerCars[7].owned.insert(kPartDirtTyres);
    EXPECT_EQ(w.check("go_free_run", "mud_loop"), "");

    // The last test of a licence needs the seven before it; other tests are open.
    const char* lastTests[] = {"L0B0008", "L0A0008", "LIB0008", "LIA0008", "L0S0008", "L0R0008"};
    for (int licence = 0; licence < 6; ++licence) {
        EXPECT_EQ(w.check("go_license", lastTests[licence]), "lc/no_last_exam") << licence;
        // Results for six tests, 0 to 5, are still one short. The seventh, number 6, opens the
        // last test, and a result of 3 counts as well as a 2.
        for (int t = 0; t < 6; ++t) w.status.licenses.setResult(licence, t, 2);
        EXPECT_EQ(w.check("go_license", lastTests[licence]), "lc/no_last_exam") << licence;
        w.status.licenses.setResult(licence, 6, 3);
        EXPECT_EQ(w.check("go_license", lastTests[licence]), "") << licence;
    }
    EXPECT_EQ(w.check("go_license", "L0B0007"), "");
    // It ends like a last test, but L0X is none of the six licences, so there is nothing to wait
    // for.
    EXPECT_EQ(w.check("go_license", "L0X0008"), "");
}

TEST(CareerChecks, LicencePagesOpenInOrder) {
    // The letter decides, not the page name: lc_s opens with the letter x although no licence is
    // done. In the order b, a, ib, ia, s each letter after the first needs the one before it.
    struct Row {
        const char* page;
        const char* letter;
        int cleared;  // licences 0 .. cleared-1 done
        const char* expected;
    } rows[] = {
        {"lc/lc_b", "b", 0, ""},
        {"lc/lc_d", "d", 0, ""},
        {"lc/lc_a", "a", 0, "lc/no_license_a"},
        {"lc/lc_a", "a", 1, ""},
        {"lc/lc_ib", "ib", 1, "lc/no_license_ib"},
        {"lc/lc_ia", "ia", 2, "lc/no_license_ia"},  // b and a done, ib not
        {"lc/lc_ia", "ia", 3, ""},
        {"lc/lc_s", "s", 3, "lc/no_license_s"},
        {"lc/lc_s", "s", 4, ""},
        {"lc/lc_s", "x", 0, ""},  // a letter outside the order
    };
    for (const Row& r : rows) {
        CareerWorld w;
        for (int l = 0; l < r.cleared; ++l) w.status.licenses.passAll(l);
        EXPECT_EQ(w.check(r.page, r.letter), r.expected) << r.page << " cleared " << r.cleared;
    }
    // A licence with its last test missing is not done.
    CareerWorld w;
    // Licence b is done and seven of the eight tests of a have a result, so ib stays closed.
    w.status.licenses.passAll(0);
    for (int t = 0; t < 7; ++t) w.status.licenses.setResult(1, t, 1);
    EXPECT_EQ(w.check("lc/lc_ib", "ib"), "lc/no_license_ib");
    // A page button without a value opens.
    EXPECT_EQ(w.check("lc/lc_ib", nullptr), "");
}

TEST(CareerChecks, PartsShop) {
    CareerWorld w;
    CareerTestCar car;
    // The set of all tyres costs 200 + 50 + 70 = 320 for 59, 63 and 64. Parts 58 and 60 are owned,
    // and part 10 has a row but is no tyre.
    car.parts = {{10, 800}, {58, 100}, {59, 200}, {60, 300}, {63, 50}, {64, 70}};
    car.owned = {58, 60};
    w.ride(car);
    struct Row {
        // The numbered buy checks are spread over the rows, and each answers by the same rules.
        const char* check;
        const char* value;
        int64_t credits;
        const char* page;
    } rows[] = {
        {"ts/ts_buy_sure1", "muf_sports", 800, ""},
        {"ts/ts_buy_sure3", "muf_sports", 799, "00cmn/no_money"},
        {"ts/ts_buy_sure2", "unknown_part", 1 << 20, "ts/not_exist"},
        {"ts/ts_buy_sure4", "tir_soft", 0, "00cmn/no_money"},
        // Soft, medium-soft... the grades it has a row for and does not own: 59, 63, 64.
        {"ts/ts_buy_sure_all_tire", "", 320, ""},
        {"ts/ts_buy_sure_all_tire", "", 319, "00cmn/no_money"},
    };
    for (const Row& r : rows) {
        w.status.fixed.credits = r.credits;
        EXPECT_EQ(w.check(r.check, r.value), r.page) << r.check << " " << r.value << " " << r.credits;
    }
    // Part 63 is tir_soft. With no credits at all the answer is still that it is owned, so
    // ownership is asked before the money here too.
    g_careerCars[7].owned.insert(63);
    w.status.fixed.credits = 0;
    EXPECT_EQ(w.check("ts/ts_buy_sure5", "tir_soft"), "ts/already_you_have");
    g_careerCars[7].owned.insert({59, 64});
    EXPECT_EQ(w.check("ts/ts_buy_sure_all_tire"), "ts/already_you_have_all_tires");  // before the money
}

TEST(CareerStartFocus, RaceCodesGiveTheEventOnce) {
    // A licence id gives its last digit less one, so 3 gives focus 2, and anything outside 1 to 8
    // gives 0. Event pages count the last character from '0': 'A' is 65 - 48 = 17, and '/' would
    // be -1 and becomes 0. A page may shift the result, as gusa_n turns 7 into 8.
    struct Row {
        const char* page;
        const char* raceId;
        // Mode 2 takes one off the result, undoing the step that set_race_code_champ adds to the
        // id. For RBV00100 that is 0 - 1, which is held at 0.
        int eventMode;
        int focus;
    } rows[] = {
        {"lc/lc_b", "L0B0003", 0, 2},
        {"lc/lc_s", "L0S0008", 0, 7},
        {"lc/lc_a", "L0A0009", 0, 0},
        {"lc/lc_ia", "L0A000A", 0, 0},
        {"r/beginner/gsunday_e", "RBE00104", 0, 4},
        {"r/dirt/dswiss_a", "RDS0000A", 0, 17},  // a letter counts from '0'
        {"r/end/emonaco_n", "REN000/", 0, 0},     // below '0'
        {"r/pro/gf1_h", "RPF00112", 3, 13},
        {"r/pro/gf1_h", "RPF00112", 2, 12},  // a championship's code was raised by one
        {"r/beginner/gvitz_e", "RBV00100", 2, 0},
        {"r/beginner/gvitz_e", "RBV0010/", 2, 0},  // negative
        {"r/amateur/gusa_n", "7", 0, 8},
    };
    for (const Row& r : rows) {
        CareerWorld w;
        w.status.menuState.setRaceId(r.raceId);
        w.status.menuState.eventMode = r.eventMode;
        EXPECT_EQ(careerStartFocus(&w.context, r.page), r.focus) << r.page << " " << r.raceId;
        // The id is used up even when the focus came out as 0 from an unusable code.
        EXPECT_STREQ(w.status.menuState.raceId, "") << r.page;
        // The next visit is left to the page history.
        EXPECT_EQ(careerStartFocus(&w.context, r.page), -1) << r.page;
    }
    CareerWorld w;
    // The root page takes its focus from the context and not from the race id, which stays set.
    w.context.rootFocus = 5;
    w.status.menuState.setRaceId("RBE00104");
    EXPECT_EQ(careerStartFocus(&w.context, "root"), 5);
    EXPECT_EQ(careerStartFocus(&w.context, "r/beginner/unknown_e"), -1);
    EXPECT_STREQ(w.status.menuState.raceId, "RBE00104");  // pages without a row leave it
}

TEST(CareerEnable, ProEventsAndWeightStages) {
    CareerWorld w;
    EXPECT_EQ(careerButtonEnabled(&w.context, "r/pro/pro", 0, "PRO00001"), 1);
    EXPECT_EQ(careerButtonEnabled(&w.context, "r/pro/pro", 1, "PRO00002"), 0);
    // PRO00002 waits for licence 4, the S licence, with all eight tests. Seven results leave the
    // button off, and PRO00001 is on without any licence.
    for (int t = 0; t < 7; ++t) w.status.licenses.setResult(4, t, 2);
    EXPECT_EQ(careerButtonEnabled(&w.context, "r/pro/pro", 1, "PRO00002"), 0);
    w.status.licenses.setResult(4, 7, 2);
    EXPECT_EQ(careerButtonEnabled(&w.context, "r/pro/pro", 1, "PRO00002"), 1);

    // Without a car the buttons at 1, 2 and 7 are off. Part 27 turns on the one at 1, and part 28
    // the one at 2.
    int noCar[8] = {1, 0, 0, 1, 1, 1, 1, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(careerButtonEnabled(&w.context, "ts/ts_ot", i, ""), noCar[i]) << i;
    CareerTestCar car;
    car.owned = {27};
    w.ride(car);
    int firstStage[8] = {1, 1, 0, 1, 1, 1, 1, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(careerButtonEnabled(&w.context, "ts/ts_ot", i, ""), firstStage[i]) << i;
    g_careerCars[7].owned.insert(28);
    EXPECT_EQ(careerButtonEnabled(&w.context, "ts/ts_ot", 2, ""), 1);
    EXPECT_EQ(careerButtonEnabled(&w.context, "ts/ts_ot", 9, ""), 0);  // past the end: the last
    // A page that the enable table does not list has its buttons on.
    EXPECT_EQ(careerButtonEnabled(&w.context, "hm/hm", 0, ""), 1);
}

TEST(CareerActions, TableIsSortedAndEveryNameActs) {
    for (int i = 1; i < kCareerActions; ++i)
        EXPECT_LT(std::strcmp(careerActionTable[i - 1].name, careerActionTable[i].name), 0) << careerActionTable[i].name;
    CareerWorld w;
    // Each action runs with a null value and without a garage car, so every one of them must bear
    // both. The result only says that the name was found.
    for (const auto& row : careerActionTable) EXPECT_TRUE(careerAction(&w.context, row.name, nullptr, 0)) << row.name;
    EXPECT_FALSE(careerAction(&w.context, "go_nowhere", nullptr, 0));
}

TEST(CareerActions, RacesAndModes) {
    CareerWorld w;
    kzqx_game::MenuState& m = w.status.menuState;
    // The day is compared with this one, so the test does not depend on the day a reset status
    // starts on.
    int day = w.status.fixed.day;
    ASSERT_TRUE(careerAction(&w.context, "set_race_code_spot", "RBS00003", 2));
    EXPECT_STREQ(m.raceId, "RBS00003");
    // The action chooses the event mode: 3 for spot here, 2 for champ and 4 for the plain code
    // below.
    EXPECT_EQ(m.eventMode, 3);
    m.mode = 0;
    careerAction(&w.context, "go_race", nullptr, 0);
    EXPECT_EQ(m.mode, 3);
    EXPECT_EQ(w.status.fixed.day, day + 1);
    EXPECT_EQ(w.status.fixed.totalDistance, 1000);  // the day step ran once

    careerAction(&w.context, "set_race_code_champ", "RPC00010", 0);
    // The last digit is raised by one, 0 to 1, and careerStartFocus takes it off again in mode 2.
    EXPECT_STREQ(m.raceId, "RPC00011");
    EXPECT_EQ(m.eventMode, 2);
    careerAction(&w.context, "set_race_code", "RBE00104", 0);
    EXPECT_EQ(m.eventMode, 4);
    careerAction(&w.context, "clear_race_code", nullptr, 0);
    EXPECT_STREQ(m.raceId, "");
    EXPECT_EQ(m.mode, 3);  // left as it was
    careerAction(&w.context, "set_race_code_info", "RBE00104_info", 0);
    // The suffix of the info button is cut off, leaving the same id as the race's own button.
    EXPECT_STREQ(m.raceId, "RBE00104");
    careerAction(&w.context, "set_race_code", nullptr, 0);  // a page's exit action: no value
    EXPECT_STREQ(m.raceId, "");

    careerAction(&w.context, "go_license", "L0B0003", 0);
    EXPECT_STREQ(m.raceId, "L0B0003");
    EXPECT_EQ(m.mode, 6);
    careerAction(&w.context, "go_machine_test", "MT000001", 0);
    EXPECT_EQ(m.mode, 7);
    careerAction(&w.context, "go_free_run", "mud_loop", 0);
    // A free run has a fixed race id; the button's value goes to the course name instead.
    EXPECT_STREQ(m.raceId, "ATAF0001");
    EXPECT_STREQ(m.courseName, "mud_loop");
    EXPECT_EQ(m.mode, 8);
    // Four days: one each for go_race, go_license, go_machine_test and go_free_run.
    EXPECT_EQ(w.status.fixed.day, day + 4);

    struct Row {
        const char* action;
        int mode;
    } modes[] = {{"go_arcade_menu", 1},  {"go_preview", 5},         {"go_option", 9},          {"go_setting", 10},
                 {"go_replay_theater", 11}, {"go_demonstration", 12}, {"go_logger", 13},     {"go_file_operation", 24},
                 {"go_save_game_menu", 25}, {"go_load_game_menu", 26}, {"go_trade", 29},     {"go_save_in_home", 30}};
    for (const Row& r : modes) {
        careerAction(&w.context, r.action, nullptr, 0);
        EXPECT_EQ(m.mode, r.mode) << r.action;
    }
    EXPECT_EQ(w.status.fixed.day, day + 4);  // only races and tests pass a day

    careerAction(&w.context, "go_top", nullptr, 0);
    careerAction(&w.context, "go_sitemap", nullptr, 0);
    careerAction(&w.context, "set_focus_replay_theater", nullptr, 0);
    // These actions leave marks in the context. The root focus of 2 is what careerStartFocus would
    // give for the root page.
    EXPECT_EQ(w.context.goTop, 1);
    EXPECT_EQ(w.context.goMap, 1);
    EXPECT_EQ(w.context.rootFocus, 2);
}

TEST(CareerActions, BuyingSellingAndRiding) {
    CareerWorld w;
    kzqx_game::MenuState& m = w.status.menuState;
    w.status.fixed.credits = 50000;
    CareerTestCar dealerCar;
    dealerCar.price = 10001;
    // set_car_code turns the button's text into a code with nameToCode, so the car is entered
    // under that code.
    g_careerCars[nameToCode("dealer_car")] = dealerCar;
    careerAction(&w.context, "set_car_code", "dealer_car", 0);
    // The car on offer lives in a cell of the menu state, not in the garage. The test stops here
    // if it is not set, since the next line reads through the pointer.
    ASSERT_EQ(m.menuCar, &m.car1Cell);
    EXPECT_EQ(careerCodeOf(m.menuCar), nameToCode("dealer_car"));
    m.colorIndex = 3;
    // Any index but 0, so that the reset made by buy_car can be seen below.
    m.garageIndex = 5;
    careerAction(&w.context, "buy_car", nullptr, 0);
    ASSERT_EQ(w.status.carCount(), 1);
    EXPECT_EQ(careerCodeOf(w.status.garageCar(0)), nameToCode("dealer_car"));
    EXPECT_EQ(w.status.garageCar(0)->record.equipment[8], 3);
    EXPECT_EQ(w.status.fixed.credits, 50000 - 10001);
    EXPECT_EQ(m.garageIndex, 0);

    careerAction(&w.context, "set_garage_car", nullptr, 0);
    EXPECT_EQ(m.menuCar, w.status.garageCar(0));
    careerAction(&w.context, "ride_car", nullptr, 0);
    EXPECT_EQ(w.status.currentCar(), w.status.garageCar(0));
    careerAction(&w.context, "sell_car", nullptr, 0);
    EXPECT_EQ(w.status.carCount(), 0);
    // 10001 / 4 is 2500.25, so 2500 is paid and the credits come to 42499.
    EXPECT_EQ(w.status.fixed.credits, 50000 - 10001 + 2500);  // a quarter, toward zero

    // A friend's car is copied at its price; the shown car stays the friend's.
    GameStatus guest;
    guest.reset();
    CareerTestCar friendCar;
    friendCar.price = 4000;
    g_careerCars[77] = friendCar;
    guest.carList.clear();
    guest.addNewCar(77, 0);
    w.context.sources.guest = &guest;
    m.garageIndex = 9;
    // The car is picked from the guest's garage by the index argument, 0. The player's own
    // garageIndex stays at 9 until buy_guest_car sets it to 0.
    careerAction(&w.context, "set_garage_car_trade", nullptr, 0);
    EXPECT_EQ(m.menuCar, guest.garageCar(0));
    EXPECT_EQ(m.garageIndex, 9);
    int64_t before = w.status.fixed.credits;
    careerAction(&w.context, "buy_guest_car", nullptr, 0);
    EXPECT_EQ(w.status.carCount(), 1);
    EXPECT_EQ(careerCodeOf(w.status.garageCar(0)), 77u);
    EXPECT_EQ(w.status.fixed.credits, before - 4000);
    EXPECT_EQ(m.garageIndex, 0);
    guest.carList.clear();

    // The shown car was still the friend's, whose list has just been emptied. This puts the menu
    // back on its own cell and marks that cell as empty.
    careerAction(&w.context, "clear_focus_car", nullptr, 0);
    EXPECT_EQ(m.menuCar, &m.car1Cell);
    EXPECT_EQ(m.car1Cell.record.filled, 0);
}

TEST(CareerActions, PartsWheelsAndServices) {
    CareerWorld w;
    kzqx_game::MenuState& m = w.status.menuState;
    CareerTestCar car;
    car.parts = {{10, 800}, {58, 100}, {59, 200}, {60, 300}, {63, 50}};
    car.owned = {59};
    GarageCar* current = w.ride(car);
    w.status.fixed.credits = 10000;

    careerAction(&w.context, "buy_all_tires", nullptr, 0);
    EXPECT_EQ(w.status.fixed.credits, 10000 - 100 - 300 - 50);  // not the owned hard tyres
    // The rear kinds 69, 71 and 74 come with 58, 60 and 63. There is no 70, since 59 was owned
    // from the start and is not bought again.
    EXPECT_EQ(g_careerCars[7].owned, (std::set<int>{58, 59, 60, 63, 69, 71, 74}));
    EXPECT_TRUE(g_careerCars[7].fitted.empty());

    careerAction(&w.context, "set_focus_parts", "muf_sports", 0);
    EXPECT_EQ(m.partId, 10);
    careerAction(&w.context, "set_focus_parts", "no_such_part", 0);
    EXPECT_EQ(m.partId, kPartNone);
    m.partId = 10;
    w.status.fixed.credits = 1000;
    careerAction(&w.context, "buy_parts", nullptr, 0);
    EXPECT_EQ(w.status.fixed.credits, 200);
    EXPECT_TRUE(g_careerCars[7].owned.count(10));
    EXPECT_TRUE(g_careerCars[7].fitted.empty());

    m.partId = 60;
    careerAction(&w.context, "fit_parts", nullptr, 0);
    // fit_parts adds the rear kind itself, 60 + 11 = 71, while buy_fit_parts below fits the one
    // part alone.
    EXPECT_EQ(g_careerCars[7].fitted, (std::vector<int>{60, 71}));
    g_careerCars[7].fitted.clear();
    careerAction(&w.context, "buy_fit_parts", nullptr, 0);
    EXPECT_EQ(g_careerCars[7].fitted, (std::vector<int>{60}));
    // The credits go to -100: the action takes the price without asking, and the refusal belongs
    // to careerCheck before it.
    EXPECT_EQ(w.status.fixed.credits, 200 - 300);

    // Wheels: the shop's wheel bought, fitted, and the garage's wheels changed on the shown car.
    w.status.wheelList.clear();
    w.status.fixed.credits = 1000;
    careerAction(&w.context, "set_focus_wheel_code", "rim_star_02", 0);
    EXPECT_STREQ(m.wheelName, "rim_star");
    // A value longer than a wheel name is cut to 63 characters, never written past the name.
    const std::string longValue = std::string(80, 'w') + "_02";
    careerAction(&w.context, "set_focus_wheel_code", longValue.c_str(), 0);
    // The value has 83 characters. What is kept is the first 63, so the _02 at its end is gone
    // with the rest.
    EXPECT_EQ(std::string(m.wheelName), std::string(63, 'w'));
    careerAction(&w.context, "set_focus_wheel_code", "rim_star_02", 0);
    careerAction(&w.context, "buy_wheel", nullptr, 0);
    EXPECT_EQ(w.status.fixed.credits, 600);
    EXPECT_TRUE(w.status.hasWheel("rim_star"));
    careerAction(&w.context, "fit_wheel", nullptr, 0);
    EXPECT_EQ(g_careerCars[7].wheelCode, nameToCode("rim_star"));
    EXPECT_EQ(w.lastSound(), 12);  // at once without a timer parent
    w.status.addWheel("");  // an empty cell heads the list
    careerAction(&w.context, "set_focus_wheel", nullptr, 0);
    EXPECT_EQ(m.wheelIndex, 0);
    careerAction(&w.context, "change_wheel", nullptr, 0);
    EXPECT_EQ(g_careerCars[7].wheelCode, 0u);  // the stock wheel
    EXPECT_EQ(w.lastSound(), 12);
    // The empty cell put at the head moved rim_star from index 0 to 1.
    careerAction(&w.context, "set_focus_wheel", nullptr, 1);
    careerAction(&w.context, "change_wheel", nullptr, 0);
    EXPECT_EQ(g_careerCars[7].wheelCode, nameToCode("rim_star"));
    careerAction(&w.context, "set_focus_wheel", nullptr, 9);  // past the garage's wheels: no cell
    careerAction(&w.context, "change_wheel", nullptr, 0);
    EXPECT_EQ(g_careerCars[7].wheelCode, 0u);

    w.status.fixed.credits = 1000;
    careerAction(&w.context, "oil_change", nullptr, 0);
    careerAction(&w.context, "wash_car", nullptr, 0);
    EXPECT_EQ(w.status.fixed.credits, 1000 - 250 - 30);
    EXPECT_EQ(g_careerCars[7].oilChanges, 1);
    EXPECT_EQ(g_careerCars[7].washes, 1);
    // Neither the wheel changes nor the services replace the shown car; they work on it in place.
    EXPECT_EQ(m.menuCar, current);
}

// Fitting a front tyre kind (56 to 65) fits its rear kind (11 on) with it; any other part alone.
TEST(CareerActions, FittingFrontTyresFitsTheRearOnes) {
    // 55 and 66 lie just outside the front kinds, 56 and 65 are their ends, so a range wrong by
    // one at either side fails here.
    const struct {
        int part;
        std::vector<int> fitted;
    } cases[] = {{55, {55}}, {56, {56, 67}}, {60, {60, 71}}, {65, {65, 76}}, {66, {66}}, {10, {10}}};
    for (const auto& k : cases) {
        // A new world empties the car map, so the fitted list holds this case's parts alone.
        CareerWorld w;
        CareerTestCar car;
        w.ride(car);
        w.status.menuState.partId = k.part;
        careerAction(&w.context, "fit_parts", nullptr, 0);
        EXPECT_EQ(g_careerCars[7].fitted, k.fitted) << k.part;
    }
}

TEST(CareerActions, GarageSortKeys) {
    struct Row {
        const char* action;
        // The kinds run from 0 to 8 in the order of the rows. The first four leave the cursor
        // where it was, and the other five move it.
        int kind, cursor;
    } rows[] = {{"sort_date", 0, 2},     {"sort_name", 1, 2},  {"sort_maker", 2, 2},
                {"sort_color", 3, 2},    {"sort_price", 4, 1}, {"sort_distance", 5, 3},
                {"sort_power", 6, 0},    {"sort_drive", 7, 4}, {"sort_aspiration", 8, 5}};
    for (const Row& r : rows) {
        CareerWorld w;  // the cursor starts at 2 and only some keys move it
        careerAction(&w.context, r.action, nullptr, 0);
        EXPECT_EQ(w.context.sortKind, r.kind) << r.action;
        EXPECT_EQ(w.context.sortCursor.value, r.cursor) << r.action;
    }
}

}  // namespace
