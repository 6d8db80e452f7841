// Raw windows over a made-up page: a box holding a clipped view, a vertical list of four labels
// inside it and a check box; the windows made by class name from the link file's sub-links, the
// pad driving the list (with the scroll clamps) and the check box, and events bubbling up.
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "game/menu/framework/link_manager.h"
#include "game/menu/framework/page_layout.h"
#include "game/menu/screens/menu_control.h"
#include "game/menu/screens/raw_items.h"
#include "menu_fixture.h"

using namespace kzqx_menu;

namespace {

// A window that takes the events it is told to and keeps every event that reaches it.
struct Recorder : RawWindow {
    using RawWindow::RawWindow;
    const char* className() const override { return "TestRecorder"; }
    int onInput(RawWindow* source, int code, int) override {
        seen.push_back(code);
        sources.push_back(source);
        return code == takes ? 0 : 1;
    }
    void draw() override {
        ++draws;
        RawWindow::draw();
    }
    std::vector<int> seen;
    int draws = 0;
    std::vector<RawWindow*> sources;
    int takes = -1;
};
RawWindow* makeRecorder(const WindowContext& c) { return new Recorder(c); }
const RawWindowClass kRecorderClass{"TestRecorder", makeRecorder};

constexpr uint32_t kUp = 1, kDown = 2, kLeft = 4, kRight = 8, kDecide = 64;

pagebuild::Item at(const std::string& name, float left, float top, float w, float h) {
    // Page binaries keep the bottom edge measured upwards from the screen's bottom.
    return makeItem(name, left, 448 - top - h, w, h);
}

class RawWindowTest : public MenuTest {
public:
    void SetUp() override {
        MenuTest::SetUp();
        pagebuild::Link labels = makeLink("RawListV_songs", "", 4);
        for (const char* n : {"RawLabel_a", "RawLabel_b", "RawLabel_c", "RawLabel_d"})
            labels.subLinks.push_back(makeLink(n, "", 4));
        pagebuild::Link viewLink = makeLink("TestRecorder_view", "", 4);
        viewLink.subLinks = {labels};
        pagebuild::Link box = makeLink("box", "", 4);
        box.subLinks = {viewLink, makeLink("RawCheckBox_loop", "", 4), makeLink("box_focus", "", 4),
                        makeLink("unknown_thing", "", 4)};
        pagebuild::LinkPage page{"options", 1, 0, "", "", "", {box}};
        files()["menu/options.mbl"] = pagebuild::build(std::vector<pagebuild::LinkPage>{page});

        pagebuild::Page p;
        p.name = "options";
        p.root = {at("box", 100, 100, 300, 200), at("TestRecorder_view", 120, 120, 200, 60),
                  at("RawListV_songs", 120, 120, 200, 80), at("RawLabel_a", 120, 120, 200, 20),
                  at("RawLabel_b", 120, 140, 200, 20), at("RawLabel_c", 120, 160, 200, 20),
                  at("RawLabel_d", 120, 190, 200, 20), at("RawCheckBox_loop", 340, 120, 20, 20)};
        pagebuild::Item boxFocus = at("box_focus", 0, 0, 10, 10);
        p.root[0].hasText = true;
        p.root[0].text = "Options";
        p.root[0].textColour = 0x80102030u;
        p.layers = {{"defaultLayer", {}, {}},
                    {"hidden",
                     {boxFocus, at("label_focus", 0, 0, 5, 5), at("check_off", 0, 0, 11, 11),
                      at("check_on", 0, 0, 12, 12), at("check_off_focus", 0, 0, 13, 13),
                      at("check_on_focus", 0, 0, 14, 14)},
                     {}}};
        pagebuild::PageBinary binary;
        binary.pages = {p};
        files()["menu/US/options1.pmb"] = pagebuild::build(binary);
        ASSERT_TRUE(links.load("menu/options.mbl"));
        ASSERT_TRUE(links.setPage("options"));
        ASSERT_TRUE(layout.load("menu/US/options1.pmb"));
        ASSERT_TRUE(layout.selectPage("options", 0));

        WindowContext c{nullptr, &links, &layout, root, layout.findItemDeep("box"), {}};
        top = RawWindowClass::create("RawWindow", c);
        ASSERT_NE(top, nullptr);
        top->attachTo(root);
        // The box's own children, as a screen makes them from the box's link record.
        top->createChildren(links.findLinkDeep("box"), c);
        view = dynamic_cast<Recorder*>(top->findChild("view"));
        list = dynamic_cast<RawList*>(top->findChild("songs"));
        check = dynamic_cast<RawCheckBox*>(top->findChild("loop"));
        ASSERT_NE(view, nullptr);
        ASSERT_NE(list, nullptr);
        ASSERT_NE(check, nullptr);
        list->viewport = view;
        pad.bind(&script, 20);
        frame();  // a control reports no press on its first frame
    }
    void TearDown() override {
        setMenuPadSource(nullptr);
        layout.unload();
        links.unload();
        MenuTest::TearDown();
    }
    // One frame: the pad read, then the tree stepped (the root window dispatches the input).
    void frame(uint32_t held = 0) {
        script.script.push_back(held);
        pad.refresh();
        stepFields(1);
    }
    void press(uint32_t button) {
        frame(button);
        frame();
    }
    int selectedIndex() const { return list->indexOf(nullptr); }

    MenuPadScript script{0};
    MenuControl pad;
    LinkManager links;
    PageLayout layout;
    RawWindow* top = nullptr;
    Recorder* view = nullptr;
    RawList* list = nullptr;
    RawCheckBox* check = nullptr;
};

TEST_F(RawWindowTest, ClassesAreRegisteredAtLoadAndFoundByExactName) {
    for (const char* n : {"RawWindow", "RawListItem", "RawListItemFixed", "RawList", "RawListFixed", "RawListH",
                          "RawListHFixed", "RawListHPos", "RawListHSize", "RawListV", "RawListVFixed", "RawListVPos",
                          "RawListVSize", "RawLabel", "RawCheckBox", "RawScrollBar"}) {
        ASSERT_NE(RawWindowClass::find(n), nullptr) << n;
        WindowContext c{nullptr, &links, &layout, root, layout.findItemDeep("box"), {}};
        RawWindow* w = RawWindowClass::create(n, c);
        ASSERT_NE(w, nullptr) << n;
        EXPECT_STREQ(w->className(), n);
        delete w;
    }
    EXPECT_EQ(RawWindowClass::find("rawwindow"), nullptr);
    EXPECT_EQ(RawWindowClass::find("RawWindowX"), nullptr);
    WindowContext c{nullptr, &links, &layout, root, {}, {}};
    EXPECT_EQ(RawWindowClass::create("Nothing", c), nullptr);
}

TEST_F(RawWindowTest, TheListClassesDifferOnlyInAxisAndFlags) {
    struct Row {
        const char* name;
        int vertical, keepsPosition, keepsSize;
    } rows[] = {{"RawList", 1, 0, 0},      {"RawListFixed", 1, 0, 0}, {"RawListV", 1, 0, 0},
                {"RawListVFixed", 1, 1, 1}, {"RawListVPos", 1, 1, 0},  {"RawListVSize", 1, 0, 1},
                {"RawListH", 0, 0, 0},     {"RawListHFixed", 0, 1, 1}, {"RawListHPos", 0, 1, 0},
                {"RawListHSize", 0, 0, 1}};
    for (const Row& r : rows) {
        WindowContext c{nullptr, &links, &layout, root, layout.findItemDeep("box"), {}};
        auto* l = dynamic_cast<RawList*>(RawWindowClass::create(r.name, c));
        ASSERT_NE(l, nullptr) << r.name;
        EXPECT_EQ(l->vertical, r.vertical) << r.name;
        EXPECT_EQ(l->keepsPosition, r.keepsPosition) << r.name;
        EXPECT_EQ(l->keepsSize, r.keepsSize) << r.name;
        EXPECT_EQ(l->handDown, 0) << r.name;
        delete l;
    }
}

TEST_F(RawWindowTest, ChildrenComeFromTheSubLinksWithTheirClassesNamesAndPlaces) {
    EXPECT_STREQ(view->className(), "TestRecorder");
    EXPECT_STREQ(list->className(), "RawListV");
    EXPECT_STREQ(check->className(), "RawCheckBox");
    EXPECT_STREQ(list->name, "RawListV_songs");
    // The focus sub-link is a picture name, not a window; a name with no record makes nothing.
    EXPECT_STREQ(top->focusPicture, "box_focus");
    EXPECT_EQ(top->findItem("box_focus"), nullptr);
    EXPECT_EQ(top->findItem("unknown_thing"), nullptr);
    EXPECT_EQ(top->findItem("RawLabel_c"), list->entryAt(2));
    // A name without "_" has no second part, but is still found whole.
    EXPECT_FALSE(top->hasName("box"));
    EXPECT_EQ(list->count, 4);
    EXPECT_STREQ(list->entryAt(0)->className(), "RawLabel");
    EXPECT_STREQ(list->entryAt(0)->focusPicture, "label_focus");
    // Every window keeps its screen place, relative to its parent's edges.
    EXPECT_FLOAT_EQ(view->getLeft(), 20);
    EXPECT_FLOAT_EQ(view->getTop(), 20);
    EXPECT_FLOAT_EQ(list->absoluteTop(), 120);
    EXPECT_FLOAT_EQ(list->getTop(), 0);
    // Building does not lay the list out: the last label stays 10 below its place in the run.
    EXPECT_FLOAT_EQ(list->entryAt(3)->getTop(), 70);
    EXPECT_FLOAT_EQ(list->entryAt(3)->absoluteTop(), 190);
    EXPECT_TRUE(list->entryAt(1)->isWithin("TestRecorder"));
    EXPECT_FALSE(view->isWithin("RawListV"));
}

// A change of axis lays the entries out along the new one only when asked: from the start
// offset, each after the one before plus the spacing; the list takes the size of its entries' box,
// its own place kept.
TEST_F(RawWindowTest, AChangeOfAxisLaysTheEntriesOutAlongItWhenAsked) {
    list->startOffset = 3;
    list->spacing = 5;
    list->setVertical(0, false);
    EXPECT_EQ(list->vertical, 0);
    EXPECT_FLOAT_EQ(list->entryAt(3)->getTop(), 70);  // not laid out yet
    EXPECT_FLOAT_EQ(list->entryAt(3)->getLeft(), 0);
    struct Axis {
        int vertical;
        float places[4][2];  // each label's left and top in the list
        float width, height;
    };
    const Axis axes[] = {
        {0, {{3, 0}, {208, 0}, {413, 0}, {618, 0}}, 815, 20},  // labels 200 wide
        {1, {{0, 3}, {0, 28}, {0, 53}, {0, 78}}, 200, 95},     // and 20 high
    };
    for (const Axis& a : axes) {
        list->setVertical(a.vertical, true);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(list->entryAt(i)->getLeft(), a.places[i][0]) << a.vertical << " entry " << i;
            EXPECT_FLOAT_EQ(list->entryAt(i)->getTop(), a.places[i][1]) << a.vertical << " entry " << i;
        }
        EXPECT_FLOAT_EQ(list->width, a.width) << a.vertical;
        EXPECT_FLOAT_EQ(list->height, a.height) << a.vertical;
        EXPECT_FLOAT_EQ(list->absoluteLeft(), 120) << a.vertical;
        EXPECT_FLOAT_EQ(list->absoluteTop(), 120) << a.vertical;
    }
}

TEST_F(RawWindowTest, ThePadMovesTheSelectionAndTheListGlidesWithinItsViewport) {
    top->setHandler(&pad);
    ASSERT_EQ(selectedIndex(), 0);
    EXPECT_EQ(list->entryAt(0)->handler, &pad);
    EXPECT_EQ(list->entryAt(1)->handler, nullptr);
    // Rows: the press, the selection after it, the sound, the list's top after the glide.
    struct Step {
        uint32_t button;
        int selected;
        int sound;
        float top;
    } steps[] = {
        {kUp, 0, 4, 0},      // at the first entry without wrap: stays, taken
        {kDown, 1, 3, 0},    {kDown, 2, 3, 0},
        {kDown, 3, 3, -20},  // the last entry falls below the 60-pixel view: up by 20
        {kDown, 3, 4, -20},  {kUp, 2, 3, -20}, {kUp, 1, 3, -20},
        {kUp, 0, 3, 0},      // back at the top, never further in than the view's edge
    };
    for (const Step& s : steps) {
        sound.effects.clear();
        press(s.button);
        for (int i = 0; i < 4; ++i) frame();
        EXPECT_EQ(selectedIndex(), s.selected);
        EXPECT_EQ(sound.effects, std::vector<int>{s.sound});
        EXPECT_FLOAT_EQ(list->getTop(), s.top);
        EXPECT_EQ(list->entryAt(s.selected)->handler, &pad);
        EXPECT_EQ(list->entryAt(s.selected)->focusState, 1);
    }
    for (int i = 1; i < 4; ++i) EXPECT_EQ(list->entryAt(i)->focusState, 0);
}

TEST_F(RawWindowTest, AGlideTakesFourFramesOfAQuarterEach) {
    top->setHandler(&pad);
    list->selectIndex(2);
    frame(kDown);  // the window updates after its root has read the pad: a first quarter at once
    EXPECT_FLOAT_EQ(list->getTop(), -5);
    frame();
    EXPECT_FLOAT_EQ(list->getTop(), -10);
    frame();
    frame();
    EXPECT_FLOAT_EQ(list->getTop(), -20);
    EXPECT_EQ(list->scroll->idle, 1);
    frame();
    EXPECT_FLOAT_EQ(list->getTop(), -20);
}

TEST_F(RawWindowTest, MarginsCentringAndLimitsShapeTheScroll) {
    top->setHandler(&pad);
    struct Case {
        int centre;
        float forwardMargin, trailingLimit;
        int from;
        float top;
    } cases[] = {
        {0, 0, 0, 1, 0},     // to entry 2: still inside the view
        {0, 20, 0, 1, -20},  // a forward margin of one entry scrolls early
        {0, 40, 0, 1, -20},  // but never past the list's end
        {0, 40, 30, 1, -40}, // unless a trailing limit lets it go further
        {1, 0, 0, 0, 0},     // centring: entry 1 is already in the middle of the view
        {1, 0, 0, 1, -20},   // entry 2 brought to the middle
    };
    for (const Case& k : cases) {
        list->setTop(0);
        list->selectIndex(k.from);
        list->centre = k.centre;
        list->forwardMargin = k.forwardMargin;
        list->trailingLimit = k.trailingLimit;
        press(kDown);
        for (int i = 0; i < 4; ++i) frame();
        EXPECT_FLOAT_EQ(list->getTop(), k.top) << k.forwardMargin << " " << k.trailingLimit << " " << k.centre;
    }
}

TEST_F(RawWindowTest, WrapSelectsTheOtherEndAndScrollsForwards) {
    top->setHandler(&pad);
    list->wrap = 1;
    press(kUp);
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_EQ(selectedIndex(), 3);
    EXPECT_EQ(sound.effects.back(), 3);
    EXPECT_FLOAT_EQ(list->getTop(), -20);
}

TEST_F(RawWindowTest, DirectionsAcrossTheListAndOtherEventsBubbleToTheParents) {
    top->setHandler(&pad);
    sound.effects.clear();
    press(kLeft);
    press(kRight);
    // Each reaches the view three times: sent by the selected label, by the list and by the view
    // itself, every one of which reads the pad.
    EXPECT_EQ(view->seen, std::vector<int>({kEventLeft, kEventLeft, kEventLeft, kEventRight, kEventRight, kEventRight}));
    ASSERT_EQ(view->sources.size(), 6u);
    EXPECT_EQ(view->sources[0], list->entryAt(0));
    EXPECT_EQ(view->sources[1], list);
    EXPECT_EQ(view->sources[2], view);
    EXPECT_TRUE(sound.effects.empty());
    EXPECT_EQ(selectedIndex(), 0);
}

TEST_F(RawWindowTest, AHiddenWindowOrOneUnderAHiddenWindowIgnoresThePad) {
    top->setHandler(&pad);
    view->setVisible(0);
    EXPECT_FALSE(list->isShown());
    press(kDown);
    EXPECT_EQ(selectedIndex(), 0);
    EXPECT_TRUE(view->seen.empty());
    view->setVisible(1);
    press(kDown);
    EXPECT_EQ(selectedIndex(), 1);
}

// The screen's sorted drawing leaves out a hidden window, and shows it again once shown.
TEST_F(RawWindowTest, AHiddenWindowIsNotDrawn) {
    struct Case {
        int shown, draws;
    } cases[] = {{1, 1}, {0, 0}, {1, 1}};
    for (const Case& c : cases) {
        view->setVisible(c.shown);
        view->draws = 0;
        root->drawChildren();
        EXPECT_EQ(view->draws, c.draws) << c.shown;
    }
    // Under a hidden parent the window is left out with it.
    top->setVisible(0);
    view->draws = 0;
    root->drawChildren();
    EXPECT_EQ(view->draws, 0);
}

TEST_F(RawWindowTest, TheCheckBoxTogglesOnDecideAndTellsItsParents) {
    // The box's look: off, then by focus and state; its size and place stay.
    EXPECT_EQ(check->record.name(), std::string("check_off"));
    EXPECT_FLOAT_EQ(check->width, 20);
    const float place = check->absoluteX();
    check->setHandler(&pad);
    EXPECT_EQ(check->record.name(), std::string("check_off_focus"));
    view->takes = -1;
    press(kDecide);
    EXPECT_EQ(check->checked, 1);
    EXPECT_EQ(check->record.name(), std::string("check_on_focus"));
    EXPECT_FLOAT_EQ(check->width, 20);
    EXPECT_FLOAT_EQ(check->absoluteX(), place);
    check->setFocus(0);
    EXPECT_EQ(check->record.name(), std::string("check_on"));
    press(kDecide);
    EXPECT_EQ(check->checked, 0);
    EXPECT_EQ(check->record.name(), std::string("check_off"));
    // Hidden: decide does nothing and the input is not taken.
    check->setVisible(0);
    EXPECT_EQ(check->onPad(&pad), 1);
    press(kDecide);
    EXPECT_EQ(check->checked, 0);
}

TEST_F(RawWindowTest, ToggleEventsGoUpThroughEveryWindowUntilOneTakesThem) {
    // A box inside the view: its toggle passes the view on its way up.
    WindowContext c{nullptr, &links, &layout, root, layout.findItemDeep("RawCheckBox_loop"), {}};
    auto* inner = dynamic_cast<RawCheckBox*>(view->addChild("RawCheckBox", nullptr, c));
    ASSERT_NE(inner, nullptr);
    inner->setHandler(&pad);
    view->takes = kEventToggle;
    press(kDecide);
    EXPECT_EQ(inner->checked, 1);
    ASSERT_FALSE(view->seen.empty());
    EXPECT_EQ(view->seen.back(), kEventToggle);
    EXPECT_EQ(view->sources.back(), inner);
    EXPECT_EQ(view->arrivedFrom, inner);
}

TEST_F(RawWindowTest, ACheckBoxWithoutItsPicturesKeepsItsLook) {
    pagebuild::Page p;
    p.name = "options";
    p.root = {at("box", 100, 100, 300, 200)};
    p.layers = {{"defaultLayer", {}, {}}};
    pagebuild::PageBinary binary;
    binary.pages = {p};
    files()["menu/US/bare.pmb"] = pagebuild::build(binary);
    PageLayout bare;
    ASSERT_TRUE(bare.load("menu/US/bare.pmb"));
    ASSERT_TRUE(bare.selectPage("options", 0));
    WindowContext c{nullptr, &links, &bare, root, bare.findItemDeep("box"), {}};
    RawCheckBox box(c);
    box.toggle();
    EXPECT_EQ(box.checked, 1);
    EXPECT_EQ(box.record.name(), std::string("box"));
    EXPECT_FLOAT_EQ(box.width, 300);
    bare.unload();
}

TEST_F(RawWindowTest, FocusWithoutAPictureDoublesTheColoursAndPutsThemBack) {
    WindowContext c{nullptr, &links, &layout, root, layout.findItemDeep("box"), {}};
    RawWindow plain(c);
    const float before = plain.corners[0][0];
    plain.setFocus(1);
    EXPECT_FLOAT_EQ(plain.corners[0][0], before * 2);
    EXPECT_FLOAT_EQ(plain.corners[0][3], before);
    // The text's colour doubles too (alpha kept): 0x30, 0x20, 0x10 become 0x60, 0x40, 0x20.
    EXPECT_NEAR(double(plain.textColour & 0xFF), 0x60, 1);
    EXPECT_NEAR(double((plain.textColour >> 8) & 0xFF), 0x40, 1);
    EXPECT_NEAR(double((plain.textColour >> 16) & 0xFF), 0x20, 1);
    EXPECT_EQ(plain.textColour >> 24, 0x80u);
    plain.highlight = 0.5f;
    plain.setFocus(0);
    EXPECT_FLOAT_EQ(plain.corners[0][0], before);
    EXPECT_EQ(plain.textColour, 0u);
    EXPECT_EQ(plain.highlight, 0);
    // With a focus picture only the look changes.
    plain.focusPicture = "label_focus";
    plain.setFocus(1);
    EXPECT_EQ(plain.record.name(), std::string("label_focus"));
    EXPECT_FLOAT_EQ(plain.corners[0][0], before);
    EXPECT_FLOAT_EQ(plain.width, 300);
}

TEST_F(RawWindowTest, ALabelsFirstArgumentNamesItsFocusPicture) {
    WindowContext c{nullptr, &links, &layout, root, layout.findItemDeep("RawLabel_a"),
                    {reinterpret_cast<intptr_t>("check_on"), 0, 0, 0}};
    RawLabel label(c);
    EXPECT_STREQ(label.focusPicture, "check_on");
    label.setFocus(1);
    EXPECT_EQ(label.record.name(), std::string("check_on"));
    EXPECT_FLOAT_EQ(label.width, 200);
}

TEST_F(RawWindowTest, InsertRemoveAndIndexAtTheEnds) {
    EXPECT_EQ(list->entryAt(-1), list->selected);
    EXPECT_EQ(list->entryAt(4), nullptr);
    RawListItem* last = list->entryAt(3);
    list->selectIndex(3);
    list->remove(last, true);
    EXPECT_EQ(list->count, 3);
    EXPECT_EQ(list->selected, list->entryAt(2));
    EXPECT_EQ(list->indexOf(last), -1);
    // Laid out again: three entries of 20 make the list 60 high, its top edge kept.
    EXPECT_FLOAT_EQ(list->height, 60);
    EXPECT_FLOAT_EQ(list->absoluteTop(), 120);
    list->insert(last, 99, true);
    EXPECT_EQ(list->entryAt(3), last);
    EXPECT_FLOAT_EQ(last->absoluteTop(), 180);
    EXPECT_FLOAT_EQ(list->height, 80);
    // An empty list answers the pad with sound 4 and takes it.
    for (int i = 3; i >= 0; --i) list->remove(list->entryAt(i), false);
    EXPECT_EQ(list->selectPrev(), 0);
    EXPECT_EQ(list->selectNext(), 0);
    sound.effects.clear();
    EXPECT_EQ(list->sendEvent(kEventDown, 0), 0);
    EXPECT_EQ(sound.effects, std::vector<int>{4});
}

TEST_F(RawWindowTest, AListThatKeepsItsSizeOrAnEntryThatKeepsItsPlace) {
    list->spacing = 5;
    list->entryAt(1)->keepsPosition = 1;
    list->entryAt(1)->setTop(100);
    list->layout();
    EXPECT_FLOAT_EQ(list->entryAt(1)->getTop(), 100);
    EXPECT_FLOAT_EQ(list->entryAt(2)->getTop(), 125);  // after the kept entry and the spacing
    EXPECT_FLOAT_EQ(list->height, 170);
    list->keepsSize = 1;
    list->spacing = 0;
    list->layout();
    EXPECT_FLOAT_EQ(list->height, 170);
}

TEST_F(RawWindowTest, SetWidthKeepsTheLeftEdgeAndTheChildrensScreenPlaces) {
    const float childX = list->absoluteX(), left = view->absoluteLeft();
    view->setWidth(400);
    EXPECT_FLOAT_EQ(view->absoluteLeft(), left);
    EXPECT_FLOAT_EQ(list->absoluteX(), childX);
    view->setHeight(10);
    EXPECT_FLOAT_EQ(list->absoluteTop(), 120);
}

TEST_F(RawWindowTest, AGridKeepsTheColumnWhenMovingBetweenRows) {
    WindowContext c{nullptr, &links, &layout, root, layout.findItemDeep("RawLabel_a"), {}};
    auto* grid = dynamic_cast<RawList*>(top->addChild("RawListV", nullptr, c));
    ASSERT_NE(grid, nullptr);
    RawList* rows[2];
    for (RawList*& row : rows) {
        row = dynamic_cast<RawList*>(grid->addChild("RawListH", nullptr, c));
        for (int i = 0; i < 3; ++i) row->addChild("RawListItem", nullptr, c);
        row->layout();
    }
    grid->layout();
    EXPECT_EQ(grid->count, 2);
    grid->setHandler(&pad);
    rows[0]->selectIndex(2);
    EXPECT_EQ(grid->sendEvent(kEventDown, 0), 0);
    EXPECT_EQ(grid->selected, rows[1]);
    EXPECT_EQ(rows[1]->indexOf(nullptr), 2);
    EXPECT_EQ(rows[1]->entryAt(2)->handler, &pad);
    EXPECT_EQ(rows[0]->entryAt(2)->handler, nullptr);
}

}  // namespace

// The game reads the pads and steps the windows on its ticks, a field at a time as the schedule
// gives them ('R' a reading, 'S' a step of the tree, nothing: a field without a tick), while the
// screen's loop takes the menu pad a frame at a time: however the two fall, every press reaches
// the windows once. The schedules that drift have the loop's read fall after the game's step in
// one field and between its reading and its step in another (two of the loop's frames without a
// step between them), or two steps in one of the loop's frames.
namespace {

struct TickedPad : PadSource {
    std::vector<uint32_t> heldByReading;
    uint32_t reading = 1;
    PadFrame read(int channel) override {
        PadFrame f{true};
        f.reading = reading;
        if (channel == 20 && reading < heldByReading.size()) f.held = heldByReading[reading];
        return f;
    }
};

struct GameTicks {
    static GameTicks*& current() {
        static GameTicks* g = nullptr;
        return g;
    }
    static void field(int n) {
        for (int i = 0; i < n; ++i) current()->step();
    }
    void step() {
        const std::string& actions = schedule[fields++ % schedule.size()];
        for (char a : actions) {
            if (a == 'R') ++pad->reading;
            else if (tree) tree->update();
        }
    }
    std::vector<std::string> schedule;
    TickedPad* pad = nullptr;
    RootObject* tree = nullptr;
    size_t fields = 0;
};

}  // namespace

TEST_F(RawWindowTest, EveryPressReachesTheWindowsOnceHoweverTheTicksFall) {
    struct Case {
        const char* what;
        std::vector<std::string> schedule;
    } cases[] = {
        {"a reading and a step each field", {"RS"}},
        {"the loop reading between the game's reading and its step", {"R", "SR", "SR", "S"}},
        {"the loop's read drifting against the game's ticks", {"RS", "RS", "R", "SR", "S", "RS", "R", "S"}},
        {"fields without a tick", {"RS", "", "RS", "", ""}},
        {"two ticks in a field", {"RSRS", "RS"}},
        {"two steps to a reading", {"RSS", "SRS", "R", "SSR", "S"}},
    };
    constexpr int kPresses = 6;
    // The presses start at each reading of the schedules' turns.
    for (int run = 0; run < int(std::size(cases)) * 8; ++run) {
        const Case& c = cases[run / 8];
        const int lead = run % 8;
        TickedPad ticked;
        ticked.heldByReading.assign(size_t(2 + lead), 0u);
        // Each press held for two readings, with four quiet readings before it.
        for (int p = 0; p < kPresses; ++p)
            for (uint32_t held : {0u, 0u, 0u, 0u, kDecide, kDecide}) ticked.heldByReading.push_back(held);
        GameTicks game;
        game.schedule = c.schedule;
        game.pad = &ticked;
        game.tree = root;
        GameTicks::current() = &game;
        setFieldWaiter(GameTicks::field);
        ControlBase control;
        control.attachPads(&ticked);
        control.runFrame();
        top->setHandler(&control.menu);
        view->seen.clear();
        // The view takes decide: the windows after it in the dispatch do not see the press.
        view->takes = kEventDecide;
        for (int frame = 0; frame < 400 && ticked.reading < ticked.heldByReading.size() + 4; ++frame)
            control.runFrame();
        EXPECT_EQ(view->seen, std::vector<int>(kPresses, kEventDecide))
            << c.what << ", the first press at reading " << lead + 6;
        top->setHandler(nullptr);
        control.detachPads();
        setFieldWaiter(stepFields);
        GameTicks::current() = nullptr;
    }
}
