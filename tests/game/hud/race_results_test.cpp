// The result screen and the race's result board over a made-up "result1" page: the bars'
// value texts, their timing and their slide under the bar above, the player's colour, and the
// board's order by race position, its disqualifications, "Running..." rows and end request.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <string>

#include "console_images.h"
#include "game/carmodel/car_icon.h"
#include "game/database/car_database.h"
#include "game/database/message_tables.h"
#include "game/database/name_code.h"
#include "game/database/region_units.h"
#include "game/hud/results/race_results.h"
#include "game/gl/screen_buffers.h"
#include "game/menu/framework/item.h"
#include "game/menu/framework/menu_object.h"
#include "game/race/conductor/dynamics_conductor.h"
#include "game/race/setup/race_input.h"
#include "game/race/setup/race_organization.h"
#include "demo_result.h"
#include "hud_frame_fixture.h"
#include "race_pause_fixture.h"
#include "support/log_capture.h"

namespace {

// Title at bottom 400 (30 high), rank bars 24 high, the closing bar 20 high; the player's
// colour (255, 128, 0, 255) and the others' (0, 255, 0, 255).
const char* kResultPage =
    "page result\n"
    "layer defaultLayer\nlayer result_title\nlayer rank_bar\nlayer term_bar\n"
    "layer hidden\n"
    "plain b_title_result 0 400 640 30 1 colour=203060FF\n"
    "plain b_title_point 0 400 640 30 1 colour=203060FF\n"
    "plain b_title_total_point 0 400 640 30 1 colour=203060FF\n"
    "plain b_bar 0 300 640 24 1 colour=203060FF\n"
    "plain t_rank 10 300 40 24 2 text=0\n"
    "plain t_car_name 60 300 300 24 2 text=-\n"
    "plain t_time 400 300 200 24 2 text=-\n"
    "plain i_car_pict 370 300 52 24 2\n"
    "plain b_term 0 200 640 20 1 colour=203060FF\n"
    "plain color_mine 0 0 8 8 0 colour=FF8000FF\n"
    "plain color_others 0 0 8 8 0 colour=00FF00FF\n";

constexpr float kTitleY = 448 - (400 + 15);

class ResultScreenTest : public testing::Test {
protected:
    void SetUp() override {
        gameHeapInit();
        RaceMenuFiles::addPage("menu/US/result1.pmb", kResultPage);
    }
    RaceMenuFiles files;
};

TEST_F(ResultScreenTest, BarValuesOfTimesLapsAndPoints) {
    struct Case {
        const char* what;
        int kind;  // 0 race, 1 time-limited, 2 points earned, 3 total points
        int bar;
        uint32_t time;
        int laps;
        const char* expected;
    };
    // The leader: 1'23.456 over 3 laps.
    const Case cases[] = {
        {"winner's time after a blank", 0, 0, 83456, 3, " 1'23.456"},
        {"same lap: the gap", 0, 1, 84690, 3, "+0'01.234"},
        {"one lap down", 0, 2, 90000, 2, "+1lap"},
        {"two laps down", 0, 3, 90000, 1, "+2laps"},
        {"time-limited winner: laps", 1, 0, 83456, 3, " 3laps"},
        {"time-limited same lap: gap", 1, 1, 85456, 3, "+0'02.000"},
        {"time-limited lap down: its laps", 1, 2, 90000, 1, " 1lap"},
        {"points earned", 2, 0, 10, 0, "+10pts"},
        {"one point earned", 2, 1, 1, 0, "+1pt"},
        {"two points earned", 2, 2, 2, 0, "+2pts"},
        {"total points", 3, 0, 16, 0, " 16pts"},
    };
    for (const Case& c : cases) {
        char out[64];
        if (c.kind == 0) resultTimeText(out, sizeof out, c.bar, c.time, c.laps, 83456, 3);
        else if (c.kind == 1) resultTimeLimitedText(out, sizeof out, c.bar, c.time, c.laps, 83456, 3);
        else resultPointsText(out, sizeof out, c.kind - 1, int(c.time));
        EXPECT_STREQ(out, c.expected) << c.what;
    }

    // Through the screen: bar 0 sets the leader; values only for the board type's bars in use.
    RaceResultMenu screen;
    screen.reset(3, 0, 5.0f);
    screen.setBarTime(0, 83456, 3);
    screen.setBarTime(1, 84690, 3);
    screen.setBarTime(3, 1, 3);
    EXPECT_STREQ(screen.barValue(0), " 1'23.456");
    EXPECT_STREQ(screen.barValue(1), "+0'01.234");
    EXPECT_STREQ(screen.barValue(2), "Running...");
    EXPECT_STREQ(screen.barValue(3), "") << "a bar beyond the cars is not filled";
    screen.setBarPoints(1, 4);
    EXPECT_STREQ(screen.barValue(1), "+0'01.234") << "no points on a race result";
    screen.setBarDisqualified(2);
    EXPECT_STREQ(screen.barValue(2), "Disqualified");
    screen.setBarName(0, "CAR", "TYPE R");
    screen.setBarName(1, "CAR", nullptr);
    screen.setBarName(7, "CAR", "X");
    EXPECT_STREQ(screen.barName(0), "CAR TYPE R");
    EXPECT_STREQ(screen.barName(1), "CAR");
    // A race run against the clock: the leader's laps, the gap on the same lap, a lapped car's laps.
    screen.reset(3, 0, 5.0f);
    screen.setBarTimeLimited(0, 83456, 3);
    screen.setBarTimeLimited(1, 85456, 3);
    screen.setBarTimeLimited(2, 90000, 1);
    screen.setBarTimeLimited(3, 1, 3);
    EXPECT_STREQ(screen.barValue(0), " 3laps");
    EXPECT_STREQ(screen.barValue(1), "+0'02.000");
    EXPECT_STREQ(screen.barValue(2), " 1lap");
    EXPECT_STREQ(screen.barValue(3), "") << "a bar beyond the cars is not filled";
    screen.reset(3, 1, 0.0f);
    screen.setBarTimeLimited(0, 83456, 3);
    EXPECT_STREQ(screen.barValue(0), "Running...") << "no laps on a points board";
    screen.reset(3, 1, 0.0f);
    screen.setBarPoints(0, 6);
    screen.setBarTime(1, 1000, 3);
    EXPECT_STREQ(screen.barValue(0), "+6pts");
    EXPECT_STREQ(screen.barValue(1), "Running...") << "no times on a points board";
}

TEST_F(ResultScreenTest, TheTitleOfTheBoardTypeAndTheRankNumbers) {
    RaceResultMenu screen;
    for (int type = 0; type < 4; ++type) {
        screen.reset(6, type, 0.0f);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(screen.titleBar.titles[i]->enabled, i == type ? 1 : 0) << type << " " << i;
    }
    for (int i = 0; i < RaceResultMenu::kRankBars; ++i)
        EXPECT_EQ(std::string(screen.rankBars[i].rank->shownText()), std::to_string(i + 1));
}

TEST_F(ResultScreenTest, TheScreenIsDoneASecondAfterTheClosingBar) {
    RaceResultMenu screen;
    screen.reset(8, 0, 5.0f);
    EXPECT_EQ(screen.barCount, 6) << "eight cars use six bars";
    EXPECT_FLOAT_EQ(screen.rankBars[0].appearTime, 6.0f);
    EXPECT_FLOAT_EQ(screen.rankBars[1].appearTime, 6.12f);
    EXPECT_FLOAT_EQ(screen.termBar.appearTime, 6.72f);
    screen.show();
    int frames = 0;
    while (!screen.isDone() && frames < 1000) {
        screen.update();
        ++frames;
    }
    // 7.72 s: the frame after 463.2 frames.
    EXPECT_EQ(frames, 464);
    screen.fadeOut(0.5f);
    EXPECT_FALSE(screen.isDone());
    for (int i = 0; i < 31; ++i) screen.update();
    EXPECT_TRUE(screen.isDone()) << "a fade-out of 0.5 s";
}

TEST_F(ResultScreenTest, BarsFadeInAsTheyAppearAndOutTogether) {
    RaceResultMenu screen;
    screen.reset(1, 0, 0.0f);
    screen.show();
    kzqx_menu::Item* bar = screen.rankBars[0].cursor;
    ASSERT_NE(bar, nullptr);
    EXPECT_FLOAT_EQ(bar->alpha, 0.0f) << "hidden until it appears";
    for (int i = 0; i < 60 + 12; ++i) screen.update();
    // 2.5 a second from 1.0 s on: 0.4 s to full.
    EXPECT_GT(bar->alpha, 0.2f);
    EXPECT_LT(bar->alpha, 0.8f);
    for (int i = 0; i < 60; ++i) screen.update();
    EXPECT_FLOAT_EQ(bar->alpha, 1.0f);
    screen.fadeOut(0.5f);
    for (int i = 0; i < 15; ++i) screen.update();
    EXPECT_NEAR(bar->alpha, 0.5f, 0.05f) << "2 a second down";
    for (int i = 0; i < 20; ++i) screen.update();
    EXPECT_FLOAT_EQ(bar->alpha, 0.0f);
}

TEST_F(ResultScreenTest, BarsSlideUnderTheBarAboveToTheirPlaces) {
    RaceResultMenu screen;
    screen.reset(2, 0, 0.0f);
    screen.show();
    ASSERT_FLOAT_EQ(screen.titleBar.barY(), kTitleY);
    EXPECT_FLOAT_EQ(screen.rankBars[0].barY(), -1000.0f) << "a bar waits far above the screen";
    // Bar 0 follows from 1.0 s on: it starts at the title's y and closes 19 % a frame on its
    // place half the two heights below the title.
    for (int i = 0; i < 61; ++i) screen.update();
    const float rest0 = kTitleY + (30 + 24) / 2.0f;
    EXPECT_FLOAT_EQ(screen.rankBars[0].barY(), kTitleY + (rest0 - kTitleY) * 0.19f);
    screen.update();
    const float d = (rest0 - kTitleY) * 0.19f;
    EXPECT_NEAR(screen.rankBars[0].barY(), kTitleY + d + ((30 + 24) / 2.0f - d) * 0.19f, 1e-3);
    for (int i = 0; i < 600; ++i) screen.update();
    EXPECT_NEAR(screen.rankBars[0].barY(), rest0, 0.01);
    EXPECT_NEAR(screen.rankBars[1].barY(), rest0 + 24, 0.01);
    EXPECT_NEAR(screen.termBar.barY(), rest0 + 24 + (24 + 20) / 2.0f, 0.01);
}

TEST_F(ResultScreenTest, ThePlayersBarTakesThePagesColour) {
    RaceResultMenu screen;
    screen.reset(4, 0, 0.0f);
    const uint32_t mine = kzqx_menu::Colour::pack(1.0f, 128 / 255.0f, 0.0f, 0.5f);
    const uint32_t others = kzqx_menu::Colour::pack(0.0f, 1.0f, 0.0f, 0.5f);
    ASSERT_NE(screen.rankBars[2].carName, nullptr);
    EXPECT_EQ(screen.rankBars[2].carName->textColour, others);
    screen.highlightBar(2);
    EXPECT_EQ(screen.rankBars[2].carName->textColour, mine);
    EXPECT_EQ(screen.rankBars[2].time->textColour, mine);
    screen.highlightBar(1);
    EXPECT_EQ(screen.rankBars[2].time->textColour, others) << "the old bar goes back";
    EXPECT_EQ(screen.rankBars[1].time->textColour, mine);
    screen.highlightBar(4);
    EXPECT_EQ(screen.highlighted, 1) << "a bar beyond the cars is ignored";
}

TEST_F(ResultScreenTest, TheDemoDataPageStacksItsBars) {
    RaceMenuFiles::addPage("menu/US/result1.pmb", kDemoResultPmb);
    RaceResultMenu screen;
    screen.reset(3, 0, 0.0f);
    ASSERT_EQ(screen.loaded, 1);
    screen.show();
    for (int i = 0; i < 600; ++i) screen.update();
    // Its title 30 high at bottom 380, bars 26 high, the closing bar 12 high.
    const float title = 448 - (380 + 15);
    EXPECT_FLOAT_EQ(screen.titleBar.barY(), title);
    EXPECT_NEAR(screen.rankBars[0].barY(), title + 28, 0.01);
    EXPECT_NEAR(screen.rankBars[2].barY(), title + 28 + 2 * 26, 0.01);
    EXPECT_NEAR(screen.termBar.barY(), title + 28 + 2 * 26 + 19, 0.01);
    EXPECT_NE(screen.colourMine[0], 0.502f) << "the page's colours are read";
    EXPECT_NE(screen.colourMine[2], screen.colourOthers[2]);
}

// The board over a made-up live race of n cars, the player entry 0.
class ResultBoardTest : public ResultScreenTest {
protected:
    void SetUp() override {
        ResultScreenTest::SetUp();
        organization.setEntries(new RaceEntryPS2());
        for (int i = 0; i < 6; ++i) {
            organization.entries->add(new RaceEntryCar());
            organization.entry(i)->dynamics = &conductor.car(i);
        }
        board.playerCar = 0;
        board.start(&organization, 0);
    }
    // Another board takes the ticks, started over the race with n cars.
    void use(ResultArcade& other, int cars) {
        for (int i = organization.entryCount(); i < cars; ++i) {
            organization.entries->add(new RaceEntryCar());
            organization.entry(i)->dynamics = &conductor.car(i);
        }
        other.playerCar = 0;
        other.start(&organization, 0);
        ticked = &other;
    }
    // Ticks until the race's end request, at most limit ticks; the ticks it took.
    int ticksToEnd(int limit, uint32_t pressed = 0) {
        int n = 0;
        while (organization.eventCount(1) == 0 && n < limit) {
            tick(pressed);
            ++n;
        }
        return n;
    }
    // Car i finishes in a position after laps of the given time.
    void finish(int car, int position, uint32_t lapTime, int laps = 3) {
        conductor.car(car).racePosition = uint8_t(position);
        for (int k = 0; k < laps; ++k) organization.entry(car)->lapTimes.add(lapTime);
        organization.postEvent(5, car, 2);
    }
    void tick(uint32_t pressed = 0) {
        input.beginFrame();
        input.heldButtons = 0;
        input.beginFrame();
        input.heldButtons = pressed;
        ticked->tick(&organization, &input);
        organization.queue.tick();
    }

    RaceOrganization organization;
    DynamicsConductor conductor;
    ResultArcade board;
    ResultArcade* ticked = &board;
    RaceInput input;
};

TEST_F(ResultBoardTest, BarsInRacePositionOrderAndRunningCars) {
    const int positions[6] = {2, 3, 4, 1, 5, 6};
    for (int i = 0; i < 6; ++i) conductor.car(i).racePosition = uint8_t(positions[i]);
    LogCapture log;
    const char* shownLine = "menus: result board: the player finished, the result screen plays in";
    finish(3, 1, 30000);
    tick();
    EXPECT_FALSE(board.screen.shown) << "not shown before the player finishes";
    EXPECT_FALSE(log.contains(shownLine));
    EXPECT_STREQ(board.screen.barValue(0), " 1'30.000");
    finish(0, 2, 30500);
    tick();
    EXPECT_TRUE(board.screen.shown);
    EXPECT_TRUE(log.contains(shownLine)) << log.text();
    EXPECT_STREQ(board.screen.barValue(1), "+0'01.500");
    EXPECT_EQ(board.screen.highlighted, 1) << "the player's bar";
    EXPECT_STREQ(board.screen.barValue(2), "Running...");
    // A car finishing in the same tick as its event is seen once.
    tick();
    EXPECT_STREQ(board.screen.barValue(1), "+0'01.500");
    finish(1, 3, 31000, 2);
    tick();
    EXPECT_STREQ(board.screen.barValue(2), "+1lap");
}

// Each bar shows the icon of its car from the race's icons (by car id): the finished cars' and,
// once the player is in, the running cars' in race order; a race without icons shows none.
TEST_F(ResultBoardTest, EachBarShowsTheIconOfItsCar) {
    static CarIconBuffer icons[32];
    const int positions[6] = {2, 3, 4, 1, 5, 6};
    for (int i = 0; i < 6; ++i) conductor.car(i).racePosition = uint8_t(positions[i]);
    finish(3, 1, 30000);
    tick();
    EXPECT_EQ(board.screen.rankBars[0].carIcon->icon, nullptr) << "no icons given";
    ResultArcade withIcons;
    withIcons.screen.carIcons = icons;
    use(withIcons, 6);
    finish(3, 1, 30000);
    tick();
    ASSERT_NE(withIcons.screen.rankBars[0].carIcon, nullptr);
    EXPECT_EQ(withIcons.screen.rankBars[0].carIcon->icon, icons[3].pixels);
    EXPECT_EQ(withIcons.screen.rankBars[1].carIcon->icon, nullptr) << "the player has not finished";
    finish(0, 2, 30500);
    tick();
    const int carOfBar[6] = {3, 0, 1, 2, 4, 5};
    for (int bar = 0; bar < 6; ++bar) EXPECT_EQ(withIcons.screen.rankBars[bar].carIcon->icon, icons[carOfBar[bar]].pixels) << bar;
    withIcons.screen.setBarIcon(0, 32);
    EXPECT_EQ(withIcons.screen.rankBars[0].carIcon->icon, icons[3].pixels) << "a car id past 31 is ignored";
}

TEST_F(ResultBoardTest, CarsStillRacingAreNamedOnceThePlayerHasFinished) {
    // A made-up car table with one car, named "Skyline GT-R" in the US columns.
    fixtures::Record gtr(264);
    gtr.u64(0, nameToCode("gtr")).u16(228, 1).u16(230, 2);
    const std::string database = fixtures::paramdb_with({{30, fixtures::table_block(2087, 30, 264, {gtr})}});
    const std::string texts = fixtures::string_file({"", "Skyline", "GT-R"});
    globalCarDataBase.paramdb = reinterpret_cast<const uint8_t*>(database.data());
    globalCarDataBase.paramunistr = reinterpret_cast<const uint8_t*>(texts.data());
    const int32_t region = regionSetting.value;
    regionSetting.value = 1;
    organization.entry(4)->information.carCode = nameToCode("gtr");
    for (int i = 0; i < 6; ++i) conductor.car(i).racePosition = uint8_t(i + 1);
    tick();
    EXPECT_STREQ(board.screen.barName(4), "") << "nothing before the player has finished";
    finish(0, 1, 30000);
    tick();
    EXPECT_STREQ(board.screen.barName(4), "Skyline GT-R");
    EXPECT_STREQ(board.screen.barValue(4), "Running...");
    globalCarDataBase.paramdb = nullptr;
    globalCarDataBase.paramunistr = nullptr;
    regionSetting.value = region;
}

TEST_F(ResultBoardTest, DisqualifiedCarsFillTheLastBarsUpward) {
    organization.postEvent(24, 0, 0);
    tick();
    EXPECT_STREQ(board.screen.barValue(5), "Disqualified") << "the player's car too";
    // The disqualified player's car crossing the line shows the board, not its time.
    for (int i = 0; i < 6; ++i) conductor.car(i).racePosition = uint8_t(i == 0 ? 6 : i);
    finish(0, 6, 30000);
    tick();
    EXPECT_TRUE(board.screen.shown);
    EXPECT_STREQ(board.screen.barValue(5), "Disqualified");
    for (int i = 0; i < 6; ++i) conductor.car(i).racePosition = 0;
    board.start(&organization, 0);
    organization.queue.clear();
    organization.postEvent(24, 4, 0);
    tick();
    organization.postEvent(24, 2, 0);
    organization.postEvent(24, 40, 0);
    tick();
    EXPECT_EQ(board.disqualifiedCount, 2) << "a car id outside 0..31 is ignored";
    EXPECT_STREQ(board.screen.barValue(5), "Disqualified");
    EXPECT_STREQ(board.screen.barValue(4), "Disqualified");
    // A disqualified car's time is never shown.
    conductor.car(2).racePosition = 6;
    finish(2, 6, 30000);
    tick();
    EXPECT_STREQ(board.screen.barValue(5), "Disqualified");
}

TEST_F(ResultBoardTest, TheRaceEndsOnDecideOnceTheScreenIsDoneOr15SecondsAfterTheLastCar) {
    for (int i = 0; i < 6; ++i) finish(i, i + 1, 30000 + i);
    tick();
    ASSERT_TRUE(board.allFinished);
    // 7.72 s until the screen is done (shown at the first tick): decide is not taken before.
    for (int i = 0; i < 462; ++i) tick(0x40);
    EXPECT_EQ(organization.eventCount(1), 0);
    tick(0x40);
    EXPECT_EQ(organization.eventCount(1), 1) << "decide once the screen is done";

    board.start(&organization, 0);
    organization.queue.clear();
    for (int i = 0; i < 6; ++i) finish(i, i + 1, 30000);
    int frames = 0;
    while (organization.eventCount(1) == 0 && frames < 2000) {
        tick();
        ++frames;
    }
    EXPECT_NEAR(frames, 464 + 15 * 60, 2) << "15 s after the screen is done";
}

TEST_F(ResultBoardTest, EveryCarMustFinishForTheLastCountdown) {
    for (int i = 1; i < 6; ++i) finish(i, i, 30000);
    tick();
    EXPECT_FALSE(board.allFinished) << "the player's car is still racing";
    finish(0, 6, 40000);
    tick();
    EXPECT_TRUE(board.allFinished);
}

// The screen plays in for 7.72 s once shown (six bars from 5 s): 464 ticks.
constexpr int kScreenTicks = 464;

// A championship race: the race's result for 10 s once every car is in, then the points of
// the places (10, 6, 4, 3, 2, 1), then the totals with the points before the race, highest first
// and equal totals in the race's order; the player's bar highlighted on each page.
TEST_F(ResultBoardTest, AChampionshipShowsTheRacePointsAndTotals) {
    ResultChampionship championship;
    use(championship, 6);
    const int before[6] = {5, 12, 0, 3, 9, 0};
    const int position[6] = {2, 3, 4, 1, 5, 6};
    for (int i = 0; i < 6; ++i) organization.entry(i)->championshipPoints = before[i];
    for (int i = 0; i < 6; ++i) finish(i, position[i], 30000 + 100 * position[i]);
    tick();
    EXPECT_EQ(championship.screen.boardType, 0);
    EXPECT_EQ(championship.screen.highlighted, 1) << "the player came 2nd";
    // The result page plays in (7.72 s), stays 10 s, and fades out over half a second.
    int ticks = 1;
    while (championship.screen.boardType == 0 && ticks < 3000) {
        tick();
        ++ticks;
    }
    EXPECT_NEAR(ticks, kScreenTicks + 600 + 30, 3);
    const std::vector<std::string> points = {"+10pts", "+6pts", "+4pts", "+3pts", "+2pts", "+1pt"};
    for (int bar = 0; bar < 6; ++bar) EXPECT_EQ(championship.screen.barValue(bar), points[bar]) << bar;
    EXPECT_EQ(championship.screen.highlighted, 1);
    EXPECT_EQ(organization.eventCount(1), 0);
    // Decide once the points have played in: the totals. 16 (car 1), 13 (car 3), 11 (car 0,
    // 2nd in the race) before 11 (car 4, 5th), 3, 1.
    while (championship.screen.boardType == 1 && ticks < 6000) {
        tick(0x40);
        ++ticks;
    }
    const std::vector<std::string> totals = {" 16pts", " 13pts", " 11pts", " 11pts", " 3pts", " 1pt"};
    for (int bar = 0; bar < 6; ++bar) EXPECT_EQ(championship.screen.barValue(bar), totals[bar]) << bar;
    EXPECT_EQ(championship.screen.highlighted, 2) << "the player before the car of the same total";
    EXPECT_EQ(organization.eventCount(1), 0);
    // The totals play in (2.72 s from a start time of 0: 1 + 6 x 0.12 + 1) and stay 15 s.
    EXPECT_NEAR(ticksToEnd(3000), 164 + 900, 3);
}

TEST_F(ResultBoardTest, AChampionshipsPagesWaitForEveryCar) {
    ResultChampionship championship;
    use(championship, 6);
    for (int i = 0; i < 5; ++i) finish(i, i + 1, 30000);
    for (int i = 0; i < 3000; ++i) tick();
    EXPECT_EQ(championship.screen.boardType, 0) << "a car is still racing: the result stays";
    tick(0x40);
    tick();
    tick();
    EXPECT_EQ(championship.stage, 1) << "decide goes on";
}

// Decide is the accelerator: a player driving with it held, alone or with others still racing,
// neither turns the championship's pages nor ends the race before his own finish. Once in, the
// pages wait for the screen to play in (one bar from 5 s: 7.12 s) before decide turns them.
TEST_F(ResultBoardTest, AChampionshipWaitsForThePlayersFinishWhateverIsPressed) {
    for (int cars : {1, 6}) {
        SCOPED_TRACE(cars);
        RaceOrganization alone;
        alone.setEntries(new RaceEntryPS2());
        for (int i = 0; i < cars; ++i) {
            alone.entries->add(new RaceEntryCar());
            alone.entry(i)->dynamics = &conductor.car(i);
            conductor.car(i).racePosition = uint8_t(i + 1);
        }
        ResultChampionship championship;
        championship.playerCar = 0;
        championship.start(&alone, 0);
        auto tickHeld = [&] {
            input.beginFrame();
            input.heldButtons = 0;
            input.beginFrame();
            input.heldButtons = 0x40;
            championship.tick(&alone, &input);
            alone.queue.tick();
        };
        // Two minutes of racing, the other cars finishing along the way.
        for (int i = 0; i < 120 * 60; ++i) {
            if (i == 600 && cars > 1)
                for (int car = 1; car < cars; ++car) alone.postEvent(5, car, 2);
            tickHeld();
        }
        EXPECT_FALSE(championship.screen.shown);
        EXPECT_EQ(championship.stage, 0);
        EXPECT_EQ(alone.eventCount(1), 0) << "no end request before the player's finish";
        alone.entry(0)->lapTimes.add(30000);
        alone.postEvent(5, 0, 2);
        tickHeld();
        EXPECT_TRUE(championship.screen.shown);
        int ticks = 1;
        while (championship.stage == 0 && ticks < 3000) {
            tickHeld();
            ++ticks;
        }
        EXPECT_NEAR(ticks, (7.0 + 0.12 * cars) * 60, 2) << "the result page plays in first";
    }
}

TEST_F(ResultBoardTest, ATwoPlayerBattleShowsAtTheFirstFinishAndEndsOnItsOwn) {
    Result2PBattle battle;
    use(battle, 6);
    EXPECT_EQ(battle.playerCar, -1);
    for (int i = 0; i < 6; ++i) conductor.car(i).racePosition = uint8_t(i + 1);
    finish(1, 1, 30000);
    tick();
    EXPECT_TRUE(battle.screen.shown) << "either player's finish shows the board";
    EXPECT_EQ(battle.screen.highlighted, -1) << "no bar is the player's";
    finish(0, 2, 30500);
    tick();
    EXPECT_EQ(battle.screen.highlighted, -1);
    // Decide is ignored; the race ends 15 s after the screen is done, with cars still racing.
    EXPECT_NEAR(ticksToEnd(3000, 0x40) + 2, kScreenTicks + 15 * 60, 2);
}

TEST_F(ResultBoardTest, ALinkBattleShowsTwentySecondsAfterAllButTwoCarsAreIn) {
    ResultLinkBattle battle;
    use(battle, 8);
    for (int i = 0; i < 8; ++i) conductor.car(i).racePosition = uint8_t(i + 1);
    // Six cars in: the player's car 0 and one other still racing, no count yet.
    for (int car = 2; car < 8; ++car) finish(car, car - 1, 30000 + car);
    tick();
    EXPECT_EQ(battle.nearEnd, 0) << "six finished of eight";
    for (int i = 0; i < 600; ++i) tick();
    EXPECT_FALSE(battle.screen.shown);
    // The seventh car starts the 20 s.
    finish(1, 7, 40000);
    tick();
    EXPECT_EQ(battle.nearEnd, 1);
    for (int i = 1; i < 20 * 60 - 3; ++i) tick(0x40);
    EXPECT_FALSE(battle.screen.shown) << "just under 20 s";
    for (int i = 0; i < 6; ++i) tick(0x40);
    EXPECT_TRUE(battle.screen.shown) << "shown while the player is still racing";
    EXPECT_EQ(battle.finished, 1);
    EXPECT_EQ(organization.eventCount(1), 0) << "decide does not end the race";
    // The end: 20 s after the screen has played in.
    EXPECT_NEAR(ticksToEnd(4000, 0x40) + 3, kScreenTicks + 20 * 60, 3);
}

TEST_F(ResultBoardTest, ALinkBattleWhoseCarsAllFinishEndsTwentySecondsAfterTheScreen) {
    ResultLinkBattle battle;
    use(battle, 6);
    for (int i = 0; i < 6; ++i) finish(i, i + 1, 30000 + i);
    tick();
    ASSERT_TRUE(battle.allFinished);
    EXPECT_EQ(battle.screen.highlighted, 0) << "the player's bar";
    EXPECT_NEAR(ticksToEnd(4000, 0x40) + 1, kScreenTicks + 20 * 60, 2);
}

TEST_F(ResultBoardTest, AReplayNeverShowsNorEnds) {
    LogCapture log;
    board.start(&organization, 1);
    for (int i = 0; i < 6; ++i) finish(i, i + 1, 30000);
    for (int i = 0; i < 2000; ++i) tick(0x40);
    EXPECT_FALSE(board.screen.shown);
    EXPECT_EQ(organization.eventCount(1), 0);
    EXPECT_FALSE(log.contains("menus: result board: the player finished")) << log.text();
}

// The board as drawn: the title at once, then one rank bar every 0.12 s from a second on, each
// with its rank and its value; nothing before the screen is shown.
class ResultScreenDrawTest : public HudFrameTest {
protected:
    void SetUp() override {
        HudFrameTest::SetUp();
        RaceMenuFiles::addPage("menu/US/result1.pmb", kResultPage);
    }
    // The texts a player sees (an emptied name draws no glyph).
    std::vector<std::string> drawn(RaceResultMenu& screen) {
        clearRuns();
        screen.draw(nullptr);
        std::vector<std::string> out;
        for (const std::string& t : texts())
            if (!t.empty()) out.push_back(t);
        return out;
    }
    RaceMenuFiles files;
};

TEST_F(ResultScreenDrawTest, RankBarsAppearOneByOneWithTheirTexts) {
    RaceResultMenu screen;
    screen.reset(3, 0, 0.0f);
    screen.setBarName(1, "KZ", "Sport");
    EXPECT_TRUE(drawn(screen).empty()) << "not shown yet";
    screen.show();
    for (int n = 1; n <= 100; ++n) {
        screen.update();
        const double elapsed = n / 60.0;
        // A frame this close to a bar's appear time may fall either side of it.
        bool nearAppear = false;
        std::vector<std::string> expected;
        for (int i = 0; i < 3; ++i) {
            const double appear = 1.0 + 0.12 * i;
            if (std::fabs(elapsed - appear) < 0.5 / 60) nearAppear = true;
            if (elapsed > appear) {
                expected.push_back(std::to_string(i + 1));
                if (i == 1) expected.push_back("KZ Sport");
                expected.push_back("Running...");
            }
        }
        const std::vector<std::string> seen = drawn(screen);
        if (nearAppear) continue;
        EXPECT_EQ(seen, expected) << "frame " << n;
    }
}

// A bar sliding in is cut off where the bar above it has its middle: its texts are drawn under a
// scissor whose top is the bar above's y plus half its height, the title's texts unclipped.
TEST_F(ResultScreenDrawTest, ASlidingBarIsHiddenBehindTheLowerHalfOfTheBarAbove) {
    RaceResultMenu screen;
    screen.reset(2, 0, 0.0f);
    screen.show();
    for (int n = 0; n < 70; ++n) screen.update();  // bar 1 appeared at 1.12 s and is sliding
    const float above[2] = {screen.titleBar.barY() + screen.titleBar.barHeight() / 2,
                            screen.rankBars[0].barY() + screen.rankBars[0].barHeight() / 2};
    const uint32_t from = list_->count();
    screen.draw(nullptr);
    // The scissor's rows against the screen's: the full screen's scissor after the draw.
    uint64_t scissor = rvgContext.context[GS_SCISSOR];
    const double rows = double(((scissor >> 48) & 0x7FF) + 1) / 448.0;
    std::map<std::string, uint32_t> topOf;  // each text's scissor top row
    scissor = 0;
    for (uint32_t i = 0; i < list_->count(); ++i) {
        const RvgCommand c = rvg_list_command(*list_, i);
        if (c.kind == RVG_REGS && (regs(c).context_mask & (1u << GS_SCISSOR))) scissor = regs(c).context[GS_SCISSOR];
        if (i < from || c.kind != RVG_GIF) continue;
        const std::vector<TextRun> runs = textRuns(*list_, i);
        if (!runs.empty() && !runs[0].text.empty()) topOf[runs[0].text] = uint32_t((scissor >> 32) & 0x7FF);
    }
    ASSERT_EQ(topOf.count("1"), 1u);
    ASSERT_EQ(topOf.count("2"), 1u);
    EXPECT_NEAR(topOf["1"], above[0] * rows, 1.0) << "bar 0 under the title's middle";
    EXPECT_NEAR(topOf["2"], above[1] * rows, 1.0) << "bar 1 under bar 0's middle";
}

// A bar with its car's icon shows the 64 x 32 picture stretched over the icon item's box, once
// the bar has appeared; a bar without one shows none.
TEST_F(ResultScreenDrawTest, TheCarsIconCoversItsItemsBox) {
    vramAllocator().init();
    auto& icons = make<std::array<CarIconBuffer, 32>>();
    RaceResultMenu screen;
    screen.carIcons = icons.data();
    screen.reset(2, 0, 0.0f);
    screen.setBarIcon(1, 5);
    screen.show();
    // The textured draws of a frame (sprites of the picture: texture mapping on).
    auto textured = [&] {
        drawsSince();
        vramAllocator().lock();  // as the object runner holds it over a frame's drawing
        screen.draw(nullptr);
        vramAllocator().unlock();
        std::vector<std::vector<RvgPrimVertex>> out;
        for (const HudDraw& d : kindOf(drawsSince(), RVG_PRIM))
            if (primOf(d.command) & 0x10u) out.push_back(verticesOf(d.command));
        return out;
    };
    for (int n = 0; n < 66; ++n) screen.update();  // 1.1 s: bar 0 is in, bar 1 not yet
    EXPECT_TRUE(textured().empty()) << "bar 1 has not appeared; bar 0 has no icon";
    for (int n = 0; n < 600; ++n) screen.update();
    const auto drawn = textured();
    ASSERT_EQ(drawn.size(), 1u);
    // The item's box (52 x 24 on the page, round its place) drawn as a plain menu rectangle: the
    // icon's corners must land on its corners.
    const kzqx_menu::Item* item = screen.rankBars[1].carIcon;
    const float cx = item->absoluteX(), cy = item->absoluteY();
    const float box[8] = {cx - 26, cy - 12, cx + 26, cy - 12, cx - 26, cy + 12, cx + 26, cy + 12};
    const uint32_t white[4] = {0, 0, 0, 0};
    kzqx_menu::drawStrip4(box, white, nullptr);
    const std::vector<RvgPrimVertex> corners = verticesOf(rvg_list_command(*list_, list_->count() - 1));
    ASSERT_EQ(drawn[0].size(), corners.size());
    // Texel coordinates in 12.4 fixed point with the half-texel offset: 0 and 64 across, 0 and 32
    // down, in the corners' order (round the box).
    const uint16_t u[4] = {8, 64 * 16 + 8, 64 * 16 + 8, 8}, v[4] = {8, 8, 32 * 16 + 8, 32 * 16 + 8};
    for (size_t k = 0; k < corners.size(); ++k) {
        EXPECT_EQ(drawn[0][k].x, corners[k].x) << k;
        EXPECT_EQ(drawn[0][k].y, corners[k].y) << k;
        EXPECT_EQ(drawn[0][k].u, u[k]) << k;
        EXPECT_EQ(drawn[0][k].v, v[k]) << k;
    }
}

}  // namespace
