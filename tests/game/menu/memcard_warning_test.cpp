// The memory-card warning before the opening: which card can take a game save (by its free
// space less 2 KB against the need, or by holding the game's save already), the state text the
// warning shows for the two cards, and the page's need text from its format.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "demo_memorycard.h"
#include "game/flow/game_object.h"
#include "game/menu/framework/item.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/page_manager.h"
#include "game/menu/memcard/memcard_names.h"
#include "game/menu/screens/memcard_warning.h"
#include "game/menu/screens/menu_screen.h"
#include "game/util/game_texts.h"
#include "memcard_files_fixture.h"
#include "page_builder/page_script.h"
#include "scripted_menu_pad.h"
#include "support/log_capture.h"

namespace kzqx_menu {
namespace {

namespace fs = std::filesystem;

using MemcardWarning = MemcardFilesTest;

// Card 1 is an empty formatted card of 7999 free kilobytes; card 2 is not in.
TEST_F(MemcardWarning, ACardHasRoomByItsFreeSpaceOrItsGameSave) {
    EXPECT_EQ(memcardSaveRoomCheck(0, 7997), kCardHasRoom) << "free space less 2 exactly the need";
    EXPECT_EQ(memcardSaveRoomCheck(0, 7998), kCardFull);
    EXPECT_EQ(memcardSaveRoomCheck(4, 1), kCardMissing);
    // A card holding the game's save takes it again, however little room is left.
    fs::create_directories(card() / (memorycardSerialPrefix() + "GAMEDATA"));
    EXPECT_EQ(memcardSaveRoomCheck(0, 100000), kCardHasRoom);
}

// Both cards in save folders, each made empty, filled, filled but holding the game's save, or
// taken out (its folder gone): each card's check and the text the pair shows (none while either
// can take the save). A save needs 5000 KB here: an empty card's 7999 free take it, a card
// filled with 4000 KB does not.
class MemcardWarningCards : public MemcardFilesTest {
protected:
    bool withSecondCard() const override { return true; }
};

TEST_F(MemcardWarningCards, EachPairOfCardsChecksAndItsText) {
    enum Card { kEmpty, kFilled, kFilledWithSave, kOut };
    struct Row {
        Card card1, card2;
        int check1, check2;
        const char* text;
    } rows[] = {
        {kEmpty, kOut, kCardHasRoom, kCardMissing, nullptr},
        {kOut, kEmpty, kCardMissing, kCardHasRoom, nullptr},
        {kFilledWithSave, kOut, kCardHasRoom, kCardMissing, nullptr},
        {kFilled, kFilledWithSave, kCardFull, kCardHasRoom, nullptr},
        {kOut, kOut, kCardMissing, kCardMissing, "text_no_card"},
        {kFilled, kOut, kCardFull, kCardMissing, "text_lack1"},
        {kOut, kFilled, kCardMissing, kCardFull, "text_lack2"},
        {kFilled, kFilled, kCardFull, kCardFull, "text_lack12"},
    };
    constexpr int kNeed = 5000;
    for (const Row& r : rows) {
        const fs::path folders[2] = {card(), secondCard()};
        const Card cards[2] = {r.card1, r.card2};
        for (int i = 0; i < 2; ++i) {
            fs::remove_all(folders[i]);
            if (cards[i] == kOut) continue;
            fs::create_directories(folders[i]);
            if (cards[i] == kEmpty) continue;
            std::ofstream out(folders[i] / "filler", std::ios::binary);
            const std::vector<char> kilobyte(1024, 'x');
            for (int k = 0; k < 4000; ++k) out.write(kilobyte.data(), 1024);
            if (cards[i] == kFilledWithSave) fs::create_directories(folders[i] / (memorycardSerialPrefix() + "GAMEDATA"));
        }
        memcardLibraryRestartForTest();
        const int check1 = memcardSaveRoomCheck(0, kNeed), check2 = memcardSaveRoomCheck(4, kNeed);
        EXPECT_EQ(check1, r.check1) << r.card1 << " " << r.card2;
        EXPECT_EQ(check2, r.check2) << r.card1 << " " << r.card2;
        const char* text = memcardWarningText(check1, check2);
        if (r.text) EXPECT_STREQ(text, r.text) << r.card1 << " " << r.card2;
        else EXPECT_EQ(text, nullptr) << r.card1 << " " << r.card2;
    }
}

TEST(MemcardWarningTexts, TheTextOfTheTwoCardsChecks) {
    struct Row {
        int card1, card2;
        const char* text;
    } rows[] = {{kCardMissing, kCardMissing, "text_no_card"}, {kCardFull, kCardMissing, "text_lack1"},
                {kCardMissing, kCardFull, "text_lack2"},      {kCardFull, kCardFull, "text_lack12"},
                {kCardHasRoom, kCardMissing, nullptr},       {kCardFull, kCardHasRoom, nullptr}};
    for (const Row& r : rows) {
        const char* text = memcardWarningText(r.card1, r.card2);
        if (r.text) EXPECT_STREQ(text, r.text) << r.card1 << " " << r.card2;
        else EXPECT_EQ(text, nullptr) << r.card1 << " " << r.card2;
    }
}

// A text of the data with one number takes it; any other conversion, or a second number, leaves
// the text as it is (the data does not choose what is read).
TEST(MemcardWarningTexts, TheNeedGoesIntoTheDatasTextOnlyAsOneNumber) {
    struct Row {
        const char* format;
        const char* shown;
    } rows[] = {{"A GAME SAVE NEEDS %d KB", "A GAME SAVE NEEDS 123 KB"},
                {"%5d KB", "  123 KB"},
                {"100%% SURE: %d", "100% SURE: 123"},
                {"%s KB", "%s KB"},
                {"%d and %d", "%d and %d"},
                {"%n", "%n"},
                {"NO NUMBER", "NO NUMBER"}};
    for (const Row& r : rows) {
        char out[64];
        gameutil::formatDataNumber(out, sizeof out, r.format, 123);
        EXPECT_STREQ(out, r.shown) << r.format;
    }
}

// The need counts the save icon's size in whole kilobytes: none, one byte over a kilobyte (2),
// three thousand bytes (3).
TEST_F(MemcardWarning, TheNeedCountsTheIconInWholeKilobytes) {
    const int without = memcardGameSaveNeedKB();
    EXPECT_GT(without, 5) << "the save's own size and the 5 more";
    gameFiles()["menu/icon/ICON_q_line.ico"] = patterned(1025, 2);
    EXPECT_EQ(memcardGameSaveNeedKB(), without + 2);
    gameFiles()["menu/icon/ICON_q_line.ico"] = patterned(3000, 2);
    EXPECT_EQ(memcardGameSaveNeedKB(), without + 3);
}

// The demo data's warning page over the cards: card 1 filled but for a few kilobytes, card 2
// not in. (The page builder writes a text's underscores as spaces.)
class MemcardWarningPageTest : public MemcardFilesTest {
protected:
    void SetUp() override {
        MemcardFilesTest::SetUp();
        setMenuRegion("US");
        std::vector<pagebuild::LinkPage> links;
        pagebuild::PageBinary save, files;
        std::string error;
        ASSERT_TRUE(pagebuild::parseLinkScript(kDemoMemorycardMbl, &links, &error)) << error;
        ASSERT_TRUE(pagebuild::parsePageScript(kDemoMemorycardSavePmb, &save, &error)) << error;
        ASSERT_TRUE(pagebuild::parsePageScript(kDemoMemorycardFilesPmb, &files, &error)) << error;
        pagebuild::PageBinary common;
        common.pages.push_back(pagebuild::Page{"common", {}, {}});
        gameFiles()["menu/memorycard.mbl"] = pagebuild::build(links);
        gameFiles()["menu/US/memorycard1.pmb"] = pagebuild::build(common);
        gameFiles()["menu/US/memorycard2.pmb"] = pagebuild::build(save);
        gameFiles()["menu/US/memorycard3.pmb"] = pagebuild::build(files);
        gameFiles()["menu/icon/ICON_q_line.ico"] = patterned(3000, 2);
        need_ = memcardGameSaveNeedKB();
        cardFolder() = card();
        fill();
    }
    // A file that leaves card 1 less room than the need and its 2 kilobytes; the card library
    // started again reads the card's free space anew.
    void fill() {
        {
            std::ofstream out(card() / "filler", std::ios::binary);
            const std::vector<char> kilobyte(1024, 'x');
            for (int i = 0; i < 7999 - need_; ++i) out.write(kilobyte.data(), 1024);
        }
        memcardLibraryRestartForTest();
    }
    void empty() {
        fs::remove(card() / "filler");
        memcardLibraryRestartForTest();
    }

    // The folder of card 1, for the field waiter, which captures nothing.
    static fs::path& cardFolder() {
        static fs::path folder;
        return folder;
    }

    int need_ = 0;
};

// The texts of a page, enabled or not, by name.
std::set<std::string> enabledTexts(Object* root) {
    std::set<std::string> out;
    std::vector<Object*> open{root};
    while (!open.empty()) {
        Object* o = open.back();
        open.pop_back();
        for (Object* c = o->firstChild; c; c = c->nextSibling) open.push_back(c);
        auto* item = dynamic_cast<Item*>(o);
        if (item && item->record && item->enabled && std::string(item->record.name()).rfind("text_", 0) == 0)
            out.insert(std::string(item->record.name()) + "=" + item->shownText());
    }
    return out;
}

TEST_F(MemcardWarningPageTest, ThePageShowsItsStatesTextAndGoesOnceTheCardHasRoom) {
    ASSERT_EQ(memcardSaveRoomCheck(0, need_), kCardFull);
    std::vector<uint8_t> heap(1 << 20);
    menu_heap_push(heap.data(), uint32_t(heap.size()));
    {
        RootObject root;
        PageManager pages;
        pages.reset(&root, nullptr);
        ASSERT_TRUE(pages.loadFile("menu/memorycard.mbl"));
        ASSERT_TRUE(pages.setPage("warning", nullptr));
        ASSERT_TRUE(pages.buildPage(nullptr));
        MemcardWarningPage page(pages.currentLayout(), pages.pageRoot(0), need_, kCardFull, kCardMissing);
        const std::string needShown = "text_need=A GAME SAVE NEEDS " + std::to_string(need_) + " KB.";
        EXPECT_EQ(enabledTexts(&root), (std::set<std::string>{"text_lack1=CARD 1 HAS TOO LITTLE ROOM.", needShown}));
        EXPECT_TRUE(page.frame(false, false));
        // Emptied, card 1 is seen again only once it is reported changed.
        empty();
        EXPECT_TRUE(page.frame(false, false));
        EXPECT_EQ(enabledTexts(&root).count("text_lack1=CARD 1 HAS TOO LITTLE ROOM."), 1u);
        EXPECT_FALSE(page.frame(true, false));
        EXPECT_EQ(enabledTexts(&root), std::set<std::string>{needShown});
        pages.clear();
    }
    menu_heap_pop();
}

// Both cards and neither: the page shows the text of the pair, one at a time.
TEST_F(MemcardWarningPageTest, EachPairOfStatesShowsItsOneText) {
    std::vector<uint8_t> heap(1 << 20);
    menu_heap_push(heap.data(), uint32_t(heap.size()));
    struct Row {
        int card1, card2;
        const char* shown;
    } rows[] = {{kCardMissing, kCardMissing, "text_no_card=NO MEMORY CARD IS INSERTED."},
                {kCardMissing, kCardFull, "text_lack2=CARD 2 HAS TOO LITTLE ROOM."},
                {kCardFull, kCardFull, "text_lack12=BOTH CARDS HAVE TOO LITTLE ROOM."}};
    for (const Row& r : rows) {
        RootObject root;
        PageManager pages;
        pages.reset(&root, nullptr);
        ASSERT_TRUE(pages.loadFile("menu/memorycard.mbl"));
        ASSERT_TRUE(pages.setPage("warning", nullptr));
        ASSERT_TRUE(pages.buildPage(nullptr));
        MemcardWarningPage page(pages.currentLayout(), pages.pageRoot(0), need_, r.card1, r.card2);
        std::set<std::string> shown = enabledTexts(&root);
        shown.erase("text_need=A GAME SAVE NEEDS " + std::to_string(need_) + " KB.");
        EXPECT_EQ(shown, std::set<std::string>{r.shown}) << r.card1 << " " << r.card2;
        pages.clear();
    }
    menu_heap_pop();
}

// The warning as the boot runs it: the card 1 too full, card 2 not in; the page's button goes on
// without a card. Each field steps the screen's tree and notes the texts it shows.
std::vector<std::set<std::string>>& g_warningFrames() {
    static std::vector<std::set<std::string>> frames;
    return frames;
}

TEST_F(MemcardWarningPageTest, TheBootsWarningGoesOnByItsButton) {
    ASSERT_EQ(memcardSaveRoomCheck(0, need_), kCardFull);
    LogCapture log;
    ScriptedMenuPad pad;
    pad.play({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
              ScriptedMenuPad::kDecide});
    setMenuPadSource(&pad);
    g_warningFrames().clear();
    setFieldWaiter([](int n) {
        auto* renderer = dynamic_cast<RenderBase*>(requestedActiveObject());
        for (int i = 0; i < n && renderer; ++i) renderer->tick();
        if (renderer) g_warningFrames().push_back(enabledTexts(&renderer->root));
    });
    runMemorycardWarning();
    setFieldWaiter(nullptr);
    setMenuPadSource(nullptr);
    EXPECT_EQ(pad.next, pad.presses.size()) << "the page took the button";
    EXPECT_LT(pad.reads, 200) << "the page went with the button, not the test's bound";
    bool shown = false;
    for (const auto& f : g_warningFrames()) {
        EXPECT_EQ(f.count("text_no_card=NO MEMORY CARD IS INSERTED."), 0u);
        if (f.count("text_lack1=CARD 1 HAS TOO LITTLE ROOM.")) shown = true;
    }
    EXPECT_TRUE(shown) << "card 1's text while the page was up";
    EXPECT_TRUE(log.contains("menus: memory-card warning ended: left through its button")) << log.text();
}

// Neither card in at the boot: the page says so, waits with no press, and goes by itself once
// card 1 is put in (its folder made again) and the card thread has seen it.
int& g_warningFields() {
    static int n = 0;
    return n;
}

TEST_F(MemcardWarningPageTest, TheBootsWarningGoesByItselfOnceACardIsPutIn) {
    fs::remove_all(card());
    memcardLibraryRestartForTest();
    ASSERT_EQ(memcardSaveRoomCheck(0, need_), kCardMissing);
    ScriptedMenuPad pad;
    pad.play(std::vector<uint32_t>(400, 0u));
    setMenuPadSource(&pad);
    g_warningFrames().clear();
    g_warningFields() = 0;
    setFieldWaiter([](int n) {
        auto* renderer = dynamic_cast<RenderBase*>(requestedActiveObject());
        for (int i = 0; i < n && renderer; ++i) renderer->tick();
        if (renderer) g_warningFrames().push_back(enabledTexts(&renderer->root));
        // The card thread's polls, a field's worth each field.
        for (int i = 0; i < 4 * n; ++i) memcardTick();
        if (++g_warningFields() == 30) fs::create_directories(MemcardWarningPageTest::cardFolder());
    });
    LogCapture log;
    runMemorycardWarning();
    setFieldWaiter(nullptr);
    setMenuPadSource(nullptr);
    EXPECT_GE(g_warningFields(), 30) << "the page was up until the card came";
    EXPECT_LT(pad.reads, 100) << "the page went soon after the card came, not with the test's bound";
    int noCard = 0;
    for (const auto& f : g_warningFrames()) noCard += int(f.count("text_no_card=NO MEMORY CARD IS INSERTED."));
    EXPECT_GE(noCard, 25) << "the no-card text while the page waited";
    EXPECT_TRUE(log.contains("menus: memory-card warning ended: a card can take the game save")) << log.text();
}

// Card 1 too full at the boot, card 2 empty or out: card 2's room alone keeps the page away.
class MemcardWarningPageTwoCards : public MemcardWarningPageTest {
protected:
    bool withSecondCard() const override { return true; }
};

TEST_F(MemcardWarningPageTwoCards, TheBootShowsThePageOnlyWhenCard2HasNoRoomEither) {
    ASSERT_EQ(memcardSaveRoomCheck(0, need_), kCardFull);
    for (const bool card2In : {true, false}) {
        if (!card2In) {
            fs::remove_all(secondCard());
            memcardLibraryRestartForTest();
        }
        ScriptedMenuPad pad;
        pad.play({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ScriptedMenuPad::kDecide});
        setMenuPadSource(&pad);
        LogCapture log;
        runMemorycardWarning();
        setMenuPadSource(nullptr);
        EXPECT_EQ(log.contains("menus: memory-card warning page warning"), !card2In) << "card 2 in: " << card2In;
        if (card2In) {
            EXPECT_LT(pad.reads, 10) << "no page waited for the pad";
        }
    }
}

// With room on card 1 the warning shows no page at all.
TEST_F(MemcardWarningPageTest, NoPageWhileACardHasRoom) {
    empty();
    ScriptedMenuPad pad;
    pad.play({});
    setMenuPadSource(&pad);
    runMemorycardWarning();
    setMenuPadSource(nullptr);
    EXPECT_LT(pad.reads, 10) << "no page waited for the pad";
}

}  // namespace
}  // namespace kzqx_menu
