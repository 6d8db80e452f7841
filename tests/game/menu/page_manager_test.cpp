// The page manager over a made-up screen: cursor moves from scripted pad input, page links,
// sub pages, back, exit, transitions and the sounds each asks for.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/menu/framework/item.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/named_rows.h"
#include "game/menu/framework/page_manager.h"
#include "menu_fixture.h"
#include "support/log_capture.h"

using namespace kzqx_menu;

namespace {

pagebuild::Item coloured(const std::string& name, float left, float bottom, float w, float h) {
    pagebuild::Item i = makeItem(name, left, bottom, w, h);
    i.setColour(200, 100, 50, 255);
    return i;
}

pagebuild::Page page(const std::string& name, std::vector<pagebuild::Item> buttons) {
    pagebuild::Page p;
    p.name = name;
    p.root = std::move(buttons);
    p.layers = {{"defaultLayer", {coloured(name + "_bg", 0, 0, 640, 448)}, {}}};
    return p;
}

// The screen: "top" in the common binary with four links, one of whose items is missing;
// "second" in binary 2 (fades out when left, returns to where it came from, opens "sub");
// "sub" in binary 3.
class PageManagerTest : public MenuTest {
public:
    void SetUp() override {
        MenuTest::SetUp();
        pagebuild::LinkPage top{"top", 1, 0x100 | 8, "", "", "", {}};
        top.links = {makeLink("b_sub", "sub_top", 1), makeLink("b_missing", "nowhere", 0),
                     makeLink("b_second", "second", 0), makeLink("b_exit", "", 2)};
        pagebuild::LinkPage subTop{"sub_top", 1, 0x100 | 4, "", "", "", {makeLink("b_s1", "", 3), makeLink("b_s2", "sub", 1)}};
        pagebuild::LinkPage second{"second", 2, 0x100 | 8, "", "return", "", {makeLink("b_x", "sub", 1)}};
        pagebuild::LinkPage sub{"sub", 3, 0x100, "", "", "", {makeLink("b_s", "", 3)}};
        // Two pages whose import page the link file lacks.
        pagebuild::LinkPage lost{"lost", 1, 0x100, "nowhere", "", "", {makeLink("b_l", "", 3)}};
        pagebuild::LinkPage lostOwn{"lost_own", 2, 0x100, "nowhere", "", "", {makeLink("b_l", "", 3)}};
        files()["menu/screen.mbl"] =
            pagebuild::build(std::vector<pagebuild::LinkPage>{top, subTop, second, sub, lost, lostOwn});
        pagebuild::PageBinary common;
        common.pages = {page("top", {coloured("b_sub", 100, 300, 100, 20), coloured("b_second", 100, 270, 100, 20),
                                     coloured("b_exit", 100, 240, 100, 20)}),
                        page("sub_top", {coloured("b_s1", 300, 300, 100, 20), coloured("b_s2", 300, 270, 100, 20)}),
                        page("lost", {coloured("b_l", 300, 300, 100, 20)})};
        files()["menu/US/screen1.pmb"] = pagebuild::build(common);
        pagebuild::PageBinary two;
        two.pages = {page("second", {coloured("b_x", 50, 50, 80, 20)}), page("lost_own", {coloured("b_l", 50, 50, 80, 20)})};
        files()["menu/US/screen2.pmb"] = pagebuild::build(two);
        pagebuild::PageBinary three;
        three.pages = {page("sub", {coloured("b_s", 60, 60, 80, 20)})};
        files()["menu/US/screen3.pmb"] = pagebuild::build(three);

        pm.reset(root, nullptr);
        ASSERT_TRUE(pm.loadFile("menu/screen.mbl"));
        ASSERT_EQ(pm.setPage("top", nullptr), 1);
        ASSERT_EQ(pm.buildPage(nullptr), 1);
        sound.effects.clear();
    }
    void TearDown() override {
        pm.clear();
        pm.unload();
        MenuTest::TearDown();
    }

    // One frame of the screen's loop with the given pad.
    int press(MenuPad p) {
        pm.pad = p;
        int r = pm.step();
        stepFields(1);
        pm.pad = {};
        return r;
    }
    static MenuPad down() { return {false, true}; }
    static MenuPad up() { return {true}; }
    static MenuPad decide() { return {false, false, false, false, true}; }
    static MenuPad cancel() { return {false, false, false, false, false, true}; }

    const char* focusedItem() {
        Button* b = pm.list() ? pm.list()->focused() : nullptr;
        return b ? b->record.name() : "";
    }

    PageManager pm;
};

TEST_F(PageManagerTest, CursorMovesThroughTheButtonsThatExist) {
    ASSERT_NE(pm.list(), nullptr);
    EXPECT_EQ(pm.list()->count(), 3);  // the missing item makes no button
    EXPECT_STREQ(focusedItem(), "b_sub");
    EXPECT_EQ(press(down()), 1);
    EXPECT_STREQ(focusedItem(), "b_second");
    press(down());
    EXPECT_STREQ(focusedItem(), "b_exit");
    press(down());  // no wrap: nothing moves, nothing sounds
    EXPECT_STREQ(focusedItem(), "b_exit");
    press(up());
    EXPECT_STREQ(focusedItem(), "b_second");
    EXPECT_EQ(sound.effects, std::vector<int>({10, 10, 10}));
    EXPECT_EQ(press({}), 0);
}

// The shared block, zeroed when given, takes the focused button's link record every frame; once
// taken away it is left as it was.
TEST_F(PageManagerTest, TheSharedBlockHoldsTheFocusedButtonsLinkRecord) {
    std::vector<uint8_t> block(kLinkRecord + 8, 0xEE);
    pm.setSharedBlock(block.data());
    EXPECT_TRUE(std::all_of(block.begin(), block.begin() + kLinkRecord, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(block.begin() + kLinkRecord, block.end(), [](uint8_t b) { return b == 0xEE; }));
    auto holds = [&](const char* name) {
        const std::string bytes(block.begin(), block.begin() + kLinkRecord);
        return bytes.find(name) != std::string::npos;
    };
    press(down());
    ASSERT_STREQ(focusedItem(), "b_second");
    EXPECT_EQ(std::memcmp(block.data(), pm.list()->focused()->link.raw(), kLinkRecord), 0);
    EXPECT_TRUE(holds("b_second"));
    EXPECT_EQ(block[kLinkRecord], 0xEE);
    pm.setSharedBlock(nullptr);
    press(up());
    ASSERT_STREQ(focusedItem(), "b_sub");
    EXPECT_TRUE(holds("b_second"));
    EXPECT_FALSE(holds("b_sub"));
}

TEST_F(PageManagerTest, APageLinkAndCancelComeBackToTheButtonThatLedAway) {
    press(down());
    sound.effects.clear();
    int before = fieldsWaited();
    press(decide());
    // "top" fades out when left: the fade ran in the tree and raised its flag long before the
    // waiting gave up.
    EXPECT_LT(fieldsWaited() - before, 100);
    EXPECT_STREQ(pm.pageName(), "second");
    EXPECT_EQ(sound.effects, std::vector<int>({7}));
    sound.effects.clear();
    press(cancel());
    EXPECT_STREQ(pm.pageName(), "top");
    EXPECT_EQ(sound.effects, std::vector<int>({1}));
    // The link to "second" is the third link but the second button.
    EXPECT_STREQ(focusedItem(), "b_second");
}

TEST_F(PageManagerTest, ASubPageFromAnotherBinaryLeavesTheParentsItemsIntact) {
    press(down());
    press(decide());
    ASSERT_STREQ(pm.pageName(), "second");
    ButtonList* parentList = pm.list();
    ASSERT_NE(parentList, nullptr);
    press(decide());  // b_x opens "sub" from binary 3 as a sub page
    EXPECT_EQ(pm.depth(), 1);
    EXPECT_STREQ(pm.pageName(), "sub");
    EXPECT_STREQ(focusedItem(), "b_s");
    // The parent's button still reads its own binary.
    EXPECT_STREQ(parentList->button(0)->record.name(), "b_x");
    sound.effects.clear();
    press(cancel());
    EXPECT_EQ(pm.depth(), 0);
    EXPECT_STREQ(pm.pageName(), "second");
    EXPECT_EQ(sound.effects, std::vector<int>({9}));
    EXPECT_EQ(pm.historyCount(), 0);
}

TEST_F(PageManagerTest, ASubPageFromASubPageReplacesIt) {
    press(decide());  // b_sub opens "sub_top", which fades in from black
    EXPECT_EQ(pm.depth(), 1);
    EXPECT_STREQ(pm.pageName(), "sub_top");
    EXPECT_FALSE(pm.list()->active == 0);
    press(down());
    press(decide());  // b_s2 opens "sub" in its place
    EXPECT_EQ(pm.depth(), 1);
    EXPECT_STREQ(pm.pageName(), "sub");
    EXPECT_EQ(pm.historyCount(), 1);
    press(cancel());
    EXPECT_EQ(pm.depth(), 0);
    EXPECT_STREQ(pm.pageName(), "top");
    EXPECT_EQ(pm.list()->active, 1);
    // The fade rectangle of "sub_top" ran its program to the end and is gone.
    for (int i = 0; i < 60; ++i) stepFields(1);
    int fades = 0;
    for (Object* o = root->firstChild; o; o = o->nextSibling)
        if (o->priority == 10000) ++fades;
    EXPECT_EQ(fades, 0);
}

// The items built under an object, depth first.
void builtItems(Object* o, std::vector<std::string>* names) {
    for (Object* c = o->firstChild; c; c = c->nextSibling) {
        if (auto* item = dynamic_cast<Item*>(c); item && item->record) names->push_back(item->record.name());
        builtItems(c, names);
    }
}

// An import page's default layer is built with its page when it lies in the other binary (common
// or own, the page's own import or the override); an import from the page's own kind of binary,
// or one the link file lacks, is a page error and nothing is imported.
TEST_F(PageManagerTest, AnImportPageOfTheOtherBinaryIsBuiltWithThePage) {
    struct Case {
        const char* page;
        const char* import;
        bool imported;
        std::string error;
    } cases[] = {
        {"second", "top", true, ""},
        {"sub_top", "second", true, ""},
        {"top", "sub_top", false, "(common or not)"},
        {"lost", nullptr, false, "[nowhere]:link_manager:337"},
        {"lost_own", nullptr, false, "(common or not)"},  // missing, so taken as not common
    };
    for (const Case& c : cases) {
        const std::string import = c.import ? c.import : "nowhere";
        SCOPED_TRACE(std::string(c.page) + " importing " + import);
        pm.clear();
        showError("%s", "");
        ASSERT_EQ(pm.setPage(c.page, c.import), 1);
        ASSERT_EQ(pm.buildPage(nullptr), 1);
        std::vector<std::string> names;
        builtItems(root, &names);
        const std::string own = std::string(c.page) + "_bg", imported = import + "_bg";
        EXPECT_NE(std::find(names.begin(), names.end(), own), names.end());
        EXPECT_EQ(std::find(names.begin(), names.end(), imported) != names.end(), c.imported);
        if (c.error.empty()) EXPECT_STREQ(errorText(), "");
        else EXPECT_NE(std::string(errorText()).find(c.error), std::string::npos) << errorText();
    }
}

TEST_F(PageManagerTest, ExitLinkEndsTheScreen) {
    press(down());
    press(down());
    sound.effects.clear();
    press(decide());
    EXPECT_EQ(pm.done, 1);
    EXPECT_EQ(pm.exited, 1);
    EXPECT_EQ(sound.effects, std::vector<int>({7}));
}

TEST_F(PageManagerTest, CancelOffAndHiddenButtonsIgnoreThePad) {
    pm.cancelOff = 1;
    press(cancel());
    EXPECT_EQ(pm.done, 0);
    EXPECT_TRUE(sound.effects.empty());
    pm.cancelOff = 0;
    pm.hideButtons(true);
    pm.backRequested = 1;
    EXPECT_EQ(press(down()), 0);
    EXPECT_EQ(pm.backRequested, 1);
    pm.hideButtons(false);
    pm.backRequested = 0;
    // Cancel on the top page without a return page leaves the screen.
    press(cancel());
    EXPECT_EQ(pm.done, 1);
    EXPECT_EQ(pm.exited, 0);
    EXPECT_EQ(sound.effects, std::vector<int>({9}));
}

bool g_unavailable = true;
int testAvailable(void*, LinkRecord) { return g_unavailable ? 0 : 1; }

TEST_F(PageManagerTest, AnUnavailableButtonSoundsFourAndStays) {
    static const AvailabilityTest tests[] = {testAvailable};
    static const AvailabilityRow rows[] = {{"top", tests, 1}};
    pm.availability = rows;
    pm.availabilityCount = 1;
    pm.clear();
    ASSERT_EQ(pm.setPage("top", nullptr), 1);
    ASSERT_EQ(pm.buildPage(nullptr), 1);
    pm.availability = rows;
    pm.availabilityCount = 1;
    for (int i = 0; i < pm.list()->count(); ++i) pm.list()->button(i)->test = testAvailable;
    sound.effects.clear();
    press(decide());
    EXPECT_EQ(sound.effects, std::vector<int>({4}));
    EXPECT_EQ(pm.depth(), 0);
    EXPECT_STREQ(pm.pageName(), "top");
}

// The alphas a button shows on each field of its blink or flash.
Button* g_watched = nullptr;
std::vector<float> g_alphas;
void watchAlpha(int fields) {
    for (int i = 0; i < fields; ++i) g_alphas.push_back(g_watched->alpha);
}

TEST_F(PageManagerTest, BlinkAndFlashStepTheButtonsAlphaThroughTheirSequences) {
    g_watched = pm.list()->focused();
    ASSERT_NE(g_watched, nullptr);
    setFieldWaiter(watchAlpha);
    struct Case {
        void (Button::*run)();
        std::vector<float> cycle;
    } cases[] = {{&Button::blink, {0.4f, 0.6f, 0.8f, 1.0f}}, {&Button::flash, {1.0f, 0.8f, 0.6f, 0.4f, 0.2f}}};
    for (const Case& c : cases) {
        g_alphas.clear();
        (g_watched->*c.run)();
        ASSERT_EQ(g_alphas.size(), 30u);
        for (size_t i = 0; i < g_alphas.size(); ++i) EXPECT_NEAR(g_alphas[i], c.cycle[i % c.cycle.size()], 1e-5) << i;
        EXPECT_EQ(g_watched->alpha, 1.0f);
        EXPECT_EQ(g_watched->blinking, 0);
    }
    setFieldWaiter(stepFields);
}

TEST(PageMusicTest, ConsecutivePagesOfOneSourceKeepTheMusic) {
    RecordedSound s;
    setSoundPort(&s);
    PageMusic m;
    m.choose("r/race");
    m.choose("00cmn/race_info");
    m.choose("map_a");
    m.choose("other");
    m.choose("other2");
    setSoundPort(nullptr);
    EXPECT_EQ(s.music, std::vector<int>({4, 5, -1}));
    EXPECT_EQ(PageMusic::sourceFor("cd/x"), 2);
    EXPECT_EQ(PageMusic::sourceFor("00cmn/ws_fit_sure"), 16);
    EXPECT_EQ(PageMusic::sourceFor("replay_theater_a"), 26);
}

// A page's own kind of button list, chosen by the object items of its default layer.
struct FactoryCall {
    std::string name;
    int horizontal = -1, wrap = -1, focus = -1, links = -1;
    void* context = nullptr;
};
std::vector<FactoryCall> g_factoryCalls;

ButtonList* recordingFactory(bool build, void* context, LinkPageRecord page, ItemRecord record,
                             int horizontal, int wrap, PageLayout* layout, int focus) {
    g_factoryCalls.push_back({record.name(), horizontal, wrap, focus, int(page.linkCount()), context});
    return build ? new ButtonList(horizontal, wrap, layout, 320, 224, 200, 100, 4, page, 0, focus) : nullptr;
}
ButtonList* wideList(void* c, LinkPageRecord p, ItemRecord r, RootObject*, int h, int w, PageLayout* l, int f) {
    return recordingFactory(true, c, p, r, h, w, l, f);
}
ButtonList* noList(void* c, LinkPageRecord p, ItemRecord r, RootObject*, int h, int w, PageLayout* l, int f) {
    return recordingFactory(false, c, p, r, h, w, l, f);
}

class ListFactoryTest : public MenuTest {
public:
    void SetUp() override {
        MenuTest::SetUp();
        g_factoryCalls.clear();
        pagebuild::LinkPage top{"top", 1, 0x100 | 8, "", "", "", {makeLink("b_1", "", 3), makeLink("b_2", "", 3)}};
        files()["menu/screen.mbl"] = pagebuild::build(std::vector<pagebuild::LinkPage>{top});
        pagebuild::Page p = page("top", {coloured("b_1", 100, 300, 100, 20), coloured("b_2", 100, 270, 100, 20)});
        p.layers[0].objects = {makeItem("list_wide", 0, 0, 10, 10), makeItem("list_zero", 0, 0, 10, 10)};
        pagebuild::PageBinary common;
        common.pages = {p};
        files()["menu/US/screen1.pmb"] = pagebuild::build(common);
        pm.reset(root, nullptr);
        ASSERT_TRUE(pm.loadFile("menu/screen.mbl"));
    }
    void TearDown() override {
        pm.clear();
        pm.unload();
        MenuTest::TearDown();
    }
    void build(const NamedRow<ListFactory>* rows, int count) {
        pm.listFactories = {rows, count, this};
        ASSERT_EQ(pm.setPage("top", nullptr), 1);
        ASSERT_EQ(pm.buildPage(nullptr), 1);
    }
    PageManager pm;
};

TEST_F(ListFactoryTest, TheFirstRowWhoseItemThePageHasBuildsTheList) {
    // Rows in the table's order, not by name: "list_zero" is tried before "list_wide".
    static const NamedRow<ListFactory> rows[] = {{"list_missing", noList}, {"list_zero", wideList}, {"list_wide", noList}};
    build(rows, 3);
    ASSERT_EQ(g_factoryCalls.size(), 1u);
    EXPECT_EQ(g_factoryCalls[0].name, "list_zero");
    EXPECT_EQ(g_factoryCalls[0].horizontal, 0);  // flag bit 0 clear: a vertical page
    EXPECT_EQ(g_factoryCalls[0].links, 2);
    EXPECT_EQ(g_factoryCalls[0].focus, 0);
    EXPECT_EQ(g_factoryCalls[0].context, this);
    ASSERT_NE(pm.list(), nullptr);
    EXPECT_EQ(pm.list()->count(), 2);
}

TEST_F(ListFactoryTest, AFactoryThatBuildsNothingLeavesThePageWithoutAList) {
    static const NamedRow<ListFactory> rows[] = {{"list_wide", noList}};
    build(rows, 1);
    ASSERT_EQ(g_factoryCalls.size(), 1u);
    EXPECT_EQ(pm.list(), nullptr);
}

TEST_F(ListFactoryTest, WithoutAMatchingRowThePageGetsThePlainList) {
    static const NamedRow<ListFactory> rows[] = {{"list_other", noList}};
    build(rows, 1);
    EXPECT_TRUE(g_factoryCalls.empty());
    ASSERT_NE(pm.list(), nullptr);
    EXPECT_EQ(pm.list()->count(), 2);
}

// A list that chose its own start (as the garage does from the shown car): the second button.
ButtonList* ownStartList(void* c, LinkPageRecord p, ItemRecord r, RootObject*, int h, int w, PageLayout* l, int f) {
    ButtonList* list = recordingFactory(true, c, p, r, h, w, l, f);
    list->ownsStartFocus = true;
    list->setFocus(1);
    return list;
}
int startOnSecondButton(void*, PageManager*) { return 1; }
int startOnFirstButton(void*, PageManager*) { return 0; }

TEST_F(ListFactoryTest, TheFactoryGetsThePagesStartAndAListThatChoseItsOwnKeepsIt) {
    static const NamedRow<InitialFocus> second[] = {{"top", startOnSecondButton}};
    static const NamedRow<InitialFocus> first[] = {{"top", startOnFirstButton}};
    static const NamedRow<ListFactory> plain[] = {{"list_wide", wideList}};
    static const NamedRow<ListFactory> own[] = {{"list_wide", ownStartList}};
    pm.initialFocus = {second, 1, this};
    build(plain, 1);
    ASSERT_EQ(g_factoryCalls.size(), 1u);
    EXPECT_EQ(g_factoryCalls[0].focus, 1);
    EXPECT_EQ(pm.list()->focusIndex(), 1);
    pm.clear();
    pm.initialFocus = {first, 1, this};
    build(own, 1);
    EXPECT_EQ(pm.list()->focusIndex(), 1);  // not the page's 0
}

int unavailable(void*, LinkRecord) { return 0; }
Drawable* g_drawnMark = nullptr;

TEST_F(ListFactoryTest, TheDisableMarkCoversAnUnavailableButtonInsteadOfDimmingIt) {
    pagebuild::Page p = page("top", {coloured("b_1", 100, 300, 100, 20), coloured("b_2", 100, 270, 120, 30)});
    p.layers[0].plain.push_back(makeItem("disable", 0, 0, 10, 10));
    p.layers[0].plain.push_back(makeItem("focus", 0, 0, 10, 10));
    pagebuild::PageBinary common;
    common.pages = {p};
    files()["menu/US/screen1.pmb"] = pagebuild::build(common);
    pm.unload();  // the common binary is read with the link file
    pm.reset(root, nullptr);
    ASSERT_TRUE(pm.loadFile("menu/screen.mbl"));
    build(nullptr, 0);
    ButtonList* list = pm.list();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->disableMark, nullptr);
    ASSERT_NE(list->focusMark, nullptr);
    Button* b = list->button(1);
    b->test = unavailable;
    b->setShown(1);
    b->drawFunction = [](Drawable*) {};
    g_drawnMark = nullptr;
    list->disableMark->drawFunction = [](Drawable* d) { g_drawnMark = d; };
    b->draw();
    ASSERT_EQ(g_drawnMark, list->disableMark);
    EXPECT_FLOAT_EQ(g_drawnMark->absoluteX(), b->absoluteX());
    EXPECT_FLOAT_EQ(g_drawnMark->absoluteY(), b->absoluteY());
    EXPECT_FLOAT_EQ(g_drawnMark->width, 120);
    EXPECT_FLOAT_EQ(g_drawnMark->height, 30);
    EXPECT_EQ(b->dim, 0);
    b->test = nullptr;  // available: no mark
    g_drawnMark = nullptr;
    b->draw();
    EXPECT_EQ(g_drawnMark, nullptr);
}

}  // namespace

namespace {

// The decide feedback a page's flags ask for (bits 6..7): sound 5 and the focused button's
// decide flash, blink or flash played to its end before the link is followed.
TEST_F(PageManagerTest, DecideFeedbackPlaysTheButtonsEffectToItsEnd) {
    struct Case {
        int kind;
        int minFields;
    };
    // The decide flash's program takes 0.35 s (21 fields); a blink or flash 30 fields.
    for (Case k : {Case{1, 21}, Case{2, 30}, Case{3, 30}}) {
        pm.clear();
        pm.unload();
        pagebuild::LinkPage top{"top", 1, static_cast<uint16_t>(0x100 | 8 | k.kind << 6), "", "", "", {}};
        top.links = {makeLink("b_sub", "sub_top", 1), makeLink("b_second", "second", 0)};
        pagebuild::LinkPage second{"second", 2, 0x100 | 8, "", "return", "", {makeLink("b_x", "sub", 1)}};
        files()["menu/screen.mbl"] = pagebuild::build(std::vector<pagebuild::LinkPage>{top, second});
        pm.reset(root, nullptr);
        ASSERT_TRUE(pm.loadFile("menu/screen.mbl"));
        ASSERT_EQ(pm.setPage("top", nullptr), 1);
        ASSERT_EQ(pm.buildPage(nullptr), 1);
        press(down());
        Button* b = pm.list()->focused();
        ASSERT_NE(b, nullptr);
        sound.effects.clear();
        int before = fieldsWaited();
        press(decide());
        EXPECT_EQ(sound.effects, std::vector<int>({5})) << k.kind;
        EXPECT_GE(fieldsWaited() - before, k.minFields) << k.kind;
        EXPECT_LT(fieldsWaited() - before, 200) << k.kind;
        EXPECT_STREQ(pm.pageName(), "second") << k.kind;
    }
}

}  // namespace

// The plain list's box: the default layer's object item "menu" gives it its place, size and
// scrolling; an item of that name among the plain items does not.
class MenuBoxTest : public MenuTest {
public:
    void build(bool asObject) {
        pagebuild::LinkPage top{"top", 1, 0, "", "", "", {makeLink("b_1", "", 3), makeLink("b_2", "", 3)}};
        files()["menu/screen.mbl"] = pagebuild::build(std::vector<pagebuild::LinkPage>{top});
        pagebuild::Page p = page("top", {coloured("b_1", 100, 300, 100, 20), coloured("b_2", 100, 270, 100, 20)});
        pagebuild::Item box = makeItem("menu", 40, 48, 200, 100);
        if (asObject) p.layers[0].objects = {box};
        else p.layers[0].plain.push_back(box);
        pagebuild::PageBinary common;
        common.pages = {p};
        files()["menu/US/screen1.pmb"] = pagebuild::build(common);
        pm.reset(root, nullptr);
        ASSERT_TRUE(pm.loadFile("menu/screen.mbl"));
        ASSERT_EQ(pm.setPage("top", nullptr), 1);
        ASSERT_EQ(pm.buildPage(nullptr), 1);
    }
    void TearDown() override {
        pm.clear();
        pm.unload();
        MenuTest::TearDown();
    }
    PageManager pm;
};

TEST_F(MenuBoxTest, TheObjectItemMenuBoxesAndScrollsTheList) {
    build(true);
    ASSERT_NE(pm.list(), nullptr);
    EXPECT_EQ(pm.list()->scrolling, 1);
    EXPECT_FLOAT_EQ(pm.list()->width, 200);
    EXPECT_FLOAT_EQ(pm.list()->height, 100);
    EXPECT_FLOAT_EQ(pm.list()->absoluteX(), 140);  // left 40 + 100
    EXPECT_FLOAT_EQ(pm.list()->absoluteY(), 350);  // 448 - (48 + 50)
}

TEST_F(MenuBoxTest, APlainItemMenuLeavesTheListUnboxed) {
    build(false);
    ASSERT_NE(pm.list(), nullptr);
    EXPECT_EQ(pm.list()->scrolling, 0);
}

namespace {

int namedRowMarker(void*, kzqx_menu::PageManager*) { return 1; }
int namedRowOther(void*, kzqx_menu::PageManager*) { return 2; }

// Units add their rows in any order; the table stays in the byte order the pages bisect, a
// name added again replaces its row, and a row past the capacity is refused with a log line.
TEST(NamedRows, UnitsFillOneSortedTableInAnyOrder) {
    using Row = kzqx_menu::NamedRow<kzqx_menu::InitialFocus>;
    const std::vector<std::vector<const char*>> orders = {
        {"r/pro/gff_h", "lc/lc_a", "root", "ar/top", "\xA4\xA2"},
        {"\xA4\xA2", "root", "r/pro/gff_h", "lc/lc_a", "ar/top"},
        {"ar/top", "lc/lc_a", "r/pro/gff_h", "root", "\xA4\xA2"},
    };
    // Byte order with the bytes as signed characters: a byte above 0x7F sorts first.
    const std::vector<std::string> expected = {"\xA4\xA2", "ar/top", "lc/lc_a", "r/pro/gff_h", "root"};
    for (const auto& order : orders) {
        kzqx_menu::NamedRows<Row, 5> rows;
        for (const char* name : order) rows.add(Row{name, namedRowMarker});
        rows.add(Row{"lc/lc_a", namedRowOther});
        ASSERT_EQ(rows.count(), 5);
        std::vector<std::string> names;
        for (const Row& r : rows) names.push_back(r.name);
        EXPECT_EQ(names, expected);
        kzqx_menu::NamedTable<kzqx_menu::InitialFocus> table{rows.rows(), rows.count(), nullptr};
        for (const std::string& name : expected) EXPECT_NE(table.find(name.c_str()), nullptr) << name;
        EXPECT_EQ(table.find("lc/lc_a")->function, namedRowOther);
        LogCapture log;
        rows.add(Row{"zz", namedRowMarker});
        EXPECT_EQ(rows.count(), 5);
        EXPECT_TRUE(log.contains("no room for the row zz")) << log.text();
    }
}

TEST(NamedRows, RowsStartingWithThePrefixesOnly) {
    using Row = kzqx_menu::NamedRow<kzqx_menu::InitialFocus>;
    const Row source[] = {{"buy_car", namedRowMarker}, {"go_race", namedRowMarker}, {"go_top", namedRowMarker},
                          {"set_race_code", namedRowMarker}, {"sort_name", namedRowMarker}};
    kzqx_menu::NamedRows<Row, 5> rows;
    rows.addStartingWith(source, {"go_", "set_race"});
    std::vector<std::string> names;
    for (const Row& r : rows) names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"go_race", "go_top", "set_race_code"}));
}

}  // namespace
