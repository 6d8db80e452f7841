// The boards of the timed runs: 5 s after the player's finish the rank the result takes in its
// record table ("1st" .. "12th") with "NEW RECORD" or "RECORD TIME", and the result's row; the
// race ends on decide or when the countdown runs out; a replay shows nothing and never ends.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/app/pc_frame.h"
#include "game/database/gcf_format.h"
#include "game/database/product_config.h"
#include "game/hud/results/race_results.h"
#include "game/race/conductor/dynamics_conductor.h"
#include "game/race/setup/race_entry_car.h"
#include "game/race/setup/race_input.h"
#include "game/race/setup/race_organization.h"
#include "game/save/game_status.h"
#include "game/save/record_tables.h"
#include "hud_frame_fixture.h"

namespace {

class RecordBoards : public HudFrameTest {
protected:
    void SetUp() override {
        HudFrameTest::SetUp();
        status_ = std::make_unique<kzqx_game::GameStatus>();
        saved_ = gameStatus;
        gameStatus = status_.get();
        organization_.setEntries(new RaceEntryPS2());
        organization_.entries->add(new RaceEntryCar());
        organization_.entry(0)->dynamics = &conductor_.car(0);
        // Course 2's table: 1'20.000, 1'21.000, ... 1'31.000.
        for (int r = 0; r < 12; ++r) gameStatus->timeTrials.table(2)->times[r] = 80000 + 1000u * r;
    }
    void TearDown() override {
        gameStatus = saved_;
        HudFrameTest::TearDown();
    }
    // The player's run of three laps of the time.
    void finishRun(ResultImplementRecords& board, uint32_t lap) {
        for (int k = 0; k < 3; ++k) organization_.entry(0)->lapTimes.add(lap);
        organization_.entry(0)->bestLap = lap;
        organization_.postEvent(5, 0, 2);
        board.tick(&organization_, &input_);
        organization_.queue.tick();
    }
    void tick(ResultImplementRecords& board, uint32_t pressed = 0) {
        input_.beginFrame();
        input_.heldButtons = 0;
        input_.beginFrame();
        input_.heldButtons = pressed;
        board.tick(&organization_, &input_);
        organization_.queue.tick();
    }
    int ticksToEnd(ResultImplementRecords& board, int limit) {
        int n = 0;
        while (organization_.eventCount(1) == 0 && n < limit) {
            tick(board);
            ++n;
        }
        return n;
    }
    std::vector<TextRun> drawn(ResultImplementRecords& board) {
        clearRuns();
        board.draw(nullptr, &organization_);
        return runs();
    }

    std::unique_ptr<kzqx_game::GameStatus> status_;
    kzqx_game::GameStatus* saved_ = nullptr;
    RaceOrganization organization_;
    DynamicsConductor conductor_;
    RaceInput input_;
};

// The rank of a run of three laps in course 2's table: its ordinal and title, or only the row.
TEST_F(RecordBoards, ATimeTrialShowsTheRankItsTimeTakes) {
    const struct {
        uint32_t lap;  // three of them
        const char* ordinal;  // null: no rank shown
        const char* title;
        const char* time;
    } cases[] = {{26000, "1st", "NEW RECORD", "1'18.000"},
                 {27500, "4th", "RECORD TIME", "1'22.500"},
                 {30300, "12th", "RECORD TIME", "1'30.900"},
                 {31000, nullptr, nullptr, "1'33.000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        ResultTimeTrial board;
        board.course = 2;
        board.playerCar = 0;
        organization_.entry(0)->lapTimes = RaceLapTime();
        board.start(&organization_, 0);
        finishRun(board, c.lap);
        // Nothing for the first 5 s (the finish's tick counted).
        int ticks = 1;
        while (drawn(board).empty() && ticks < 1000) {
            tick(board);
            ++ticks;
        }
        EXPECT_NEAR(ticks, 300, 1);
        const std::vector<TextRun> r = drawn(board);
        std::vector<std::string> t;
        for (const TextRun& run : r) t.push_back(run.text);
        std::vector<std::string> expected;
        if (c.ordinal) expected = {c.ordinal, c.ordinal, c.title};
        for (const char* s : {"Lap", "Lap", c.time, c.time}) expected.push_back(s);
        EXPECT_EQ(t, expected);
        if (r.size() != expected.size()) continue;
        const size_t row = c.ordinal ? 3 : 0;
        if (c.ordinal) {
            // The ordinal's shadow 3 pixels right and down, then the ordinal in its colour.
            EXPECT_EQ(r[0].colour, 0x80000000u);
            EXPECT_EQ(r[1].colour, 0x801880D0u);
            EXPECT_FLOAT_EQ(r[0].x - r[1].x, 3.0f);
            EXPECT_FLOAT_EQ(r[0].y - r[1].y, 3.0f);
            EXPECT_EQ(r[1].face, "rank");
            EXPECT_EQ(r[2].face, "sw_20");
        }
        // "Lap" from x 200 with its shadow 2 pixels off; the time ends at x 440.
        EXPECT_FLOAT_EQ(r[row + 1].x, 200.0f);
        EXPECT_FLOAT_EQ(r[row].x - r[row + 1].x, 2.0f);
        EXPECT_EQ(r[row].colour, 0x80000000u);
        EXPECT_EQ(r[row + 1].colour, 0x801880D0u);
        EXPECT_EQ(r[row + 3].colour, 0x801880D0u);
        EXPECT_FLOAT_EQ(r[row + 2].x - r[row + 3].x, 2.0f);
        const TextRun& time = r[row + 3];
        const float end = time.glyphX.back() + (time.glyphX[1] - time.glyphX[0]);
        EXPECT_NEAR(end, 440.0f, 1.0f);
        // Then the end: on decide, else after 10 s.
        EXPECT_NEAR(ticksToEnd(board, 2000), 601, 2);
        organization_.queue.clear();
    }
}

// A course outside the save's ten time-trial tables takes no rank, however fast the run: the
// board shows only the result's row.
TEST_F(RecordBoards, ATimeTrialOnACourseWithoutATableTakesNoRank) {
    for (int course : {-1, 10, 12}) {
        SCOPED_TRACE(course);
        ResultTimeTrial board;
        board.course = course;
        board.playerCar = 0;
        organization_.entry(0)->lapTimes = RaceLapTime();
        board.start(&organization_, 0);
        finishRun(board, 1000);
        EXPECT_EQ(board.recordRank, ResultImplementRecords::kNoRank);
        for (int i = 0; i < 300; ++i) tick(board);
        std::vector<std::string> t;
        for (const TextRun& run : drawn(board)) t.push_back(run.text);
        EXPECT_EQ(t, (std::vector<std::string>{"Lap", "Lap", "0'03.000", "0'03.000"}));
        organization_.queue.clear();
    }
}

TEST_F(RecordBoards, TheTitleBlinksWithEachNewFrameOfTheGame) {
    ResultTimeTrial board;
    board.course = 2;
    board.playerCar = 0;
    board.start(&organization_, 0);
    finishRun(board, 26000);
    for (int i = 0; i < 300; ++i) tick(board);
    // Frames that advance the game alternate the title's colours; a frame that does not (drawn
    // between ticks) keeps it.
    uint32_t colours[4] = {};
    for (int i = 0; i < 4; ++i) {
        frame_begin(i < 2 ? 1 : 0);
        colours[i] = drawn(board)[2].colour;
    }
    EXPECT_NE(colours[0], 0x80D0D0D0u) << "the first frame in orange";
    EXPECT_EQ(colours[1], 0x80D0D0D0u) << "pale every other frame";
    EXPECT_EQ(colours[2], colours[1]);
    EXPECT_EQ(colours[3], colours[1]);
    frame_reset();
}

TEST_F(RecordBoards, DecideEndsTheRunOnceTheResultIsShown) {
    ResultTimeTrial board;
    board.playerCar = 0;
    board.start(&organization_, 0);
    finishRun(board, 26000);
    for (int i = 0; i < 299; ++i) tick(board, 0x40);
    EXPECT_EQ(organization_.eventCount(1), 0) << "not while it waits to show";
    tick(board);
    tick(board, 0x40);
    ASSERT_EQ(organization_.eventCount(1), 1);
    intptr_t code = -1;
    organization_.peekEvent(1, &code, 0);
    EXPECT_EQ(code, 0) << "the plain end request";
}

// A free run counts its best lap, shows at once and ends 15 s later; a course the product does
// not list keeps no records, so its run claims none. The top-speed test shows the speed with
// "Max Speed" and "RECORD SPEED".
TEST_F(RecordBoards, AFreeRunsBestLapAndAMachineTestsTopSpeed) {
    GcfConfig config;
    config.sections = {kGcfCourses};
    config.courses = {{"TIME_ATTACK", "ta_one", 1, 0, 0, 3000}, {"SINGLE_RACE", "sr_one", 1, 0, 0, 1000}};
    const std::vector<uint8_t> image = gcf_write(config);
    std::unique_ptr<ProductConfig> product(ProductConfig::fromImage(image.data(), image.size(), false));
    ASSERT_TRUE(product);
    setSaveProductConfig(product.get());
    const struct {
        const char* course;
        std::vector<std::string> texts;
    } cases[] = {
        {"ta_one", {"1st", "1st", "NEW RECORD", "Lap", "Lap", "0'29.000", "0'29.000"}},  // an empty table
        {"sr_one", {"Lap", "Lap", "0'29.000", "0'29.000"}},                             // not a free-run course
        {"Test Course", {"Lap", "Lap", "0'29.000", "0'29.000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.course);
        ResultFreeRun free;
        free.setText(c.course);
        free.playerCar = 0;
        free.start(&organization_, 0);
        finishRun(free, 29000);
        for (int i = 0; i < 5; ++i) tick(free);
        std::vector<std::string> t;
        for (const TextRun& run : drawn(free)) t.push_back(run.text);
        EXPECT_EQ(t, c.texts) << "its best lap, a tenth of a second after the finish";
        EXPECT_NEAR(ticksToEnd(free, 2000), 900, 3);
        organization_.queue.clear();
    }
    setSaveProductConfig(nullptr);

    RecordRankTable* speeds = gameStatus->machineTests.table(2);
    speeds->clear(true);
    speeds->values[0] = 9000000;  // 90 m/s
    ResultMachineTest test;
    test.setKind(2);
    test.playerCar = 0;
    test.start(&organization_, 0);
    conductor_.car(0).topSpeedReached = 80.0f;
    finishRun(test, 20000);
    EXPECT_EQ(test.recordRank, 1);
    for (int i = 0; i < 300; ++i) tick(test);
    const std::vector<TextRun> r = drawn(test);
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[2].text, "RECORD SPEED");
    EXPECT_EQ(r[3].text, "Max Speed");
    EXPECT_FLOAT_EQ(r[4].x, 160.0f);
    // 80 m/s in the display's unit, miles an hour: 178.95.
    EXPECT_NEAR(std::stof(r[6].text), 178.95f, 0.06f) << r[6].text;
    const float end = r[6].glyphX.back() + (r[6].glyphX[1] - r[6].glyphX[0]);
    EXPECT_NEAR(end, 480.0f, 1.0f);
}

TEST_F(RecordBoards, AReplayShowsNothingAndNeverEnds) {
    ResultTimeTrial board;
    board.playerCar = 0;
    board.start(&organization_, 1);
    finishRun(board, 26000);
    EXPECT_EQ(ticksToEnd(board, 1200), 1200);
    EXPECT_TRUE(drawn(board).empty());
}

}  // namespace
