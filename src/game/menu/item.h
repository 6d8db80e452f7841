// Items: the visible elements of a page, bound to item records of a page binary and drawn as a
// flat rectangle (or nothing); buttons: the items of a button list that carry a link.
#pragma once

#include <cstdint>

#include "game/menu/menu_object.h"
#include "game/menu/page_binary.h"

namespace kzqx_menu {

class PageLayout;
class ButtonList;

class Item : public Transitive {
public:
    Item(ItemRecord record, const PageLayout* layout);
    void draw() override;
    int close(const Operation* program) override;

    ItemRecord record;
    int32_t dim = 0;
};

// A button's availability test: 0 when the button cannot be used.
using AvailabilityTest = int (*)(void* context, LinkRecord link);

class Button : public Item, public pCell {
public:
    Button(ButtonList* list, int orientation, const PageLayout* layout, float offset, LinkRecord link,
           ItemRecord record, int scrolling, int order);
    ~Button() override;
    void update() override;
    void draw() override;
    void setShown(int on) { enabled = on; }
    bool available() const { return !test || test(testContext, link); }
    void mark(bool focused);
    // The size along the list's axis.
    float extent() const { return orientation ? width : height; }
    void place();
    // The decide feedbacks, each over 30 fields: the focused picture blinking in, or the button
    // flashing out.
    void blink();
    void flash();
    // The decide flash over the button; returns when it has played (at most 600 fields).
    virtual void decideEffect();
    void drawFocus(uint32_t style);

    static Button* fromCell(pCell* cell) { return cell ? static_cast<Button*>(cell) : nullptr; }

    ButtonList* list;
    int32_t orientation;
    LinkRecord link;
    Item* focusItem = nullptr;
    float offset;
    int32_t scrolling;
    int32_t order;
    int32_t focused = 0;
    int32_t decided = 0;
    int32_t unfocusable = 0;
    int32_t blinking = 0;
    float pulse = 0.5f;
    AvailabilityTest test = nullptr;
    void* testContext = nullptr;
};

}  // namespace kzqx_menu
