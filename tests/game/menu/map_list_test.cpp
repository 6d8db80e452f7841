// A map's buttons chosen by direction: the pointer glides to the chosen button, which takes the
// focus once the pointer is within 12 pixels; decide goes to the button under the pointer.
#include <string>
#include <vector>

#include "game/menu/framework/map_button_list.h"
#include "game/menu/framework/page_binary.h"
#include "game/menu/framework/page_layout.h"
#include "game/menu/framework/widgets.h"
#include "menu_fixture.h"

using namespace kzqx_menu;

namespace {

std::vector<std::string> g_decided;
int decided(void*, LinkRecord link, int, ButtonList*, bool) {
    g_decided.push_back(link.itemName());
    return 1;
}

class MapListTest : public MenuTest {
public:
    void SetUp() override {
        MenuTest::SetUp();
        pagebuild::PageBinary bin;
        pagebuild::Page page;
        page.name = "map";
        // Centres (100, 100), (300, 100) and (100, 300).
        page.root = {makeItem("b_a", 90, 338, 20, 20), makeItem("b_b", 290, 338, 20, 20),
                     makeItem("b_c", 90, 138, 20, 20)};
        page.layers = {{"defaultLayer", {}, {}}, {"hidden", {makeItem("pointer", 0, 0, 10, 10)}, {}}};
        bin.pages = {page};
        files()["map.pmb"] = pagebuild::build(bin);
        ASSERT_TRUE(layout.load("map.pmb"));
        ASSERT_TRUE(layout.selectPage("map", 1));
        pagebuild::LinkPage links{"map", 1, 0, "", "", "", {}};
        links.links = {makeLink("b_a", "", 2), makeLink("b_b", "", 2), makeLink("b_c", "", 2)};
        linkBytes = pagebuild::build(std::vector<pagebuild::LinkPage>{links});
        ASSERT_TRUE(linkFile.open(linkBytes.data(), uint32_t(linkBytes.size()), "map links"));
        g_decided.clear();
    }
    // Frames of the pad left alone while the pointer glides.
    void glide(MapButtonList& list, int frames) {
        for (int i = 0; i < frames; ++i) {
            list.onPad({});
            list.pointer->update();
            list.update();
        }
    }
    const char* focusedName(const MapButtonList& list) { return list.focused() ? list.focused()->record.name() : ""; }

    PageLayout layout;
    std::vector<uint8_t> linkBytes;
    LinkFile linkFile;
};

TEST_F(MapListTest, DirectionsChooseTheNearestButtonThatWayAndThePointerFollows) {
    auto* list = new MapButtonList(linkFile.findPage("map"), &layout, 0);
    list->attachTo(root);
    list->setDecideHandler(decided, nullptr);
    ASSERT_EQ(list->count(), 3);
    ASSERT_NE(list->pointer, nullptr);
    list->resetScroll();
    EXPECT_STREQ(focusedName(*list), "b_a");
    EXPECT_FLOAT_EQ(list->pointer->x.position, 100);
    EXPECT_FLOAT_EQ(list->viewY.position, 100);

    list->onPad({false, false, false, true});  // right
    EXPECT_EQ(list->target->record.name(), std::string("b_b"));
    EXPECT_EQ(sound.effects, std::vector<int>({3}));
    glide(*list, 1);
    EXPECT_STREQ(focusedName(*list), "");  // on the way: no button under the pointer
    glide(*list, 20);
    EXPECT_STREQ(focusedName(*list), "b_b");
    EXPECT_GT(list->viewX.position, 100);

    // Down from (300, 100): only b_c lies that way (b_a is straight left, cosine 0).
    list->onPad({false, true});
    EXPECT_EQ(list->target->record.name(), std::string("b_c"));
    list->onPad({true});  // up from b_c's place: b_a is straight up
    EXPECT_EQ(list->target->record.name(), std::string("b_a"));
    glide(*list, 30);
    list->onPad({false, false, false, false, true});
    EXPECT_EQ(g_decided, std::vector<std::string>({"b_a"}));
    // The zoom goes towards 30 / the target's width and is held within 0.5..2.
    EXPECT_GT(list->zoom.position, 1.0f);
    EXPECT_LE(list->zoom.position, 2.0f);
}

// A map button's decide flash lies over the button and follows the map's view and zoom; the
// button waits fields until the flash has run its course.
const DecideEffect* g_flashSeen = nullptr;
Button* g_flashed = nullptr;
void watchFlash(int n) {
    for (Object* o = g_flashed->firstChild; o; o = o->nextSibling)
        if (auto* e = dynamic_cast<DecideEffect*>(o)) g_flashSeen = e;
    MenuTest::stepFields(n);
}

TEST_F(MapListTest, AMapButtonsDecideFlashFollowsTheMapsZoom) {
    auto* list = new MapButtonList(linkFile.findPage("map"), &layout, 0);
    list->attachTo(root);
    list->resetScroll();
    Button* b = list->button(1);
    ASSERT_NE(b, nullptr);
    g_flashed = b;
    g_flashSeen = nullptr;
    setFieldWaiter(watchFlash);
    const int before = fieldsWaited();
    b->decideEffect();
    setFieldWaiter(stepFields);
    ASSERT_NE(g_flashSeen, nullptr);
    EXPECT_EQ(g_flashSeen->zoomScale, &list->zoom.position);
    EXPECT_EQ(g_flashSeen->zoomX, &list->viewX.position);
    EXPECT_EQ(g_flashSeen->zoomY, &list->viewY.position);
    // The flash's program takes 0.35 s (21 fields).
    EXPECT_GE(fieldsWaited() - before, 21);
    EXPECT_LT(fieldsWaited() - before, 60);
}

}  // namespace
