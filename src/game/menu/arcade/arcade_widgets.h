// The arcade menu's own items: the column of colour chips that follows a colour index, the link
// status board, and the handicap bar of a player.
#pragma once

#include <cstdint>

#include "game/menu/framework/item.h"
#include "game/menu/framework/menu_index.h"
#include "game/menu/framework/operator.h"

namespace kzqx_menu {

class PageLayout;

// The colour chips of a car, one below another, the chosen one at the item's place; arrows above
// and below while the index can move that way.
class SelectBox : public Item {
public:
    static constexpr int kMostChips = 64;
    static constexpr uint32_t kNoColour = 0x8000000;

    // name: "color_chip" or "color_chip_2p". colours[i] is the colour of index value i; the box
    // copies those of its index's range, at most 64, and shows the chips from the range's first.
    SelectBox(const char* name, const SmartIndexT<int>* index, const uint32_t* colours, int colourCount,
              const PageLayout* layout);
    ~SelectBox() override;
    void update() override;
    void draw() override;
    int chipCount() const;
    float pitch() const { return height + gap; }

    const SmartIndexT<int>* index;
    uint32_t colours[kMostChips];
    float shown = 0;  // the chip at the item's place, counted from the range's first
    float gap = 2.0f;
    Item* arrowUp = nullptr;
    Item* arrowDown = nullptr;
    int32_t arrowsHidden = 0;
    int32_t atFirst = 0;
    int32_t atLast = 0;
};

// The link battle's board of consoles on the bus: a slot for each, marked when its hello came,
// and a waiting text until all have answered.
class ConnectStatus : public Item {
public:
    ConnectStatus(ItemRecord record, const PageLayout* layout);
    ~ConnectStatus() override;
    void update() override;
    void draw() override;

    Item* entries[8] = {};
    Item* entry = nullptr;
    Item* message = nullptr;
};

// A player's handicap as a bar from the item's left edge: player 1 shows the negative values,
// player 2 the positive ones, 150 filling the item; a marker stands right of the bar's end.
class HandicapItem : public Item {
public:
    static constexpr float kFullHandicap = 150.0f;

    HandicapItem(const int32_t* value, int player, ItemRecord record, const PageLayout* layout);
    ~HandicapItem() override;
    void update() override;
    void draw() override;
    // Where the bar is heading for the current value.
    float targetWidth() const;
    float targetX() const { return leftEdge + targetWidth() / 2; }

    const int32_t* value;
    int32_t player;
    Item* marker = nullptr;
    float scale = 0;
    float leftEdge = 0;
    float shownX = 0;
    float shownWidth = 0;
};

// The fade rectangle's programs: from black to clear over half a second; from what is shown to
// black over a quarter second, then the control's wait ends.
namespace programs {
extern const Operation arcadeFadeIn[];
extern const Operation arcadeFadeOut[];
}  // namespace programs

}  // namespace kzqx_menu
