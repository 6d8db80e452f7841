// The data logger's page of the replay and the graphs on the demo data's pages, played by a pad
// script: the sector list, the replay controls and what they leave for the page's loop, the two
// modes and their keys, the graph's scale and options, and the way back to the top page; and the
// page loop's frame over a scripted replay (sector jumps, one sector a start, the camera while
// paused, the replay started over at its end).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <xmmintrin.h>

#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_record.h"
#include "game/fonts/font_dict.h"
#include "game/gl/gl_context.h"
#include "base/memory/game_heap_block.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "kernel/game_heap.h"
#include "text_capture.h"
#include "game/database/display_format.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/gl_texture.h"
#include "game/database/region_units.h"
#include "game/menu/framework/link_manager.h"
#include "game/menu/framework/page_layout.h"
#include "game/menu/screens/menu_control.h"
#include "game/race/kinds/logger_replay.h"
#include "game/race/kinds/logger_run.h"
#include "game/race/setup/race_entry_car.h"
#include "game/race/setup/race_organization.h"
#include "demo_logger.h"
#include "logger_race_double.h"
#include "menu_fixture.h"
#include "menu_packets.h"
#include "page_builder/page_script.h"
#include "tex1_builder/tex1_builder.h"

using namespace kzqx_menu;

namespace logger_replay_page {

constexpr uint32_t kUp = 1, kDown = 2, kRight = 8, kPanel = 0x10, kDecide = 64, kCancel = 128;
constexpr uint32_t kFirstKey = 0x2000, kSecondKey = 0x4000;

class LoggerReplayPageTest : public MenuTest {
public:
    void SetUp() override {
        MenuTest::SetUp();
        std::vector<pagebuild::LinkPage> linkPages;
        pagebuild::PageBinary binary;
        std::string error;
        ASSERT_TRUE(pagebuild::parseLinkScript(kDemoLoggerMbl, &linkPages, &error)) << error;
        ASSERT_TRUE(pagebuild::parsePageScript(kDemoLoggerPmb, &binary, &error)) << error;
        files()["menu/logger.mbl"] = pagebuild::build(linkPages);
        files()["menu/US/logger1.pmb"] = pagebuild::build(binary);
        ASSERT_TRUE(links.load("menu/logger.mbl"));
        ASSERT_TRUE(links.setPage("replay_logger"));
        ASSERT_TRUE(layout.load("menu/US/logger1.pmb"));
        ASSERT_TRUE(layout.selectPage("replay_logger", 0));
        // Four sectors: 0, 400, 700 and 1100 m along the race.
        LoggerSectors& s = loggerSectors();
        s = LoggerSectors{};
        const float boundaries[] = {400, 700, 100};
        s.setStarts(boundaries, 3, 1000);
        loggerClearReplayControls();
        loggerTakeSectorRequest();
        pad.bind(&script, 20);
        screen.pad = &pad;
        screen.links = &links;
    }
    void TearDown() override {
        if (page) {
            page->unlink();
            page->destroyChildren();
            delete page;
        }
        loggerSetPageState(kLoggerTopPage);
        loggerClearReplayControls();
        layout.unload();
        links.unload();
        MenuTest::TearDown();
    }
    void build(int state) {
        loggerSetPageState(state);
        layout.setHandlerTable(kLoggerPageObjects, kLoggerPageObjectCount, &screen);
        layout.buildDefaultLayer(root);
        for (Object* o = root->firstChild; o && !page; o = o->nextSibling) page = dynamic_cast<LoggerReplay*>(o);
        ASSERT_NE(page, nullptr) << "the page's object replay_logger";
        ASSERT_NE(page->root, nullptr);
        ASSERT_NE(page->root->sectors, nullptr);
        ASSERT_NE(page->root->controls, nullptr);
        ASSERT_NE(page->root->graphRoot, nullptr);
        ASSERT_NE(page->root->graph, nullptr);
        frame();
    }
    void frame(uint32_t held = 0) {
        script.script.push_back(held);
        pad.refresh();
        stepFields(1);
    }
    void press(uint32_t button) {
        sound.effects.clear();
        frame(button);
        frame();
    }
    int selectedSector() const { return page->root->sectors->indexOf(page->root->sectors->selected); }

    MenuPadScript script{0};
    MenuControl pad;
    LinkManager links;
    PageLayout layout;
    LoggerScreen screen;
    LoggerReplay* page = nullptr;
};

// The replay mode: one entry a sector, a scroll bar under them; moving along them asks for a jump
// to the sector; up hands the pad to the controls, whose entries start, slow, stop and change the
// camera; cancel there stops and goes back to the sectors, cancel on the sectors back to the top
// page.
TEST_F(LoggerReplayPageTest, TheReplayControlsTellTheLoopWhatToPlay) {
    build(kLoggerReplayPage);
    LoggerRoot& r = *page->root;
    RawWindow* bar = r.findChild("SectorScroll");
    ASSERT_NE(bar, nullptr) << "the sector list's scroll bar";
    EXPECT_STREQ(bar->className(), "RawScrollBar");
    EXPECT_TRUE(bar->isShown());
    EXPECT_EQ(r.sectors->count, 4);
    EXPECT_TRUE(r.replayRoot->isShown());
    EXPECT_FALSE(r.graphRoot->isShown());
    EXPECT_NE(r.sectors->handler, nullptr);
    EXPECT_EQ(r.controls->handler, nullptr);

    press(kRight);
    EXPECT_EQ(selectedSector(), 1);
    EXPECT_EQ(loggerTakeSectorRequest(), 1);
    EXPECT_FLOAT_EQ(r.graph->cursor, 400) << "the graph's cursor at the sector's start";
    press(kFirstKey);
    EXPECT_EQ(selectedSector(), 0) << "the first key pair moves the sectors too";
    EXPECT_EQ(loggerTakeSectorRequest(), 0);

    press(kUp);
    EXPECT_EQ(r.sectors->handler, nullptr);
    ASSERT_NE(r.controls->handler, nullptr);
    struct Case {
        int moves;  // right from the current entry
        bool running;
        int slow;
        bool camera;
    };
    const Case cases[] = {{0, true, 0, false}, {1, true, 1, false}, {1, false, 1, false}, {1, false, 1, true}};
    for (const Case& c : cases) {
        for (int i = 0; i < c.moves; ++i) press(kRight);
        press(kDecide);
        SCOPED_TRACE(r.controls->selected->name);
        EXPECT_EQ(loggerRunning(), c.running);
        EXPECT_EQ(loggerSlow(), c.slow);
        EXPECT_EQ(loggerTakeCameraRequest(), c.camera);
        EXPECT_EQ(sound.effects, std::vector<int>{10});
    }
    loggerSetRunning(true);
    press(kDown);
    EXPECT_NE(r.controls->handler, nullptr) << "down leaves the controls only while not playing";
    press(kCancel);
    EXPECT_FALSE(loggerRunning());
    EXPECT_NE(r.sectors->handler, nullptr);
    EXPECT_EQ(r.controls->handler, nullptr);
    EXPECT_EQ(sound.effects, std::vector<int>{3});
    EXPECT_EQ(screen.endPage, 0);

    press(kCancel);
    EXPECT_EQ(loggerPageState(), kLoggerTopPage);
    EXPECT_EQ(screen.endPage, 1);
    EXPECT_EQ(sound.effects, std::vector<int>{1});
}

// The second key pair switches the modes; in the graph mode up and down step the speed axis's
// scale (refused past its ends), the panel key opens the options, whose choices become the
// graph's, and cancel closes them.
TEST_F(LoggerReplayPageTest, TheGraphModeScalesAndTakesItsOptions) {
    build(kLoggerReplayPage);
    LoggerRoot& r = *page->root;
    press(kPanel);
    EXPECT_FALSE(r.graphRoot->optionsOpen()) << "no options in the replay mode";
    EXPECT_NE(r.sectors->handler, nullptr);
    loggerSetRunning(true);
    press(kSecondKey);
    EXPECT_EQ(loggerPageState(), kLoggerGraphPage);
    EXPECT_FALSE(loggerRunning()) << "the graphs stop the replay";
    EXPECT_FALSE(r.replayRoot->isShown());
    EXPECT_TRUE(r.graphRoot->isShown());

    struct Step {
        uint32_t key;
        float height;
        int sound;
    };
    const Step steps[] = {{kUp, 533, 3}, {kUp, 400, 3}, {kUp, 400, 4}, {kDown, 533, 3}, {kDown, 800, 3}, {kDown, 800, 4}};
    for (const Step& s : steps) {
        press(s.key);
        EXPECT_FLOAT_EQ(r.graph->speedHeight, s.height);
        EXPECT_EQ(sound.effects, std::vector<int>{s.sound});
    }

    int32_t* flags = loggerGraphOptions();
    for (int i = 0; i < 5; ++i) flags[i] = 1;
    press(kPanel);
    ASSERT_TRUE(r.graphRoot->optionsOpen());
    EXPECT_EQ(r.sectors->handler, nullptr);
    RawWindow* options = r.graphRoot->options;
    EXPECT_FLOAT_EQ(options->getLeft(), (640 - options->width) / 2);
    auto* throttle = dynamic_cast<RawCheckBox*>(options->findChild("GraphAccell"));
    auto* display = dynamic_cast<RawList*>(options->findChild("GraphDisplay"));
    ASSERT_NE(throttle, nullptr);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(throttle->checked, 0) << "a curve that is on shows 0";
    EXPECT_EQ(display->indexOf(display->selected), 2) << "both tracks";
    throttle->setChecked(1);
    display->selectIndex(1);
    frame();
    EXPECT_EQ(flags[0], 0) << "throttle curves off";
    EXPECT_EQ(flags[1], 1);
    EXPECT_EQ(flags[3], 0) << "track B alone";
    EXPECT_EQ(flags[4], 1);
    press(kCancel);
    EXPECT_FALSE(r.graphRoot->optionsOpen());
    EXPECT_FALSE(options->isShown());
    // Opened again, the options show what the graph draws now.
    press(kPanel);
    EXPECT_EQ(throttle->checked, 1);
    EXPECT_EQ(display->indexOf(display->selected), 1) << "track B alone";
    press(kCancel);
    EXPECT_NE(r.sectors->handler, nullptr);
    EXPECT_EQ(loggerPageState(), kLoggerGraphPage) << "cancel closed the options only";
    for (int i = 0; i < 5; ++i) flags[i] = 1;

    press(kSecondKey);
    EXPECT_EQ(loggerPageState(), kLoggerReplayPage);
    EXPECT_TRUE(r.replayRoot->isShown());
}

// A game slower than the menus keeps one reading of the pads for many of the menus' fields (a
// slow frame drawn): the second key read held by one reading turns the mode once, to the graphs
// and with the next such key back to the replay, not again when a held key's repeat would come.
TEST_F(LoggerReplayPageTest, ASlowGamesReadingOfTheModeKeyTurnsTheModeOnce) {
    build(kLoggerReplayPage);
    LoggerRoot& r = *page->root;
    for (int state : {kLoggerGraphPage, kLoggerReplayPage}) {
        sound.effects.clear();
        ++script.reading;
        for (int field = 0; field < 45; ++field) frame(kSecondKey);
        ++script.reading;
        for (int field = 0; field < 45; ++field) frame();
        EXPECT_EQ(loggerPageState(), state);
        EXPECT_EQ(r.graphRoot->isShown(), state == kLoggerGraphPage);
        EXPECT_EQ(r.replayRoot->isShown(), state == kLoggerReplayPage);
        EXPECT_EQ(sound.effects, std::vector<int>{10}) << "one turn of the mode";
    }
}

// A logged race whose track A's car drives 25 m a frame for 60 frames (1500 m, into the
// second lap of its 1000 m course); track B holds no run.
struct DrivenRace : EndedLoggerRace {
    int takeEndRequest() override { return frames >= 60; }
    void tick() override { ++frames; }
    void readCar(int, LoggerCarFrame* out) const override {
        const float d = 25.0f * frames;
        *out = LoggerCarFrame{};
        out->courseDistance = d < 1000 ? d : d - 1000;
        out->lap = int16_t(d < 1000 ? 1 : 2);
        out->speed = 25;
    }
    int frames = 0;
};

// The ports' stick curve, from its points: 0 up to 15, 1 at 16 rising to 126 at 90, 128 in the
// middle, 129 at 165 rising to 254 at 239, 255 from 240; the graph reads it as (v - 128) / 127.5.
float stickModel(int raw) {
    const int v = raw == 200 ? 188 : raw == 50 ? 58 : raw == 255 ? 255 : raw == 0 ? 0 : 128;
    return (v - 128) / 127.5f;
}

// With a pad that has sticks, the left stick's y zooms the graph by a share of the zoom's decade
// (within 0.4 and 10), and while it moves the keys do nothing; the right stick's x moves the
// cursor by 8 pixels at full tilt, wrapping at the race's ends and selecting the sector it
// enters; its y scrolls the view within the graph's height. A pad without sticks moves nothing.
TEST_F(LoggerReplayPageTest, TheSticksZoomMoveAndScrollTheGraph) {
    DrivenRace driven;
    auto area = std::make_unique<LoggerSampleArea>();
    ASSERT_TRUE(loggerRecordRun(driven, *area));
    ASSERT_FLOAT_EQ(loggerRecordedDistance(), 1500);
    loggerSetRace(&driven);
    int32_t* flags = loggerGraphOptions();
    for (int i = 0; i < 5; ++i) flags[i] = 1;
    build(kLoggerGraphPage);
    LoggerRoot& r = *page->root;
    LoggerRaceGraph& g = *r.graph;
    ASSERT_TRUE(r.graphRoot->isShown());
    auto tilt = [&](int stick, int raw) {
        sound.effects.clear();
        script.analog[stick] = uint8_t(raw);
        frame();
        script.analog[stick] = 128;
    };

    script.type = 4;  // a digital pad
    tilt(3, 255);
    tilt(0, 255);
    EXPECT_FLOAT_EQ(g.zoom, 1.0f);
    EXPECT_FLOAT_EQ(g.cursor, 0.0f);
    script.type = 0x47;  // kind 7 in a type word with other bits

    struct Zoom {
        float from;
        int raw;
    };
    const Zoom zooms[] = {{1.0f, 200}, {1.0f, 50}, {5.0f, 255}, {0.5f, 0}, {9.99f, 255}, {0.41f, 0}};
    for (const Zoom& z : zooms) {
        g.zoom = z.from;
        tilt(3, z.raw);
        float expected = z.from + (std::log(z.from) / std::log(10.0f) + 1.2f) * stickModel(z.raw) * 0.1f;
        expected = std::min(10.0f, std::max(0.4f, expected));
        EXPECT_NEAR(g.zoom, expected, 1e-4) << "from " << z.from << " by " << z.raw;
    }
    // The keys while the zoom stick moves are ignored; at rest they step the scale again.
    script.analog[3] = 255;
    press(kUp);
    EXPECT_FLOAT_EQ(g.speedHeight, 800);
    EXPECT_TRUE(sound.effects.empty());
    script.analog[3] = 128;
    press(kUp);
    press(kDown);
    EXPECT_FLOAT_EQ(g.speedHeight, 800);
    EXPECT_EQ(sound.effects, std::vector<int>{3});

    struct Cursor {
        float zoom, from;
        int raw;
        float to;
        int sector;  // selected after, -1 the same as before
    };
    const float full = stickModel(255), back = stickModel(0);
    const Cursor cursors[] = {
        {2.0f, 390, 255, 390 + full / 2 * 8, -1},  // still in the first sector
        {2.0f, 398, 255, 398 + full / 2 * 8, 1},   // over 400 m: the second
        {1.0f, 1, 0, 2000, -1},                    // before the start: the race's end, past the recording
        {1.0f, 2000, 255, 0, 0},                   // past the end: the start
        {0.5f, 1099, 200, 1099 + stickModel(200) * 2 * 8, 3},
    };
    for (const Cursor& c : cursors) {
        const int before = selectedSector();
        g.zoom = c.zoom;
        g.cursor = c.from;
        loggerTakeSectorRequest();
        tilt(0, c.raw);
        SCOPED_TRACE(c.from);
        EXPECT_NEAR(g.cursor, c.to, 1e-3);
        EXPECT_EQ(selectedSector(), c.sector < 0 ? before : c.sector);
        EXPECT_EQ(loggerTakeSectorRequest(), c.sector);
        EXPECT_EQ(sound.effects, c.sector < 0 ? std::vector<int>{} : std::vector<int>{3});
    }

    // The view scrolls 4 pixels a frame at full tilt, up to the graph's content: the speed axis
    // and 10 pixels, and with throttle or brake curves 4 more and track A's band of 50 while track
    // A is shown (track B, empty here, has no band whether shown or not).
    struct Scroll {
        float from;
        int raw;
        bool throttle, brake;
        int scale;
        float to;
        bool showA = true, showB = true;
    };
    const Scroll scrolls[] = {
        {100, 0, true, true, 0, 100 - back * 4},
        {610, 0, true, true, 0, 10 + 800 + 4 + 50 - 268 + 16},
        {556, 0, false, false, 0, 10 + 800 - 268 + 16},
        {610, 0, true, false, 0, 10 + 800 + 4 + 50 - 268 + 16},
        {610, 0, false, true, 0, 10 + 800 + 4 + 50 - 268 + 16},
        {300, 0, true, true, 2, 10 + 400 + 4 + 50 - 268 + 16},
        {2, 255, true, true, 0, 0},
        {610, 0, true, true, 0, 10 + 800 + 4 - 268 + 16, false, true},
        {610, 0, true, true, 0, 10 + 800 + 4 + 50 - 268 + 16, true, false},
    };
    for (const Scroll& c : scrolls) {
        flags[0] = c.throttle;
        flags[1] = c.brake;
        flags[3] = c.showA;
        flags[4] = c.showB;
        r.graphRoot->scale = c.scale;
        frame();
        g.scroll = c.from;
        tilt(1, c.raw);
        EXPECT_NEAR(g.scroll, c.to, 1e-3) << "from " << c.from;
    }
    for (int i = 0; i < 5; ++i) flags[i] = 1;
    loggerSetRace(nullptr);
    loggerForgetSamples();
}

// Cancel on the logger's pages is the windows' to answer (back to the top page from the sector
// list, the top page's own leave): the pages themselves never go back on it, so that the page loop
// never ends a page before its windows have seen the key.
TEST_F(LoggerReplayPageTest, ThePagesLeaveCancelToTheirWindows) {
    for (const char* name : {"top", "replay_logger"}) {
        SCOPED_TRACE(name);
        PageManager pages;
        pages.reset(root, nullptr);
        ASSERT_TRUE(pages.loadFile("menu/logger.mbl"));
        ASSERT_TRUE(pages.setPage(name, nullptr));
        sound.effects.clear();
        pages.pad.cancel = true;
        pages.step();
        EXPECT_EQ(pages.done, 0);
        EXPECT_TRUE(sound.effects.empty());
        pages.unload();
    }
}

// The driven race over a course with a map: a 64 x 32 picture, origin (10, -5), half a pixel a
// metre, no turn; its colour tables n (blocks 100 + 4 n) tell which one the picture is bound
// with. Track A's car lies at (d / 10, -d / 20) at race distance d, track B's elsewhere.
struct MappedRace : DrivenRace {
    // Track B's car, in a race of its own, waits at (0, 0).
    bool trackBEmpty() const override { return false; }
    void readCar(int track, LoggerCarFrame* out) const override {
        DrivenRace::readCar(track, out);
        out->x = track == 0 ? 2.5f * float(frames) : 0.0f;
        out->z = track == 0 ? -1.25f * float(frames) : 0.0f;
    }
    bool loadCourseMap(LoggerCourseMap* out) override {
        Tex1Build t;
        t.sizeBlocks = 200;
        t.textures.resize(1);
        t.variationTable = true;
        for (uint32_t n = 0; n < 5; ++n) t.variations.push_back({(100 + 4 * n) << 5});
        const std::vector<uint8_t> set = tex1_build(t, 64);
        std::vector<uint8_t> file(64, 0);
        const uint32_t words[] = {0, 0x2000, 0, 0, 64, 32};
        std::memcpy(file.data(), words, sizeof words);
        const float placement[4] = {10, -5, 0.5f, 0};
        std::memcpy(file.data() + 24, placement, sizeof placement);
        const uint32_t at = 0x2000 + 64;
        std::memcpy(file.data() + 48, &at, 4);
        file.insert(file.end(), set.begin(), set.end());
        std::memcpy(memory, file.data(), file.size());
        return loggerCourseMapRead(memory, uint32_t(file.size()), "logger/m", out);
    }
    alignas(64) uint8_t memory[4096] = {};
};

// The graph mode's course map: its point over track A's place at the cursor, scaled from the map
// picture to the map's window and centred there; the picture bound with the colour table of the
// selected sector plus one.
TEST_F(LoggerReplayPageTest, TheCourseMapShowsWhereTrackAIsAndItsSector) {
    MappedRace mapped;
    rvg_game_memory_set(mapped.memory, sizeof mapped.memory);
    auto area = std::make_unique<LoggerSampleArea>();
    ASSERT_TRUE(loggerRecordRun(mapped, *area));
    ASSERT_NE(loggerCourseMap(), nullptr);
    loggerSetRace(&mapped);
    build(kLoggerGraphPage);
    LoggerRoot& r = *page->root;
    RawWindow* point = r.graphRoot->point;
    ASSERT_NE(point, nullptr);
    auto* map = dynamic_cast<LoggerMapCourse*>(point->parentWindow());
    ASSERT_NE(map, nullptr) << "the point lies on the course map";
    struct Case {
        float cursor;
        int sector;
    };
    for (const Case& c : {Case{400, 1}, Case{900, 2}, Case{1200, 3}}) {
        SCOPED_TRACE(c.cursor);
        r.sectors->selectIndex(c.sector);
        r.graph->cursor = c.cursor;
        frame();
        // Track A at (d / 10, -d / 20) on the picture, then over the window's size.
        const float u = (c.cursor / 10 - 10) * 0.5f + 32, v = (-c.cursor / 20 + 5) * 0.5f + 16;
        EXPECT_NEAR(point->getLeft(), u * map->width / 64 - point->width / 2, 1e-3);
        EXPECT_NEAR(point->getTop(), v * map->height / 32 - point->height / 2, 1e-3);
        map->drawContent();
        RvgTexRecord record;
        ASSERT_TRUE(texture_set_record(loggerCourseMap()->set, 0, &record));
        EXPECT_EQ((record.tex0 >> 37) & 0x3FFF, 100u + 4 * uint32_t(c.sector + 1));
    }
    loggerSetRace(nullptr);
    loggerForgetSamples();
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
}

// A logged race whose track A's car shows 25 m/s and whose track B holds no run.
struct ShownRace : EndedLoggerRace, LoggerReplayRace {
    void startReplay() override {}
    void finishReplay() override {}
    int restartIfEnded() override { return 0; }
    void seekSector(int, float) override {}
    bool stepReplay(float, bool, bool) override { return false; }
    void changeCamera() override {}
    float shownSpeed(int track) const override { return track == 0 ? 25.0f : 0.0f; }
};

// The readouts of the replay mode: track A's speed, total and the selected sector's time; an
// empty track B keeps its texts; each group's icon and title are its track's; one entry a
// sector, named after its number.
TEST_F(LoggerReplayPageTest, TheReadoutsTellTheTracksRun) {
    ShownRace logged;
    loggerSetRace(&logged);
    LoggerSectors& s = loggerSectors();
    const uint32_t ends[4] = {20040, 41000, 70500, 91250};
    for (int k = 0; k < 4; ++k) s.records[0][k] = {1, ends[k]};
    build(kLoggerReplayPage);
    LoggerRoot& r = *page->root;
    std::vector<std::string> entries;
    for (RawListItem* e = r.sectors->first; e; e = e->nextEntry) entries.push_back(e->record.name());
    EXPECT_EQ(entries, (std::vector<std::string>{"icon_sector1", "icon_sector2", "icon_sector3", "icon_sector4"}));
    press(kRight);
    press(kRight);
    frame();
    RawWindow* a = r.replayRoot->findChild("ReplayTrackA");
    RawWindow* b = r.replayRoot->findChild("ReplayTrackB");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    auto shown = [](RawWindow* g, const char* item) { return std::string(g->findItem(item)->shownText()); };
    char expected[32];
    const bool mph = std::string(activeUnits.speedUnit()).find('m') == 0;
    std::snprintf(expected, sizeof expected, "%3d%s", mph ? 55 : 90, activeUnits.speedUnit());
    EXPECT_EQ(shown(a, "r_speed_info"), expected);
    formatLapTime(expected, sizeof expected, 91250);
    EXPECT_EQ(shown(a, "r_total_info"), expected) << "the last sector's end";
    formatLapTime(expected, sizeof expected, 70500 - 41000);
    EXPECT_EQ(shown(a, "r_sector_info"), expected) << "the third sector";
    EXPECT_EQ(shown(b, "r_speed_info"), "-") << "track B holds no run";
    EXPECT_STREQ(a->findItem("r_title")->record.name(), "title_trackA");
    EXPECT_STREQ(b->findItem("r_title")->record.name(), "title_trackB");
    EXPECT_STREQ(a->findItem("r_icon")->record.name(), "icon_trackA");
    EXPECT_STREQ(b->findItem("r_icon")->record.name(), "icon_trackB");

    // The graph mode's groups are their tracks' too.
    build(kLoggerGraphPage);
    RawWindow* ga = page->root->graphRoot->findChild("GraphTrackA");
    RawWindow* gb = page->root->graphRoot->findChild("GraphTrackB");
    ASSERT_NE(ga, nullptr);
    ASSERT_NE(gb, nullptr);
    EXPECT_STREQ(ga->findItem("r_title")->record.name(), "title_trackA");
    EXPECT_STREQ(gb->findItem("r_title")->record.name(), "title_trackB");
    EXPECT_STREQ(ga->findItem("r_icon")->record.name(), "icon_trackA");
    EXPECT_STREQ(gb->findItem("r_icon")->record.name(), "icon_trackB");
    loggerSetRace(nullptr);
}

// The page's windows stand apart where the player reads them: the sectors' entries inside the
// sector box, track B's readouts centred at x 328 with track A's left of them, each group's
// readouts apart, and the replay controls clear of the readouts and the sectors.
TEST_F(LoggerReplayPageTest, ThePagesWindowsStandApart) {
    build(kLoggerReplayPage);
    LoggerRoot& r = *page->root;
    struct Box {
        float left, top, right, bottom;
    };
    auto box = [](RawWindow* w) {
        return Box{w->absoluteLeft(), w->absoluteTop(), w->absoluteLeft() + w->width, w->absoluteTop() + w->height};
    };
    auto inside = [](Box in, Box out) {
        return in.left >= out.left && in.right <= out.right && in.top >= out.top && in.bottom <= out.bottom;
    };
    auto apart = [](Box p, Box q) {
        return p.right <= q.left || q.right <= p.left || p.bottom <= q.top || q.bottom <= p.top;
    };
    RawWindow* sectorBox = r.findChild("SectorBox");
    ASSERT_NE(sectorBox, nullptr);
    ASSERT_NE(r.sectors->first, nullptr);
    for (RawListItem* e = r.sectors->first; e; e = e->nextEntry)
        EXPECT_TRUE(inside(box(e), box(sectorBox))) << e->record.name() << " in the sector box";
    EXPECT_TRUE(apart(box(r.controls), box(sectorBox)));
    const char* const items[] = {"r_icon", "r_title", "r_speed_info", "r_total_info", "r_sector_info", "r_average_info"};
    for (const char* mode : {"Replay", "Graph"}) {
        SCOPED_TRACE(mode);
        RawWindow* groups[2] = {r.findChild((std::string(mode) + "TrackA").c_str()),
                                r.findChild((std::string(mode) + "TrackB").c_str())};
        ASSERT_NE(groups[0], nullptr);
        ASSERT_NE(groups[1], nullptr);
        EXPECT_FLOAT_EQ(groups[1]->absoluteLeft() + groups[1]->width / 2, 328) << "track B's group";
        EXPECT_TRUE(apart(box(groups[0]), box(groups[1])));
        for (RawWindow* g : groups) {
            EXPECT_TRUE(apart(box(r.controls), box(g))) << "the replay controls and " << g->name;
            for (size_t i = 0; i < std::size(items); ++i) {
                RawWindow* w = g->findItem(items[i]);
                ASSERT_NE(w, nullptr) << items[i];
                EXPECT_TRUE(inside(box(w), box(g))) << items[i] << " in " << g->name;
                for (size_t j = 0; j < i; ++j)
                    EXPECT_TRUE(apart(box(w), box(g->findItem(items[j])))) << items[i] << " and " << items[j];
            }
        }
    }
}

// Each window of the page is made by its class from the window's name and answers that class,
// by which a window knows what it lies within; the course map's frame is a plain window.
TEST_F(LoggerReplayPageTest, EachWindowIsOfItsClassAndKnowsWhatItLiesWithin) {
    build(kLoggerReplayPage);
    LoggerRoot& r = *page->root;
    struct Case {
        RawWindow* window;
        const char* cls;
        std::vector<const char*> within, notWithin;
    };
    const Case cases[] = {
        {page, "LoggerReplay", {"LoggerReplay"}, {"LoggerRoot"}},
        {&r, "LoggerRoot", {"LoggerRoot", "LoggerReplay"}, {"LoggerReplayRoot"}},
        {r.replayRoot, "LoggerReplayRoot", {"LoggerReplayRoot", "LoggerRoot"}, {"LoggerGraphRoot"}},
        {r.graphRoot, "LoggerGraphRoot", {"LoggerGraphRoot", "LoggerRoot"}, {"LoggerReplayRoot"}},
        {r.graph, "LoggerRaceGraph", {"LoggerRaceGraph", "LoggerGraphRoot", "LoggerReplay"}, {"LoggerReplayRoot"}},
        {r.graphRoot->findItem("LoggerMapCourse_GraphMode"), "LoggerMapCourse", {"LoggerGraphRoot"}, {"LoggerReplayRoot"}},
        {loggerReplayWindow(), "LoggerRaceReplay", {"LoggerReplayRoot", "LoggerRoot"}, {"LoggerGraphRoot"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        ASSERT_NE(c.window, nullptr);
        EXPECT_STREQ(c.window->className(), c.cls);
        for (const char* w : c.within) EXPECT_TRUE(c.window->isWithin(w)) << w;
        for (const char* w : c.notWithin) EXPECT_FALSE(c.window->isWithin(w)) << w;
    }
    WindowContext context{&screen, &links, &layout, r.graphRoot, r.graph->record, {}};
    RawWindow* map = RawWindowClass::create("LoggerGraphMap", context);
    ASSERT_NE(map, nullptr);
    EXPECT_STREQ(map->className(), "RawWindow");
    EXPECT_EQ(dynamic_cast<LoggerMapCourse*>(map), nullptr) << "it draws no map of its own";
    delete map;
}

// The graph as the graph mode draws it, on the recorded frame with the test font: the speed
// axis's labels every 100 units of its span, the distance labels every kilometre in view, the
// throttle and brake bands with their letters and percentages only for a track shown while a
// pedal curve is on, the sectors' numbers, and the cursor's distance and each shown track's
// speed there; the cursor's triangle stands over the speed axis's base, which the bands raise.
class LoggerGraphDrawTest : public LoggerReplayPageTest, public TextRunsSeen {
public:
    void SetUp() override {
        LoggerReplayPageTest::SetUp();
        savedCsr_ = _mm_getcsr();
        _mm_setcsr((savedCsr_ & ~0x6000u) | 0x6000u | 0x8040u);  // the game threads' arithmetic
        packet_ = menuPacketsInGameMemory();
        TestFont::loadInGameHeap();
        rvgDrawBuffer(0, 0, 640, 448);
    }
    void TearDown() override {
        if (rvgFrameOpen()) rvgEndFrame();
        FontDict::reset();
        gameHeapFree(packet_);
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
        loggerSetRace(nullptr);
        loggerForgetSamples();
        for (int i = 0; i < 5; ++i) loggerGraphOptions()[i] = 1;
        _mm_setcsr(savedCsr_);
        LoggerReplayPageTest::TearDown();
    }
    uint8_t* packet_ = nullptr;
    unsigned savedCsr_ = 0;
};

// Track A's car showing 20.3 m/s on full throttle over 1500 m; track B holds no run.
struct FullThrottleRace : DrivenRace {
    void readCar(int track, LoggerCarFrame* out) const override {
        DrivenRace::readCar(track, out);
        out->speed = 20.3f;
        out->throttle = 1.0f;
    }
};

TEST_F(LoggerGraphDrawTest, TheGraphShowsItsAxesBandsSectorsAndTheCursorsReadouts) {
    FullThrottleRace driven;
    auto area = std::make_unique<LoggerSampleArea>();
    ASSERT_TRUE(loggerRecordRun(driven, *area));
    loggerSetRace(&driven);
    build(kLoggerGraphPage);
    LoggerRaceGraph& graph = *page->root->graph;
    const UnitSettings units = activeUnits;
    struct Case {
        int system;  // 0 km/h and km, 1 mph and miles
        int throttle, brake, showA;
        float cursor;
        std::vector<std::string> want;  // the texts in view, in the order drawn
        float base;                     // the speed axis's base above the graph's bottom
        // The cursor's distance readout: the text after the sectors' numbers.
        std::string distance() const {
            for (const std::string& t : want)
                if (t.find('.') != std::string::npos && (t.back() == 'm' || t.back() == 'l')) return t;
            return "";
        }
    };
    const std::vector<std::string> kmh = {"0km/h",   "100km/h", "200km/h", "300km/h", "400km/h",
                                          "500km/h", "600km/h", "700km/h", "800km/h"};
    const std::vector<std::string> mph = {"0mph", "100mph", "200mph", "300mph", "400mph",
                                          "500mph", "600mph", "700mph", "800mph"};
    auto texts = [](std::vector<std::string> head, const std::vector<std::string>& speeds,
                    std::vector<std::string> tail) {
        head.insert(head.end(), speeds.begin(), speeds.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // Track A at 20.3 m/s: 73.08 km/h, 45.41 mph. Sectors start at 0, 400, 700 and 1100 m; the view
    // spans 320 m each side of the cursor. 1234.5 m is 0.767 miles.
    const Case cases[] = {
        {0, 1, 1, 1, 0, texts({"A", " 0km", "0%", "100%"}, kmh, {"1", "0.000km", "73.0km/h"}), 4 + 50 + 10},
        {0, 1, 0, 1, 1234.5f, texts({"A", " 1km", "0%", "100%"}, kmh, {"4", "1.234km", "73.0km/h"}), 4 + 50 + 10},
        {0, 0, 0, 1, 0, texts({" 0km"}, kmh, {"1", "0.000km", "73.0km/h"}), 10},
        {0, 1, 1, 0, 0, texts({" 0km"}, kmh, {"1", "0.000km"}), 10},
        {1, 0, 1, 1, 0, texts({"A", " 0ml", "0%", "100%"}, mph, {"1", "0.000ml", "45.4mph"}), 4 + 50 + 10},
        {1, 1, 1, 1, 1234.5f, texts({"A", "0%", "100%"}, mph, {"4", "0.767ml", "45.4mph"}), 4 + 50 + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "units " << c.system << ", pedals " << c.throttle << c.brake << ", A "
                                        << c.showA << ", at " << c.cursor);
        activeUnits.system = c.system;
        int32_t* options = loggerGraphOptions();
        options[0] = c.throttle, options[1] = c.brake, options[2] = 1, options[3] = c.showA, options[4] = 1;
        graph.cursor = c.cursor;
        graph.zoom = 1;
        graph.scroll = 0;
        graph.speedHeight = 100;  // every speed label inside the graph's 268 pixels
        rvgBeginFrame();
        clearRuns();
        graph.drawContent();
        std::vector<std::string> seen;
        for (const TextRun& r : runs())
            if (!r.text.empty()) seen.push_back(r.text);
        EXPECT_EQ(seen, c.want);
        // Where the texts stand along the graph: a sector's number 2 pixels right of its start, a
        // distance label on its line, the speed labels 16 pixels in, the cursor's distance 10
        // pixels right of it and its speed where the leader (15 then 30 pixels) ends.
        const float viewLeft = c.cursor - 320;
        auto at = [&](float metres) { return graph.absoluteLeft() + (metres - viewLeft); };
        const float starts[] = {0, 400, 700, 1100};
        for (const TextRun& r : runs()) {
            if (r.text.empty()) continue;
            SCOPED_TRACE(r.text);
            if (r.text.size() == 1 && r.text[0] >= '1' && r.text[0] <= '4') {
                EXPECT_FLOAT_EQ(r.x, at(starts[r.text[0] - '1']) + 2);
            } else if (r.text == " 1km") {
                EXPECT_FLOAT_EQ(r.x, at(1000));
            } else if (r.text == " 0km" || r.text == " 0ml") {
                EXPECT_FLOAT_EQ(r.x, at(0));
            } else if (r.text == c.distance()) {
                EXPECT_FLOAT_EQ(r.x, at(c.cursor) + 10);
            } else if (r.text == "73.0km/h" || r.text == "45.4mph") {
                EXPECT_GE(r.x, at(c.cursor) + 45);
                EXPECT_LT(r.x, at(c.cursor) + 48);
            } else if (r.text.find("km/h") != std::string::npos || r.text.find("mph") != std::string::npos) {
                EXPECT_FLOAT_EQ(r.x, graph.absoluteLeft() + 16);
            }
        }
        // The first rectangle is the graph's black ground over the window; the last shape the
        // cursor's triangle, its tip a pixel above the speed base in the graph's middle.
        const std::vector<std::vector<RvgPrimVertex>> prims = recordedPrims(*rvg_current_list());
        ASSERT_GE(prims.size(), 2u);
        const RvgPrimVertex& corner = prims.front()[0];
        const std::vector<RvgPrimVertex>& fan = prims.back();
        ASSERT_EQ(fan.size(), 3u);
        const int bottom = int(prims.front()[3].y) - int(corner.y);
        EXPECT_NEAR((int(fan[2].x) - int(corner.x)) / 16.0, 320, 0.1);
        EXPECT_NEAR((bottom - (int(fan[2].y) - int(corner.y))) / 16.0, c.base + 1, 0.1);
        EXPECT_NEAR((bottom - (int(fan[0].y) - int(corner.y))) / 16.0, c.base + 11, 0.1) << "its top 11 above the base";
        EXPECT_NEAR((int(fan[0].x) - int(fan[1].x)) / 16.0, -16, 0.1) << "16 pixels wide";
        // Track A's band over the 50 pixels from 4 up: grid lines across at 0, 25, 50, 75 and
        // 100 %; its full throttle a strip from the zero line up to the band's top.
        if (c.showA && (c.throttle || c.brake)) {
            std::vector<double> across;
            int strips = 0;
            for (const std::vector<RvgPrimVertex>& p : prims) {
                if (p.size() != 4) continue;
                const double up = (bottom - (int(p[2].y) - int(corner.y))) / 16.0;
                if (int(p[1].x) - int(p[0].x) == int(graph.width * 16) && int(p[2].y) - int(p[0].y) == 16)
                    across.push_back(up);
                // A pedal strip: its top edge in one colour, its foot in another. The brake, never
                // pressed, keeps its strips flat on the zero line.
                const int height = int(p[2].y) - int(p[0].y);
                if (p[0].rgba == p[1].rgba && p[2].rgba == p[3].rgba && p[0].rgba != p[2].rgba && height != 0) {
                    ++strips;
                    EXPECT_NEAR(height / 16.0, 50, 0.1) << "the strip rises 50 pixels";
                    EXPECT_NEAR(up, 4, 0.1) << "from the zero line at the band's foot";
                }
            }
            for (double line : {4.0, 16.5, 29.0, 41.5, 54.0})
                EXPECT_NE(std::find_if(across.begin(), across.end(), [&](double a) { return std::fabs(a - line) < 0.1; }),
                          across.end())
                    << "a band line at " << line;
            EXPECT_EQ(strips > 0, c.throttle == 1) << "only the throttle's curve has a height";
        }
        rvgEndFrame();
    }
    activeUnits = units;
}

// A replay the loop plays: where it is along the race, whether it restarts, and what the loop
// asked of it.
struct ScriptedReplay : LoggerReplayRace {
    void startReplay() override {}
    void finishReplay() override {}
    int restartIfEnded() override {
        const int r = ended;
        ended = 0;
        return r;
    }
    void seekSector(int sector, float start) override {
        seeks.push_back(sector);
        starts.push_back(start);
    }
    bool stepReplay(float step, bool button, bool cut) override {
        steps.push_back(step);
        buttons += button;
        cuts += cut;
        const bool e = endsSector;
        endsSector = false;
        return e;
    }
    void changeCamera() override { ++cameraOnly; }
    float shownSpeed(int) const override { return 0; }

    int ended = 0;
    bool endsSector = false;
    std::vector<int> seeks;
    std::vector<float> starts, steps;
    int buttons = 0, cuts = 0, cameraOnly = 0;
};

TEST_F(LoggerReplayPageTest, TheLoopPlaysOneSectorAStart) {
    ScriptedReplay replay;
    LoggerReplayPosition at;
    // Paused with nothing asked: the replay stays.
    loggerReplayFrame(replay, at);
    EXPECT_TRUE(replay.steps.empty());
    // A sector chosen: the jump, and one step with the cameras cut.
    loggerRequestSector(3);
    loggerReplayFrame(replay, at);
    EXPECT_EQ(replay.seeks, std::vector<int>{3});
    EXPECT_FLOAT_EQ(replay.starts.back(), 1100) << "the fourth sector's start, on the second lap";
    EXPECT_EQ(at.current, 3);
    EXPECT_EQ(replay.cuts, 1);
    // Playing slowly: half steps, until track A ends the sector.
    loggerSetSlow(1);
    loggerSetRunning(true);
    loggerReplayFrame(replay, at);
    replay.endsSector = true;
    loggerReplayFrame(replay, at);
    EXPECT_EQ(replay.steps, (std::vector<float>{1.0f, 0.5f, 0.5f}));
    EXPECT_FALSE(loggerRunning());
    EXPECT_EQ(at.resume, 3);
    // The camera while paused changes the picture only.
    loggerRequestCamera();
    loggerReplayFrame(replay, at);
    EXPECT_EQ(replay.cameraOnly, 1);
    EXPECT_EQ(replay.steps.size(), 3u);
    // Started again: the sector is replayed from its beginning.
    loggerSetSlow(0);
    loggerSetRunning(true);
    loggerReplayFrame(replay, at);
    EXPECT_EQ(replay.seeks, (std::vector<int>{3, 3}));
    EXPECT_EQ(at.resume, -1);
    EXPECT_FLOAT_EQ(replay.steps.back(), 1.0f);
    // The camera while playing rides on the step.
    loggerRequestCamera();
    loggerReplayFrame(replay, at);
    EXPECT_EQ(replay.buttons, 1);
    EXPECT_EQ(replay.cameraOnly, 1);
    // The replay's end: started over and back at the current sector.
    replay.ended = 1;
    loggerReplayFrame(replay, at);
    EXPECT_EQ(replay.seeks, (std::vector<int>{3, 3, 3}));
}

TEST(LoggerSpeedStepTest, TheSpeedTable) {
    EXPECT_FLOAT_EQ(loggerSpeedStep(0), 1.0f);
    EXPECT_FLOAT_EQ(loggerSpeedStep(1), 0.5f);
    EXPECT_FLOAT_EQ(loggerSpeedStep(2), 0.25f);
    EXPECT_FLOAT_EQ(loggerSpeedStep(3), 0.0f);
}

}  // namespace logger_replay_page

namespace logger_replay_page {

// A track loaded from a card: the file's time, its comment and the card's date of the file go
// into the track's entry, as the top page then shows them.
TEST(LoggerEntryFromSummaryTest, TheCardsRecordFillsTheTracksEntry) {
    uint8_t summary[104] = {};
    const uint32_t ms = 65068;
    for (int i = 0; i < 4; ++i) summary[8 + i] = uint8_t(ms >> (8 * i));
    std::memcpy(summary + 40, "NIGHT RUN 1234567", 17);  // 17 characters: the comment keeps 16
    // 3 July 2026, 21:45:10.
    const uint8_t stamp[8] = {0, 10, 45, 21, 3, 7, uint8_t(2026 & 0xFF), uint8_t(2026 >> 8)};
    std::memcpy(summary + 96, stamp, 8);
    RaceEntryCar* run = new RaceEntryCar();
    loggerEntryFromSummary(*run, summary);
    EXPECT_EQ(run->bestLap, ms);
    EXPECT_STREQ(run->driverName, "NIGHT RUN 123456");
    RaceOrganization organization;
    RaceEntryPS2& entries = *new RaceEntryPS2();
    entries.add(run);
    organization.setEntries(&entries);
    LoggerTrackTexts texts;
    ASSERT_TRUE(loggerTrackTextsOfKind(organization, 0, false, 1, 0, &texts));
    EXPECT_STREQ(texts.date, "03/07/2026");
    EXPECT_STREQ(texts.comment, "NIGHT RUN 123456");
}

}  // namespace logger_replay_page
