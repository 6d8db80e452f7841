// The race pause menus: the main and confirm faces and their answers, the idle time-out and
// the retry kind after a new record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/menu/framework/item.h"
#include "game/race/pause/race_pause.h"
#include "game/race/setup/race_organization.h"
#include "demo_pause.h"
#include "race_pause_fixture.h"

namespace {

// Drives the race pause menus frame by frame through handle() and checks the answer codes, the
// focused button and the items shown. SetUp registers a page without a retry button and one with
// it, and each test then resets a pause object and feeds it presses from the scripted pad. Answers
// 0 and 1 leave the menu open, for an idle frame and for input taken; the higher ones close it.
class RacePauseTest : public testing::Test {
protected:
    void SetUp() override {
        // The page reader copies each file into a game heap block, so the heap must be ready
        // before a menu loads.
        gameHeapInit();
        RaceMenuFiles::addPage("menu/US/pause1.pmb", pausePageDescription("pause_race", false));
        RaceMenuFiles::addPage("menu/US/pause3.pmb", pausePageDescription("pause_retry", true));
    }
    // A frame with nothing held, then one with the buttons: the answer of the second.
    static int press(PauseBase& pause, ScriptedPad& pad, uint32_t held, RaceOrganization* organization = nullptr) {
        // The empty frame parts two presses of the same button, such as the two decides of "no
        // goes back", which would otherwise be one long hold.
        pad.hold(0);
        pause.handle(pad, organization);
        pad.hold(held);
        return pause.handle(pad, organization);
    }

    RaceMenuFiles files;
    ScriptedPad pad;
};

TEST_F(RacePauseTest, TheFacesAnswerGoOnLeaveOrSwitch) {
    struct Case {
        const char* what;
        std::vector<uint32_t> presses;
        int answer;  // of the last press
        // This and the focused name are compared only while the pause is still active, so cases
        // that end it leave the name null.
        int confirming;
        const char* focused;
    };
    const Case cases[] = {
        {"decide on continue", {kControlDecide}, 3, 0, nullptr},
        {"cancel on the main face", {kControlCancel}, 3, 0, nullptr},
        {"exit opens the question", {kControlDown, kControlDecide}, 1, 1, "m_cancel"},
        {"no goes back", {kControlDown, kControlDecide, kControlDecide}, 1, 0, "m_continue"},
        {"cancel on the question goes back", {kControlDown, kControlDecide, kControlCancel}, 1, 0, "m_continue"},
        {"yes leaves", {kControlDown, kControlDecide, kControlLeft, kControlDecide}, 4, 1, nullptr},
        {"a move answers input", {kControlDown}, 1, 0, "m_exit"},
    };
    for (const Case& c : cases) {
        // A new pause for each case keeps the focus and face of the last one from leaking in.
        RacePause pause;
        pause.reset();
        int answer = -1;
        for (uint32_t p : c.presses) answer = press(pause, pad, p);
        EXPECT_EQ(answer, c.answer) << c.what;
        const bool answered = answer > 1;
        EXPECT_EQ(pause.active, answered ? 0 : 1) << c.what;
        if (answered) continue;
        PauseMenu& m = pause.pauseMenu();
        EXPECT_EQ(m.confirming, c.confirming) << c.what;
        ASSERT_NE(m.focusedButton(), nullptr) << c.what;
        // The menu hands out its focused button as a base type; the cast relies on its buttons
        // being of this blinking kind.
        const auto* focused = static_cast<RaceMenuImageBlinkButton*>(m.focusedButton());
        ASSERT_NE(focused->item, nullptr) << c.what;
        EXPECT_STREQ(focused->item->record.name(), c.focused) << c.what;
        // Each face shows its own buttons only, and the question with the confirm face.
        EXPECT_EQ(m.continueButton.item->enabled, !c.confirming) << c.what;
        EXPECT_EQ(m.exitButton.item->enabled, !c.confirming) << c.what;
        EXPECT_EQ(m.okButton.item->enabled, c.confirming) << c.what;
        EXPECT_EQ(m.cancelButton.item->enabled, c.confirming) << c.what;
        EXPECT_EQ(m.exitMessage->enabled, c.confirming) << c.what;
    }
}

TEST_F(RacePauseTest, NobodyAtThePadForThirtySecondsTimesOut) {
    RacePause pause;
    pause.setTimeout(30);
    pause.reset();
    pad.hold(0);
    // A press part way restarts the count.
    EXPECT_EQ(press(pause, pad, kControlDown), 1);
    // 30 seconds at 60 frames each are 1800 frames that must still answer 0; the first of them
    // also releases the button pressed above.
    for (int frame = 1; frame <= 1800; ++frame) {
        pad.hold(0);
        ASSERT_EQ(pause.handle(pad, nullptr), 0) << frame;
    }
    EXPECT_EQ(pause.handle(pad, nullptr), 2) << "the 1801st idle frame";
    EXPECT_EQ(pause.active, 0);

    RacePause untimed;
    untimed.reset();
    // With no time-out set, 2000 idle frames run past the 1800 of the timed case without an
    // answer.
    for (int frame = 0; frame < 2000; ++frame) ASSERT_EQ(untimed.handle(pad, nullptr), 0);
}

TEST_F(RacePauseTest, TheRetryKindRunsAgainUnlessANewRecordWasSet) {
    RacePauseWithRetry pause;
    pause.reset();
    EXPECT_EQ(press(pause, pad, kControlDown), 1);
    EXPECT_EQ(press(pause, pad, kControlDown), 1);
    // Two moves down reach the retry button here; after a record the same two moves end on exit.
    EXPECT_EQ(press(pause, pad, kControlDecide), 5);

    RaceOrganization organization;
    // Event 19 marks the new record. It is taken only through the organization handed to handle(),
    // which the presses above left null.
    organization.postEvent(19, 0, 0);
    pause.reset();
    EXPECT_EQ(press(pause, pad, kControlDown, &organization), 1);
    EXPECT_EQ(organization.eventCount(19), 0) << "the record's event is taken";
    EXPECT_EQ(press(pause, pad, kControlDown, &organization), 1);
    PauseMenu& m = pause.pauseMenu();
    EXPECT_EQ(m.focusedButton(), &m.exitButton) << "the cursor skips the retry button";
    EXPECT_FLOAT_EQ(m.retryButton.item->alpha, 0.5f);
    // A new attempt makes it usable again.
    pause.reset();
    EXPECT_FLOAT_EQ(m.retryButton.item->alpha, 1.0f);
}

TEST_F(RacePauseTest, TheDemoPausePageHoldsEveryItemOfTheMenu) {
    // Replaces the page SetUp stored under the same path, so it has to come before the pause loads
    // its menu.
    RaceMenuFiles::addPage("menu/US/pause1.pmb", kDemoPausePmb);
    RacePause pause;
    pause.reset();
    PauseMenu& m = pause.pauseMenu();
    ASSERT_EQ(m.menu.loaded, 1);
    for (RaceMenuImageBlinkButton* b : {&m.continueButton, &m.exitButton, &m.okButton, &m.cancelButton}) {
        ASSERT_NE(b->item, nullptr);
        EXPECT_TRUE(b->item->record) << b->action;
        EXPECT_TRUE(b->selectedItem->record) << b->action;
    }
    EXPECT_TRUE(m.exitMessage->record);
    EXPECT_TRUE(m.menu.layout.findLayer("defaultLayer"));
}

}  // namespace
