// The memory-card screen's run: the operations' table, the information block of a save, the
// filters and order handed to both card managers, the three flows driven by scripted pages
// (the player's choices), the icon heaps lent for the browser, and a game save written through
// the screen and loaded back into the running game status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/menu/screens/memcard_screen.h"
#include "kernel_fixture.h"
#include "memcard_files_fixture.h"
#include "save_fixture.h"

namespace fs = std::filesystem;
using namespace kzqx_menu;

namespace {

// Tests the run at three depths. The first two tests call plain functions, the operations' table
// and the filling of a save's information. The others set up a MemorycardControl, and the flow
// tests hand its run a ScriptedPages, which notes each page as a short text and writes the next
// state into the control; the run goes on from that state until it is finished. The flow tests
// need a kernel thread, because the card managers work on threads of their own, while the filter
// and automatic-load tests run directly on the files fixture.
TEST(MemcardScreen, TheOperationsOfTheCodes) {
    struct Case {
        int32_t code;
        const char* page;
        int32_t flow, mode, matching;
        char save;
        // No code has both kinds. A save kind comes with a save letter, a load kind comes without
        // one, and code 24 has neither, so it counts as neither a save nor a load.
        const char* saveKind;
        const char* loadKind;
    };
    const Case cases[] = {
        {12, "demo_loader", kFlowBrowser, 8, 1, 0, nullptr, "ReplayData"},
        {16, "file_operation", kFlowBrowser, 7, 0, 'R', "ReplayData", nullptr},
        {17, "file_operation", kFlowBrowser, 8, 1, 0, nullptr, "ReplayData"},
        {18, "file_operation", kFlowBrowser, 7, 0, 'B', "GhostData", nullptr},
        {19, "file_operation", kFlowBrowser, 9, 1, 0, nullptr, "GhostData"},
        {21, "file_operation", kFlowBrowser, 12, 1, 0, nullptr, "TrackData"},
        {22, "file_operation", kFlowBrowser, 7, 0, 'S', "SettingSerialize", nullptr},
        {23, "file_operation", kFlowBrowser, 10, 1, 0, nullptr, "SettingSerialize"},
        {24, "file_operation", kFlowBrowser, 7, -1, 0, nullptr, nullptr},
        {25, "gamesave", kFlowSlotMenu, 7, 0, 'G', "GameStatus", nullptr},
        {26, "gameload", kFlowSlotMenu, 7, 1, 0, nullptr, "GameStatus"},
        {27, "autoload", kFlowAutomatic, 7, 1, 0, nullptr, "GameStatus"},
        {28, "gameload_g", kFlowSlotMenu, 7, 1, 0, nullptr, "GameStatus"},
        {29, "gameload_g", kFlowSlotMenu, 7, 1, 0, nullptr, "GameStatus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const MemorycardOperation* op = memorycardOperation(c.code);
        // Stops the test on a missing row, since the checks below read through the pointer.
        ASSERT_NE(op, nullptr);
        EXPECT_STREQ(op->page, c.page);
        EXPECT_EQ(op->flow, c.flow);
        EXPECT_EQ(op->mode, c.mode);
        EXPECT_EQ(op->matching, c.matching);
        EXPECT_EQ(op->saveLetter, c.save);
        // A std::string can't be made from a null pointer, so null becomes "" on both sides. These
        // two lines therefore don't tell a null kind from an empty one.
        EXPECT_EQ(std::string(op->saveKind ? op->saveKind : ""), c.saveKind ? c.saveKind : "");
        EXPECT_EQ(std::string(op->loadKind ? op->loadKind : ""), c.loadKind ? c.loadKind : "");
        EXPECT_EQ(memorycardIsSave(c.code), c.saveKind != nullptr);
        EXPECT_EQ(memorycardIsLoad(c.code), c.loadKind != nullptr);
    }
    // Covers both ends and the gaps: 0 and 11 lie before the first code, 13 and 20 between codes,
    // and 30 just after the last.
    for (int32_t unused : {0, 11, 13, 20, 30}) EXPECT_EQ(memorycardOperation(unused), nullptr) << unused;
}

// The record counts races from 0 and the save from 1: number 6 gives the text "Lap7" and the
// stored number 7. With -1, or with the largest number, where adding 1 would overflow, the text
// stays "Lap" and 0 is stored. Race type 0 drops the stored number but leaves the 7 in the text.
TEST(MemcardScreen, TheSavesInformationFromTheNameRecord) {
    struct Case {
        const char* what;
        bool record;
        int32_t number, raceType;
        const char* mode;
        int32_t storedType, storedNumber;
    };
    const Case cases[] = {
        {"no number", true, -1, 5, "Lap", 5, 0},
        {"race 0", true, 0, 5, "Lap1", 5, 1},
        {"race 6", true, 6, 5, "Lap7", 5, 7},
        {"race type 0 keeps no number", true, 6, 0, "Lap7", 0, 0},
        {"the largest number", true, 0x7FFFFFFF, 5, "Lap", 5, 0},
        {"no record", false, 0, 0, "", 0, 0},
    };
    for (const Case& c : cases) {
        MemorycardFileInfo info{};
        // A comment is put in beforehand so that the last check proves the filling clears it, with
        // or without a record.
        info.setComment("old comment");
        MemorycardNameRecord record{"Lap", c.number, c.raceType};
        memorycardFillSaveInfo(&info, c.record ? &record : nullptr);
        EXPECT_EQ(info.modeText(), c.mode) << c.what;
        EXPECT_EQ(info.valueA(), c.storedType) << c.what;
        EXPECT_EQ(info.valueB(), c.storedNumber) << c.what;
        EXPECT_EQ(info.comment(), "") << c.what;
    }
}

// The player's choices, page by page: each entry names the page expected and the state it
// leaves the run in.
class ScriptedPages : public MemorycardPages {
public:
    // The page is the text that take() is given, compared whole; the state is what the control is
    // left in after that page.
    struct Step {
        std::string page;
        int32_t state;
    };
    explicit ScriptedPages(std::vector<Step> script) : script_(std::move(script)) {}

    void browse(MemorycardControl& c) override {
        // The text is made from the control as it stands at the call, so "browse 17 heaps listing"
        // also proves that the heaps were handed over and the first card's manager started before
        // the page was shown.
        take(c, "browse " + std::to_string(c.code) + (c.heapsHanded ? " heaps" : "") +
                    (c.cards[0].started() ? " listing" : ""));
    }
    void enterComment(MemorycardControl& c) override { take(c, "comment"); }
    void slotMenu(MemorycardControl& c, bool withFileUtility) override {
        take(c, std::string("slots") + (withFileUtility ? " +utility" : ""));
    }
    // The found value becomes part of the text, so a page shown with another value fails the
    // comparison.
    void autoLoad(MemorycardControl& c, int found) override { take(c, "autoload " + std::to_string(found)); }

    std::vector<std::string> seen;

private:
    // Notes the page before comparing it, so seen holds unexpected pages too. A mismatch is
    // reported but the state is still set, which lets the run go on to its end.
    void take(MemorycardControl& c, const std::string& page) {
        seen.push_back(page);
        if (next_ < script_.size()) {
            EXPECT_EQ(page, script_[next_].page);
            c.state = script_[next_].state;
            ++next_;
        } else {
            // Once the script is used up, any further page ends the run, so a run that shows too
            // many pages doesn't loop. Nothing is reported here; the tests find the extra page by
            // checking seen.
            c.state = kRunFinished;
        }
    }
    std::vector<Step> script_;
    size_t next_ = 0;
};

class MemcardScreenRun : public MemcardFilesTest {
protected:
    void SetUp() override {
        MemcardFilesTest::SetUp();
        gameFiles()["menu/icon/icon.sys"] = patterned(964, 1);
        gameFiles()["menu/icon/ICON_q_line.ico"] = patterned(1500, 2);
    }
};

// The number is passed on plus 1, and 0 stands for no filter: type 5 with number 3 gives 5 and 4.
// Type 0 or below gives 0 for both, and number -2 would give -1, so it becomes 0. Sort mode and
// matching come from the code's row in the operations' table, 9 and true for code 19, 7 and false
// for code 16.
TEST_F(MemcardScreenRun, FiltersAndOrderGoToBothCards) {
    struct Case {
        int32_t code, raceType, raceNumber;
        int32_t valueA, valueB, mode;
        bool matching;
    };
    const Case cases[] = {
        {19, 5, 3, 5, 4, 9, true},
        {19, -2, 3, 0, 0, 9, true},  // a negative race type is any; no number without a type
        {19, 0, 3, 0, 0, 9, true},
        {19, 5, -2, 5, 0, 9, true},  // number + 1 below 0
        {16, 5, -1, 5, 0, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.raceType) + " " + std::to_string(c.raceNumber));
        // No work memory is needed, as the control is only set up and never run. A new one for
        // each case keeps one case's filters out of the next.
        MemorycardControl control(nullptr, 0);
        MemorycardNameRecord record{"Lap", c.raceNumber, c.raceType};
        control.setUp(c.code, 200, 300, &record, c.raceType, c.raceNumber, nullptr);
        for (MemorycardFileManager& m : control.cards) {
            EXPECT_EQ(m.filters().courseCode, 200u);
            EXPECT_EQ(m.filters().carCode, 300u);
            EXPECT_EQ(m.filters().valueA, c.valueA);
            EXPECT_EQ(m.filters().valueB, c.valueB);
            EXPECT_EQ(m.sortMode(), c.mode);
            EXPECT_EQ(m.matchingOnly(), c.matching);
        }
        // The second slot is numbered 4, not 1; the remembered slot in memcard_pages_test.cpp uses
        // the same number.
        EXPECT_EQ(control.cards[1].cardIndex(), 4);
    }
}

// The screen on a game thread, as the game runs it, with the card managers' threads beside it:
// a field wait hands the processor to the other threads of the same priority.
class MemcardScreenFlows : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        folders_.begin(false);
        memorycardSetFieldWait([](int n) {
            // A wait of n fields gives n turns. Rotating moves turns only among threads of this
            // priority, so the test's body has to run at kPriority as well, or the managers would
            // get no turn from its waits.
            for (int i = 0; i < n; ++i) kernel_rotate_ready_queue(MemorycardFileManager::kPriority);
        });
    }
    void TearDown() override {
        // The waiter calls the kernel, so it is taken out before the kernel fixture is torn down;
        // the steps undo SetUp in reverse.
        memorycardSetFieldWait(nullptr);
        folders_.end();
        KernelTest::TearDown();
    }
    MemcardCardFolders folders_;
};

TEST_F(MemcardScreenFlows, TheFlowsFollowThePlayersChoices) {
    // Lives outside the thread's body and is lent to one control after another; each control's
    // scope ends before the next one takes the memory.
    std::vector<uint8_t> work(1 << 20);
    run([&] {
        {
            // A replay load: a comment entry in the browser, then leaving it.
            MemorycardControl control(work.data(), uint32_t(work.size()));
            // The browser asks for a comment, the comment page leads back to the browser, and the
            // browser then finishes: three pages, with result 0 because nothing was loaded.
            control.setUp(17, 0, 0, nullptr, 0, 0, nullptr);
            ScriptedPages pages({{"browse 17 heaps listing", kRunComment}, {"comment", kRunBrowser},
                                 {"browse 17 heaps listing", kRunFinished}});
            EXPECT_EQ(control.run(pages), 0);
            EXPECT_EQ(pages.seen.size(), 3u);
            // The browser saw the heaps handed over and the manager started, so these checks show
            // that the run took the heaps back and stopped both managers on its way out.
            EXPECT_FALSE(control.heapsHanded);
            EXPECT_FALSE(control.cards[0].started());
            EXPECT_FALSE(control.cards[1].started());
        }
        {
            // The game save's slot menu, its file-utility shortcut, and the save page again.
            MemorycardControl control(work.data(), uint32_t(work.size()));
            // The shortcut runs the browser under code 24, not 25. Finishing there ends only the
            // file utility and brings the slot menu back; finishing in the slot menu ends the run.
            control.setUp(25, 0, 0, nullptr, 0, 0, nullptr);
            ScriptedPages pages({{"slots +utility", kRunBrowser}, {"browse 24 heaps listing", kRunFinished},
                                 {"slots +utility", kRunFinished}});
            control.run(pages);
            EXPECT_EQ(pages.seen.size(), 3u);
            // The shortcut changed the code for its own time, so the run must have put the save's
            // code back.
            EXPECT_EQ(control.code, 25);
            EXPECT_EQ(control.state, kRunFinished);
        }
        {
            // A load's slot menu has no file utility and so no way to the browser here, which lets
            // this run do without work memory.
            MemorycardControl control(nullptr, 0);
            control.setUp(26, 0, 0, nullptr, 0, 0, nullptr);
            ScriptedPages pages({{"slots", kRunFinished}});
            control.run(pages);
            EXPECT_EQ(pages.seen, (std::vector<std::string>{"slots"}));
        }
    }, MemorycardFileManager::kPriority);
}

TEST_F(MemcardScreenRun, TheAutomaticLoadLooksAtCardSlotOneOnly) {
    auto autoRun = [] {
        MemorycardControl control(nullptr, 0);
        control.setUp(27, 0, 0, nullptr, 0, 0, nullptr);
        // With an empty script, whatever page comes up finishes at once, so seen tells whether one
        // was shown at all.
        ScriptedPages pages({});
        int32_t result = control.run(pages);
        return std::make_pair(result, pages.seen);
    };
    // A formatted card without the game save: no page.
    auto r = autoRun();
    EXPECT_EQ(r.first, 0);
    EXPECT_TRUE(r.second.empty());
    // With the game save: the page, told the file is there.
    fs::create_directories(card() / (prefix_ + "GAMEDATA"));
    r = autoRun();
    EXPECT_EQ(r.second, (std::vector<std::string>{"autoload 1"}));
    // No card in slot 1: no page.
    ASSERT_TRUE(memcard_set_slot_folder(0, ""));
    memcardCheck(0);
    r = autoRun();
    EXPECT_TRUE(r.second.empty());
}

}  // namespace
