// A page whose buttons lie freely on a map: a pointer glides to the button chosen in the pad's
// direction, the view follows the pointer and zooms to the target's size.
#pragma once

#include "game/menu/framework/button_list.h"
#include "game/menu/framework/magnifier.h"
#include "game/menu/framework/widgets.h"

namespace kzqx_menu {

class MapButtonList;

// A button of a map: its decide flash follows the map's zoom.
class MapButton : public Button {
public:
    MapButton(MapButtonList* list, const PageLayout* layout, LinkRecord link, ItemRecord record, int order);
    void decideEffect() override;

    const Motion* viewX;
    const Motion* viewY;
    const Motion* zoom;
};

class MapButtonList : public ButtonList {
public:
    MapButtonList(LinkPageRecord page, PageLayout* layout, int focus);
    void update() override;
    Button* focused() const override { return underPointer; }
    void resetScroll() override;
    void onPad(const MenuPad& pad) override;

    Pointer* pointer = nullptr;
    Button* underPointer = nullptr;
    Button* target = nullptr;
    float pointerTargetX = 320, pointerTargetY = 224;
    Motion viewX{0, 0, 320}, viewY{0, 0, 224}, zoom{0, 0, 1};
    // The page's magnifier, which follows the view (null: none).
    MagScrBegin* magnifier = nullptr;
};

}  // namespace kzqx_menu
