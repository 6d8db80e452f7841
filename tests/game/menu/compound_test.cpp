// The button kinds built by item-name prefix: sliders (steps, refusals, single values, the
// gauge markers), multi buttons (decide goes to the inner list), free buttons (the column kept
// across rows) and concurrent buttons (an inner list beside the outer one).
#include <list>
#include <string>
#include <vector>

#include "game/menu/framework/compound_button.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/page_layout.h"
#include "game/menu/framework/page_manager.h"
#include "menu_fixture.h"

using namespace kzqx_menu;

namespace {

struct SliderCalls {
    std::vector<std::pair<int, int>> calls;  // (value, set)
    bool accept = true;
};
SliderCalls g_sliderCalls;

int sliderHeard(void*, int value, int set) {
    g_sliderCalls.calls.push_back({value, set});
    return g_sliderCalls.accept;
}
void describeWide(SliderDescription* d, void*) { *d = {0, 5, 2, 1, sliderHeard, 0, 0, 0}; }
void describeSingle(SliderDescription* d, void*) { *d = {3, 4, 3, 1, sliderHeard, 0, 0, 0}; }
void describeMode1(SliderDescription* d, void*) { *d = {0, 5, 2, 1, sliderHeard, 1, 0, 0}; }
const SliderRow kSliderRows[] = {{"slider_mode1", describeMode1}, {"slider_single", describeSingle},
                                 {"slider_wide", describeWide}};

std::vector<int> g_choicesSeen;
void choiceHeard(void*, int index) { g_choicesSeen.push_back(index); }
void describeChoice(ChoiceDescription* d, void*) { *d = {choiceHeard, 1}; }
const ChoiceRow kChoiceRows[] = {{"multi_colour", describeChoice}};

std::vector<std::string> g_compoundDecided;
int compoundDecided(void*, LinkRecord link, int, ButtonList*, bool) {
    g_compoundDecided.push_back(link.itemName());
    return 1;
}

MenuPad padOf(const std::string& key) {
    MenuPad p;
    p.up = key == "up";
    p.down = key == "down";
    p.left = key == "left";
    p.right = key == "right";
    p.decide = key == "decide";
    p.pageBack = key == "back";
    p.pageForward = key == "forward";
    return p;
}

class CompoundTest : public MenuTest {
public:
    void SetUp() override {
        MenuTest::SetUp();
        g_sliderCalls = {};
        g_choicesSeen.clear();
        g_compoundDecided.clear();
        pagebuild::Page page;
        page.name = "p";
        // Sliders and rows 100 x 20; the inner choices 40 x 20.
        for (const char* name : {"slider_wide", "slider_single", "slider_mode1", "slider_unknown", "multi_colour",
                                 "free_a", "free_b", "concurrent_x", "plain"})
            page.root.push_back(makeItem(name, 100, 300, 100, 20, 1));
        for (const char* name : {"a0", "a1", "a2", "b0", "b1", "b2", "c0", "c1", "c2"})
            page.root.push_back(makeItem(name, 0, 0, 40, 20, 1));
        page.layers = {{"defaultLayer", {}, {}},
                       {"hidden",
                        {makeItem("pinch", 0, 0, 10, 10, 1), makeItem("pinch_prev", 0, 0, 10, 10, 1),
                         makeItem("pinch_fix", 0, 0, 6, 10, 1)},
                        {}}};
        pagebuild::PageBinary bin;
        bin.pages = {page};
        files()["menu/US/c1.pmb"] = pagebuild::build(bin);
        ASSERT_TRUE(layout_.load("menu/US/c1.pmb"));
        ASSERT_TRUE(layout_.selectPage("p", 0));
        layout_.setSliderTable(kSliderRows, 3, nullptr);
        layout_.setChoiceTable(kChoiceRows, 1, nullptr);
    }
    // A compound link: kind 4 with an inner list laid out horizontally (bit 4).
    static pagebuild::Link row(const std::string& name, std::vector<std::string> subs) {
        pagebuild::Link l = makeLink(name, "", 4 | 0x10);
        for (const std::string& s : subs) l.subLinks.push_back(makeLink(s, "", 0));
        return l;
    }
    // A vertical list over the links (scrolling: the rows' inner lists scroll too).
    ButtonList* list(std::vector<pagebuild::Link> links, int scrolling = 0) {
        pagebuild::LinkPage page{"p", 1, 0, "", "", "", links};
        linkBytes_.push_back(pagebuild::build(std::vector<pagebuild::LinkPage>{page}));
        linkFiles_.emplace_back();
        LinkFile& f = linkFiles_.back();
        EXPECT_TRUE(f.open(linkBytes_.back().data(), uint32_t(linkBytes_.back().size()), "compound"));
        auto* l = new ButtonList(0, 0, &layout_, 320, 224, 200, 400, 4, f.findPage("p"), scrolling, 0);
        l->attachTo(root);
        l->setDecideHandler(compoundDecided, nullptr);
        l->setShownAll(1);
        return l;
    }
    PageLayout layout_;
    std::vector<std::vector<uint8_t>> linkBytes_;
    std::list<LinkFile> linkFiles_;
};

TEST_F(CompoundTest, ASliderStepsWithinItsRangeAndHearsItsScreen) {
    struct Case {
        const char* slider;
        bool accept;
        std::vector<std::string> keys;
        int value;
        std::vector<int> sounds;
        std::vector<std::pair<int, int>> calls;
    } cases[] = {
        {"slider_wide", true, {"right"}, 3, {8}, {{3, 0}}},
        {"slider_wide", true, {"left", "left", "left"}, 0, {8, 8, 4}, {{1, 0}, {0, 0}}},
        {"slider_wide", true, {"forward"}, 4, {8}, {{4, 0}}},
        {"slider_wide", true, {"forward", "right"}, 4, {8, 4}, {{4, 0}}},
        {"slider_wide", false, {"right", "right"}, 2, {4, 4}, {{3, 0}, {2, 0}, {3, 0}, {2, 0}}},
        {"slider_wide", true, {"decide"}, 2, {}, {}},  // the slider keeps the pad; decide does nothing
        {"slider_single", true, {"right", "left"}, 3, {4, 4}, {}},
        {"slider_mode1", true, {"right"}, 3, {8}, {{3, 0}}},
    };
    for (const Case& c : cases) {
        ButtonList* l = list({makeLink(c.slider, "", 0)});
        ASSERT_EQ(l->count(), 1);
        auto* s = dynamic_cast<Slider*>(l->button(0));
        ASSERT_NE(s, nullptr) << c.slider;
        g_sliderCalls = {};
        g_sliderCalls.accept = c.accept;
        sound.effects.clear();
        g_compoundDecided.clear();
        for (const std::string& k : c.keys) l->onPad(padOf(k));
        EXPECT_EQ(s->range.value, c.value) << c.slider << " " << c.keys.size();
        EXPECT_EQ(sound.effects, c.sounds) << c.slider << " " << c.keys.size();
        EXPECT_EQ(g_sliderCalls.calls, c.calls) << c.slider << " " << c.keys.size();
        EXPECT_TRUE(g_compoundDecided.empty());
        // Asked for its value, the slider goes back to the value its description began with.
        const int initial = std::string(c.slider) == "slider_single" ? 3 : 2;
        EXPECT_EQ(s->value(), initial) << c.slider << " " << c.keys.size();
        EXPECT_EQ(s->range.value, initial);
    }
    // Mode 1 lets decide through to the list; a slider with no description is a plain button.
    ButtonList* l = list({makeLink("slider_mode1", "", 0), makeLink("slider_unknown", "", 0)});
    l->onPad(padOf("decide"));
    EXPECT_EQ(g_compoundDecided, std::vector<std::string>{"slider_mode1"});
    EXPECT_EQ(dynamic_cast<Slider*>(l->button(1)), nullptr);
    EXPECT_EQ(l->button(1)->value(), 0);
    // Up and down still move the outer focus.
    l->onPad(padOf("down"));
    EXPECT_EQ(l->focusIndex(), 1);
}

TEST_F(CompoundTest, ASingleValueSliderIgnoresChangesAndShowsItsFixedMarker) {
    ButtonList* l = list({makeLink("slider_single", "", 0), makeLink("slider_wide", "", 0)});
    auto* single = dynamic_cast<Slider*>(l->button(0));
    auto* wide = dynamic_cast<Slider*>(l->button(1));
    single->setRange(0, 10, 0, 10);
    single->setValue(7);
    EXPECT_EQ(single->range.value, 3);
    EXPECT_TRUE(g_sliderCalls.calls.empty());
    wide->setValue(4);
    EXPECT_EQ(wide->range.value, 4);
    EXPECT_EQ(g_sliderCalls.calls, (std::vector<std::pair<int, int>>{{4, 1}}));
    // Markers on the gauge: centre x 150, width 100, span 5, marker 10: (100 - 10) / 4 x a + 105.
    int drawn[3] = {};
    static int* s_drawn;
    s_drawn = drawn;
    for (int k = 0; k < 3; ++k) {
        Item* m = k == 0 ? wide->pinch : (k == 1 ? wide->pinchPrevious : single->pinchFixed);
        m->drawFunction = k == 0 ? +[](Drawable*) { ++s_drawn[0]; }
                                 : (k == 1 ? +[](Drawable*) { ++s_drawn[1]; } : +[](Drawable*) { ++s_drawn[2]; });
    }
    wide->draw();
    single->draw();
    EXPECT_FLOAT_EQ(wide->pinch->x.position, 22.5f * 4 + 105);
    EXPECT_FLOAT_EQ(wide->pinchPrevious->x.position, 22.5f * 2 + 105);  // the value it had
    EXPECT_FLOAT_EQ(single->pinchFixed->x.position, 150);  // one value: the gauge's centre
    EXPECT_EQ(drawn[0], 1);
    EXPECT_EQ(drawn[1], 1);
    EXPECT_EQ(drawn[2], 1);
    Slider::hidePrevious = 1;
    wide->draw();
    EXPECT_EQ(drawn[1], 1);
    Slider::hidePrevious = 0;
}

TEST_F(CompoundTest, AMultiButtonPassesDecideToItsChoicesAndTheOuterListDoesNotAct) {
    ButtonList* l = list({row("multi_colour", {"a0", "a1", "a2"}), makeLink("plain", "next", 0)});
    auto* m = dynamic_cast<MultiButton*>(l->button(0));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->inner->focusIndex(), 1);  // the first choice of its description
    l->onPad(padOf("right"));
    EXPECT_EQ(m->inner->focusIndex(), 2);
    l->onPad(padOf("decide"));
    EXPECT_EQ(g_choicesSeen, (std::vector<int>{1, 2}));
    EXPECT_EQ(g_compoundDecided, std::vector<std::string>{"a2"});
    EXPECT_EQ(l->focusIndex(), 0);
}

// Deciding inside a compound button decides its inner list's focused button; a plain button has
// no inner list and decides nothing.
TEST_F(CompoundTest, DecidingInsideACompoundButtonDecidesItsInnerFocus) {
    struct Case {
        const char* name;
        std::vector<std::string> decided;
    } cases[] = {{"multi_colour", {"a1"}}, {"concurrent_x", {"a0"}}, {"free_a", {"a0"}}, {"plain", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_compoundDecided.clear();
        g_choicesSeen.clear();
        pagebuild::Link link = std::string(c.name) == "plain" ? makeLink("plain", "", 0) : row(c.name, {"a0", "a1", "a2"});
        ButtonList* l = list({link});
        l->button(0)->decideInner();
        EXPECT_EQ(g_compoundDecided, c.decided);
        EXPECT_TRUE(g_choicesSeen.empty()) << "the choice is not moved";
        l->terminate();
        root->update();
    }
}

TEST_F(CompoundTest, FreeRowsKeepTheColumnOnceThePlayerMovedAlongARow) {
    struct Case {
        std::vector<std::string> first, second;
        std::vector<std::string> keys;  // pressed in the first row
        int secondFocus;
    } cases[] = {
        {{"a0", "a1", "a2"}, {"b0", "b1", "b2"}, {"right", "right"}, 2},
        {{"a0", "a1", "a2"}, {"b0", "b1"}, {"right", "right"}, 1},  // past its end: its last
        {{"a0", "a1", "a2"}, {"b0", "b1", "b2"}, {}, 0},
        {{"a0", "a1"}, {"b0", "b1", "b2"}, {}, -1},  // a shorter row: the second keeps its own
    };
    for (const Case& c : cases) {
        // The shared carry as a new program has it (a screen's earlier rows would leave theirs).
        FreeButton::moved = 0;
        FreeButton::carriedCount = 0;
        FreeButton::carriedPosition = 0;
        ButtonList* l = list({row("free_a", c.first), row("free_b", c.second)}, 1);
        auto* a = dynamic_cast<FreeButton*>(l->button(0));
        auto* b = dynamic_cast<FreeButton*>(l->button(1));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->inner->noFocus);
        const int own = 1;
        b->inner->focus.set(own);
        for (const std::string& k : c.keys) {
            l->onPad(padOf(k));
            root->update();
        }
        root->update();
        l->onPad(padOf("down"));
        EXPECT_EQ(l->focusIndex(), 1);
        EXPECT_TRUE(a->inner->noFocus);
        EXPECT_FALSE(b->inner->noFocus);
        EXPECT_EQ(b->inner->focusIndex(), c.secondFocus < 0 ? own : c.secondFocus) << c.keys.size();
        l->terminate();
        root->update();
    }
}

TEST_F(CompoundTest, AConcurrentListTakesThePadBesideTheOuterList) {
    ButtonList* l = list({makeLink("plain", "next", 0), row("concurrent_x", {"c0", "c1", "c2"}), makeLink("free_a", "", 0)});
    auto* c = dynamic_cast<ConcurrentButton*>(l->button(1));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(l->concurrent, c);
    l->onPad(padOf("right"));
    EXPECT_EQ(c->inner->focusIndex(), 1);
    EXPECT_EQ(l->focusIndex(), 0);
    // The outer focus passes over the concurrent button.
    l->onPad(padOf("down"));
    EXPECT_EQ(l->focusIndex(), 2);
    l->onPad(padOf("decide"));  // both lists hear it: the inner one first
    EXPECT_EQ(g_compoundDecided, (std::vector<std::string>{"c1", "free_a"}));
}

TEST_F(CompoundTest, ArrowsShowWhileTheListHasAButtonInTheirDirection) {
    struct Case {
        int wrap, focus;
        bool next, previous;
    } cases[] = {{0, 0, true, false}, {0, 1, true, true}, {0, 2, false, true}, {1, 0, true, true}, {1, 2, true, true}};
    for (const Case& c : cases) {
        ButtonList* l = list({makeLink("plain", "", 0), makeLink("a0", "", 0), makeLink("a1", "", 0)});
        l->wrap = c.wrap;
        l->setFocus(c.focus);
        Arrow next(layout_.findRootItem("b0"), &layout_, 0, l), previous(layout_.findRootItem("b1"), &layout_, 1, l);
        next.update();
        previous.update();
        EXPECT_EQ(next.enabled != 0, c.next) << c.wrap << c.focus;
        EXPECT_EQ(previous.enabled != 0, c.previous) << c.wrap << c.focus;
    }
}

TEST_F(CompoundTest, SmallItemsTimersAndPulses) {
    // A sound after 2 frames plays on the third step.
    playSeAfter(root, 6, 2);
    for (int frame = 1; frame <= 3; ++frame) {
        root->update();
        EXPECT_EQ(sound.effects.size(), frame == 3 ? 1u : 0u) << frame;
    }
    EXPECT_EQ(sound.effects, std::vector<int>{6});
    // A pulsing item: alpha rises by 10 a second for 0.1 s, then falls by 2.5 a second.
    auto* pulse = static_cast<Item*>(makePulsingItem(nullptr, &layout_, root, layout_.findRootItem("plain"), nullptr));
    pulse->setColour(1, 1, 1, 0);
    pulse->attachTo(root);
    root->update();
    EXPECT_NEAR(pulse->corners[0][3], 10.0f / 60, 1e-5);
    for (int i = 0; i < 7; ++i) root->update();
    EXPECT_LT(pulse->corners[0][3], 1.0f);
    // An item of the hidden layer by name, centred on a rectangle record.
    Item marker("pinch", &layout_, layout_.findRootItem("plain"));
    EXPECT_FLOAT_EQ(marker.width, 10);
    EXPECT_FLOAT_EQ(marker.x.position, 150);
    EXPECT_FLOAT_EQ(marker.y.position, 448 - 310);
    Item none("no such item", &layout_);
    EXPECT_FALSE(none.record);
}

TEST_F(CompoundTest, AButtonWhollyOutsideTheViewDrawsNothing) {
    ButtonList* l = list({makeLink("plain", "", 0)});
    Button* b = l->button(0);
    int draws = 0;
    static int* s_draws;
    s_draws = &draws;
    b->drawFunction = [](Drawable*) { ++*s_draws; };
    struct Case {
        float x, y;
        bool drawn;
    } cases[] = {{150, 138, true}, {700, 138, false}, {689, 138, true}, {150, -11, false}, {150, 457, true}};
    for (const Case& c : cases) {
        draws = 0;
        b->x.position = c.x;
        b->y.position = c.y;
        b->draw();
        EXPECT_EQ(draws > 0, c.drawn) << c.x << " " << c.y;
    }
}

TEST_F(CompoundTest, AScrollingListShowsOnlyTheButtonsInsideItsBox) {
    pagebuild::LinkPage page{"p", 1, 0, "", "", "", {makeLink("a0", "", 0), makeLink("a1", "", 0), makeLink("a2", "", 0)}};
    std::vector<uint8_t> bytes = pagebuild::build(std::vector<pagebuild::LinkPage>{page});
    LinkFile f;
    ASSERT_TRUE(f.open(bytes.data(), uint32_t(bytes.size()), "scrolling"));
    // A box 40 high at y 224 over buttons 20 high with gaps of 4: at focus 0 they start at the
    // box's top edge (204), so the third (252..272) lies wholly below it.
    auto* l = new ButtonList(0, 0, &layout_, 320, 224, 100, 40, 4, f.findPage("p"), 1, 0);
    l->attachTo(root);
    l->setShownAll(1);
    l->resetScroll();
    static int s_seen[3];
    for (int i = 0; i < 3; ++i) s_seen[i] = 0;
    l->button(0)->drawFunction = [](Drawable*) { ++s_seen[0]; };
    l->button(1)->drawFunction = [](Drawable*) { ++s_seen[1]; };
    l->button(2)->drawFunction = [](Drawable*) { ++s_seen[2]; };
    for (int i = 0; i < 3; ++i) l->button(i)->draw();
    EXPECT_GT(s_seen[0], 0);
    EXPECT_GT(s_seen[1], 0);
    EXPECT_EQ(s_seen[2], 0);
    // The view is the whole screen again afterwards.
    EXPECT_FALSE(isOffScreen(320, 300, 10, 10));
}

}  // namespace
