// The garage's lists: the cars (with the current car's mark, each car's colour swatch and the
// detail the sort bar picks, sorted by the chosen key), the wheels the garage holds (the fitted
// one marked, the shown car's model wearing the focused one) and the wheel shop (the wheels the
// garage already holds marked sold out).
#pragma once

#include "game/menu/career/kzmode_checks.h"
#include "game/menu/career/kzmode_lists.h"
#include "game/menu/framework/button_list.h"
#include "game/menu/framework/item_pool.h"
#include "game/menu/framework/widgets.h"

namespace kzqx_game {
class GameStatus;
class GarageCar;
}  // namespace kzqx_game

namespace kzqx_menu {

class GarageButtonList;
class Car;

// Where the wheel lists send the wheel the menus' car model should wear (the model's wheel by
// name, at most 63 characters); none set: the lists only keep their own state.
using MenuCarWheel = void (*)(Car* model, const char* wheelName);
void setMenuCarWheel(MenuCarWheel show);

// What the garage list knows of a car, read once when the list is built.
GarageSortEntry garageEntryOf(const CareerSources& sources, const kzqx_game::GarageCar* car);

class GarageButton : public Button {
public:
    GarageButton(GarageButtonList* list, float offset, LinkRecord link, ItemRecord record, int order,
                 int garageIndex);
    ~GarageButton() override;
    void update() override;
    void draw() override;
    GarageButtonList* garageList() const;

    int garageIndex;
    // The car's texts are kept in the button's own bounded copies, which car points at.
    GarageSortEntry car;
    char name1Text[64] = {}, makerText[64] = {}, driveText[16] = {}, aspirationText[32] = {};
    // The detail text's two looks: "info" and, with the focus, "info_a".
    Item* info = nullptr;
    Item* infoFocused = nullptr;
};

// records: one pool entry per car in garage order; the links' order is the garage index.
class GarageButtonList : public ButtonList {
public:
    GarageButtonList(kzqx_game::GameStatus* status, const CareerSources& sources, const char* panel, LinkSpan links,
                     const ItemRecord* records, int orientation, int wrap, PageLayout* layout, ItemRecord rectangle,
                     int focus, int sortKey, SmartIndexT<int>* detail);
    ~GarageButtonList() override;
    void update() override;
    void onPad(const MenuPad& pad) override;
    // The decided car goes to the actions by its garage index, whatever the list's order.
    void decide() override;
    // The buttons re-ordered by the sort key (not stable, as the console library's quicksort).
    void sort();
    int detail() const { return detailSelector ? detailSelector->value : 0; }
    GarageButton* garageButton(int i) const { return static_cast<GarageButton*>(button(i)); }
    // The car a button shows, or none.
    kzqx_game::GarageCar* carOf(const GarageButton* b) const;

    kzqx_game::GameStatus* status;
    CareerSources sources;
    char panel[64] = {};
    int sortKey;
    SmartIndexT<int>* detailSelector;
    Item* mark = nullptr;
    Item* colour = nullptr;
    CallbackItem* details = nullptr;

private:
    void layOut();
    ItemPool panelLink_;
};

class WheelButtonList;

class WheelButton : public Button {
public:
    WheelButton(WheelButtonList* list, float offset, LinkRecord link, ItemRecord record, int order, int wheelIndex);
    ~WheelButton() override;
    void update() override;
    void draw() override;
    bool fitted() const;

    int wheelIndex;
    Item* wheel = nullptr;
};

// records: one pool entry per garage wheel in list order.
class WheelButtonList : public ButtonList {
public:
    WheelButtonList(kzqx_game::GameStatus* status, LinkSpan links, const ItemRecord* records, int orientation,
                    int wrap, PageLayout* layout, ItemRecord rectangle, int focus);
    ~WheelButtonList() override;
    void update() override;
    void onPad(const MenuPad& pad) override;
    // The wheel the shown car wears: none for its stock wheel.
    const char* shownCarWheel() const;

    kzqx_game::GameStatus* status;
    Item* mark = nullptr;
};

class WheelShopButtonList;

class WheelShopButton : public Button {
public:
    WheelShopButton(WheelShopButtonList* list, float offset, LinkRecord link, ItemRecord record, int order);
    ~WheelShopButton() override;
    void update() override;
    void draw() override;
    bool soldOut() const;

    char wheelName[64] = {};
    Item* wheel = nullptr;
};

class WheelShopButtonList : public ButtonList {
public:
    WheelShopButtonList(kzqx_game::GameStatus* status, LinkPageRecord page, int orientation, int wrap,
                        PageLayout* layout, ItemRecord rectangle, int focus);
    ~WheelShopButtonList() override;
    void update() override;
    void onPad(const MenuPad& pad) override;

    kzqx_game::GameStatus* status;
    Item* soldOut = nullptr;
    bool firstUpdate = true;
};

}  // namespace kzqx_menu
