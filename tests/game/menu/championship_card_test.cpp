// A championship's SAVE between its rounds, through the memory-card screen run whole over a card
// in a temporary saves folder, played by scripted presses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/race/kinds/career_runs.h"
#include "memcard_game_pages_fixture.h"

namespace {

// The game saved onto the card holds the series as it stands (loaded back, the career takes it up
// at its next round with the points so far), while the running game keeps no copy of it to take
// back.
TEST_F(MemcardGamePagesTest, AChampionshipsSaveKeepsTheSeriesInTheSavedGameOnly) {
    ChampionshipRun run;
    run.status = &running_;
    run.information.begin("ACHA0201", false);
    run.information.nextRace();
    run.information.entrant(0).points = 16;
    // Slot 1, decide; OK (the confirmation starts on cancel), decide; the completion's OK; leave.
    EXPECT_EQ(runOnGameThread({kMcPadDecide, kMcPadLeft, kMcPadDecide, kMcPadDecide, kMcPadCancel}, [&run] {
                  run.saveGame();
                  return 1;
              }),
              1);
    EXPECT_EQ(pagesRead(), (std::vector<std::string>{"gamesave"}));
    ASSERT_TRUE(std::filesystem::exists(gameData(card())));
    EXPECT_EQ(running_.championship.head.stored, 0) << "the running game keeps none";
    EXPECT_FALSE(RaceChampionshipInformation().restore(running_));

    EXPECT_EQ(runWith(26, {kMcPadDecide, kMcPadLeft, kMcPadDecide}), 1);
    RaceChampionshipInformation back;
    ASSERT_TRUE(back.restore(running_)) << "the saved game holds the series";
    EXPECT_STREQ(back.championshipId(), "ACHA0200");
    EXPECT_STREQ(back.raceId(), "ACHA0202");
    EXPECT_EQ(back.raceCounter(), 1);
    EXPECT_EQ(back.entrant(0).points, 16);
    run.status = nullptr;
}

}  // namespace
