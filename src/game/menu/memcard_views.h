// The items of the memory-card screen's pages that depend on the cards: the progress bar of a
// card operation under way.
#pragma once

#include "game/menu/item.h"

namespace kzqx_menu {

class MemorycardControl;

// A bar made from a page's hidden item, with an inner bar (the page's "active_progress_bar")
// that grows from the left edge toward the operation's current fraction: quickly while it is
// behind the previous target, slowly past it, and to the end at once when the operation ends.
class MemorycardProgressBar : public Item {
public:
    MemorycardProgressBar(MemorycardControl* control, const char* name, const PageLayout* layout);
    void update() override;

    MemorycardControl* control;
    Item* inner = nullptr;
    float shown = 0;
    float innerX = 0;
};

}  // namespace kzqx_menu
