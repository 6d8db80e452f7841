// The arcade pages' item table and the item names made for an entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/database/name_code.h"
#include "game/menu/arcade/arcade_items.h"
#include "save_fixture.h"

using namespace kzqx_menu;

namespace {

TEST(ArcadeItemTable, RowsSortedAndFoundByName) {
    const ArcadeItemRow* rows = arcadeItemRows();
    // The strict less-than rules out duplicate names as well as rows out of order, and the two
    // checks after the loop pin both ends of the table.
    for (int i = 1; i < kArcadeItemRows; ++i)
        EXPECT_LT(std::strcmp(rows[i - 1].name, rows[i].name), 0) << rows[i].name;
    EXPECT_STREQ(rows[0].name, "blink");
    EXPECT_STREQ(rows[kArcadeItemRows - 1].name, "prize_normal_f");

    // The arguments are worked out from the name. Course numbers lose one, so "mark_pro_34" gives
    // course 33 and level 3. A prize group holds its first course, the course after its last, and
    // the level: "prize_normal_e" runs from 24 up to but not including 29, where group f begins.
    struct Row {
        const char* name;
        int kind, a0, a1, a2;
    } cases[] = {
        {"course_logo_01", kItemCourseLogo, 0, 0, 0},   {"course_name_34", kItemCourseName, 33, 0, 0},
        {"mark_easy_01", kItemClearMark, 0, 0, 0},      {"mark_pro_34", kItemClearMark, 33, 3, 0},
        {"mark_hard_07", kItemClearMark, 6, 2, 0},      {"prize_easy_a", kItemPrizeGroup, 0, 6, 0},
        {"prize_normal_e", kItemPrizeGroup, 24, 29, 1}, {"prize_hard_f", kItemPrizeGroup, 29, 34, 2},
        {"countdown", kItemCountdown, 0, 0, 0},        {"mpeg_course", kItemMpegCourse, 0, 0, 0},
        {"end_message", kItemEnding, 1, 0, 0},
    };
    for (const Row& c : cases) {
        const ArcadeItemRow* r = arcadeItemRow(c.name);
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_EQ(r->kind, c.kind) << c.name;
        EXPECT_EQ(r->args[0], c.a0) << c.name;
        EXPECT_EQ(r->args[1], c.a1) << c.name;
        EXPECT_EQ(r->args[2], c.a2) << c.name;
    }
    // Numbers run from 01 to 34 with two digits, so 00, 35 and a bare 1 all miss, and there is no
    // prize group for pro. The empty name and "zzz" fall before the first row and after the last.
    for (const char* missing : {"course_logo_35", "course_logo_00", "prize_pro_a", "mark_easy_1", "", "zzz"})
        EXPECT_EQ(arcadeItemRow(missing), nullptr) << missing;
}

GcfConfig arcadeItemsConfig() {
    GcfConfig c;
    c.sections = {kGcfCourses};
    // The fifth value is the arcade level a course needs, here 2 for "later_two". The third name
    // is fifteen characters long to test the buffer limit.
    c.courses = {{"SINGLE_RACE", "open_one", 1, 0, 0, 100}, {"SINGLE_RACE", "later_two", 1, 0, 2, 100},
                 {"SINGLE_RACE", std::string(15, 'q'), 1, 0, 0, 100}};
    return c;
}

// The link battle's countdown shows whole seconds left while 1 to 539 frames remain, and
// "count_none" (slot 10) before the nine seconds start and once they are over.
TEST(ArcadeItemNames, TheCountdownShowsItsSecondsOnlyWhileItRuns) {
    // The slot is the frame count divided by 60 and rounded down, so 479 gives 7. A count of 540
    // would divide to 9 but is still before the start, hence slot 10.
    const struct {
        int frames, slot;
    } cases[] = {{540, 10}, {539, 8}, {480, 8}, {479, 7}, {120, 2}, {60, 1}, {59, 0}, {1, 0}, {0, 10}, {-3, 10}};
    for (const auto& c : cases) EXPECT_EQ(arcadeCountdownSlot(c.frames), c.slot) << c.frames;
}

TEST(ArcadeItemNames, MarksAndBoundedNames) {
    SaveConfigScope scope(arcadeItemsConfig());
    kzqx_game::GameStatus st;
    st.reset();
    // A result of 0 is a win. Won at normal, the course carries the easy mark too, while hard and
    // pro have none.
    st.arcade.record("ANCT0001", nameToCode("open_one"))->result = 0;
    const char* expected[4] = {"clear_easy", "clear_normal", nullptr, nullptr};
    for (int l = 0; l < 4; ++l) {
        const char* got = arcadeClearMarkName(&st, "open_one", l);
        EXPECT_STREQ(got ? got : "(none)", expected[l] ? expected[l] : "(none)") << l;
    }
    EXPECT_STREQ(arcadePrizeItemName(2), "prize_item_hard");
    EXPECT_EQ(arcadePrizeItemName(3), nullptr);

    char out[20];
    st.fixed.arcadeLevel = 1;
    EXPECT_TRUE(arcadeCourseItemName(scope.config(), &st, 0, "_mini", out, sizeof out));
    EXPECT_STREQ(out, "open_one_mini");
    EXPECT_FALSE(arcadeCourseItemName(scope.config(), &st, 1, "_doc", out, sizeof out));  // above the level
    // The level test is inclusive: a course that needs level 2 opens at exactly 2.
    st.fixed.arcadeLevel = 2;
    EXPECT_TRUE(arcadeCourseItemName(scope.config(), &st, 1, "_doc", out, sizeof out));
    EXPECT_STREQ(out, "later_two_doc");
    // Fifteen characters and "_mini" need 21 bytes: refused, nothing cut.
    EXPECT_FALSE(arcadeCourseItemName(scope.config(), &st, 2, "_mini", out, sizeof out));
    EXPECT_STREQ(out, "");
    // Fifteen characters, the four of "_doc" and the terminator fill the twenty bytes exactly, so
    // this name is accepted.
    EXPECT_TRUE(arcadeCourseItemName(scope.config(), &st, 2, "_doc", out, sizeof out));
    EXPECT_FALSE(arcadeCourseItemName(scope.config(), &st, 3, "_doc", out, sizeof out));

    // The index counts from zero and the name from 01, so index 11 gives "tt12".
    EXPECT_TRUE(arcadeCompulsoryName(0, "_bg", out, sizeof out));
    EXPECT_STREQ(out, "tt01_bg");
    EXPECT_TRUE(arcadeCompulsoryName(11, "_mini", out, sizeof out));
    EXPECT_STREQ(out, "tt12_mini");
    // "tt01_bg" needs eight bytes with its terminator, so six must be refused.
    char tiny[6];
    EXPECT_FALSE(arcadeCompulsoryName(0, "_bg", tiny, sizeof tiny));

    const char* layouts[][2] = {{"FF", "ff"}, {"MR", "mr"}, {"RR", "rr"}, {"4WD", "four_wd"}, {"FR", "fr"}, {"", "fr"}};
    for (auto& l : layouts) EXPECT_STREQ(arcadeDriveLayoutItem(l[0]), l[1]) << l[0];

    // A disabled class gets a text that depends on its group, not on the class alone: road class 2
    // and dirt class 4 have their own, and both garages share the one about having no car.
    struct Doc {
        int cls;
        bool disabled;
        const char* name;
    } docs[] = {{0, false, "class_c_doc"},        {2, true, "disable_road_doc"},  {4, true, "disable_dirt_doc"},
                {4, false, "class_dirt_doc"},     {5, true, "disable_no_car_doc"}, {6, true, "disable_no_car_doc"},
                {6, false, "guest_garage_doc"}};
    for (const Doc& d : docs) {
        ASSERT_TRUE(arcadeClassDocName(d.cls, d.disabled, out, sizeof out)) << d.cls;
        EXPECT_STREQ(out, d.name) << d.cls;
    }
}

}  // namespace
