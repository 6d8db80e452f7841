/*
 * Runs a page of freely placed buttons. onPad picks a target button and hands its position to the
 * pointer, and the button counts as focused only once the pointer is close to it. update then
 * draws the view after the pointer, fits the zoom to the target's width and passes both on to the
 * pointer and the magnifier. Without a pointer item in the layout, the target's position takes the
 * pointer's place.
 */
#include "game/menu/framework/map_button_list.h"

#include <cmath>

#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/operator.h"
#include "game/menu/framework/page_layout.h"

namespace kzqx_menu {

// Points at the list's own motions, so the button must not outlive the list.
MapButton::MapButton(MapButtonList* l, const PageLayout* layout, LinkRecord link, ItemRecord record, int order)
    : Button(l, 0, layout, 0, link, record, 0, order), viewX(&l->viewX), viewY(&l->viewY), zoom(&l->zoom) {}

void MapButton::decideEffect() {
    int32_t done = 0;
    auto* effect = new DecideEffect(&done, absoluteX(), absoluteY(), width, height);
    if (!effect) return;
    effect->setZoom(&zoom->position, &viewX->position, &viewY->position);
    effect->attachTo(this);
    for (int guard = 0; !done && guard < 600; ++guard) waitFields(1);
}

// The base gets an empty page, since the buttons are made here from the links whose item is in the
// layout. Each keeps its link's index as its order, so skipped links leave gaps.
MapButtonList::MapButtonList(LinkPageRecord page, PageLayout* l, int focusAt)
    : ButtonList(0, 0, l, 320, 224, 640, 448, 4, LinkPageRecord{}, 0, 0) {
    if (page && layout) {
        for (uint32_t i = 0; i < page.linkCount(); ++i) {
            LinkRecord link = page.link(i);
            ItemRecord record = layout->findRootItem(link.itemName());
            if (!record) continue;
            auto* b = new MapButton(this, layout, link, record, int(i));
            b->attachTo(this);
            b->setShown(0);
            buttons.append(b);
        }
    }
    resetFocus();
    focus.set(focusAt);
    if (ItemRecord r = layout ? layout->findItem("pointer") : ItemRecord{}) {
        pointer = new Pointer(r, layout);
        pointer->attachTo(this);
    }
}

// Jumps instead of gliding: pointer, its target and the view land on the focused button at once,
// or on the screen centre without one. The zoom is left as it is.
void MapButtonList::resetScroll() {
    updateMarks();
    target = noFocus ? nullptr : button(focus.value);
    underPointer = target;
    float tx = target ? target->absoluteX() : 320, ty = target ? target->absoluteY() : 224;
    pointerTargetX = tx;
    pointerTargetY = ty;
    if (pointer) {
        pointer->x.position = pointer->targetX = tx;
        pointer->y.position = pointer->targetY = ty;
    }
    viewX.position = tx;
    viewY.position = ty;
}

void MapButtonList::onPad(const MenuPad& pad) {
    pointerTargetX = target ? target->absoluteX() : 320;
    pointerTargetY = target ? target->absoluteY() : 224;
    float px = pointerTargetX, py = pointerTargetY;
    if (pointer) {
        pointer->targetX = px;
        pointer->targetY = py;
        px = pointer->x.position;
        py = pointer->y.position;
    }
    // While the pointer travels to a new target nothing is focused, so decide has no effect until
    // it arrives.
    if (target != underPointer && underPointer) {
        underPointer->mark(false);
        underPointer = nullptr;
    }
    float dx0 = pointerTargetX - px, dy0 = pointerTargetY - py;
    // Arrived within 12 units (144 is 12 squared). Without a pointer the distance is 0, so the
    // target is taken at once.
    if (target && dx0 * dx0 + dy0 * dy0 < 144) {
        underPointer = target;
        target->mark(true);
    }
    float ux = 0, uy = 0;
    if (pad.up) uy = -1;
    else if (pad.down) uy = 1;
    else if (pad.left) ux = -1;
    else if (pad.right) ux = 1;
    else {
        if (pad.decide && underPointer) decideLink(underPointer, true);
        return;
    }
    // The button most in the direction and nearest: cos^2 / distance, from the pointer's target.
    Button* best = nullptr;
    float bestScore = 0;
    for (pCell* c = buttons.head; c; c = c->next) {
        Button* b = Button::fromCell(c);
        float dx = b->absoluteX() - pointerTargetX, dy = b->absoluteY() - pointerTargetY;
        float d = std::sqrt(dx * dx + dy * dy);
        // Distance 0 is the current target itself, which also must not reach the division.
        if (d <= 0) continue;
        float cosine = (dx * ux + dy * uy) / d;
        if (cosine < 0) continue;
        // Pressing right, a button at (40, 30) scores 0.64 / 50 = 0.0128 and beats one straight
        // ahead at (100, 0) with 1 / 100 = 0.01. One at a right angle scores 0 and is never
        // chosen.
        float score = cosine * cosine / d;
        if (score > bestScore) {
            bestScore = score;
            best = b;
        }
    }
    if (best) target = best;
    playSe(3);
}

void MapButtonList::update() {
    float px = pointer ? pointer->x.position : pointerTargetX, py = pointer ? pointer->y.position : pointerTargetY;
    viewX.position = approach(viewX.position, px, 0.1f);
    viewY.position = approach(viewY.position, py, 0.1f);
    // A target 30 wide gives zoom 1; the limits below are reached at widths 60 (0.5) and 15 (2).
    if (target && target->width > 0) zoom.position = approach(zoom.position, 30.0f / target->width, 0.05f);
    if (zoom.position < 0.5f || zoom.position > 2.0f) {
        zoom.position = zoom.position < 0.5f ? 0.5f : 2.0f;
        // Stops the motion at the limit, so that no leftover speed pushes against it.
        zoom.velocity = 0;
    }
    if (pointer) pointer->setZoom(zoom.position, viewX.position, viewY.position);
    if (magnifier) {
        magnifier->zoom = zoom.position;
        magnifier->x = viewX.position;
        magnifier->y = viewY.position;
    }
}

}  // namespace kzqx_menu
