/*
 * Picks a button class from the start of an item's name and implements those classes. Compound
 * buttons build an inner list from their link's sub-links, keep it placed over themselves and hand
 * the decide handler down to it. The kinds differ in filterPad, where the outer list offers its
 * pad: 0 keeps the pad, 1 lets the outer list act on it too. Sliders hold a number in a range and
 * report changes to a setter.
 */
#include "game/menu/framework/compound_button.h"

#include <cstring>

#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/widgets.h"

namespace kzqx_menu {

namespace {

bool startsWith(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// An item wholly outside the 640 x 448 screen.
bool offScreen(ItemRecord r) {
    if (!r) return false;
    const float left = r.left(), top = 448 - (r.bottom() + r.height());
    return left + r.width() < 0 || left > 640 || top + r.height() < 0 || top > 448;
}

}  // namespace

Button* makeKindButton(ButtonList* list, int o, PageLayout* layout, float offset, LinkRecord link, ItemRecord record,
                       int s, int order) {
    const char* name = link.itemName();
    if (startsWith(name, "slider")) {
        // A slider without a description in the screen's table is a plain button.
        const SliderRow* row = layout->findSlider(name);
        if (!row || !row->describe) return nullptr;
        SliderDescription d;
        row->describe(&d, layout->sliderContext());
        return new Slider(list, o, layout, offset, link, record, s, order, layout->sliderContext(), d);
    }
    // The slider test comes before this one, so a slider's link may be of another kind. Null makes
    // the caller build a plain button.
    if (link.kind() != 4 || link.subLinks().count == 0) return nullptr;
    if (startsWith(name, "multi")) {
        ChoiceDescription d;
        if (const ChoiceRow* row = layout->findChoice(name); row && row->describe)
            row->describe(&d, layout->choiceContext());
        return new MultiButton(list, o, layout, offset, link, record, s, order, d, layout->choiceContext());
    }
    if (startsWith(name, "free")) return new FreeButton(list, o, layout, offset, link, record, s, order);
    if (startsWith(name, "concurrent")) return new ConcurrentButton(list, o, layout, offset, link, record, s, order);
    return nullptr;
}

// ---- compound kinds

CompoundButton::CompoundButton(ButtonList* l, int o, PageLayout* layout, float offset, LinkRecord lk, ItemRecord r,
                               int s, int order, int innerScrolling, int innerFocus)
    : Button(l, o, layout, offset, lk, r, s, order) {
    // Bit 4 of the link's flags lays the inner list in a row and bit 5 makes it wrap: 0x30 gives
    // both, 0x10 a row that stops at its ends.
    const uint16_t flags = link.flags();
    inner = new ButtonList((flags >> 4) & 1, (flags >> 5) & 1, layout, screenX(), screenY(), width, height, 4,
                           LinkSpan{{}, link}, innerScrolling, innerFocus, nullptr);
    inner->attachTo(this);
}

void CompoundButton::update() {
    Button::update();
    // The outer list's scroll moves this button, so the inner list is placed again on each update.
    inner->x = {0, 0, screenX()};
    inner->y = {0, 0, screenY()};
}

void CompoundButton::setShown(int on) {
    Button::setShown(on);
    inner->setShownAll(on);
}

// Only the inner list gets the handler, so decisions arrive with the inner list as their sender.
void CompoundButton::setDecideHandler(DecideHandler h, void* argument) { inner->setDecideHandler(h, argument); }

void CompoundButton::decideInner() { inner->decide(); }

ConcurrentButton::ConcurrentButton(ButtonList* l, int o, PageLayout* layout, float offset, LinkRecord lk,
                                   ItemRecord r, int s, int order)
    : CompoundButton(l, o, layout, offset, lk, r, s, order, s, 0) {
    // The outer list steps over this button but offers it the pad first, through concurrent. As
    // filterPad returns 1, both lists may act on the same pad.
    unfocusable = 1;
    if (l) l->concurrent = this;
}

int ConcurrentButton::filterPad(const MenuPad& pad) {
    inner->onPad(pad);
    return 1;
}

float FreeButton::carriedPosition = 0;
int FreeButton::carriedCount = 0;
int FreeButton::moved = 0;

FreeButton::FreeButton(ButtonList* l, int o, PageLayout* layout, float offset, LinkRecord lk, ItemRecord r, int s,
                       int order)
    : CompoundButton(l, o, layout, offset, lk, r, s, order, s, 0) {
    if (order != 0) inner->setNoFocus(true);
    else onFocus();
    carriedPosition = 0;
    carriedCount = 0;
    moved = 0;
}

void FreeButton::update() {
    CompoundButton::update();
    // Only a row holding the focus records its position, so when the focus changes rows onFocus
    // still finds the old row's.
    if (inner->noFocus) return;
    carriedPosition = inner->focusCentre();
    carriedCount = inner->count();
}

int FreeButton::filterPad(const MenuPad& pad) {
    inner->onPad(pad);
    const bool along = inner->orientation ? (pad.left || pad.right) : (pad.up || pad.down);
    if (along) moved = 1;
    return 1;
}

// Entering a row of 3 from one of 5 takes over the position; entering a row of 4 from one of 2
// keeps the row's own focus unless the player has moved. focusAt comes first because it leaves the
// marks to setNoFocus.
void FreeButton::onFocus() {
    // The column under the player's position once the player has moved inside a row; otherwise
    // only when coming from a row at least as long.
    if (moved || carriedCount >= inner->count()) inner->focusAt(carriedPosition);
    inner->setNoFocus(false);
    moved = 0;
}

void FreeButton::onBlur() { inner->setNoFocus(true); }

// The inner list scrolls only if the first choice's item lies off the screen. The resetScroll call
// then puts the starting choice in place without a glide.
MultiButton::MultiButton(ButtonList* l, int o, PageLayout* layout, float offset, LinkRecord lk, ItemRecord r, int s,
                         int order, const ChoiceDescription& c, void* context)
    : CompoundButton(l, o, layout, offset, lk, r, s, order,
                     offScreen(layout ? layout->findRootItem(lk.subLink(0).itemName()) : ItemRecord{}), c.first),
      choice(c),
      choiceContext(context) {
    inner->resetScroll();
}

int MultiButton::filterPad(const MenuPad& pad) {
    // The callback hears the index as it stands before this pad is applied.
    if (choice.callback) choice.callback(choiceContext, inner->focusIndex());
    inner->onPad(pad);
    // A decide stops here, since the inner list has already acted on it.
    return pad.decide ? 0 : 1;
}

// ---- sliders

int Slider::hidePrevious = 0;

namespace {
Item* marker(PageLayout* layout, const char* name) {
    ItemRecord r = layout ? layout->findItem(name) : ItemRecord{};
    return r ? new Item(r, layout) : nullptr;
}
}  // namespace

Slider::Slider(ButtonList* l, int o, PageLayout* layout, float offset, LinkRecord lk, ItemRecord r, int s, int order,
               void* ctx, const SliderDescription& d)
    : Button(l, o, layout, offset, lk, r, s, order), context(ctx), description(d), span(d.end - d.first),
      initial(d.value) {
    pinch = marker(layout, "pinch");
    pinchPrevious = marker(layout, "pinch_prev");
    pinchFixed = marker(layout, "pinch_fix");
    range.clamp = 1;
    range.setRange(d.first, d.end);
    range.setInnerRange(d.allowedFirst, d.allowedEnd);
    range.setInner(d.value);
    hidePrevious = 0;
}

Slider::~Slider() {
    delete pinch;
    delete pinchPrevious;
    delete pinchFixed;
}

// More than a read: the slider goes back to the value it was built with.
int Slider::value() {
    range.setInner(initial);
    return range.value;
}

void Slider::setRange(int first, int end, int innerFirst, int innerEnd) {
    if (!hasRange()) return;
    range.setRange(first, end);
    range.setInnerRange(innerFirst, innerEnd);
    span = end - first;
    description.first = first;
    description.end = end;
}

void Slider::setValue(int v) {
    if (!hasRange()) return;
    range.setInner(v);
    if (description.setter) description.setter(context, range.value, 1);
}

void Slider::step(int n) {
    const int old = range.value;
    if (!range.move(n)) {
        playSe(4);
        return;
    }
    // In this mode the setter's answer is ignored; otherwise a 0 from it undoes the step.
    if (description.mode == 1) {
        playSe(8);
        if (hasRange() && description.setter) description.setter(context, range.value, 0);
        return;
    }
    if (!description.setter || description.setter(context, range.value, 0)) {
        playSe(8);
        return;
    }
    // Refused: the old value comes back and the screen hears of it.
    range.setInner(old);
    description.setter(context, old, 0);
    playSe(4);
}

// Mode 0 lets up and down through and keeps everything else, decide included; mode 1 keeps only
// left and right; other modes keep nothing. With a step of 5 the page buttons move by 50.
int Slider::filterPad(const MenuPad& pad) {
    const int s = description.step;
    if (description.mode == 0) {
        if (pad.up || pad.down) return 1;
        if (pad.left) step(-s);
        else if (pad.right) step(s);
        else if (pad.pageBack) step(-10 * s);
        else if (pad.pageForward) step(10 * s);
        return 0;
    }
    if (description.mode == 1) {
        if (pad.up || pad.down) return 1;
        if (pad.left) step(-s);
        else if (pad.right) step(s);
        else return 1;
        return 0;
    }
    return 1;
}

void Slider::drawMarker(Item* m, int at) {
    if (!m) return;
    m->x = {0, 0, gaugePosition(screenX(), width, m->width, span, at)};
    m->y = {0, 0, screenY()};
    m->draw();
}

void Slider::draw() {
    Button::draw();
    if (!enabled) return;
    // Drawn first so that the current marker lies over it. Positions count from the start of the
    // range: first 10 and value 25 give 15.
    if (description.mode == 0 && initial != range.value && showPrevious && !hidePrevious)
        drawMarker(pinchPrevious, initial - description.first);
    drawMarker(hasRange() ? pinch : pinchFixed, range.value - description.first);
}

}  // namespace kzqx_menu
