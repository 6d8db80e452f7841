// Race set-up from a made-up EVENT row (entry counts, opponents, the player's grid place), the
// start numbers, the start countdown and time limit events, and the position order.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "game/database/name_code.h"
#include "game/dynamics/car_dynamics.h"
#include "game/race/setup/race_information.h"
#include "game/race/setup/race_organization.h"
#include "race_car_rows.h"
#include "race_doubles.h"
#include "support/log_capture.h"

namespace {


class RaceOrganizationTest : public ::testing::Test {
protected:
    void SetUp() override {
        raceDoubles().reset();
        RaceInformation::seedOpponentRandom(12345);
        for (uint64_t& c : row.opponents) c = nameToCode("-");
        for (int32_t& c : row.opponentColors) c = -1;
        cars.install({{"PLAYER", 1}, {"CAR_A", 2}, {"CAR_B", 3}, {"CAR_C", 4}}, 3);
    }
    void TearDown() override { raceDoubles().reset(); }
    void addEvent() {
        raceDoubles().events.push_back({kEvent, row});
        cars.addEvent(kEvent, row);
    }
    std::unique_ptr<RaceOrganization> organise(RaceInformation& info) {
        return std::unique_ptr<RaceOrganization>(info.createOrganization());
    }
    static std::vector<int> startNumbers(const RaceOrganization& o) {
        std::vector<int> out;
        for (int i = 0; i < o.entryCount(); ++i) out.push_back(o.entry(i)->startNumber);
        return out;
    }
    RaceEventRow row;
    RaceCarRows cars;
};

// An information whose race keeps its own count, as the arcade demo's does.
class OwnCountInformation : public RaceInformation {
public:
    RaceEntryBase* newEntryList() override { return new RaceEntryPS2(); }
};

TEST_F(RaceOrganizationTest, EventRowClampsTheEntryCount) {
    row.carCount = 4;
    addEvent();
    struct Case {
        int before, after;
    } cases[] = {{6, 4}, {2, 2}, {4, 4}};
    for (const Case& c : cases) {
        RaceInformation info;
        info.setEntryCount(c.before);
        info.setEvent(kEvent);
        EXPECT_EQ(info.entryCount(), c.after) << c.before;
    }
}

// The information of no race kind of its own: it makes no entry list, so its organisation has
// no entries; its laps are those set; it gives every entry the value 0 and has no championship
// cars.
TEST_F(RaceOrganizationTest, AnInformationOfNoKindMakesAnOrganisationWithoutEntries) {
    addEvent();
    RaceInformation info;
    info.setEvent(kEvent);
    info.setLaps(5);
    EXPECT_EQ(info.laps(), 5);
    EXPECT_EQ(info.newEntryList(), nullptr);
    for (int i : {0, 1, 31}) {
        EXPECT_EQ(info.entryValue(i), 0) << i;
        EXPECT_EQ(info.championshipCarCode(i), 0u) << i;
    }
    EXPECT_FALSE(info.hasChampionshipCars());
    std::unique_ptr<RaceOrganization> o = organise(info);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->entries, nullptr);
    EXPECT_EQ(o->entryCount(), 0);
    EXPECT_EQ(o->eventCode, kEvent);
}

TEST_F(RaceOrganizationTest, CareerRaceFillsOpponentsAroundTheLockedOne) {
    const uint64_t a = nameToCode("CAR_A"), b = nameToCode("CAR_B"), c = nameToCode("CAR_C");
    row.carCount = 5;
    row.opponents[0] = a;
    row.opponents[1] = b;
    row.opponents[2] = c;
    row.course = 77;
    addEvent();
    raceDoubles().lockedCars = {b};
    raceDoubles().colours = 3;

    RaceKZmodeInformation info;
    info.setEvent(kEvent);
    info.setCarByCode(nameToCode("PLAYER"));
    info.setTimeLimit(45);
    LogCapture log;
    auto o = organise(info);
    ASSERT_NE(o, nullptr);
    EXPECT_FALSE(log.contains("race cars"));  // the settings keep the race's count
    ASSERT_EQ(o->entryCount(), 5);
    EXPECT_EQ(o->timeLimitSeconds, 45);
    EXPECT_EQ(o->courseCode, 77u);
    EXPECT_EQ(o->raceOptions[5], 15);

    const RaceEntryCar& player = *o->entry(0);
    EXPECT_EQ(player.information.carCode, nameToCode("PLAYER"));
    EXPECT_EQ(player.information.inputId, 256);
    EXPECT_EQ(player.startNumber, 4);  // the player starts last
    std::set<uint64_t> firstTwo = {o->entry(1)->information.carCode, o->entry(2)->information.carCode};
    EXPECT_EQ(firstTwo, (std::set<uint64_t>{a, c}));
    for (int i = 3; i < 5; ++i) {
        const uint64_t code = o->entry(i)->information.carCode;
        EXPECT_TRUE(code == a || code == b || code == c) << i;
        EXPECT_EQ(o->entry(i)->startNumber, i - 1);
    }
    for (int i = 0; i < 5; ++i) {
        const RaceEntryCar& e = *o->entry(i);
        EXPECT_NE(e.information.colorCode, -1) << i;
        EXPECT_EQ(e.colorIndex, static_cast<int>(e.information.colorCode - int32_t(e.information.getModelCode()) * 10 - 1))
            << i;
    }
    EXPECT_EQ(o->entry(0)->colorIndex, 0);  // the player's car has its model's first colour
}

// The attract demo's race: with a shop car every entry is made that car and the opponents are
// drawn from entry 1, the shop car starting at its place (or last when the place is 0 or past
// the field); without one the opponents are drawn from entry 0. A negative time limit is none.
TEST_F(RaceOrganizationTest, TheAttractDemoPlacesItsShopCar) {
    const uint64_t a = nameToCode("CAR_A"), b = nameToCode("CAR_B"), shop = nameToCode("CAR_C");
    row.carCount = 5;
    row.opponents[0] = a;
    row.opponents[1] = b;
    addEvent();
    raceDoubles().colours = 3;
    struct Case {
        uint64_t car;
        int place, limit;
        std::vector<int> starts;
        int timeLimit;
    };
    const Case cases[] = {
        {shop, 3, 30, {2, 0, 1, 3, 4}, 30},
        {shop, 1, 0, {0, 1, 2, 3, 4}, 0},
        {shop, 0, -5, {4, 0, 1, 2, 3}, 0},
        {shop, 9, 12, {4, 0, 1, 2, 3}, 12},
        {0, 3, 30, {2, 0, 1, 3, 4}, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.car << " " << c.place);
        RaceArcadeDemoInformation info;
        info.demoCarCode = c.car;
        info.demoCarCount = c.place;
        info.setTimeLimit(c.limit);
        info.setEvent(kEvent);
        EXPECT_EQ(info.timeLimit(), c.timeLimit);
        auto o = organise(info);
        ASSERT_NE(o, nullptr);
        ASSERT_EQ(o->entryCount(), 5);
        EXPECT_EQ(startNumbers(*o), c.starts);
        for (int i = 0; i < 5; ++i) {
            const uint64_t code = o->entry(i)->information.carCode;
            if (i == 0 && c.car) {
                EXPECT_EQ(code, shop);
                EXPECT_EQ(o->entry(0)->colorIndex, 0) << "its model's first colour";
            } else {
                EXPECT_TRUE(code == a || code == b) << i << " " << code;
            }
        }
    }
}

TEST_F(RaceOrganizationTest, SettingsCarCountReplacesTheRacesOwnAndIsLogged) {
    row.carCount = 8;
    row.opponents[0] = nameToCode("CAR_A");
    addEvent();
    raceDoubles().gridCarCount = 12;
    RaceKZmodeInformation info;
    info.setEvent(kEvent);
    LogCapture log;
    auto o = organise(info);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(log.contains("PC: race cars: 12 (the race's own 6)")) << log.text();
    EXPECT_EQ(o->entryCount(), 12);
    for (int i = 1; i < 12; ++i) EXPECT_EQ(o->entry(i)->information.carCode, nameToCode("CAR_A")) << i;

    OwnCountInformation demo;
    demo.setEntryCount(6);
    demo.setEvent(kEvent);
    auto own = organise(demo);
    EXPECT_EQ(own->entryCount(), 6);
}

TEST_F(RaceOrganizationTest, FullListKeepsThirtyTwoAndNoOpponentLeavesEntriesAlone) {
    row.carCount = 40;
    addEvent();  // the first opponent code is "-": no opponent listed
    raceDoubles().gridCarCount = 40;
    RaceKZmodeInformation info;
    info.setEntryCount(40);
    info.setEvent(kEvent);
    auto o = organise(info);
    EXPECT_EQ(o->entryCount(), 32);
    EXPECT_EQ(o->entry(1)->information.carCode, 0u);
}

TEST_F(RaceOrganizationTest, MoveStartNumber) {
    struct Case {
        int from, to;
        std::vector<int> numbers;
    } cases[] = {
        {0, 5, {5, 0, 1, 2, 3, 4}}, {0, 9, {5, 0, 1, 2, 3, 4}}, {4, 1, {0, 2, 3, 4, 1, 5}},
        {2, 2, {0, 1, 2, 3, 4, 5}}, {3, -4, {1, 2, 3, 0, 4, 5}},
    };
    for (const Case& c : cases) {
        RaceOrganization o;
        o.setEntries(new RaceEntryPS2());
        for (int i = 0; i < 6; ++i) o.entries->add(new RaceEntryCar());
        o.numberEntries();
        o.moveStartNumber(c.from, c.to);
        EXPECT_EQ(startNumbers(o), c.numbers) << c.from << " -> " << c.to;
    }
}

class RaceStartTest : public RaceOrganizationTest {
protected:
    // Steps until event type is posted; the step number (1-based), or 0 within the limit.
    int stepsUntil(RaceOrganization& o, int type, int limit) {
        for (int n = 1; n <= limit; ++n) {
            o.step();
            if (o.eventCount(type)) return n;
            o.afterStep();
        }
        return 0;
    }
    std::unique_ptr<RaceOrganization> started(int style, int countdown, int timeLimit) {
        row.startStyle = static_cast<int8_t>(style);
        row.countdown = static_cast<uint8_t>(countdown);
        addEvent();
        auto o = std::make_unique<RaceOrganization>();
        o->setRaceDataBase(new RaceDataBase());
        o->setEvent(kEvent);
        o->timeLimitSeconds = timeLimit;
        o->reset();
        return o;
    }
};

TEST_F(RaceStartTest, StartStyleOneCountsDownFourSeconds) {
    auto o = started(1, 0, 0);
    o->step();
    intptr_t music = 0;
    EXPECT_EQ(o->eventCount(2), 1);
    ASSERT_EQ(o->takeEvent(20, &music), 1);
    EXPECT_EQ(music, 27);
    EXPECT_EQ(o->countdownSeconds, 4);
    EXPECT_EQ(stepsUntil(*o, 4, 1000), 239);  // the 240th step counting the first
}

TEST_F(RaceStartTest, StartStylesPostTheirEvents) {
    struct Case {
        int style, countdown;
        int countdownEvents;
        intptr_t music;  // 0: none
        int shown;
    } cases[] = {{0, 0, 0, 0, 0}, {0, 3, 1, 0, 3}, {2, 0, 1, 18, 10}, {-1, 5, 0, 20, 0}, {3, 5, 0, 0, 0}};
    for (const Case& c : cases) {
        raceDoubles().events.clear();
        auto o = started(c.style, c.countdown, 0);
        o->step();
        EXPECT_EQ(o->eventCount(2), c.countdownEvents) << c.style;
        intptr_t music = 0;
        EXPECT_EQ(o->takeEvent(20, &music), c.music ? 1 : 0) << c.style;
        EXPECT_EQ(music, c.music) << c.style;
        EXPECT_EQ(o->countdownSeconds, c.shown) << c.style;
        for (int i = 0; i < 700; ++i) o->step();
        EXPECT_EQ(o->eventCount(4), c.countdownEvents) << c.style;  // style 0 without countdown: the conductor posts it
    }
}

TEST_F(RaceStartTest, TimeLimitRunsOutAfterTheCountdownUnlessStopped) {
    auto o = started(3, 0, 30);
    EXPECT_EQ(o->timeLimitActive, 1);
    // No countdown: the start step already counts down the time limit.
    EXPECT_EQ(stepsUntil(*o, 7, 5000), 1800);
    EXPECT_EQ(o->timeLimitActive, 0);

    raceDoubles().events.clear();
    auto stopped = started(1, 0, 30);
    for (int i = 0; i < 300; ++i) {
        stopped->step();
        stopped->afterStep();
    }
    stopped->postEvent(8, 0, 0);
    stopped->afterStep();
    EXPECT_EQ(stopped->timeLimitActive, 0);
    EXPECT_EQ(stepsUntil(*stopped, 7, 3000), 0);
}

TEST_F(RaceStartTest, AfterStepTakesLapRecordEvents) {
    auto o = started(3, 0, 0);
    o->postEvent(13, 2, 0);
    o->afterStep();
    EXPECT_EQ(o->playerLapRecorded, 0);
    o->postEvent(13, 3, 0);
    o->postEvent(13, 0, 0);
    o->afterStep();
    EXPECT_EQ(o->playerLapRecorded, 1);
    EXPECT_EQ(o->eventCount(13), 0);
    o->afterStep();
    EXPECT_EQ(o->playerLapRecorded, 0);
}

TEST(RaceEntryListTest, EqualPositionsKeepIndexOrder) {
    RaceEntryPS2 list;
    std::vector<std::unique_ptr<dynamics::CarDynamics>> cars;
    const int positions[] = {2, 0, 2, 1};
    for (int p : positions) {
        cars.push_back(std::make_unique<dynamics::CarDynamics>());
        cars.back()->racePosition = static_cast<uint8_t>(p);
        RaceEntryCar* e = new RaceEntryCar();
        e->dynamics = cars.back().get();
        list.add(e);
    }
    list.sortByPosition();
    std::vector<int> order;
    for (RaceEntryCar* e = list.positionFirst; e; e = e->behindCar) order.push_back(e->index);
    EXPECT_EQ(order, (std::vector<int>{1, 3, 0, 2}));
    EXPECT_EQ(list.positionLast->index, 2);
    EXPECT_EQ(list.positionLast->aheadCar->index, 0);
}

// The drawing passes order the cars from the camera's eye, which is in the drawing frame: a car's
// ground-plane (x, y, z) with z up is drawn at (x, z, -y). With the eye 1 m up, a car 1 m up
// the z axis is under the eye and a car 1 m along y is 1.41 m away.
TEST(RaceEntryListTest, DistanceOrderFromAnEyeInTheDrawingFrame) {
    RaceEntryPS2 list;
    std::vector<std::unique_ptr<dynamics::CarDynamics>> cars;
    const float positions[3][3] = {{0, 1, 0}, {0, 0, 1}, {3, 0, 0}};
    for (const auto& p : positions) {
        cars.push_back(std::make_unique<dynamics::CarDynamics>());
        for (int i = 0; i < 3; ++i) cars.back()->position[i] = p[i];
        RaceEntryCar* e = new RaceEntryCar();
        e->dynamics = cars.back().get();
        list.add(e);
    }
    list.sortByDistance(0.0f, 1.0f, 0.0f);
    std::vector<int> order;
    for (RaceEntryCar* e = list.nearestFirst; e; e = e->fartherCar) order.push_back(e->index);
    EXPECT_EQ(order, (std::vector<int>{1, 0, 2}));
    EXPECT_NEAR(list.at(0)->distance, 1.4142136f, 1e-5f);
    EXPECT_NEAR(list.at(1)->distance, 0.0f, 1e-6f);
    EXPECT_NEAR(list.at(2)->distance, 3.1622777f, 1e-5f);
    EXPECT_EQ(list.nearestLast->index, 2);
    EXPECT_EQ(list.nearestLast->nearerCar->index, 0);
    // Ground-plane +y is drawn towards -z: the car 1 m along y is 2 m from an eye at z = +1.
    list.sortByDistance(0.0f, 0.0f, 1.0f);
    EXPECT_NEAR(list.at(0)->distance, 2.0f, 1e-5f);
}

TEST(RaceEntryListTest, LapRecordsAgainstTheRaceBest) {
    RaceOrganization o;
    o.setEntries(new RaceEntryPS2());
    o.entries->add(new RaceEntryCar());
    EXPECT_EQ(o.recordSplit(0, 0, 20000), 359999999);
    EXPECT_EQ(o.recordLap(0, 61000, 1), 359999999);  // the race had no best lap
    EXPECT_EQ(o.bestTimes.lap(), 61000u);
    EXPECT_EQ(o.bestTimes.times[0], 20000u);
    EXPECT_EQ(o.recordSplit(0, 0, 19000), -1000);
    EXPECT_EQ(o.recordLap(0, 63000, 1), 2000);
    EXPECT_EQ(o.bestTimes.lap(), 61000u);
    EXPECT_EQ(o.entry(0)->bestSplits.lap(), 61000u);
}

TEST(RaceEntryListTest, GhostOfThePlayersCar) {
    raceDoubles().reset();
    RaceOrganization o;
    EXPECT_EQ(o.setupGhost(0, 0), nullptr);  // no entries
    o.setEntries(new RaceEntryPS2());
    o.entries->add(new RaceEntryCar());
    o.entry(0)->information.carCode = 42;
    o.entry(0)->startNumber = 0;

    raceDoubles().ghostOn = false;
    EXPECT_EQ(o.setupGhost(0, 1), nullptr);  // live with the option off
    o.raceMode = 1;
    raceDoubles().ghostOn = true;
    EXPECT_EQ(o.setupGhost(0, 1), nullptr);  // live in a played-back race
    EXPECT_EQ(o.entryCount(), 1);

    o.raceMode = 0;
    o.saveGhost = 1;
    RaceEntryCar* ghost = o.setupGhost(0, 1);
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(o.entryCount(), 2);
    EXPECT_EQ(ghost->index, 1);
    EXPECT_EQ(ghost->information.carCode, 42u);
    EXPECT_EQ(ghost->information.inputId, 1);
    EXPECT_EQ(ghost->modelReady, 0);
    EXPECT_EQ(o.saveGhost, 0);

    RaceEntryCar* loaded = o.setupGhost(2, 0);  // a ghost from a save keeps what it was given
    EXPECT_EQ(loaded, ghost);
    EXPECT_EQ(o.entryCount(), 2);
    raceDoubles().reset();
}

}  // namespace
