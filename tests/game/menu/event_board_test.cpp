// The career's event boards on made-up data: which events are open for the player's licences,
// the result marks of a series, where the board's frames go, and the entry page's rule marks
// for a known career state (car, rules, licences), and the course pictures of events whose course
// the course randomiser chooses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/menu/career/kzmode_checks.h"
#include "game/menu/framework/page_layout.h"
#include "game/menu/screens/course_preview.h"
#include "game/menu/screens/event_board.h"
#include "game/save/game_status.h"
#include "menu_fixture.h"
#include "files/settings/settings.h"
#include "save_fixture.h"

namespace kzqx_menu {
namespace {

GcfConfig boardConfig() {
    GcfConfig c;
    c.sections = {kGcfEvents};
    // A series of five races (01..05) that opens with the S licence, and a race of its own.
    c.events = {{"RBS00001", 0}, {"RBS00002", 0}, {"RBS00003", 0}, {"RBS00004", 0}, {"RBS00005", 0},
                {"RPF01001", 1}, {"RPF01002", 1}, {"RPF01003", 1}};
    return c;
}

void completeLicence(kzqx_game::GameStatus& st, int licence) {
    for (int t = 0; t < 8; ++t) st.licenses.setResult(licence, t, 2);
}

TEST(EventBoard, EventsOpenWithTheSLicenceAndSeriesCountTheirRaces) {
    SaveConfigScope scope(boardConfig());
    kzqx_game::GameStatus st;
    st.reset();
    EXPECT_TRUE(careerEventOpen(scope.config(), &st, "RBS00003"));
    EXPECT_FALSE(careerEventOpen(scope.config(), &st, "RPF01002"));
    completeLicence(st, 4);
    EXPECT_TRUE(careerEventOpen(scope.config(), &st, "RPF01002"));

    struct Case {
        const char* code;
        int first, end, series;
    } cases[] = {
        {"RBS00001", 1, 6, 0},  // five separate races: 01 .. 05
        {"RBS00003", 3, 6, 0},
        {"RBS00007", 7, 7, 0},  // no such race: nothing to show
        {"RPF01001", 1, 4, 1},  // a series run in turn
        {"X", 0, 0, 0},
    };
    for (const Case& c : cases) {
        EventSeries s = eventSeries(scope.config(), c.code);
        EXPECT_EQ(s.first, c.first) << c.code;
        EXPECT_EQ(s.end, c.end) << c.code;
        EXPECT_EQ(s.series, c.series) << c.code;
    }
}

TEST(EventBoard, ResultMarksGoFromWonToSixthAndNoneWithoutAResult) {
    const int results[][2] = {{0, 1}, {1, 2}, {4, 5}, {5, 6}, {6, 6}, {8, 0}, {-1, 0}};
    for (const auto& r : results) EXPECT_EQ(eventMarkNumber(r[0]), r[1]) << r[0];

    SaveConfigScope scope(boardConfig());
    kzqx_game::GameStatus st;
    st.reset();
    st.events.setResult("RBS00002", 0);
    st.events.setResult("RBS00004", 7);  // seventh place is stored as the sixth
    EXPECT_EQ(eventMarkNumber(st.events.result("RBS00001")), 0);
    EXPECT_EQ(eventMarkNumber(st.events.result("RBS00002")), 1);
    EXPECT_EQ(eventMarkNumber(st.events.result("RBS00004")), 6);
}

TEST(EventBoard, FramesOfSeparateRacesAndOfASeries) {
    EventBoardSlot slots[8];
    // Three separate races, frames 40 wide: a row 3 x 40 + 12 = 132 wide, 8 apart.
    EventSeries separate{1, 4, 0};
    ASSERT_EQ(layOutEventBoard(separate, 40, 20, slots, 8), 3);
    const float separateCentres[3] = {-46, 2, 50};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(slots[i].centre, separateCentres[i]) << i;
        EXPECT_FALSE(slots[i].arrow);
    }
    // A series of four, frame 40 and arrow 60: W = 3 x 60 + 80 = 260; the first frame at -110,
    // the second picture's left side at -50, then arrow, arrow, frame side by side.
    EventSeries series{1, 5, 1};
    ASSERT_EQ(layOutEventBoard(series, 40, 60, slots, 8), 4);
    const struct {
        float centre, mark;
        bool arrow;
    } expected[4] = {{-110, -110, false}, {-20, -30, true}, {40, 30, true}, {90, 90, false}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(slots[i].centre, expected[i].centre) << i;
        EXPECT_FLOAT_EQ(slots[i].markX, expected[i].mark) << i;
        EXPECT_EQ(slots[i].arrow, expected[i].arrow) << i;
    }
    EXPECT_EQ(layOutEventBoard(EventSeries{7, 7, 0}, 40, 60, slots, 8), 0);
    EXPECT_EQ(layOutEventBoard(series, 40, 60, slots, 2), 2);  // never past the room given
}

// The entry page's marks for a known state: the race's rules, whether the player rides a car,
// the car's regulation bits and the licence.
TEST(EventBoard, EntryRuleMarksShowTheRuleAndWhetherTheCarBreaksIt) {
    EventRules rules;
    rules.licence = 5;
    rules.tyre = 9;
    rules.tuning = 2;
    rules.aspiration = 1;
    rules.drivetrain = 3;
    constexpr uint32_t kTyres = 1, kDrive = 1 << 3, kCars = 1 << 4, kAspiration = 1 << 5, kTuning = 1 << 6;
    struct Case {
        int mark;
        bool listed, hasCar;
        uint32_t bits;
        bool licence;
        const char* picture;
        bool violated;
    } cases[] = {
        {kRuleLicenceMark, false, true, 0, true, "license_s", false},
        {kRuleLicenceMark, false, true, 0, false, "license_s", true},
        {kRuleLicenceMark, false, false, 0, true, "license_s", true},  // no car: every mark
        {kRuleTyre, false, true, 0, true, "tire_dirt", false},
        {kRuleTyre, false, true, kTyres, true, "tire_dirt", true},  // no dirt tyres owned
        {kRuleTyre, false, false, 0, true, "tire_dirt", true},
        {kRuleTuning, false, true, kTuning, true, "tuning_tuned", true},
        {kRuleTuning, false, true, kTyres | kDrive, true, "tuning_tuned", false},
        {kRuleAspiration, false, true, kAspiration, true, "aspiration_na", true},
        {kRuleDrivetrain, false, true, kDrive, true, "drive_4wd", true},
        {kRuleDrivetrain, false, true, kAspiration, true, "drive_4wd", false},
        {kRuleCar, false, true, 0, true, "car_unlimited", false},
        {kRuleCar, false, false, 0, true, "car_unlimited", true},
        {kRuleCar, true, true, kCars, true, "car_limited", true},
        {kRulePower, false, true, 0x7F, false, "power_unlimited", false},
        {kRulePower, false, false, 0, true, "power_unlimited", true},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(rulePicture(c.mark, rules, c.listed), c.picture) << c.mark;
        EXPECT_EQ(ruleViolated(c.mark, rules, c.hasCar, c.bits, c.licence), c.violated)
            << c.mark << " car " << c.hasCar << " bits " << c.bits;
    }
    // Tyre rule 3 is a kind of tyre, never broken while there is a car.
    rules.tyre = 3;
    EXPECT_STREQ(rulePicture(kRuleTyre, rules, false), "tire_3");
    EXPECT_FALSE(ruleViolated(kRuleTyre, rules, true, 0, true));
    // No licence needed: open to a player without licences.
    rules.licence = 0;
    EXPECT_STREQ(rulePicture(kRuleLicenceMark, rules, false), "license_unlimited");
    EXPECT_FALSE(ruleViolated(kRuleLicenceMark, rules, true, 0, false));
}

TEST(EventBoard, LicenceMarksFollowTheHighestCompleteRoadLicence) {
    kzqx_game::GameStatus st;
    st.reset();
    EXPECT_EQ(licenceMarkPicture(st.licenses.highestCleared()), nullptr);
    EXPECT_STREQ(userLicencePicture(st.licenses.highestCleared()), "license_no");
    completeLicence(st, 0);
    EXPECT_STREQ(licenceMarkPicture(st.licenses.highestCleared()), "lc_mark2");
    EXPECT_STREQ(userLicencePicture(st.licenses.highestCleared()), "license_b");
    completeLicence(st, 2);  // IB without A
    EXPECT_STREQ(licenceMarkPicture(st.licenses.highestCleared()), "lc_mark4");
    for (int l = 0; l < 5; ++l) completeLicence(st, l);
    EXPECT_STREQ(licenceMarkPicture(st.licenses.highestCleared()), "lc_mark5");
    EXPECT_STREQ(userLicencePicture(st.licenses.highestCleared()), "license_s");
    EXPECT_FALSE(st.licenses.isCleared(5, false));  // the rally mark stays off

    const char* need[] = {nullptr, "lc_mark_b", "lc_mark_a", "lc_mark_ib", "lc_mark_ia", "lc_mark_s", "lc_mark_r"};
    const char* violated[] = {"error", "B", "A", "IB", "IA", "S", "DIRT"};
    for (int n = 0; n < 7; ++n) {
        const char* got = needLicencePicture(n);
        EXPECT_STREQ(got ? got : "(none)", need[n] ? need[n] : "(none)") << n;
        EXPECT_STREQ(violatedLicencePicture(n), violated[n]) << n;
    }
}

// A course picture "a" with its description, the hidden-course picture, and the page's own
// places for the pictures; a second page without a hidden-course picture.
class EventCourseTest : public MenuTest {
public:
    void SetUp() override {
        MenuTest::SetUp();
        pagebuild::Page board;
        board.name = "board";
        board.layers = {{"defaultLayer", {makeItem("logo", 450, 300, 150, 40, 4)}, {}},
                        {"hidden",
                         {makeItem("a", 100, 200, 80, 70, 5), makeItem("a_doc", 40, 60, 560, 30, 4),
                          makeItem("event_hide", 0, 0, 60, 20, 9)},
                         {}}};
        pagebuild::Page plain = board;
        plain.name = "plain";
        plain.layers[1].plain.pop_back();
        pagebuild::PageBinary binary;
        binary.pages = {board, plain};
        files()["menu/US/board.pmb"] = pagebuild::build(binary);
        ASSERT_TRUE(layout.load("menu/US/board.pmb"));
    }
    void TearDown() override {
        settings_set_course_randomizer(0);
        layout.unload();
        MenuTest::TearDown();
    }
    PageLayout layout;
};

TEST_F(EventCourseTest, ARandomisedEventShowsTheHiddenPictureAndNoCourseText) {
    // Centres in the 640 x 448 frame, y down: x = left + width / 2, y = 448 - (bottom + height / 2),
    // lowered by 2/7 of the course picture's height (70) plus half the hidden picture's (20) less
    // half the course picture's.
    const struct Case {
        const char* page;
        int randomizer;
        const char* race;
        bool placed;  // on the page's "logo" place, else on the course picture's own
        bool covered;
        const char* shown;
        float x, y, priority;
    } cases[] = {
        {"board", 1, "GTA0101", true, true, "event_hide", 525, 128 + 20 + 10 - 35, 5},
        {"board", 1, "GTA0101", false, true, "event_hide", 140, 213 + 20 + 10 - 35, 5},
        {"board", 2, "D0101", true, true, "event_hide", 525, 123, 5},  // extended, a rally event
        {"board", 1, "E0001", false, true, "event_hide", 140, 208, 5},
        {"board", 0, "GTA0101", true, false, "a", 525, 128, 5},  // randomiser off
        {"board", 1, "LA0001", true, false, "a", 525, 128, 5},   // a licence test keeps its course
        {"plain", 1, "GTA0101", true, true, "a", 525, 128, 5},   // no hidden-course picture
        {"plain", 0, "GTA0101", false, false, "a", 140, 213, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.race + " randomiser " + std::to_string(c.randomizer));
        ASSERT_TRUE(layout.selectPage(c.page, 0));
        settings_set_course_randomizer(c.randomizer);
        const ItemRecord logo = layout.findItemDeep("logo");
        ASSERT_TRUE(logo);
        Item* picture = eventCourseItem(&layout, c.race, "a", "", c.placed ? logo : ItemRecord{});
        ASSERT_NE(picture, nullptr);
        EXPECT_STREQ(picture->record.name(), c.shown);
        EXPECT_NEAR(picture->x.position, c.x, 1e-3);
        EXPECT_NEAR(picture->y.position, c.y, 1e-3);
        EXPECT_EQ(picture->priority, c.priority);
        // It stands still where it is put.
        for (const Motion& m : {picture->x, picture->y}) {
            EXPECT_EQ(m.velocity, 0);
            EXPECT_EQ(m.acceleration, 0);
        }
        delete picture;
        Item* doc = eventCourseItem(&layout, c.race, "a", "_doc", logo);
        if (c.covered) {
            EXPECT_EQ(doc, nullptr);
        } else {
            ASSERT_NE(doc, nullptr);
            EXPECT_STREQ(doc->record.name(), "a_doc");
            EXPECT_NEAR(doc->x.position, 525, 1e-3);
            EXPECT_NEAR(doc->y.position, 128, 1e-3);
        }
        delete doc;
    }
    // A race without a course file shows no course, covered or not.
    ASSERT_TRUE(layout.selectPage("board", 0));
    settings_set_course_randomizer(1);
    EXPECT_EQ(eventCourseItem(&layout, "GTA0101", "", "", {}), nullptr);
    EXPECT_EQ(eventCourseItem(&layout, "GTA0101", nullptr, "", {}), nullptr);
    // A course with no picture on the page and no place given: nothing to stand on.
    EXPECT_EQ(course_preview_item(&layout, "b", {}), nullptr);
}

}  // namespace
}  // namespace kzqx_menu
