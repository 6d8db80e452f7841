/*
 * Builds a row or column of buttons from link records, moves the focus among them, scrolls them
 * inside the list's box and passes decisions on. The buttons have to exist before the focus is
 * set, because its range is their count. A pad enters at onPad, is offered to one button's
 * filterPad, and otherwise moves the focus or ends in decideLink, which calls the handler.
 * Meanwhile update eases the scroll towards scrollTarget.
 */
#include "game/menu/framework/button_list.h"

#include <cmath>
#include <cstring>

#include "game/menu/framework/compound_button.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/operator.h"
#include "game/menu/framework/page_layout.h"

namespace kzqx_menu {

ButtonList::ButtonList(int o, int w, PageLayout* l, float cx, float cy, float wd, float ht, float g,
                       LinkPageRecord page, int s, int focusAt)
    : orientation(o), wrap(w), layout(l), gap(g), scrolling(s) {
    init(cx, cy, wd, ht);
    build({page, {}}, nullptr);
    resetFocus();
    setFocus(focusAt);
}

ButtonList::ButtonList(int o, int w, PageLayout* l, float cx, float cy, float wd, float ht, float g, LinkSpan links,
                       int s, int focusAt, const ItemRecord* records)
    : orientation(o), wrap(w), layout(l), gap(g), scrolling(s) {
    init(cx, cy, wd, ht);
    build(links, records);
    resetFocus();
    setFocus(focusAt);
}

void ButtonList::init(float cx, float cy, float wd, float ht) {
    x = {0, 0, cx};
    y = {0, 0, cy};
    width = wd;
    height = ht;
    if (layout && layout->layer) {
        if (ItemRecord r = layout->binary().findItem(layout->layer.plainItems(), "focus")) focusMark = new Item(r, layout);
        if (ItemRecord r = layout->binary().findItem(layout->layer.plainItems(), "disable"))
            disableMark = new Item(r, layout);
    }
}

ButtonList::~ButtonList() {
    delete focusMark;
    delete disableMark;
    // The buttons are children in the tree and die with it; the list only forgets them.
    while (buttons.tail) {
        Button* b = Button::fromCell(buttons.tail);
        buttons.remove(b);
        // Without this, ~Button would later call remove on a list that is gone.
        b->list = nullptr;
    }
}

void ButtonList::build(LinkSpan links, const ItemRecord* records) {
    if (!layout) return;
    // Running position along the axis, from which a button's centre becomes its offset. Heights of
    // 20 and 30 with a gap of 4 give offsets 10 and 39: the first ends at 20, the second starts at
    // 24.
    float at = 0;
    for (uint32_t i = 0, n = links.count(); i < n; ++i) {
        LinkRecord link = links.at(i);
        ItemRecord record = records ? records[i] : layout->findRootItem(link.itemName());
        if (!record) continue;  // no button, and no gap either
        float half = (orientation ? record.width() : record.height()) / 2;
        float offset = at + half;
        Button* b = makeKindButton(this, orientation, layout, offset, link, record, scrolling, int(i));
        if (!b) b = new Button(this, orientation, layout, offset, link, record, scrolling, int(i));
        b->attachTo(this);
        b->setShown(0);
        buttons.append(b);
        at = offset + half + gap;
    }
}

void ButtonList::resetFocus() {
    focus.clamp = !wrap;
    focus.setRange(0, count());
    focus.value = 0;
}

void ButtonList::setFocus(int index) {
    focus.set(index);
    updateMarks();
}

// Moves past buttons that refuse the focus. Marks change only when the move succeeds, so the
// buttons passed over get no onFocus and open no layers.
bool ButtonList::step(int delta) {
    // At most one lap: a wrapping list whose buttons all refuse the focus stops.
    for (int tries = count(); tries > 0; --tries) {
        if (!focus.move(delta)) break;
        Button* b = button(focus.value);
        if (!b || !b->unfocusable) {
            updateMarks();
            return true;
        }
    }
    Button* b = button(focus.value);
    if (b && b->unfocusable) focus.move(-delta);
    return false;
}

// Marks go out in list order, so on a move towards the start the new button gains the focus before
// the old one loses it. With noFocus set none is marked, but focus.value is kept.
void ButtonList::updateMarks() {
    int i = 0;
    for (pCell* c = buttons.head; c; c = c->next, ++i) Button::fromCell(c)->mark(!noFocus && i == focus.value);
}

void ButtonList::setNoFocus(bool on) {
    noFocus = on;
    updateMarks();
}

void ButtonList::setDecideHandler(DecideHandler h, void* argument) {
    handler = h;
    handlerArgument = argument;
    for (pCell* c = buttons.head; c; c = c->next) Button::fromCell(c)->setDecideHandler(h, argument);
}

float ButtonList::focusCentre() const {
    Button* f = focused();
    if (!f) return 0;
    if (!scrolling) return orientation ? f->absoluteX() : f->absoluteY();
    float before = 0;
    for (pCell* c = buttons.head; c && Button::fromCell(c) != f; c = c->next) before += Button::fromCell(c)->extent() + gap;
    return before + f->extent() / 2;
}

// The gap before a button counts as part of it: with sizes 40 and 60 and a gap of 4, position 42
// picks the second. A position past the end picks the last. FreeButton follows this with
// setNoFocus, which updates the marks.
void ButtonList::focusAt(float position) {
    if (!scrolling) {
        focus.set(0);
        return;
    }
    float end = 0;
    int i = 0;
    for (pCell* c = buttons.head; c; c = c->next, ++i) {
        end += Button::fromCell(c)->extent();
        if (end > position || !c->next) break;
        end += gap;
    }
    focus.set(i);
}

void ButtonList::setShownAll(int shown) {
    for (pCell* c = buttons.head; c; c = c->next) Button::fromCell(c)->setShown(shown);
}

Button* ButtonList::focused() const { return noFocus ? nullptr : button(focus.value); }

void ButtonList::showLayers(Button* b) {
    if (!layout) return;
    // Names are compared by address, not by text: buttons sharing one string keep the open layer,
    // while equal strings at two addresses reopen it.
    const char* focusName = b->link.focusLayer();
    if (focusName != shownFocusLayer_) {
        if (focusLayer) focusLayer->closeTree(nullptr);
        focusLayer = nullptr;
        if (focusName[0] && layout->findLayer(focusName)) {
            focusLayer = new Transitive;
            layout->buildLayer(layout->findLayer(focusName), focusLayer, nullptr, false);
            focusLayer->attachTo(this);
        }
        shownFocusLayer_ = focusName;
    }
    const char* slideName = b->link.slideLayer();
    if (slideName != shownSlideLayer_) {
        if (slideLayer) layout->closeLayer(slideLayer);
        slideLayer = nullptr;
        if (slideName[0] && layout->findLayer(slideName)) {
            slideLayer = new Transitive;
            layout->buildLayer(layout->findLayer(slideName), slideLayer, slideLayer, false);
            layout->openLayer(slideLayer);
            slideLayer->attachTo(this);
        }
        shownSlideLayer_ = slideName;
    }
}

// The result is relative to the box's centre, and a button's offset is added to it. With a box of
// 200 and a run of 500 it is -100 at the start and -400 at the end. In between it is minus the
// focused button's centre: 204 before it and a size of 40 give -224. Without a focus the start of
// the run shows.
float ButtonList::scrollTarget() const {
    float l = orientation ? width : height;
    float total = 0, before = 0, after = 0, size = 0;
    int i = 0;
    bool seen = false;
    Button* f = focused();
    for (pCell* c = buttons.head; c; c = c->next, ++i) {
        Button* b = Button::fromCell(c);
        float e = b->extent();
        total += (i ? gap : 0) + e;
        if (!f) continue;
        if (b == f) {
            seen = true;
            size = e;
        } else if (!seen) {
            before += e + gap;
        } else {
            after += e + gap;
        }
    }
    if (total > l) {
        if (before < l / 2) return -l / 2;
        if (after < l / 2) return l - total - l / 2;
        return l / 2 - (size / 2 + before) - l / 2;
    }
    // A run that fits is centred in a row but starts at the top in a column.
    return orientation ? (l - total) / 2 - l / 2 : -l / 2;
}

float ButtonList::totalLength() const {
    float total = 0;
    int i = 0;
    for (pCell* c = buttons.head; c; c = c->next, ++i) total += (i ? gap : 0) + Button::fromCell(c)->extent();
    return total;
}

void ButtonList::resetScroll() {
    updateMarks();
    scroll = {0, 0, scrollTarget()};
}

void ButtonList::update() {
    float target = scrollTarget();
    // A wrapped step jumps; easing would drag the whole run past the player.
    if (focus.wrapped) scroll = {0, 0, target};
    else scroll.position = approach(scroll.position, target, 0.3f);
    scrollDistance = scrolling ? std::fabs(target - scroll.position) : 0;
}

// The button is flagged as decided before the checks, so a refused decision sets the flag too.
// Links of kind 4 stop here in silence: compound buttons have such links, and their inner list
// makes the decision itself.
void ButtonList::decideLink(Button* b, bool feedback) {
    if (!b) return;
    b->decided = 1;
    if (b->link.kind() == 4) return;
    if (!b->available()) {
        playSe(4);
        return;
    }
    if (handler) handler(handlerArgument, b->link, focus.value, this, feedback);
}

void ButtonList::decide() {
    if (count()) decideLink(focused(), true);
}

void ButtonList::onPad(const MenuPad& pad) {
    if (!count()) return;
    // A concurrent button, else the focused one, may keep the pad for itself.
    Button* first = concurrent ? concurrent : focused();
    // A filterPad result of 0 means that the button has used up the pad. With a concurrent button
    // present the focused one is not asked.
    if (first && !first->filterPad(pad)) return;
    bool previous = orientation ? pad.left : pad.up;
    bool next = orientation ? pad.right : pad.down;
    if (previous) {
        if (focusPrevious()) playSe(10);
    } else if (next) {
        if (focusNext()) playSe(10);
    } else if (pad.decide) {
        decide();
    }
}

}  // namespace kzqx_menu
