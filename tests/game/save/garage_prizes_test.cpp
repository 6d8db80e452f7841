// Car purchase and sale through the car data's calls, the event result rules that read race
// rows, the time trials' preset records, the prize car lists and the race song picker.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/database/name_code.h"
#include "game/dynamics/car_condition.h"
#include "game/save/prize_car_list.h"
#include "support/log_capture.h"
#include "save_fixture.h"

namespace {

using kzqx_game::GameStatus;
using kzqx_game::GarageCar;
using kzqx_game::GarageCarRecord;

// A car data double: the code in the first 8 bytes of the equipment, the colour index in byte 8,
// an aftermarket wheel mark in byte 9; prices by code.
std::map<uint64_t, int32_t>& prices() {
    static std::map<uint64_t, int32_t> table;
    return table;
}
uint64_t codeOf(const GarageCarRecord& car) {
    uint64_t code;
    std::memcpy(&code, car.equipment, 8);
    return code;
}

class CarDataScope {
public:
    CarDataScope() {
        kzqx_game::GameStatusHooks hooks;
        hooks.carSetup = [](GarageCarRecord* car, uint64_t code) {
            if (!prices().count(code)) return false;
            std::memset(car->equipment, 0, sizeof car->equipment);
            std::memcpy(car->equipment, &code, 8);
            car->equipment[9] = 1;
            return true;
        };
        hooks.carSetColorIndex = [](GarageCarRecord* car, int index) { car->equipment[8] = uint8_t(index); };
        hooks.carUseStockWheel = [](GarageCarRecord* car) { car->equipment[9] = 0; };
        hooks.carPrice = [](const GarageCarRecord& car) { return prices()[codeOf(car)]; };
        kzqx_game::setGameStatusHooks(hooks);
        prices() = {{101, 10001}, {102, -1}, {103, 50000}};
    }
    ~CarDataScope() { kzqx_game::setGameStatusHooks({}); }
};

TEST(Garage, BuyingAndSellingCars) {
    SaveConfigScope scope(sampleConfig());
    CarDataScope cars;
    GameStatus s;
    int64_t credits = s.fixed.credits;

    GarageCar* bought = s.buyCar(101, 3);
    ASSERT_NE(bought, nullptr);
    EXPECT_EQ(s.fixed.credits, credits - 10001);
    EXPECT_EQ(bought->record.equipment[8], 3);
    EXPECT_EQ(bought->record.filled, 1);
    dynamics::CarCondition condition;
    std::memcpy(&condition, bought->condition(), sizeof condition);
    EXPECT_EQ(condition.engine, dynamics::carConditionBreakInStart());

    // A code that is no car: nothing added, nothing paid.
    EXPECT_EQ(s.buyCar(999, 0), nullptr);
    EXPECT_EQ(s.carCount(), 1);
    EXPECT_EQ(s.fixed.credits, credits - 10001);

    GarageCar* copy = s.buyCarCopy(bought);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->record.equipment[9], 0);  // the copy has the stock wheel
    EXPECT_EQ(bought->record.equipment[9], 1);
    EXPECT_NE(copy->record.serial, bought->record.serial);
    EXPECT_EQ(s.fixed.credits, credits - 20002);

    GarageCar* prize = s.addPrizeCar(102, 7);
    ASSERT_NE(prize, nullptr);
    EXPECT_EQ(s.fixed.prizeCarCount, 1);
    EXPECT_EQ(s.totalCarValue(), 20002);

    // List order: prize (no price), copy, bought.
    s.sellCar(0);
    EXPECT_EQ(s.fixed.credits, credits - 20002);
    s.sellCar(0);
    EXPECT_EQ(s.fixed.credits, credits - 20002 + 2500);
    EXPECT_EQ(s.carCount(), 1);

    s.selectCarByCode(103);
    EXPECT_EQ(s.fixed.selectedCarIndex, -1);
    EXPECT_EQ(s.menuState.car1, &s.menuState.car1Cell);
    EXPECT_EQ(s.menuState.car1Source, 0);
    EXPECT_EQ(codeOf(s.menuState.car1Cell.record), 103u);
    s.selectCarCopy(s.garageCar(0));
    EXPECT_EQ(s.menuState.car1Source, 2);
    EXPECT_EQ(codeOf(s.menuState.car1Cell.record), 101u);
}

// Race rows by code: the category, and preset times for the time trials.
std::map<std::string, int>& categories() {
    static std::map<std::string, int> table;
    return table;
}

class RaceRowScope {
public:
    RaceRowScope() {
        RaceRowHooks hooks;
        hooks.category = [](const char* race) {
            auto it = categories().find(race);
            return it == categories().end() ? -1 : it->second;
        };
        hooks.presetTimes = [](const char* race, uint32_t times[3]) {
            if (std::strcmp(race, "AT010001") == 0) {
                times[0] = 70000, times[1] = 60000, times[2] = 80000;
                return true;
            }
            if (std::strcmp(race, "AT030001") == 0) {
                times[0] = 1000, times[1] = 2000, times[2] = 3000;
                return true;
            }
            return false;
        };
        setRaceRowHooks(hooks);
    }
    ~RaceRowScope() {
        setRaceRowHooks({});
        categories().clear();
    }
};

GcfConfig eventConfig(std::vector<std::string> events, std::vector<GcfPrizeRow> prizes = {}) {
    GcfConfig c = sampleConfig(0);
    for (const std::string& e : events) c.events.push_back({e, 0});
    c.prizes = std::move(prizes);
    return c;
}

TEST(RecordTables, TypesAndCategoriesOfEvents) {
    // A championship series G..0000 with its races 0001, 0002; an enduro E...; a dirt race D...
    SaveConfigScope scope(eventConfig({"D0010100", "E0010100", "Gxx_e_0000", "Gxx_e_0001", "Gxx_n_0000"}));
    RaceRowScope rows;
    categories() = {{"Gxx_e_0000", 1}, {"Gxx_n_0000", 2}, {"E0010101", 1}, {"D0010101", 3}};
    EventResults events;
    events.reset();
    EXPECT_FALSE(events.isTypeWon(7));
    EXPECT_TRUE(events.isTypeWon(2));  // no event of the type
    events.setResult("E0010100", 0);
    EXPECT_TRUE(events.isTypeWon(7));

    // Category 1: "Gxx_e_0000" by its own row, and "E0010100" by its first race's row.
    events.reset();
    EXPECT_FALSE(events.isCategoryCleared(1));
    events.setResult("Gxx_e_0000", 0);
    EXPECT_FALSE(events.isCategoryCleared(1));
    events.setResult("E0010100", 0);
    EXPECT_TRUE(events.isCategoryCleared(1));   // "Gxx_e_0001" ends in neither form
    EXPECT_FALSE(events.isCategoryCleared(2));
    EXPECT_FALSE(events.isCategoryCleared(3));
    events.setResult("D0010100", 0);
    EXPECT_TRUE(events.isCategoryCleared(3));
}

TEST(TimeTrials, PresetRecordsOfTheRaceDatabase) {
    RaceRowScope rows;
    LogCapture log;
    TimeTrialRecords trials;
    trials.reset();
    // Entered in row order: 70000 (holder 0), 60000 (holder 1) above it, 80000 (holder 2).
    EXPECT_EQ(trials.value(0, 0), 60000u);
    EXPECT_EQ(trials.value(0, 1), 70000u);
    EXPECT_EQ(trials.value(0, 2), 80000u);
    EXPECT_EQ(trials.value(0, 3), kNoTime);
    char holder[16];
    TimeTrialRecords::builtInName(holder, 1);
    EXPECT_EQ(trials.table(0)->names[0][0], holder[0]);
    TimeTrialRecords::builtInName(holder, 0);
    EXPECT_EQ(trials.table(0)->names[1][0], holder[0]);
    EXPECT_FALSE(trials.isPlayerRecord(0, 0));
    EXPECT_EQ(trials.stamp(0, 0), TimeTrialRecords::kBuiltInStamp);
    EXPECT_EQ(trials.bestPlayerRank(0), 8);
    // The missing second race still uses up holders 3..5.
    TimeTrialRecords::builtInName(holder, 6);
    EXPECT_EQ(trials.table(2)->names[0][0], holder[0]);
    EXPECT_EQ(trials.value(1, 0), kNoTime);
    // The missing races in one line, not again at the next reset.
    trials.reset();
    int lines = 0;
    for (const std::string& line : log.lines()) lines += line.find("TimeTrialRecords::reset") != std::string::npos;
    EXPECT_EQ(lines, 1);
    EXPECT_TRUE(log.contains("PC: TimeTrialRecords::reset: 8 races not in the database: AT020001, AT040001, "
                             "AT050001, AT060001, AT070001, AT080001, AT090001, AT100001: no preset records"));
}

TEST(PrizeCars, KindsAndReasonsOfSetNames) {
    struct Case {
        const char* name;
        int kind;
        int reason;
    } cases[] = {
        {"Gxx_e_0000", 0, 0},     {"L0B0000", 0, 3},        {"L0R0000", 0, 8},          {"LZZ0000", 0, 255},
        {"Gxx_e_0500", 0, 1},     {"E0010003", 0, 2},       {"arcade_hard_complete", 1, 11},
        {"kzmode_complete", 2, 21}, {"achieve_half", 3, 18}, {"achieve_3_quoter", 4, 19},
        {"achieve_complete", 5, 20}, {"arcade_compulsory_complete", 0, 22}, {"0000", -1, 255},
        {"Gxx_e_0012", -1, 255},  {"something", -1, 255},
    };
    for (const Case& c : cases) {
        uint8_t reason = 0;
        EXPECT_EQ(PrizeCarList::kindOf(c.name, &reason), c.kind) << c.name;
        EXPECT_EQ(reason, c.reason) << c.name;
    }
    EXPECT_STREQ(PrizeCarList::reasonName(0), "SOLO_RACE_CLEAR");
    EXPECT_STREQ(PrizeCarList::reasonName(22), "ARCADE_COMPULSOLY_COMPLETE");
    EXPECT_STREQ(PrizeCarList::reasonName(255), "UNKNOWN_REASON");
    EXPECT_STREQ(PrizeCarList::reasonName(23), "???");
    EXPECT_FALSE(PrizeCarList::isValidReason(23));
}

TEST(PrizeCars, ListsOfAFinishedRace) {
    SaveConfigScope scope(eventConfig({"EVT00000", "EVT00001"},
                                      {{"achieve_half", "car_a", 0, 1, 0},
                                       {"achieve_complete", "car_b", 0, 1, 0},
                                       {"L0S0000", "car_c", 0, 1, 0},
                                       {"weird", "car_d", 0, 1, 0}}));
    GameStatus s;
    LogCapture log;
    PrizeCarList list;
    list.build("L0S0001", -1, &s);
    EXPECT_EQ(list.count(), 0);
    EXPECT_TRUE(log.contains("PC: PrizeCarList: prize set weird has a name of no known kind: skipped"));

    // Licence S all gold: the set of a licence S race (type 13).
    for (int t = 0; t < 8; ++t) s.licenses.setResult(4, t, 0);
    list.build("L0S0001", -1, &s);
    ASSERT_EQ(list.count(), 1);
    EXPECT_STREQ(list.entry(0), "L0S0000");
    EXPECT_EQ(list.reason(0), 7);
    list.build("L0B0001", -1, &s);  // another licence's race
    EXPECT_EQ(list.count(), 0);

    // Half done: events 2 of 2 + licences 8 of 48 + ... reach 0.5 with every licence passed.
    for (int l = 0; l < 6; ++l) s.licenses.passAll(l);
    s.events.setResult("EVT00000", 0);
    s.events.setResult("EVT00001", 0);
    ASSERT_GE(s.completion(), 0.5f);
    list.build("ATA0001", -1, &s);
    ASSERT_EQ(list.count(), 1);
    EXPECT_STREQ(list.entry(0), "achieve_half");  // not yet complete: no "achieve_complete"
    EXPECT_EQ(list.reason(0), 18);
    s.prizeFlags.markReceived("achieve_half");
    list.build("ATA0001", -1, &s);
    EXPECT_EQ(list.count(), 0);  // received
    list.build(nullptr, -1, &s);
    EXPECT_EQ(list.count(), 0);
}

// The series, championship, class and career conditions, each from a set of one car that the
// player has not received yet.
TEST(PrizeCars, SeriesClassAndCareerConditions) {
    struct Case {
        const char* set;
        std::vector<std::string> events;
        std::map<std::string, int> rows;  // race rows by code: category
        std::vector<std::string> won;
        const char* race;
        bool listed;
    };
    std::vector<std::string> nine;
    std::map<std::string, int> nineRows;
    for (int n = 1; n <= 9; ++n) {
        nine.push_back("Gxx_e_000" + std::to_string(n));
        nineRows[nine.back()] = 1;
    }
    const Case cases[] = {
        // Every race of the series up to the first code the race database lacks.
        {"Gxx_e_0000", {"Gxx_e_0001", "Gxx_e_0002"}, {{"Gxx_e_0001", 1}, {"Gxx_e_0002", 1}},
         {"Gxx_e_0001", "Gxx_e_0002"}, "Gxx_e_0002", true},
        {"Gxx_e_0000", {"Gxx_e_0001", "Gxx_e_0002"}, {{"Gxx_e_0001", 1}, {"Gxx_e_0002", 1}},
         {"Gxx_e_0002"}, "Gxx_e_0002", false},
        {"Gxx_e_0000", {"Gxx_n_0001"}, {{"Gxx_n_0001", 2}}, {"Gxx_n_0001"}, "Gxx_n_0001", false},
        // A series of nine races, the most there can be: met when all nine are won.
        {"Gxx_e_0000", nine, nineRows, nine, "Gxx_e_0009", true},
        {"D0010000", {"D0010001"}, {{"D0010001", 3}}, {"D0010001"}, "D0010001", true},
        {"D0010000", {"D0010001"}, {{"D0010001", 3}}, {}, "D0010001", false},
        // A championship: the event of the race itself.
        {"Gxx_e_0500", {"Gxx_e_0501"}, {{"Gxx_e_0501", 1}}, {"Gxx_e_0501"}, "Gxx_e_0501", true},
        {"Gxx_e_0500", {"Gxx_e_0501"}, {{"Gxx_e_0501", 1}}, {}, "Gxx_e_0501", false},
        // A class cleared, named by the race's "_e_" / "_n_" / "_h_".
        {"kzmode_beginner_complete", {"Gxx_e_0000"}, {{"Gxx_e_0000", 1}}, {"Gxx_e_0000"}, "Gxx_e_0001", true},
        {"kzmode_beginner_complete", {"Gxx_e_0000"}, {{"Gxx_e_0000", 1}}, {"Gxx_e_0000"}, "Gxx_n_0001", false},
        {"kzmode_amateur_complete", {"Gxx_n_0000"}, {{"Gxx_n_0000", 2}}, {"Gxx_n_0000"}, "Gxx_n_0501", true},
        {"kzmode_pro_complete", {"Gxx_h_0000"}, {{"Gxx_h_0000", 3}}, {"Gxx_h_0000"}, "Gxx_h_0001", true},
        {"kzmode_pro_complete", {"Gxx_h_0000"}, {{"Gxx_h_0000", 3}}, {}, "Gxx_h_0001", false},
        // Every enduro won, from an enduro; every dirt race won, from a dirt race.
        {"kzmode_enduro_complete", {"E0010100", "D0010100"}, {}, {"E0010100"}, "E0010101", true},
        {"kzmode_enduro_complete", {"E0010100", "D0010100"}, {}, {"D0010100"}, "E0010101", false},
        {"kzmode_enduro_complete", {"D0010100"}, {}, {"D0010100"}, "D0010101", false},
        {"kzmode_dirt_complete", {"E0010100", "D0010100"}, {}, {"D0010100"}, "D0010101", true},
        {"kzmode_dirt_complete", {"E0010100", "D0010100"}, {}, {"E0010100"}, "D0010101", false},
        // The whole career: every event won, from a race of type 5..17 only.
        {"kzmode_complete", {"E0010100", "D0010100"}, {}, {"E0010100", "D0010100"}, "E0010101", true},
        {"kzmode_complete", {"E0010100", "D0010100"}, {}, {"E0010100"}, "E0010101", false},
        {"kzmode_complete", {"E0010100", "D0010100"}, {}, {"E0010100", "D0010100"}, "ATA0001", false},
    };
    for (const Case& c : cases) {
        SaveConfigScope scope(eventConfig(c.events, {{c.set, "car_a", 0, 1, 0}}));
        RaceRowScope rows;
        categories() = c.rows;
        GameStatus s;
        for (const std::string& e : c.won) s.events.setResult(e.c_str(), 0);
        PrizeCarList list;
        list.build(c.race, 0, &s);
        ASSERT_EQ(list.count(), c.listed ? 1 : 0) << c.set << " after " << c.race;
        if (c.listed) {
            EXPECT_STREQ(list.entry(0), c.set) << c.race;
        }
    }
}

TEST(PlayList, RaceSongsWhoseFilesAreMissingAreSkipped) {
    SaveConfigScope scope(sampleConfig(), {"track01.wav", "track02.mp3", "track03.wav"});
    MusicPlayList list;
    list.rebuild();
    list.setShuffle(0);
    setMusicFileCheck([](const char*) { return false; });
    LogCapture log;
    EXPECT_EQ(list.nextRaceSong(), nullptr);
    EXPECT_TRUE(log.contains("PC: 3 race songs skipped: their files are not there"));

    setMusicFileCheck([](const char* name) { return std::strcmp(name, "track02.mp3") == 0; });
    for (int i = 0; i < 4; ++i) {
        MusicSong* s = list.nextRaceSong();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->code, MusicPlayList::trackCode("track02.ads"));
    }
    setMusicFileCheck(nullptr);
    MusicPlayList empty;
    EXPECT_EQ(empty.nextRaceSong(), nullptr);
}

// The car models' double: model code = car code + 1000, file names by model code; the wheel
// mark in byte 9 of the equipment; power read from the condition it is handed.
TEST(Garage, ModelFilesAndPowerOfAGarageCarComeFromTheCarData) {
    SaveConfigScope scope(sampleConfig());
    CarDataScope cars;
    GameStatus s;
    GarageCar* car = s.addNewCar(101, 0);
    ASSERT_NE(car, nullptr);
    // Without the car models nothing is named and no power is known.
    float power = -1, rpm = -1;
    EXPECT_EQ(car->modelFileName(), nullptr);
    EXPECT_EQ(car->wheelModelName(), nullptr);
    EXPECT_FALSE(car->power(&power, &rpm));

    kzqx_game::GameStatusHooks hooks = kzqx_game::gameStatusHooks();
    hooks.carModelCode = [](const GarageCarRecord& c) { return codeOf(c) + 1000; };
    hooks.carFileName = [](uint64_t model) { return model == 1101 ? "model_1101" : "model_first"; };
    hooks.carHasStockWheel = [](const GarageCarRecord& c) { return c.equipment[9] == 0; };
    hooks.carWheelName = [](const GarageCarRecord&) { return "wheel_after"; };
    hooks.carPower = [](const GarageCarRecord&, const uint8_t* condition, float* p, float* r) {
        *p = float(condition[0]);
        *r = 1000.0f * condition[1];
        return true;
    };
    kzqx_game::setGameStatusHooks(hooks);
    EXPECT_STREQ(car->modelFileName(), "model_1101");
    EXPECT_STREQ(car->wheelModelName(), "wheel_after");  // a new car of 101 wears its own wheel
    car->record.equipment[9] = 0;
    EXPECT_STREQ(car->wheelModelName(), "model_1101");  // the stock wheel is the car's model
    // The power of a show-room car built with this cell's condition, not a new car's.
    car->condition()[0] = 210;
    car->condition()[1] = 7;
    ASSERT_TRUE(car->power(&power, &rpm));
    EXPECT_EQ(power, 210.0f);
    EXPECT_EQ(rpm, 7000.0f);
}

TEST(NewGame, ScaledMoneyAndTheSetUpOfTheGamesOwnRecordOnly) {
    SaveConfigScope scope(sampleConfig());
    GameStatus unscaled;
    static std::vector<const GameStatus*> setUp;
    setUp.clear();
    kzqx_game::GameStatusHooks hooks;
    hooks.prizeMoneyScale = [](int64_t money) { return money * 3; };
    hooks.newGameSetup = [](GameStatus* status) { setUp.push_back(status); };
    kzqx_game::setGameStatusHooks(hooks);
    ASSERT_EQ(gameStatus, nullptr);
    GameStatus::create();
    ASSERT_NE(gameStatus, nullptr);
    EXPECT_EQ(gameStatus->fixed.credits, unscaled.fixed.credits * 3);
    ASSERT_EQ(setUp.size(), 1u);
    EXPECT_EQ(setUp[0], gameStatus);
    {
        GameStatus guest;  // a second record (a replay's or a guest's) gets no new-game garage
        EXPECT_EQ(guest.fixed.credits, unscaled.fixed.credits * 3);
        EXPECT_EQ(setUp.size(), 1u);
    }
    // A new game: set up again; the link battle's options and the own cells survive it.
    gameStatus->menuState.linkOptions[3].values[kOptRaceLaps] = 5;
    gameStatus->reset();
    EXPECT_EQ(setUp.size(), 2u);
    EXPECT_EQ(gameStatus->menuState.linkOptions[3].values[kOptRaceLaps], 5);
    EXPECT_EQ(gameStatus->menuState.linkOptions[0].values[kOptRaceLaps], 2);
    EXPECT_EQ(gameStatus->menuState.menuCarModel, nullptr);
    GameStatus::destroyForTest();
    kzqx_game::setGameStatusHooks({});
}

}  // namespace
