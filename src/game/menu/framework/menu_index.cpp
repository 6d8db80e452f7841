/*
 * Adds the inner range and the skipping of unselectable values to the basic index.
 */
#include "game/menu/framework/menu_index.h"

namespace kzqx_menu {

void SmartIndexDoubleRange::setInnerRange(int f, int e) {
    // An empty range is ignored and the old one stays.
    if (f == e) return;
    innerFirst = f;
    innerEnd = e;
    if (value < f) value = f;
    else if (value >= e) value = e - 1;
}

// The position among selectable values: with only 1 unselectable, value 3 gives 2.
int SmartSkipIndex::get() const {
    int n = 0;
    for (int i = 0; i < value; ++i)
        if (isSelectable(i)) ++n;
    return n;
}

int SmartSkipIndex::size() const {
    int n = 0;
    for (int i = first; i < end; ++i)
        if (isSelectable(i)) ++n;
    return n;
}

bool SmartSkipIndex::move(int delta) {
    int old = value;
    if (moveIn(delta, first, end)) {
        // One lap of the range at most: a wrapping index with nothing selectable stops.
        for (int laps = end - first; !isSelectable(value) && laps > 0; --laps)
            if (!moveIn(delta, first, end)) break;
    }
    // A clamped end may itself be unselectable; the old value then returns.
    if (!isSelectable(value)) set(old);
    return value != old;
}

}  // namespace kzqx_menu
