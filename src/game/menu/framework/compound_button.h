// The button kinds a list builds by item-name prefix: a slider that chooses a number with left
// and right and shows it on a gauge, and the compound kinds that carry a list of their own
// built from their link's sub-links: a multi button (one of several values, the outer focus
// staying on it), a free button (a row the player moves along, keeping the column across rows)
// and a concurrent button (a list that reads the pad beside the outer list).
#pragma once

#include <cstdint>

#include "game/menu/framework/button_list.h"
#include "game/menu/framework/menu_index.h"
#include "game/menu/framework/page_layout.h"

namespace kzqx_menu {

// The kinds a list's build makes for an item name and link: null for a plain button.
Button* makeKindButton(ButtonList* list, int orientation, PageLayout* layout, float offset, LinkRecord link,
                       ItemRecord record, int scrolling, int order);

class CompoundButton : public Button {
public:
    CompoundButton(ButtonList* list, int orientation, PageLayout* layout, float offset, LinkRecord link,
                   ItemRecord record, int scrolling, int order, int innerScrolling, int innerFocus);
    void update() override;
    void setShown(int on) override;
    void setDecideHandler(DecideHandler handler, void* argument) override;
    void decideInner() override;

    ButtonList* inner = nullptr;
};

class ConcurrentButton : public CompoundButton {
public:
    ConcurrentButton(ButtonList* list, int orientation, PageLayout* layout, float offset, LinkRecord link,
                     ItemRecord record, int scrolling, int order);
    int filterPad(const MenuPad& pad) override;
};

class FreeButton : public CompoundButton {
public:
    FreeButton(ButtonList* list, int orientation, PageLayout* layout, float offset, LinkRecord link,
               ItemRecord record, int scrolling, int order);
    void update() override;
    int filterPad(const MenuPad& pad) override;
    void onFocus() override;
    void onBlur() override;

    // Shared by every free button: where the player is along the rows, the row's length, and
    // whether the player moved inside a row.
    static float carriedPosition;
    static int carriedCount;
    static int moved;
};

class MultiButton : public CompoundButton {
public:
    MultiButton(ButtonList* list, int orientation, PageLayout* layout, float offset, LinkRecord link,
                ItemRecord record, int scrolling, int order, const ChoiceDescription& choice, void* context);
    int filterPad(const MenuPad& pad) override;

    ChoiceDescription choice;
    void* choiceContext;
};

class Slider : public Button {
public:
    Slider(ButtonList* list, int orientation, PageLayout* layout, float offset, LinkRecord link, ItemRecord record,
           int scrolling, int order, void* context, const SliderDescription& description);
    ~Slider() override;
    void draw() override;
    int value() override;
    int filterPad(const MenuPad& pad) override;
    void setRange(int first, int end, int innerFirst, int innerEnd);
    void setValue(int v);
    bool hasRange() const { return range.size() > 1; }

    // One switch for every slider: hides the previous-value marker (cleared by each new slider).
    static int hidePrevious;

    void* context;
    Item* pinch = nullptr;
    Item* pinchPrevious = nullptr;
    Item* pinchFixed = nullptr;
    SliderDescription description;
    int32_t span;
    int32_t showPrevious = 1;
    SmartIndexDoubleRange range;
    int32_t initial;

private:
    void step(int n);
    void drawMarker(Item* marker, int at);
};

}  // namespace kzqx_menu
