// The career screen's decision checks, start focus and earned buttons on a made-up product
// configuration and game status: which message page each refusal opens, which sound it plays,
// and what a check or a start focus leaves in the game status.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/menu/kzmode_checks.h"
#include "game/menu/menu_sound.h"
#include "save_fixture.h"

using namespace kzqx_menu;
using kzqx_game::GameStatus;
using kzqx_game::GarageCar;
using kzqx_game::GarageCarRecord;

namespace {

struct CareerTestCar {
    int flags = 0;
    int32_t price = 0;
    std::set<int> owned;
    std::map<int, int32_t> parts;  // the parts the car has a row for, with their prices
};
std::map<uint64_t, CareerTestCar> g_careerCars;
uint32_t g_careerRules = 0;
std::string g_careerRegulatedRace;

uint64_t careerCodeOf(const GarageCar* car) {
    uint64_t code = 0;
    std::memcpy(&code, car->record.equipment, 8);
    return code;
}
const CareerTestCar& careerCarOf(const GarageCar* car) { return g_careerCars[careerCodeOf(car)]; }

class CareerSounds : public SoundPort {
public:
    void playEffect(int n) override { effects.push_back(n); }
    void playMusic(int, int, float, bool) override {}
    void stopMusic() override {}
    std::vector<int> effects;
};

GcfConfig careerConfig() {
    GcfConfig c;
    c.sections = {kGcfEvents, kGcfServices};
    c.events = {{"PRO00001", 0}, {"PRO00002", 1}};
    c.services = {{"initial", 10000}, {"wheel", 400}, {"oil_change", 250}, {"car_wash", 30}};
    return c;
}

struct CareerWorld {
    SaveConfigScope config{careerConfig()};
    GameStatus status;
    CareerContext context;
    CareerSounds sounds;
    CareerWorld() {
        kzqx_game::GameStatusHooks hooks;
        hooks.carSetup = [](GarageCarRecord* car, uint64_t code) {
            std::memset(car->equipment, 0, sizeof car->equipment);
            std::memcpy(car->equipment, &code, 8);
            return true;
        };
        kzqx_game::setGameStatusHooks(hooks);
        g_careerCars.clear();
        g_careerRules = 0;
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
        s.partPrice = [](const GarageCar* car, int part) {
            auto it = careerCarOf(car).parts.find(part);
            return it == careerCarOf(car).parts.end() ? -1 : it->second;
        };
        s.partIdByName = [](const char* name) {
            if (std::strcmp(name, "muf_sports") == 0) return 10;
            if (std::strcmp(name, "tir_soft") == 0) return 63;
            return kPartNone;
        };
        s.courseKind = [](const char* course) { return std::strcmp(course, "mud_loop") == 0 ? 2 : 0; };
        s.regulation = [](const GarageCar*, const char* race) {
            g_careerRegulatedRace = race;
            return g_careerRules;
        };
        setSoundPort(&sounds);
    }
    ~CareerWorld() {
        setSoundPort(nullptr);
        status.carList.clear();
        kzqx_game::setGameStatusHooks({});
    }
    GarageCar* addCar(uint64_t code, const CareerTestCar& spec) {
        g_careerCars[code] = spec;
        return status.addNewCar(code, 0);
    }
    // One car, current and shown.
    GarageCar* ride(const CareerTestCar& spec) {
        GarageCar* car = addCar(7, spec);
        status.setCurrentCar(status.carList.positionOf(car));
        status.menuState.menuCar = car;
        return car;
    }
    std::string check(const char* name, const char* value = "") {
        sounds.effects.clear();
        const char* page = careerCheck(&context, name, value);
        return page ? page : "";
    }
    int lastSound() const { return sounds.effects.empty() ? 0 : sounds.effects.back(); }
};

TEST(CareerChecks, TableIsSortedForTheSearchAndEveryRowAnswers) {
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
    struct Row {
        const char* check;
        int flags;
        bool buyNotForSale;
        int64_t credits;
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
        SCOPED_TRACE(std::string(r.check) + " expecting " + r.page);
        CareerWorld w;
        w.context.sources.buyNotForSale = r.buyNotForSale;
        w.status.fixed.credits = r.credits;
        CareerTestCar spec;
        spec.flags = r.flags;
        spec.price = r.price;
        w.status.menuState.menuCar = w.addCar(3, spec);
        std::vector<GarageCar> filler;
        if (r.full) {
            // A garage of 100000 cars, linked directly: the lists count them.
            w.status.carList.clear();
            filler.resize(kzqx_game::kGarageMaxCells);
            for (GarageCar& c : filler) w.status.carList.pushBack(&c);
        }
        EXPECT_EQ(w.check(r.check), r.page);
        EXPECT_EQ(w.lastSound(), r.page[0] ? 4 : 0);
        w.status.carList.clear();
    }
    // A page without a shown car cannot buy or sell.
    CareerWorld w;
    w.status.fixed.credits = 1 << 30;
    EXPECT_EQ(w.check("00cmn/cd_buy_sure"), "00cmn/not_for_buy");
    EXPECT_EQ(w.check("hm/hm_sell_sure"), "00cmn/not_for_sell");
}

TEST(CareerChecks, WheelsServicesAndRiding) {
    {
        CareerWorld w;
        w.status.fixed.credits = 400;
        w.status.addWheel("rim_star");
        EXPECT_EQ(w.check("00cmn/ws_buy_sure", "rim_star_02"), "00cmn/already_you_have");
        EXPECT_EQ(w.check("00cmn/ws_buy_sure", "rim_moon_02"), "");
        EXPECT_EQ(w.check("00cmn/ws_buy_sure", "rim_star"), "");  // "rim" is no wheel of the list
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
        fixedWheels.flags = 4;
        w.ride(fixedWheels);
        EXPECT_EQ(w.check("hm/hm_wheel"), "00cmn/not_for_change_wheel");
        EXPECT_EQ(w.check("at/ws/ws"), "00cmn/not_for_change_wheel");
        w.context.sources.unrestrictedWheels = true;
        EXPECT_EQ(w.check("hm/hm_wheel"), "");
        EXPECT_EQ(w.check("at/ws/ws"), "");
    }
    {
        // Without a current car the focused garage car is taken at once.
        CareerWorld w;
        w.addCar(1, {});
        GarageCar* second = w.addCar(2, {});
        w.addCar(3, {});
        w.status.menuState.garageIndex = 1;
        EXPECT_EQ(w.check("check_ride_car"), "");
        EXPECT_EQ(w.status.currentCar(), second);
        EXPECT_EQ(w.status.menuState.car1, second);
        EXPECT_TRUE(w.sounds.effects.empty());
        // With one, the page asking whether to change cars, with the confirmation sound.
        w.status.menuState.garageIndex = 2;
        EXPECT_EQ(w.check("check_ride_car"), "00cmn/cd_ride_sure");
        EXPECT_EQ(w.lastSound(), 7);
        EXPECT_EQ(w.status.currentCar(), second);
    }
}

TEST(CareerChecks, RacesFreeRunsAndLicenceTests) {
    CareerWorld w;
    CareerTestCar car;
    w.ride(car);
    std::strcpy(w.status.menuState.raceId, "RBE00103");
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

    EXPECT_EQ(w.check("go_free_run", "mud_loop"), "hm/need_dirt_tire");
    EXPECT_EQ(w.check("go_free_run", "city_loop"), "");
    g_careerCars[7].owned.insert(kPartDirtTyres);
    EXPECT_EQ(w.check("go_free_run", "mud_loop"), "");

    // The last test of a licence needs the seven before it; other tests are open.
    const char* lastTests[] = {"L0B0008", "L0A0008", "LIB0008", "LIA0008", "L0S0008", "L0R0008"};
    for (int licence = 0; licence < 6; ++licence) {
        EXPECT_EQ(w.check("go_license", lastTests[licence]), "lc/no_last_exam") << licence;
        for (int t = 0; t < 6; ++t) w.status.licenses.setResult(licence, t, 2);
        EXPECT_EQ(w.check("go_license", lastTests[licence]), "lc/no_last_exam") << licence;
        w.status.licenses.setResult(licence, 6, 3);
        EXPECT_EQ(w.check("go_license", lastTests[licence]), "") << licence;
    }
    EXPECT_EQ(w.check("go_license", "L0B0007"), "");
    EXPECT_EQ(w.check("go_license", "L0X0008"), "");
}

TEST(CareerChecks, LicencePagesOpenInOrder) {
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
    w.status.licenses.passAll(0);
    for (int t = 0; t < 7; ++t) w.status.licenses.setResult(1, t, 1);
    EXPECT_EQ(w.check("lc/lc_ib", "ib"), "lc/no_license_ib");
}

TEST(CareerChecks, PartsShop) {
    CareerWorld w;
    CareerTestCar car;
    car.parts = {{10, 800}, {58, 100}, {59, 200}, {60, 300}, {63, 50}, {64, 70}};
    car.owned = {58, 60};
    w.ride(car);
    struct Row {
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
    g_careerCars[7].owned.insert(63);
    w.status.fixed.credits = 0;
    EXPECT_EQ(w.check("ts/ts_buy_sure5", "tir_soft"), "ts/already_you_have");
    g_careerCars[7].owned.insert({59, 64});
    EXPECT_EQ(w.check("ts/ts_buy_sure_all_tire"), "ts/already_you_have_all_tires");  // before the money
}

TEST(CareerStartFocus, RaceCodesGiveTheEventOnce) {
    struct Row {
        const char* page;
        const char* raceId;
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
        EXPECT_STREQ(w.status.menuState.raceId, "") << r.page;
        // The next visit is left to the page history.
        EXPECT_EQ(careerStartFocus(&w.context, r.page), -1) << r.page;
    }
    CareerWorld w;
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
    for (int t = 0; t < 7; ++t) w.status.licenses.setResult(4, t, 2);
    EXPECT_EQ(careerButtonEnabled(&w.context, "r/pro/pro", 1, "PRO00002"), 0);
    w.status.licenses.setResult(4, 7, 2);
    EXPECT_EQ(careerButtonEnabled(&w.context, "r/pro/pro", 1, "PRO00002"), 1);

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
    EXPECT_EQ(careerButtonEnabled(&w.context, "hm/hm", 0, ""), 1);
}

}  // namespace
