/*
 * Keeps a list's entries in a doubly linked chain with one selected, and moves selection, pad and
 * scroll position together. A pad event reaches onInput, which steps the selection through select
 * and then scrolls; lastMove, set by the step, tells scrollIntoView which margin to apply. Only
 * the selected entry is handed the pad, and nested lists pass it on in the same way. Adding a
 * child does not arrange anything, so layout has to be called once the entries are in.
 */
#include "game/menu/screens/raw_list.h"

#include <algorithm>
#include <cfloat>

#include "game/menu/framework/menu_sound.h"

namespace kzqx_menu {

void RawListItem::onFocusChanged(int state) {
    if (alternativePicture && useAlternative && !state) setImage(alternativePicture, 0, 0);
    else RawWindow::onFocusChanged(state);
}

// Runs the focus handler again with the unchanged state so that the picture switches at once.
void RawListItem::setUseAlternative(int flag) {
    if (flag == useAlternative) return;
    useAlternative = flag;
    onFocusChanged(focusState);
}

RawList::RawList(const WindowContext& context, const char* cls, int vertical, int keepsPosition, int keepsSize)
    : RawListItem(context, cls, keepsPosition, keepsSize), vertical(vertical) {
    handDown = 0;
}

void RawList::setHandler(MenuControl* pad) {
    RawWindow::setHandler(pad);
    handOnHandler(pad);
}

void RawList::handOnHandler(MenuControl* pad) {
    if (selected) selected->setHandler(passHandler ? pad : nullptr);
}

// Takes effect immediately: with 0 the selected entry loses the pad while the list keeps its own.
void RawList::setPassHandler(int flag) {
    passHandler = flag;
    handOnHandler(handler);
}

void RawList::setFocus(int state) {
    RawWindow::setFocus(state);
    // The list's decorations follow its focus, and so does the selected entry.
    for (RawWindow* c = firstChildWindow(); c; c = c->nextWindow())
        if (!dynamic_cast<RawListItem*>(c)) c->setFocus(state);
    if (selected) selected->setFocus(state);
}

void RawList::onChildAdded(RawWindow* child) {
    if (auto* entry = dynamic_cast<RawListItem*>(child)) append(entry, false);
}

// Answers only its own events along its own axis. A step that fails still returns 0, with the
// other sound.
int RawList::onInput(RawWindow* source, int code, int) {
    if (source != this) return 1;
    lastMove = 0;
    int moved;
    if (vertical && code == kEventUp) moved = selectPrev();
    else if (vertical && code == kEventDown) moved = selectNext();
    else if (!vertical && code == kEventLeft) moved = selectPrev();
    else if (!vertical && code == kEventRight) moved = selectNext();
    else return 1;
    if (moved) {
        playSe(3);
        scrollIntoView();
    } else {
        playSe(4);
    }
    return 0;
}

int RawList::selectPrev() {
    if (!selected) return 0;
    lastMove = -1;
    RawListItem* target = selected->previousEntry;
    if (!target) {
        if (!wrap) {
            lastMove = 0;
            return 0;
        }
        target = last;
        // Wrapping to the last entry moves forward through the list, so the scroll direction is
        // the reverse of the key's.
        lastMove = 1;
    }
    return select(target);
}

int RawList::selectNext() {
    if (!selected) return 0;
    lastMove = 1;
    RawListItem* target = selected->nextEntry;
    if (!target) {
        if (!wrap) {
            lastMove = 0;
            return 0;
        }
        target = first;
        lastMove = -1;
    }
    return select(target);
}

int RawList::select(RawListItem* entry) {
    if (selected && entry) {
        auto* oldList = dynamic_cast<RawList*>(selected);
        auto* newList = dynamic_cast<RawList*>(entry);
        // Done before the pad changes hands, so that the new inner list passes it to the matching
        // entry.
        if (keepIndexOn && oldList && newList) keepIndex(oldList, newList);
        // The pad comes from the old entry and not from the list, so a pad withheld by
        // setPassHandler stays withheld.
        MenuControl* pad = selected->handler;
        selected->setHandler(nullptr);
        entry->setHandler(pad);
    }
    setSelected(entry);
    return 1;
}

// Keeps the column in a grid: entry 2 of one row leads to entry 2 of the next. If the old row has
// nothing selected, the index is -1 and the new row keeps its own choice.
void RawList::keepIndex(RawListItem* oldEntry, RawListItem* newEntry) {
    auto* from = dynamic_cast<RawList*>(oldEntry);
    auto* to = dynamic_cast<RawList*>(newEntry);
    if (from && to) to->selectIndex(from->indexOf(nullptr));
}

void RawList::selectIndex(int n) {
    if (selected) selected->setHandler(nullptr);
    setSelected(entryAt(n));
    if (selected) selected->setHandler(handler);
}

void RawList::selectIndexScrolled(int n) {
    const int d = n - indexOf(selected);
    lastMove = d < 0 ? -1 : d > 0 ? 1 : 0;
    select(entryAt(n));
    scrollIntoView();
}

// Inserts before the entry at index, or at the end when index is count or more. The entry must not
// be in a list already, since its links are overwritten without being unhooked.
void RawList::insert(RawListItem* entry, int index, bool layOut) {
    if (!entry) return;
    entry->placeUnder(this);
    {
        TreeLock lock;
        RawListItem* before = index < count ? entryAt(index) : nullptr;
        if (before) {
            entry->nextEntry = before;
            entry->previousEntry = before->previousEntry;
            if (before->previousEntry) before->previousEntry->nextEntry = entry;
            else first = entry;
            before->previousEntry = entry;
        } else {
            entry->previousEntry = last;
            entry->nextEntry = nullptr;
            if (last) last->nextEntry = entry;
            else first = entry;
            last = entry;
        }
        entry->owner = this;
        ++count;
    }
    // The selection survives an insertion; with none, the first entry is selected. Going through
    // setSelected lets an override update its marks.
    RawListItem* previous = selected;
    selected = nullptr;
    setSelected(previous ? previous : first);
    if (layOut) layout();
}

// Unlinks the entry from the chain but leaves the window itself alive. If it was selected, the
// next entry takes over, else the previous one, else none.
void RawList::remove(RawListItem* entry, bool layOut) {
    if (!entry || entry->owner != this) return;
    RawListItem* after = entry->nextEntry;
    RawListItem* before = entry->previousEntry;
    {
        TreeLock lock;
        if (before) before->nextEntry = after;
        else first = after;
        if (after) after->previousEntry = before;
        else last = before;
        entry->nextEntry = entry->previousEntry = nullptr;
        entry->owner = nullptr;
        --count;
    }
    if (selected != entry) setSelected(selected);
    else setSelected(after ? after : before);
    if (layOut) layout();
}

RawListItem* RawList::entryAt(int n) const {
    if (n < 0) return selected;
    if (n >= count) return nullptr;
    RawListItem* e = first;
    while (e && n-- > 0) e = e->nextEntry;
    return e;
}

int RawList::indexOf(const RawListItem* entry) const {
    if (!entry) entry = selected;
    int i = 0;
    for (const RawListItem* e = first; e; e = e->nextEntry, ++i)
        if (e == entry) return i;
    return -1;
}

void RawList::setVertical(int flag, bool layOut) {
    vertical = flag;
    if (layOut) layout();
}

void RawList::layout() {
    // An empty list keeps its size; the FLT_MAX bounds below would make no usable one.
    if (!first) return;
    float runLeft = vertical ? 0 : startOffset;
    float runTop = vertical ? startOffset : 0;
    float minL = FLT_MAX, minT = FLT_MAX, maxR = -FLT_MAX, maxB = -FLT_MAX;
    for (RawListItem* e = first; e; e = e->nextEntry) {
        // Inner lists go first because their width and height, used below, come from their own
        // layout.
        if (auto* inner = dynamic_cast<RawList*>(e)) inner->layout();
        float l, t;
        if (!e->keepsPosition) {
            e->setLeft(runLeft);
            e->setTop(runTop);
            l = runLeft;
            t = runTop;
        } else {
            l = e->getLeft();
            t = e->getTop();
        }
        // With spacing 4, two entries 20 high get tops 0 and 24, and the list becomes 44 high. An
        // entry that keeps its position at 50 sends the next to 74.
        if (vertical) runTop = t + e->height + spacing;
        else runLeft = l + e->width + spacing;
        minL = std::min(minL, l);
        minT = std::min(minT, t);
        maxR = std::max(maxR, l + e->width);
        maxB = std::max(maxB, t + e->height);
    }
    if (!keepsSize) {
        setWidth(maxR - minL);
        setHeight(maxB - minT);
    }
}

void RawList::scrollIntoView() {
    if (!selected || !viewport) return;
    const float L = vertical ? absoluteTop() : absoluteLeft();
    const float l = vertical ? height : width;
    const float S = vertical ? selected->absoluteTop() : selected->absoluteLeft();
    const float s = vertical ? selected->height : selected->width;
    const float V = vertical ? viewport->absoluteTop() : viewport->absoluteLeft();
    const float v = vertical ? viewport->height : viewport->width;
    // Negative values mean the selected entry sticks out: before at the viewport's start, after at
    // its end.
    float before = S - V;
    float after = (V + v) - (S + s);
    // For a viewport of 100 from 0 and an entry of 20 at 90, after is -10. Centring a forward move
    // takes off another 40, so the shift is -50 and the entry lands at 40, in the middle.
    const float centring = centre ? (v - s) * 0.5f : 0.0f;
    if (lastMove < 0) before -= centring + backwardMargin;
    else if (lastMove > 0) after -= centring + forwardMargin;
    // The limits stop the glide where the list's own start or end meets the viewport's edge, give
    // or take the two limit fields.
    const float forwardLimit = std::max(0.0f, V - L + leadingLimit);
    const float backwardLimit = std::max(0.0f, (L + l) - (V + v) + trailingLimit);
    float shift = std::min(0.0f, after) - std::min(0.0f, before);
    shift = std::max(std::min(shift, forwardLimit), -backwardLimit);
    // A list given a viewport needs scroll set too, as it is used here untested.
    if (vertical) scroll->setTarget(getLeft(), getTop() + shift);
    else scroll->setTarget(getLeft() + shift, getTop());
}

}  // namespace kzqx_menu
