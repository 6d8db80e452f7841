// The career pages' own button lists: the dealers' maker row and a maker's car row (buttons of
// names the region or the car data leaves out are not made), the vertical top list that keeps
// the focused button at its centre and fades the far ones, and the table of the ten list
// factories that the career screen hands its page manager.
#pragma once

#include "game/menu/career/kzmode_checks.h"
#include "game/menu/framework/button_list.h"
#include "game/menu/framework/page_manager.h"

namespace kzqx_menu {

class DealerButtonList : public ButtonList {
public:
    // records: one item record for each of the page's names instead of the root items by name.
    DealerButtonList(LinkPageRecord page, PageLayout* layout, int orientation, int wrap, ItemRecord rectangle,
                     int focus, const char* region, const ItemRecord* records = nullptr);
};

class CarGoodsButtonList : public ButtonList {
public:
    CarGoodsButtonList(LinkPageRecord page, PageLayout* layout, int orientation, int wrap, ItemRecord rectangle,
                       int focus, const CareerSources& sources);
};

class TopButtonList : public ButtonList {
public:
    TopButtonList(LinkPageRecord page, PageLayout* layout, int orientation, int wrap, ItemRecord rectangle, int focus);
    float scrollTarget() const override;
};

class TopButton : public Button {
public:
    using Button::Button;
    void draw() override;
};

constexpr int kCareerListFactories = 10;
// Rows in name order, tried by the page manager in that order (context: the CareerContext).
extern NamedRows<NamedRow<ListFactory>, kCareerListFactories> careerListTable;

// The text of garage entry i: the car's two name parts, or the first alone for a friend's garage.
void careerGarageText(const CareerSources& sources, kzqx_game::GameStatus* status, int index, bool firstOnly,
                      char* out, size_t capacity);

}  // namespace kzqx_menu
