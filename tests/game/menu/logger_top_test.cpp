// The data logger's top page over a made-up page: its root window made by the logger's object
// table, the choice of tracks, pages and exit played by a pad script (what each choice leaves
// for the logger's run, and what is refused), the focused entry's glow and the recording's
// progress bar.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/cars/race_database.h"
#include "game/database/display_format.h"
#include "game/hud/logger/logger_recorder.h"
#include "game/menu/framework/link_manager.h"
#include "game/menu/framework/page_layout.h"
#include "game/menu/screens/menu_control.h"
#include "game/race/kinds/logger_run.h"
#include "game/race/kinds/logger_top.h"
#include "game/race/setup/race_entry_car.h"
#include "game/race/setup/race_organization.h"
#include "demo_logger.h"
#include "logger_race_double.h"
#include "menu_fixture.h"
#include "page_builder/page_script.h"

using namespace kzqx_menu;

namespace {

constexpr uint32_t kUp = 1, kDown = 2, kDecide = 64, kCancel = 128;

pagebuild::Item at(const std::string& name, float left, float top, float w, float h) {
    return makeItem(name, left, 448 - top - h, w, h);
}

// A race that ends at once: its recording is complete.
using EmptyRace = EndedLoggerRace;

pagebuild::Link linkWith(const std::string& item, std::vector<pagebuild::Link> subs) {
    pagebuild::Link l = makeLink(item, "", 4);
    l.subLinks = std::move(subs);
    return l;
}

class LoggerTopTest : public MenuTest {
public:
    void SetUp() override {
        MenuTest::SetUp();
        auto track = [](const char* name) {
            return linkWith(name, {makeLink("item_load", "", 4), makeLink("list_track_car_info", "", 4)});
        };
        pagebuild::Link mode = linkWith("RawListV_LoggerMode",
                                        {track("LoggerTrackInfo_TrackA"), track("LoggerTrackInfo_TrackB"),
                                         makeLink("RawListItem_Replay", "", 4), makeLink("RawListItem_Graph", "", 4),
                                         makeLink("RawListItem_Exit", "", 4)});
        pagebuild::Link progress =
            linkWith("LoggerProgressBar_Creating", {makeLink("progress_loading", "", 4),
                                                    makeLink("progress_processing", "", 4),
                                                    makeLink("progress_done", "", 4)});
        pagebuild::LinkPage page{"top", 1, 0, "", "", "",
                                 {makeLink("logger_top_page", "", 4), linkWith("RawWindow_TrackSelect", {mode}), progress}};
        files()["menu/logger.mbl"] = pagebuild::build(std::vector<pagebuild::LinkPage>{page});

        pagebuild::Page p;
        p.name = "top";
        p.root = {at("logger_top_page", 0, 0, 640, 448),      at("RawWindow_TrackSelect", 40, 40, 560, 300),
                  at("RawListV_LoggerMode", 40, 40, 560, 300), at("LoggerTrackInfo_TrackA", 40, 40, 560, 60),
                  at("LoggerTrackInfo_TrackB", 40, 100, 560, 60), at("item_load", 44, 44, 40, 40),
                  at("list_track_car_info", 100, 44, 300, 20), at("RawListItem_Replay", 40, 160, 560, 30),
                  at("RawListItem_Graph", 40, 190, 560, 30),   at("RawListItem_Exit", 40, 220, 560, 30),
                  at("LoggerProgressBar_Creating", 100, 380, 400, 16), at("progress_loading", 100, 400, 100, 16),
                  at("progress_processing", 100, 400, 100, 16), at("progress_done", 100, 400, 100, 16)};
        for (pagebuild::Item& i : p.root) i.setColour(100, 80, 60, 255);
        p.layers = {{"defaultLayer", {}, {}},
                    {"hidden", {at("gadget_load_a", 0, 0, 41, 41), at("gadget_load_b", 0, 0, 42, 42)}, {}}};
        pagebuild::PageBinary binary;
        binary.pages = {p};
        files()["menu/US/logger1.pmb"] = pagebuild::build(binary);
        ASSERT_TRUE(links.load("menu/logger.mbl"));
        ASSERT_TRUE(links.setPage("top"));
        ASSERT_TRUE(layout.load("menu/US/logger1.pmb"));
        ASSERT_TRUE(layout.selectPage("top", 0));

        loggerSetRace(nullptr);
        loggerSetModeRunning(false);
        loggerClearComplete();
        loggerSetNext(-1);
        loggerSetPageState(kLoggerTopPage);
        pad.bind(&script, 20);
        screen.pad = &pad;
        screen.links = &links;
    }
    void TearDown() override {
        destroyTop();
        loggerSetRace(nullptr);
        loggerSetModeRunning(false);
        loggerClearComplete();
        layout.unload();
        links.unload();
        MenuTest::TearDown();
    }
    void build() {
        ASSERT_STREQ(kLoggerPageObjects[0].name, "logger_top_page");
        Object* made = kLoggerPageObjects[0].factory(&screen, &layout, root, layout.findItemDeep("logger_top_page"),
                                                     kLoggerPageObjects[0].args);
        top = dynamic_cast<LoggerTop*>(made);
        ASSERT_NE(top, nullptr);
        top->attachTo(root);
        ASSERT_NE(top->mode, nullptr);
        bar = dynamic_cast<LoggerProgressBar*>(top->findChild("Creating"));
        ASSERT_NE(bar, nullptr);
        frame();  // a control reports no press on its first frame
    }
    // The page's end: the root window and its tree go.
    void destroyTop() {
        if (!top) return;
        top->unlink();
        top->destroyChildren();
        delete top;
        top = nullptr;
    }
    void frame(uint32_t held = 0) {
        script.script.push_back(held);
        pad.refresh();
        stepFields(1);
    }
    void press(uint32_t button) {
        frame(button);
        frame();
    }
    // Down from the first entry to entry n, then decide.
    void choose(int n) {
        for (int i = 0; i < n; ++i) press(kDown);
        sound.effects.clear();
        press(kDecide);
    }
    const char* selectedName() const { return top->mode->selected ? top->mode->selected->name : "(none)"; }
    void complete() {
        EmptyRace race;
        static LoggerSampleArea area;
        ASSERT_TRUE(loggerRecordRun(race, area));
        ASSERT_TRUE(loggerRecordingComplete());
    }

    MenuPadScript script{0};
    MenuControl pad;
    LinkManager links;
    PageLayout layout;
    LoggerScreen screen;
    LoggerTop* top = nullptr;
    LoggerProgressBar* bar = nullptr;
};

// Each entry's decide: what the logger's run is told to do next, the page that follows, and the
// sound; a track that cannot be chosen, or a page before the recording is complete, is refused.
TEST_F(LoggerTopTest, EachChoiceTellsTheRunWhatFollows) {
    EmptyRace logged;
    struct Case {
        const char* what;
        bool modeRunning, raceLogged, complete;
        int entry;  // 0 TrackA, 1 TrackB, 2 Replay, 3 Graph, 4 Exit, -1 cancel
        int next, state, sound;
        bool ends;
    };
    const Case cases[] = {
        {"track A in the logger mode", true, false, false, 0, 1, kLoggerLeave, 7, true},
        {"track A after a race", false, true, false, 0, -1, kLoggerTopPage, 4, false},
        {"track B with a race", false, true, false, 1, 2, kLoggerLeave, 7, true},
        {"track B without a race", true, false, false, 1, -1, kLoggerTopPage, 4, false},
        {"replay while recording", false, true, false, 2, -1, kLoggerTopPage, 4, false},
        {"replay once complete", false, true, true, 2, -1, kLoggerReplayPage, 7, true},
        {"graph while recording", false, true, false, 3, -1, kLoggerTopPage, 4, false},
        {"graph once complete", false, true, true, 3, -1, kLoggerGraphPage, 7, true},
        {"exit", false, true, true, 4, 0, kLoggerLeave, 1, true},
        {"cancel", false, true, false, -1, 0, kLoggerLeave, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        loggerSetModeRunning(c.modeRunning);
        loggerSetRace(c.raceLogged ? &logged : nullptr);
        loggerClearComplete();
        if (c.complete) complete();
        loggerSetNext(-1);
        loggerSetPageState(kLoggerTopPage);
        screen.endPage = 0;
        build();
        if (c.entry < 0) {
            sound.effects.clear();
            press(kCancel);
        } else {
            choose(c.entry);
        }
        EXPECT_EQ(loggerNext(), c.next);
        EXPECT_EQ(loggerPageState(), c.state);
        EXPECT_EQ(screen.endPage != 0, c.ends);
        EXPECT_EQ(sound.effects, std::vector<int>{c.sound});
        destroyTop();
    }
}

// The focused entry glows from its own colours up to twice them over 30 frames, at half that
// while it cannot be chosen; the pages' entries stay at half until the recording is complete.
TEST_F(LoggerTopTest, TheFocusedEntryGlowsAndTheUnavailableOnesAreDimmed) {
    loggerSetModeRunning(false);
    build();
    RawListItem* trackA = top->mode->first;
    RawListItem* trackB = trackA->nextEntry;
    RawListItem* replay = trackB->nextEntry;
    ASSERT_STREQ(selectedName(), "LoggerTrackInfo_TrackA");
    const float red = trackA->savedColours[0][0];
    ASSERT_GT(red, 0.0f);
    // Track A is not available outside the logger mode: half the glow.
    EXPECT_NEAR(trackA->corners[0][0], red * (1.0f + top->glow / 30.0f) * 0.5f, 1e-5f);
    EXPECT_NEAR(replay->corners[0][0], replay->savedColours[0][0] * 0.5f, 1e-5f);
    EXPECT_NEAR(trackB->corners[0][0], trackB->savedColours[0][0], 1e-5f);
    EXPECT_FLOAT_EQ(trackA->corners[0][3], trackA->savedColours[0][3]);

    loggerSetModeRunning(true);
    complete();
    press(kDown);
    ASSERT_STREQ(selectedName(), "LoggerTrackInfo_TrackB");
    std::vector<float> seen;
    for (int i = 0; i < 30; ++i) {
        frame();
        seen.push_back(trackB->corners[0][0] / trackB->savedColours[0][0]);
        EXPECT_NEAR(trackA->corners[0][0], red, 1e-5f);
        EXPECT_NEAR(replay->corners[0][0], replay->savedColours[0][0], 1e-5f);
    }
    // A sawtooth of 30 frames from 1 to 1 + 29/30.
    EXPECT_NEAR(*std::min_element(seen.begin(), seen.end()), 1.0f, 1e-5f);
    EXPECT_NEAR(*std::max_element(seen.begin(), seen.end()), 1.0f + 29.0f / 30.0f, 1e-5f);
}

// Track A's load picture is "gadget_load_a", track B's "gadget_load_b".
TEST_F(LoggerTopTest, EachTrackShowsItsLoadPicture) {
    build();
    RawListItem* trackA = top->mode->first;
    RawListItem* trackB = trackA->nextEntry;
    ASSERT_NE(trackA->findItem("item_load"), nullptr);
    EXPECT_FLOAT_EQ(trackA->findItem("item_load")->width, 40.0f) << "the entry keeps the item's size";
    EXPECT_STREQ(trackA->findItem("item_load")->record.name(), "gadget_load_a");
    EXPECT_STREQ(trackB->findItem("item_load")->record.name(), "gadget_load_b");
}

// The bar grows with the recorder's done and total; its three signs by the state; the recorder
// stops writing into a bar that is gone.
TEST_F(LoggerTopTest, TheProgressBarFollowsTheRecorder) {
    build();
    EXPECT_EQ(loggerProgressBar(), &bar->values);
    auto shown = [&](const char* item) { return bar->findItem(item)->shown != 0; };
    frame();
    EXPECT_EQ(bar->shown, 0) << "nothing recorded, no race being set up";
    EXPECT_FLOAT_EQ(bar->width, 0.0f);

    bar->values = {150, 600};
    std::vector<bool> processing;
    for (int i = 0; i < 30; ++i) {
        frame();
        EXPECT_EQ(bar->shown, 1);
        EXPECT_FLOAT_EQ(bar->width, 100.0f) << "a quarter of 400";
        EXPECT_FALSE(shown("progress_loading"));
        EXPECT_FALSE(shown("progress_done"));
        processing.push_back(shown("progress_processing"));
    }
    // Blinking: on for 21 of every 30 frames.
    EXPECT_EQ(std::count(processing.begin(), processing.end(), true), 21);

    bar->values = {600, 600};
    frame();
    EXPECT_FLOAT_EQ(bar->width, 400.0f);
    EXPECT_TRUE(shown("progress_done"));
    EXPECT_FALSE(shown("progress_processing"));

    destroyTop();
    EXPECT_EQ(loggerProgressBar(), nullptr);
}

// The demo data's top page, built by its page as the logger's run builds it: the root window
// from the page's object, the five choices in order, each track's information in its own place
// after the template, and the progress bar with its signs.
TEST_F(LoggerTopTest, TheDemoDataTopPageBuildsItsWindows) {
    std::vector<pagebuild::LinkPage> linkPages;
    pagebuild::PageBinary binary;
    std::string error;
    ASSERT_TRUE(pagebuild::parseLinkScript(kDemoLoggerMbl, &linkPages, &error)) << error;
    ASSERT_TRUE(pagebuild::parsePageScript(kDemoLoggerPmb, &binary, &error)) << error;
    layout.unload();
    links.unload();
    files()["menu/logger.mbl"] = pagebuild::build(linkPages);
    files()["menu/US/logger1.pmb"] = pagebuild::build(binary);
    ASSERT_TRUE(links.load("menu/logger.mbl"));
    ASSERT_TRUE(links.setPage("top"));
    ASSERT_TRUE(layout.load("menu/US/logger1.pmb"));
    ASSERT_TRUE(layout.selectPage("top", 0));
    layout.setHandlerTable(kLoggerPageObjects, kLoggerPageObjectCount, &screen);
    layout.buildDefaultLayer(root);
    for (Object* o = root->firstChild; o && !top; o = o->nextSibling) top = dynamic_cast<LoggerTop*>(o);
    ASSERT_NE(top, nullptr) << "the page's object logger_top_page";
    ASSERT_NE(top->mode, nullptr);
    std::vector<std::string> entries;
    for (RawListItem* e = top->mode->first; e; e = e->nextEntry) entries.push_back(e->name);
    EXPECT_EQ(entries, (std::vector<std::string>{"LoggerTrackInfo_TrackA", "LoggerTrackInfo_TrackB",
                                                 "RawListItem_Replay", "RawListItem_Graph", "RawListItem_Exit"}));
    RawListItem* trackA = top->mode->first;
    RawListItem* trackB = trackA->nextEntry;
    ASSERT_NE(trackA->findItem("list_track_car_info"), nullptr);
    ASSERT_NE(trackB->findItem("list_track_car_info"), nullptr);
    // Track B stands 90 pixels below track A, its texts with it.
    EXPECT_FLOAT_EQ(trackB->absoluteTop() - trackA->absoluteTop(), 90.0f);
    EXPECT_FLOAT_EQ(trackB->findItem("list_track_car_info")->absoluteTop() -
                        trackA->findItem("list_track_car_info")->absoluteTop(),
                    90.0f);
    EXPECT_STREQ(trackA->findItem("item_load")->record.name(), "gadget_load_a");
    EXPECT_STREQ(trackB->findItem("item_load")->record.name(), "gadget_load_b");
    for (const char* info : {"list_track_car_info", "list_track_power_info", "list_track_time_info",
                             "list_track_comment_info", "list_track_date_info", "list_track_mode_info",
                             "list_track_course_info"})
        EXPECT_NE(trackB->findItem(info), nullptr) << info;
    auto* progress = dynamic_cast<LoggerProgressBar*>(top->findChild("Creating"));
    ASSERT_NE(progress, nullptr);
    EXPECT_STREQ(top->className(), "LoggerTop");
    EXPECT_STREQ(progress->className(), "LoggerProgressBar");
    EXPECT_TRUE(progress->isWithin("LoggerTop"));
    EXPECT_FALSE(top->isWithin("LoggerProgressBar"));
    for (const char* sign : {"progress_loading", "progress_processing", "progress_done"})
        EXPECT_NE(progress->findItem(sign), nullptr) << sign;
    // Exit, the last choice, leaves the logger.
    frame();
    choose(4);
    EXPECT_EQ(loggerNext(), 0);
    EXPECT_EQ(loggerPageState(), kLoggerLeave);
    top->unlink();
    top->destroyChildren();
    delete top;
    top = nullptr;
}

// A track's texts: its run's car, power, time, comment and date, and the race's kind (a licence
// test's with its number) and course; an empty track shows the race's alone.
TEST_F(LoggerTopTest, ATracksTextsTellItsRunAndTheRace) {
    RaceEntryPS2& entries = *new RaceEntryPS2();
    RaceEntryCar* run = new RaceEntryCar();
    entries.add(run);
    RaceOrganization organization;
    organization.setEntries(&entries);
    run->bestLap = 65068;
    std::snprintf(run->driverName, sizeof run->driverName, "%s", "Night run");
    // 3 July 2026, 21:45:10.
    run->dateStamp = uint64_t(2026) << 48 | uint64_t(7) << 40 | uint64_t(3) << 32 | 21u << 24 | 45u << 16 | 10u << 8;
    LoggerTrackTexts texts;
    ASSERT_TRUE(loggerTrackTextsOf(organization, 0, false, "LIB0003", &texts));
    EXPECT_STREQ(texts.date, "03/07/2026");
    char time[16];
    formatLapTime(time, sizeof time, 65068);
    EXPECT_STREQ(texts.time, time);
    EXPECT_STREQ(texts.comment, "Night run");
    const char* licence = raceTypeName(11);
    EXPECT_EQ(std::string(texts.mode), std::string(licence ? licence : "") + "3") << "the third test of its licence";
    EXPECT_NE(texts.power[0], 0);

    ASSERT_TRUE(loggerTrackTextsOf(organization, 1, true, "A", &texts));
    EXPECT_STREQ(texts.car, "");
    EXPECT_STREQ(texts.time, "");
    EXPECT_STREQ(texts.date, "");
    const char* arcade = raceTypeName(1);
    EXPECT_STREQ(texts.mode, arcade ? arcade : "") << "no number outside the licence tests";
    EXPECT_FALSE(loggerTrackTextsOf(organization, 2, false, "A", &texts));
}

}  // namespace
