#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/hud/records/records_menu.h"
#include "game/menu/framework/link_manager.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/page_layout.h"
#include "game/save/record_tables.h"
#include "kernel/game_heap.h"
#include "race_pause_fixture.h"

namespace {

using kzqx_menu::RecordsMenuArg;
using kzqx_menu::RecordsMenuArgMaxSpeed;
using kzqx_menu::RecordsMenuArgLicense;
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

}  // namespace
