// The memory-card screen's items: the table of 50 names the pages bind, the detail texts of the
// information popups for each kind of file (and nothing for a file of another kind), the sizes
// still being read, damaged and of the demos, and the progress bar's pace.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/database/region_units.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/widgets.h"
#include "game/menu/memcard/memcard_file.h"
#include "game/menu/screens/memcard_screen.h"
#include "game/menu/screens/memcard_views.h"
#include "memcard_fixture.h"

using namespace kzqx_menu;

namespace {

void putI32(MemorycardFileInfo& info, size_t at, int32_t v) { info.setI32(at, v); }
// Summaries hold floats as their raw bits in an integer field: 57.25f goes in as 0x42650000.
// Passing the float to setI32 directly would convert it to 57.
void putF32(MemorycardFileInfo& info, size_t at, float v) {
    int32_t bits;
    std::memcpy(&bits, &v, 4);
    info.setI32(at, bits);
}

// The lookups know only car 77 and course 88 and give null for anything else, such as the 0 of a
// summary whose car was never set; the detail text is then empty.
const char* viewsCarMaker(uint64_t car) { return car == 77 ? "Maker" : nullptr; }
const char* viewsCarModel(uint64_t car) { return car == 77 ? "Model R" : nullptr; }
const char* viewsCourse(uint64_t course) { return course == 88 ? "Test Course" : nullptr; }

TEST(MemcardViews, TheTableBindsTheScreensFiftyItems) {
    int count = 0;
    const FactoryRow* rows = memorycardViewTable(&count);
    ASSERT_EQ(count, 50);
    std::set<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.insert(rows[i].name);
        if (i > 0) {
            // Strictly less, so a name that appears twice fails here as well as one out of order;
            // a bisection could miss either.
            EXPECT_LT(std::strcmp(rows[i - 1].name, rows[i].name), 0) << "sorted for the bisection";
        }
    }
    for (const char* name : {"icon_view_slot1", "icon_view_slot2", "op_icon_face", "confirm_icon_face",
                             "working_icon_face", "title_bar_slot1", "title_bar_slot2", "title_base", "progress_bar",
                             "text_box", "pt_free_slot1", "pt_free_slot2", "pt_message", "g_pt_g_achievement",
                             "b_pt_mass", "o_pt_create", "o_pt_title2", "s_pt_size"})
        EXPECT_EQ(names.count(name), 1u) << name;
}

TEST(MemcardViews, DetailTextsOfEachKind) {
    // The units and the name lookups are global, so both are put back at the end of the test. The
    // checks in between are EXPECTs, which do not leave the function early, so those last lines
    // are reached.
    const UnitSettings saved = activeUnits;
    activeUnits = UnitSettings{};
    memorycardSetNameLookups({viewsCarMaker, viewsCarModel, viewsCourse});

    MemorycardGameFile game(-1, nullptr);
    game.summary.setU64(8, 1234567);
    putI32(game.summary, 16, 42);
    putI32(game.summary, 20, 3);
    putI32(game.summary, 24, 1000);
    // 57.25 is exact in binary, and the text gives it one decimal as 57.2, not 57.3.
    putF32(game.summary, 28, 57.25f);
    game.clusters = 1234;
    game.entry.modified[4] = 14;
    game.entry.modified[5] = 12;
    game.entry.modified[6] = 2026 & 0xFF;
    game.entry.modified[7] = 2026 >> 8;

    MemorycardReplayFile replay(-1, nullptr);
    // Milliseconds: 3723004 is 1 hour, 2 minutes and 3.004 seconds, shown as 1:02'03.004.
    putI32(replay.summary, 8, 3723004);
    replay.summary.setU64(16, 77);
    replay.summary.setU64(24, 88);
    putI32(replay.summary, 32, 1);
    // Power loses its fraction instead of being rounded: 280.9 reads 280PS.
    putF32(replay.summary, 36, 280.9f);
    // Longer than the row shows: the text is cut after 24 characters, in the middle of "mode". The
    // comment below it has 16 characters and comes through whole.
    replay.summary.setModeText("Time trial with a long mode name");
    replay.summary.setComment("sixteen letters!");
    // A negative cluster count is a state and not a size: -1 reads "Reading...", and the -2 and -3
    // set further down read "Broken" and "----".
    replay.clusters = -1;

    MemorycardBestlapReplayFile speed(-1, nullptr);
    // The time row of this file shows a speed: 50.0 metres a second times 3.6 is 180.0km/h.
    putF32(speed.summary, 8, 50.0f);
    putI32(speed.summary, 84, 17);
    putI32(speed.summary, 36, 1250);
    speed.clusters = -2;

    MemorycardSettingFile setting(-1, nullptr);
    // Blanks the rows drawn from the summary, but not the size, which comes from the cluster count
    // and still shows its own state.
    setting.summaryValid = 0;  // its summary could not be read
    setting.clusters = -3;

    MemorycardReplayFile threeLaps(-1, nullptr);
    putI32(threeLaps.summary, 32, 3);

    // A fortune past 32 bits, and a damaged summary whose completion is out of any range.
    MemorycardGameFile rich(-1, nullptr);
    // Cut to 32 bits this would read 705,032,704, so the whole 64-bit value has to reach the text.
    rich.summary.setU64(8, 5000000000ull);
    putF32(rich.summary, 28, 3.0e8f);

    struct Case {
        const char* item;
        const MemorycardFile* file;
        std::string text;
    };
    // Besides the formats, the rows cover a game file asked for a replay's time and a null file,
    // which both give empty text, and a creation date that was never set, which shows 0x7F in each
    // digit's place.
    const Case cases[] = {
        {"g_pt_money", &game, "1,234,567"},
        {"g_pt_cars", &game, "42"},
        {"g_pt_day", &game, "1,000"},
        {"g_pt_license", &game, "IA"},
        {"g_pt_g_achievement", &game, "57.2%"},
        {"g_pt_size", &game, "1,234KB"},
        {"g_pt_date", &game, "14/12/2026"},
        {"o_pt_create", &game, "\x7F\x7F/\x7F\x7F/\x7F\x7F\x7F\x7F"},
        {"r_pt_time", &game, ""},
        {"r_pt_time", &replay, "1:02'03.004"},
        {"r_pt_car", &replay, "Maker Model R"},
        {"r_pt_course", &replay, "Test Course"},
        {"r_pt_laps", &replay, "1lap"},
        {"r_pt_laps", &threeLaps, "3laps"},
        {"r_pt_power", &replay, "280PS"},
        {"r_pt_mode", &replay, "Time trial with a long m"},
        {"r_pt_comment", &replay, "sixteen letters!"},
        {"r_pt_size", &replay, "Reading..."},
        {"b_pt_time", &speed, "180.0km/h"},
        {"b_pt_mass", &speed, "1250kg"},
        {"b_pt_size", &speed, "Broken"},
        {"b_pt_car", &speed, ""},
        {"s_pt_power", &setting, ""},
        {"s_pt_mode", &setting, ""},
        {"s_pt_size", &setting, "----"},
        {"g_pt_money", nullptr, ""},
        {"g_pt_money", &rich, "5,000,000,000"},
        {"g_pt_g_achievement", &rich, "0.0%"},
    };
    for (const Case& c : cases) {
        char text[128];
        // The buffer starts full of x with no terminator, so a filler that returned without
        // writing would not pass for one that writes an empty text.
        std::memset(text, 'x', sizeof text);
        memorycardDetailText(c.item, c.file, text, sizeof text);
        EXPECT_EQ(std::string(text), c.text) << c.item;
    }
    char licence[16];
    putI32(game.summary, 20, 6);
    memorycardDetailText("g_pt_license", &game, licence, sizeof licence);
    EXPECT_STREQ(licence, "") << "a licence level past D shows nothing";
    memorycardSetNameLookups({});
    activeUnits = saved;
}

TEST(MemcardViews, TitleLines) {
    MemorycardOtherPS2File other(0, nullptr);
    other.title = "FIRST LINEsecond line of the title that goes past thirty-two";
    struct Case {
        int32_t lineBreak;
        const char* first;
        const char* second;
    };
    // The break is a character count: 10 ends the first line after "FIRST LINE", and the second
    // line is cut to 32 characters. With -1 there is no break; the whole title stays on the first
    // line, uncut, and the second is empty.
    for (const Case& c : {Case{10, "FIRST LINE", "second line of the title that go"},
                          Case{-1, "FIRST LINEsecond line of the title that goes past thirty-two", ""}}) {
        other.lineBreak = c.lineBreak;
        char one[128], two[128];
        memorycardDetailText("o_pt_title1", &other, one, sizeof one);
        memorycardDetailText("o_pt_title2", &other, two, sizeof two);
        EXPECT_STREQ(one, c.first) << c.lineBreak;
        EXPECT_STREQ(two, c.second) << c.lineBreak;
    }
}

TEST(MemcardViews, TheProgressBarCatchesUpQuicklyThenCreeps) {
    std::vector<uint8_t> heap(1 << 20);
    // The objects live in the inner block so that their destructors run before the heap they were
    // built on is popped.
    menu_heap_push(heap.data(), uint32_t(heap.size()));
    {
        MemorycardControl control(nullptr, 0);
        MemorycardProgressBar bar(&control, "no_such_item", nullptr);
        bar.width = 200;
        bar.innerX = 100;
        // Behind the previous target: 0.4 of the way each frame.
        control.progressFrom = 0.5f;
        control.progressTo = 1.0f;
        bar.update();
        EXPECT_FLOAT_EQ(bar.shown, 0.4f);
        // Past it: 0.01 of the way.
        bar.update();
        // This update still began behind the previous target, at 0.4 against 0.5, so it too takes
        // 0.4 of the way, to 0.64. Only the next one starts past 0.5 and creeps, to 0.6436.
        EXPECT_FLOAT_EQ(bar.shown, 0.4f + 0.6f * 0.4f);
        bar.update();
        EXPECT_FLOAT_EQ(bar.shown, 0.64f + 0.36f * 0.01f);
        // The operation ended: the bar is full at once, growing from the left edge.
        control.progressFrom = 1.0f;
        bar.update();
        EXPECT_FLOAT_EQ(bar.shown, 1.0f);
        ASSERT_NE(bar.inner, nullptr);
        EXPECT_FLOAT_EQ(bar.inner->width, 200.0f);
        EXPECT_FLOAT_EQ(bar.inner->x.position, 100.0f);
        control.progressFrom = control.progressTo = 0;
        bar.shown = 0.25f;
        bar.update();
        // The inner bar is placed by its centre, so it moves left by half the width it lacks and
        // the left edge stays put: 50 wide it would stand at 25, its edge at 0, just as 200 wide
        // at 100.
        EXPECT_FLOAT_EQ(bar.inner->x.position, 100.0f + (bar.inner->width - 200.0f) / 2);
        // The formula above also holds for a bar still at full width; this check shows that it
        // really shrank.
        EXPECT_LT(bar.inner->x.position, 100.0f);
    }
    menu_heap_pop();
}

// The icon faces the table makes: the operation icon starts on the selected cell and glides a
// tenth of the way a frame to the operation face; the confirmation and working icons stand on the
// confirmation face. Without a current file nothing is drawn. The table's progress bar follows
// the screen's progress.
TEST(MemcardViews, TheTablesIconFacesGlideToTheirFacesAndItsBarFollowsTheProgress) {
    std::vector<uint8_t> heap(1 << 20);
    menu_heap_push(heap.data(), uint32_t(heap.size()));
    {
        MemorycardControl control(nullptr, 0);
        // The cell and the two faces get different coordinates, so a view that started at or
        // headed for the wrong one would fail.
        control.cellX = 100, control.cellY = 50;
        control.opFaceX = 200, control.opFaceY = 150;
        control.confirmFaceX = 300, control.confirmFaceY = 250;
        MemorycardViewContext context;
        context.control = &control;
        int count = 0;
        const FactoryRow* rows = memorycardViewTable(&count);
        // Builds an object the way a page would, through its row's factory and arguments, but with
        // an empty record and no parent. The caller therefore owns the result; an unknown name
        // gives null, which the ASSERT after the cast catches.
        auto make = [&](const char* name) -> Object* {
            for (int i = 0; i < count; ++i)
                if (!std::strcmp(rows[i].name, name)) return rows[i].factory(&context, nullptr, nullptr, ItemRecord{}, rows[i].args);
            return nullptr;
        };
        struct Case {
            const char* name;
            float startX, startY, targetX, targetY;
        } cases[] = {{"op_icon_face", 100, 50, 200, 150},
                     {"confirm_icon_face", 300, 250, 300, 250},
                     {"working_icon_face", 300, 250, 300, 250}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::unique_ptr<Object> object(make(c.name));
            auto* view = dynamic_cast<MemorycardSingleIconView*>(object.get());
            ASSERT_NE(view, nullptr);
            EXPECT_EQ(view->posX, c.startX);
            EXPECT_EQ(view->posY, c.startY);
            EXPECT_EQ(view->file, nullptr);
            view->update();
            // The operation icon goes from 100 to 110 in its first frame. The other two start on
            // their target, so the same formula expects them not to move.
            EXPECT_FLOAT_EQ(view->posX, c.startX + (c.targetX - c.startX) * 0.1f);
            EXPECT_FLOAT_EQ(view->posY, c.startY + (c.targetY - c.startY) * 0.1f);
            // Each frame leaves nine tenths of the distance, so after 200 more the remaining 90
            // has shrunk far below the 0.01 allowed.
            for (int i = 0; i < 200; ++i) view->update();
            EXPECT_NEAR(view->posX, c.targetX, 0.01f);
            EXPECT_NEAR(view->posY, c.targetY, 0.01f);
            view->draw();  // no file: nothing to draw
        }
        std::unique_ptr<Object> object(make("progress_bar"));
        auto* bar = dynamic_cast<MemorycardProgressBar*>(object.get());
        ASSERT_NE(bar, nullptr);
        // The factory must hand over the control from the context; the steps below change that
        // control and expect the bar to follow.
        EXPECT_EQ(bar->control, &control);
        control.progressFrom = 0.5f;
        control.progressTo = 1.0f;
        bar->update();
        EXPECT_FLOAT_EQ(bar->shown, 0.4f);
    }
    menu_heap_pop();
}

}  // namespace

namespace {

// The free-space rows of the two slots over cards in save folders: slot 1's card (index 0) with
// its 7999 KB free shows 2 KB fewer with a thousands separator; slot 2 (index 4) empty shows
// nothing, and its card once one is put in.
class MemcardFreeRows : public MemcardCardsTest {
protected:
    // Calls the row's text function directly, without building a page. It takes the first argument
    // of the row to be a CallbackText filler, so it may be used only for rows that are made that
    // way.
    static std::string rowText(const char* name, void* context = nullptr) {
        int count = 0;
        const FactoryRow* rows = memorycardViewTable(&count);
        for (int i = 0; i < count; ++i) {
            if (std::strcmp(rows[i].name, name) != 0) continue;
            // The starting text tells a filler that wrote nothing from one that wrote an empty
            // string, just as "(no row)" tells a missing name from both.
            char text[128] = "(untouched)";
            reinterpret_cast<CallbackText::Filler>(rows[i].args[0])(context, text, int(sizeof text));
            return text;
        }
        return "(no row)";
    }
};

TEST_F(MemcardFreeRows, EachSlotsRowShowsItsCardsFreeKilobytes) {
    // Fixes the starting figure first, so a changed fixture fails here and not as a puzzling text:
    // 7999 less 2 is the 7,997 below.
    ASSERT_EQ(memcardFreeSpace(0), 7999);
    EXPECT_EQ(rowText("pt_free_slot1"), "7,997KB Free");
    EXPECT_EQ(rowText("pt_free_slot2"), "") << "no card in slot 2";
    // A detail row without a file chosen shows nothing.
    EXPECT_EQ(rowText("g_pt_money"), "");
    EXPECT_EQ(rowText("o_pt_size"), "");
}

// The same rows with a card in slot 2 as well; the fixture asks this override whether to provide
// one.
class MemcardFreeRowsTwoCards : public MemcardFreeRows {
protected:
    bool withSecondCard() const override { return true; }
};

TEST_F(MemcardFreeRowsTwoCards, TheSecondSlotsRowShowsItsOwnCard) {
    // Slot 2 is card index 4, not 1. Without a card there the row would be empty, so its presence
    // is checked before its text.
    ASSERT_EQ(memcardCardType(4), 2);
    EXPECT_EQ(rowText("pt_free_slot2"), "7,997KB Free");
}

}  // namespace
