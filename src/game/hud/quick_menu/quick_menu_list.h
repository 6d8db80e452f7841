// The quick menu's list of every car of a race: when more than six cars took part, the page's
// six result rows are covered by a panel that shows the race's cars six at a time, with a scroll
// bar, moved by left and right on the pad.
#pragma once

#include <cstdint>

#include "game/menu/framework/item.h"
#include "game/menu/framework/shapes.h"

struct QuickMenuContext;

namespace kzqx_menu {

class PcRaceListPanel : public Item {
public:
    static constexpr int kRows = 6;
    static constexpr int kCells = 6;

    // The panel over the page's rows; scroll is the first row of the race's cars shown.
    PcRaceListPanel(const PageLayout* layout, ItemRecord firstRecord, int scroll);
    ~PcRaceListPanel() override;
    void update() override;
    void draw() override;

    // One of the page's list items (column 0 the car name, 1 the time, 2 the points) of a row.
    void addItem(ItemRecord record, int column, int row);
    // The page's items lying on the row become the row's cells (at most six, by priority).
    void collectRow(int row);
    void fillRow(int row);
    void layoutFrame();
    void layoutThumb();
    bool live() const { return state == 0; }

    struct Row {
        Item* cells[kCells] = {};
        uint8_t rankNumber[kCells] = {};
        int32_t cellCount = 0;
        int32_t collected = 0;
        Item* name = nullptr;
        Item* value = nullptr;
        int32_t hasName = 0;
        int32_t hasValue = 0;
        int32_t valueKind = 0;  // 1 time, 2 points
        ItemRecord listRecord;  // the first list item of the row
    };

    Rectangle background;
    Rectangle track;
    Rectangle thumb;
    Row rows[kRows];
    float minX = 1.0e9f, minY = 1.0e9f, maxX = -1.0e9f, maxY = -1.0e9f;
    float highestPriority = 0;
    int32_t baseDepth = 0;
    int32_t scroll = 0;
    int32_t laidOut = -1;
    int32_t thumbColoured = 0;
    const PageLayout* layout = nullptr;
};

}  // namespace kzqx_menu

// The panel of the menu running now (null when none).
extern kzqx_menu::PcRaceListPanel* currentListPanel;

// A list item of the page handed over by its factory: makes the panel when the race had more
// than six cars and the page shows a lap count, and adds the item to it.
void attachListItem(kzqx_menu::PageLayout* layout, kzqx_menu::Object* parent, kzqx_menu::ItemRecord record,
                    int column, int row);
// The first row shown when the list opens: the highlighted car at the bottom when it can be.
int quickMenuListStart(const QuickMenuContext& context);
// Each frame of the menu: left and right scroll the list (not while a sub page is open).
void quickMenuListScroll(const kzqx_menu::MenuPad& pad, bool subPageOpen);
