// A page's buttons: laid out along one axis, one focused, moved by the pad, scrolled inside the
// list's box, and a decided button handed to the decide handler (the page manager).
#pragma once

#include <cstdint>

#include "game/menu/framework/item.h"
#include "game/menu/framework/menu_index.h"
#include "game/menu/framework/menu_object.h"

namespace kzqx_menu {

class PageLayout;


// The links a list is built from: a page's links, or a link's sub-links (a compound button's).
struct LinkSpan {
    LinkPageRecord page;
    LinkRecord parent;
    uint32_t count() const { return page ? page.linkCount() : (parent ? parent.subLinks().count : 0); }
    LinkRecord at(uint32_t i) const { return page ? page.link(i) : parent.subLink(i); }
};


class ButtonList : public Drawable {
public:
    ButtonList(int orientation, int wrap, PageLayout* layout, float cx, float cy, float w, float h, float gap,
               LinkPageRecord page, int scrolling, int focus);
    // records: the item record of each link (null: each link's item by name in the layout's
    // root table).
    ButtonList(int orientation, int wrap, PageLayout* layout, float cx, float cy, float w, float h, float gap,
               LinkSpan links, int scrolling, int focus, const ItemRecord* records);
    ~ButtonList() override;
    void update() override;

    virtual float scrollTarget() const;
    virtual Button* focused() const;
    virtual void resetScroll();
    virtual void decide();
    virtual void onPad(const MenuPad& pad);

    int count() const { return buttons.count(); }
    // The focused button's centre along the axis (in the scrolled run when scrolling); 0 without
    // one. focusAt moves the focus to the button at such a position without marking it.
    float focusCentre() const;
    void focusAt(float position);
    Button* button(int i) const { return Button::fromCell(buttons.at(i)); }
    int focusIndex() const { return focus.value; }
    void resetFocus();
    void setFocus(int index);
    bool focusNext() { return step(1); }
    bool focusPrevious() { return step(-1); }
    void updateMarks();
    void setNoFocus(bool on);
    void setDecideHandler(DecideHandler handler, void* argument);
    void setShownAll(int shown);
    void decideLink(Button* button, bool feedback);
    void showLayers(Button* button);
    // Measures along the list's axis: the buttons' sizes with a gap between each two, and how
    // far the buttons have scrolled from the box's leading edge.
    float totalLength() const;
    float scrollOffset() const { return scroll.position + (orientation ? width : height) / 2; }

    pList buttons;
    int32_t orientation;
    int32_t wrap;
    PageLayout* layout;
    Transitive* focusLayer = nullptr;
    Transitive* slideLayer = nullptr;
    SmartIndexT<int> focus;
    int32_t noFocus = 0;
    int32_t active = 1;
    float gap;
    int32_t scrolling;
    Motion scroll;
    float scrollDistance = 0;
    // The button that reads the pad before the focused one (a concurrent button), or none.
    Button* concurrent = nullptr;
    DecideHandler handler = nullptr;
    void* handlerArgument = nullptr;
    // The list chose its start focus itself (from the garage or the car it shows): the page
    // manager keeps it instead of its own from the page's history.
    bool ownsStartFocus = false;
    // The page's "focus" highlight and "disable" mark (default layer items), or none.
    Item* focusMark = nullptr;
    Item* disableMark = nullptr;

private:
    bool step(int delta);
    void build(LinkSpan links, const ItemRecord* records);
    void init(float cx, float cy, float w, float h);
    const char* shownFocusLayer_ = nullptr;
    const char* shownSlideLayer_ = nullptr;
};

}  // namespace kzqx_menu
