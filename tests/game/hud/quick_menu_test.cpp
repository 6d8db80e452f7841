// The quick menu: what each page callback hands back to the race runner, when each button can
// be used, and the texts its named items show from the runner's context.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/database/region_units.h"
#include "demo_quick_menu.h"
#include "game/gl/frame_buffer.h"
#include "game/hud/quick_menu/quick_menu.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/screens/menu_control.h"
#include "game/race/object/race_object.h"
#include "game/save/game_status.h"
#include "kernel/game_heap.h"
#include "log_capture.h"
#include "race_pause_fixture.h"
#include "scripted_menu_pad.h"

namespace {

QuickMenuContext freshContext() {
    QuickMenuContext c;
    c.reset();
    return c;
}

TEST(QuickMenu, EachCallbackWritesItsAnswer) {
    struct Case {
        const char* name;
        int result;
    };
    const Case cases[] = {
        {"qm_demo", 15},         {"qm_exit", 1},          {"qm_free_run", 5},      {"qm_go_race", 6},
        {"qm_load_ghost", 10},   {"qm_load_setting", 12}, {"qm_logger", 14},       {"qm_next_session", 7},
        {"qm_option", 8},        {"qm_records", 17},      {"qm_replay", 2},        {"qm_save_game", 16},
        {"qm_save_ghost", 11},   {"qm_save_replay", 9},   {"qm_save_setting", 13}, {"qm_setting", 4},
        {"qm_start", 6},         {"qm_try_again", 3},
    };
    for (const Case& c : cases) {
        QuickMenuContext context = freshContext();
        context.result = 1;
        EXPECT_TRUE(quickMenuApplyCallback(context, c.name)) << c.name;
        EXPECT_EQ(context.result, c.result) << c.name;
        EXPECT_EQ(context.answer, 0) << c.name;
    }
    QuickMenuContext context = freshContext();
    context.result = 9;
    EXPECT_TRUE(quickMenuApplyCallback(context, "qm_yes"));
    EXPECT_EQ(context.answer, 1);
    EXPECT_TRUE(quickMenuApplyCallback(context, "qm_dummy"));
    EXPECT_EQ(context.answer, 1);
    EXPECT_TRUE(quickMenuApplyCallback(context, "qm_no"));
    EXPECT_EQ(context.answer, 0);
    EXPECT_EQ(context.result, 9) << "the answers and the dummy leave the result";
    EXPECT_FALSE(quickMenuApplyCallback(context, "qm_unknown"));
    EXPECT_FALSE(quickMenuApplyCallback(context, "qm_exi"));
    EXPECT_EQ(context.result, 9);
}

TEST(QuickMenu, ButtonsAreUsableByTheirContextFlags) {
    struct Case {
        const char* name;
        int32_t QuickMenuContext::*flag;
        bool needsFlag;
    };
    const Case cases[] = {
        {"replay", &QuickMenuContext::replayAvailable, true},
        {"save_replay", &QuickMenuContext::replayAvailable, true},
        {"save_ghost", &QuickMenuContext::ghostSaveAvailable, true},
        {"data_logger", &QuickMenuContext::loggerAvailable, true},
        {"setting", &QuickMenuContext::settingLocked, false},
        {"save_setting", &QuickMenuContext::settingLocked, false},
        {"load_setting", &QuickMenuContext::settingLocked, false},
        {"exit", &QuickMenuContext::exitLocked, false},
        {"save_game", &QuickMenuContext::exitLocked, false},
        {"free_session", &QuickMenuContext::sessionLocked, false},
        {"load_ghost", &QuickMenuContext::ghostLoadLocked, false},
        {"demonstration", &QuickMenuContext::demoLocked, false},
    };
    for (const Case& c : cases) {
        QuickMenuContext context = freshContext();
        EXPECT_EQ(quickMenuNameAvailable(context, c.name), c.needsFlag ? 0 : 1) << c.name << " with every flag clear";
        context.*c.flag = 1;
        EXPECT_EQ(quickMenuNameAvailable(context, c.name), c.needsFlag ? 1 : 0) << c.name << " with its flag set";
        EXPECT_EQ(quickMenuNameAvailable(context, "try_again"), 1) << "other buttons always";
    }
    // Every flag set at once locks the locked ones and opens the optional ones.
    QuickMenuContext all = freshContext();
    for (const Case& c : cases) all.*c.flag = 1;
    for (const Case& c : cases) EXPECT_EQ(quickMenuNameAvailable(all, c.name), c.needsFlag ? 1 : 0) << c.name;
}

std::string textOf(const QuickMenuContext& context, const char* name, int* highlight = nullptr) {
    char out[120];
    if (!quickMenuItemText(context, name, out, sizeof out, highlight)) return "<none>";
    return out;
}

TEST(QuickMenu, TextItemsShowTheContext) {
    QuickMenuContext context = freshContext();
    EXPECT_EQ(textOf(context, "qm_best_time"), "\x7F'\x7F\x7F.\x7F\x7F\x7F") << "no best time";
    context.bestTime = 83456;
    EXPECT_EQ(textOf(context, "qm_best_time"), "1'23.456");
    struct Count {
        int value;
        const char* laps;
        const char* points;
    };
    for (const Count& c : {Count{0, "0 Lap", "0 pt"}, Count{1, "1 Lap", "1 pt"}, Count{2, "2 Laps", "2 pts"}}) {
        context.laps = c.value;
        context.listRows[3].points = c.value;
        EXPECT_EQ(textOf(context, "qm_laps"), c.laps);
        EXPECT_EQ(textOf(context, "qm_pt4"), c.points);
    }
    context.session = 2;
    EXPECT_EQ(textOf(context, "qm_session_num"), "\xC2\xE8" "3" "\xC0\xEF");

    context.listRows[1].time = 61000;
    context.listRows[1].highlight = 1;
    int highlight = -1;
    EXPECT_EQ(textOf(context, "qm_list_time2", &highlight), "1'01.000");
    EXPECT_EQ(highlight, 1);
    EXPECT_EQ(textOf(context, "qm_list_time1", &highlight), "\x7F'\x7F\x7F.\x7F\x7F\x7F");
    EXPECT_EQ(highlight, 0);
    EXPECT_EQ(textOf(context, "qm_list_car_name6"), "---") << "an empty row";

    context.rankRows[0].name = "ACE";
    context.rankRows[4].time = 90000;
    context.rankRows[4].highlight = 1;
    EXPECT_EQ(textOf(context, "qm_rank_name1"), "ACE");
    EXPECT_EQ(textOf(context, "qm_rank_name2"), "NO NAME") << "the built-in name of a row without one";
    EXPECT_EQ(textOf(context, "qm_rank_time5", &highlight), "1'30.000");
    EXPECT_EQ(highlight, 1);
    activeUnits.system = 0;
    context.rankRows[2].speed = 50.0f;
    EXPECT_EQ(textOf(context, "qm_rank_speed3"), std::string("180.0 ") + activeUnits.speedUnit());

    // The machine test's ranks come from the 0-400 m table, whatever the page's item says.
    auto* status = new kzqx_game::GameStatus;
    status->machineTests.tables[0].values[2] = 12345;
    status->machineTests.tables[1].values[2] = 54321;
    kzqx_game::GameStatus* saved = gameStatus;
    gameStatus = status;
    EXPECT_EQ(textOf(context, "qm_mt_1000_time_rank03"), "0'12.345");
    gameStatus = saved;
    delete status;
    EXPECT_EQ(textOf(context, "qm_license_time_gold"), "\x7F'\x7F\x7F.\x7F\x7F\x7F") << "no race selected";

    // Rows beyond the tables are not the menu's.
    EXPECT_EQ(textOf(context, "qm_list_time7"), "<none>");
    EXPECT_EQ(textOf(context, "qm_rank_name6"), "<none>");
    EXPECT_EQ(textOf(context, "qm_rank_time6"), "<none>");
    EXPECT_EQ(textOf(context, "qm_rank_speed6"), "<none>");
    EXPECT_EQ(textOf(context, "qm_pt0"), "<none>");
    EXPECT_EQ(textOf(context, "qm_mt_1000_time_rank06"), "<none>");
    EXPECT_EQ(textOf(context, "qm_license_time_platinum"), "<none>");
    EXPECT_EQ(textOf(context, "qm_other"), "<none>");
}

TEST(QuickMenu, TheFactoryTableIsSortedForBisection) {
    int n = 0;
    const kzqx_menu::FactoryRow* rows = quickMenuItemRows(&n);
    ASSERT_EQ(n, 45);
    for (int i = 1; i < n; ++i) EXPECT_LT(std::strcmp(rows[i - 1].name, rows[i].name), 0) << rows[i].name;
    QuickMenuContext context = freshContext();
    for (int i = 0; i < n; ++i) EXPECT_NE(textOf(context, rows[i].name), "<none>") << rows[i].name;
}

}  // namespace

namespace {

// The demo data's quick menu run as the arcade race runs it, with a scripted pad; field waits
// only counted.
class DemoQuickMenu : public testing::Test {
protected:
    void SetUp() override {
        gameHeapInit();
        RaceMenuFiles::addPage("menu/US/qm_arc_result1.pmb", kDemoQuickMenuPmb);
        std::vector<pagebuild::LinkPage> links;
        std::string error;
        ASSERT_TRUE(pagebuild::parseLinkScript(kDemoQuickMenuMbl, &links, &error)) << error;
        RaceMenuFiles::files()["menu/qm_arc_result.mbl"] = pagebuild::build(links);
        kzqx_menu::setFieldWaiter([](int) {});
        kzqx_menu::setMenuPadSource(&pad);
        context.reset();
    }
    void TearDown() override {
        kzqx_menu::setMenuPadSource(nullptr);
        kzqx_menu::setFieldWaiter(nullptr);
    }
    int run(std::vector<uint32_t> presses) {
        pad.play(std::move(presses));
        return runQuickMenu(context, "menu/qm_arc_result.mbl", 22, nullptr);
    }

    RaceMenuFiles files;
    ScriptedMenuPad pad;
    QuickMenuContext context;
};

constexpr uint32_t kDown = 2, kDecide = 64, kCancel = 128;

TEST_F(DemoQuickMenu, ItsButtonsAnswerTheRunner) {
    EXPECT_EQ(run({0, 0, kDecide}), kQuickExit) << "exit has the focus";
    EXPECT_EQ(run({0, 0, kDown, kDecide}), kQuickTryAgain);
    EXPECT_EQ(currentQuickMenuContext, nullptr) << "the context is designated only while the menu runs";
    // The replay cannot be chosen without a replay: decide on it is refused and the menu stays
    // until cancel, which leaves.
    EXPECT_EQ(run({0, 0, kDown, kDown, kDecide, 0, kCancel}), kQuickExit);
    EXPECT_GE(pad.next, 7u);
    context.replayAvailable = 1;
    EXPECT_EQ(run({0, 0, kDown, kDown, kDecide}), kQuickReplay);
    EXPECT_EQ(run({0, 0, kDown, kDown, kDown, kDecide}), kQuickSaveReplay);
    // Without the link file the runner is told to leave.
    EXPECT_EQ(runQuickMenu(context, "menu/qm_missing.mbl", 22, nullptr), kQuickExit);
}

// The ghost question: a sub page opened over the root page at once; its "yes" and "no" answer
// and go back to the root page, whose button then ends the menu. A link file without the page
// shows the root page alone.
TEST_F(DemoQuickMenu, TheGhostQuestionOpensOverTheRootPageAndAnswers) {
    std::vector<pagebuild::LinkPage> links;
    std::string error;
    ASSERT_TRUE(pagebuild::parseLinkScript("page root 1 110\nlink start - 2 callback=qm_start\nlink exit - 2 callback=qm_exit\n"
                                           "page ghost_dlg 1 110\nlink yes - 3 callback=qm_yes\nlink no - 3 callback=qm_no\n",
                                           &links, &error))
        << error;
    RaceMenuFiles::files()["menu/qm_ghost.mbl"] = pagebuild::build(links);
    RaceMenuFiles::addPage("menu/US/qm_ghost1.pmb",
                           "page root\nroot start 220 150 200 28 10 colour=E0B040FF style=4 flags=200\n"
                           "root exit 220 114 200 28 10 colour=E0B040FF style=4 flags=200\n"
                           "layer defaultLayer\nplain panel 140 60 360 330 0 colour=203060C0\n"
                           "page ghost_dlg\nroot yes 220 150 200 28 10 colour=E0B040FF style=4 flags=200\n"
                           "root no 220 114 200 28 10 colour=E0B040FF style=4 flags=200\n"
                           "layer defaultLayer\nplain question 200 100 240 100 0 colour=203060C0\n");
    struct Case {
        std::vector<uint32_t> presses;
        int answer, action;
    };
    const Case cases[] = {
        {{0, 0, kDecide, 0, 0, kDecide}, 1, kQuickStart},                // yes, then start
        {{0, 0, kDown, kDecide, 0, 0, kDown, kDecide}, 0, kQuickExit},  // no, then exit
    };
    for (const Case& c : cases) {
        context.answer = 1 - c.answer;
        pad.play(c.presses);
        EXPECT_EQ(runQuickMenu(context, "menu/qm_ghost.mbl", 21, nullptr, "ghost_dlg"), c.action) << c.answer;
        EXPECT_EQ(context.answer, c.answer);
    }
    // The demo data's menu has no question: its root page answers alone.
    LogCapture log;
    context.answer = 0;
    pad.play({0, 0, kDecide});
    EXPECT_EQ(runQuickMenu(context, "menu/qm_arc_result.mbl", 22, nullptr, "ghost_dlg"), kQuickExit);
    EXPECT_EQ(context.answer, 0);
    EXPECT_TRUE(log.contains("menus: quick menu: menu/qm_arc_result.mbl has no page ghost_dlg")) << log.text();
}

// The race behind the menu is ticked before the menu's objects, unless the runner said not to.
class CountedRace : public RacePS2Base {
public:
    void tick() override { ++ticks; }
    int ticks = 0;
};

// The licence race behind the licence menu: started as a replay before the page, ticked by the
// menu each frame and started again whenever it asks to end, finished when the menu closes.
class LoopedRace : public RacePS2Base {
public:
    void start(int m) override {
        modes.push_back(m);
        mode = m;
    }
    void tick() override {
        ++ticks;
        if (ticks % 4 == 0) endRequest = 1;
    }
    void finish() override { ++finishes; }
    std::vector<int> modes;
    int ticks = 0, finishes = 0;
};

TEST_F(DemoQuickMenu, TheLicenceMenuLoopsItsRaceBehindTheMenu) {
    LoopedRace race;
    pad.play({0, 0, 0, 0, 0, 0, 0, 0, kDown, kDecide});
    const int action = kzqx_menu::runShortmenuLicense(context, "menu/qm_arc_result.mbl", 21, &race, "ib01", nullptr, 1);
    EXPECT_EQ(action, kQuickTryAgain);
    ASSERT_GE(race.ticks, 8);
    // The first tick before the page; then every fourth tick ends a run, started again.
    const int restarts = race.ticks / 4;
    EXPECT_EQ(race.modes, std::vector<int>(size_t(1 + restarts), kRaceReplay));
    EXPECT_EQ(race.finishes, restarts + 1) << "each ended run, and the last when the menu closed";
    EXPECT_EQ(currentQuickMenuContext, nullptr);
}

TEST(QuickMenuRender, TheRaceBehindIsTickedOnlyWhenAsked) {
    CountedRace race;
    kzqx_menu::ShortmenuRender render;
    render.tick();
    render.pictureSource = &race;
    render.tick();
    EXPECT_EQ(race.ticks, 1);
    render.tickRace = 0;
    render.tick();
    EXPECT_EQ(race.ticks, 1);
}

// The licence race behind its menu is drawn into the menu's inset, the race's overlay only when
// asked (the data logger's view), and only once the race is ready; the frame itself keeps its
// own view.
class InsetRace : public RacePS2Base {
public:
    void drawScene(FrameBuffer* frame) override { scenes.push_back(viewOf(*frame)); }
    void drawOverlay(FrameBuffer* frame) override { overlays.push_back(viewOf(*frame)); }
    static std::vector<int> viewOf(const FrameBuffer& f) {
        return {f.address, f.hasViewport ? 1 : 0, f.viewport[0], f.viewport[1], f.viewport[2], f.viewport[3]};
    }
    std::vector<std::vector<int>> scenes, overlays;
};

TEST(QuickMenuRender, TheRaceBehindTheLicenceMenuIsDrawnInItsInset) {
    InsetRace race;
    kzqx_menu::ShortmenuRender render;
    render.insetRace = &race;
    FrameBuffer frame;
    frame.address = 0x1000;
    frame.width = 640;
    frame.height = 448;
    render.insetReady = 0;
    render.draw(&frame);
    EXPECT_TRUE(race.scenes.empty()) << "not before the race is ready";
    render.insetReady = 1;
    render.draw(&frame);
    EXPECT_EQ(race.scenes, (std::vector<std::vector<int>>{{0x1000, 1, 32, 58, 280, 210}}));
    EXPECT_TRUE(race.overlays.empty());
    EXPECT_FALSE(frame.hasViewport) << "the frame keeps its own view";
    race.scenes.clear();
    race.drawSceneInset(&frame, 0, 12, 640, 224, true);
    EXPECT_EQ(race.scenes, (std::vector<std::vector<int>>{{0x1000, 1, 0, 12, 640, 224}}));
    EXPECT_EQ(race.overlays, race.scenes) << "the overlay into the same view";
}

}  // namespace
