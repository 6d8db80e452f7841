// The memory-card file browser's cursor over two made-up card lists of 4 columns: moves within
// a grid and from one card to the other at the same screen row, the sounds of moves that do and
// do not move, no focus without a ready card, the damaged file refused in a load run, the new
// file ahead of each card's files in a save run, a card change taken before a file is chosen or
// before the comment entry, the file's comment put back when a confirmation does not go ahead,
// and a failed listing asked for again.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/page_manager.h"
#include "game/menu/memcard/memcard_idle_files.h"
#include "game/menu/screens/memcard_browser.h"
#include "game/menu/screens/memcard_screen.h"
#include "memcard_pages_fixture.h"

using namespace kzqx_menu;

namespace {

class ListedCard : public MemorycardIdleFileManager {
public:
    ListedCard(int32_t index, int32_t files) : index_(index) {
        for (int i = 0; i < files; ++i) {
            auto f = std::make_unique<MemorycardDamageFile>(i, nullptr);
            f->headerLoaded = 1;
            files_.push_back(std::move(f));
        }
    }
    // The card's first file made a replay of the game's own, with its comment.
    MemorycardReplayFile& ownReplayFirst(const char* comment) {
        auto f = std::make_unique<MemorycardReplayFile>(0, nullptr);
        f->headerLoaded = 1;
        f->summaryValid = 1;
        f->summary.setComment(comment);
        MemorycardReplayFile& replay = *f;
        files_[0] = std::move(f);
        return replay;
    }
    int32_t cardIndex() const override { return index_; }
    int32_t shownCount() const override { return int32_t(files_.size()); }
    MemorycardFile* fileAt(int32_t i) override { return i >= 0 && i < shownCount() ? files_[size_t(i)].get() : nullptr; }
    bool cardPresent() const override { return present; }
    bool failed() const override { return failing; }
    void reset() override { ++resets; }
    void resume() override { failing = false; }
    void setCursor(int32_t position) override { cursor = position; }
    int32_t columns() const override { return 4; }
    bool takeChanged() override { return changed; }
    void clearChanged() override { changed = false; }

    bool present = true;
    bool changed = false;
    bool failing = false;
    int resets = 0;
    int32_t cursor = -1;

private:
    int32_t index_;
    std::vector<std::unique_ptr<MemorycardFile>> files_;
};

// An operation menu that gives one answer, as the comment item gives {9, 1} on its decide.
class AnsweringMenu : public MemorycardMenu {
public:
    explicit AnsweringMenu(MemorycardMenuResult answer) : MemorycardMenu(1, true), answer_(answer) {}
    MemorycardMenuResult step(MemorycardMenuContext&) override { return answer_; }

private:
    MemorycardMenuResult answer_;
};

class MemcardBrowserTest : public MemcardPagesTest {
protected:
    void SetUp() override {
        MemcardPagesTest::SetUp();
        ctx_.pages = &pages_;
        ctx_.control = &control_;
        control_.code = 17;
    }
    void press(uint32_t held) {
        ctx_.pad = {};
        ctx_.pad.up = held & kMcPadUp;
        ctx_.pad.down = held & kMcPadDown;
        ctx_.pad.left = held & kMcPadLeft;
        ctx_.pad.right = held & kMcPadRight;
        ctx_.pad.decide = held & kMcPadDecide;
        ctx_.pad.cancel = held & kMcPadCancel;
        sounds.effects.clear();
        browser_.step(ctx_);
    }

    ListedCard one_{0, 6}, two_{4, 6};
    PageManager pages_;
    MemorycardControl control_{nullptr, 0};
    MemorycardBrowser browser_;
    MemorycardMenuContext ctx_;
};

TEST_F(MemcardBrowserTest, TheCursorMovesWithinAndAcrossTheCards) {
    struct Case {
        const char* what;
        int focus, selection;
        uint32_t pad;
        int focusAfter, selectionAfter, sound;
        int topRow1 = 0, topRow2 = 0;  // the first row each card's list shows
    };
    const Case cases[] = {
        {"right on the last column of card 1 goes to card 2, same row", 0, 3, kMcPadRight, 1, 0, 3},
        {"left on column 0 of card 2 goes to card 1, column 3", 1, 0, kMcPadLeft, 0, 3, 3},
        {"right on the last entry of a short row of card 2 stays", 1, 5, kMcPadRight, 1, 5, 4},
        {"right past the last entry of card 1 goes to card 2's row", 0, 5, kMcPadRight, 1, 4, 3},
        {"up on the first row stays", 0, 1, kMcPadUp, 0, 1, 4},
        {"down moves a row", 0, 1, kMcPadDown, 0, 5, 3},
        {"down into a short row is cut to its last entry", 0, 2, kMcPadDown, 0, 5, 3},
        {"left on column 0 of card 1 stays", 0, 4, kMcPadLeft, 0, 4, 4},
        {"up wins over down", 1, 4, kMcPadUp | kMcPadDown, 1, 0, 3},
        // Across the cards the cursor keeps its row on the screen, whatever row each list shows first.
        {"left from card 2 scrolled a row goes to card 1's top row", 1, 4, kMcPadLeft, 0, 3, 3, 0, 1},
        {"left from card 2's second row goes to card 1's, cut to its last entry", 1, 4, kMcPadLeft, 0, 5, 3},
        {"right from card 1 scrolled a row goes to card 2's top row", 0, 5, kMcPadRight, 1, 0, 3, 1, 0},
        {"right from card 1's top row goes to the row card 2 shows first", 0, 3, kMcPadRight, 1, 4, 3, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        browser_.setUp(&one_, &two_, 2, nullptr);
        browser_.setFocus(c.focus);
        browser_.setSelection(browser_.lists[c.focus], c.selection);
        browser_.lists[0].topRow = c.topRow1;
        browser_.lists[1].topRow = c.topRow2;
        press(c.pad);
        EXPECT_EQ(browser_.focus, c.focusAfter);
        EXPECT_EQ(browser_.lists[c.focusAfter].selection, c.selectionAfter);
        EXPECT_EQ(sounds.effects, std::vector<int>{c.sound});
    }
}

TEST_F(MemcardBrowserTest, FocusGoesToAReadyCardAndCancelEndsTheScreen) {
    one_.present = two_.present = false;
    browser_.setUp(&one_, &two_, 2, nullptr);
    press(kMcPadDecide);
    EXPECT_EQ(browser_.focus, -1);
    EXPECT_TRUE(sounds.effects.empty());
    // Card 2 comes in: the focus goes to it.
    two_.present = true;
    press(0);
    EXPECT_EQ(browser_.focus, 1);
    // It goes away again: the list loses the focus and its place.
    browser_.setSelection(browser_.lists[1], 5);
    two_.present = false;
    press(0);
    EXPECT_EQ(browser_.focus, -1);
    EXPECT_EQ(browser_.lists[1].selection, 0);
    press(kMcPadCancel);
    EXPECT_EQ(pages_.done, 1);
    EXPECT_EQ(control_.state, kRunFinished);
}

TEST_F(MemcardBrowserTest, ADamagedFileCannotBeChosenToLoad) {
    struct Case {
        int32_t code;
        int sound;
    };
    for (const Case& c : {Case{17, 4}, Case{19, 4}, Case{24, 7}, Case{16, 7}}) {
        SCOPED_TRACE(c.code);
        control_.code = c.code;
        browser_.setUp(&one_, &two_, 2, nullptr);
        press(0);
        press(kMcPadDecide);
        EXPECT_EQ(sounds.effects, std::vector<int>{c.sound});
    }
}

TEST_F(MemcardBrowserTest, AFileChosenAfterACardChangeIsNotRefusedForIt) {
    // Card 1 came in while the screen was open: its files are listed since; one chosen now is
    // of the card in the slot, so the operations that ask whether the card changed go on.
    control_.code = 24;
    browser_.setUp(&one_, &two_, 2, nullptr);
    one_.changed = two_.changed = true;
    press(0);
    ASSERT_EQ(browser_.focus, 0);
    press(kMcPadDecide);
    EXPECT_EQ(sounds.effects, std::vector<int>{7});
    EXPECT_NE(browser_.menu, nullptr);
    EXPECT_FALSE(one_.changed);
    EXPECT_TRUE(two_.changed) << "only the card the file was chosen on";
}

// The comment entry leaves the page for the keyboard; a card change taken before it no longer
// stands against the file (one during the typing still does).
TEST_F(MemcardBrowserTest, TheCommentEntryLeavesThePageAndForgetsTheCardChangeTakenBeforeIt) {
    browser_.setUp(&one_, &two_, 2, nullptr);
    press(0);
    ASSERT_EQ(browser_.focus, 0);
    one_.changed = two_.changed = true;
    browser_.menu = new AnsweringMenu({9, 1, nullptr});
    press(0);
    EXPECT_EQ(control_.state, kRunComment);
    EXPECT_EQ(pages_.done, 1);
    EXPECT_EQ(browser_.menu, nullptr);
    EXPECT_EQ(browser_.resumeFlag, 1);
    EXPECT_FALSE(one_.changed);
    EXPECT_TRUE(two_.changed) << "only the card the file is on";
}

// The comment written into the file for its confirmation goes back to the one the operation menu
// opened on when a menu under it closes without going ahead ({1, 11}); other answers keep it.
TEST_F(MemcardBrowserTest, AClosedSubMenuPutsTheFilesCommentBack) {
    struct Case {
        MemorycardMenuResult answer;
        const char* comment;
    };
    for (const Case& c : {Case{{1, 11, nullptr}, "before"}, Case{{1, 10, nullptr}, "typed"}, Case{{0, 11, nullptr}, "typed"}}) {
        SCOPED_TRACE(testing::Message() << c.answer.code << ", " << c.answer.value);
        MemorycardReplayFile& replay = one_.ownReplayFirst("before");
        control_.code = 24;
        browser_.setUp(&one_, &two_, 2, nullptr);
        press(0);
        press(kMcPadDecide);  // the operation menu, opened on the comment "before"
        ASSERT_NE(browser_.menu, nullptr);
        replay.summary.setComment("typed");
        browser_.closeMenu();
        browser_.menu = new AnsweringMenu(c.answer);
        press(0);
        EXPECT_EQ(replay.summary.comment(), c.comment);
        browser_.closeMenu();
    }
}

TEST_F(MemcardBrowserTest, ASaveRunShowsTheNewFileFirstOnBothCards) {
    MemorycardReplayFile fresh(-1, nullptr);
    browser_.setUp(&one_, &two_, 2, &fresh);
    for (MemorycardSlotList& list : browser_.lists) {
        EXPECT_EQ(list.entryCount(), 7);
        EXPECT_EQ(list.entryAt(0), &fresh);
        EXPECT_EQ(list.entryAt(1), list.manager->fileAt(0));
    }
    // The manager's cursor leaves the new file out.
    browser_.setSelection(browser_.lists[0], 3);
    EXPECT_EQ(one_.cursor, 2);
    browser_.setSelection(browser_.lists[0], 0);
    EXPECT_EQ(one_.cursor, 0);
}

// A card whose list stops being ready (taken out) starts again from its top when it comes back;
// a ready card keeps where its list stood.
TEST_F(MemcardBrowserTest, ACardTakenOutStartsFromTheTopOfItsListWhenItComesBack) {
    browser_.setUp(&one_, &two_, 2, nullptr);
    browser_.setFocus(1);
    MemorycardSlotList& list = browser_.lists[0];
    list.topRow = 1;
    list.selection = 5;
    press(0);
    EXPECT_EQ(list.topRow, 1);
    EXPECT_EQ(list.selection, 5);
    one_.present = false;
    press(0);
    one_.present = true;
    press(0);
    EXPECT_EQ(list.topRow, 0);
    EXPECT_EQ(list.selection, 0);
}

TEST_F(MemcardBrowserTest, AFailedListingIsAskedForAgainUnlessTheWorkersAreHeld) {
    browser_.setUp(&one_, &two_, 2, nullptr);
    one_.failing = true;
    control_.workersSuspended = true;
    press(0);
    EXPECT_EQ(one_.resets, 0);
    EXPECT_EQ(browser_.focus, 1) << "the failed card is not ready";
    control_.workersSuspended = false;
    press(0);
    EXPECT_EQ(one_.resets, 1);
    EXPECT_FALSE(one_.failing);
}

}  // namespace
