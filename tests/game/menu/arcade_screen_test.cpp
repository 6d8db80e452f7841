// The arcade menu on made-up page binaries and a made-up game status, played by a pad script:
// the pages a choice passes, what each page shows (the entry's items, the "x" marks, the
// history markers of the single race), the sounds of moves and refusals, and the choice handed
// to the game loop in the result and the menu state.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/link/link_node.h"
#include "console/link/link_race.h"
#include "console/link/link_setup.h"
#include "game/database/name_code.h"
#include "kernel/game_heap.h"
#include "link_peer.h"
#include "link_wire.h"
#include "db_fixtures/console_images.h"
#include "game/database/colour_databases.h"
#include "game/database/region_units.h"
#include "game/menu/arcade/arcade_texts.h"
#include "game/menu/arcade/arcade_widgets.h"
#include "game/menu/car/menu_car_holder.h"
#include "game/menu/framework/blur_2d.h"
#include "game/menu/framework/item.h"
#include "game/menu/framework/menu_files.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/page_layout.h"
#include "game/menu/framework/small_items.h"
#include "game/menu/screens/arcade_link.h"
#include "game/menu/screens/arcade_screen.h"
#include "game/menu/screens/mpeg_image.h"
#include "game/race/kinds/arcade_race.h"
#include "game/race/setup/race_entry_car.h"
#include "game/race/setup/race_organization.h"
#include "game/save/record_tables.h"
#include "support/log_capture.h"
#include "demo_arcade.h"
#include "page_builder/page_builder.h"
#include "page_builder/page_script.h"
#include "race_car_rows.h"
#include "save_fixture.h"

using namespace kzqx_menu;

namespace kzqx_menu {
const FactoryRow* arcadeFactoryRows(int* count);
}

namespace {

enum ArcadeTestPad : uint32_t { kArUp = 1, kArDown = 2, kArLeft = 4, kArRight = 8, kArDecide = 64, kArCancel = 128 };

std::map<std::string, std::vector<uint8_t>>& arcadeFiles() {
    static std::map<std::string, std::vector<uint8_t>> files;
    return files;
}

uint8_t* arcadeReadFile(const char* path, uint32_t* size) {
    auto it = arcadeFiles().find(path);
    if (it == arcadeFiles().end()) return nullptr;
    auto* block = static_cast<uint8_t*>(gameHeapAlloc(it->second.size() + 1));
    std::memcpy(block, it->second.data(), it->second.size());
    *size = uint32_t(it->second.size());
    return block;
}

void arcadeTreeNames(Object* o, std::vector<std::string>& names) {
    for (Object* child = o ? o->firstChild : nullptr; child; child = child->nextSibling) {
        if (auto* item = dynamic_cast<Item*>(child); item && item->record && !dynamic_cast<Button*>(child))
            names.push_back(item->record.name());
        arcadeTreeNames(child, names);
    }
}

// What the screen shows when it takes a press: the page, its items and the history markers
// (on the top page, the items its factories made).
std::string arcadeSnapshot(const ArcadeControl& c) {
    std::vector<std::string> names;
    if (!std::strcmp(c.pages.pageName(), "ar/top") || !std::strcmp(c.pages.pageName(), "ar/connect"))
        arcadeTreeNames(c.pages.pageRoot(0), names);
    for (int i = 0; i < c.itemCount(); ++i) {
        Item* item = c.item(i);
        if (!item || !item->record) continue;
        std::string name = item->record.name();
        if (item->ownText && item->ownText[0]) name += "=" + std::string(item->ownText);
        names.push_back(name);
    }
    // The shown car's objects: items by name, texts quoted, the ticker with the texts it shows.
    for (int i = 0; i < c.carShowCount(); ++i) {
        Object* o = c.carShow(i);
        if (auto* box = dynamic_cast<SelectBox*>(o)) {
            names.push_back(std::string(box->record ? box->record.name() : "?") + "#" + std::to_string(box->chipCount()));
        } else if (auto* item = dynamic_cast<Item*>(o); item && item->record) {
            names.push_back(item->record.name());
        } else if (auto* text = dynamic_cast<String*>(o)) {
            names.push_back("\"" + std::string(text->text) + "\"");
        } else if (dynamic_cast<TransitiveEX*>(o)) {
            std::string ticker = "ticker[";
            for (Object* t = o->firstChild; t; t = t->nextSibling)
                if (auto* line = dynamic_cast<String*>(t); line && line->state == 0) ticker += line->text + std::string(";");
            for (char& ch : ticker)
                if (ch == '\n') ch = '/';
            names.push_back(ticker + "]");
        }
    }
    if (const Blur2D* blur = c.blur()) names.push_back("blur" + std::to_string(int(blur->blurX)));
    std::sort(names.begin(), names.end());
    std::string s = std::string(c.pages.pageName()) + ":";
    for (const std::string& n : names) s += " " + n;
    s += " |";
    for (int m = 0; m < 3; ++m) {
        Item* marker = c.marker(m);
        s += " ";
        s += marker && marker->record ? marker->record.name() : "-";
    }
    return s;
}

// The course and class pages' pictures: the size of the still each shows ("-" none); and the
// car page's gauges with the figure each aims at.
std::string arcadePictures(const ArcadeControl& c) {
    const auto size = [](const MpegImage* p) {
        return p && p->pixels ? std::to_string(p->pictureW) + "x" + std::to_string(p->pictureH) : std::string("-");
    };
    std::string s = "course " + size(c.coursePicture) + " class " + size(c.classPicture);
    for (int i = 0; i < c.carShowCount(); ++i) {
        if (auto* gauge = dynamic_cast<const CircleGauge*>(c.carShow(i))) {
            char text[64];
            std::snprintf(text, sizeof text, " %s=%.2f", gauge->record.name(), double(gauge->target));
            s += text;
        }
    }
    return s;
}

// Presses given only while a page step reads the pad, each followed by a released frame; the
// screen's state is noted before each press.
class ArcadePadScript : public PadSource {
public:
    PadFrame read(int channel) override {
        PadFrame f;
        f.present = true;
        ArcadeControl* c = ArcadeControl::running();
        if (channel != 20 || !c || !c->listening) return f;
        if (atFirstRead) std::exchange(atFirstRead, nullptr)(*c);
        if (++reads > 3000) {
            f.held = reads % 2 ? uint32_t(kArCancel) : 0u;  // a run that would not end backs out
            return f;
        }
        if (pressedLast_) {
            pressedLast_ = false;
            return f;
        }
        if (next < presses.size()) {
            seen.push_back(arcadeSnapshot(*c));
            pictures.push_back(arcadePictures(*c));
            f.held = presses[next++];
            pressedLast_ = true;
        }
        return f;
    }
    std::vector<uint32_t> presses;
    std::vector<std::string> seen, pictures;
    size_t next = 0;
    int reads = 0;
    // Run once on the running control, at the first read of its pad.
    std::function<void(ArcadeControl&)> atFirstRead;

private:
    bool pressedLast_ = true;  // the control's first frame reports no press
};

class ArcadeSounds : public SoundPort {
public:
    void playEffect(int n) override { effects.push_back(n); }
    void playMusic(int, int, float, bool) override {}
    void stopMusic() override {}
    std::vector<int> effects;
};

pagebuild::Item arcadeItem(const std::string& name, float left, float bottom, float w = 40, float h = 20) {
    pagebuild::Item i;
    i.name = name;
    i.left = left;
    i.bottom = bottom;
    i.width = w;
    i.height = h;
    i.setColour(200, 200, 200, 128);
    return i;
}

// A page: its buttons as root items, named items in its hidden layer, object items by class.
pagebuild::Page arcadePage(const std::string& name, const std::vector<std::string>& buttons,
                           const std::vector<std::string>& hidden, const std::vector<std::string>& objects = {}) {
    pagebuild::Page p;
    p.name = name;
    float y = 380;
    for (const std::string& b : buttons) {
        pagebuild::Item item = arcadeItem(b, 260, y, 120, 20);
        item.focus = std::make_shared<pagebuild::Item>(arcadeItem(b + "_a", 260, y, 120, 20));
        p.root.push_back(item);
        y -= 24;
    }
    pagebuild::Layer base;
    base.name = "defaultLayer";
    for (const std::string& o : objects) {
        base.objects.push_back(arcadeItem(o, 100, 100));
        if (o.rfind("menu_", 0) != 0) base.objects.back().className = o;
    }
    p.layers.push_back(base);
    pagebuild::Layer h;
    h.name = "hidden";
    float x = 0;
    for (const std::string& n : hidden) {
        h.plain.push_back(arcadeItem(n, x, 10));
        x += 2;
    }
    p.layers.push_back(h);
    return p;
}

pagebuild::Link arcadeLink(const std::string& item, uint16_t kind = 2) {
    pagebuild::Link l;
    l.item = item;
    l.callback = item;
    l.flags = kind;
    return l;
}

pagebuild::Link makeArcadeTargetLink(const std::string& item, const std::string& callback, const std::string& target,
                                     uint16_t kind) {
    pagebuild::Link l;
    l.item = item;
    l.callback = callback;
    l.target = target;
    l.flags = kind;
    return l;
}

const std::vector<std::string> kCourses = {"tarmac_a", "high_b", "dirt_c", "closed_d"};
const std::vector<std::string> kClassPages = {"class_c", "class_b", "class_a", "class_s", "class_dirt", "home_garage",
                                              "guest_garage"};
const std::vector<std::string> kCars = {"c_step2", "c_closed", "c_nosel", "b_one"};

void makeArcadePages() {
    arcadeFiles().clear();
    std::vector<std::string> history = {"history_level_easy", "history_level_normal", "history_level_hard",
                                        "history_level_pro", "history_area_a", "history_area_b", "history_area_c",
                                        "history_area_d", "history_area_e", "history_area_f", "history_class_c",
                                        "history_class_b", "history_class_a", "history_class_s", "history_class_dirt",
                                        "history_class_home_garage", "history_class_guest_garage"};
    std::vector<std::string> top = history;
    for (const char* s : {"clear_easy", "clear_normal", "clear_hard", "tarmac_a_mini", "high_b_mini", "prize_item_easy"})
        top.push_back(s);
    std::vector<std::string> common = {"cross_bar", "arrow", "arrow_l", "arrow_r", "x"};
    std::vector<std::string> course = common;
    for (const std::string& c : kCourses)
        for (const char* s : {"", "_logo", "_doc", "_mini"}) course.push_back(c + s);
    for (const char* s : {"total_length", "length", "area_a", "area_b", "area_c", "area_d", "dirt", "tarmac"})
        course.push_back(s);
    std::vector<std::string> cls = common;
    for (const std::string& c : kClassPages)
        for (const char* s : {"_logo", "_doc", "_mini"}) cls.push_back(c + s);
    for (const char* s : {"disable_dirt_doc", "disable_no_car_doc", "disable_road_doc", "disabled", "undisabled"})
        cls.push_back(s);
    std::vector<std::string> car = common;
    for (const std::string& c : kCars)
        for (const char* s : {"", "_mini"}) car.push_back(c + s);
    for (const char* s : {"color_selection", "color_name", "handling", "speed", "acceleration", "auto_no", "auto_yes",
                          "manu_no", "manu_yes", "racing_no", "racing_yes", "dri_no", "dri_yes", "color_chip",
                          "arrow_up", "arrow_down", "ps", "kgm", "car", "fr", "four_wd"})
        car.push_back(s);
    std::vector<std::string> level = {"hard", "hard_a", "pro", "pro_a"};

    std::vector<pagebuild::Page> pages = {
        arcadePage("ar/top", {"single_race", "time_attack", "compulsory", "goodies", "i_link_battle", "pod_race"}, top,
                   {"mark_easy_01", "mark_normal_01", "mark_hard_01", "mark_pro_01", "mark_easy_02", "course_logo_02",
                    "course_logo_01", "prize_easy_a"}),
        arcadePage("ar/level", {"easy", "normal", "hard"}, level, {"menu_level"}),
        arcadePage("ar/select_course", {}, course),
        arcadePage("ar/select_class", {}, cls),
        arcadePage("ar/select_car", {}, car),
        arcadePage("ar/goodies", {"go_ending_easy", "go_ending_normal", "endings"}, {}, {"menu_goodies"}),
        arcadePage("ar/select_ending", {"go_ending_easy", "go_ending_normal", "cancel_select_game"}, {}),
        arcadePage("ar/cannot_ending", {"ok"}, {}),
        arcadePage("ar/connect", {"i_link_play", "i_link_live"}, {}),
        arcadePage("ar/wait_other", {"wait_message", "wait_status"}, {}),
    };
    // The car page's labels carry their texts.
    for (pagebuild::Page& page : pages) {
        if (page.name != "ar/select_car") continue;
        for (pagebuild::Item& item : page.layers.back().plain) {
            if (item.name == "handling" || item.name == "speed" || item.name == "acceleration") {
                item.hasText = true;
                item.text = item.name == "handling" ? "Handling" : item.name == "speed" ? "Speed" : "Acceleration";
            }
            if (item.name == "car") item.priority = 10;
        }
    }
    std::vector<pagebuild::LinkPage> links;
    pagebuild::PageBinary commonBinary;
    commonBinary.pages.push_back(pagebuild::Page{"common", {}, {}});
    arcadeFiles()["menu/US/arcade1.pmb"] = pagebuild::build(commonBinary);
    // The pages share one binary, as the history markers of the top page are shown on them.
    pagebuild::PageBinary binary;
    for (const pagebuild::Page& page : pages) {
        pagebuild::LinkPage lp{page.name, 2, 0x100, "", "", "", {}};
        for (const pagebuild::Item& b : page.root) lp.links.push_back(arcadeLink(b.name));
        // The goodies' third button opens the ending page; its back buttons go back.
        for (pagebuild::Link& l : lp.links) {
            if (l.item == "endings") l = makeArcadeTargetLink("endings", "", "ar/select_ending", 0);
            if (l.item == "cancel_select_game") l.flags = 3;
            if (l.item == "ok") l = makeArcadeTargetLink("ok", "", "", 3);
        }
        links.push_back(lp);
        binary.pages.push_back(page);
    }
    arcadeFiles()["menu/US/arcade2.pmb"] = pagebuild::build(binary);
    arcadeFiles()["menu/arcade.mbl"] = pagebuild::build(links);
}

GcfConfig arcadeScreenConfig() {
    GcfConfig c;
    c.sections = {kGcfCars, kGcfCourses, kGcfServices};
    c.services = {{"initial", 10000}};
    c.cars = {{"CLASS_C", "c_step2", "", 1, 0, 2}, {"CLASS_C", "c_closed", "", 1, 3, 0},
              {"CLASS_C", "c_nosel", "", 0, 0, 0}, {"CLASS_B", "b_one", "", 1, 0, 0}};
    c.courses = {{"SINGLE_RACE", "tarmac_a", 1, 0, 0, 1000}, {"SINGLE_RACE", "high_b", 1, 0, 3, 2000},
                 {"SINGLE_RACE", "dirt_c", 1, 0, 0, 3000},   {"SINGLE_RACE", "closed_d", 0, 0, 0, 4000},
                 {"TIME_ATTACK", "tarmac_a", 1, 0, 0, 1000}};
    return c;
}

int arcadeScreenCourseKind(const char* course) { return course && !std::strcmp(course, "dirt_c") ? 2 : 0; }

void arcadeStepTree(int n) {
    for (int i = 0; i < n; ++i)
        if (ArcadeControl* c = ArcadeControl::running()) c->render.root.update();
}

class ArcadeScreenTest : public testing::Test {
protected:
    void SetUp() override {
        makeArcadePages();
        block_.assign(ArcadeControl::kHeapBlock, 0);
        menu_heap_push(block_.data(), uint32_t(block_.size()));
        setMenuFileReader(arcadeReadFile);
        setMenuRegion("US");
        setSoundPort(&sounds);
        setFieldWaiter(arcadeStepTree);
        setMenuPadSource(&pad);
        resetView();
        status.reset();
        sources.config = config.config();
        sources.status = &status;
        sources.courseKind = arcadeScreenCourseKind;
        result.clear();
    }
    void TearDown() override {
        setMenuPadSource(nullptr);
        setFieldWaiter(nullptr);
        setSoundPort(nullptr);
        setMenuFileReader(nullptr);
        menu_heap_pop();
    }
    // The demo data's arcade pages in place of the test's own.
    void useDemoPages() {
        pagebuild::PageBinary binary, common;
        std::vector<pagebuild::LinkPage> links;
        std::string error;
        ASSERT_TRUE(pagebuild::parsePageScript(kDemoArcadePmb, &binary, &error)) << error;
        ASSERT_TRUE(pagebuild::parsePageScript(kDemoArcadeCommonPmb, &common, &error)) << error;
        ASSERT_TRUE(pagebuild::parseLinkScript(kDemoArcadeMbl, &links, &error)) << error;
        arcadeFiles().clear();
        arcadeFiles()["menu/arcade.mbl"] = pagebuild::build(links);
        arcadeFiles()["menu/US/arcade1.pmb"] = pagebuild::build(common);
        arcadeFiles()["menu/US/arcade2.pmb"] = pagebuild::build(binary);
    }
    // The top page's focus is kept for the screen's life in the game: a script starts by going
    // up to the first button.
    int play(std::vector<uint32_t> presses) {
        pad.presses = {kArUp, kArUp, kArUp, kArUp};
        pad.presses.insert(pad.presses.end(), presses.begin(), presses.end());
        ArcadeControl control(&result, sources);
        int decided = control.run();
        EXPECT_EQ(pad.next, pad.presses.size()) << "the script was not played to its end";
        return decided;
    }
    std::string seenAt(size_t i) const { return i + 4 < pad.seen.size() ? pad.seen[i + 4] : "(none)"; }

    SaveConfigScope config{arcadeScreenConfig()};
    kzqx_game::GameStatus status;
    ArcadeSources sources;
    ArcadeMenuResult result{};
    ArcadePadScript pad;
    ArcadeSounds sounds;

private:
    std::vector<uint8_t> block_;
};

TEST_F(ArcadeScreenTest, ASingleRaceIsChosenPageByPage) {
    const int decided = play({
        kArDecide,                  // 0 top: single race
        kArDown, kArDecide,         // 1, 2 level: normal
        kArDown, kArDown, kArDecide,  // 3, 4, 5 course: past high_b to dirt_c, closed_d refused
        kArUp, kArUp, kArDecide,    // 6, 7, 8 back to tarmac_a, decided
        kArDecide,                  // 9 class: C
        kArDown, kArDecide,         // 10, 11 car: past c_closed to c_nosel, refused
        kArUp, kArDecide,           // 12, 13 car: c_step2
        kArDown, kArDecide,         // 14, 15 transmission: manual
        kArDecide,                  // 16 tyres: racing
    });
    EXPECT_EQ(decided, 1);
    // The course page: the level marker; the mini cursor with an "x" on the unavailable course;
    // high_b, above the arcade level, is stepped over.
    EXPECT_EQ(seenAt(3),
              "ar/select_course: area_a arrow arrow_r closed_d_mini dirt_c_mini high_b_mini length=0.621miles tarmac tarmac_a "
              "tarmac_a_doc tarmac_a_logo tarmac_a_mini total_length x | history_level_normal - -");
    EXPECT_NE(seenAt(4).find(" dirt_c dirt_c_doc dirt_c_logo"), std::string::npos) << seenAt(4);
    EXPECT_NE(seenAt(4).find(" dirt "), std::string::npos) << seenAt(4);
    EXPECT_NE(seenAt(5).find(" closed_d closed_d_doc"), std::string::npos) << seenAt(5);
    EXPECT_EQ(seenAt(5).find("arrow_r"), std::string::npos) << seenAt(5);
    // The class page on a tarmac course: the dirt class and the empty garage marked, the area
    // marker of the course's level added.
    EXPECT_EQ(seenAt(9),
              "ar/select_class: arrow arrow_r class_a_mini class_b_mini class_c_doc class_c_logo class_c_mini "
              "class_dirt_mini class_s_mini home_garage_mini undisabled x x | history_level_normal history_area_a -");
    // The car page: the class marker; the car that cannot be decided marked. Without the car
    // data no figure is known and the ticker shows nothing; the blur waits for the next step.
    EXPECT_EQ(seenAt(10),
              "ar/select_car: \"----\" \"----\" \"Acceleration\" \"Handling\" \"Speed\" arrow_r auto_yes blur0 "
              "c_closed_mini c_nosel_mini c_step2 c_step2_mini color_chip#1 color_name color_selection dri_no manu_no "
              "racing_yes ticker[] x | history_level_normal history_area_a history_class_c");
    EXPECT_NE(seenAt(15).find("auto_no"), std::string::npos) << seenAt(15);
    EXPECT_NE(seenAt(15).find("manu_yes"), std::string::npos) << seenAt(15);

    EXPECT_EQ(result.raceType, kRaceSingle);
    EXPECT_STREQ(result.car1Code, "c_step2");
    EXPECT_STREQ(result.courseCode, "tarmac_a");
    EXPECT_STREQ(result.raceId, "ANCT0003");  // normal, class C, the car's step 2
    EXPECT_EQ(result.manual1, 1);
    EXPECT_EQ(result.tyre1, 0);
    EXPECT_EQ(result.player1Set, 1);
    EXPECT_EQ(result.assist1, -1);  // the car page has no assist items
    const kzqx_game::MenuState& m = status.menuState;
    EXPECT_STREQ(m.raceId, "ANCT0003");
    EXPECT_EQ(m.car1Source, 0);
    EXPECT_EQ(m.arcadeLastKind, kArcadeSingleRace);
    EXPECT_EQ(m.arcadeLastCourse, 0);
    EXPECT_EQ(m.arcadeLastClass, kClassC);
    EXPECT_EQ(m.arcadeLastCar, 0);
    EXPECT_EQ(m.arcadeLevelFocus, 1);
    // Moves 10, refusals 4, decisions 5.
    const std::vector<int> course = {10, 10, 4, 10, 10, 5};
    EXPECT_NE(std::search(sounds.effects.begin(), sounds.effects.end(), course.begin(), course.end()),
              sounds.effects.end());
}

TEST_F(ArcadeScreenTest, CancellingWalksBackAndLeavesTheResultUntouched) {
    const int decided = play({
        kArDecide,             // top: single race
        kArDecide,             // level: easy
        kArDown,               // course: past high_b to dirt_c
        kArDecide,             // decided
        kArCancel,             // class page cancelled: the course page again, on dirt_c
        kArCancel,             // course cancelled: the level page
        kArCancel,             // level cancelled: the top page
        kArCancel,             // top cancelled: the arcade is left
    });
    EXPECT_EQ(decided, 0);
    // On a dirt course the class page starts on the dirt class; the road classes are marked.
    EXPECT_EQ(seenAt(4),
              "ar/select_class: arrow arrow_l arrow_r class_a_mini class_b_mini class_c_mini class_dirt_doc "
              "class_dirt_logo class_dirt_mini class_s_mini home_garage_mini undisabled x x x x x | history_level_easy "
              "history_area_a -");
    // Re-entered backwards: the course kept, the area marker gone with the cancelled page.
    EXPECT_NE(seenAt(5).find(" dirt_c dirt_c_doc"), std::string::npos) << seenAt(5);
    EXPECT_NE(seenAt(5).find("| history_level_easy - -"), std::string::npos) << seenAt(5);
    EXPECT_EQ(seenAt(7), "ar/top: prize_item_easy tarmac_a_mini | - - -");  // every marker hidden again
    EXPECT_EQ(result.raceType, 0);
    EXPECT_EQ(result.car1Code, nullptr);
    EXPECT_EQ(result.raceId, nullptr);
    EXPECT_EQ(result.assist1, -1);
    EXPECT_EQ(status.menuState.arcadeLastCourse, 2);
    EXPECT_EQ(status.menuState.arcadeLastClass, kClassDirt);
}

// The top page's focus outlives its screen: the next arcade menu starts on the button decided
// last (time attack, the second), not on the first.
TEST_F(ArcadeScreenTest, TheNextArcadeMenuStartsOnTheTopButtonDecidedLast) {
    EXPECT_EQ(play({kArDown, kArDecide, kArCancel, kArCancel}), 0);  // time attack, back, left
    pad = ArcadePadScript{};
    pad.presses = {kArDecide, kArCancel, kArCancel};
    ArcadeControl control(&result, sources);
    EXPECT_EQ(control.run(), 0);
    ASSERT_EQ(pad.seen.size(), 3u);
    EXPECT_EQ(pad.seen[1].rfind("ar/select_course:", 0), 0u) << "time attack has no level page: " << pad.seen[1];
    EXPECT_EQ(status.menuState.arcadeLastKind, kArcadeTimeAttack);
}

TEST_F(ArcadeScreenTest, TheTopPageShowsTheProgressOfTheSingleRaces) {
    // tarmac_a won at normal; high_b, above the arcade level, shows no logo.
    status.arcade.record("ANCT0001", nameToCode("tarmac_a"))->result = 0;
    play({kArCancel});
    // Won at normal: the easy and normal marks, not the hard one, never a pro one; the prize
    // group a is incomplete (only one of its courses is won) and shows greyed.
    EXPECT_EQ(seenAt(0), "ar/top: clear_easy clear_normal prize_item_easy tarmac_a_mini | - - -");
    EXPECT_EQ(result.raceType, 0);
}

// The diagonal items: "diagonal_in" starts 48 above left of its place and comes to it in half a
// second; "diagonal_out" starts at its place, goes as far down to the right, then fades away
// and goes.
TEST_F(ArcadeScreenTest, TheDiagonalItemsComeInAndGoOutAcrossTheirPlace) {
    pagebuild::PageBinary binary;
    binary.pages = {arcadePage("diag", {}, {}, {"diagonal_in", "diagonal_out"})};
    arcadeFiles()["menu/US/diag1.pmb"] = pagebuild::build(binary);
    PageLayout layout;
    ASSERT_TRUE(layout.load("menu/US/diag1.pmb"));
    ASSERT_TRUE(layout.selectPage("diag", 0));
    int rows = 0;
    const FactoryRow* table = arcadeFactoryRows(&rows);
    for (const char* name : {"diagonal_in", "diagonal_out"}) {
        SCOPED_TRACE(name);
        const ItemRecord record = layout.findItemInLayer(name, "defaultLayer");
        ASSERT_TRUE(record);
        const FactoryRow* row = nullptr;
        for (int i = 0; i < rows; ++i)
            if (!std::strcmp(table[i].name, name)) row = &table[i];
        ASSERT_NE(row, nullptr);
        Item placed(record, &layout);
        auto* item = static_cast<Item*>(row->factory(nullptr, &layout, nullptr, record, row->args));
        ASSERT_NE(item, nullptr);
        const bool in = name[9] == 'i';
        // The menu's y runs upwards: above left is less x and more y. The program's first frame
        // runs as it starts (1.6 of the 48 on each axis).
        EXPECT_NEAR(item->x.position, placed.x.position - (in ? 48 : 0) + 1.6, 1e-2);
        EXPECT_NEAR(item->y.position, placed.y.position + (in ? 48 : 0) - 1.6, 1e-2);
        for (int frame = 0; frame < 31; ++frame) item->update();
        EXPECT_NEAR(item->x.position, placed.x.position + (in ? 0 : 48), 1e-2);
        EXPECT_NEAR(item->y.position, placed.y.position - (in ? 0 : 48), 1e-2);
        for (int frame = 0; frame < 60; ++frame) item->update();
        EXPECT_NEAR(item->x.position, placed.x.position + (in ? 0 : 48), 1e-2) << "it stays";
        if (in) {
            EXPECT_EQ(item->state, 0);
            EXPECT_GT(item->alpha, 0.99f);
        } else {
            EXPECT_NE(item->state, 0) << "gone";
            EXPECT_LT(item->alpha, 0.01f);
        }
        delete item;
    }
}

// The table's other plain kinds: "blink" pulses; "flash_item" is a still item of its own kind;
// the ending items exist only once an ending is offered (the test's product has no series left
// to clear; without a game status none is), the button pulsing and the message still.
TEST_F(ArcadeScreenTest, TheBlinkFlashAndEndingItemsAreMadeByTheirKinds) {
    pagebuild::PageBinary binary;
    binary.pages = {arcadePage("kinds", {}, {}, {"blink", "flash_item", "end_button", "end_message"})};
    arcadeFiles()["menu/US/kinds1.pmb"] = pagebuild::build(binary);
    PageLayout layout;
    ASSERT_TRUE(layout.load("menu/US/kinds1.pmb"));
    ASSERT_TRUE(layout.selectPage("kinds", 0));
    int rows = 0;
    const FactoryRow* table = arcadeFactoryRows(&rows);
    struct Case {
        const char* name;
        bool withStatus;
        bool made, pulses, flash;
    } cases[] = {{"blink", true, true, true, false},         {"flash_item", true, true, false, true},
                 {"end_button", false, false, false, false}, {"end_message", false, false, false, false},
                 {"end_button", true, true, true, false},    {"end_message", true, true, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.withStatus ? "" : " without a status"));
        ArcadeSources s = sources;
        if (!c.withStatus) s.status = nullptr;
        setArcadeSources(s);
        const ItemRecord record = layout.findItemInLayer(c.name, "defaultLayer");
        ASSERT_TRUE(record);
        const FactoryRow* row = nullptr;
        for (int i = 0; i < rows; ++i)
            if (!std::strcmp(table[i].name, c.name)) row = &table[i];
        ASSERT_NE(row, nullptr);
        auto* item = static_cast<Item*>(row->factory(nullptr, &layout, nullptr, record, row->args));
        setArcadeSources({});
        EXPECT_EQ(item != nullptr, c.made);
        if (!item) continue;
        EXPECT_EQ(dynamic_cast<FlashItem*>(item) != nullptr, c.flash);
        EXPECT_STREQ(item->record.name(), c.name);
        const float alpha = item->corners[0][3];
        for (int frame = 0; frame < 3; ++frame) item->update();
        // A pulse raises the colour's alpha by 10 a second at first.
        if (c.pulses) {
            EXPECT_NEAR(item->corners[0][3], alpha + 3 * 10 / 60.0f, 1e-3);
        } else {
            EXPECT_EQ(item->corners[0][3], alpha);
        }
        delete item;
    }
}

TEST_F(ArcadeScreenTest, AGoodiesDecisionAsksForItsEndingAndTheMenuRunsAgain) {
    struct Case {
        std::vector<uint32_t> onGoodies;
        const char* movie;
    } cases[] = {{{kArDecide}, "stream/ending_short_full.pss"}, {{kArDown, kArDecide}, "stream/ending_long_full.pss"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movie);
        std::vector<std::string> movies;
        static std::vector<std::string>* played = nullptr;
        played = &movies;
        ArcadeRunHooks hooks;
        hooks.playMovie = [](const char* file) { played->push_back(file); };
        setArcadeRunHooks(hooks);
        setArcadeSources(sources);
        pad = ArcadePadScript{};
        pad.presses = {kArUp, kArUp, kArUp, kArUp, kArDown, kArDown, kArDown, kArDecide};  // top: goodies
        pad.presses.insert(pad.presses.end(), c.onGoodies.begin(), c.onGoodies.end());     // an ending
        pad.presses.push_back(kArCancel);                                                  // top: left
        const int decided = runArcadeMenu(&result);
        setArcadeRunHooks({});
        setArcadeSources({});
        EXPECT_EQ(decided, 0);
        EXPECT_EQ(movies, std::vector<std::string>{c.movie});
        EXPECT_EQ(result.raceType, 0);
        EXPECT_EQ(status.menuState.arcadeLastKind, kArcadeGoodies);
    }
}

// On the PC's empty bus the link battle's connect page finds no other console: it waits, decide
// does nothing (the play and live buttons cannot be chosen), and cancel leaves it cleanly for the
// top page, with no race chosen; on the test's pages and on the demo data's (whose top page has
// the link battle fifth, below the two-player battle, and whose connect page says what it waits
// for in its message box).
TEST_F(ArcadeScreenTest, TheLinkBattleWaitsOnItsConnectPageUntilItIsLeft) {
    for (const bool demo : {false, true}) {
        SCOPED_TRACE(demo ? "the demo pages" : "the test's pages");
        if (demo) {
            ASSERT_NO_FATAL_FAILURE(useDemoPages());
        }
        pad = ArcadePadScript{};
        result = ArcadeMenuResult{};
        arcadeLinkState().countdown = ArcadeLinkState::kCountdownFrames;
        std::vector<uint32_t> presses = {kArDown, kArDown, kArDown, kArDown, kArDecide};  // top: link battle
        for (int i = 0; i < 30; ++i) presses.push_back(0);                           // waiting
        presses.push_back(kArDecide);                                                 // live: nothing
        presses.push_back(kArCancel);                                                 // the connect page left
        presses.push_back(kArCancel);                                                 // top: left
        const int decided = play(presses);
        EXPECT_EQ(decided, 0);
        EXPECT_EQ(result.raceType, 0);
        ASSERT_GE(pad.seen.size(), size_t(4 + 5 + 32 + 1));
        for (size_t i = 5; i < 5 + 32; ++i) EXPECT_EQ(seenAt(i).rfind("ar/connect:", 0), 0u) << i << ": " << seenAt(i);
        EXPECT_EQ(seenAt(5 + 32).rfind("ar/top:", 0), 0u) << seenAt(5 + 32);
        if (demo) {
            for (const char* shown : {" message_box ", " message_text ", " message_hint ", " connect_status "})
                EXPECT_NE(seenAt(5 + 30).find(shown), std::string::npos) << shown << " in " << seenAt(5 + 30);
        }
        // The page starts on its second button, live.
        EXPECT_EQ(arcadeLinkState().live, 1) << "the live button was focused when it was left";
        EXPECT_EQ(arcadeLinkState().countdown, ArcadeLinkState::kCountdownFrames) << "no countdown ran";
        EXPECT_EQ(linkLive(), 1);
        EXPECT_EQ(status.menuState.arcadeLastKind, kArcadeLink);
        linkSetLive(0);
    }
}

// When every active node is live, the race set-up number by their count and the node group;
// no select message (group -1) answers as groups 1 and 2, and no number for six nodes.
TEST(ArcadeLink, RaceSetupNumberByActiveNodesAndGroup) {
    const struct {
        int nodes, numbers[4];  // groups -1, 0, 1, 2
    } rows[] = {{1, {0, 0, 0, 0}}, {2, {1, 3, 1, 1}}, {3, {4, 4, 4, 4}}, {4, {7, 7, 7, 7}},
                {5, {8, 8, 8, 8}}, {6, {0, 9, 5, 2}}, {7, {0, 0, 0, 0}}};
    for (const auto& r : rows)
        for (int g = -1; g <= 2; ++g) EXPECT_EQ(linkRaceSetupNumber(r.nodes, g), r.numbers[g + 1]) << r.nodes << " nodes, group " << g;
}

// The choices another console sent before a link race are taken only when each names a class,
// car, tyre, gearbox and course this console has; a refused one is logged and changes nothing.
TEST(ArcadeLink, APeersChoiceIsCheckedBeforeTheRaceTakesIt) {
    GcfConfig c = arcadeScreenConfig();
    c.courses.push_back({"I_LINK", "tarmac_a", 1, 0, 0, 1000});
    c.courses.push_back({"I_LINK", "high_b", 1, 0, 0, 2000});
    SaveConfigScope config{c};
    ArcadeSources sources;
    sources.config = config.config();
    ArcadeSelection selection(sources);
    selection.kind = kArcadeLink;
    omk1394 node(0x20002, &link_empty_bus());
    node.slots[0] = 0;
    node.slots[1] = 1;
    node.slots[2] = 2;
    node.ownSlot = 0;
    node.set_kind(0, kLinkRacing);
    node.set_kind(1, kLinkRacing);
    node.set_kind(2, kLinkWatching);  // a watching console's choice is not raced
    const struct {
        LinkNodeRecord peer;
        uint8_t course;
        const char* line;  // null: taken
    } cases[] = {
        {{1, 0, 2, 1, 1}, 1, nullptr},
        {{0, 5, 0, 0, 0}, 0, "the choice of slot 1 refused: no such class (class 5"},
        {{3, 0, 0, 0, 0}, 0, "the choice of slot 1 refused: no such car (class 0, car 3"},
        {{0, 1, 0, 0, 0}, 0, nullptr},  // class B's one car
        {{1, 1, 0, 0, 0}, 0, "no such car (class 1, car 1"},
        {{0, 0, 0, 2, 0}, 0, "no such tyre"},
        {{0, 0, 0, 0, 2}, 0, "no such gearbox"},
        {{0, 0, 0, 0, 0}, 2, "course 2 refused: the list holds 2"},
    };
    for (const auto& k : cases) {
        for (LinkNodeCar& car : arcadeLinkState().cars) car = {};
        LinkSetup setup{};
        setup.nodes[0] = {0, 0, 0, 0, 0};
        setup.nodes[1] = k.peer;
        setup.nodes[2] = {200, 200, 200, 200, 200};
        setup.course = k.course;
        int course = -1;
        LogCapture log;
        const bool taken = linkTakeChoices(selection, node, setup, &course);
        EXPECT_EQ(taken, k.line == nullptr) << (k.line ? k.line : "taken");
        if (k.line) {
            EXPECT_TRUE(log.contains(k.line)) << k.line << "\n" << log.text();
            EXPECT_EQ(course, -1);
            EXPECT_EQ(arcadeLinkState().cars[1].carCode, 0u) << k.line;
            continue;
        }
        EXPECT_EQ(course, k.course);
        EXPECT_EQ(arcadeLinkState().cars[0].carCode, nameToCode("c_step2"));
        const char* peerCar = k.peer.carClass == 0 ? "c_closed" : "b_one";
        EXPECT_EQ(arcadeLinkState().cars[1].carCode, nameToCode(peerCar));
        EXPECT_EQ(arcadeLinkState().cars[1].color, k.peer.color);
        EXPECT_EQ(arcadeLinkState().cars[1].tyre, k.peer.tyre);
        EXPECT_EQ(arcadeLinkState().cars[1].manual, k.peer.gear);
        EXPECT_EQ(arcadeLinkState().cars[2].carCode, 0u) << "the watching console";
    }
    for (LinkNodeCar& car : arcadeLinkState().cars) car = {};
}

// Two consoles on a course or class page of a link battle, joined by the test wire: the first
// playing node (in slot order) that decided gives every console the choice; a withdrawal ends
// the page on both without one; an index past the page's list from a peer is refused.
TEST(ArcadeLink, TheConsolesOfALinkPageTakeTheFirstDecidedChoice) {
    LinkWire wire;
    omk1394 a(0x20002, wire.side(0)), b(0x20002, wire.side(1));
    for (omk1394* n : {&a, &b}) {
        n->waitFrame = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
        n->pollLimit = 20000;
        ASSERT_EQ(n->read_bus(), 1);
        n->set_kind(0, kLinkRacing);
        n->set_kind(1, kLinkRacing);
    }
    ASSERT_EQ(b.ownSlot, 0) << "the higher id orders first";
    LinkPageChoice ca(a), cb(b);
    bool enteredA = false, enteredB = false;
    std::thread ta([&] { enteredA = ca.enter(); });
    std::thread tb([&] { enteredB = cb.enter(); });
    ta.join();
    tb.join();
    ASSERT_TRUE(enteredA);
    ASSERT_TRUE(enteredB);

    int ia = -1, ib = -1;
    EXPECT_EQ(cb.quiet(4, &ib), -1) << "nothing decided yet";
    ca.decide(3);
    EXPECT_EQ(cb.quiet(4, &ib), 1);
    EXPECT_EQ(ib, 3);
    EXPECT_EQ(ca.quiet(4, &ia), 1);
    EXPECT_EQ(ia, 3);

    // Both decide in the same frame: slot 0's choice holds on both.
    ca.decide(1);
    cb.decide(2);
    EXPECT_EQ(ca.quiet(4, &ia), 1);
    EXPECT_EQ(cb.quiet(4, &ib), 1);
    EXPECT_EQ(ia, 2);
    EXPECT_EQ(ib, 2);

    ca.withdraw();
    EXPECT_EQ(cb.quiet(5, &ib), 0);
    EXPECT_EQ(ca.quiet(5, &ia), 0);

    ca.decide(9);
    LogCapture log;
    ib = -1;
    EXPECT_EQ(cb.quiet(4, &ib), 0);
    EXPECT_EQ(ib, -1);
    EXPECT_TRUE(log.contains("menus: link battle: the choice 9 of slot 1 refused: the page offers 4")) << log.text();
    EXPECT_EQ(cb.quiet(4, &ib), -1) << "taken";
}

// Presses by page: each is given on a frame whose page step reads the pad while the page named
// is shown (other pages' frames get none), each followed by a released frame. The pages a player
// sees are noted in their order.
class PagedPadScript : public PadSource {
public:
    struct Press {
        std::string page;
        uint32_t keys;
    };
    PadFrame read(int channel) override {
        PadFrame f;
        f.present = true;
        ArcadeControl* c = ArcadeControl::running();
        if (channel != 20 || !c || !c->listening) return f;
        const std::string page = c->pages.pageName() ? c->pages.pageName() : "";
        if (pages.empty() || pages.back() != page) pages.push_back(page);
        if (++reads > 20000) {
            f.held = reads % 2 ? uint32_t(kArCancel) : 0u;  // a run that would not end backs out
            return f;
        }
        if (pressedLast_) {
            pressedLast_ = false;
            return f;
        }
        if (next < presses.size() && presses[next].page == page) {
            f.held = presses[next++].keys;
            pressedLast_ = true;
        }
        return f;
    }
    std::vector<Press> presses;
    std::vector<std::string> pages;
    size_t next = 0;
    int reads = 0;

private:
    bool pressedLast_ = true;
};

// The link battle with another console on the test wire: this console's arcade menu on the
// wire's first side as the game's own link node, the other console's steps on the second (the
// higher id: slot 0, this console slot 1), frame by frame in turn with this console's.
class ArcadeLinkBattle : public ArcadeScreenTest {
protected:
    static constexpr const char* kLinkCourses[3] = {"tarmac_a", "high_b", "dirt_c"};
    static GcfConfig linkConfig() {
        GcfConfig c = arcadeScreenConfig();
        for (const char* course : kLinkCourses) c.courses.push_back({"I_LINK", course, 1, 0, 0, 1000});
        return c;
    }
    void SetUp() override {
        ArcadeScreenTest::SetUp();
        sources.config = links.config();
        setFieldWaiter([](int fields) {
            arcadeStepTree(fields);
            LinkPeer::current->gameFrame();
        });
        setMenuPadSource(&paged);
    }
    void TearDown() override {
        peer.reset();
        wire.reset();
        omk1394::instance()->waitFrame = nullptr;
        link_set_bus(nullptr);
        link_init();
        omk1394::setInstance(nullptr);
        clearLink();
        ArcadeScreenTest::TearDown();
    }
    static void clearLink() {
        linkSetLive(0);
        linkSetRaceSetup(0);
        linkSetHandshakeSum(0);
        for (LinkNodeCar& car : arcadeLinkState().cars) car = {};
    }
    // A new wire between the game's node and a new other console.
    LinkPeer& connectPeer() {
        peer.reset();
        wire = std::make_unique<LinkWire>();
        peer = std::make_unique<LinkPeer>(*wire);
        link_set_bus(wire->side(0));
        link_init();
        omk1394::instance()->waitFrame = [] { LinkPeer::current->gameFrame(); };
        clearLink();
        return *peer;
    }
    // The top page from its first button down to the link battle, then the presses given.
    int playLink(const std::vector<PagedPadScript::Press>& presses) {
        paged = PagedPadScript{};
        paged.presses = {{"ar/top", kArUp}, {"ar/top", kArUp}, {"ar/top", kArUp}, {"ar/top", kArUp},
                         {"ar/top", kArDown}, {"ar/top", kArDown}, {"ar/top", kArDown}, {"ar/top", kArDown},
                         {"ar/top", kArDecide}};
        paged.presses.insert(paged.presses.end(), presses.begin(), presses.end());
        int decided = 0;
        {
            ArcadeControl control(&result, sources);
            decided = control.run();
        }
        peer->finish();
        EXPECT_EQ(paged.next, paged.presses.size()) << "the script was not played to its end";
        EXPECT_FALSE(peer->timedOut) << "a side waited for the other in vain";
        return decided;
    }
    // The pages this console's player saw, in order.
    std::string pagesSeen() const {
        std::string s;
        for (const std::string& p : paged.pages) s += (s.empty() ? "" : " ") + p;
        return s;
    }

    SaveConfigScope links{linkConfig()};
    std::unique_ptr<LinkWire> wire;
    std::unique_ptr<LinkPeer> peer;
    PagedPadScript paged;
};

// What the other console's player chooses: his connect button, what he decides on each visit of
// the shared course and class pages (-1 nothing: the other's choice comes), his car.
struct PeerChoice {
    LinkPeer::Answer answer;
    std::vector<int> courses, classes;
    LinkNodeRecord car{};
    uint8_t random = 0;
};
// What the other console saw.
struct PeerSaw {
    int connect = -1, wait = -1, courseIndex = -1, classIndex = -1, withdrawn = 0, exchanged = -1;
};

// The other console's screen: connect, wait, and while it races the shared course and class
// pages (a class page ended without a choice goes back to the course page; its car page is its
// own), then the exchange with its vibration setting 1 in its options.
void runPeer(LinkPeer& p, const PeerChoice& choice, PeerSaw& saw) {
    saw.connect = p.connect(choice.answer);
    if (saw.connect != 1) return;
    saw.wait = p.waitOthers(choice.answer == LinkPeer::kLive);
    if (saw.wait != 1) return;
    const bool races = p.node.kinds[p.node.ownSlot] == kLinkRacing;
    const auto visit = [](const std::vector<int>& decisions, size_t n) { return n < decisions.size() ? decisions[n] : -1; };
    for (size_t n = 0; races; ++n) {
        if (p.choose(visit(choice.courses, n), 3, &saw.courseIndex) != 1) return;
        if (p.choose(visit(choice.classes, n), kClassDirt + 1, &saw.classIndex) == 1) break;
        ++saw.withdrawn;
    }
    GameOptions options;
    options.reset();
    options.values[kOptVibration1] = 1;
    std::vector<uint8_t> record(GameOptions::kSize);
    options.write(record.data());
    saw.exchanged = p.exchange(choice.car, choice.random, races ? uint8_t(saw.courseIndex) : kLinkNoCourse, record);
}

// Two consoles in a link battle, each player's side: who plays and who watches, the course and
// class the first deciding console gives both, each player's own car, and the exchange that
// brings each console the other's car, options and one seed. A player who withdraws on the class
// page sends both back to the course page; the course page's cancel asks for a bus reset and
// stays; a player who leaves the connect page sends both back to the top page. This console's
// player presses nothing on the connect page until the other's hello has come (its decide button
// waits for it).
TEST_F(ArcadeLinkBattle, TwoConsolesAgreeOnTheRaceEachPlayerSeeingTheSameChoice) {
    using Press = PagedPadScript::Press;
    const std::vector<Press> waitHello = {{"ar/connect", 0}, {"ar/connect", 0}, {"ar/connect", 0}};
    const auto with = [&](std::vector<Press> presses) {
        presses.insert(presses.begin(), waitHello.begin(), waitHello.end());
        return presses;
    };
    const Press play = {"ar/connect", kArUp}, decideConnect = {"ar/connect", kArDecide};
    // The car page for b_one or c_step2 (each class's first car): the car, automatic, the tyres.
    const std::vector<Press> carPage = {{"ar/select_car", kArDecide}, {"ar/select_car", kArDecide},
                                        {"ar/select_car", kArDown}, {"ar/select_car", kArDecide}};
    const auto then = [](std::vector<Press> a, const std::vector<Press>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const struct Case {
        const char* what;
        PeerChoice peer;
        std::vector<Press> presses;
        int decided;
        const char* pages;
        const char* course;  // the agreed course (null: none)
        const char* car;     // this console's car (null: it only watches)
        int live, raceSetup;
        bool peerRaces, ownRaces;
        LinkNodeRecord ownRecord;  // what the other console received of this one's choice
        int withdrawn;
        int resets;  // the bus resets asked for: the course page's cancel, a connect step left
        const char* line;
    } cases[] = {
        {"both play: this player's course, the other's class",
         {LinkPeer::kPlay, {-1}, {kClassB}, {0, kClassB, 1, 0, 1}, 77},
         then(with({play, decideConnect, {"ar/select_course", kArCancel}, {"ar/select_course", kArDown},
                    {"ar/select_course", kArDecide}}),
              carPage),
         1, "ar/top ar/connect ar/wait_other ar/select_course ar/select_class ar/select_car ar/wait_other",
         "high_b", "b_one", 0, 0, true, true, {0, kClassB, 0, 1, 0}, 0, 1, "choices exchanged, course 1, seed "},
        {"both play: this player withdraws from the class page, then the other chooses the class",
         {LinkPeer::kPlay, {-1, -1}, {-1, kClassC}, {1, kClassC, 2, 1, 0}, 3},
         then(with({play, decideConnect, {"ar/select_course", kArDecide}, {"ar/select_class", kArCancel},
                    {"ar/select_course", kArDown}, {"ar/select_course", kArDecide}}),
              carPage),
         1,
         "ar/top ar/connect ar/wait_other ar/select_course ar/select_class ar/select_course ar/select_class "
         "ar/select_car ar/wait_other",
         "high_b", "c_step2", 0, 0, true, true, {0, kClassC, 0, 1, 0}, 1, 0, "choices exchanged, course 1, seed "},
        {"this console watches: the other's course", {LinkPeer::kPlay, {2}, {kClassC}, {1, kClassC, 2, 1, 0}, 5},
         with({decideConnect}), 1, "ar/top ar/connect ar/wait_other", "dirt_c", nullptr, 1, 0, true, false, {}, 0, 0,
         "choices exchanged, course 2, seed "},
        // This console's select came first (the other's group -1: set-up 1), the other's answer
        // before this console's connect step ended (its group 0: set-up 3); both make slot 0 race.
        {"both watch: the set-up number makes the other race", {LinkPeer::kLive, {1}, {kClassB}, {0, kClassB, 0, 0, 0}, 9},
         with({decideConnect}), 1, "ar/top ar/connect ar/wait_other", "high_b", nullptr, 1, 3, true, false, {}, 0, 0,
         "choices exchanged, course 1, seed "},
        {"the other player leaves the connect page", {LinkPeer::kCancel, {}, {}, {}, 0}, {{"ar/top", kArCancel}}, 0,
         "ar/top ar/connect ar/top", nullptr, nullptr, 0, 0, false, false, {}, 0, 1, "the connect step was left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        status.reset();
        status.options.values[kOptVibration1] = 0;
        result = ArcadeMenuResult{};
        LinkPeer& other = connectPeer();
        PeerSaw saw;
        other.start([&](LinkPeer& p) { runPeer(p, c.peer, saw); });
        LogCapture log;
        const int decided = playLink(c.presses);
        EXPECT_EQ(decided, c.decided) << log.text();
        EXPECT_EQ(pagesSeen(), c.pages);
        EXPECT_TRUE(log.contains(std::string("menus: link battle: ") + c.line)) << log.text();
        EXPECT_FALSE(log.contains("link:")) << "nothing refused or timed out\n" << log.text();
        EXPECT_EQ(saw.withdrawn, c.withdrawn);
        EXPECT_EQ(wire->resets, c.resets);
        if (!c.decided) {
            EXPECT_EQ(result.raceType, 0);
            EXPECT_EQ(saw.connect, 0);
            continue;
        }
        // This console's side: the agreed course, its own car, the other's from the exchange.
        EXPECT_STREQ(result.raceId, "ALNK0001");
        EXPECT_STREQ(result.courseCode, c.course);
        if (c.car) {
            EXPECT_STREQ(result.car1Code, c.car);
            EXPECT_EQ(result.tyre1, 1);
            EXPECT_EQ(result.manual1, 0);
        }
        EXPECT_EQ(linkOwnNode(), 1);
        EXPECT_EQ(linkLive(), c.live);
        EXPECT_EQ(linkRaceSetup(), c.raceSetup);
        EXPECT_EQ(linkNodeTakesPart(0), c.peerRaces ? 1 : 0);
        EXPECT_EQ(linkNodeTakesPart(1), c.ownRaces ? 1 : 0);
        const LinkNodeCar& car = arcadeLinkState().cars[0];
        const char* peerCar = c.peer.car.carClass == kClassB ? "b_one" : c.peer.car.car == 1 ? "c_closed" : "c_step2";
        EXPECT_EQ(car.carCode, nameToCode(peerCar));
        EXPECT_EQ(car.color, c.peer.car.color);
        EXPECT_EQ(car.tyre, c.peer.car.tyre);
        EXPECT_EQ(car.manual, c.peer.car.gear);
        EXPECT_EQ(status.menuState.linkOptions[0].values[kOptVibration1], 1) << "the other console's options";
        EXPECT_EQ(status.menuState.linkOptions[1].values[kOptVibration1], 0) << "this console's own";
        const uint32_t seed = linkHandshakeSum();
        EXPECT_GE(seed, c.peer.random);
        EXPECT_LE(seed, c.peer.random + 127u);
        EXPECT_TRUE(log.contains(std::string("menus: link battle: ") + c.line + std::to_string(seed))) << log.text();
        // The other console's side: the same course, this console's choice and the same seed.
        EXPECT_EQ(saw.connect, 1);
        EXPECT_EQ(saw.wait, 1);
        ASSERT_EQ(saw.exchanged, 1);
        EXPECT_EQ(other.setup.sum, seed);
        EXPECT_EQ(other.raceSetup, c.raceSetup ? 1 : 0);
        ASSERT_LT(other.setup.course, 3);
        EXPECT_STREQ(kLinkCourses[other.setup.course], c.course);
        if (c.ownRaces) {
            EXPECT_EQ(saw.classIndex, c.peer.car.carClass) << "the agreed class";
            const LinkNodeRecord& mine = other.setup.nodes[1];
            EXPECT_EQ(std::memcmp(&mine, &c.ownRecord, sizeof mine), 0)
                << int(mine.car) << " " << int(mine.carClass) << " " << int(mine.color) << " " << int(mine.tyre) << " "
                << int(mine.gear);
        }
        GameOptions sent;
        sent.read(other.records.data() + GameOptions::kSize, false);
        EXPECT_EQ(sent.values[kOptVibration1], 0) << "this console's options";
    }
}

// The car data the car page shows: c_step2 in three colours (the second a placeholder name),
// with its figures; every other car unknown to it.
uint64_t arcadeShownCode(const kzqx_game::GarageCarRecord& car) {
    uint64_t code;
    std::memcpy(&code, car.equipment, 8);
    return code;
}
bool arcadeCarFigures(const kzqx_game::GarageCarRecord& car, MenuCarFigures* out) {
    if (arcadeShownCode(car) != nameToCode("c_step2")) return false;
    out->maxPower = 280;
    out->powerRpm = 6800;
    out->maxTorque = 40;
    out->torqueRpm = 4400;
    out->length = 4500;
    out->height = 1300;
    out->wheelBase = 2600;
    std::snprintf(out->driveTrain, sizeof out->driveTrain, "4WD");
    return true;
}

TEST_F(ArcadeScreenTest, TheCarPageShowsTheCarsColoursFiguresAndDimensions) {
    kzqx_game::GameStatusHooks hooks;
    hooks.carSetup = [](kzqx_game::GarageCarRecord* car, uint64_t code) {
        std::memcpy(car->equipment, &code, 8);
        return true;
    };
    hooks.carModelCode = arcadeShownCode;
    hooks.menuCarShown = MenuCarHolder::show;
    kzqx_game::setGameStatusHooks(hooks);
    ASSERT_NE(MenuCarHolder::create(), nullptr);
    MenuCarHolder::setFigureSource(arcadeCarFigures);
    const std::string image = fixtures::carcolor({{nameToCode("c_step2"), 4, {5, 6, 7}}},
                                                 {{5, 0, 0, 0x80C0C0C0}, {6, 1, 1, 0x80000000}, {7, 2, 2, 0x800000FF}});
    const std::string names = fixtures::string_file({"Silver", "-", "Red"}, 0xFFFF, true);
    globalCarColorDatabase.colours = reinterpret_cast<const uint8_t*>(image.data());
    globalCarColorDatabase.names = reinterpret_cast<const uint8_t*>(names.data());
    const UnitSettings units = activeUnits;
    activeUnits.power = 0;
    activeUnits.torque = 0;

    std::vector<uint32_t> script = {kArDecide, kArDecide, kArDecide, kArDecide,  // single race, easy, tarmac_a, C
                                    kArRight, kArRight};                          // 4, 5 the colours 1 and 2
    for (int i = 0; i < 40; ++i) script.push_back(0);                             // 6.. 80 fields
    script.push_back(kArDecide);                                                  // 46 the transmission step
    for (int i = 0; i < 3; ++i) script.push_back(0);
    script.push_back(kArCancel);  // 50 back to the car
    for (int i = 0; i < 3; ++i) script.push_back(0);
    script.insert(script.end(), {kArDecide, kArDecide, kArDecide});  // 54.. automatic, racing tyres: decided
    const int decided = play(script);

    MenuCarHolder::setFigureSource(nullptr);
    MenuCarHolder::destroyForTest();
    kzqx_game::setGameStatusHooks({});
    globalCarColorDatabase.colours = nullptr;
    globalCarColorDatabase.names = nullptr;
    activeUnits = units;

    EXPECT_EQ(decided, 1);
    // The chips of the car's three colours, the first colour's name, the figures in PS and
    // kgf.m, the 4WD layout, the ticker with the length.
    EXPECT_EQ(seenAt(4),
              "ar/select_car: \"280PS/6800rpm\" \"40.00kgf.m/4400rpm\" \"Acceleration\" \"Handling\" \"Speed\" "
              "arrow_r auto_yes blur0 c_closed_mini c_nosel_mini c_step2 c_step2_mini color_chip#3 color_name=Silver "
              "color_selection dri_no four_wd manu_no racing_yes ticker[Length/4500mm;] x | history_level_easy "
              "history_area_a history_class_c");
    // A placeholder name shows nothing.
    EXPECT_NE(seenAt(5).find(" color_name color_selection"), std::string::npos) << seenAt(5);
    EXPECT_NE(seenAt(6).find(" color_name=Red "), std::string::npos) << seenAt(6);
    // A second after the length, the height; the width is not known and never shows.
    EXPECT_NE(seenAt(45).find("ticker[Height/1300mm;]"), std::string::npos) << seenAt(45);
    for (size_t i = 4; i < 50; ++i) EXPECT_EQ(seenAt(i).find("Width"), std::string::npos) << seenAt(i);
    // The transmission step blurs the page; going back to the car clears it again.
    EXPECT_NE(seenAt(49).find(" blur4 "), std::string::npos) << seenAt(49);
    EXPECT_NE(seenAt(53).find(" blur0 "), std::string::npos) << seenAt(53);
    EXPECT_EQ(result.color1, 2);
    EXPECT_STREQ(result.car1Code, "c_step2");
}

// The choice played on the pages starts the race object: its organisation races the chosen
// course with the chosen car as the player's entry.
TEST_F(ArcadeScreenTest, TheChosenRaceStartsWithTheChosenCarAndCourse) {
    const int decided = play({kArDecide, kArDecide,          // single race, easy
                              kArDown, kArUp, kArDecide,     // course: tarmac_a again
                              kArDown, kArDecide,            // class B
                              kArDown, kArDecide,            // car: b_one (a move past it refused)
                              kArDecide, kArDown, kArDecide});  // automatic; the second tyres
    ASSERT_EQ(decided, 1);
    ASSERT_STREQ(result.car1Code, "b_one");
    ASSERT_EQ(result.tyre1, 1);
    static std::vector<std::string> steps;
    steps.clear();
    RaceHost& host = raceHost();
    host.currentThread = [] { return 1; };
    host.setActiveObject = [](GameObject* o) { steps.push_back(o ? "active race" : "active none"); };
    host.fieldWait = [](int) {};
    host.loadCourse = [](RaceOrganization& o) {
        steps.push_back("course " + std::to_string(o.courseCode));
        return true;
    };
    {
        RaceCarRows cars;
        cars.install({{"b_one", 3}});
        ArcadeRace race;
        ASSERT_TRUE(race.prepare(result, &status));
        race.race->start(kRaceLive);
        RaceOrganization* o = race.organization;
        EXPECT_EQ(race.race->organization, o);
        EXPECT_EQ(o->courseCode, nameToCode("tarmac_a"));
        EXPECT_EQ(o->raceMode, kRaceLive);
        ASSERT_GE(o->entryCount(), 1);
        const RaceEntryCar* player = o->entry(0);
        EXPECT_EQ(player->information.carCode, nameToCode("b_one"));
        EXPECT_EQ(player->information.inputId, 256);
        EXPECT_EQ(player->setupValue2, 1);  // the second tyres
        EXPECT_EQ(player->setupValue1, 0);  // automatic
        EXPECT_EQ(steps, std::vector<std::string>{"course " + std::to_string(nameToCode("tarmac_a"))});
    }
    raceHostReset();
    // A choice without a course starts nothing.
    ArcadeMenuResult none{};
    none.clear();
    none.car1Code = "b_one";
    ArcadeRace nothing;
    EXPECT_FALSE(nothing.prepare(none, &status));
    EXPECT_EQ(nothing.race, nullptr);
}

// The demo data's arcade pages with the demo's product configuration (its cars and single-race
// courses): the run's scripted choice chooses the class B car on the course "a".
TEST_F(ArcadeScreenTest, TheDemoPagesTakeTheRunsScriptedChoice) {
    ASSERT_NO_FATAL_FAILURE(useDemoPages());
    GcfConfig demo;
    demo.sections = {kGcfCars, kGcfCourses, kGcfServices};
    demo.services = {{"initial", 10000}};
    demo.cars = {{"CLASS_A", "car_a1", "ARC_A1", 1, 0, 0}, {"CLASS_A", "car_a2", "", 0, 2, 1},
                 {"CLASS_B", "car_b1", "", 1, 1, 0}};
    demo.courses = {{"SINGLE_RACE", "a", 1, 0, 0, 3000}, {"SINGLE_RACE", "b", 0, 0, 3, 4000},
                    {"SINGLE_RACE", "c", 0, 0, 2, 5000}};
    SaveConfigScope demoConfig(demo);
    sources.config = demoConfig.config();
    const int decided = play({kArDecide, kArDecide, kArDecide, kArDown, kArDecide, kArDecide, kArDecide, kArDecide});
    EXPECT_EQ(decided, 1);
    EXPECT_STREQ(result.car1Code, "car_b1");
    EXPECT_STREQ(result.courseCode, "a");
    EXPECT_STREQ(result.raceId, "AEBT0001");
    // Every page showed its entry.
    EXPECT_NE(seenAt(2).find(" a a_doc a_logo a_mini"), std::string::npos) << seenAt(2);
    EXPECT_NE(seenAt(4).find("class_b_doc class_b_logo"), std::string::npos) << seenAt(4);
    EXPECT_NE(seenAt(5).find(" car_b1 car_b1_mini"), std::string::npos) << seenAt(5);
    EXPECT_NE(seenAt(5).find("history_level_easy history_area_a history_class_b"), std::string::npos) << seenAt(5);
    // Without the car data: one empty chip and no figures; the labels from their records.
    EXPECT_NE(seenAt(5).find("\"----\" \"----\" \"ACCELERATION\" \"HANDLING\" \"SPEED\""), std::string::npos)
        << seenAt(5);
    EXPECT_NE(seenAt(5).find(" blur0 "), std::string::npos) << seenAt(5);
    EXPECT_NE(seenAt(5).find(" color_chip#1 "), std::string::npos) << seenAt(5);
}


// A still of flat grey macroblocks, coded as the console's stills archive holds them.
std::string arcadeStill(int width, int height) {
    std::vector<bool> bits;
    const auto put = [&bits](const char* code) {
        for (; *code; ++code)
            if (*code != ' ') bits.push_back(*code == '1');
    };
    for (int m = 0; m < (width / 16) * (height / 16); ++m) {
        if (m) put("1");  // address increment 1
        put("1");         // intra
        for (int b = 0; b < 4; ++b) put("100 10");  // luma DC size 0, end of block
        for (int c = 0; c < 2; ++c) put("00 10");   // chroma DC size 0, end of block
    }
    std::string coded((bits.size() + 7) / 8, '\0');
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) coded[i / 8] = char(uint8_t(coded[i / 8]) | (0x80 >> (i % 8)));
    std::string p = "ipum";
    const uint32_t size = uint32_t(coded.size() + 1);
    for (int i = 0; i < 4; ++i) p += char(uint8_t(size >> (8 * i)));
    p += {char(uint8_t(width)), char(uint8_t(width >> 8)), char(uint8_t(height)), char(uint8_t(height >> 8))};
    return p + std::string(5, '\0') + coded;
}

// The stills archive: a count, then 32-byte entries {offset, name}, then the pictures.
std::vector<uint8_t> arcadeStills(const std::vector<std::pair<std::string, std::string>>& pictures) {
    std::string head = "ipua", data;
    const auto put32 = [](std::string& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out += char(uint8_t(v >> (8 * i)));
    };
    put32(head, uint32_t(pictures.size()));
    for (const auto& [name, picture] : pictures) {
        put32(head, uint32_t(8 + 32 * pictures.size() + data.size()));
        std::string padded = name;
        padded.resize(28, '\0');
        head += padded;
        data += picture;
    }
    const std::string all = head + data;
    return {all.begin(), all.end()};
}

// The demo pages play the background movie of each page (the top page's, the level page's, the
// course and class pages' one, the car pages'), and the course and class pages show the still
// the archive names by the entry: the course code, the class page's name, another after a move;
// the car page shows the car's gauges.
TEST_F(ArcadeScreenTest, TheDemoPagesPlayTheirMoviesAndShowTheEntriesStillsAndTheCarsGauges) {
    ASSERT_NO_FATAL_FAILURE(useDemoPages());
    arcadeFiles()["stream/course.ipic"] =
        arcadeStills({{"a", arcadeStill(32, 16)}, {"b", arcadeStill(48, 16)}, {"class_c", arcadeStill(16, 32)},
                      {"class_b", arcadeStill(16, 48)}, {"class_bb", arcadeStill(64, 64)}});
    GcfConfig demo;
    demo.sections = {kGcfCars, kGcfCourses, kGcfServices};
    demo.services = {{"initial", 10000}};
    demo.cars = {{"CLASS_C", "car_a1", "", 1, 0, 0}, {"CLASS_B", "car_b1", "", 1, 1, 0}};
    demo.courses = {{"SINGLE_RACE", "a", 1, 0, 0, 3000}, {"SINGLE_RACE", "b", 1, 0, 0, 4000}};
    SaveConfigScope demoConfig(demo);
    sources.config = demoConfig.config();
    LogCapture log;
    const int decided = play({kArDecide, kArDecide,           // single race, easy
                              kArDown, kArUp, kArDecide,      // course b, back to a, decided
                              kArDown, kArDecide,             // class B
                              kArDecide, kArDecide, kArDecide});  // the car, transmission, tyres
    EXPECT_EQ(decided, 1);
    ASSERT_EQ(pad.pictures.size(), 14u);
    const std::vector<std::string> pictures(pad.pictures.begin() + 6, pad.pictures.begin() + 11);
    EXPECT_EQ(pictures, (std::vector<std::string>{"course 32x16 class -", "course 48x16 class -", "course 32x16 class -",
                                                  "course - class 16x32", "course - class 16x48"}));
    // The car page has neither, but the shown car's gauges: handling, top speed, acceleration.
    // Without the car data its top speed and ratings are not known: the ratings count as 7,
    // the top speed as 7 km/h of the gauge's 350.
    EXPECT_EQ(pad.pictures[11], "course - class - handling_gauge=0.70 speed_gauge=0.02 acceleration_gauge=0.70");
    std::vector<std::string> movies;
    for (const std::string& line : log.lines())
        if (line.rfind("menus: arcade movie ", 0) == 0) movies.push_back(line.substr(20));
    EXPECT_EQ(movies, (std::vector<std::string>{"stream/arcade_menu_full.pss (640 x 448, field mode 1)",
                                                "stream/level_menu_full.pss (640 x 448, field mode 1)",
                                                "stream/laguna_full.pss (640 x 448, field mode 1)",
                                                "stream/laguna_full.pss (640 x 448, field mode 1)",
                                                "stream/menu_bg2.pss (320 x 112, field mode 0)"}));
}
}  // namespace

namespace {

// A pad script that marks the menu timed out and idle just before one of its presses, and notes
// the time-out state once that press has been taken.
class ArcadeTimedOutPad : public ArcadePadScript {
public:
    PadFrame read(int channel) override {
        ArcadeControl* c = ArcadeControl::running();
        if (channel == 20 && c && c->listening) {
            if (next == armAt && !armed_) {
                c->timedOut = 1;
                c->idleCount = 500;
                armed_ = true;
            } else if (armed_ && next == armAt + 1) {
                timedOutAfter = c->timedOut;
            }
        }
        return ArcadePadScript::read(channel);
    }
    size_t armAt = size_t(-1);
    int timedOutAfter = -1;

private:
    bool armed_ = false;
};

// Leaving the car page of a single race takes its class marker away again: the class page shows
// the level's and the area's markers alone.
TEST_F(ArcadeScreenTest, LeavingTheCarPageTakesTheClassMarkerAway) {
    const int decided = play({
        kArDecide,  // 0 top: single race
        kArDecide,  // 1 level: easy
        kArDecide,  // 2 course: tarmac_a
        kArDecide,  // 3 class: C
        kArCancel,  // 4 car page left
        kArCancel,  // 5 class page left
        kArCancel,  // 6 course page left
        kArCancel,  // 7 level page left
        kArCancel,  // 8 top: left
    });
    EXPECT_EQ(decided, 0);
    EXPECT_NE(seenAt(4).find("| history_level_easy history_area_a history_class_c"), std::string::npos) << seenAt(4);
    EXPECT_EQ(seenAt(5).rfind("ar/select_class:", 0), 0u) << seenAt(5);
    EXPECT_NE(seenAt(5).find("| history_level_easy history_area_a -"), std::string::npos) << seenAt(5);
    EXPECT_EQ(result.raceType, 0);
}

// A home garage car is offered in its own colour only: the colour choice does not move from it,
// and the race takes the car with that colour.
TEST_F(ArcadeScreenTest, AGarageCarKeepsItsOwnColour) {
    kzqx_game::GameStatusHooks hooks;
    hooks.carSetup = [](kzqx_game::GarageCarRecord* car, uint64_t code) {
        std::memset(car->equipment, 0, sizeof car->equipment);
        std::memcpy(car->equipment, &code, 8);
        return true;
    };
    // The colour index is the equipment's fourth word.
    hooks.carSetColorIndex = [](kzqx_game::GarageCarRecord* car, int index) {
        const int32_t colour = index;
        std::memcpy(car->equipment + 12, &colour, 4);
    };
    kzqx_game::setGameStatusHooks(hooks);
    ASSERT_NE(status.addNewCar(nameToCode("garage_car"), 3), nullptr);
    status.menuState.arcadeLastClass = kClassHomeGarage;
    const int decided = play({
        kArDown, kArDecide,  // top: time attack
        kArDecide,           // course: tarmac_a
        kArDecide,           // class: the home garage
        kArRight, kArLeft,   // the colour: no other
        kArDecide,           // the car
        kArDecide,           // transmission: automatic (a garage car chooses no tyres)
    });
    kzqx_game::setGameStatusHooks({});
    EXPECT_EQ(decided, 1);
    EXPECT_EQ(result.raceType, kRaceTimeAttack);
    EXPECT_EQ(result.color1, 3);
    EXPECT_EQ(status.menuState.car1Source, 1);
    EXPECT_EQ(status.menuState.car1, status.garageCar(0));
    // Both colour moves refused (4); the car and the transmission decided (5).
    const std::vector<int> colour = {4, 4, 5, 5};
    EXPECT_NE(std::search(sounds.effects.begin(), sounds.effects.end(), colour.begin(), colour.end()), sounds.effects.end());
}

// A "set_garage_car" button on the arcade's pages runs the career screen's handler: the garage car
// at the decided button's place becomes the shown car, its place the garage index.
TEST_F(ArcadeScreenTest, TheGarageHandlerShowsTheGarageCarAtTheButtonsPlace) {
    kzqx_game::GameStatusHooks hooks;
    hooks.carSetup = [](kzqx_game::GarageCarRecord* car, uint64_t code) {
        std::memset(car->equipment, 0, sizeof car->equipment);
        std::memcpy(car->equipment, &code, 8);
        return true;
    };
    kzqx_game::setGameStatusHooks(hooks);
    ASSERT_NE(status.addNewCar(nameToCode("first_car"), 0), nullptr);
    ASSERT_NE(status.addNewCar(nameToCode("second_car"), 0), nullptr);
    // As the page manager runs a decided button's handler: the second button of its list.
    pad.atFirstRead = [](ArcadeControl& c) {
        const NamedRow<PageCallback>* row = c.pages.callbacks.find("set_garage_car");
        ASSERT_NE(row, nullptr);
        row->function(c.pages.callbacks.context, LinkRecord{}, 1, nullptr);
    };
    play({kArCancel});
    kzqx_game::setGameStatusHooks({});
    EXPECT_EQ(status.menuState.garageIndex, 1);
    EXPECT_EQ(status.menuState.menuCar, status.garageCar(1));
}

// The goodies' ending page: its first ending always, its second once a harder series or
// difficulty is won; a player who has won nothing gets the page that says so; its back button
// ("cancel_select_game") clears the menu's time-out state.
TEST_F(ArcadeScreenTest, TheEndingPageOffersTheEndingsTheProgressHasEarned) {
    GcfConfig withEvents = arcadeScreenConfig();
    withEvents.sections.push_back(kGcfEvents);
    withEvents.events = {{"EVA00000", 0}, {"EVB00000", 0}, {"EVC00000", 0}};
    SaveConfigScope endingConfig(withEvents);
    sources.config = endingConfig.config();
    RaceRowHooks rows;
    rows.category = [](const char* race) { return race[2] - 'A' + 1; };
    setRaceRowHooks(rows);
    // Presses on the ending page, after the top page's goodies and the goodies' third button.
    const std::vector<uint32_t> toEndings = {kArDown, kArDown, kArDown, kArDecide, kArDown, kArDown, kArDecide};
    struct Case {
        const char* name;
        int won;  // the category won (0 none)
        std::vector<uint32_t> onEndings;
        int decided, mode;
        const char* page;  // the page the third button opened
    } cases[] = {
        {"nothing won", 0, {kArDecide, kArCancel, kArCancel}, 0, 0, "ar/cannot_ending"},
        {"category 1: the second refused, the first taken", 1, {kArDown, kArDecide, kArUp, kArDecide}, 1, 14,
         "ar/select_ending"},
        {"category 2: back to the top page, then the second taken", 2,
         {kArDown, kArDown, kArDecide, kArDecide, kArDown, kArDown, kArDecide, kArDown, kArDecide}, 1, 15,
         "ar/select_ending"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        status.reset();
        for (int i = 0; i < 3; ++i) *status.events.entry(i) = i + 1 == c.won ? 0 : 1;
        for (int i = 0; i < 4 * 4; ++i) status.arcade.entry(i)->result = 1;
        pad = ArcadePadScript{};
        result.clear();
        std::vector<uint32_t> presses = toEndings;
        presses.insert(presses.end(), c.onEndings.begin(), c.onEndings.end());
        // The back button is decided with the menu timed out.
        ArcadeTimedOutPad timed;
        timed.armAt = c.won == 2 ? 4 + toEndings.size() + 2 : size_t(-1);
        setMenuPadSource(&timed);
        timed.presses = {kArUp, kArUp, kArUp, kArUp};
        timed.presses.insert(timed.presses.end(), presses.begin(), presses.end());
        {
            ArcadeControl control(&result, sources);
            EXPECT_EQ(control.run(), c.decided);
        }
        setMenuPadSource(&pad);
        EXPECT_EQ(timed.next, timed.presses.size()) << "the script was not played to its end";
        pad.seen = timed.seen;
        if (c.won == 2) {
            EXPECT_EQ(timed.timedOutAfter, 0) << "the back button clears the time-out";
        }
        EXPECT_EQ(seenAt(toEndings.size()).rfind(std::string(c.page) + ":", 0), 0u) << seenAt(toEndings.size());
        EXPECT_EQ(status.menuState.mode, c.mode);
        if (c.won == 2) {
            // Back from the ending page to the top page, then through the goodies to it again.
            EXPECT_EQ(seenAt(toEndings.size() + 3).rfind("ar/top:", 0), 0u) << seenAt(toEndings.size() + 3);
            EXPECT_EQ(seenAt(toEndings.size() + 7).rfind("ar/select_ending:", 0), 0u) << seenAt(toEndings.size() + 7);
        }
    }
    setRaceRowHooks({});
}

// Presses of the two players' pads (channel 20 the first, 21 the second), one a frame while a
// page step reads the pad, each followed by a released frame; the frame's press is fixed at its
// first read (the first player's pad is read first).
class ArcadeTwoPadScript : public PadSource {
public:
    struct Press {
        int channel;
        uint32_t button;
    };
    PadFrame read(int channel) override {
        PadFrame f;
        f.present = true;
        if (channel == 20) {
            current_ = Press{0, 0};
            ArcadeControl* c = ArcadeControl::running();
            if (c && c->listening) noteGauges(c->pages.pageRoot(0));
            if (c && c->listening) {
                if (++reads_ > 3000) {
                    current_ = Press{20, reads_ % 2 ? uint32_t(kArCancel) : 0u};  // a run that would not end backs out
                } else if (released_) {
                    released_ = false;
                } else if (next < presses.size()) {
                    current_ = presses[next++];
                    released_ = true;
                }
            }
        }
        if (channel == current_.channel) f.held = current_.button;
        return f;
    }
    std::vector<Press> presses;
    size_t next = 0;
    // The gauges the page has shown, with the figure each aims at, and its assist items.
    std::set<std::string> gauges, assists;

private:
    void noteGauges(Object* o) {
        for (Object* child = o ? o->firstChild : nullptr; child; child = child->nextSibling) {
            if (auto* item = dynamic_cast<Item*>(child); item && item->record && !std::strncmp(item->record.name(), "assist_", 7))
                assists.insert(item->record.name());
            if (auto* gauge = dynamic_cast<CircleGauge*>(child)) {
                char text[64];
                std::snprintf(text, sizeof text, "%s=%.2f", gauge->record.name(), double(gauge->target));
                gauges.insert(text);
            }
            noteGauges(child);
        }
    }
    Press current_{0, 0};
    int reads_ = 0;
    bool released_ = true;
};

}  // namespace

// The demo data's two-player car page: each player walks his own steps on his own pad, player 1
// to class B's car, player 2 to class A's first; both ready ends the page, and the battle takes
// both cars on the demo's course.
TEST_F(ArcadeScreenTest, TheDemoTwoPlayerPageTakesEachPlayersCarFromHisOwnPad) {
    ASSERT_NO_FATAL_FAILURE(useDemoPages());
    GcfConfig demo;
    demo.sections = {kGcfCars, kGcfCourses, kGcfServices};
    demo.services = {{"initial", 10000}};
    demo.cars = {{"CLASS_A", "car_a1", "ARC_A1", 1, 0, 0}, {"CLASS_A", "car_a2", "", 0, 2, 1},
                 {"CLASS_B", "car_b1", "", 1, 1, 0}};
    demo.courses = {{"SINGLE_RACE", "a", 1, 0, 0, 3000}, {"TWO_PLAYER", "a", 1, 0, 0, 3000}};
    SaveConfigScope demoConfig(demo);
    sources.config = demoConfig.config();
    ArcadeTwoPadScript two;
    setMenuPadSource(&two);
    constexpr int kOne = 20, kTwo = 21;
    using P = ArcadeTwoPadScript::Press;
    two.presses = {P{kOne, kArUp}, P{kOne, kArUp}, P{kOne, kArUp}, P{kOne, kArUp}, P{kOne, kArDown}, P{kOne, kArDown},
                   P{kOne, kArDown}, P{kOne, kArDecide},  // the two-player battle
                   P{kOne, kArDecide},                     // the course
                   P{kOne, kArDown}, P{kOne, kArDecide},   // player 1: class B
                   P{kTwo, kArDown}, P{kTwo, kArDown}, P{kTwo, kArDecide},  // player 2: class A
                   P{kOne, kArDecide}, P{kTwo, kArDecide},  // the cars
                   P{kOne, kArDecide}, P{kTwo, kArDecide},  // the transmissions
                   P{kOne, kArDecide}, P{kTwo, kArDecide}};  // the tyres: both ready
    ArcadeControl control(&result, sources);
    EXPECT_EQ(control.run(), 1);
    EXPECT_EQ(two.next, two.presses.size()) << "the script was not played to its end";
    EXPECT_EQ(result.raceType, 4);
    EXPECT_STREQ(result.car1Code, "car_b1");
    EXPECT_STREQ(result.car2Code, "car_a1");
    EXPECT_STREQ(result.courseCode, "a");
    EXPECT_STREQ(result.raceId, "A2P0001");
    EXPECT_EQ(result.player2Set, 1);
    // Each half shows its car's handling gauge, the only one the demo page places (without the
    // car data the rating counts as 7).
    EXPECT_EQ(two.gauges, (std::set<std::string>{"handling_gauge=0.70", "handling_gauge_2p=0.70"}));
    setMenuPadSource(&pad);
}

// The pod race: its course page, then its car page, whose cancel comes back to the course page;
// without its race in the race data it is refused on the top page.
TEST_F(ArcadeScreenTest, ThePodRaceTakesItsCourseAndItsCarOrIsRefusedWithoutItsRace) {
    GcfConfig withPods = arcadeScreenConfig();
    withPods.cars.push_back({"CLASS_PODRACE", "pod_own", "APOD0002", 1, 0, 0});
    withPods.courses.push_back({"POD_RACE", "pod_course", 1, 0, 0, 600});
    SaveConfigScope podConfig(withPods);
    sources.config = podConfig.config();
    const std::vector<uint32_t> toPod = {kArDown, kArDown, kArDown, kArDown, kArDown, kArDecide};
    struct Case {
        const char* name;
        bool (*hasRace)(const char*);
        std::vector<uint32_t> then;
        int decided;
    } cases[] = {
        {"the race known", [](const char* id) { return std::strcmp(id, "APOD0002") == 0; },
         {kArDecide, kArCancel, kArDecide, kArDecide, kArDecide, kArDecide}, 1},
        {"no such race", nullptr, {kArCancel}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sources.hasRace = c.hasRace;
        pad = ArcadePadScript{};
        result.clear();
        sounds.effects.clear();
        std::vector<uint32_t> presses = toPod;
        presses.insert(presses.end(), c.then.begin(), c.then.end());
        LogCapture log;
        EXPECT_EQ(play(presses), c.decided);
        if (c.decided) {
            EXPECT_EQ(seenAt(6).rfind("ar/select_course:", 0), 0u) << seenAt(6);
            EXPECT_EQ(seenAt(7).rfind("ar/select_car:", 0), 0u) << seenAt(7);
            EXPECT_EQ(seenAt(8).rfind("ar/select_course:", 0), 0u) << "the car page's cancel: " << seenAt(8);
            EXPECT_EQ(result.raceType, kRacePod);
            EXPECT_STREQ(result.car1Code, "pod_own");
            EXPECT_STREQ(result.courseCode, "pod_course");
            EXPECT_STREQ(result.raceId, "APOD0002");
            EXPECT_TRUE(log.contains("menus: pod race, 1 player(s)"));
        } else {
            EXPECT_EQ(seenAt(6).rfind("ar/top:", 0), 0u) << seenAt(6);
            EXPECT_TRUE(log.contains("menus: pod race refused: no CLASS_PODRACE cars, POD_RACE courses or race record"));
            EXPECT_NE(std::find(sounds.effects.begin(), sounds.effects.end(), 4), sounds.effects.end());
            EXPECT_EQ(result.raceType, 0);
        }
    }
    // The next menu starts on the first button again.
    sources.hasRace = nullptr;
    pad = ArcadePadScript{};
    EXPECT_EQ(play({kArDecide, kArCancel, kArCancel}), 0);
}

// On a two-player car page with assist items each player chooses his assist level after the
// tyres: the chosen level's "yes" item shows, and each level goes with the race.
TEST_F(ArcadeScreenTest, OnTheTwoPlayerPageEachPlayerChoosesHisAssistLevel) {
    pagebuild::PageBinary binary, common;
    std::vector<pagebuild::LinkPage> links;
    std::string error;
    ASSERT_TRUE(pagebuild::parsePageScript(kDemoArcadePmb, &binary, &error)) << error;
    ASSERT_TRUE(pagebuild::parsePageScript(kDemoArcadeCommonPmb, &common, &error)) << error;
    ASSERT_TRUE(pagebuild::parseLinkScript(kDemoArcadeMbl, &links, &error)) << error;
    bool added = false;
    for (pagebuild::Page& page : binary.pages) {
        if (page.name != "ar/select_car_2p") continue;
        for (pagebuild::Layer& layer : page.layers) {
            if (layer.name != "hidden") continue;
            for (const char* half : {"", "_2p"}) {
                float x = half[0] ? 360 : 40;
                for (const char* name : {"assist_title", "assist_0_yes", "assist_0_no", "assist_1_yes", "assist_1_no",
                                         "assist_2_yes", "assist_2_no"}) {
                    layer.plain.push_back(arcadeItem(std::string(name) + half, x, 60, 60, 20));
                    x += 2;
                }
            }
            added = true;
        }
    }
    ASSERT_TRUE(added);
    arcadeFiles().clear();
    arcadeFiles()["menu/arcade.mbl"] = pagebuild::build(links);
    arcadeFiles()["menu/US/arcade1.pmb"] = pagebuild::build(common);
    arcadeFiles()["menu/US/arcade2.pmb"] = pagebuild::build(binary);
    GcfConfig demo;
    demo.sections = {kGcfCars, kGcfCourses, kGcfServices};
    demo.services = {{"initial", 10000}};
    demo.cars = {{"CLASS_A", "car_a1", "ARC_A1", 1, 0, 0}, {"CLASS_B", "car_b1", "", 1, 1, 0}};
    demo.courses = {{"SINGLE_RACE", "a", 1, 0, 0, 3000}, {"TWO_PLAYER", "a", 1, 0, 0, 3000}};
    SaveConfigScope demoConfig(demo);
    sources.config = demoConfig.config();
    status.options.setAssistMode(1);
    ArcadeTwoPadScript two;
    setMenuPadSource(&two);
    constexpr int kOne = 20, kTwo = 21;
    using P = ArcadeTwoPadScript::Press;
    two.presses = {P{kOne, kArUp}, P{kOne, kArUp}, P{kOne, kArUp}, P{kOne, kArUp}, P{kOne, kArDown}, P{kOne, kArDown},
                   P{kOne, kArDown}, P{kOne, kArDecide},  // the two-player battle
                   P{kOne, kArDecide},                     // the course
                   P{kOne, kArDown}, P{kOne, kArDecide},   // player 1: class B
                   P{kTwo, kArDown}, P{kTwo, kArDown}, P{kTwo, kArDecide},  // player 2: class A
                   P{kOne, kArDecide}, P{kTwo, kArDecide},  // the cars
                   P{kOne, kArDecide}, P{kTwo, kArDecide},  // the transmissions
                   P{kOne, kArDecide}, P{kTwo, kArDecide},  // the tyres
                   P{kOne, kArDown}, P{kOne, kArDecide},    // player 1: the next level, 2
                   P{kTwo, kArUp}, P{kTwo, kArDecide}};     // player 2: the one before, 0
    ArcadeControl control(&result, sources);
    EXPECT_EQ(control.run(), 1);
    setMenuPadSource(&pad);
    EXPECT_EQ(two.next, two.presses.size()) << "the script was not played to its end";
    EXPECT_EQ(result.raceType, 4);
    EXPECT_EQ(result.assist1, 2);
    EXPECT_EQ(result.assist2, 0);
    EXPECT_EQ(status.options.assistMode(), 2) << "player 1's level becomes the options'";
    for (const char* shown : {"assist_title", "assist_1_yes", "assist_2_yes", "assist_0_no", "assist_title_2p",
                              "assist_1_yes_2p", "assist_0_yes_2p", "assist_2_no_2p"})
        EXPECT_TRUE(two.assists.count(shown)) << shown;
    EXPECT_FALSE(two.assists.count("assist_0_yes")) << "player 1 never had level 0";
    EXPECT_FALSE(two.assists.count("assist_2_yes_2p")) << "player 2 never had level 2";
}

// The two-player page's steps of one player, as its table gives them.
TEST(ArcadeTwoPlayerSteps, DecisionsAndCancelsFollowTheTable) {
    const TwoPlayerStepRules plain{false, false, false}, assist{false, false, true}, dirt{false, true, false},
        pod{true, false, false};
    struct Row {
        int step;
        TwoPlayerStepRules rules;
        int decided, cancelled;
    } rows[] = {
        {2, plain, 3, 0},   {4, plain, 5, 1},   {4, pod, 5, 0},     {6, plain, 7, 3},   {6, dirt, 9, 3},
        {6, TwoPlayerStepRules{false, true, true}, 11, 3},        {8, plain, 9, 5},   {8, assist, 11, 5},
        {12, plain, 9, 7},  {12, dirt, 9, 5},   {9, plain, 9, 7},   {9, assist, 9, 11}, {9, dirt, 9, 5},
        {1, plain, 2, 1},   {3, plain, 4, 3},   {5, plain, 6, 5},   {7, plain, 8, 7},   {11, plain, 12, 11},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.step);
        EXPECT_EQ(twoPlayerDecided(r.step, r.rules), r.decided);
        EXPECT_EQ(twoPlayerCancelled(r.step, r.rules), r.cancelled);
    }
}
