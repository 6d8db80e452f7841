// The item pool: copies of a template item and link with their own texts, opened as checked
// files, and the button list a screen builds over them.
#include <cstdio>
#include <cstring>

#include "game/menu/framework/item_pool.h"
#include "game/menu/framework/page_layout.h"
#include "menu_fixture.h"

using namespace kzqx_menu;

namespace {

class ItemPoolTest : public MenuTest {
public:
    void SetUp() override {
        MenuTest::SetUp();
        pagebuild::Item row = makeItem("row", 0, 0, 100, 20, 2);
        row.setColour(10, 20, 30, 255);
        row.hasText = true;
        row.text = "template";
        row.font = "sq_9";
        row.textStyle = 4;
        auto focus = std::make_shared<pagebuild::Item>(makeItem("row_on", 0, 0, 100, 20, 3));
        focus->hasText = true;
        focus->text = "focus template";
        row.focus = focus;
        pagebuild::PageBinary bin;
        // The list's template is the page's first root item; its box an item of the page.
        bin.pages = {{"list", {row}, {{"defaultLayer", {makeItem("box", 100, 100, 120, 60, 1)}, {}}}}};
        files()["menu/US/pool1.pmb"] = pagebuild::build(bin);
        pagebuild::LinkPage page{"list", 1, 0, "", "", "", {makeLink("row", "detail", 1)}};
        linkBytes_ = pagebuild::build(std::vector<pagebuild::LinkPage>{page});
        ASSERT_TRUE(links_.open(linkBytes_.data(), uint32_t(linkBytes_.size()), "pool links"));
        ASSERT_TRUE(layout_.load("menu/US/pool1.pmb"));
        ASSERT_TRUE(layout_.selectPage("list", 0));
    }
    std::vector<uint8_t> linkBytes_;
    LinkFile links_;
    PageLayout layout_;
};

void poolTextOf(void*, int index, char* text, int size) { std::snprintf(text, size_t(size), "entry %d", index); }

TEST_F(ItemPoolTest, EntriesCopyTheTemplateWithTheirOwnTexts) {
    ItemPool pool;
    ASSERT_TRUE(pool.allocate(3, 0));
    ItemRecord templ = layout_.findRootItem("row");
    LinkRecord link = links_.findPage("list").link(0);
    pool.set(0, link, templ, "first");
    pool.set(1, link, templ, nullptr);
    std::string longText(200, 'x');
    pool.set(2, link, templ, longText.c_str());
    ASSERT_TRUE(pool.finish());
    struct Case {
        std::string text;
    } cases[] = {{"first"}, {"(null)"}, {std::string(127, 'x')}};
    for (int i = 0; i < 3; ++i) {
        ItemRecord r = pool.record(i);
        ASSERT_TRUE(r);
        EXPECT_EQ(r.text(), cases[i].text) << i;
        EXPECT_STREQ(r.fontSpec(), "sq_9");
        EXPECT_EQ(r.textStyle(), 4);
        EXPECT_EQ(r.colourByte(0, 1), 20);
        EXPECT_FLOAT_EQ(r.width(), 100);
        // The focus item shows the entry's own text too.
        ASSERT_TRUE(r.focusItem());
        EXPECT_EQ(r.focusItem().text(), cases[i].text);
        EXPECT_STREQ(pool.links().link(uint32_t(i)).target(), "detail");
    }
    EXPECT_FALSE(pool.record(3));
}

TEST_F(ItemPoolTest, APoolListHasOneButtonPerEntryInTheRectanglesBox) {
    ButtonList* list = poolButtonList(links_.findPage("list"), layout_.findItemDeep("box"), root, 0, 0, &layout_, 1, 4,
                                      poolTextOf, nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->focusIndex(), 1);
    // The box: centre (160, 448 - (100 + 30)), 120 x 60; buttons 20 high with gaps of 4.
    EXPECT_FLOAT_EQ(list->x.position, 160);
    EXPECT_FLOAT_EQ(list->y.position, 318);
    for (int i = 0; i < 4; ++i) {
        Button* b = list->button(i);
        EXPECT_EQ(std::string(b->shownText()), "entry " + std::to_string(i));
        EXPECT_FLOAT_EQ(b->offset, 10 + 24.0f * float(i));
        EXPECT_STREQ(b->link.target(), "detail");
    }
    // Without a link on the page there is no list.
    pagebuild::LinkPage bare{"bare", 1, 0, "", "", "", {}};
    std::vector<uint8_t> bytes = pagebuild::build(std::vector<pagebuild::LinkPage>{bare});
    LinkFile noLinks;
    ASSERT_TRUE(noLinks.open(bytes.data(), uint32_t(bytes.size()), "bare"));
    EXPECT_EQ(poolButtonList(noLinks.findPage("bare"), {}, root, 0, 0, &layout_, 0, 2, poolTextOf, nullptr), nullptr);
}

}  // namespace
