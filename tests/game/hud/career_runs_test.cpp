// The career's championship and machine test: a championship's points, round ids, leader, grid
// orders and its save into the game status and back; a garage car's wear through its races; a championship run from the career
// screen's choice over its two rounds; the machine test's records by its keys and its runs
// chosen by race id; the test boards of a new game status.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/database/gcf_format.h"
#include "game/database/name_code.h"
#include "game/database/paramdb_loader.h"
#include "game/database/product_config.h"
#include "game/dynamics/car_condition.h"
#include "game/race/kinds/career_runs.h"
#include "game/race/kinds/championship_information.h"
#include "game/race/kinds/licence_test.h"
#include "game/race/conductor/dynamics_conductor.h"
#include "game/cars/race_database.h"
#include "game/race/setup/race_organization.h"
#include "game/save/game_status.h"
#include "game/save/record_tables.h"
#include "race_display_fixture.h"
#include "saved_product.h"
#include "demo_car_database.h"
#include "race_doubles.h"
#include "sqlite_fixtures.h"

namespace {

// (The tests load no colour database: a car is made of its stock parts and given its code.)
class CareerRuns : public RaceDisplayFixture {
protected:
    void SetUp() override {
        RaceDisplayFixture::SetUp();
        RaceHost& h = raceHost();
        h.loadCourse = [](RaceOrganization&) { return true; };
        h.currentThread = [] { return 3; };
        h.wakeupThread = [](int) { return 0; };
        h.fieldWait = [](int) {};
        status_.reset();
    }
    void TearDown() override {
        raceDoubles().events.clear();
        raceHostReset();
        RaceDisplayFixture::TearDown();
    }
    // The fixture's organisation with n entries, entry i finishing in place order[i] (0 first).
    void raceOf(int n, const std::vector<int>& order) {
        addCars(n - organization_.entryCount());
        for (int i = 0; i < n; ++i) {
            organization_.entry(i)->index = i;
            conductor_.car(i).racePosition = uint8_t(order[size_t(i)]);
            organization_.entry(i)->dynamics = &conductor_.car(i);
        }
    }
    void unbind() {
        for (int i = 0; i < organization_.entryCount(); ++i) organization_.entry(i)->dynamics = nullptr;
    }
    // The garage car the career screen hands over.
    void garageCar(const char* name) {
        CarEquipments car;
        car.setCar(name);
        car.carCode = nameToCode(name);
        kzqx_game::GarageCar& cell = status_.menuState.car1Cell;
        cell.record.filled = 1;
        car.writeSave(cell.record.equipment);
        status_.menuState.car1 = &cell;
    }

    kzqx_game::GameStatus status_;
};

TEST_F(CareerRuns, EachPlaceScoresItsChampionshipPoints) {
    // Eight cars in race order: 10, 6, 4, 3, 2 for the first five, 1 for every place after.
    struct Case {
        std::vector<int> order;  // entry i's place
        bool withPlayer;
        std::vector<int> points;  // entrant i's points after the round
    } cases[] = {
        {{0, 1, 2, 3, 4, 5, 6, 7}, true, {10, 6, 4, 3, 2, 1, 1, 1}},
        {{7, 6, 5, 4, 3, 2, 1, 0}, true, {1, 1, 1, 2, 3, 4, 6, 10}},
        {{2, 0, 1, 5, 3, 4, 6, 7}, true, {4, 10, 6, 1, 3, 2, 1, 1}},
        // The player did not finish: the others score by their places; the player nothing.
        {{0, 1, 2, 3, 4, 5, 6, 7}, false, {0, 6, 4, 3, 2, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        raceOf(8, c.order);
        RaceChampionshipInformation information;
        information.scoreRace(organization_, c.withPlayer);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(information.entrant(i).points, c.points[size_t(i)]) << "entrant " << i;
        // Points add up over rounds.
        information.scoreRace(organization_, c.withPlayer);
        EXPECT_EQ(information.entrant(1).points, 2 * c.points[1]);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(information.entryValue(i), information.entrant(i).points);
    }
    unbind();
}

TEST_F(CareerRuns, ThePlayerLeadsOnlyWithMorePointsThanEveryOther) {
    struct Case {
        std::vector<int> points;
        bool leads;
    } cases[] = {{{20, 19, 3}, true}, {{20, 20, 3}, false}, {{20, 3, 21}, false}, {{0, 0, 0}, false}, {{1}, true}};
    for (const Case& c : cases) {
        RaceChampionshipInformation information;
        for (size_t i = 0; i < c.points.size(); ++i) information.entrant(int(i)).points = c.points[i];
        EXPECT_EQ(information.playerLeads(), c.leads) << c.points[0];
    }
}

TEST_F(CareerRuns, TheRoundsAreNumberedInTheEventId) {
    RaceChampionshipInformation information;
    information.entrant(3).points = 7;
    information.begin("ACHA0301", false);
    EXPECT_STREQ(information.championshipId(), "ACHA0300");
    EXPECT_STREQ(information.raceId(), "ACHA0301");
    EXPECT_EQ(information.lastRace(), 2) << "three rounds";
    EXPECT_EQ(information.raceCounter(), 0);
    EXPECT_EQ(information.entrant(3).points, 0) << "a new championship starts from no points";
    EXPECT_EQ(information.eventCode(), nameToCode("ACHA0301"));
    for (const char* next : {"ACHA0302", "ACHA0303"}) {
        information.nextRace();
        EXPECT_STREQ(information.raceId(), next);
        EXPECT_EQ(information.eventCode(), nameToCode(next));
    }
    EXPECT_EQ(information.raceCounter(), 2);
    // Twelve rounds: the round number has two digits.
    RaceChampionshipInformation longer;
    longer.begin("LONG1201", false);
    EXPECT_EQ(longer.lastRace(), 11);
    for (int i = 0; i < 9; ++i) longer.nextRace();
    EXPECT_STREQ(longer.raceId(), "LONG1210");
    // A continued championship keeps its state.
    information.entrant(3).points = 7;
    information.begin("ACHA0303", true);
    EXPECT_EQ(information.raceCounter(), 2);
    EXPECT_EQ(information.entrant(3).points, 7);
}

TEST_F(CareerRuns, AfterAPracticeTheGridIsByBestLapWhenThePlayerSetATime) {
    const uint32_t none = kNoRaceTime;
    struct Case {
        std::vector<uint32_t> laps;  // entry i's best lap
        std::vector<int> orders;     // entry i's grid order after
    } cases[] = {
        {{60000, 50000, 70000, 55000}, {2, 0, 3, 1}},
        // Equal times: the lower entry ahead.
        {{60000, 50000, 50000, 55000}, {3, 0, 1, 2}},
        // A driver without a time starts behind all who set one.
        {{60000, none, 50000, 55000}, {2, 3, 0, 1}},
        {{60000, none, none, 55000}, {1, 2, 3, 0}},
        // The player without a time: the grid stays as it was.
        {{none, 50000, 40000, 30000}, {9, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        raceOf(4, {0, 1, 2, 3});
        RaceChampionshipInformation information;
        for (int i = 0; i < 4; ++i) {
            conductor_.car(i).bestLap = c.laps[size_t(i)];
            information.entrant(i).gridOrder = 9;
            organization_.entry(i)->startNumber = 9;
        }
        information.gridByBestLap(organization_);
        // The career race's grid after its practice is the same.
        RaceOrganization& o = organization_;
        std::vector<int> championshipStarts;
        for (int i = 0; i < 4; ++i) championshipStarts.push_back(o.entry(i)->startNumber);
        for (int i = 0; i < 4; ++i) o.entry(i)->startNumber = 9;
        gridByBestLap(o);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(o.entry(i)->startNumber, championshipStarts[size_t(i)]) << "career " << i;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(information.entrant(i).gridOrder, c.orders[size_t(i)]) << "entry " << i;
            EXPECT_EQ(organization_.entry(i)->startNumber, c.orders[size_t(i)]) << "entry " << i;
        }
        if (c.orders[0] > 3) continue;
        // The board shows the grid in order with each car's best lap, the player's row alone
        // highlighted.
        QuickMenuContext board;
        board.reset();
        fillGridRows(o, board, false);
        EXPECT_EQ(board.allRowCount, 4);
        for (int i = 0; i < 4; ++i) {
            const QuickMenuRow& row = board.listRows[c.orders[size_t(i)]];
            EXPECT_EQ(row.time, c.laps[size_t(i)]) << "entry " << i;
            EXPECT_EQ(row.highlight, i == 0 ? 1 : 0) << "entry " << i;
        }
    }
    unbind();
}

TEST_F(CareerRuns, AChampionshipIsSavedIntoTheStatusAndTakenBack) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    const char* cars[] = {"car_a1", "car_a2", "car_b1"};
    // Entrants 0..count-1 with cars; more than 8 go into the save's extra section.
    for (int count : {3, 8, 11}) {
        SCOPED_TRACE(count);
        status_.reset();
        status_.menuState.setReturnPage("champ_page", 4);
        RaceChampionshipInformation information;
        information.begin("ACHA0201", false);
        information.nextRace();
        for (int i = 0; i < count; ++i) {
            information.entrant(i).car.setCar(cars[i % 3]);
            information.entrant(i).car.carCode = nameToCode(cars[i % 3]);
            information.entrant(i).points = 10 * i + 1;
        }
        information.save(status_);
        EXPECT_EQ(status_.championship.head.stored, 1);
        EXPECT_EQ(status_.championship.count(), count < 8 ? 8 : count);

        status_.menuState.setReturnPage("elsewhere", 0);
        status_.menuState.setRaceId("X");
        status_.menuState.mode = 0;
        RaceChampionshipInformation back;
        ASSERT_TRUE(back.restore(status_));
        EXPECT_STREQ(back.championshipId(), "ACHA0200");
        EXPECT_STREQ(back.raceId(), "ACHA0202");
        EXPECT_EQ(back.raceCounter(), 1);
        EXPECT_EQ(back.lastRace(), 1);
        for (int i = 0; i < 32; ++i) {
            EXPECT_EQ(back.entrant(i).car.carCode, i < count ? nameToCode(cars[i % 3]) : 0u) << i;
            EXPECT_EQ(back.entrant(i).points, i < count ? 10 * i + 1 : 0) << i;
        }
        EXPECT_TRUE(back.hasChampionshipCars());
        // The career screen is sent back to the championship as it was begun.
        EXPECT_STREQ(status_.menuState.returnPage, "champ_page");
        EXPECT_STREQ(status_.menuState.raceId, "ACHA0201");
        EXPECT_EQ(status_.menuState.mode, 2);
        EXPECT_EQ(status_.championship.head.stored, 0) << "taken once";
        EXPECT_FALSE(RaceChampionshipInformation().restore(status_));
        // Saved onto a card, the status keeps no championship to take back.
        information.save(status_);
        RaceChampionshipInformation::forget(status_);
        EXPECT_FALSE(RaceChampionshipInformation().restore(status_)) << "forgotten";
    }
}

TEST_F(CareerRuns, TheGridIsByWeightPerPowerWithThePlayerLast) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    // The demo cars weigh 1200 kg: car_a1 250 PS (a quotient of 4), car_a2 320 PS (3), car_b1
    // 280 PS (4). Equal quotients keep entry order; the player starts last whatever the car.
    struct Case {
        std::vector<const char*> cars;
        std::vector<int> orders;
    } cases[] = {
        {{"car_a2", "car_a1", "car_a2", "car_b1", "car_a2", "car_b1"}, {5, 2, 0, 3, 1, 4}},
        {{"car_a1", "car_b1", "car_a1"}, {2, 0, 1}},
        {{"car_a1", "car_a1", "car_a2"}, {2, 1, 0}},
        {{"car_a2"}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cars.size());
        RaceOrganization organization;
        organization.setEntries(new RaceEntryPS2());
        for (const char* car : c.cars) {
            RaceEntryCar* e = new RaceEntryCar();
            e->information.setCar(car);
            organization.entries->add(e);
        }
        gridByPerformance(organization);
        for (size_t i = 0; i < c.cars.size(); ++i) EXPECT_EQ(organization.entry(int(i))->startNumber, c.orders[i]) << i;
        // The championship's grid is the same, kept as its entrants' orders.
        RaceChampionshipInformation information;
        information.gridByPerformance(organization);
        for (size_t i = 0; i < c.cars.size(); ++i) {
            EXPECT_EQ(information.entrant(int(i)).gridOrder, c.orders[i]) << i;
            EXPECT_EQ(organization.entry(int(i))->startNumber, c.orders[i]) << i;
        }
    }
}

TEST_F(CareerRuns, AGridOrderNoEntrantHoldsGivesAnEmptyCar) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    RaceChampionshipInformation information;
    information.entrant(1).car.setCar("car_a2");
    information.entrant(1).car.carCode = nameToCode("car_a2");
    information.entrant(1).gridOrder = 0;
    information.entrant(0).gridOrder = 1;
    EXPECT_EQ(information.entryByOrder(0).carCode, nameToCode("car_a2"));
    EXPECT_EQ(information.entrant(0).player, 0);
    information.entryByOrder(1);
    EXPECT_EQ(information.entrant(0).player, 1) << "the player's entry is marked when looked up";
    EXPECT_EQ(information.entryByOrder(5).carCode, 0u);
}

TEST_F(CareerRuns, AChampionshipFromTheCareerScreenRunsItsRoundsToTheTitle) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    garageCar("car_a1");
    // The rounds' rows as the race database gives them: six cars, the computer cars drawn from
    // two presets.
    for (const char* id : {"ACHA0201", "ACHA0202"}) {
        RaceDoubles::Event event{nameToCode(id), {}};
        event.row.carCount = 6;
        event.row.opponents[0] = nameToCode("opp_car_a1");
        event.row.opponents[1] = nameToCode(id[7] == '1' ? "opp_car_a2" : "opp_car_b1");
        event.row.opponents[2] = nameToCode("-");
        for (int32_t& c : event.row.opponentColors) c = -1;
        raceDoubles().events.push_back(event);
    }
    // The series and its rounds are events of the product, so that their results are kept.
    GcfConfig gcf;
    gcf.sections = {kGcfEvents};
    gcf.events = {{"ACHA0200", 0}, {"ACHA0201", 0}, {"ACHA0202", 0}};
    SavedProduct product(gcf);
    ASSERT_TRUE(product);
    status_.menuState.setRaceId("ACHA0201");
    status_.menuState.mode = 2;
    ChampionshipRun run;
    ASSERT_TRUE(run.prepare(&status_, false));
    ASSERT_NE(run.race, nullptr);
    EXPECT_STREQ(run.race->name(), "RaceChampionship");
    RaceOrganization* o = run.organization;
    const int n = o->entryCount();
    ASSERT_EQ(n, 6);
    EXPECT_EQ(o->entry(0)->information.carCode, nameToCode("car_a1"));
    EXPECT_EQ(o->entry(0)->startNumber, n - 1) << "the player starts the first round last";
    // The entrants are the round's opponents, kept for the series.
    for (int i = 1; i < n; ++i) {
        EXPECT_NE(run.information.entrant(i).car.carCode, 0u) << i;
        EXPECT_EQ(o->entry(i)->information.carCode, run.information.entrant(i).car.carCode) << i;
    }
    // The grid: every order once.
    std::vector<int> seen(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        const int g = o->entry(i)->startNumber;
        ASSERT_GE(g, 0);
        ASSERT_LT(g, n);
        ++seen[size_t(g)];
    }
    for (int s : seen) EXPECT_EQ(s, 1);
    QuickMenuContext board;
    board.reset();
    run.fillRows(board);
    EXPECT_EQ(board.allRowCount, n);
    EXPECT_EQ(board.allRows[n - 1].highlight, 1) << "the player's row last";

    // Round 1: the player second, then round 2: the player wins.
    const uint64_t entrantCars[2] = {run.information.entrant(1).car.carCode, run.information.entrant(2).car.carCode};
    for (int round = 0; round < 2; ++round) {
        o = run.organization;
        DynamicsConductor& c = *run.race->conductor;
        c.count = n;
        for (int i = 0; i < n; ++i) {
            c.car(i).racePosition = uint8_t(round == 0 ? (i == 0 ? 1 : i == 1 ? 0 : i) : i);
            c.car(i).finished = 1;
            o->entry(i)->dynamics = &c.car(i);
        }
        run.beforeRound();
        EXPECT_EQ(status_.fixed.totalRaces, round + 1);
        // Each entry goes into the round with its points so far (the result board adds the round's).
        EXPECT_EQ(o->entry(0)->championshipPoints, round == 0 ? 0 : 6);
        EXPECT_EQ(o->entry(1)->championshipPoints, round == 0 ? 0 : 10);
        const int64_t credits = status_.fixed.credits;
        const int place = run.afterRound(board);
        EXPECT_EQ(place, round == 0 ? 1 : 0);
        EXPECT_EQ(status_.fixed.totalWins, round) << "a win counted for the won round only";
        // The round's prize by its place (the race's Prize2 and Prize1 columns, in hundreds),
        // booked with the career's first prize kind's trophy of that place.
        EXPECT_EQ(status_.fixed.credits - credits, round == 0 ? 3000 : 5000);
        EXPECT_EQ(status_.fixed.trophyCount, round + 1);
        EXPECT_EQ(status_.fixed.prizeScreenFlags, round == 0 ? 0x2u : 0x3u);
        // Each round's place under the round's own code; the series has none until it is won.
        EXPECT_EQ(status_.events.result("ACHA0201"), 1);
        EXPECT_EQ(status_.events.result("ACHA0202"), round == 0 ? 8 : 0);
        EXPECT_EQ(status_.events.result("ACHA0200"), 8) << "not won yet";
        for (int i = 0; i < n; ++i) o->entry(i)->dynamics = nullptr;
        EXPECT_EQ(board.listRows[round == 0 ? 1 : 0].highlight, 1);
        if (round == 0) {
            EXPECT_FALSE(run.over);
            EXPECT_EQ(run.information.entrant(0).points, 6);
            EXPECT_EQ(run.information.entrant(1).points, 10);
            ASSERT_TRUE(run.nextRound(board));
            EXPECT_STREQ(run.information.raceId(), "ACHA0202");
            EXPECT_EQ(run.organization->eventCode, nameToCode("ACHA0202"));
            EXPECT_EQ(board.session, 1);
            // The same entrants race again, each from its grid order.
            EXPECT_EQ(run.organization->entry(1)->information.carCode, entrantCars[0]);
            EXPECT_EQ(run.organization->entry(2)->information.carCode, entrantCars[1]);
            for (int i = 0; i < n; ++i)
                EXPECT_EQ(run.organization->entry(i)->startNumber, run.information.entrant(i).gridOrder) << i;
        }
    }
    // 6 + 10 against 10 + 6: level, so not the title.
    EXPECT_TRUE(run.over);
    EXPECT_EQ(board.exitLocked, 1) << "after the last round only the next session ends it";
    EXPECT_EQ(run.information.entrant(0).points, 16);
    EXPECT_EQ(run.information.entrant(1).points, 16);
    EXPECT_FALSE(run.won());
    EXPECT_EQ(status_.fixed.totalWins, 1);
    run.information.entrant(0).points = 17;
    EXPECT_TRUE(run.won());
}

TEST_F(CareerRuns, AMachineTestsResultRanksByItsBoardsKey) {
    const uint32_t none = kNoRaceTime;
    // Tests 0 and 1 rank times, the fastest first; test 2 speeds, the highest first, stored x 1000.
    struct Case {
        int test;
        uint32_t time;
        float speed;
        int rank;
        uint32_t values[3];  // the board's first three after
    } cases[] = {
        {0, 12000, 0.0f, 1, {10000, 12000, 15000}},
        {0, 9000, 0.0f, 0, {9000, 10000, 15000}},
        {1, 20000, 0.0f, 2, {10000, 15000, 20000}},
        {1, 0x3fffff, 0.0f, 2, {10000, 15000, 0x3fffff}},
        {1, 0x400000, 0.0f, -1, {10000, 15000, none}},
        {0, none, 0.0f, -1, {10000, 15000, none}},
        {2, 0, 50.0f, 0, {50000, 40000, 30000}},
        {2, 0, 35.0f, 1, {40000, 35000, 30000}},
        {2, 0, 20.0f, 2, {40000, 30000, 20000}},
        {2, 0, 0.0005f, -1, {40000, 30000, 0}},
        {2, 0, 4194.303f, 0, {4194303, 40000, 30000}},
        {2, 0, 4194.5f, -1, {40000, 30000, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.test << " " << c.time << " " << c.speed);
        status_.reset();
        RecordRankTable& table = *status_.machineTests.table(c.test);
        if (c.test == 2) {
            table.values[0] = 40000, table.values[1] = 30000;
        } else {
            table.values[0] = 10000, table.values[1] = 15000;
        }
        EXPECT_EQ(machineTestRecord(status_, c.test, c.time, nameToCode("car_b1"), c.speed), c.rank);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(table.values[i], c.values[i]) << "rank " << i;
        if (c.rank >= 0) {
            EXPECT_EQ(table.carCodes[c.rank], nameToCode("car_b1"));
        }
    }
}

TEST_F(CareerRuns, ANewStatusHasEmptyMachineTestBoards) {
    status_.reset();
    const std::string dashes(30, '-');
    for (int board : {0, 1}) {
        const RecordRankTable& t = *status_.machineTests.table(board);
        for (int rank = 0; rank < 12; ++rank) {
            EXPECT_EQ(t.values[rank], 359999999u);
            EXPECT_EQ(t.names[rank][0], 0);
            EXPECT_EQ(t.carCodes[rank], 0u);
            EXPECT_EQ(t.stamps[rank], 0);
            EXPECT_EQ(std::string(t.details[rank]), dashes) << board << " " << rank;
        }
    }
    // The board of a status shown before the test: its three best (none yet).
    MachineTestRun run;
    run.status = &status_;
    run.test = MachineTestRun::k400;
    QuickMenuContext board;
    board.reset();
    run.fillRecords(board);
    for (int rank = 0; rank < 3; ++rank) EXPECT_EQ(board.rankRows[rank].time, 359999999u);
}

TEST_F(CareerRuns, TheMachineTestIsChosenByItsRaceId) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    struct Case {
        const char* id;
        int test;
        const char* page;
    } cases[] = {{"M400", 0, "menu/qm_kz_mt_400.mbl"}, {"M1000", 1, "menu/qm_kz_mt_1000.mbl"}, {"MMAX", 2, "menu/qm_kz_mt_max.mbl"}};
    garageCar("car_a2");
    for (const Case& c : cases) {
        status_.menuState.setRaceId(c.id);
        MachineTestRun run;
        ASSERT_TRUE(run.prepare(&status_)) << c.id;
        EXPECT_EQ(run.test, c.test);
        EXPECT_STREQ(run.page, c.page);
        ASSERT_NE(run.race, nullptr);
        EXPECT_STREQ(run.race->name(), "RaceMachineTest");
        EXPECT_EQ(run.race->testKind, c.test);
        const RaceEntryCar& player = *run.organization->entry(0);
        EXPECT_EQ(player.information.carCode, nameToCode("car_a2")) << "the garage car";
        EXPECT_EQ(player.information.inputId, 256);
        EXPECT_EQ(player.startNumber, 0);
    }
    // Without a garage car there is no test.
    status_.menuState.car1 = nullptr;
    MachineTestRun none;
    EXPECT_FALSE(none.prepare(&status_));
}

// The demo's licence tests end with their one lap (the demo loop has no finish line of its own):
// a lap within the test's gold, silver or bronze time (1'30, 1'40, 1'50) earns that medal, a
// slower one none; the lap's time is the run's.
TEST_F(CareerRuns, TheDemoLicenceTestsEndWithTheirLapAgainstTheirTargetTimes) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    const struct {
        uint32_t lap;
        int rank;  // 1 gold, 2 silver, 3 bronze, 0 none
    } cases[] = {{90000, 1}, {95000, 2}, {100001, 3}, {110000, 3}, {110001, 0}};
    for (const char* id : {"L0B0001", "L0B0008"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(id) + " " + std::to_string(c.lap));
            RaceDataBase db;
            CarEquipments car;
            ASSERT_TRUE(db.select(nameToCode(id)) && db.setupEntryCar(0, car));
            // The race's EVENT row as the game's races read it from the race database.
            RaceDoubles::Event event{nameToCode(id), {}};
            raceRuleOptionsFromEventRow(db.event, RaceDataBase::kEventSize, event.row.rules);
            event.row.rankTimes[0] = db.getGoldTime();
            event.row.rankTimes[1] = db.getSilverTime();
            event.row.rankTimes[2] = db.getBronzeTime();
            raceDoubles().events.assign(1, event);
            RaceMachineTestInformation information;
            information.setCar(car);
            information.setEvent(nameToCode(id));
            std::unique_ptr<RaceOrganization> organization(information.createOrganization());
            ASSERT_NE(organization, nullptr);
            DynamicsConductorLicense conductor;
            conductor.setOrganization(organization.get());
            conductor.count = 1;
            organization->recordPlace = -2;
            organization->recordTime = kNoRaceTime;
            conductor.lapCompleted(0, 1, 3 * (10000 + c.lap), 10000 + c.lap, c.lap, 0, 0.0f);
            EXPECT_EQ(organization->recordPlace, c.rank);
            EXPECT_EQ(organization->recordTime, c.lap);
        }
    }
    raceDoubles().events.clear();
}

// The test's quick menu shows the gold, silver and bronze times of the demo's tests (1'30, 1'40,
// 1'50) beside its buttons; without a race it shows none.
TEST_F(CareerRuns, TheLicenceTestsQuickMenuShowsTheTestsTargetTimes) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    const struct {
        const char* item;
        const char* shown;
    } cases[] = {{"qm_license_time_gold", "1'30.000"}, {"qm_license_time_silver", "1'40.000"},
                 {"qm_license_time_bronz", "1'50.000"}};
    status_.menuState.setRaceId("L0B0008");
    LicenceTestRun run;
    ASSERT_TRUE(run.prepare(&status_));
    QuickMenuContext board;
    board.reset();
    run.fillBoard(board);
    char text[32];
    for (const auto& c : cases) {
        ASSERT_TRUE(quickMenuItemText(board, c.item, text, sizeof text, nullptr)) << c.item;
        EXPECT_STREQ(text, c.shown) << c.item;
    }
    LicenceTestRun none;
    none.fillBoard(board);
    ASSERT_TRUE(quickMenuItemText(board, "qm_license_time_gold", text, sizeof text, nullptr));
    EXPECT_STREQ(text, "\x7F'\x7F\x7F.\x7F\x7F\x7F") << "no race: no time";
}

TEST_F(CareerRuns, ARaceIsKnownWhenTheRaceDatabaseHasIt) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    EXPECT_TRUE(isKnownRace("ACHA0201"));
    EXPECT_TRUE(isKnownRace("M400"));
    EXPECT_FALSE(isKnownRace("NOPE0001"));
    EXPECT_FALSE(isKnownRace(""));
    EXPECT_FALSE(isKnownRace(nullptr));
}

// A series won pays the bonus its row in the race database gives, in hundreds of credits: the
// series' own row, else its round's (the demo has only the round, GDCH0101, with 60); a series
// with neither pays nothing.
TEST_F(CareerRuns, AChampionshipsBonusIsItsRaceDatabaseRows) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    garageCar("car_a1");
    status_.menuState.setRaceId("GDCH0101");
    status_.menuState.mode = 2;
    ChampionshipRun run;
    ASSERT_TRUE(run.prepare(&status_, false));
    EXPECT_EQ(championshipBonus(run.information), 6000);
    RaceChampionshipInformation unknown;
    EXPECT_EQ(championshipBonus(unknown), 0);
}

}  // namespace

namespace {

dynamics::CarCondition conditionOf(uint32_t odometer, float engine, float oil, float dirt) {
    dynamics::CarCondition c;
    c.odometer = odometer;
    c.engine = engine;
    c.oil = oil;
    c.dirt = dirt;
    return c;
}

void expectCondition(const uint8_t* stored, const dynamics::CarCondition& want, const char* what) {
    dynamics::CarCondition got;
    std::memcpy(&got, stored, sizeof got);
    EXPECT_EQ(got.odometer, want.odometer) << what;
    EXPECT_EQ(got.engine, want.engine) << what;
    EXPECT_EQ(got.oil, want.oil) << what;
    EXPECT_EQ(got.dirt, want.dirt) << what;
}

}  // namespace

// The garage car starts each race worn as the garage keeps it and comes back worn by the race;
// what it drove over the runner's races goes into the status's distance once the runner ends.
TEST_F(CareerRuns, AGarageCarsWearGoesIntoEachRaceAndComesBackWithItsDistance) {
    garageCar("car_a1");
    kzqx_game::GarageCar& cell = *status_.menuState.car1;
    const dynamics::CarCondition garage = conditionOf(5000, 0.25f, 0.5f, 0.125f);
    std::memcpy(cell.condition(), &garage, sizeof garage);
    raceOf(2, {0, 1});
    status_.fixed.totalDistance = 40;

    GarageCarWear wear;
    wear.cell = &cell;
    // Two races: 700 steps of 2 m, then 200 more; each starts where the last one left the car.
    const dynamics::CarCondition afterRace[2] = {conditionOf(5700, 0.3f, 0.375f, 0.5f), conditionOf(5900, 0.3125f, 0.25f, 0.625f)};
    uint32_t startOdometer = 5000;
    for (const dynamics::CarCondition& after : afterRace) {
        wear.give(organization_);
        const RaceEntryCar& player = *organization_.entry(0);
        ASSERT_NE(player.condition, nullptr) << "the race starts the car worn";
        EXPECT_EQ(player.condition->odometer, startOdometer);
        EXPECT_EQ(organization_.entry(1)->condition, nullptr) << "only the player's entry is the garage car";
        conductor_.car(0).condition = after;
        wear.take(organization_);
        expectCondition(cell.condition(), after, "the garage keeps the race's wear");
        EXPECT_EQ(player.condition->odometer, startOdometer) << "a replay starts the car as the race did";
        startOdometer = after.odometer;
    }
    EXPECT_EQ(wear.distance, 900);
    EXPECT_EQ(status_.fixed.totalDistance, 40) << "nothing counts before the runner ends";
    wear.addDistance(&status_);
    wear.addDistance(&status_);
    EXPECT_EQ(status_.fixed.totalDistance, 940) << "counted once";

    // Nothing comes back from a car that never ran, whose odometer went back, or into no car.
    const dynamics::CarCondition kept = conditionOf(5900, 0.3125f, 0.25f, 0.625f);
    struct Case {
        const char* what;
        bool ran, emptyCell;
        uint32_t odometerAfter;
    } cases[] = {{"a car not in the race", false, false, 6000}, {"an odometer gone back", true, false, 0},
                 {"an empty cell", true, true, 6000}};
    for (const Case& k : cases) {
        std::memcpy(cell.condition(), &kept, sizeof kept);
        cell.record.filled = k.emptyCell ? 0 : 1;
        organization_.entry(0)->condition = nullptr;
        wear.give(organization_);
        EXPECT_EQ(organization_.entry(0)->condition != nullptr, !k.emptyCell) << k.what;
        organization_.entry(0)->dynamics = k.ran ? &conductor_.car(0) : nullptr;
        conductor_.car(0).condition = conditionOf(k.odometerAfter, 0.0f, 0.0f, 0.0f);
        EXPECT_EQ(takeCarCondition(&cell, organization_, 0), 0) << k.what;
        expectCondition(cell.condition(), kept, k.what);
    }
    cell.record.filled = 1;
    unbind();
}

// The licence menu's text: the race id in lower case, only A..Z changed, cut to the buffer.
TEST(RunnerHelpers, LowercaseCopyTurnsCapitalsOnlyAndKeepsToTheBuffer) {
    struct Case {
        const char* text;
        size_t size;
        const char* want;
    };
    const Case cases[] = {
        {"IB01", 16, "ib01"}, {"aZ@[`{09", 16, "az@[`{09"}, {"LICENCE", 4, "lic"}, {"", 4, ""}, {nullptr, 4, ""},
    };
    for (const Case& c : cases) {
        char out[16];
        std::memset(out, 'x', sizeof out);
        lowercaseCopy(out, c.size, c.text);
        EXPECT_STREQ(out, c.want) << (c.text ? c.text : "(none)");
        if (c.size < sizeof out) {
            EXPECT_EQ(out[c.size], 'x') << "nothing written past the buffer";
        }
    }
}

namespace {

// The race record code's fields of the demo coupe (the stock form and its tyres of a kind), as
// the runners make them for their records.
TEST_F(CareerRuns, TheRaceRecordCodesFieldsTellTheCarCourseRunAndTyres) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    struct Case {
        int tyreKind;        // both axles' kind fitted (-1: the car's own)
        int surface;         // the course's surface kind
        int kind;            // the kind of run
        uint32_t value;
        uint32_t tyreField;  // both tyre fields expected
    } cases[] = {
        {-1, 0, kRecordTimeTrial, 83456, 0},      {1, 0, kRecordFreeRun, 90000, 1},
        {1, 2, kRecordLicence, 70000, 12},        // on dirt whatever the tyres
        {-1, 1, kRecordMachineTopSpeed, 61250, 0},
    };
    const uint64_t course = nameToCode("a");
    for (const Case& c : cases) {
        CarEquipments car;
        // Without the colour tables the car is refused after its stock parts are copied.
        car.setCar("car_a1");
        car.carCode = nameToCode("car_a1");
        if (c.tyreKind >= 0) {
            ASSERT_TRUE(car.fitTyres(c.tyreKind));
        }
        raceDoubles().courseKind = c.surface;
        uint32_t f[10] = {};
        raceRecordFields(f, c.value, car, nullptr, course, c.kind);
        EXPECT_EQ(f[0], 0u);
        EXPECT_EQ(carCodeAt(int(f[1])), nameToCode("car_a1")) << "the car's row of the car table";
        EXPECT_EQ(courseCodeAt(int(f[2])), course) << "the course's row of the course table";
        EXPECT_EQ(f[3], 0u) << "a stock car has no part fitted";
        EXPECT_GT(f[4], 0u) << "its power";
        EXPECT_EQ(f[6], uint32_t(c.kind));
        EXPECT_EQ(f[7], c.value);
        EXPECT_EQ(f[8], c.tyreField) << c.tyreKind << " on " << c.surface;
        EXPECT_EQ(f[9], c.tyreField) << c.tyreKind << " on " << c.surface;
    }
    raceDoubles().courseKind = 0;
}

// A machine test's ranked result keeps its race record code beside its name.
TEST_F(CareerRuns, AMachineTestRecordKeepsItsRaceRecordCode) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    CarEquipments car;
    car.setCar("car_a1");
    car.carCode = nameToCode("car_a1");
    char code[kRaceRecordCodeBytes];
    std::memset(code, 'x', sizeof code);
    machineTestRecordCode(code, 0, 12000, 0.0f, car, nullptr, nameToCode("a"));
    EXPECT_EQ(std::strlen(code), 30u);
    EXPECT_EQ(std::strspn(code, "0123456789"), 30u);
    const int rank = machineTestRecord(status_, 0, 12000, car.carCode, 0.0f, code);
    ASSERT_EQ(rank, 0);
    EXPECT_STREQ(status_.machineTests.table(0)->details[0], code);
    // A top-speed test's code holds the speed, not the time.
    char fast[kRaceRecordCodeBytes], slow[kRaceRecordCodeBytes], slowLater[kRaceRecordCodeBytes];
    machineTestRecordCode(fast, 2, 12000, 80.5f, car, nullptr, nameToCode("a"));
    machineTestRecordCode(slow, 2, 12000, 60.0f, car, nullptr, nameToCode("a"));
    machineTestRecordCode(slowLater, 2, 15000, 60.0f, car, nullptr, nameToCode("a"));
    EXPECT_STRNE(fast, slow);
    EXPECT_STREQ(slow, slowLater);
}

}  // namespace
