// The memory-card screen run whole, as the game flow runs it, over made-up pages and cards in
// a temporary saves folder with scripted presses: the game saved onto a card and loaded back,
// the automatic load at start-up, the file-utility shortcut, the guest garage from slot 2 and a
// load without a game file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "game/file/memcard_library.h"
#include "game/menu/screens/memcard_game_pages.h"
#include "memcard_game_pages_fixture.h"

namespace fs = std::filesystem;
using namespace kzqx_menu;

namespace {

class MemcardTwoCardsPagesTest : public MemcardGamePagesTest {
protected:
    bool withSecondCard() const override { return true; }
};

TEST_F(MemcardGamePagesTest, TheGameSavedOnSlotOneAndLoadedBack) {
    running_.fixed.day = 42;
    running_.fixed.credits = 123456;
    running_.menuState.memorycard[0] = 4;  // the last run used slot 2, which holds no card
    // Slot 2 is empty: the focus goes to slot 1. Decide, move onto OK (the confirmation starts
    // on cancel), decide, then the completion's OK and leave.
    EXPECT_EQ(runWith(25, {kMcPadDecide, kMcPadLeft, kMcPadDecide, kMcPadDecide, kMcPadCancel}), 1);
    EXPECT_EQ(pagesRead(), (std::vector<std::string>{"gamesave"}));
    ASSERT_TRUE(fs::exists(gameData(card())));
    EXPECT_TRUE(fs::exists(gameDir(card()) / "thumbnail"));
    EXPECT_EQ(running_.menuState.memorycard[0], 0) << "the slot used is remembered";
    // Confirmation sound, moving onto OK, the save's completion, the OK item.
    EXPECT_EQ(sounds.effects, (std::vector<int>{7, 3, 7, 7, 1}));

    running_.fixed.day = 1;
    running_.fixed.credits = 0;
    EXPECT_EQ(runWith(26, {kMcPadDecide, kMcPadLeft, kMcPadDecide}), 1) << "a load ends the screen by itself";
    EXPECT_EQ(running_.fixed.day, 42);
    EXPECT_EQ(running_.fixed.credits, 123456);

    // Saving again over the same file replaces it whole.
    running_.fixed.day = 43;
    EXPECT_EQ(runWith(25, {kMcPadDecide, kMcPadLeft, kMcPadDecide, kMcPadDecide, kMcPadCancel}), 1);
    running_.fixed.day = 0;
    EXPECT_EQ(runWith(26, {kMcPadDecide, kMcPadLeft, kMcPadDecide}), 1);
    EXPECT_EQ(running_.fixed.day, 43);
}

TEST_F(MemcardGamePagesTest, LeavingWithoutSavingAndLoadingWithoutAGameFile) {
    EXPECT_EQ(runWith(25, {kMcPadDecide, kMcPadCancel, kMcPadCancel}), 0) << "cancel in the confirmation, then leave";
    EXPECT_FALSE(fs::exists(gameDir(card())));
    // No game file: the confirmation offers only its cancel item, which rebuilds the slot menu.
    EXPECT_EQ(runWith(26, {kMcPadDecide, kMcPadDecide, kMcPadCancel}), 0);
    EXPECT_EQ(pagesRead(), (std::vector<std::string>{"gameload"}));
}

TEST_F(MemcardGamePagesTest, TheStartButtonLeadsToTheFileUtilityAndBack) {
    EXPECT_EQ(runWith(25, {kMcPadStart, kMcPadCancel, kMcPadCancel}), 0);
    EXPECT_EQ(pagesRead(), (std::vector<std::string>{"gamesave", "file_operation", "gamesave"}));
    // The load pages have no shortcut: start does nothing there.
    EXPECT_EQ(runWith(26, {kMcPadStart, kMcPadCancel}), 0);
    EXPECT_EQ(pagesRead(), (std::vector<std::string>{"gameload"}));
}

TEST_F(MemcardGamePagesTest, TheFileUtilityTwiceFromOneSavePage) {
    // A game file on card 1, so that the file utility focuses it and shows its popup.
    EXPECT_EQ(runWith(25, {kMcPadDecide, kMcPadLeft, kMcPadDecide, kMcPadDecide, kMcPadCancel}), 1);
    EXPECT_EQ(runWith(25, {kMcPadStart, 0, 0, 0, kMcPadCancel, kMcPadStart, 0, 0, 0, kMcPadCancel, kMcPadCancel}), 0);
    EXPECT_EQ(pagesRead(), (std::vector<std::string>{"gamesave", "file_operation", "gamesave", "file_operation",
                                                     "gamesave"}));
}

TEST_F(MemcardGamePagesTest, TheAutomaticLoadAtStartUp) {
    running_.fixed.day = 42;
    EXPECT_EQ(runWith(25, {kMcPadDecide, kMcPadLeft, kMcPadDecide, kMcPadDecide, kMcPadCancel}), 1);
    std::vector<char> good;
    {
        std::ifstream in(gameData(card()), std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(good.size(), 64u);
    auto writeData = [&](const std::vector<char>& bytes) {
        std::ofstream out(gameData(card()), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    };
    struct Case {
        const char* what;
        std::vector<char> data;  // empty: no game save
        int32_t result;
        std::vector<uint32_t> presses;
        std::vector<std::string> pages;
    };
    std::vector<char> damaged = good;
    damaged[damaged.size() / 2] ^= 0x5a;  // inside the body: its checksum fails
    const Case cases[] = {
        {"a good save loads without a press", good, 1, {}, {"autoload"}},
        {"a damaged save shows the read error until OK", damaged, 0, {kMcPadDecide}, {"autoload"}},
        {"a save of 15 bytes is damaged", std::vector<char>(good.begin(), good.begin() + 15), 0, {kMcPadDecide},
         {"autoload"}},
        {"no save: no page", {}, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.data.empty()) fs::remove_all(gameDir(card()));
        else writeData(c.data);
        running_.fixed.day = 1;
        EXPECT_EQ(runWith(27, c.presses), c.result);
        EXPECT_EQ(pagesRead(), c.pages);
        EXPECT_EQ(running_.fixed.day, c.result ? 42 : 1);
    }
}

TEST_F(MemcardTwoCardsPagesTest, TheGuestGarageStartsOnSlotTwo) {
    // A game saved on slot 2 (right from slot 1, then the save).
    running_.fixed.day = 77;
    EXPECT_EQ(runWith(25, {kMcPadRight, kMcPadDecide, kMcPadLeft, kMcPadDecide, kMcPadDecide, kMcPadCancel}), 1);
    ASSERT_TRUE(fs::exists(gameData(secondCard())));
    EXPECT_FALSE(fs::exists(gameDir(card())));
    EXPECT_EQ(running_.menuState.memorycard[0], 4);
    // The first guest load (code 28) starts on slot 2 and loads into the caller's status.
    kzqx_game::GameStatus guest;
    EXPECT_EQ(runWith(28, {kMcPadDecide, kMcPadLeft, kMcPadDecide}, &guest), 1);
    EXPECT_EQ(guest.fixed.day, 77);
    EXPECT_EQ(running_.fixed.day, 77);
    EXPECT_EQ(pagesRead(), (std::vector<std::string>{"gameload_g"}));
}

// A card without room for the game: the slot's choice shows the no-space dialog in place of the
// confirmation, whose only button closes it; nothing is written, and leaving saves nothing.
TEST_F(MemcardGamePagesTest, ASaveOntoACardWithoutRoomShowsTheSpaceDialogInsteadOfAsking) {
    // A filler leaves about 3 kilobytes (the folder takes some), at most 1 once the 2 the console
    // holds back are taken off: no game fits in that.
    ASSERT_EQ(memcardMakeDir(0, "/FILLER"), kMemcardDone);
    memcardCheck(0);
    const int64_t bytes = int64_t(memcardFreeSpace(0) - 3) * 1024;
    std::vector<uint8_t> data(size_t(bytes), 0);
    ASSERT_EQ(memcardWriteFile(0, "/FILLER/DATA", data.data(), int(bytes)), kMemcardDone);
    memcardCheck(0);
    const int32_t left = memcardFreeSpace(0);
    ASSERT_LE(left, 3);
    running_.fixed.day = 42;
    // Decide on slot 1, left (the confirmation would move onto its OK; the dialog has one
    // button), decide (the dialog's OK), leave.
    EXPECT_EQ(runWith(25, {kMcPadDecide, kMcPadLeft, kMcPadDecide, kMcPadCancel}), 0);
    EXPECT_FALSE(fs::exists(gameDir(card())));
    EXPECT_EQ(memcardFreeSpace(0), left);
}

TEST_F(MemcardGamePagesTest, TheGameFlowsRunsReachTheScreen) {
    running_.fixed.day = 5;
    pad.play({kMcPadDecide, kMcPadLeft, kMcPadDecide, kMcPadDecide, kMcPadCancel});
    std::vector<uint8_t> work(1 << 16);
    EXPECT_EQ(runMemorycardControl(25, work.data(), uint32_t(work.size())), 1);
    EXPECT_TRUE(fs::exists(gameData(card())));
}

}  // namespace
