// The demo card in slot 2 loaded through the demo disc's game-load page, played by scripted
// presses as the career's LOAD runs it: the career comes back with licence B's first seven tests
// passed and its last test still to run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo_card.h"
#include "demo_memorycard.h"
#include "memcard_game_pages_fixture.h"
#include "page_builder/page_script.h"
#include "support/log_capture.h"

using namespace kzqx_menu;

namespace {

class DemoCardLoad : public MemcardGamePagesTest {
protected:
    bool withSecondCard() const override { return true; }
    void SetUp() override {
        MemcardGamePagesTest::SetUp();
        std::string error;
        std::vector<pagebuild::LinkPage> links;
        ASSERT_TRUE(pagebuild::parseLinkScript(kDemoMemorycardMbl, &links, &error)) << error;
        gameFiles()["menu/memorycard.mbl"] = pagebuild::build(links);
        pagebuild::PageBinary binary;
        ASSERT_TRUE(pagebuild::parsePageScript(kDemoMemorycardSavePmb, &binary, &error)) << error;
        gameFiles()["menu/US/memorycard2.pmb"] = pagebuild::build(binary);
        ASSERT_TRUE(fixtures::write_demo_card(secondCard().string() + "/"));
    }
};

TEST_F(DemoCardLoad, CardTwosSaveLoadsTheCareerWithSevenTestsOfLicenceBPassed) {
    running_.menuState.memorycard[0] = 0;  // the walk's save went to card 1 before
    // Right to card 2, decide; the question starts on "no": left to "yes", decide. The screen
    // ends by itself once loaded.
    LogCapture log;
    EXPECT_EQ(runWith(26, {kMcPadRight, kMcPadDecide, kMcPadLeft, kMcPadDecide}), 1);
    EXPECT_TRUE(log.contains("PC: memory card: the game was loaded from card 2")) << log.text();
    // Every window the load opens is a layer of the page.
    EXPECT_FALSE(log.contains("menus: cannot")) << log.text();
    EXPECT_FALSE(log.contains("has no layer")) << log.text();
    EXPECT_EQ(running_.fixed.credits, 20000);
    for (int t = 0; t < 7; ++t) EXPECT_GE(running_.licenses.result(0, t), 0) << t;
    EXPECT_EQ(running_.licenses.result(0, 7), -1);
    EXPECT_TRUE(running_.licenses.isCleared(0, true)) << "the last test opens";
    EXPECT_FALSE(running_.licenses.isCleared(0, false)) << "the licence is not earned yet";
    EXPECT_EQ(running_.menuState.memorycard[0], 4) << "the slot used is remembered";
}

TEST_F(DemoCardLoad, CardOneWithoutAGameSaveOffersOnlyItsMessage) {
    // Card 1 holds no game save: its one button rebuilds the card choice; cancel leaves.
    LogCapture log;
    EXPECT_EQ(runWith(26, {kMcPadDecide, kMcPadDecide, kMcPadCancel}), 0);
    EXPECT_FALSE(log.contains("has no layer")) << log.text();
    EXPECT_EQ(running_.licenses.result(0, 0), -1);
}

}  // namespace
