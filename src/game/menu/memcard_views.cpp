/*
 * Eases a bar's shown fraction toward the control's target on each update and sizes an attached
 * inner item to match.
 */
#include "game/menu/memcard_views.h"

#include "game/menu/memcard_screen.h"

namespace kzqx_menu {

MemorycardProgressBar::MemorycardProgressBar(MemorycardControl* c, const char* name, const PageLayout* layout)
    : Item(name, layout), control(c) {
    inner = new Item("active_progress_bar", layout);
    if (!inner) return;
    inner->x.position = x.position;
    inner->y.position = y.position;
    inner->width = 0;
    inner->height = height;
    inner->priority = priority + 1;
    innerX = x.position;
    inner->attachTo(this);
}

void MemorycardProgressBar::update() {
    Item::update();
    if (!control) return;
    const float target = control->progressTo, previous = control->progressFrom;
    shown += (target - shown) * (shown < previous ? 0.4f : 0.01f);
    // Easing closes only part of the gap each time, so the end is set outright.
    if (target == previous && target >= 0.9999f) shown = target;
    if (!inner) return;
    inner->width = shown * width;
    // Keeps the left edges together: at width 200 and shown 0.25 the inner bar is 50 wide and sits
    // 75 further left.
    inner->x.position = innerX + (inner->width - width) / 2;
    inner->alpha = alpha;
}

}  // namespace kzqx_menu
