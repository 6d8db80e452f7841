// The items of the memory-card screen's pages that depend on the cards, bound by name through
// the screen's handler table: the icon grids of the card slots, the single icons that fly from
// the grid to the menus, the slot title bars, the run's title, the progress bar of a card
// operation, and the text items of the information popups with the texts they show.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/menu/framework/item.h"
#include "game/menu/framework/page_layout.h"

namespace kzqx_menu {

class MemorycardBrowser;
class MemorycardControl;
class MemorycardFile;
struct MemorycardIconDraw;
struct MemorycardSlotList;
class PageManager;

// What the handler table's items see: the screen's pages, control and browser.
struct MemorycardViewContext {
    PageManager* pages = nullptr;
    MemorycardControl* control = nullptr;
    MemorycardBrowser* browser = nullptr;
};

// The screen's 50 items by name (sorted for the layouts' bisection) and their count.
const FactoryRow* memorycardViewTable(int* count);
// Installs the table into the page manager's layouts.
void memorycardInstallViews(PageManager& pages, MemorycardViewContext* context);

// The text a detail item of the information popups shows for a file: empty without a file or
// for a file of another kind than the item's (and, for the summary items, one not read whole).
void memorycardDetailText(const char* item, const MemorycardFile* file, char* text, size_t size);
// A card slot's free space: empty without a memory card, "Unformatted", or the kilobytes less
// the 2 the console holds back, followed by "KB Free".
void memorycardFreeText(int card, char* text, size_t size);

// The car and course display names (a car's maker part and model part, a course's name),
// which the game's database services give; without them the car and course items show nothing.
struct MemorycardNameLookups {
    const char* (*carMaker)(uint64_t car) = nullptr;
    const char* (*carModel)(uint64_t car) = nullptr;
    const char* (*course)(uint64_t course) = nullptr;
};
void memorycardSetNameLookups(const MemorycardNameLookups& lookups);

// The 14 pictures a file draws itself with, from the page's hidden items, and one drawing
// record: drawing picture i puts the record's place, size and colour into image i and draws it.
class MemorycardIconSet {
public:
    static constexpr int kCount = 14;
    static constexpr int kBlank = 12;
    static constexpr int kCursor = 13;
    explicit MemorycardIconSet(const PageLayout* layout);
    ~MemorycardIconSet();
    MemorycardIconSet(const MemorycardIconSet&) = delete;
    MemorycardIconSet& operator=(const MemorycardIconSet&) = delete;
    void draw(int32_t picture, const MemorycardIconDraw& record);
    // A record whose pictures this set draws, in that grey and alpha; the set keeps it.
    MemorycardIconDraw record(float x, float y, float w, float h, float grey, float alpha);
    // The same at a new place and size, in the colour the set's record holds.
    MemorycardIconDraw placed(float x, float y, float w, float h);
    static void drawPicture(void* set, int32_t picture, const MemorycardIconDraw& record);

    Item* images[kCount] = {};
    // The drawing record's colour (red, green, blue, alpha): opaque white until a picture is drawn.
    float colour[4] = {1, 1, 1, 1};
};

// A card slot's icons as a grid of the manager's columns, scrolled to keep the selection in
// view, bright while the slot has the focus, with a blinking cursor over the selected cell.
class MemorycardIconView : public Item {
public:
    MemorycardIconView(MemorycardViewContext* context, int list, ItemRecord record, const PageLayout* layout);
    ~MemorycardIconView() override;
    void update() override;
    void draw() override;

    MemorycardViewContext* context;
    int32_t listIndex;
    MemorycardIconSet* icons;
    float base[4];
    float iconWidth = 64, iconHeight = 64;
    int32_t columns = 4;
    float pitch = 64, firstOffset = 32;
    int32_t visibleRows = 2;
    float scroll = 0;
    float blink = 1;
    float time = 0;

private:
    MemorycardSlotList* list() const;
    float targetScroll() const;
};

// The selected file's icon flying to the operation menu (kind 0), to a confirmation (1) or to a
// working window (2, a copy of the file that the view owns).
class MemorycardSingleIconView : public Item {
public:
    MemorycardSingleIconView(MemorycardViewContext* context, int kind, ItemRecord record, const PageLayout* layout);
    ~MemorycardSingleIconView() override;
    void update() override;
    void draw() override;

    MemorycardViewContext* context;
    MemorycardIconSet* icons;
    int32_t kind;
    MemorycardFile* file = nullptr;
    bool owns = false;
    float posX = 0, posY = 0, sizeW = 64, sizeH = 64;
    float ownW = 64, ownH = 64;
};

// A slot's title bar: its colour at full strength while its list has the focus, else 0.3.
class MemorycardSlotTitle : public Item {
public:
    MemorycardSlotTitle(MemorycardViewContext* context, int list, ItemRecord record, const PageLayout* layout);
    void update() override;
    MemorycardViewContext* context;
    int32_t listIndex;
    float base[4];
};

// The run's title: the page's title item of the operation code drawn in this item's place.
class MemorycardTitleView : public Item {
public:
    MemorycardTitleView(MemorycardViewContext* context, ItemRecord record, const PageLayout* layout);
    ~MemorycardTitleView() override;
    void draw() override;
    Item* inner = nullptr;
};

// A bar made from a page's hidden item, with an inner bar (the page's "active_progress_bar")
// that grows from the left edge toward the operation's current fraction: quickly while it is
// behind the previous target, slowly past it, and to the end at once when the operation ends.
class MemorycardProgressBar : public Item {
public:
    MemorycardProgressBar(MemorycardControl* control, const char* name, const PageLayout* layout);
    MemorycardProgressBar(MemorycardControl* control, ItemRecord record, const PageLayout* layout);
    void update() override;

    MemorycardControl* control;
    Item* inner = nullptr;
    float shown = 0;
    float innerX = 0;

private:
    void makeInner(const PageLayout* layout);
};

}  // namespace kzqx_menu
