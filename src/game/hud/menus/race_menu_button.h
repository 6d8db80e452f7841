// The buttons of a race menu window: what the button stands for, whether it is shown, usable
// and focused; the picture kind shows its page item and, while focused, the item's "_sel"
// picture one priority above it, blinking.
#pragma once

#include <cstdint>

class RaceMenuWindow;
namespace kzqx_menu {
class Item;
class PageLayout;
}  // namespace kzqx_menu

class RaceMenuButton {
public:
    virtual ~RaceMenuButton() = default;
    virtual void tick() {}
    // Shows the button's state after a change of it.
    virtual void refresh() = 0;

    int32_t focused = 0;
    int32_t action = 0;
    int32_t shown = 1;
    int32_t enabled = 1;
};

class RaceMenuImageBlinkButton : public RaceMenuButton {
public:
    // The items name and name + "_sel" of the page, on the window's layer.
    void bind(kzqx_menu::PageLayout& layout, RaceMenuWindow& window, const char* name, int actionCode);
    // The focused picture fades out over 30 frames and starts again.
    void tick() override;
    // The picture drawn when shown, at half alpha when not usable; the focused picture drawn
    // when shown and focused.
    void refresh() override;

    kzqx_menu::Item* item = nullptr;
    kzqx_menu::Item* selectedItem = nullptr;
    float blink = 1.0f;
};
