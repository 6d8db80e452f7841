/*
 * Builds, draws and steers three button lists of the career: the garage's cars, the garage's
 * wheels and the wheels for sale. A constructor makes buttons from the page's links, lays them out
 * and then chooses the start focus. Garage buttons remember a cell index and not a pointer, and
 * look the car or wheel up through the game status when they need it, so sorting does not detach
 * them from their cell. Pad input moves the focus through the base list, after which the wheel
 * lists try the focused wheel on the shown car model through a function that has to be set
 * beforehand.
 */
#include "game/menu/career/kzmode_garage_lists.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/database/region_units.h"
#include "game/menu/career/kzmode_car_data.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/page_layout.h"
#include "game/save/game_status.h"

namespace kzqx_menu {

using kzqx_game::GameStatus;
using kzqx_game::GarageCar;
using kzqx_game::GarageWheel;

namespace {

// Shared by both wheel lists. While it is null, moving through wheels still works but the model
// does not change.
MenuCarWheel g_menuCarWheel = nullptr;

void showWheelOnModel(Car* model, const char* name) {
    if (model && name && g_menuCarWheel) g_menuCarWheel(model, name);
}

// Lists are placed by their centre, while records give an edge and a size: left 20 and width 100
// give 70. An empty record gives 0 in these four helpers.
float rectX(ItemRecord r) { return r ? r.left() + r.width() / 2 : 0; }
// The vertical axis is turned over on a height of 448: bottom 100 and height 48 put the centre at
// 124, which becomes 324.
float rectY(ItemRecord r) { return r ? 448 - (r.bottom() + r.height() / 2) : 0; }
float rectW(ItemRecord r) { return r ? r.width() : 0; }
float rectH(ItemRecord r) { return r ? r.height() : 0; }

// The buttons one after the other along the list's axis, in the list's order.
void layOutButtons(ButtonList* list) {
    float at = 0;
    for (pCell* c = list->buttons.head; c; c = c->next) {
        Button* b = Button::fromCell(c);
        float half = b->extent() / 2;
        // The offset is the button's centre, so half its extent is added before it and half after
        // it. With extents 40 and 60 and a gap of 4, the first centre is 20, the next button
        // starts at 44 and its centre is 74.
        b->offset = at + half;
        b->place();
        at = b->offset + half + list->gap;
    }
}

// An item of the layout's hidden ones drawn at a point (none: nothing).
void drawAt(Item* item, float x, float y) {
    if (!item) return;
    // One item is shared by many buttons: its position is overwritten and it is drawn at once, so
    // nothing may rely on the position it had before.
    item->x.position = x;
    item->y.position = y;
    item->draw();
}

// Keeps null out of `strcmp` and the "%s" formats, which must not receive it.
const char* orEmpty(const char* text) { return text ? text : ""; }

// `qsort` passes no context to its comparison, so the sort key travels in this variable. It has to
// be set just before the sort, and two sorts must not overlap.
int g_garageSortKey = 0;
// The sorted elements are themselves button pointers, so the arguments point to pointers and need
// one more dereference.
int compareGarageButtons(const void* a, const void* b) {
    const auto* x = *static_cast<GarageButton* const*>(a);
    const auto* y = *static_cast<GarageButton* const*>(b);
    return garageCompare(g_garageSortKey, x->car, y->car);
}

int chooseDetail(void* context) { return static_cast<GarageButtonList*>(context)->detail(); }

// The six details share one place in the page's drawing order: that of the power detail.
class GarageDetailItem : public CallbackItem {
public:
    using CallbackItem::CallbackItem;
    // The priority is saved around the base update, so a change made there when another detail is
    // chosen does not move the item in the drawing order.
    void update() override {
        const float kept = priority;
        CallbackItem::update();
        priority = kept;
    }
};

// The order is the numbering of the details: entry i fills slot i, and `chooseDetail` returns the
// slot to show. Reordering the names would put a heading over another detail's figures.
const char* const kDetailItems[kGarageDetails] = {"power", "price", "maker", "distance", "drive", "aspiration"};

// True for a key along the list's own axis: left or right when the orientation is nonzero, up or
// down when it is 0. Keys across the axis do not trigger a wheel preview.
bool previousOrNext(const ButtonList* list, const MenuPad& pad) {
    return list->orientation ? (pad.left || pad.right) : (pad.up || pad.down);
}

}  // namespace

void setMenuCarWheel(MenuCarWheel show) { g_menuCarWheel = show; }

// A null car gives a default entry, and a source that is not set falls back to an empty text, a
// price of -1 or shop flags of 0. The text pointers are borrowed from the sources; a caller that
// keeps the entry has to copy them, as `GarageButton` does.
GarageSortEntry garageEntryOf(const CareerSources& sources, const GarageCar* car) {
    GarageSortEntry e;
    if (!car) return e;
    e.serial = car->record.serial;
    e.name1 = orEmpty(sources.carName1 ? sources.carName1(car) : nullptr);
    e.maker = orEmpty(sources.carMakerName ? sources.carMakerName(car) : nullptr);
    e.colour = sources.carColour ? sources.carColour(car) : car->colorFlags(0);
    e.price = sources.carPrice ? sources.carPrice(car) : -1;
    e.odometerTenths = careerCarOdometerTenths(car);
    float power = 0, rpm = 0;
    // When the car reports no power the entry holds 0; the rpm is required by the call and then
    // dropped.
    e.power = car->power(&power, &rpm) ? power : 0;
    e.drive = orEmpty(sources.carDriveTrain ? sources.carDriveTrain(car) : nullptr);
    e.aspiration = orEmpty(sources.carAspiration ? sources.carAspiration(car) : nullptr);
    e.shopFlags = sources.shopFlags ? sources.shopFlags(car) : 0;
    return e;
}

// --- the garage's cars ---------------------------------------------------------------------------

GarageButton::GarageButton(GarageButtonList* l, float off, LinkRecord lk, ItemRecord r, int ord, int index)
    : Button(l, l->orientation, l->layout, off, lk, r, l->scrolling, ord), garageIndex(index) {
    // `carOf` reads `garageIndex`, which the initialiser list has already set by this point.
    car = garageEntryOf(l->sources, l->carOf(this));
    // The button keeps its own copies of the four texts, cut to the buffer sizes, and the entry is
    // then pointed at them. Sorting and drawing therefore do not depend on how long the sources'
    // texts live. Since the entry points into the button itself, a button must not be copied by
    // value.
    std::snprintf(name1Text, sizeof name1Text, "%s", car.name1);
    std::snprintf(makerText, sizeof makerText, "%s", car.maker);
    std::snprintf(driveText, sizeof driveText, "%s", car.drive);
    std::snprintf(aspirationText, sizeof aspirationText, "%s", car.aspiration);
    car.name1 = name1Text;
    car.maker = makerText;
    car.drive = driveText;
    car.aspiration = aspirationText;
    if (l->layout) {
        info = new Item("info", l->layout);
        infoFocused = new Item("info_a", l->layout);
    }
}

GarageButton::~GarageButton() {
    delete info;
    delete infoFocused;
}

void GarageButton::update() {
    Button::update();
    if (info) info->update();
    if (infoFocused) infoFocused->update();
}

GarageButtonList* GarageButton::garageList() const { return static_cast<GarageButtonList*>(list); }

void GarageButton::draw() {
    if (!enabled) return;
    // Paired with `endScroll` at the end, which also runs when the button is clipped; an early
    // return between the two would leave the scroll open.
    beginScroll();
    if (!isClipped()) {
        drawBody();
        GarageButtonList* l = garageList();
        const float cx = absoluteX(), cy = absoluteY();
        GarageCar* shown = l ? l->carOf(this) : nullptr;
        // The mark goes on the car being driven, recognised by comparing pointers with the current
        // car, not on the focused one.
        if (l && l->mark && shown && l->status && shown == l->status->currentCar())
            drawAt(l->mark, cx + width / 2 - l->mark->width / 2 - 164, cy);
        if (l && l->colour) {
            Item* swatch = l->colour;
            // A strip 8 wide whose centre lies 4 inside the button's left side, so that its edge
            // meets the button's edge.
            swatch->width = 8;
            swatch->height = height;
            // Red is the lowest byte and alpha the highest, scaled to 0 to 1. 0xFF0080FF gives red
            // 1, green 128 / 255 or about 0.5, blue 0 and alpha 1. The four corners get the same
            // colour, so the strip is flat.
            const uint32_t c = car.colour;
            for (auto& corner : swatch->corners) {
                corner[0] = float(c & 0xFF) / 255;
                corner[1] = float((c >> 8) & 0xFF) / 255;
                corner[2] = float((c >> 16) & 0xFF) / 255;
                corner[3] = float(c >> 24) / 255;
            }
            drawAt(swatch, cx - width / 2 + 4, cy);
        }
        if (Item* text = focused ? infoFocused : info) {
            char detail[64];
            // The text is formatted again at each draw, so a change of the chosen detail or of the
            // active units appears without rebuilding the list.
            garageDetailText(l ? l->detail() : 0, car, activeUnits.powerUnit(), activeUnits.distanceUnit(), detail,
                             sizeof detail);
            // A new copy only when the text changed: the menu heap is not churned every frame.
            if (std::strcmp(orEmpty(text->shownText()), detail) != 0) text->setText(detail);
            drawAt(text, cx + width / 2 - 80, cy);
        }
        drawMarks();
    }
    endScroll();
}

GarageButtonList::GarageButtonList(GameStatus* s, const CareerSources& src, const char* panelPage, LinkSpan links,
                                   const ItemRecord* records, int o, int w, PageLayout* l, ItemRecord r, int focusAt,
                                   int key, SmartIndexT<int>* detail)
    : ButtonList(o, w, l, rectX(r), rectY(r), rectW(r), rectH(r), 4, LinkSpan{}, 1, 0, nullptr),
      status(s),
      sources(src),
      sortKey(key),
      detailSelector(detail) {
    // Set because the constructor picks the focus itself, once the buttons have been sorted.
    ownsStartFocus = true;
    if (panelPage) std::snprintf(panel, sizeof panel, "%s", panelPage);
    for (uint32_t i = 0, n = layout ? links.count() : 0; i < n; ++i) {
        LinkRecord link = links.at(i);
        ItemRecord record = records ? records[i] : layout->findRootItem(link.itemName());
        // A link without a record gets no button, but the index still counts it: if link 1 of 0,
        // 1, 2 has none, the buttons keep garage indices 0 and 2 and still find their own cars.
        if (!record) continue;
        auto* b = new GarageButton(this, 0, link, record, int(i), int(i));
        b->attachTo(this);
        b->setShown(0);
        buttons.append(b);
    }
    // Needed although `sort` lays the buttons out too, because `sort` returns early for fewer than
    // two buttons.
    layOut();
    resetFocus();
    sort();
    // The shown car, else the current car, found wherever the sort put it.
    int shownAt = -1, currentAt = -1;
    GarageCar* shown = status ? status->menuState.menuCar : nullptr;
    GarageCar* current = status ? status->currentCar() : nullptr;
    for (int i = 0; i < count(); ++i) {
        GarageCar* car = carOf(garageButton(i));
        if (car && car == shown && shownAt < 0) shownAt = i;
        if (car && car == current && currentAt < 0) currentAt = i;
    }
    setFocus(garageStartFocus(focusAt, count(), shownAt, currentAt));
    if (layout) {
        mark = new Item("mark", layout);
        colour = new Item("color", layout);
        details = new GarageDetailItem(kGarageDetails, chooseDetail, this);
        for (int i = 0; i < kGarageDetails; ++i) details->setNamedItem(kDetailItems[i], layout, i);
        // The detail item takes the priority of slot 0, the power detail, and its `update` then
        // holds on to that value. Without that slot the priority stays as it was.
        if (details->slotCount > 0 && details->items[0]) details->priority = details->items[0]->priority;
        details->attachTo(this);
    }
    // Room for one link copy, made only when a panel page is named; `onPad` fills it when the
    // panel is opened.
    if (panel[0] && layout) panelLink_.allocate(1, layout->binary().textureCount());
}

GarageButtonList::~GarageButtonList() {
    delete mark;
    delete colour;
}

void GarageButtonList::update() {
    ButtonList::update();
    // The mark and the swatch are not attached to the list, so they are updated here by hand and
    // deleted in the destructor.
    if (mark) mark->update();
    if (colour) colour->update();
}

// Uses the garage cell index and not the position in the list, so the answer stays right after a
// sort. Null when there is no status or no button.
GarageCar* GarageButtonList::carOf(const GarageButton* b) const {
    return status && b ? status->garageCar(b->garageIndex) : nullptr;
}

void GarageButtonList::layOut() { layOutButtons(this); }

void GarageButtonList::sort() {
    const int n = count();
    if (n < 2) return;
    // The array is scratch space from the menu heap and is freed below. If the allocation fails
    // the list keeps its present order.
    auto** cells = static_cast<GarageButton**>(menu_heap_alloc(uint32_t(sizeof(GarageButton*) * size_t(n)), 16));
    if (!cells) return;
    // All the pointers are collected before the first removal, since removing a button changes
    // what `garageButton(i)` finds.
    for (int i = 0; i < n; ++i) cells[i] = garageButton(i);
    for (int i = 0; i < n; ++i) buttons.remove(cells[i]);
    g_garageSortKey = sortKey;
    // `qsort` promises no order among equal elements, so a fixed order for ties has to come from
    // `garageCompare`.
    std::qsort(cells, size_t(n), sizeof *cells, compareGarageButtons);
    for (int i = 0; i < n; ++i) buttons.append(cells[i]);
    menu_heap_free(cells);
    // The offsets still belong to the old order, so the buttons must be placed again.
    layOut();
    updateMarks();
}

void GarageButtonList::decide() {
    auto* b = static_cast<GarageButton*>(focused());
    if (!b) return;
    // Set before the checks, so a refused button and a link of kind 4 are marked as decided too.
    b->decided = 1;
    // A link of kind 4 ends here, with neither the refusal sound nor a call to the handler.
    if (b->link.kind() == 4) return;
    if (!b->available()) {
        playSe(4);
        return;
    }
    // The handler receives the garage cell index, since the position in a sorted list would name a
    // different car.
    if (handler) handler(handlerArgument, b->link, b->garageIndex, this, true);
}

void GarageButtonList::onPad(const MenuPad& pad) {
    if (!count()) return;
    // Back wins when both keys are down, and the sound plays only if the selector reports a move.
    if (detailSelector && (pad.detailBack || pad.detailForward)) {
        if (detailSelector->move(pad.detailBack ? -1 : 1)) playSe(3);
    }
    auto* f = static_cast<GarageButton*>(focused());
    if (panel[0] && pad.panel && f && status) {
        // The panel page opens over the list for the focused car, through a copy of its link.
        status->menuState.setMenuCar(carOf(f));
        // The target is changed on the copy, so the button's own link still leads to its normal
        // page when the car is decided on.
        panelLink_.set(0, f->link, f->record, f->shownText());
        panelLink_.setTarget(0, panel);
        if (panelLink_.finish()) {
            playSe(3);
            f->decided = 1;
            if (handler) handler(handlerArgument, panelLink_.links().link(0), f->garageIndex, this, true);
        }
        // The panel key uses up this input even if the link could not be finished; the jumps and
        // the base list do not see it.
        return;
    }
    if (pad.cancel && status) {
        // Leaving the list puts the shown car back to the current one, or to garage cell 0 when
        // there is none, so a car that was merely looked at does not stay shown. The base list
        // still receives the cancel key afterwards.
        GarageCar* back = status->currentCar() ? status->currentCar() : status->garageCar(0);
        status->menuState.setMenuCar(back);
    }
    bool moved = false;
    int target = garageJump(focus.value, count(), orientation == 0, pad, &moved);
    if (moved) {
        setFocus(target);
        playSe(10);
    }
    // Sideways keys of a vertical list were the jumps; the base moves along the list.
    ButtonList::onPad(pad);
}

// --- the garage's wheels -------------------------------------------------------------------------

WheelButton::WheelButton(WheelButtonList* l, float off, LinkRecord lk, ItemRecord r, int ord, int index)
    : Button(l, l->orientation, l->layout, off, lk, r, l->scrolling, ord), wheelIndex(index) {
    GarageWheel* cell = l->status ? l->status->garageWheel(index) : nullptr;
    const char* name = cell ? cell->name() : nullptr;
    // An empty garage cell has no wheel name and stands for the stock wheel, so it shows the
    // "default_wheel" picture.
    if (l->layout) wheel = new Item(name ? name : "default_wheel", l->layout);
}

WheelButton::~WheelButton() { delete wheel; }

void WheelButton::update() {
    Button::update();
    if (wheel) wheel->update();
}

bool WheelButton::fitted() const {
    auto* l = static_cast<WheelButtonList*>(list);
    if (!l || !l->status) return false;
    GarageWheel* cell = l->status->garageWheel(wheelIndex);
    // Null means the stock wheel on both sides: for an empty cell and for a shown car on its stock
    // wheels.
    return wheelFitted(l->shownCarWheel(), cell ? cell->name() : nullptr);
}

void WheelButton::draw() {
    if (!enabled) return;
    beginScroll();
    if (!isClipped()) {
        drawBody();
        auto* l = static_cast<WheelButtonList*>(list);
        if (l && fitted()) drawAt(l->mark, absoluteX(), absoluteY());
        drawMarks();
        // The wheel's picture is drawn last here, after the fitted mark; the shop's button draws
        // its sign after the picture instead.
        drawAt(wheel, absoluteX(), absoluteY());
    }
    endScroll();
}

WheelButtonList::WheelButtonList(GameStatus* s, LinkSpan links, const ItemRecord* records, int o, int w,
                                 PageLayout* l, ItemRecord r, int focusAt)
    : ButtonList(o, w, l, rectX(r), rectY(r), rectW(r), rectH(r), 4, LinkSpan{}, 1, 0, nullptr), status(s) {
    ownsStartFocus = true;
    for (uint32_t i = 0, n = layout ? links.count() : 0; i < n; ++i) {
        LinkRecord link = links.at(i);
        ItemRecord record = records ? records[i] : layout->findRootItem(link.itemName());
        if (!record) continue;
        auto* b = new WheelButton(this, 0, link, record, int(i), int(i));
        b->attachTo(this);
        b->setShown(0);
        buttons.append(b);
    }
    layOutButtons(this);
    resetFocus();
    // The caller's focus is a fallback: the first button whose wheel the shown car wears takes its
    // place.
    int start = focusAt;
    for (int i = 0; i < count(); ++i) {
        if (static_cast<WheelButton*>(button(i))->fitted()) {
            start = i;
            break;
        }
    }
    setFocus(start);
    if (layout) mark = new Item("mark", layout);
}

WheelButtonList::~WheelButtonList() { delete mark; }

void WheelButtonList::update() {
    ButtonList::update();
    if (mark) mark->update();
}

// Reads the car shown in the menu, which need not be the current car. Null covers both no car and
// stock wheels.
const char* WheelButtonList::shownCarWheel() const {
    GarageCar* car = status ? status->menuState.menuCar : nullptr;
    if (!car) return nullptr;
    const kzqx_game::GameStatusHooks& hooks = kzqx_game::gameStatusHooks();
    // The hook is optional; when it is not set, the car's wheel model name is returned even for a
    // stock wheel.
    if (hooks.carHasStockWheel && hooks.carHasStockWheel(car->record)) return nullptr;
    return car->wheelModelName();
}

void WheelButtonList::onPad(const MenuPad& pad) {
    // The base list moves the focus first, so the wheel tried on below is the newly focused one.
    ButtonList::onPad(pad);
    Car* model = status ? status->menuState.menuCarModel : nullptr;
    if (!model || !previousOrNext(this, pad)) return;
    auto* f = static_cast<WheelButton*>(focused());
    if (!f) return;
    GarageWheel* cell = status->garageWheel(f->wheelIndex);
    const char* name = cell ? cell->name() : nullptr;
    // An empty cell is the stock wheel: the car's own model.
    if (!name && status->menuState.menuCar) name = status->menuState.menuCar->modelFileName();
    showWheelOnModel(model, name);
}

// --- the wheel shop ------------------------------------------------------------------------------

WheelShopButton::WheelShopButton(WheelShopButtonList* l, float off, LinkRecord lk, ItemRecord r, int ord)
    : Button(l, l->orientation, l->layout, off, lk, r, l->scrolling, ord) {
    // The name derived from the link is this button's key: it selects the picture, the ownership
    // test, the start focus and the wheel tried on the model.
    wheelShopName(lk ? lk.itemName() : nullptr, wheelName, sizeof wheelName);
    if (l->layout) wheel = new Item(wheelName, l->layout);
}

WheelShopButton::~WheelShopButton() { delete wheel; }

// A wheel counts as sold out once the player's garage has it. A button with an empty name is not
// looked up.
bool WheelShopButton::soldOut() const {
    auto* l = static_cast<WheelShopButtonList*>(list);
    return l && l->status && wheelName[0] && l->status->hasWheel(wheelName);
}

void WheelShopButton::update() {
    Button::update();
    if (wheel) wheel->update();
}

void WheelShopButton::draw() {
    if (!enabled) return;
    beginScroll();
    if (!isClipped()) {
        drawBody();
        drawAt(wheel, absoluteX(), absoluteY());
        auto* l = static_cast<WheelShopButtonList*>(list);
        if (l && soldOut()) drawAt(l->soldOut, absoluteX(), absoluteY());
        drawMarks();
    }
    endScroll();
}

WheelShopButtonList::WheelShopButtonList(GameStatus* s, LinkPageRecord page, int o, int w, PageLayout* l,
                                         ItemRecord r, int focusAt)
    : ButtonList(o, w, l, rectX(r), rectY(r), rectW(r), rectH(r), 4, LinkSpan{}, 1, 0, nullptr), status(s) {
    ownsStartFocus = true;
    if (layout) soldOut = new Item("sold_out", layout);
    for (uint32_t i = 0, n = layout && page ? page.linkCount() : 0; i < n; ++i) {
        LinkRecord link = page.link(i);
        ItemRecord record = layout->findRootItem(link.itemName());
        if (!record) continue;
        auto* b = new WheelShopButton(this, 0, link, record, int(i));
        b->attachTo(this);
        b->setShown(0);
        buttons.append(b);
    }
    layOutButtons(this);
    resetFocus();
    // The given focus applies first and is replaced if the current car wears a wheel that is on
    // sale here. The current car is used, where the garage's wheel list looks at the shown car.
    setFocus(focusAt);
    if (GarageCar* car = status ? status->currentCar() : nullptr) {
        const char* wearing = car->wheelModelName();
        for (int i = 0; wearing && i < count(); ++i) {
            if (std::strcmp(static_cast<WheelShopButton*>(button(i))->wheelName, wearing) == 0) {
                setFocus(i);
                break;
            }
        }
    }
    // Drops the model that the previous page left, so `onPad` tries no wheel on it; previews start
    // once a model has been set again.
    if (status) status->menuState.menuCarModel = nullptr;
}

WheelShopButtonList::~WheelShopButtonList() { delete soldOut; }

void WheelShopButtonList::update() {
    ButtonList::update();
    if (soldOut) soldOut->update();
}

void WheelShopButtonList::onPad(const MenuPad& pad) {
    if (!count()) return;
    ButtonList::onPad(pad);
    Car* model = status ? status->menuState.menuCarModel : nullptr;
    // On the first pass the focused wheel goes on the model without a key press, provided a model
    // is there by then. Later passes need a key along the list's axis.
    if (model && (firstUpdate || previousOrNext(this, pad))) {
        if (auto* f = static_cast<WheelShopButton*>(focused())) showWheelOnModel(model, f->wheelName);
    }
    firstUpdate = false;
}

}  // namespace kzqx_menu
