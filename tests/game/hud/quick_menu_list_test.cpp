// The quick menu's list of all the cars of a race: built over a made-up page with six rows of a
// car name and a time and a rank number on each, from a race of more than six cars; where it
// opens, what it shows, where its frame and scroll bar lie, and how the pad scrolls it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/hud/quick_menu/quick_menu.h"
#include "game/hud/quick_menu/quick_menu_list.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/page_layout.h"
#include "hud_frame_fixture.h"
#include "race_pause_fixture.h"

namespace {

// Rows 1..6 of 22 units, 24 apart from the top row's bottom edge at 300: the rank number on the
// left, then the car's name (160..360) and time (360..480).
std::string listPage(bool laps, bool rankColour) {
    std::string d = "page root\nlayer defaultLayer\nplain panel 140 60 360 330 0 colour=203060C0\n";
    if (laps) d += "object laps 300 330 180 22 1 class=qm_laps text=-\n";
    for (int i = 0; i < 6; ++i) {
        const std::string n = std::to_string(i + 1), y = std::to_string(300 - 24 * i);
        d += "plain rank" + n + " 130 " + y + " 24 22 1 " + (rankColour ? "colour=20C0E0FF " : "") + "text=" + n + "\n";
        d += "object car" + n + " 160 " + y + " 200 22 1 class=qm_list_car_name" + n + " text=-\n";
        d += "object time" + n + " 360 " + y + " 120 22 1 class=qm_list_time" + n + " text=-\n";
    }
    return d;
}

// Over a test base of its own (the game heap set up by it).
template <class Base> class QuickMenuListOn : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        block = gameHeapMemalign(64, kBlock);
        ASSERT_NE(block, nullptr);
        menu_heap_push(block, kBlock);
        context.reset();
        currentQuickMenuContext = &context;
    }
    void TearDown() override {
        root.destroyChildren();
        currentQuickMenuContext = nullptr;
        EXPECT_EQ(currentListPanel, nullptr) << "the panel forgets itself when it goes";
        layout.unload();
        menu_heap_pop();
        gameHeapFree(block);
        Base::TearDown();
    }
    // A race of n cars, car i with the time 60 s + i s; the player's row highlighted.
    void race(int n, int player) {
        context.allRowCount = n;
        for (int i = 0; i < n; ++i) context.allRows[i] = {0, i, uint32_t(60000 + 1000 * i), i == player, 0};
    }
    void build(bool laps = true, bool rankColour = true) {
        RaceMenuFiles::addPage("menu/US/list.pmb", listPage(laps, rankColour));
        ASSERT_TRUE(layout.load("menu/US/list.pmb"));
        ASSERT_TRUE(layout.selectPage("root", 0));
        int n = 0;
        const kzqx_menu::FactoryRow* rows = quickMenuItemRows(&n);
        layout.setHandlerTable(rows, n, nullptr);
        layout.buildDefaultLayer(&root);
    }
    static std::string text(const kzqx_menu::Item* item) { return item ? item->shownText() : "<none>"; }
    // The rank number shown on a row of the panel.
    static std::string rankOf(const kzqx_menu::PcRaceListPanel::Row& row) {
        for (int i = 0; i < row.cellCount; ++i)
            if (row.rankNumber[i]) return row.cells[i]->shownText();
        return "<none>";
    }

    static constexpr uint32_t kBlock = 0x100000;
    void* block = nullptr;
    RaceMenuFiles files;
    QuickMenuContext context;
    kzqx_menu::PageLayout layout;
    kzqx_menu::RootObject root;
};

class QuickMenuList : public QuickMenuListOn<testing::Test> {
protected:
    void SetUp() override {
        gameHeapInit();
        QuickMenuListOn<testing::Test>::SetUp();
    }
};

TEST(QuickMenuListStart, ThePlayersRowOpensAtTheBottomWhenItCan) {
    struct Case {
        int cars, player, first;
    };
    for (const Case& c : {Case{12, 9, 4}, Case{12, 2, 0}, Case{32, 31, 26}, Case{12, 5, 0}, Case{12, 6, 1},
                          Case{12, 11, 6}, Case{12, -1, 0}}) {
        QuickMenuContext context;
        context.reset();
        context.allRowCount = c.cars;
        if (c.player >= 0) context.allRows[c.player].highlight = 1;
        EXPECT_EQ(quickMenuListStart(context), c.first) << c.cars << " cars, player at " << c.player;
    }
}

TEST_F(QuickMenuList, SixCarsOrAPageWithoutLapsKeepThePagesRows) {
    race(6, 2);
    build();
    EXPECT_EQ(currentListPanel, nullptr);
    root.destroyChildren();
    layout.unload();
    race(12, 2);
    build(false);
    EXPECT_EQ(currentListPanel, nullptr) << "the panel stands only on pages that show the laps";
}

TEST_F(QuickMenuList, TwelveCarsShowSixAtATimeAroundThePlayer) {
    race(12, 9);
    build();
    kzqx_menu::PcRaceListPanel* panel = currentListPanel;
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->scroll, 4);
    for (int i = 0; i < 6; ++i) {
        const auto& row = panel->rows[i];
        const int car = i + 4;
        EXPECT_EQ(rankOf(row), std::to_string(car + 1)) << "row " << i;
        EXPECT_EQ(row.cellCount, 1) << "the rank number is the row's one decoration";
        EXPECT_EQ(text(row.name), "---") << "cars without a name in the car database";
        EXPECT_EQ(text(row.value), std::string("1'") + (car < 10 ? "0" : "") + std::to_string(car) + ".000")
            << "row " << i;
        const uint32_t colour = car == 9 ? 0x800080FF : 0;
        EXPECT_EQ(row.name->textColour, colour) << "row " << i;
        EXPECT_EQ(row.value->textColour, colour) << "row " << i;
    }

    // The frame: the rows span x 160..480 and y 180..322 upward; the background 3 around them and
    // 10 more on the right for the bar; the bar 4 wide, 3 right of the rows.
    EXPECT_FLOAT_EQ(panel->background.x.position, 157 + 333 / 2.0f);
    EXPECT_FLOAT_EQ(panel->background.width, 333);
    EXPECT_FLOAT_EQ(panel->background.height, 148);
    EXPECT_FLOAT_EQ(panel->background.y.position, 448 - (177 + 74));
    EXPECT_FLOAT_EQ(panel->track.x.position, 485);
    EXPECT_FLOAT_EQ(panel->track.height, 142);
    EXPECT_FLOAT_EQ(panel->track.y.position, 448 - (180 + 71));
    EXPECT_FLOAT_EQ(panel->priority, 1.5f) << "above the page's rows";
    EXPECT_FLOAT_EQ(panel->background.corners[0][3], 0.502f);
    // The thumb: 6 of 12 rows is half the bar; 4 of 6 scroll steps down; the rank number's colour.
    EXPECT_FLOAT_EQ(panel->thumb.height, 71);
    EXPECT_NEAR(panel->thumb.y.position, 448 - (322 - 71 * 4 / 6.0f - 71 + 35.5f), 1e-3);
    EXPECT_FLOAT_EQ(panel->thumb.corners[0][0], 0x20 / 255.0f);
    EXPECT_FLOAT_EQ(panel->thumb.corners[0][1], 0xC0 / 255.0f);
}

TEST_F(QuickMenuList, LeftAndRightScrollWithinTheRace) {
    race(12, 9);
    build(true, false);
    kzqx_menu::PcRaceListPanel* panel = currentListPanel;
    ASSERT_NE(panel, nullptr);
    // Rank numbers without a colour leave the thumb its own yellow.
    EXPECT_FLOAT_EQ(panel->thumb.corners[2][0], 1.0f);
    EXPECT_FLOAT_EQ(panel->thumb.corners[2][1], 209 / 255.0f);
    EXPECT_FLOAT_EQ(panel->thumb.corners[2][2], 0.0f);
    kzqx_menu::MenuPad left, right;
    left.left = true;
    right.right = true;
    files.sound.effects.clear();

    quickMenuListScroll(right, false);
    quickMenuListScroll(right, false);
    EXPECT_EQ(panel->scroll, 6);
    quickMenuListScroll(right, false);
    EXPECT_EQ(panel->scroll, 6) << "the last six cars are the end";
    EXPECT_EQ(files.sound.effects, (std::vector<int>{3, 3}));
    panel->update();
    EXPECT_EQ(rankOf(panel->rows[0]), "7");
    EXPECT_EQ(text(panel->rows[5].value), "1'11.000");
    EXPECT_EQ(panel->rows[3].name->textColour, 0x800080FFu) << "the player's car moved up with the scroll";
    EXPECT_EQ(panel->rows[0].name->textColour, 0u);
    EXPECT_NEAR(panel->thumb.y.position, 448 - (180 + 35.5f), 1e-3) << "the thumb at the bar's bottom";

    quickMenuListScroll(left, true);
    EXPECT_EQ(panel->scroll, 6) << "not while a sub page is open";
    for (int i = 0; i < 6; ++i) quickMenuListScroll(left, false);
    EXPECT_EQ(panel->scroll, 0);
    files.sound.effects.clear();
    quickMenuListScroll(left, false);
    EXPECT_EQ(panel->scroll, 0);
    EXPECT_TRUE(files.sound.effects.empty()) << "no sound where the list cannot move";
    panel->update();
    EXPECT_EQ(rankOf(panel->rows[0]), "1");
    EXPECT_EQ(text(panel->rows[0].value), "1'00.000");
    EXPECT_NEAR(panel->thumb.y.position, 448 - (322 - 71 + 35.5f), 1e-3);
}

}  // namespace

#include "game/menu/framework/menu_view.h"
#include "game/menu/screens/menu_control.h"
#include "scripted_menu_pad.h"

namespace {

// The list scrolled while the quick menu runs as a race runner runs it (field waits counted only).
class QuickMenuListRun : public testing::Test {
protected:
    void SetUp() override {
        gameHeapInit();
        RaceMenuFiles::addPage("menu/US/qm_list1.pmb",
                               listPage(true, true) + "root exit 220 150 200 28 10 colour=E0B040FF text=EXIT flags=200\n");
        std::vector<pagebuild::LinkPage> links;
        std::string error;
        ASSERT_TRUE(pagebuild::parseLinkScript("page root 1 110\nlink exit - 2 callback=qm_exit\n", &links, &error))
            << error;
        RaceMenuFiles::files()["menu/qm_list.mbl"] = pagebuild::build(links);
        kzqx_menu::setFieldWaiter([](int) {});
        kzqx_menu::setMenuPadSource(&pad);
        context.reset();
    }
    void TearDown() override {
        kzqx_menu::setMenuPadSource(nullptr);
        kzqx_menu::setFieldWaiter(nullptr);
    }
    // The scroll sounds of a run with these presses.
    long scrollSounds(int player, std::vector<uint32_t> presses) {
        context.allRowCount = 12;
        for (int i = 0; i < 12; ++i) context.allRows[i] = {0, i, uint32_t(60000 + 1000 * i), i == player, 0};
        files.sound.effects.clear();
        pad.play(std::move(presses));
        EXPECT_EQ(runQuickMenu(context, "menu/qm_list.mbl", 22, nullptr), kQuickExit);
        EXPECT_EQ(currentListPanel, nullptr) << "the panel goes with the menu's heap";
        return std::count(files.sound.effects.begin(), files.sound.effects.end(), 3);
    }

    RaceMenuFiles files;
    ScriptedMenuPad pad;
    QuickMenuContext context;
};

constexpr uint32_t kLeftPress = 4, kRightPress = 8, kDecidePress = 64;

TEST_F(QuickMenuListRun, ThePadScrollsTheListWhileTheMenuRuns) {
    EXPECT_EQ(scrollSounds(9, {0, 0, kRightPress, 0, kRightPress, 0, kLeftPress, 0, kDecidePress}), 3);
    EXPECT_EQ(scrollSounds(11, {0, 0, kRightPress, 0, kDecidePress}), 0) << "the last car is shown already";
}

// The list as drawn: each shown row's rank, name and time in row order, all at the panel's alpha
// (the menu fading in or out takes the whole list with it).
class QuickMenuListDrawn : public QuickMenuListOn<HudFrameTest> {
protected:
    std::vector<TextRun> drawn(kzqx_menu::PcRaceListPanel& panel, float alpha) {
        panel.alpha = alpha;
        clearRuns();
        panel.draw();
        std::vector<TextRun> out;
        for (const TextRun& r : runs())
            if (!r.text.empty()) out.push_back(r);
        return out;
    }
};

TEST_F(QuickMenuListDrawn, TheShownRowsTextsInOrderAtThePanelsAlpha) {
    race(12, 9);
    build();
    kzqx_menu::PcRaceListPanel* panel = currentListPanel;
    ASSERT_NE(panel, nullptr);
    // Cars 5 to 10 (the player's, the tenth, at the bottom): rank, name, time.
    std::vector<std::string> expected;
    for (int car = 4; car < 10; ++car) {
        expected.push_back(std::to_string(car + 1));
        expected.push_back("---");
        expected.push_back(std::string("1'") + (car < 10 ? "0" : "") + std::to_string(car) + ".000");
    }
    const std::vector<TextRun> full = drawn(*panel, 1.0f);
    std::vector<std::string> seen;
    for (const TextRun& r : full) seen.push_back(r.text);
    EXPECT_EQ(seen, expected);
    const std::vector<TextRun> half = drawn(*panel, 0.5f);
    ASSERT_EQ(half.size(), full.size());
    for (size_t i = 0; i < full.size(); ++i) {
        const int a = int(full[i].colour >> 24), b = int(half[i].colour >> 24);
        EXPECT_GT(a, 0) << full[i].text;
        EXPECT_NEAR(b, a / 2.0, 1.0) << full[i].text << ": the text fades with the panel";
        EXPECT_EQ(half[i].colour & 0xFFFFFFu, full[i].colour & 0xFFFFFFu) << full[i].text;
    }
    // Without a quick menu running the list is not drawn.
    currentQuickMenuContext = nullptr;
    EXPECT_TRUE(drawn(*panel, 1.0f).empty());
    currentQuickMenuContext = &context;
}

}  // namespace
