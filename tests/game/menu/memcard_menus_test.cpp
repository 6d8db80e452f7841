// The memory-card screen's menus over a made-up page: focus moves and their sounds, cancel in
// cancellable menus only, the dialogs' texts and OK item, a sub-menu closed by its cancel, the
// items' highlight, and the no-space dialog's text from the page's own format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "game/menu/framework/item.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_object.h"
#include "game/menu/framework/page_manager.h"
#include "game/menu/screens/memcard_menus.h"
#include "game/menu/screens/memcard_screen.h"
#include "memcard_pages_fixture.h"

using namespace kzqx_menu;

namespace {

class MemcardMenusTest : public MemcardPagesTest {
protected:
    void SetUp() override {
        MemcardPagesTest::SetUp();
        heap_.assign(1 << 20, 0);
        menu_heap_push(heap_.data(), uint32_t(heap_.size()));
        root_ = new RootObject;
        pages_ = new PageManager;
        pages_->reset(root_, nullptr);
        ASSERT_TRUE(pages_->loadFile("menu/memorycard.mbl"));
        ASSERT_TRUE(pages_->setPage("gamesave", nullptr));
        pages_->buildPage(nullptr);
        control_ = new MemorycardControl(nullptr, 0);
        ctx_.pages = pages_;
        ctx_.control = control_;
    }
    void TearDown() override {
        delete control_;
        pages_->clear();
        delete pages_;
        delete root_;
        menu_heap_pop();
        MemcardPagesTest::TearDown();
    }
    MemorycardMenuResult stepWith(MemorycardMenu& menu, uint32_t held) {
        ctx_.pad = {};
        ctx_.pad.up = held & kMcPadUp;
        ctx_.pad.down = held & kMcPadDown;
        ctx_.pad.left = held & kMcPadLeft;
        ctx_.pad.right = held & kMcPadRight;
        ctx_.pad.decide = held & kMcPadDecide;
        ctx_.pad.cancel = held & kMcPadCancel;
        return menu.step(ctx_);
    }

    std::vector<uint8_t> heap_;
    RootObject* root_ = nullptr;
    PageManager* pages_ = nullptr;
    MemorycardControl* control_ = nullptr;
    MemorycardMenuContext ctx_;
};

class OffItem : public MemorycardMenuItemItem {
public:
    using MemorycardMenuItemItem::MemorycardMenuItemItem;
    bool enabled(MemorycardMenuContext&) override { return false; }
};

// An item whose open puts up a cancellable window as its sub-menu.
class OpeningItem : public MemorycardLayerMenuItem {
public:
    using MemorycardLayerMenuItem::MemorycardLayerMenuItem;
    MemorycardMenuResult open(MemorycardMenuContext& ctx) override {
        auto* window = new MemorycardLayerMenu(ctx, 0, true, "working", "working_window");
        window->append(new MemorycardCancelItem(window, "working_m_ok", 5));
        subMenu = window;
        return {0, 10};
    }
};

TEST_F(MemcardMenusTest, FocusMovesOverEnabledItemsWithTheirSounds) {
    MemorycardLayerMenu menu(ctx_, 1, true, "confirm", "confirm_window");
    ASSERT_NE(menu.layer, nullptr);
    menu.append(new MemorycardCancelItem(&menu, "confirm_m_ok", 12));
    menu.append(new OffItem(&menu, "confirm_m_cancel2"));
    menu.append(new MemorycardCancelItem(&menu, "confirm_m_cancel", 10));
    struct Row {
        const char* what;
        uint32_t pad;
        int32_t code;
        int focus;
        int sound;  // -1 none
    };
    const Row rows[] = {
        {"the first step focuses the first item", 0, 1, 0, -1},
        {"up on the first item stays", kMcPadUp, 1, 0, 4},
        {"down passes the disabled item", kMcPadDown, 1, 2, 3},
        {"down on the last item stays", kMcPadDown, 1, 2, 4},
        {"left does not move a vertical menu", kMcPadLeft, 1, 2, 4},
        {"up comes back over the disabled item", kMcPadUp, 1, 0, 3},
        {"decide on an OK item gives its code", kMcPadDecide, 12, 0, 1},
        {"cancel closes a cancellable menu", kMcPadCancel, 2, 0, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        sounds.effects.clear();
        MemorycardMenuResult result = stepWith(menu, r.pad);
        EXPECT_EQ(result.code, r.code);
        EXPECT_EQ(menu.indexOfFocused(), r.focus);
        EXPECT_EQ(sounds.effects, r.sound < 0 ? std::vector<int>{} : std::vector<int>{r.sound});
    }
}

TEST_F(MemcardMenusTest, DialogsShowTheirTextAndCloseOnlyByOk) {
    struct Row {
        bool damaged, version;
        bool damageText, versionText;
    };
    const Row rows[] = {{true, false, true, false}, {false, true, false, true}, {true, true, true, false},
                        {false, false, false, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.damaged) + std::to_string(r.version));
        MemorycardReadErrorDialog dialog(ctx_, 320, 224, r.damaged, r.version);
        ASSERT_NE(dialog.image("readerror_text_file_damage"), nullptr);
        EXPECT_EQ(dialog.image("readerror_text_file_damage")->enabled != 0, r.damageText);
        EXPECT_EQ(dialog.image("readerror_text_version_error")->enabled != 0, r.versionText);
        EXPECT_EQ(stepWith(dialog, 0).code, 1);
        EXPECT_EQ(stepWith(dialog, kMcPadCancel).code, 1) << "a dialog cannot be cancelled";
        EXPECT_EQ(stepWith(dialog, kMcPadDecide).code, 12);
    }
    // The window's centre lands at the place asked, y counted down from the top: the window
    // spans 200..440 across and 150..300 up, so its centre is (320, 448 - 225).
    MemorycardWriteErrorDialog write(ctx_, 100, 50);
    EXPECT_FLOAT_EQ(write.layer->x.position, 100 - 320);
    EXPECT_FLOAT_EQ(write.layer->y.position, 50 - (448 - 225));
}

TEST_F(MemcardMenusTest, AConfirmationKeepsWhereItsIconFaceLands) {
    // The face spans 220..260 across and 160..180 up: 80 left of the window's centre and 55
    // below it, so 55 further down the screen.
    MemorycardConfirmMenu confirm(ctx_, true, "confirm", "confirm_window", "confirm_icon_face", 300, 200);
    EXPECT_FLOAT_EQ(control_->confirmFaceX, 300 - 80);
    EXPECT_FLOAT_EQ(control_->confirmFaceY, 200 + 55);
    EXPECT_EQ(stepWith(confirm, kMcPadCancel).code, 2);
}

TEST_F(MemcardMenusTest, TheNoSpaceDialogWritesTheNeedWithThePagesFormat) {
    MemorycardNoSpaceDialog need(ctx_, 320, 224, 5);
    EXPECT_STREQ(need.needText, "5 KB more");
    MemorycardNoSpaceDialog none(ctx_, 320, 224, 0);
    EXPECT_STREQ(none.needText, "");
}

TEST_F(MemcardMenusTest, ASubMenuClosesOnItsCancelAndTheItemsHighlightFollows) {
    MemorycardLayerMenu menu(ctx_, 0, true, "root", "root_window");
    auto* opening = new OpeningItem(&menu, "root_m_slot1");
    auto* off = new OpeningItem(&menu, "root_m_slot2");
    menu.append(opening);
    menu.append(off);
    ASSERT_NE(opening->normal, nullptr);
    ASSERT_NE(opening->selected, nullptr);
    stepWith(menu, 0);
    EXPECT_EQ(stepWith(menu, kMcPadDecide).code, 1);
    ASSERT_NE(opening->subMenu, nullptr);
    EXPECT_EQ(stepWith(menu, 0).code, 1) << "the window's step";
    menu.update(ctx_, true);
    EXPECT_FALSE(opening->leaf);
    EXPECT_FALSE(menu.shown) << "a menu hides while its item's window is up";
    // Cancel inside the window closes the window only.
    MemorycardMenuResult r = stepWith(menu, kMcPadCancel);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.value, 11);
    EXPECT_EQ(opening->subMenu, nullptr);
    stepWith(menu, 0);
    menu.update(ctx_, true);
    EXPECT_TRUE(menu.shown);
    EXPECT_TRUE(opening->selected->enabled);
    EXPECT_FALSE(off->selected->enabled);
    EXPECT_TRUE(off->normal->enabled);
    EXPECT_FLOAT_EQ(off->normal->corners[0][3], 0.5f);
    off->disabledLook = true;
    menu.update(ctx_, true);
    EXPECT_FLOAT_EQ(off->normal->corners[0][3], 0.1f);
    EXPECT_EQ(stepWith(menu, kMcPadCancel).code, 2);
}

// A window opened by a menu's item stands where the menu's own window is (the confirmation and
// the working window both at the screen's centre): while it is up, nothing of the menu's layer
// shows through it (no "YES" beside its "OK"), and all of it comes back when it closes.
TEST_F(MemcardMenusTest, AMenuHiddenUnderItsItemsWindowShowsNothingOfItsLayer) {
    MemorycardLayerMenu menu(ctx_, 0, true, "root", "root_window");
    auto* opening = new OpeningItem(&menu, "root_m_slot1");
    menu.append(opening);
    menu.append(new OpeningItem(&menu, "root_m_slot2"));
    menu.addText("root_text_select_card");
    ASSERT_NE(menu.layer, nullptr);
    // The largest alpha anything of a layer is drawn with: the corners' times the object's.
    auto drawnAlpha = [](Transitive* layer) {
        float most = 0;
        int objects = 0;
        for (Object* c = layer->firstChild; c; c = c->nextSibling)
            if (auto* item = dynamic_cast<Item*>(c); item && item->enabled) {
                ++objects;
                for (const auto& corner : item->corners) most = std::max(most, corner[3] * item->alpha);
            }
        EXPECT_GE(objects, 2) << "the layer's texts and images";
        return most;
    };
    stepWith(menu, 0);
    menu.update(ctx_, true);
    EXPECT_GT(drawnAlpha(menu.layer), 0.4f);
    stepWith(menu, kMcPadDecide);
    ASSERT_NE(opening->subMenu, nullptr);
    stepWith(menu, 0);
    menu.update(ctx_, true);
    ASSERT_FALSE(menu.shown);
    EXPECT_EQ(drawnAlpha(menu.layer), 0.0f) << "the menu's layer shows through the window";
    auto* window = static_cast<MemorycardLayerMenu*>(opening->subMenu);
    EXPECT_GT(drawnAlpha(window->layer), 0.4f) << "the window itself";
    stepWith(menu, kMcPadCancel);
    stepWith(menu, 0);
    menu.update(ctx_, true);
    EXPECT_GT(drawnAlpha(menu.layer), 0.4f) << "the menu back when its window closed";
}

}  // namespace
