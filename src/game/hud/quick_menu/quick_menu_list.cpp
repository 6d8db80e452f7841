/*
 * Lays a scrolling panel over a page's result list when the context holds more rows than the page
 * can show. As quickMenuText builds the list items, attachListItem creates or reuses the panel and
 * hands it each record; the panel copies the row's other items as cells and fills the lines from
 * allRows. Afterwards quickMenuListScroll changes only the scroll position, and the panel's next
 * update() sees that it differs from laidOut, refills the lines and moves the thumb. The texts
 * come from currentQuickMenuContext, which must be set while the panel is in use.
 */
#include "game/hud/quick_menu/quick_menu_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/database/display_format.h"
#include "game/hud/quick_menu/quick_menu.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/page_layout.h"

// Set by attachListItem and cleared by the panel's destructor, so it does not outlast the panel.
kzqx_menu::PcRaceListPanel* currentListPanel = nullptr;

namespace {

using kzqx_menu::ItemRecord;
using kzqx_menu::PageLayout;

// The kind is a field of two bits and is compared whole: a record with both bits of 0x30000 set is
// not taken for one with a class.
constexpr uint32_t kHasColours = 2, kHasText = 4, kKindBits = 0x30000, kHasClass = 0x10000;

// A flat colour of 8-bit R, G, B, A on all four corners, as an item without a picture takes it.
void setFlatColour(kzqx_menu::Drawable& d, int r, int g, int b, int a) {
    for (auto& c : d.corners) {
        c[0] = float(r) / 255.0f;
        c[1] = float(g) / 255.0f;
        c[2] = float(b) / 255.0f;
        // Alpha is scaled further than the colours: 255 becomes 0.502, not 1.
        c[3] = float(a) / 255.0f * 0.502f;
    }
}

// A rectangle given as a page record gives it: left edge, bottom edge measured upward, size.
void placeRect(kzqx_menu::Drawable& d, float left, float bottom, float width, float height, float priority) {
    d.width = width;
    d.height = height;
    d.x = {0, 0, left + width / 2};
    // The item wants its centre, measured downward on 448 lines: bottom 100 and height 20 give 448
    // - 110 = 338.
    d.y = {0, 0, 448 - (bottom + height / 2)};
    d.priority = priority;
}

float centreY(ItemRecord r) { return r.bottom() + r.height() / 2; }

bool isDigits(const char* text) {
    if (!text || !text[0]) return false;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// The list's own items are shown by the panel's name and value items, not copied as cells.
bool isListItem(ItemRecord r) {
    // The kind is tested before the class name is read; the row digit after the prefix does not
    // matter here.
    if ((r.flags() & kKindBits) != kHasClass) return false;
    const char* c = r.className();
    for (const char* prefix : {"qm_list_car_name", "qm_list_time", "qm_pt"})
        if (std::strncmp(c, prefix, std::strlen(prefix)) == 0) return true;
    return false;
}

template <class Fn>
void eachLayerRecord(const PageLayout& layout, Fn fn) {
    // Plain items are visited before object items, an order collectRow keeps among equal
    // priorities.
    if (!layout.layer) return;
    for (kzqx_menu::Table table : {layout.layer.plainItems(), layout.layer.objectItems()})
        for (uint32_t i = 0; i < table.count; ++i)
            if (ItemRecord r = layout.binary().item(table, i)) fn(r);
}

bool pageShowsLaps(const PageLayout& layout) {
    bool found = false;
    eachLayerRecord(layout, [&](ItemRecord r) {
        if ((r.flags() & kKindBits) == kHasClass && std::strcmp(r.className(), "qm_laps") == 0) found = true;
    });
    return found;
}

void drawWithAlpha(kzqx_menu::Drawable* d, float alpha) {
    if (!d) return;
    d->alpha = alpha;
    d->draw();
}

}  // namespace

int quickMenuListStart(const QuickMenuContext& context) {
    const int n = context.allRowCount;
    for (int i = 0; i < n; ++i) {
        if (!context.allRows[i].highlight) continue;
        // Puts the first highlighted row on the sixth line: in a long list index 9 starts at 4.
        // The upper limit keeps the last lines filled, and its max with 0 keeps the clamp's range
        // valid for a short list.
        return std::clamp(i - 5, 0, std::max(0, n - kzqx_menu::PcRaceListPanel::kRows));
    }
    return 0;
}

namespace kzqx_menu {

PcRaceListPanel::PcRaceListPanel(const PageLayout* pageLayout, ItemRecord firstRecord, int firstRow)
    : highestPriority(firstRecord.priority()), baseDepth(pageLayout ? pageLayout->depth : 0), scroll(firstRow),
      layout(pageLayout) {
    setFlatColour(background, 0, 0, 0, 255);
    setFlatColour(track, 64, 64, 64, 255);
    setFlatColour(thumb, 255, 209, 0, 255);
}

PcRaceListPanel::~PcRaceListPanel() {
    // The pointer is cleared only if it still names this panel, since a newer one may have
    // replaced it.
    if (currentListPanel == this) currentListPanel = nullptr;
    for (Row& row : rows) {
        for (int i = 0; i < row.cellCount; ++i) delete row.cells[i];
        delete row.name;
        delete row.value;
    }
}

void PcRaceListPanel::update() {
    Item::update();
    // Scrolling takes effect here; layoutThumb refills the lines as well as moving the thumb.
    if (scroll != laidOut) layoutThumb();
}

void PcRaceListPanel::draw() {
    // The lines read as results of the running menu, so nothing is drawn once its context is gone.
    if (!currentQuickMenuContext || !enabled) return;
    drawWithAlpha(&background, alpha);
    for (Row& row : rows) {
        for (int i = 0; i < row.cellCount; ++i) drawWithAlpha(row.cells[i], alpha);
        if (row.hasName) drawWithAlpha(row.name, alpha);
        if (row.hasValue) drawWithAlpha(row.value, alpha);
    }
    drawWithAlpha(&track, alpha);
    drawWithAlpha(&thumb, alpha);
}

void PcRaceListPanel::addItem(ItemRecord r, int column, int row) {
    Row& line = rows[row];
    // Times and points share one item per line, and valueKind remembers which of them to print.
    // The caller has checked that row is within kRows.
    Item*& item = column == 0 ? line.name : line.value;
    if (!item) item = new Item;
    item->bind(r, layout);
    if (column == 0) {
        line.hasName = 1;
    } else {
        line.hasValue = 1;
        line.valueKind = column;
    }
    if (!line.listRecord) line.listRecord = r;
    // The bounds grow with each list item, so the frame and thumb are laid out again after each
    // one.
    minX = std::min(minX, r.left());
    minY = std::min(minY, r.bottom());
    maxX = std::max(maxX, r.left() + r.width());
    maxY = std::max(maxY, r.bottom() + r.height());
    highestPriority = std::max(highestPriority, r.priority());
    if (!line.collected) collectRow(row);
    layoutFrame();
    // If the position is already laid out, only this line needs its texts; otherwise all are
    // filled, and those without items yet are passed over.
    if (scroll == laidOut) {
        fillRow(row);
    } else {
        laidOut = scroll;
        for (int i = 0; i < kRows; ++i) fillRow(i);
    }
    layoutThumb();
}

void PcRaceListPanel::collectRow(int row) {
    Row& line = rows[row];
    line.collected = 1;
    if (!layout || !line.listRecord) return;
    // An item belongs to the line if its centre is within 3 units and it is at most one and a half
    // times as high: for a height of 20, up to 30. This leaves out tall pictures that span several
    // lines.
    const float centre = centreY(line.listRecord), limit = line.listRecord.height() * 1.5f;
    ItemRecord taken[kCells];
    int n = 0;
    eachLayerRecord(*layout, [&](ItemRecord r) {
        if (std::fabs(centreY(r) - centre) > 3.0f || r.height() > limit || isListItem(r)) return;
        // Kept in ascending priority; an equal priority goes after the ones already taken.
        int at = n;
        while (at > 0 && taken[at - 1].priority() > r.priority()) --at;
        if (at >= kCells) return;
        // An insertion sort that keeps the kCells lowest priorities: with the array full, the last
        // entry drops out to make room.
        for (int k = std::min(n, kCells - 1); k > at; --k) taken[k] = taken[k - 1];
        taken[at] = r;
        n = std::min(n + 1, kCells);
    });
    for (int i = 0; i < n; ++i) {
        Item* cell = new Item(taken[i], layout);
        const uint32_t flags = taken[i].flags();
        // A text of digits alone is taken for the line's rank number, which fillRow rewrites on
        // scrolling. The first such cell with colours of its own also gives them to the thumb.
        const bool rank = (flags & kHasText) && isDigits(taken[i].text());
        line.cells[i] = cell;
        line.rankNumber[i] = rank ? 1 : 0;
        if (rank && !thumbColoured && (flags & kHasColours) && taken[i].hasColours()) {
            std::memcpy(thumb.corners, cell->corners, sizeof thumb.corners);
            thumbColoured = 1;
        }
    }
    line.cellCount = n;
}

void PcRaceListPanel::fillRow(int row) {
    const QuickMenuContext* context = currentQuickMenuContext;
    if (!context) return;
    // With scroll 4 the first line shows entry 4 and rank 5, so allRows has to be in rank order.
    const int b = row + scroll;
    if (b < 0 || b >= context->allRowCount) return;
    Row& line = rows[row];
    const QuickMenuRow& data = context->allRows[b];
    char text[120];
    std::snprintf(text, sizeof text, "%d", b + 1);
    for (int i = 0; i < line.cellCount; ++i)
        if (line.rankNumber[i]) line.cells[i]->setText(text);
    // Set on each fill, because the same item shows another entry after scrolling and would
    // otherwise keep the old highlight.
    const uint32_t colour = data.highlight ? kQuickMenuHighlight : 0;
    if (line.name) {
        quickMenuCarNameText(text, sizeof text, data.carCode);
        line.name->setText(text);
        line.name->setTextColour(colour);
    }
    if (line.value) {
        if (line.valueKind == 2) quickMenuPointsText(text, sizeof text, data.points);
        else formatLapTime(text, sizeof text, data.time);
        line.value->setText(text);
        line.value->setTextColour(colour);
    }
}

void PcRaceListPanel::layoutFrame() {
    // Half a step above the highest list item seen: depth 1 and priority 12 give 112.5.
    const float top = float(baseDepth * 100) + highestPriority + 0.5f;
    priority = top;
    // A margin of 3 on the left, top and bottom; on the right 10, which holds the track of 4 with
    // 3 on either side.
    placeRect(background, minX - 3, minY - 3, maxX - minX + 13, maxY - minY + 6, top);
    placeRect(track, maxX + 3, minY, 4, maxY - minY, top);
}

void PcRaceListPanel::layoutThumb() {
    if (scroll != laidOut) {
        // Noted before the fill, so that update() does not repeat the work in the next frame.
        laidOut = scroll;
        for (int i = 0; i < kRows; ++i) fillRow(i);
    }
    const int n = currentQuickMenuContext ? currentQuickMenuContext->allRowCount : 0;
    const float h = maxY - minY;
    // The thumb takes the shown share of the track, at least 6: height 120 and 12 entries give 60.
    // At scroll 3 of 6 the offset is 60 * 3 / 6 = 30 down from the top. Below 7 entries it stays
    // 0, which also avoids dividing by zero.
    const float size = n > 0 ? std::max(6.0f, h * 6 / float(n)) : h;
    const float offset = n >= 7 ? (h - size) * float(scroll) / float(n - 6) : 0.0f;
    placeRect(thumb, maxX + 3, maxY - offset - size, 4, size, track.priority);
}

}  // namespace kzqx_menu

void attachListItem(kzqx_menu::PageLayout* layout, kzqx_menu::Object* parent, kzqx_menu::ItemRecord record,
                    int column, int row) {
    const QuickMenuContext* context = currentQuickMenuContext;
    if (!context || context->allRowCount <= kzqx_menu::PcRaceListPanel::kRows) return;
    if (row < 0 || row >= kzqx_menu::PcRaceListPanel::kRows || !layout || !parent || !record) return;
    // Only a page that also has a qm_laps item gets the panel; elsewhere the list items stay as
    // they are.
    if (!pageShowsLaps(*layout)) return;
    kzqx_menu::PcRaceListPanel* panel = currentListPanel;
    // The items of one list share a parent, so the first makes the panel and the rest join it.
    // Another parent or a panel no longer live means a new page and a new panel.
    if (!panel || panel->parent != parent || !panel->live()) {
        panel = new kzqx_menu::PcRaceListPanel(layout, record, quickMenuListStart(*context));
        panel->attachTo(parent);
        currentListPanel = panel;
    }
    panel->addItem(record, column, row);
}

void quickMenuListScroll(const kzqx_menu::MenuPad& pad, bool subPageOpen) {
    kzqx_menu::PcRaceListPanel* panel = currentListPanel;
    const QuickMenuContext* context = currentQuickMenuContext;
    // Ignored under a sub page, so that left and right there do not move the list behind it.
    if (!panel || !context || subPageOpen || !panel->live()) return;
    if (pad.left) {
        if (panel->scroll <= 0) return;
        --panel->scroll;
    } else if (pad.right) {
        // The last position is allRowCount - kRows; at either end the function returns before the
        // sound, so it is heard only when the list moves.
        if (panel->scroll >= context->allRowCount - kzqx_menu::PcRaceListPanel::kRows) return;
        ++panel->scroll;
    } else {
        return;
    }
    kzqx_menu::playSe(3);
}
