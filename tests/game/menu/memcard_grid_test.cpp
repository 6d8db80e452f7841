// The memory-card screen's icon grid: where a card slot's cells and its cursor are drawn as the
// selection moves down the card's rows (the first row at the grid's top, the last at its
// bottom, the grid scrolled in between), and the cells scrolled past its edges cut away.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "game/gl/gl_context.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_state.h"
#include "game/menu/framework/page_layout.h"
#include "game/menu/memcard/memcard_idle_files.h"
#include "game/menu/screens/memcard_browser.h"
#include "game/menu/screens/memcard_views.h"
#include "menu_frame_fixture.h"

using namespace kzqx_menu;

namespace {

// A card of the given number of files in rows of four, none of them read yet (each cell draws
// the empty place's picture).
class GridCard : public MemorycardIdleFileManager {
public:
    explicit GridCard(int32_t files, int32_t columns = 4) : files_(files), columns_(columns) {}
    int32_t cardIndex() const override { return 0; }
    int32_t shownCount() const override { return files_; }
    MemorycardFile* fileAt(int32_t) override { return nullptr; }
    int32_t columns() const override { return columns_; }

private:
    int32_t files_, columns_;
};

struct GridDraw {
    float x, y;
    uint64_t scissor;
    float colour[4];
};
std::vector<GridDraw>& cellsDrawn() {
    static std::vector<GridDraw> d;
    return d;
}
std::vector<GridDraw>& cursorsDrawn() {
    static std::vector<GridDraw> d;
    return d;
}
GridDraw seen(Drawable* d) {
    GridDraw g{d->x.position, d->y.position, rvgContext.context[GS_SCISSOR], {}};
    std::memcpy(g.colour, d->corners[0], sizeof g.colour);
    return g;
}
void seeCell(Drawable* d) { cellsDrawn().push_back(seen(d)); }
void seeCursor(Drawable* d) { cursorsDrawn().push_back(seen(d)); }
std::vector<GridDraw>& blanksDrawn() {
    static std::vector<GridDraw> d;
    return d;
}
void seeBlank(Drawable* d) { blanksDrawn().push_back(seen(d)); }

class MemcardGridTest : public MenuFrameTest {
public:
    void SetUp() override {
        MenuFrameTest::SetUp();
        rvgDrawBuffer(0, 1, 640, 448);
    }

    // The grid 290 x 204 from (20, 100) (screen lines from the top) and its icons of 56.
    void loadGridPage() {
        std::vector<pagebuild::Item> hidden;
        for (const char* name : {"icon_new", "icon_game", "icon_replay", "icon_best_replay", "icon_setting",
                                 "icon_other", "icon_ps1", "icon_damage", "icon_unknown", "icon_reading",
                                 "icon_license", "icon_demo", "icon_blank", "icon_cursor"})
            hidden.push_back(makeItem(name, 0, 0, 56, 56));
        pagebuild::PageBinary bin;
        pagebuild::Page page;
        page.name = "file_operation";
        page.root = {makeItem("icon_view_slot1", 20, 448 - 100 - 204, 290, 204)};
        page.layers = {{"defaultLayer", {}, {}}, {"hidden", hidden, {}}};
        bin.pages = {page};
        files()["menu/US/grid1.pmb"] = pagebuild::build(bin);
        ASSERT_TRUE(layout_.load("menu/US/grid1.pmb"));
    }

    // The grid's pictures seen by the recorders, its slot focused at the selection, the scroll
    // settled, one frame drawn.
    static void drawSettled(MemorycardIconView& grid, MemorycardBrowser& browser, int slot, int32_t selection) {
        for (int k = 0; k < MemorycardIconSet::kCount; ++k) grid.icons->images[k]->drawFunction = seeCell;
        grid.icons->images[MemorycardIconSet::kCursor]->drawFunction = seeCursor;
        browser.setFocus(slot);
        browser.setSelection(browser.lists[slot], selection);
        for (int frame = 0; frame < 120; ++frame) grid.update();
        cellsDrawn().clear();
        cursorsDrawn().clear();
        grid.draw();
    }

    PageLayout layout_;
};

// The grid 290 x 204 from (20, 100) (screen lines from the top), icons of 56: four columns with
// gaps of (290 - 4 x 56) / 5 = 13.2, a pitch of 69.2, the first cell's centre 28 + 13.2 = 41.2
// in from the grid's left and top edges. Ten files make three rows.
TEST_F(MemcardGridTest, TheSelectedRowIsScrolledIntoTheGridTopRowFirst) {
    loadGridPage();
    ASSERT_TRUE(layout_.selectPage("file_operation", 0));

    GridCard card(10);
    MemorycardBrowser browser;
    browser.setUp(&card, nullptr, 1, nullptr);
    MemorycardViewContext context;
    context.browser = &browser;
    struct Case {
        int32_t selection;
        float x, y;  // the cursor's centre
    } cases[] = {
        {0, 20 + 41.2f, 100 + 41.2f},            // the first row at the top
        {1, 20 + 41.2f + 69.2f, 100 + 41.2f},    // along it
        {5, 20 + 41.2f + 69.2f, 100 + 102.0f},   // the middle row centred
        {9, 20 + 41.2f + 69.2f, 304 - 41.2f},    // the last row at the bottom
    };
    // The grid's box in screen pixels (x 20 .. 309, y 100 .. 303), the whole screen after it.
    auto box = [](uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1) { return x0 | x1 << 16 | y0 << 32 | y1 << 48; };
    const uint64_t gridBox = box(20, 309, 100, 303), screen = box(0, 639, 0, 447);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection);
        MemorycardIconView grid(&context, 0, layout_.findRootItem("icon_view_slot1"), &layout_);
        ASSERT_FLOAT_EQ(grid.x.position, 165);
        ASSERT_FLOAT_EQ(grid.y.position, 202);
        drawSettled(grid, browser, 0, c.selection);
        ASSERT_EQ(cursorsDrawn().size(), 1u);
        EXPECT_NEAR(cursorsDrawn()[0].x, c.x, 0.01f);
        EXPECT_NEAR(cursorsDrawn()[0].y, c.y, 0.01f);
        // The cursor in white, blinking at a quarter of its phase at most.
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(cursorsDrawn()[0].colour[k], 1.0f);
        EXPECT_GE(cursorsDrawn()[0].colour[3], 0.0f);
        EXPECT_LE(cursorsDrawn()[0].colour[3], 0.25f);
        // The selected cell's picture under the cursor, drawn last of the cells.
        ASSERT_FALSE(cellsDrawn().empty());
        EXPECT_NEAR(cellsDrawn().back().x, c.x, 0.01f);
        EXPECT_NEAR(cellsDrawn().back().y, c.y, 0.01f);
        // Each of the selected row's four places has its cell, drawn once (a place past the last
        // file draws the empty place's picture).
        int inRow = 0;
        for (const GridDraw& d : cellsDrawn()) inRow += std::fabs(d.y - c.y) < 0.01f;
        EXPECT_EQ(inRow, 4);
        // Each cell a pitch below the one four before it, and every one cut to the grid's box.
        for (const GridDraw& d : cellsDrawn()) {
            const float rows = (d.y - c.y) / 69.2f;
            EXPECT_NEAR(rows, std::round(rows), 0.001f) << d.y;
            EXPECT_EQ(d.scissor, gridBox) << std::hex << d.scissor;
        }
        EXPECT_EQ(cursorsDrawn()[0].scissor, gridBox) << std::hex << cursorsDrawn()[0].scissor;
        EXPECT_EQ(rvgContext.context[GS_SCISSOR], screen) << std::hex << rvgContext.context[GS_SCISSOR];
        // Over a second the cursor blinks from a quarter of its alpha down to none, twice: its
        // phase drops by 1/30 a frame and starts again at 1 once below 0.
        float lowest = 1, highest = 0, before = cursorsDrawn()[0].colour[3];
        for (int frame = 0; frame < 60; ++frame) {
            grid.update();
            cursorsDrawn().clear();
            grid.draw();
            ASSERT_EQ(cursorsDrawn().size(), 1u);
            const float now = cursorsDrawn()[0].colour[3];
            if (now > before) EXPECT_FLOAT_EQ(now, 0.25f) << "frame " << frame;
            else EXPECT_NEAR(before - now, 0.25f / 30, 1e-6f) << "frame " << frame;
            before = now;
            lowest = std::min(lowest, now);
            highest = std::max(highest, now);
        }
        EXPECT_NEAR(highest, 0.25f, 0.01f);
        EXPECT_NEAR(lowest, 0.0f, 0.01f);
    }
}

// The grid lays out as many columns as the card's manager asks for, gaps and pitch from them:
// three columns of 56 in 290 leave gaps of 30.5 (a pitch of 86.5, the first centre 58.5 in), five
// gaps of 1.667 (a pitch of 57.667, the first centre 29.667 in). The selected row is scrolled as
// far as the card's rows allow. The second slot's grid shows the second slot's card.
TEST_F(MemcardGridTest, TheGridHasTheColumnsOfItsSlotsCardManager) {
    loadGridPage();
    ASSERT_TRUE(layout_.selectPage("file_operation", 0));
    struct Case {
        int32_t slot, columns, files, selection;
        float x, y;  // the cursor's centre
    } cases[] = {
        {0, 3, 7, 4, 20 + 58.5f + 86.5f, 100 + 102.0f},              // the middle of three rows centred
        {1, 5, 7, 6, 20 + 29.667f + 57.667f, 100 + 29.667f + 57.667f},  // two rows: the first stays at the top
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        GridCard card(c.files, c.columns), otherSlot(2);
        MemorycardBrowser browser;
        if (c.slot == 0) browser.setUp(&card, &otherSlot, 2, nullptr);
        else browser.setUp(&otherSlot, &card, 2, nullptr);
        MemorycardViewContext context;
        context.browser = &browser;
        MemorycardIconView grid(&context, c.slot, layout_.findRootItem("icon_view_slot1"), &layout_);
        drawSettled(grid, browser, c.slot, c.selection);
        ASSERT_EQ(cursorsDrawn().size(), 1u);
        EXPECT_NEAR(cursorsDrawn()[0].x, c.x, 0.01f);
        EXPECT_NEAR(cursorsDrawn()[0].y, c.y, 0.01f);
        int inRow = 0;
        for (const GridDraw& d : cellsDrawn()) inRow += std::fabs(d.y - c.y) < 0.01f;
        EXPECT_EQ(inRow, c.columns);
    }
}

std::vector<Drawable*>& imagesDrawn() {
    static std::vector<Drawable*> d;
    return d;
}
void seeImage(Drawable* d) { imagesDrawn().push_back(d); }

// Drawing icon i draws image i of the set at the record's place, size and colour (on all four
// corners); a number outside the fourteen icons draws nothing.
TEST_F(MemcardGridTest, TheIconSetDrawsTheImageOfTheIconAsked) {
    loadGridPage();
    ASSERT_TRUE(layout_.selectPage("file_operation", 0));
    MemorycardIconSet set(&layout_);
    for (Item* image : set.images) image->drawFunction = seeImage;
    const MemorycardIconDraw r = set.record(100, 120, 40, 30, 0.5f, 0.75f);
    for (int32_t picture : {-1, 0, 7, 13, 14}) {
        SCOPED_TRACE(picture);
        imagesDrawn().clear();
        MemorycardIconSet::drawPicture(&set, picture, r);
        if (picture < 0 || picture >= MemorycardIconSet::kCount) {
            EXPECT_TRUE(imagesDrawn().empty());
            continue;
        }
        ASSERT_EQ(imagesDrawn().size(), 1u);
        const Item* image = set.images[picture];
        EXPECT_EQ(imagesDrawn()[0], image);
        EXPECT_FLOAT_EQ(image->x.position, 100);
        EXPECT_FLOAT_EQ(image->y.position, 120);
        EXPECT_FLOAT_EQ(image->width, 40);
        EXPECT_FLOAT_EQ(image->height, 30);
        for (const auto& corner : image->corners) {
            EXPECT_FLOAT_EQ(corner[0], 0.5f);
            EXPECT_FLOAT_EQ(corner[2], 0.5f);
            EXPECT_FLOAT_EQ(corner[3], 0.75f);
        }
    }
}

// A card of read files (each drawing its kind's picture with the cell's colour) before its empty
// places.
class ShownFile : public MemorycardFile {
public:
    ShownFile() : MemorycardFile(0, nullptr) {}
    MemorycardFile* clone(void*) const override { return nullptr; }
    bool loadHeader(int) override { return true; }
};
class FilesCard : public MemorycardIdleFileManager {
public:
    explicit FilesCard(std::vector<ShownFile>* files) : files_(files) {}
    int32_t cardIndex() const override { return 0; }
    int32_t shownCount() const override { return int32_t(files_->size()); }
    MemorycardFile* fileAt(int32_t i) override { return i < shownCount() ? &(*files_)[size_t(i)] : nullptr; }
    int32_t columns() const override { return 4; }

private:
    std::vector<ShownFile>* files_;
};

// The grid's icons share one drawing record: an empty place is drawn at its cell in the colour the
// record holds, opaque white before any picture was drawn, else the colour of the picture drawn
// last: the file before it (grey 0.25 or 0.5 at half alpha, times 0.3 without the focus), or, on a
// card of no files, the cursor of the frame before (white at its blink).
TEST_F(MemcardGridTest, AnEmptyPlaceIsDrawnInTheColourOfThePictureDrawnBeforeIt) {
    loadGridPage();
    ASSERT_TRUE(layout_.selectPage("file_operation", 0));

    struct Case {
        int files;
        bool focused;
        float grey, alpha;  // the empty places' colour on the second frame (alpha -1: the cursor's)
    } cases[] = {
        {2, true, 0.25f, 0.5f},          // after the second file, which matches nothing
        {2, false, 0.25f * 0.3f, 0.5f},  // dimmed without the focus
        {0, false, 1.0f, 1.0f},          // nothing drawn before: opaque white
        {0, true, 1.0f, -1.0f},          // the cursor's white at its blink of the frame before
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.files) + (c.focused ? " focused" : " not focused"));
        std::vector<ShownFile> shown(size_t(c.files));
        FilesCard card(&shown);
        MemorycardBrowser browser;
        browser.setUp(&card, nullptr, 1, nullptr);
        MemorycardViewContext context;
        context.browser = &browser;
        MemorycardIconView grid(&context, 0, layout_.findRootItem("icon_view_slot1"), &layout_);
        for (int k = 0; k < MemorycardIconSet::kCount; ++k) grid.icons->images[k]->drawFunction = seeCell;
        grid.icons->images[MemorycardIconSet::kBlank]->drawFunction = seeBlank;
        grid.icons->images[MemorycardIconSet::kCursor]->drawFunction = seeCursor;
        browser.setFocus(c.focused ? 0 : 1);
        float blinkBefore = -1;
        for (int frame = 0; frame < 2; ++frame) {
            grid.update();
            cellsDrawn().clear();
            blanksDrawn().clear();
            cursorsDrawn().clear();
            grid.draw();
            if (frame == 0 && !cursorsDrawn().empty()) blinkBefore = cursorsDrawn().back().colour[3];
        }
        EXPECT_EQ(cellsDrawn().size(), size_t(c.files));
        ASSERT_GE(blanksDrawn().size(), 10u);
        ASSERT_EQ(cursorsDrawn().size(), c.focused ? 1u : 0u);
        if (c.alpha < 0) {
            ASSERT_GT(blinkBefore, 0.0f);
        }
        for (const GridDraw& d : blanksDrawn()) {
            for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(d.colour[k], c.grey) << d.x << " " << d.y;
            EXPECT_FLOAT_EQ(d.colour[3], c.alpha < 0 ? blinkBefore : c.alpha) << d.x << " " << d.y;
        }
    }
}

}  // namespace
