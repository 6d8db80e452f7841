/*
 * Animates and draws small live parts of a menu page: a chart of each gear's rpm over speed, a
 * scrolling row of cells with a cursor, and a ring gauge, and also stores single colour channels.
 * For all three, update works out the numbers and draw puts the latest ones on screen. The chart
 * rereads its car on every update, the row follows a shared index, and the gauge takes its goal
 * from the car only in setKind.
 */
#include "game/menu/framework/small_items.h"

#include <algorithm>
#include <cmath>

#include "game/cars/car_equipments.h"
#include "game/dynamics/car_spec.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_model.h"
#include "game/menu/framework/menu_capability.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/operator.h"

namespace kzqx_menu {

namespace {
// 350 km/h in m/s spans the chart's width.
constexpr float kChartSpeedSpan = 97.22222f;
constexpr uint32_t kChangedGear = 0x80004080u, kGear = 0x8080FF80u;
constexpr uint32_t kBlendNormalSelector = 0x44;
// The graphics library's switches.
constexpr int kLibraryBlending = 6, kLibraryAntialiasing = 9;

// A line of a width in menu coordinates, as a quad like the menus' other flat shapes (so it
// goes through the screen's zoom and field scaling the same way).
void drawWideLine(float x0, float y0, float x1, float y1, float lineWidth, uint32_t colour) {
    const float dx = x1 - x0, dy = y1 - y0;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length <= 0) return;
    // (nx, ny) is the line's unit normal times half the width. From (0, 0) to (10, 0) at width 4
    // it is (0, 2), giving corners at y 2 and y -2. The zero-length return above keeps the
    // division valid.
    const float nx = -dy / length * lineWidth / 2, ny = dx / length * lineWidth / 2;
    const float xy[8] = {x0 + nx, y0 + ny, x1 + nx, y1 + ny, x0 - nx, y0 - ny, x1 - nx, y1 - ny};
    const uint32_t colours[4] = {colour, colour, colour, colour};
    drawStrip4(xy, colours, nullptr);
}

// Overwrites the item's position and alpha before drawing, so one item, such as the mark, can be
// drawn at several cells in the same frame.
void placeAndDraw(Item* item, float x, float y, float alpha) {
    item->x = {0, 0, x};
    item->y = {0, 0, y};
    item->alpha = alpha;
    item->draw();
}
}  // namespace

// ---- gear chart

GearChart::GearChart(const CarEquipments* c, ItemRecord record, const PageLayout* layout)
    : Item(record, layout), car(c) {
    // Records the ratios at creation, so the first update marks only gears that have changed since
    // then.
    if (car) ratiosOf(*car, lastRatio);
}

// Settings hold thousandths: a gear of 3200 with a final drive of 4100 gives 3.2 x 4.1 = 13.12.
// Because the final drive is multiplied in, changing it alters every nonzero ratio.
void GearChart::ratiosOf(const CarEquipments& c, float out[8]) {
    const float finalDrive = float(c.settings[car_setting::finalGearRatio]) / 1000.0f;
    for (int g = 0; g < 8; ++g) out[g] = float(c.settings[car_setting::gearRatio + g]) / 1000.0f * finalDrive;
}

// Compares before storing, so a changed flag lasts only until the next takeChart with the same
// ratios. The exact float comparison works because equal settings go through the same arithmetic.
void GearChart::takeChart(const dynamics::GearChart& made, const float ratios[8]) {
    chart = made;
    for (int g = 0; g < 8; ++g) {
        changed[g] = ratios[g] != lastRatio[g];
        lastRatio[g] = ratios[g];
    }
    highestRpm = 0;
    const int count = std::min<int>(chart.count, dynamics::kMaxGears);
    // Gears count from 1 here, and the highest rpm becomes the full height of the chart in draw.
    for (int g = 1; g <= count; ++g) highestRpm = std::max(highestRpm, float(chart.gear[g].highRpm));
}

void GearChart::update() {
    Item::update();
    if (!car) return;
    dynamics::CarSpec spec{};
    // With no spec the last chart and its flags stay as they were.
    if (!car->getSpec(spec)) return;
    dynamics::GearChart made{};
    dynamics::carGearChartFromSpec(spec, made);
    float ratios[8];
    ratiosOf(*car, ratios);
    takeChart(made, ratios);
}

void GearChart::draw() {
    Item::draw();
    rvgBlendFunc(kBlendNormalSelector, 1);
    rvgEnable(kLibraryBlending);
    rvgDisable(kLibraryAntialiasing);
    menuDisable(MenuCapability::Texturing);  // flat lines, whatever the item drew
    const float cx = absoluteX(), cy = absoluteY();
    setClip(cx, cy, width, height);
    const float left = cx - width / 2, bottom = cy + height / 2;
    const int count = std::min<int>(chart.count, dynamics::kMaxGears);
    // highestRpm is a divisor below, so nothing is drawn while it is 0. Speed runs rightwards and
    // rpm upwards from the bottom left: in a chart 200 wide, 48.6 m/s lies at 100.
    for (int g = 1; g <= count && highestRpm > 0; ++g) {
        const dynamics::GearChartEntry& e = chart.gear[g];
        drawWideLine(left + e.lowSpeed * width / kChartSpeedSpan, bottom - float(e.lowRpm) * height / highestRpm,
                     left + e.highSpeed * width / kChartSpeedSpan, bottom - float(e.highRpm) * height / highestRpm, 4,
                     g < 8 && changed[g] ? kChangedGear : kGear);
    }
    // Ends the clipping to the item's box, which would otherwise cut off whatever is drawn next.
    clipToScreen();
    rvgDisable(kLibraryBlending);
    rvgEnable(kLibraryAntialiasing);
}

Object* makeGearChart(void* context, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    // The first argument is a function pointer stored as an integer; without it, or when it yields
    // no car, no chart is made.
    auto carOf = reinterpret_cast<GearChartCar>(args ? args[0] : 0);
    const CarEquipments* car = carOf ? carOf(context) : nullptr;
    return car ? new GearChart(car, record, layout) : nullptr;
}

Object* makeFlashItem(void*, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    return new FlashItem(record, layout);
}

// ---- mini cursor

MiniCursor::MiniCursor(ItemRecord record, const PageLayout* layout, SmartIndexT<int>* i)
    : Item(record, layout), index(i), cellCount(i ? std::max(0, i->end - i->first) : 0) {
    if (cellCount > 0) {
        cells = static_cast<Item**>(menu_heap_alloc(uint32_t(sizeof(Item*) * size_t(cellCount)), 16));
        marks = static_cast<uint8_t*>(menu_heap_alloc(uint32_t(cellCount), 16));
        if (cells) std::fill(cells, cells + cellCount, nullptr);
        if (marks) std::fill(marks, marks + cellCount, uint8_t(0));
        // Losing either array sets the count to 0, which makes every later bounds check turn cell
        // access away.
        if (!cells || !marks) cellCount = 0;
    }
}

MiniCursor::~MiniCursor() {
    for (int i = 0; cells && i < cellCount; ++i) delete cells[i];
    delete cursorItem;
    delete markItem;
    menu_heap_free(cells);
    menu_heap_free(marks);
}

// The widget owns its cells, so a replaced one is deleted first. The whole row is spaced by the
// size of the cell set last.
void MiniCursor::setCell(int i, ItemRecord r, const PageLayout* layout) {
    if (i < 0 || i >= cellCount) return;
    delete cells[i];
    cells[i] = new Item(r, layout);
    cellWidth = cells[i]->width;
    cellHeight = cells[i]->height;
}

void MiniCursor::setCursorItem(const char* n, const PageLayout* layout) {
    delete cursorItem;
    cursorItem = new Item(n, layout);
}

void MiniCursor::setItem(const char* n, const PageLayout* layout) {
    delete markItem;
    markItem = new Item(n, layout);
}

void MiniCursor::setMark(int i, int flag) {
    if (i >= 0 && i < cellCount) marks[i] = uint8_t(flag);
}

void MiniCursor::update() {
    Item::update();
    if (!index) return;
    const float w = width;
    const int size = index->size(), at = index->get();
    const float total = (gap + cellWidth) * float(size) - gap;
    const float before = (cellWidth + gap) * float(at);
    const float after = (cellWidth + gap) * float(size - at - 1);
    float shift;
    // A row wider than the item scrolls to centre the current cell, but stops at either end; a
    // shorter row is centred as a whole. With w 300, ten cells of 40 and gaps of 10, total is 490.
    // At 4, before is 200 and after 250, so shift is 150 - 220 = -70.
    if (total > w) {
        if (before < w / 2) shift = 0;
        else if (after >= w / 2) shift = w / 2 - (cellWidth / 2 + before);
        else shift = w - total;
    } else {
        shift = (w - total) / 2;
    }
    const float target = (640 - w) / 2 + shift;
    // A wrapped index puts the row in place at once instead of easing it there from its old
    // position.
    if (index->wrapped) row = {0, 0, target};
    else row.position = approach(row.position, target, 0.3f);
    blink -= 1.0f / 15.0f;
    // Brightness falls from 1 and restarts on the twelfth update, when it would reach 0.2. A new
    // selection also restarts it, so the cell begins at full brightness.
    if (blink < 0.25f) blink = 1;
    if (at != lastValue) {
        lastValue = at;
        blink = 1;
    }
}

void MiniCursor::draw() {
    Item::draw();
    if (!index) return;
    float x = row.position;
    const float y = absoluteY();
    const int current = index->get();
    float currentCentre = 0;
    for (int i = index->first; i < index->end; ++i) {
        // Values that cannot be selected take no room in the row, yet cells and marks are still
        // indexed by distance from first.
        if (!index->isSelectable(i)) continue;
        const int cell = i - index->first;
        const float centre = x + cellWidth / 2;
        const bool isCurrent = i == current;
        if (isCurrent) currentCentre = centre;
        const bool marked = cell < cellCount && marks[cell];
        Item* item = cell < cellCount ? cells[cell] : nullptr;
        if (item) {
            // Without a mark item a marked cell is tinted red instead, brighter when current, and
            // this takes the place of the blink.
            if (marked && !markItem) {
                item->setColour(isCurrent ? 0.50196f : 0.25098f, 0, 0, 0.50196f);
            } else if (isCurrent) {
                const uint32_t packed = Colour::pack(blink, blink, blink, 0.502f);
                item->setColour(float(packed & 0xFF) / 255.0f, float((packed >> 8) & 0xFF) / 255.0f,
                                float((packed >> 16) & 0xFF) / 255.0f, float(packed >> 24) / 255.0f);
            } else {
                item->setColour(0.50196f, 0.50196f, 0.50196f, 0.50196f);
            }
            // Cells wholly outside the 640-wide screen are skipped, but x still advances below so
            // that later cells keep their places.
            if (centre + cellWidth / 2 > 0 && centre - cellWidth / 2 < 640) {
                placeAndDraw(item, centre, y, alpha);
                if (marked && markItem) placeAndDraw(markItem, centre, y, alpha);
            }
        }
        x += cellWidth + gap;
    }
    if (cursorItem) {
        cursorItem->blendMode = 0x11;
        placeAndDraw(cursorItem, currentCentre, y, alpha);
    }
}

// ---- circle gauge

CircleGauge::CircleGauge(const GaugeCar& c, const char* itemName, const PageLayout* layout, int kind)
    : Item(itemName, layout), car(c) {
    hold = 1;
    setKind(kind);
}

void CircleGauge::setKind(int kind) {
    // A rating of 0 counts as 7, so the gauge settles at 0.7. Top speed is a share of 350 km/h,
    // capped at 1: 280 gives 0.8. An unknown kind keeps the old target but still replays the
    // animation.
    auto rating = [](int32_t r) { return float(r == 0 ? 7 : r); };
    switch (kind) {
    case 0: target = rating(car.handlingRating) * 0.1f; break;
    case 1: target = std::min(1.0f, (car.topSpeedKmh <= 0 ? 7.0f : car.topSpeedKmh) / 350.0f); break;
    case 2: target = rating(car.accelerationRating) * 0.1f; break;
    default: break;
    }
    stage = 0;
    fill = 0;
    hold = 0;
}

// The fill sweeps up to 1 in about 25 updates, then falls back at half that speed until it passes
// target, where it is pinned and stays.
void CircleGauge::update() {
    Item::update();
    switch (stage) {
    case 0: stage = 1; break;
    case 1:
        if (!hold) {
            fill = 0;
            stage = 2;
        }
        break;
    case 2:
        fill += 0.04f;
        if (fill >= 1) {
            fill = 1;
            stage = 3;
        }
        break;
    case 3:
        fill -= 0.02f;
        if (fill < target) {
            fill = target;
            stage = 4;
        }
        break;
    default: break;
    }
}

void CircleGauge::draw() {
    rvgDisable(kLibraryAntialiasing);
    const float a = emptyAngle, span = fullAngle - emptyAngle;
    const float eighty = a + 0.8f * span, filled = a + fill * span, full = a + scale * span;
    auto colourOf = [&](int corner) {
        return Colour::pack(corners[corner][0], corners[corner][1], corners[corner][2], corners[corner][3] * alpha);
    };
    rvgPushMatrix();
    rvgTranslate(absoluteX(), absoluteY(), 0);
    rvgPushMatrix();
    // The backing ring is 4 larger each way; the inner push keeps that scale from multiplying into
    // the fill's.
    rvgScale(width + 4, height + 4, 1);
    rvgDrawRing(colourOf(0), colourOf(0), 32, full - 8, a + 8, 0.5f);
    rvgPopMatrix();
    if (fill > 0) {
        rvgScale(width, height, 1);
        // When fullAngle lies below emptyAngle, angles shrink as fill grows, so this means 80% or
        // more. From 200 down to 0, eighty is 40; a fill of 0.9 gives 20, and the stretch from 20
        // to 40 takes the third corner's colour.
        if (filled <= eighty) {
            rvgDrawRing(colourOf(1), colourOf(1), 32, eighty, a, 0.3f);
            rvgDrawRing(colourOf(2), colourOf(2), 32, filled, eighty, 0.3f);
        } else {
            rvgDrawRing(colourOf(1), colourOf(1), 32, filled, a, 0.3f);
        }
    }
    rvgPopMatrix();
    rvgEnable(kLibraryAntialiasing);
}

// Clamps to 0..maximum and drops the fraction, so 127.9 stores 127. maximum must fit a byte; a
// null colour or a channel outside 0 to 3 is ignored.
void colourChannelStore(uint8_t* colour, int channel, float value, int maximum) {
    if (!colour || channel < 0 || channel > 3) return;
    uint8_t v;
    if (value < 0) v = 0;
    else if (value > float(maximum)) v = uint8_t(maximum);
    else v = uint8_t(int(value));
    colour[channel] = v;
}

}  // namespace kzqx_menu
