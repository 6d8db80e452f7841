/*
 * Builds trees of menu windows from link and item records, steps and draws them, and carries pad
 * presses through them. The topmost window drives the rest: its update offers the pad's frame to
 * the tree, marks that frame as used, then runs the begin and end hooks. A press becomes an event
 * code that climbs from a window to its parents until onInput returns 0. A position is a centre,
 * so the edge getters and setters convert, taking in the anchor's size. Window classes are looked
 * up in a linked list that their records join when constructed.
 */
#include "game/menu/screens/raw_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game/menu/framework/link_manager.h"
#include "game/menu/framework/menu_capability.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/page_layout.h"
#include "game/menu/screens/menu_control.h"

namespace kzqx_menu {

namespace {

// Gives the part after the first underscore: "list_item_a" yields "item_a". A null name, or one
// without an underscore, yields null.
const char* windowNameRest(const char* name) {
    const char* u = name ? std::strchr(name, '_') : nullptr;
    return u ? u + 1 : nullptr;
}

}  // namespace

// ---- scroll animation

void RawAnimScroll::setTarget(float left, float top) {
    if (!target) {
        idle = 1;
        return;
    }
    targetLeft = left;
    targetTop = top;
    idle = 0;
    // The step is a quarter of the distance, fixed here: from a left edge of 100 to 180 it is 20,
    // so step() gives 120, 140, 160 and 180.
    stepX = (left - target->getLeft()) * 0.25f;
    stepY = (top - target->getTop()) * 0.25f;
}

void RawAnimScroll::step() {
    if (!target || idle) return;
    auto advance = [](float current, float goal, float step, bool* arrived) {
        // An axis already at its goal has a zero step and counts as arrived, so a purely vertical
        // glide can still end.
        if (step == 0) {
            *arrived = true;
            return current;
        }
        float v = current + step;
        // Passing the goal lands exactly on it, in either direction. An axis that arrived before
        // the other is stepped and clamped again, so it stays put.
        if ((step > 0 && v >= goal) || (step < 0 && v <= goal)) {
            *arrived = true;
            return goal;
        }
        *arrived = false;
        return v;
    };
    bool doneX = false, doneY = false;
    const float nx = advance(target->getLeft(), targetLeft, stepX, &doneX);
    const float ny = advance(target->getTop(), targetTop, stepY, &doneY);
    target->setLeft(nx);
    target->setTop(ny);
    if (doneX && doneY) idle = 1;
}

// ---- windows

RawWindow::RawWindow(const WindowContext& c)
    : Item(c.record, c.layout),
      layout(c.layout),
      links(c.links),
      initialRecord(c.record),
      currentRecord(c.record),
      name(c.record ? c.record.name() : "") {
    // Focus brightens corners in place, so onFocusChanged needs these untouched values to go back
    // to.
    std::memcpy(savedColours, corners, sizeof savedColours);
    scroll = new RawAnimScroll;
    // This overload only hands over the window; idle stays 1 until the two-float setTarget gives a
    // goal.
    scroll->setTarget(this);
}

RawWindow::~RawWindow() { delete scroll; }

RawWindow* RawWindow::parentWindow() const { return dynamic_cast<RawWindow*>(parent); }

RawWindow* RawWindow::firstChildWindow() const { return dynamic_cast<RawWindow*>(firstChild); }

RawWindow* RawWindow::nextWindow() const { return dynamic_cast<RawWindow*>(nextSibling); }

void RawWindow::update() {
    Item::update();
    if (scroll && scroll->target) scroll->step();
    if (!parentWindow()) {
        // Only the root of a window tree does this, so the tree is walked once per step. Input
        // goes first, so the begin and end hooks already see what a press changed.
        dispatchInput(this);
        settleInput(this);
        updateTree(this);
    }
    afterUpdate();
}

// Children come before their parent. The first 0 ends the walk, so later siblings and all
// ancestors get no handlePad call of their own for that frame.
int RawWindow::dispatchInput(RawWindow* window) {
    for (RawWindow* c = window->firstChildWindow(); c; c = c->nextWindow())
        if (dispatchInput(c) == 0) return 0;
    return window->handlePad();
}

void RawWindow::settleInput(RawWindow* window) {
    // The frame was offered to the whole tree once: the windows the dispatch did not reach (one
    // before them took it) do not take it at the next step.
    if (MenuControl* pad = window->handler) {
        window->padFrame = pad->frames();
        pad->offeredToWindows();
    }
    for (RawWindow* c = window->firstChildWindow(); c; c = c->nextWindow()) settleInput(c);
}

void RawWindow::updateTree(RawWindow* window) {
    window->beginUpdate();
    for (RawWindow* c = window->firstChildWindow(); c; c = c->nextWindow()) updateTree(c);
    window->endUpdate();
}

void RawWindow::draw() {
    // Starts from the whole screen and cuts it down by every clipping window from this one up to
    // the root. A span of 100 to 300 inside a parent's 200 to 400 leaves 200 to 300, which setClip
    // takes as centre 250 and size 100. With no overlap nothing is drawn.
    float l = 0, t = 0, r = 640, b = 448;
    for (const RawWindow* w = this; w; w = w->parentWindow()) {
        if (!w->clip) continue;
        const float wl = w->absoluteLeft(), wt = w->absoluteTop();
        l = std::max(l, wl);
        t = std::max(t, wt);
        r = std::min(r, wl + w->width);
        b = std::min(b, wt + w->height);
        if (!(l < r)) l = r;
        if (!(t < b)) t = b;
    }
    if (!(l < r && t < b)) return;
    setClip((l + r) / 2, (t + b) / 2, r - l, b - t);
    drawContent();
    drawHighlight();
    clipToScreen();
}

void RawWindow::drawHighlight() {
    if (highlight == 0) return;
    const float l = absoluteLeft(), t = absoluteTop();
    drawFlatRect(int(l), int(t), int(l + width), int(t + height), Colour::pack(1, 1, 1, highlight));
}

void drawFlatRect(float left, float top, float right, float bottom, uint32_t packed) {
    // A flat quad on the menu screen, through its zoom like every other menu quad.
    menuDisable(MenuCapability::Texturing);
    // Strip order: top left, top right, bottom left, bottom right. Listing the corners around the
    // edge instead would fold the quad.
    const float xy[8] = {left, top, right, top, left, bottom, right, bottom};
    const uint32_t colours[4] = {packed, packed, packed, packed};
    drawStrip4(xy, colours, nullptr);
}

void RawWindow::setHandler(MenuControl* pad) {
    handler = pad;
    // The frame the pad holds now was another's (the press that opened the page, say).
    if (pad) padFrame = pad->frames();
    // The children are handed the pad before this window's own focus changes. A null pad takes the
    // handler away and drops the focus.
    if (handDown)
        for (RawWindow* c = firstChildWindow(); c; c = c->nextWindow()) c->setHandler(pad);
    setFocus(pad != nullptr);
}

int RawWindow::handlePad() {
    // The tree is stepped every field, the pad read once a frame of the screen's: a window takes
    // each of the pad's frames once (a press seen again would act again).
    if (!handler || handler->frames() == padFrame) return 1;
    // Recorded before onPad runs, so the frame is used up even if nobody takes the event.
    padFrame = handler->frames();
    return onPad(handler);
}

int RawWindow::onPad(MenuControl* pad) {
    if (!isShown() || !pad) return 1;
    int code = 0;
    // One event per frame, the first match winning: decide pressed together with up sends only
    // decide.
    if (pad->decide) code = kEventDecide;
    else if (pad->cancel) code = kEventCancel;
    else if (pad->up) code = kEventUp;
    else if (pad->down) code = kEventDown;
    else if (pad->left) code = kEventLeft;
    else if (pad->right) code = kEventRight;
    return code ? sendEvent(code, 0) : 1;
}

int RawWindow::onInput(RawWindow*, int, int) { return 1; }

int RawWindow::bubbleEvent(RawWindow* from, RawWindow* source, int code, int argument) {
    // arrivedFrom is the direct child the event came through, while source stays the window that
    // sent it. For a button in a list in a page, the page sees the list and the button.
    arrivedFrom = from;
    if (onInput(source, code, argument) == 0) return 0;
    RawWindow* up = parentWindow();
    return up ? up->bubbleEvent(this, source, code, argument) : 1;
}

int RawWindow::sendEvent(int code, int argument) {
    // Null tells onInput that the event is this window's own and did not climb from a child.
    arrivedFrom = nullptr;
    if (onInput(this, code, argument) == 0) return 0;
    RawWindow* up = parentWindow();
    return up ? up->bubbleEvent(this, this, code, argument) : 1;
}

void RawWindow::setFocus(int state) {
    if (state != focusState) {
        focusState = state;
        onFocusChanged(state);
    }
    if (state == 0) highlight = 0;
    // Handed down even if this window's state did not change, since a child may differ;
    // onFocusChanged runs only where the state really changes.
    if (handDown)
        for (RawWindow* c = firstChildWindow(); c; c = c->nextWindow()) c->setFocus(state);
}

void RawWindow::onFocusChanged(int state) {
    if (state && focusPicture) {
        setImage(focusPicture, 0, 0);
        return;
    }
    // Everything goes back to the unfocused look first, which also undoes a focus picture. The
    // brightening below therefore starts from the saved colours and does not build up over
    // repeated focusing.
    std::memcpy(corners, savedColours, sizeof corners);
    textColour = 0;
    reloadItem(0, 0);
    if (!state) return;
    // Only the first three components are scaled: at brightness 2 a value of 0.25 becomes 0.5, and
    // the fourth keeps its value. The text colour below is treated the same way.
    for (auto& c : corners)
        for (int k = 0; k < 3; ++k) c[k] *= focusBrightness;
    if (currentRecord && (currentRecord.flags() & 4)) {
        const uint32_t t = currentRecord.textColour();
        auto channel = [&](int shift) { return float((t >> shift) & 0xFF) / 255.0f; };
        textColour = Colour::pack(channel(0) * focusBrightness, channel(8) * focusBrightness,
                                  channel(16) * focusBrightness, channel(24));
    }
}

// ---- look and place

void RawWindow::rebind(ItemRecord r, int takeSize, int takePosition) {
    // Binding a record overwrites place and size, so they are saved and put back unless the caller
    // wants the record's. The kept position is the centre: taking a new size alone grows the
    // window evenly to both sides. Any motion under way is dropped.
    const Motion oldX = x, oldY = y;
    const float oldW = width, oldH = height;
    const int32_t wasEnabled = enabled;
    enabled = 0;
    if (r) Item::bind(r, layout);
    if (!takePosition) {
        x = {0, 0, oldX.position};
        y = {0, 0, oldY.position};
    }
    if (!takeSize) {
        width = oldW;
        height = oldH;
    }
    enabled = wasEnabled;
}

void RawWindow::setImage(const char* picture, int takeSize, int takePosition) {
    // An unknown or null picture gives a null record and the look stays. currentRecord is not
    // touched, so reloadItem can bring the normal look back.
    rebind(layout && picture ? layout->findItemDeep(picture) : ItemRecord{}, takeSize, takePosition);
}

void RawWindow::reloadItem(int takeSize, int takePosition) { rebind(currentRecord, takeSize, takePosition); }

void RawWindow::setItemByName(const char* n) {
    if (ItemRecord r = layout && n ? layout->findItem(n) : ItemRecord{}) {
        currentRecord = r;
        reloadItem(0, 0);
    }
}

float RawWindow::getLeft() const {
    // With anchorMode bit 1 the position counts from the anchor's centre and the result from its
    // left edge. Width 100 at position 0 in an anchor 300 wide gives 0 - 50 + 150 = 100. Bit 2
    // does the same for the top.
    return x.position - width / 2 + (anchor && (anchorMode & 1) ? anchor->width / 2 : 0);
}

float RawWindow::getTop() const {
    return y.position - height / 2 + (anchor && (anchorMode & 2) ? anchor->height / 2 : 0);
}

void RawWindow::setLeft(float v) {
    x = {0, 0, v + width / 2 - (anchor && (anchorMode & 1) ? anchor->width / 2 : 0)};
}

void RawWindow::setTop(float v) {
    y = {0, 0, v + height / 2 - (anchor && (anchorMode & 2) ? anchor->height / 2 : 0)};
}

void RawWindow::placeUnder(RawWindow* p) {
    // The absolute edges are read before the anchor changes, then made relative to p, so the
    // window keeps its place on the screen. p must not be null.
    const float l = absoluteLeft(), t = absoluteTop();
    anchor = p;
    anchorMode = 3;
    setLeft(l - p->absoluteLeft());
    setTop(t - p->absoluteTop());
}

void RawWindow::setWidth(float w) {
    // The left edge stays and the centre moves: from width 100 to 200 the centre shifts by 50, and
    // each child window's position drops by 50.
    const float left = getLeft();
    const float before = x.position;
    width = w;
    x.position = left + width / 2 - (anchor && (anchorMode & 1) ? anchor->width / 2 : 0);
    shiftX = x.position - before;
    // The children hang on the centre: they move back by its shift to stay where they were.
    for (RawWindow* c = firstChildWindow(); c; c = c->nextWindow()) c->x.position -= shiftX;
    shiftX = 0;
}

void RawWindow::setHeight(float h) {
    const float top = getTop();
    const float before = y.position;
    height = h;
    y.position = top + height / 2 - (anchor && (anchorMode & 2) ? anchor->height / 2 : 0);
    shiftY = y.position - before;
    for (RawWindow* c = firstChildWindow(); c; c = c->nextWindow()) c->y.position -= shiftY;
    shiftY = 0;
}

// ---- the tree

bool RawWindow::hasName(const char* text) const {
    const char* rest = windowNameRest(name);
    return rest && text && std::strcmp(rest, text) == 0;
}

RawWindow* RawWindow::findChild(const char* text) {
    // Depth first: a child's whole subtree is searched before its next sibling, and the first
    // match wins. Only the part of the name after the underscore counts here, whereas findItem
    // compares the full name.
    for (RawWindow* c = firstChildWindow(); c; c = c->nextWindow()) {
        if (c->hasName(text)) return c;
        if (RawWindow* d = c->findChild(text)) return d;
    }
    return nullptr;
}

RawWindow* RawWindow::findItem(const char* text) {
    for (RawWindow* c = firstChildWindow(); c; c = c->nextWindow()) {
        if (text && std::strcmp(c->name, text) == 0) return c;
        if (RawWindow* d = c->findItem(text)) return d;
    }
    return nullptr;
}

bool RawWindow::isWithin(const char* cls) const {
    for (const RawWindow* w = this; w; w = w->parentWindow())
        if (cls && std::strcmp(w->className(), cls) == 0) return true;
    return false;
}

bool RawWindow::isShown() const {
    for (const RawWindow* w = this; w; w = w->parentWindow())
        if (!w->shown) return false;
    return true;
}

RawWindow* RawWindow::createChild(const char* fullName, const WindowContext& context, LinkRecord link) {
    if (!fullName || !layout) return nullptr;
    if (!link) link = links ? links->findLinkDeep(fullName) : LinkRecord{};
    if (!link) return nullptr;
    const ItemRecord named = layout->findItemDeep(fullName);
    if (!named) return nullptr;
    char prefix[64] = {};
    const char* u = std::strchr(fullName, '_');
    LinkRecord templateLink;
    ItemRecord templateItem;
    // The text before the first underscore names a template: "button_ok" looks up "button". A
    // prefix of 64 characters or more is skipped, and the window is then built from its own
    // records.
    if (u && size_t(u - fullName) < sizeof prefix) {
        std::memcpy(prefix, fullName, size_t(u - fullName));
        templateLink = links ? links->findLinkDeep(prefix) : LinkRecord{};
        templateItem = layout->findItemDeep(prefix);
    }
    WindowContext own{context.context, context.links ? context.links : links, layout, context.parent,
                      templateItem ? templateItem : named, {}};
    // The class is sought by prefix, then by full name; a plain RawWindow is the last resort, so a
    // child always results from here on.
    RawWindow* child = prefix[0] ? RawWindowClass::create(prefix, own) : nullptr;
    if (!child) child = RawWindowClass::create(fullName, own);
    if (!child) child = new RawWindow(own);
    // The constructor took the name from the record, which may be the template's. The full name
    // has to be in place before createChildren, which forms the "_focus" name from it.
    std::snprintf(child->ownName_, sizeof child->ownName_, "%s", fullName);
    child->name = child->ownName_;
    child->attachTo(this);
    child->placeUnder(this);
    onChildAdded(child);

    // Grandchildren are made while the child still stands at the template's place, and follow when
    // it is moved below. onChildAdded has already run by then, so it sees neither them nor the
    // final place.
    child->createChildren(templateLink ? templateLink : link, own);
    if (templateItem) {
        // The template gives the look; the named record gives the place.
        child->setLeft(child->getLeft() + (named.left() - templateItem.left()));
        // The vertical difference is taken the other way round from the horizontal one: a template
        // bottom of 200 and a named bottom of 180 move the window's top by +20.
        child->setTop(child->getTop() + (templateItem.bottom() - named.bottom()));
        child->setWidth(templateItem.width());
        child->setHeight(templateItem.height());
    }
    return child;
}

void RawWindow::createChildren(LinkRecord link, const WindowContext& context) {
    if (!link || !layout) return;
    char focusName[80];
    std::snprintf(focusName, sizeof focusName, "%s_focus", name);
    const Table subs = link.subLinks();
    for (uint32_t i = 0; i < subs.count; ++i) {
        const LinkRecord sub = link.subLink(i);
        if (!sub) continue;
        const char* subName = sub.itemName();
        if (std::strcmp(subName, focusName) == 0) {
            // The pointer is kept, not the text, so the link data has to outlive the window. This
            // sub-link makes no child window.
            focusPicture = subName;
            continue;
        }
        if (ItemRecord r = layout->findItemDeep(subName)) {
            WindowContext inner = context;
            inner.record = r;
            createChild(subName, inner, sub);
        }
    }
}

RawWindow* RawWindow::addChild(const char* cls, const char* itemName, const WindowContext& context, intptr_t a1,
                               intptr_t a2, intptr_t a3, intptr_t a4) {
    // The hidden layer holds the looks that windows take by name.
    const ItemRecord r = itemName && layout ? layout->findItem(itemName) : ItemRecord{};
    WindowContext own{context.context, context.links ? context.links : links, layout, context.parent,
                      r ? r : context.record, {a1, a2, a3, a4}};
    // Unlike createChild there is no fallback class: an unregistered name gives null. No sub-links
    // are followed either.
    RawWindow* child = RawWindowClass::create(cls, own);
    if (!child) return nullptr;
    child->attachTo(this);
    child->placeUnder(this);
    onChildAdded(child);
    return child;
}

// ---- the registry

// The framework's own classes' records (in their own unit); naming it links them in.
extern const int kRawWindowClassCount;
namespace {
// A constant initial value is in place before any load-time constructor runs, so records in other
// units can push themselves in any order.
const RawWindowClass* g_classes = nullptr;
}

RawWindowClass::RawWindowClass(const char* className, WindowCreate create)
    : next(g_classes), name(className), function(create) {
    // The list holds the record itself, which must therefore stay alive. Of two records with the
    // same name, find returns the one constructed later.
    g_classes = this;
}

const RawWindowClass* RawWindowClass::find(const char* n) {
    if (!n || kRawWindowClassCount <= 0) return nullptr;
    for (const RawWindowClass* c = g_classes; c; c = c->next)
        if (std::strcmp(c->name, n) == 0) return c;
    return nullptr;
}

RawWindow* RawWindowClass::create(const char* n, const WindowContext& context) {
    const RawWindowClass* c = find(n);
    return c && c->function ? c->function(context) : nullptr;
}

}  // namespace kzqx_menu
