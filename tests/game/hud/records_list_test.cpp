#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "game/hud/records/records_menu.h"
#include "game/menu/framework/link_manager.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/page_layout.h"
#include "game/menu/screens/menu_control.h"
#include "game/menu/screens/menu_screen.h"
#include "game/flow/game_object.h"
#include "game/save/record_tables.h"
#include "kernel/game_heap.h"
#include "race_pause_fixture.h"

namespace {

using kzqx_menu::RecordsMenuArg;
using kzqx_menu::RecordsMenuArgMaxSpeed;
using kzqx_menu::RecordsMenuArgLicense;
using kzqx_menu::RecordsMenuArg_0_400;
using kzqx_menu::RecordsControl;
using kzqx_menu::RecordsButton;
using kzqx_menu::RecordsButtonList;
using kzqx_menu::ButtonList;
using kzqx_menu::PageLayout;
using kzqx_menu::LinkManager;
using kzqx_menu::LinkPageRecord;
using kzqx_menu::ItemRecord;
using kzqx_menu::makeRecordsList;
using kzqx_menu::kRecordColumns;
using kzqx_menu::kRecordsColumnNames;

// A made-up records page: the rank button template (440 x 28), the list box, and the columns in
// the hidden layer, where the list finds them by name.
// Boxes are left, bottom (from the screen's bottom), width, height.
const char* const kRecordsPage =
    "page records_free_tt\n"
    "root rank_button 100 300 440 28 10 colour=4070C0FF\n"
    "layer defaultLayer\n"
    "object menu_records 100 40 440 360 5\n"
    "layer hidden\n"
    "plain record_rank 110 380 30 20 11 text=-\n"
    "plain record_rank_shadow 112 378 30 20 11 text=-\n"
    "plain record_name 150 382 120 16 11 text=-\n"
    "plain record_data 280 380 100 20 11 text=-\n"
    "plain record_date 390 380 80 20 11 text=-\n"
    "plain record_car 150 360 200 12 11 text=-\n"
    "plain record_car_pict 480 366 60 30 11\n";
const char* const kRecordsLinks = "page records_free_tt 1 0\nlink rank_button select_panel_normal 1\n";

class RecordsList : public testing::Test {
protected:
    void SetUp() override {
        gameHeapInit();
        RaceMenuFiles::addPage("menu/US/records1.pmb", kRecordsPage);
        std::vector<pagebuild::LinkPage> pages;
        std::string error;
        ASSERT_TRUE(pagebuild::parseLinkScript(kRecordsLinks, &pages, &error)) << error;
        RaceMenuFiles::files()["menu/records.mbl"] = pagebuild::build(pages);
        block = gameHeapMemalign(64, 0x200000);
        menu_heap_push(block, 0x200000);
    }
    void TearDown() override {
        menu_heap_pop();
        gameHeapFree(block);
    }

    // The made-up page and its links, as the screen opens them.
    struct Page {
        PageLayout layout;
        LinkManager links;
        ItemRecord box;
        LinkPageRecord record;
    };
    static void open(Page& p) {
        ASSERT_TRUE(p.layout.load("menu/US/records1.pmb"));
        ASSERT_TRUE(p.layout.selectPage("records_free_tt", 0));
        ASSERT_TRUE(p.links.load("menu/records.mbl"));
        p.record = p.links.findPage("records_free_tt");
        p.box = p.layout.binary().findItem(p.layout.layer.objectItems(), "menu_records");
        ASSERT_TRUE(p.box);
    }

    RaceMenuFiles files;
    void* block = nullptr;
};

// The list has one button per rank in rank order, and each column stands at its offset from
// the list box's centre, the centre's y measured from the top: 448 - (bottom + height / 2).
TEST_F(RecordsList, RanksAndColumnsStandWhereThePageSays) {
    static LicenseRecords licences;
    licences.reset();
    static MachineTestRecords machine;
    machine.reset();
    RecordsMenuArgLicense licence(licences, 0, 0);
    RecordsMenuArgMaxSpeed top(machine);
    struct Case {
        RecordsMenuArg* arg;
        int buttons;
    } cases[] = {{&licence, 6}, {&top, 12}};
    for (const Case& c : cases) {
        Page p;
        ASSERT_NO_FATAL_FAILURE(open(p));
        RecordsControl control(c.arg);
        ButtonList* list = makeRecordsList(&control, p.record, p.box, nullptr, 0, 0, &p.layout, 0);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), c.buttons);
        EXPECT_EQ(list->focusIndex(), 0);
        // The box's centre: x 100 + 440 / 2, y 448 - (40 + 360 / 2).
        EXPECT_FLOAT_EQ(list->x.position, 320.0f);
        EXPECT_FLOAT_EQ(list->y.position, 228.0f);
        for (int i = 0; i < c.buttons; ++i) {
            auto* b = static_cast<RecordsButton*>(list->button(i));
            EXPECT_EQ(b->rank, i);
            EXPECT_EQ(std::string(b->rankText), std::to_string(i + 1));
            // 28-high buttons 4 apart down the list.
            EXPECT_FLOAT_EQ(b->offset, 14.0f + 32.0f * float(i)) << i;
        }
        auto* records = static_cast<RecordsButtonList*>(list);
        struct Column {
            float dx, dy;
        } expected[kRecordColumns] = {
            {125 - 320.0f, 448 - 390 - 228.0f},  // record_rank: centre (125, 58)
            {127 - 320.0f, 448 - 388 - 228.0f},  // record_rank_shadow
            {210 - 320.0f, 448 - 390 - 228.0f},  // record_name
            {330 - 320.0f, 448 - 390 - 228.0f},  // record_data
            {430 - 320.0f, 448 - 390 - 228.0f},  // record_date
            {250 - 320.0f, 448 - 366 - 228.0f},  // record_car
            {510 - 320.0f, 448 - 381 - 228.0f},  // record_car_pict
        };
        for (int k = 0; k < kRecordColumns; ++k) {
            ASSERT_NE(records->columns[k], nullptr) << kRecordsColumnNames[k];
            EXPECT_FLOAT_EQ(records->offsetX[k], expected[k].dx) << kRecordsColumnNames[k];
            EXPECT_FLOAT_EQ(records->offsetY[k], expected[k].dy) << kRecordsColumnNames[k];
        }
        delete list;
    }
}

// Deciding a rank: the screen remembers the rank (for the delete and the entry code), the button
// is marked decided with the decide sound, and the page manager is handed the panel's link: the
// refusal for a built-in record, the delete panel for any other.
TEST_F(RecordsList, DecidingARankSelectsItAndOpensItsPanel) {
    static TimeTrialRecords trials;
    std::memset(&trials, 0, sizeof trials);
    TimeTrialRecords::builtInName(trials.tables[0].names[0], 3);
    std::memcpy(trials.tables[0].names[2], "EVE", 3);
    RecordsMenuArgCompulsory trial(trials, 0);
    struct Case {
        int rank;
        const char* panel;
    } cases[] = {{2, "select_panel_normal"}, {0, "can_not_delete"}};
    for (const Case& c : cases) {
        Page p;
        ASSERT_NO_FATAL_FAILURE(open(p));
        RecordsControl control(&trial);
        control.selected = -1;
        ButtonList* list = makeRecordsList(&control, p.record, p.box, nullptr, 0, 0, &p.layout, 0);
        ASSERT_NE(list, nullptr);
        static std::string handed;
        handed = "(none)";
        list->setDecideHandler(
            [](void*, kzqx_menu::LinkRecord link, int, ButtonList*, bool) {
                handed = link ? link.target() : "(no link)";
                return 1;
            },
            nullptr);
        list->setFocus(c.rank);
        files.sound.effects.clear();
        list->decide();
        EXPECT_EQ(control.selected, c.rank);
        EXPECT_EQ(static_cast<RecordsButton*>(list->button(c.rank))->decided, 1);
        EXPECT_EQ(files.sound.effects, (std::vector<int>{7}));
        EXPECT_EQ(handed, c.panel);
        delete list;
    }
}

// The records screen as a player goes through it, on the page above with its two panels: the
// delete panel (its "yes" deletes the chosen rank and goes back) and the entry-code panel (the
// three parts of the chosen rank's code).
const char* const kPanels =
    "page select_panel_normal\n"
    "root yes 250 200 140 28 20 colour=C04040FF\n"
    "layer defaultLayer\n"
    "page select_panel_code\n"
    "root close 250 100 140 28 20 colour=C04040FF\n"
    "layer defaultLayer\n"
    "object code1 200 300 240 20 21 class=entry_code1 text=-\n"
    "object code2 200 270 240 20 21 class=entry_code2 text=-\n"
    "object code3 200 240 240 20 21 class=entry_code3 text=-\n";
const char* const kScreenLinks =
    "page records_free_tt 1 100\n"
    "link rank_button select_panel_normal 1\n"
    "page select_panel_normal 1 0\n"
    "link yes - 3 callback=delete\n"
    "page select_panel_code 1 100\n"
    "link close - 3\n";

constexpr uint32_t kDown = 2, kDecide = 0x40, kCancel = 0x80, kCodeButton = 0x10000;

// The menu pad, a press every 20 fields (past a page's fade-in).
struct ScreenPad : kzqx_menu::PadSource {
    kzqx_menu::PadFrame read(int channel) override {
        kzqx_menu::PadFrame f{true};
        if (channel == 20 && !script.empty()) {
            f.held = script.front();
            script.pop_front();
        }
        return f;
    }
    void press(uint32_t buttons) {
        for (int i = 0; i < 20; ++i) script.push_back(0);
        script.push_back(buttons);
    }
    std::deque<uint32_t> script;
};

// What one rank's columns showed when drawn: each column's text and place.
struct ColumnSeen {
    std::string text;
    float x, y;
};
using RankSeen = std::map<std::string, ColumnSeen>;

struct ScreenSeen {
    // The ranks by their number, of a frame before the first press and of the last.
    std::map<int, RankSeen> first, last;
    std::vector<std::string> codes;     // the entry-code texts of the last frame that had them
    std::vector<RankSeen> frame;
    int fields = 0;
};
ScreenSeen& seen() {
    static ScreenSeen s;
    return s;
}

// A rank's row starts with its rank number.
void seeColumn(kzqx_menu::Drawable* d) {
    auto* item = static_cast<kzqx_menu::Item*>(d);
    const std::string name = item->record.name();
    if (name == "record_rank") seen().frame.emplace_back();
    if (seen().frame.empty()) return;
    const char* text = item->shownText();
    seen().frame.back()[name] = {text ? text : "", item->x.position, item->y.position};
}

// A field as the object runner gives it: the screen steps and is drawn, the ranks' columns
// watched as they are drawn and the entry-code items read once drawn.
void screenField(int n) {
    for (int i = 0; i < n; ++i) {
        ++seen().fields;
        // A screen that does not end with its script fails rather than runs on.
        if (seen().fields > 3000) {
            ADD_FAILURE() << "the records screen did not end";
            std::exit(1);
        }
        auto* renderer = dynamic_cast<kzqx_menu::RenderBase*>(requestedActiveObject());
        if (!renderer) continue;
        renderer->tick();
        std::vector<kzqx_menu::Object*> open{&renderer->root}, all;
        while (!open.empty()) {
            kzqx_menu::Object* o = open.back();
            open.pop_back();
            all.push_back(o);
            for (kzqx_menu::Object* c = o->firstChild; c; c = c->nextSibling) open.push_back(c);
        }
        for (kzqx_menu::Object* o : all)
            if (auto* list = dynamic_cast<RecordsButtonList*>(o))
                for (kzqx_menu::Item* column : list->columns)
                    if (column) column->drawFunction = seeColumn;
        seen().frame.clear();
        renderer->root.drawChildren();
        if (!seen().frame.empty()) {
            std::map<int, RankSeen> ranks;
            for (RankSeen& r : seen().frame) ranks[std::atoi(r["record_rank"].text.c_str())] = r;
            if (seen().fields == 15) seen().first = ranks;
            seen().last = ranks;
        }
        std::vector<std::string> codes;
        for (kzqx_menu::Object* o : all) {
            auto* item = dynamic_cast<kzqx_menu::Item*>(o);
            if (!item || !item->record || std::strncmp(item->record.className(), "entry_code", 10) != 0) continue;
            codes.push_back(std::string(item->record.className()) + " " + (item->shownText() ? item->shownText() : ""));
        }
        std::sort(codes.begin(), codes.end());
        if (!codes.empty()) seen().codes = codes;
    }
}

class RecordsScreenRun : public RecordsList {
protected:
    void SetUp() override {
        RecordsList::SetUp();
        RaceMenuFiles::addPage("menu/US/records1.pmb", std::string(kRecordsPage) + kPanels);
        std::vector<pagebuild::LinkPage> pages;
        std::string error;
        ASSERT_TRUE(pagebuild::parseLinkScript(kScreenLinks, &pages, &error)) << error;
        RaceMenuFiles::files()["menu/records.mbl"] = pagebuild::build(pages);
        seen() = {};
        kzqx_menu::setMenuPadSource(&pad);
        kzqx_menu::setFieldWaiter(screenField);
    }
    void TearDown() override {
        kzqx_menu::setFieldWaiter(nullptr);
        kzqx_menu::setMenuPadSource(nullptr);
        setActiveObject(nullptr);
        RecordsList::TearDown();
    }
    ScreenPad pad;
};

void fillRank(RecordRankTable& t, int rank, uint32_t value, const char* name, const char* code) {
    t.values[rank] = value;
    std::memset(t.names[rank], 0, 16);
    std::memcpy(t.names[rank], name, std::strlen(name));
    std::memset(t.details[rank], 0, 32);
    std::memcpy(t.details[rank], code, std::strlen(code));
}

// The board shows each rank's number, name, time and date in the page's columns (the car's
// columns only on a board with cars), the ranks 32 apart down the list; decide with the code
// button shows the chosen rank's entry code in three parts; "yes" on the delete panel deletes
// the chosen rank.
TEST_F(RecordsScreenRun, TheBoardShowsTheRanksTheirCodesAndDeletesTheChosenOne) {
    static MachineTestRecords machine;
    machine.reset();
    RecordRankTable& board = machine.tables[0];
    fillRank(board, 0, 12345, "ALICE", "AAAABBCCCCaaaabbccccAAAABBCCCC");
    fillRank(board, 1, 13000, "BOB", "0123456789abcdefghijKLMNOPQRST");
    fillRank(board, 2, 14000, "CAROL", "ZZZZYYXXXXzzzzyyxxxxWWWWVVUUUU");
    RecordsMenuArg_0_400 arg(machine);
    // Down to BOB; decide with the code button: the code panel, closed by cancel; decide again:
    // the delete panel, "yes"; then cancel leaves the board.
    pad.press(kDown);
    pad.press(kDecide | kCodeButton);
    pad.press(kCancel);
    pad.press(kDecide);
    pad.press(kDecide);
    pad.press(kCancel);
    EXPECT_EQ(kzqx_menu::runRecordsControl(&arg), 1);
    EXPECT_TRUE(pad.script.empty()) << "the screen ended before its last press";

    EXPECT_EQ(seen().codes, (std::vector<std::string>{"entry_code1 0123-45-6789", "entry_code2 abcd-ef-ghij",
                                                      "entry_code3 KLMN-OP-QRST"}))
        << "BOB's code";
    EXPECT_STREQ(board.names[1], "CAROL") << "BOB deleted";

    // Before: ALICE, BOB, CAROL; after: ALICE, CAROL and an empty rank.
    const char* before[] = {"ALICE", "BOB", "CAROL"};
    const char* beforeTimes[] = {"0'12.345", "0'13.000", "0'14.000"};
    const char* after[] = {"ALICE", "CAROL", ""};
    ASSERT_GE(seen().first.size(), 3u);
    ASSERT_GE(seen().last.size(), 3u);
    for (int rank = 0; rank < 3; ++rank) {
        SCOPED_TRACE(rank);
        RankSeen& row = seen().first[rank + 1];
        EXPECT_EQ(row["record_rank"].text, std::to_string(rank + 1));
        EXPECT_EQ(row["record_rank_shadow"].text, std::to_string(rank + 1));
        EXPECT_EQ(row["record_name"].text, before[rank]);
        EXPECT_EQ(row["record_data"].text, beforeTimes[rank]);
        EXPECT_EQ(row["record_date"].text, "\x7F\x7F/\x7F\x7F/\x7F\x7F") << "no date: blank glyphs";
        EXPECT_EQ(row.count("record_car"), 1u) << "a machine test's board shows the car";
        EXPECT_EQ(row.count("record_car_pict"), 1u);
        EXPECT_EQ(seen().last[rank + 1]["record_name"].text, after[rank]);
        // The columns' centres as the page places them (x from the list's centre at 320, the
        // list's x), each rank 32 lower than the one above.
        const float xs[][2] = {{125, 0}, {127, 2}, {210, 0}, {330, 0}, {430, 0}, {250, 24}, {510, 9}};
        const float rankY = seen().first[1]["record_rank"].y + 32.0f * float(rank);
        for (int k = 0; k < kRecordColumns; ++k) {
            const ColumnSeen& c = row[kRecordsColumnNames[k]];
            EXPECT_FLOAT_EQ(c.x, xs[k][0]) << kRecordsColumnNames[k];
            EXPECT_FLOAT_EQ(c.y, rankY + xs[k][1]) << kRecordsColumnNames[k];
        }
    }
}

// A licence test's board has no car: its ranks leave the car's columns out.
TEST_F(RecordsScreenRun, ALicenceBoardShowsNoCar) {
    static LicenseRecords licences;
    licences.reset();
    RecordsMenuArgLicense arg(licences, 0, 0);
    pad.press(kCancel);
    EXPECT_EQ(kzqx_menu::runRecordsControl(&arg), 1);
    ASSERT_GE(seen().first.size(), 6u);
    for (auto& [rank, row] : seen().first) {
        EXPECT_EQ(row.count("record_name"), 1u);
        EXPECT_EQ(row.count("record_car"), 0u);
        EXPECT_EQ(row.count("record_car_pict"), 0u);
    }
}

}  // namespace
