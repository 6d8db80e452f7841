// Items: the visible elements of a page, bound to item records of a page binary and drawn as a
// picture, a flat rectangle or nothing, with an optional text; buttons: the items of a button
// list that carry a link.
#pragma once

#include <cstdint>

#include "game/menu/framework/menu_object.h"
#include "game/menu/framework/page_binary.h"
#include "game/menu/framework/shapes.h"

namespace kzqx_menu {

class PageLayout;
class ButtonList;

// What the menus read of the pad each frame: the repeat-pressed directions, decide and cancel,
// the paging keys (back 0x2000, forward 0x10000, with repeat), the detail keys (with repeat)
// and the panel button (start, 0x10, on its press).
struct MenuPad {
    bool up = false, down = false, left = false, right = false;
    bool decide = false, cancel = false;
    bool pageBack = false, pageForward = false;
    bool detailBack = false, detailForward = false;
    bool panel = false;
};

// (argument, link, focus index, list, feedback) -> handled
using DecideHandler = int (*)(void* argument, LinkRecord link, int index, ButtonList* list, bool feedback);

class Item : public Image {
public:
    Item() = default;
    Item(ItemRecord record, const PageLayout* layout);
    // The layout's "hidden" item of that name (unbound when it has none), centred on a
    // rectangle record when one is given.
    Item(const char* name, const PageLayout* layout, ItemRecord rectangle = {});
    ~Item() override;
    void update() override;
    void draw() override;
    int close(const Operation* program) override;

    // Binds a record with the texture of the layout's binary (the record's own without one).
    void bind(ItemRecord record, const PageLayout* layout);
    void bindByName(const char* name, const PageLayout* layout);
    // The item's own copy of a text (null: the record's text again).
    void setText(const char* text);
    const char* shownText() const;
    void setTextColour(uint32_t packed) { textColour = packed; }
    void setDim(int on) { dim = on; }

    ItemRecord record;
    float textPosition = 0;  // scrolling: the offset in pixels; typewriter: characters shown
    float textSpeed = 0;
    float textWidth = 0;
    uint8_t* ownTexture = nullptr;
    char* ownText = nullptr;
    uint32_t textColour = 0;  // 0: the record's
    float textX = 0, textY = 0;
    int32_t dim = 0;

private:
    void drawText();
    void measureText();
};

// Watches a list: hidden when the list does not wrap and has no button in its direction
// (0 next, 1 previous).
class Arrow : public Item {
public:
    Arrow(ItemRecord record, const PageLayout* layout, int direction, ButtonList* list)
        : Item(record, layout), direction(direction), list(list) {}
    void update() override;
    int32_t direction;
    ButtonList* list;
};

// The object factory row that makes a pulsing item.
Object* makePulsingItem(void* context, PageLayout* layout, Object* parent, ItemRecord record, const intptr_t* args);

// The face an item's text is drawn in: the record's, or "sw_16" for none or one that is not
// known.
void selectItemFace(const char* spec);

// A button's availability test: 0 when the button cannot be used.
using AvailabilityTest = int (*)(void* context, LinkRecord link);

class Button : public Item, public pCell {
public:
    Button(ButtonList* list, int orientation, const PageLayout* layout, float offset, LinkRecord link,
           ItemRecord record, int scrolling, int order);
    ~Button() override;
    void update() override;
    void draw() override;
    // The slots the compound kinds replace.
    virtual int value() { return 0; }
    virtual void setShown(int on) { enabled = on; }
    virtual void setDecideHandler(DecideHandler, void*) {}
    // 0 keeps the pad from the list (the button used it).
    virtual int filterPad(const MenuPad&) { return 1; }
    virtual void decideInner() {}
    virtual void onFocus() {}
    virtual void onBlur() {}
    // True when the button lies wholly outside the menu view.
    bool isClipped() const;
    // Where the button is drawn: its own centre, moved by the list's scroll when it scrolls.
    float screenX() const;
    float screenY() const;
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
    void drawClipped();
    // The parts of a draw, for buttons that draw more between them: the list's scroll set up
    // and undone, the body (or its focus picture), and the focus and disabled marks.
    void beginScroll();
    void endScroll();
    void drawBody();
    void drawMarks();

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
