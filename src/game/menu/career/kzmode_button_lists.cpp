/*
 * Builds the button lists of the career pages. A page names a list, careerListTable gives the
 * factory, and the factory turns the page's links and the placing record into a ButtonList.
 * Dealer, car goods and top lists make their buttons from the page's own links, leaving out names
 * that are not kept. Garage, wheel and regulated car lists have a varying number of entries, so
 * they copy one template item per entry through a pool. The factories read the career's sources
 * through an untyped context, and some return null when there is nothing to list.
 */
#include "game/menu/career/kzmode_button_lists.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/database/name_code.h"
#include "game/menu/career/kzmode_garage_lists.h"
#include "game/menu/career/kzmode_lists.h"
#include "game/menu/framework/item_pool.h"
#include "game/menu/framework/map_button_list.h"
#include "game/menu/framework/menu_files.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/page_layout.h"
#include "game/save/game_status.h"
#include "kernel/static_init.h"

namespace kzqx_menu {

using kzqx_game::GameStatus;
using kzqx_game::GarageCar;

namespace {

// These four turn a placing record into the centre and size that ButtonList takes; a null record
// gives zeros.
float careerRectX(ItemRecord r) { return r ? r.left() + r.width() / 2 : 0; }
// Flips the vertical axis of a 448-line screen: a record with bottom 100 and height 40 has its
// centre at 120, which becomes 328.
float careerRectY(ItemRecord r) { return r ? 448 - (r.bottom() + r.height() / 2) : 0; }
float careerRectW(ItemRecord r) { return r ? r.width() : 0; }
float careerRectH(ItemRecord r) { return r ? r.height() : 0; }

// A dealer's maker buttons show through the page's own pictures: the button draws nothing.
class DealerButton : public Button {
public:
    using Button::Button;
    // Just the drawing is replaced; the button is still placed, attached and appended like the
    // others.
    void draw() override {}
};

// Selects the button class that appendNamedButtons creates.
enum class NamedKind { plain, dealer, top };

// Buttons for the page's names that are kept, laid out one after the other along the list's
// axis; a name without an item makes no button and takes no room.
template <typename Keep>
void appendNamedButtons(ButtonList* list, LinkPageRecord page, const ItemRecord* records, NamedKind kind, Keep keep) {
    if (!list->layout || !page) return;
    // The leading edge of the next button along the axis, moved on only after a button has been
    // made.
    float at = 0;
    for (uint32_t i = 0; i < page.linkCount(); ++i) {
        LinkRecord link = page.link(i);
        if (!keep(link.itemName())) continue;
        // A given record array runs parallel to the page's links, so it is indexed by link number
        // and not by the number of buttons made so far.
        ItemRecord record = records ? records[i] : list->layout->findRootItem(link.itemName());
        if (!record) continue;
        // Orientation nonzero means a horizontal list, so the width counts; otherwise the height
        // does.
        float half = (list->orientation ? record.width() : record.height()) / 2;
        // Offsets are centres. With widths 100 and 60 and a gap of 4, the first button sits at 50,
        // the next edge is 104 and the second button sits at 134.
        float offset = at + half;
        Button* b = nullptr;
        switch (kind) {
        case NamedKind::dealer:
            // The last argument is the link's number on the page, so it still points to the right
            // link after names have been skipped.
            b = new DealerButton(list, list->orientation, list->layout, offset, link, record, list->scrolling, int(i));
            break;
        case NamedKind::top:
            b = new TopButton(list, list->orientation, list->layout, offset, link, record, list->scrolling, int(i));
            break;
        default:
            b = new Button(list, list->orientation, list->layout, offset, link, record, list->scrolling, int(i));
            break;
        }
        if (!b) continue;
        b->attachTo(list);
        // Buttons start hidden; showing them is left to later code.
        b->setShown(0);
        list->buttons.append(b);
        at = offset + half + list->gap;
    }
}

}  // namespace

// The base gets an empty link span because the buttons are added in the body, where the names can
// be filtered by region.
DealerButtonList::DealerButtonList(LinkPageRecord page, PageLayout* l, int o, int w, ItemRecord r, int focusAt,
                                   const char* region, const ItemRecord* records)
    : ButtonList(o, w, l, careerRectX(r), careerRectY(r), careerRectW(r), careerRectH(r), 4, LinkSpan{}, 1, 0,
                 nullptr) {
    appendNamedButtons(this, page, records, NamedKind::dealer,
                       [region](const char* name) { return dealerNameKept(name, region); });
    // Focus is set once the buttons exist, since focusAt is a place among them.
    resetFocus();
    setFocus(focusAt);
}

CarGoodsButtonList::CarGoodsButtonList(LinkPageRecord page, PageLayout* l, int o, int w, ItemRecord r, int focusAt,
                                       const CareerSources& sources)
    : ButtonList(o, w, l, careerRectX(r), careerRectY(r), careerRectW(r), careerRectH(r), 4, LinkSpan{}, 1, 0,
                 nullptr) {
    // A copy of the callback is enough for the filter. Without one, no code counts as locked.
    auto locked = sources.carLocked;
    appendNamedButtons(this, page, nullptr, NamedKind::plain,
                       [locked](const char* code) { return !(locked && locked(code)); });
    resetFocus();
    // The shown car's place among the codes that are not locked.
    GarageCar* shown = sources.status ? sources.status->menuState.menuCar : nullptr;
    if (shown && sources.carCode && page) {
        // The codes are compared as numbers, so each link name is converted before the test.
        uint64_t code = sources.carCode(shown);
        int lockedBefore = 0;
        for (uint32_t i = 0; i < page.linkCount(); ++i) {
            const char* name = page.link(i).itemName();
            if (nameToCode(name) == code) {
                // Locked cars have no button, so the link number is reduced by the locked ones
                // before it. With three links of which the second is locked, the third is button
                // 1: 2 less 1.
                focusAt = int(i) - lockedBefore;
                ownsStartFocus = true;  // the shown car's button, not the page's remembered one
                break;
            }
            if (locked && locked(name)) ++lockedBefore;
        }
    }
    // Without a shown car, or when its code is not on the page, the focus passed in is used
    // unchanged.
    setFocus(focusAt);
}

TopButtonList::TopButtonList(LinkPageRecord page, PageLayout* l, int o, int w, ItemRecord r, int focusAt)
    : ButtonList(o, w, l, careerRectX(r), careerRectY(r), careerRectW(r), careerRectH(r), 4, LinkSpan{}, 1, 0,
                 nullptr) {
    // Keeps each name, so a link is left out only when the layout has no item for it.
    appendNamedButtons(this, page, nullptr, NamedKind::top, [](const char*) { return true; });
    resetFocus();
    setFocus(focusAt);
}

// Measures what lies before the focused button and how long that button is, then leaves the scroll
// position to topListScrollOffset.
float TopButtonList::scrollTarget() const {
    float length = orientation ? width : height;
    float before = 0, size = 0;
    Button* f = focused();
    bool seen = false;
    for (pCell* c = buttons.head; c; c = c->next) {
        Button* b = Button::fromCell(c);
        if (b == f) {
            seen = true;
            size = b->extent();
        } else if (!seen) {
            // Adds extents and gaps up to the focused button: with extents of 40 and a gap of 4,
            // the third button has 88 before it. With nothing focused the sum runs over the whole
            // list and size stays 0.
            before += b->extent() + gap;
        }
    }
    return topListScrollOffset(orientation != 0, length, totalLength(), before, size);
}

// Draws the button faded according to its height on the screen relative to the list.
void TopButton::draw() {
    if (!enabled || !list) return;
    float y = screenY();
    float a = alpha;
    // A false result means the button is not drawn in this pass, and its stored alpha stays
    // untouched.
    if (!topButtonFade(y, list->absoluteY(), height, decided != 0, &a)) return;
    // Stored before the base draws, and kept afterwards, so the next pass starts from this value.
    alpha = a;
    Button::draw();
}

// Writes a garage car's label: the first name alone, or both names with a space between. A missing
// car leaves an empty string, a missing name counts as empty, and text too long for the buffer is
// cut and still terminated.
void careerGarageText(const CareerSources& sources, GameStatus* status, int index, bool firstOnly, char* out,
                      size_t capacity) {
    if (!out || capacity == 0) return;
    out[0] = 0;
    GarageCar* car = status ? status->garageCar(index) : nullptr;
    if (!car) return;
    const char* n1 = sources.carName1 ? sources.carName1(car) : nullptr;
    const char* n2 = sources.carName2 ? sources.carName2(car) : nullptr;
    if (firstOnly) std::snprintf(out, capacity, "%s", n1 ? n1 : "");
    else std::snprintf(out, capacity, "%s %s", n1 ? n1 : "", n2 ? n2 : "");
}

namespace {

// The cast is unchecked, so these factories must be given a CareerContext. A null context stays
// null and is handled by each caller.
CareerContext* careerOf(void* context) { return static_cast<CareerContext*>(context); }

// What the label function needs besides the index; it lives on the stack while the pool is being
// filled.
struct GarageTextContext {
    const CareerSources* sources;
    GameStatus* status;
    bool firstOnly;
};
void garageTextOf(void* context, int index, char* text, int size) {
    auto* g = static_cast<GarageTextContext*>(context);
    careerGarageText(*g->sources, g->status, index, g->firstOnly, text, size_t(size));
}

// One pool entry per car, copies of the page's first root item and first link; the panel page
// opens over the garage for the focused car.
ButtonList* makeGarageList(CareerContext* c, GameStatus* status, bool firstOnly, LinkPageRecord page,
                           ItemRecord record, int horizontal, int wrap, PageLayout* layout, int focus) {
    // An empty garage gives no list at all, not an empty one, so callers must expect null here.
    if (!c || !status || status->carCount() == 0 || !layout || !page || page.linkCount() == 0) return nullptr;
    // The page's first root item serves as the pattern for each entry; without it there is nothing
    // to copy.
    ItemRecord templ = layout->firstRootItem();
    if (!templ) return nullptr;
    const int count = status->carCount();
    ItemPool pool;
    // The pool is sized for one entry per car before any is set, and takes the layout's texture
    // count as well.
    if (!pool.allocate(count, layout->binary().textureCount())) return nullptr;
    GarageTextContext text{&c->sources, status, firstOnly};
    for (int i = 0; i < count; ++i) {
        char buffer[128] = {};
        garageTextOf(&text, i, buffer, int(sizeof buffer));
        // Each entry repeats the page's first link and differs by its own label. Entry i belongs
        // to garage car i.
        pool.set(i, page.link(0), templ, buffer);
    }
    if (!pool.finish()) return nullptr;
    auto* records = static_cast<ItemRecord*>(menu_heap_alloc(uint32_t(sizeof(ItemRecord) * size_t(count + 1)), 16));
    if (!records) return nullptr;
    for (int i = 0; i < count; ++i) records[i] = pool.record(i);
    // The sort kind goes in as a value, fixed at this moment, while the cursor goes in by address,
    // so the list works on the context's own cursor.
    auto* list = new GarageButtonList(status, c->sources, "hm/hm_gr_panel", LinkSpan{pool.links(), {}}, records,
                                      horizontal, wrap, layout, record, focus, c->sortKind, &c->sortCursor);
    // The record array serves only the constructor call above. The pool's memory holds the links
    // the list was given, so it is released to a FreeAgent attached to the list and not freed
    // here.
    menu_heap_free(records);
    (new FreeAgent(pool.release()))->attachTo(list);
    return list;
}

ButtonList* listGarage(void* context, LinkPageRecord page, ItemRecord record, RootObject*, int horizontal, int wrap,
                       PageLayout* layout, int focus) {
    CareerContext* c = careerOf(context);
    // The player's own garage, labelled with both names; a null context becomes a null status and
    // so no list.
    return makeGarageList(c, c ? c->sources.status : nullptr, false, page, record, horizontal, wrap, layout, focus);
}

ButtonList* listGarageTrade(void* context, LinkPageRecord page, ItemRecord record, RootObject*, int horizontal,
                            int wrap, PageLayout* layout, int focus) {
    CareerContext* c = careerOf(context);
    // The same list over the guest's garage, labelled with the first name alone.
    return makeGarageList(c, c ? c->sources.guest : nullptr, true, page, record, horizontal, wrap, layout, focus);
}

ButtonList* listMap(void*, LinkPageRecord page, ItemRecord, RootObject*, int, int, PageLayout* layout, int focus) {
    // The map list takes just the page, layout and focus; placing record, direction and wrapping
    // are ignored.
    return new MapButtonList(page, layout, focus);
}

ButtonList* listDealer(void*, LinkPageRecord page, ItemRecord record, RootObject*, int horizontal, int wrap,
                       PageLayout* layout, int focus) {
    // No record array is passed, so the buttons find their items in the layout by name.
    return new DealerButtonList(page, layout, horizontal, wrap, record, focus, menuRegion());
}

ButtonList* listCarGoods(void* context, LinkPageRecord page, ItemRecord record, RootObject*, int horizontal, int wrap,
                         PageLayout* layout, int focus) {
    CareerContext* c = careerOf(context);
    // Without a context the sources are empty: nothing is locked and there is no shown car to take
    // the focus.
    return new CarGoodsButtonList(page, layout, horizontal, wrap, record, focus, c ? c->sources : CareerSources{});
}

ButtonList* listTop(void*, LinkPageRecord page, ItemRecord record, RootObject*, int horizontal, int wrap,
                    PageLayout* layout, int focus) {
    return new TopButtonList(page, layout, horizontal, wrap, record, focus);
}

// Two buttons (change cars or not) with a current car, one without; 54 pixels apart.
ButtonList* listRideSure(void* context, LinkPageRecord page, ItemRecord record, RootObject*, int horizontal, int wrap,
                         PageLayout* layout, int focus) {
    CareerContext* c = careerOf(context);
    auto* list = new ButtonList(horizontal, wrap, layout, careerRectX(record), careerRectY(record),
                                careerRectW(record), careerRectH(record), 54, LinkSpan{}, 0, 0, nullptr);
    // Staying with the present car is a choice only if there is one, so without a current car a
    // single button is made.
    int wanted = c && c->sources.status && c->sources.status->currentCar() ? 2 : 1;
    // The loop counts links, the limit counts buttons: a link without an item is passed over and
    // the next one may take its place.
    for (uint32_t i = 0; page && layout && i < page.linkCount() && list->count() < wanted; ++i) {
        LinkRecord link = page.link(i);
        ItemRecord item = layout->findRootItem(link.itemName());
        if (!item) continue;
        // Positions follow the number of buttons already made, 0 and then 54, so a skipped link
        // leaves no hole.
        auto* b = new Button(list, horizontal, layout, 54.0f * float(list->count()), link, item, 0, int(i));
        b->attachTo(list);
        b->setShown(0);
        list->buttons.append(b);
    }
    // Done after the loop, when the final number of buttons is known.
    list->resetFocus();
    list->setFocus(focus);
    return list;
}

struct WheelTextContext {
    GameStatus* status;
};
void wheelTextOf(void* context, int index, char* text, int size) {
    auto* w = static_cast<WheelTextContext*>(context);
    kzqx_game::GarageWheel* wheel = w->status->garageWheel(index);
    // A wheel that is missing or has no name is shown as "default". The status is not tested here
    // because listWheel returns before filling any entry without one.
    std::snprintf(text, size_t(size), "%s", wheel && wheel->name() ? wheel->name() : "default");
}

// One pool entry per garage wheel, in the wheel list's order.
ButtonList* listWheel(void* context, LinkPageRecord page, ItemRecord record, RootObject*, int horizontal, int wrap,
                      PageLayout* layout, int focus) {
    CareerContext* c = careerOf(context);
    GameStatus* status = c ? c->sources.status : nullptr;
    // As with the garage, no wheels means a null list. The remaining steps also follow
    // makeGarageList, including who frees what.
    if (!status || status->wheelCount() == 0 || !layout || !page || page.linkCount() == 0) return nullptr;
    ItemRecord templ = layout->firstRootItem();
    if (!templ) return nullptr;
    const int count = status->wheelCount();
    ItemPool pool;
    if (!pool.allocate(count, layout->binary().textureCount())) return nullptr;
    WheelTextContext text{status};
    for (int i = 0; i < count; ++i) {
        char buffer[128] = {};
        wheelTextOf(&text, i, buffer, int(sizeof buffer));
        pool.set(i, page.link(0), templ, buffer);
    }
    if (!pool.finish()) return nullptr;
    auto* records = static_cast<ItemRecord*>(menu_heap_alloc(uint32_t(sizeof(ItemRecord) * size_t(count + 1)), 16));
    if (!records) return nullptr;
    for (int i = 0; i < count; ++i) records[i] = pool.record(i);
    auto* list = new WheelButtonList(status, LinkSpan{pool.links(), {}}, records, horizontal, wrap, layout, record,
                                     focus);
    // The records go now, while the pool memory stays with the list through the FreeAgent.
    menu_heap_free(records);
    (new FreeAgent(pool.release()))->attachTo(list);
    return list;
}

ButtonList* listWheelShop(void* context, LinkPageRecord page, ItemRecord record, RootObject*, int horizontal, int wrap,
                          PageLayout* layout, int focus) {
    CareerContext* c = careerOf(context);
    // A null status is passed on to the shop list, unlike in listWheel, which returns null for it.
    return new WheelShopButtonList(c ? c->sources.status : nullptr, page, horizontal, wrap, layout, record, focus);
}

// The labels of the distinct cars, read back by index while the pool list is built.
struct RegulatedText {
    const char* const* names;
    int count;
};
void regulatedTextOf(void* context, int index, char* text, int size) {
    auto* r = static_cast<RegulatedText*>(context);
    // An index beyond the labels shows "--" and does not read past the array.
    std::snprintf(text, size_t(size), "%s", index < r->count ? r->names[index] : "--");
}

// The cars a race allows, each once; a race that takes any car shows "no_regulated_car".
ButtonList* listRegulatedCar(void* context, LinkPageRecord page, ItemRecord record, RootObject*, int horizontal,
                             int wrap, PageLayout* layout, int focus) {
    CareerContext* c = careerOf(context);
    GameStatus* status = c ? c->sources.status : nullptr;
    if (!status) return nullptr;
    const char* race = status->menuState.raceId;
    // Without a count callback the race is treated as having no list of cars, the same as a count
    // of 0; a negative count is brought to 0 before it is used as a size.
    int total = c->sources.regulatedCarCount ? c->sources.regulatedCarCount(race) : 0;
    if (total < 0) total = 0;
    constexpr int kNameSize = 128;
    // One block holds the texts in slots of 128 bytes, so text i starts at i * 128. Longer names
    // are cut to fit their slot.
    char* texts = total ? static_cast<char*>(menu_heap_alloc(uint32_t(total) * kNameSize, 16)) : nullptr;
    const char** names = total ? static_cast<const char**>(menu_heap_alloc(uint32_t(total) * sizeof(char*), 16)) : nullptr;
    int* kept = total ? static_cast<int*>(menu_heap_alloc(uint32_t(total) * sizeof(int), 16)) : nullptr;
    int distinct = 0;
    // If one of the three blocks is lacking, distinct stays 0 and the branch for an empty list
    // below is taken.
    if (texts && names && kept) {
        for (int i = 0; i < total; ++i) {
            const char* n1 = nullptr;
            const char* n2 = nullptr;
            // Both names are cleared when the lookup fails, so a partly filled result is not
            // printed.
            if (!c->sources.regulatedCarName || !c->sources.regulatedCarName(race, i, &n1, &n2)) n1 = n2 = nullptr;
            std::snprintf(texts + i * kNameSize, kNameSize, "%s %s", n1 ? n1 : "", n2 ? n2 : "");
            names[i] = texts + i * kNameSize;
        }
        // Fills kept with the positions of the entries that remain when repeated names are reduced
        // to their last occurrence.
        distinct = distinctLastOccurrence(names, total, kept);
        // Packs the names in place, which needs kept in ascending order so that no entry is
        // overwritten before it is read. For A, B, A, C the kept positions are 1, 2, 3 and the
        // result is B, A, C.
        for (int i = 0; i < distinct; ++i) names[i] = names[kept[i]];
    }
    ButtonList* list = nullptr;
    if (distinct > 0) {
        RegulatedText text{names, distinct};
        // The label function reads names and texts during this call, so the blocks may be freed
        // only after it.
        list = poolButtonList(page, record, nullptr, horizontal, wrap, layout, focus, distinct, regulatedTextOf, &text);
    } else {
        // A list without buttons is still returned, as a parent for the notice.
        list = new ButtonList(horizontal, wrap, layout, careerRectX(record), careerRectY(record), careerRectW(record),
                              careerRectH(record), 4, LinkSpan{}, 1, 0, nullptr);
        // Searches the whole layout, not just its root items; if the notice is absent the list
        // simply stays empty.
        if (ItemRecord none = layout ? layout->findItemDeep("no_regulated_car") : ItemRecord{}) {
            auto* item = new Item(none, layout);
            // Raised before attaching, so the item joins the list with its final priority.
            item->priority += 100;
            item->attachTo(list);
        }
    }
    // Reached by both branches, so the three work blocks are given back whichever list was made.
    // The texts go last, as names points into them.
    menu_heap_free(kept);
    menu_heap_free(names);
    menu_heap_free(texts);
    return list;
}

}  // namespace

// Maps a list name used by the pages to its factory. It is defined above the unit that registers
// its filling function, so it is constructed first.
NamedRows<NamedRow<ListFactory>, kCareerListFactories> careerListTable;

// The career's own lists: the top page, map, garage, dealers, shops and the regulated cars.
void T036_static_init() {
    // A new list needs its row here and kCareerListFactories large enough to hold it.
    const NamedRow<ListFactory> rows[] = {
        {"menu_car_goods", listCarGoods},   {"menu_dealer", listDealer},         {"menu_garage", listGarage},
        {"menu_garage_trade", listGarageTrade}, {"menu_map", listMap},         {"menu_regulated_car", listRegulatedCar},
        {"menu_ride_sure", listRideSure},   {"menu_top", listTop},               {"menu_wheel", listWheel},
        {"menu_wheel_shop", listWheelShop},
    };
    careerListTable.add(rows);
}

namespace {
const static_init_unit kT036Unit(T036_static_init, 0x123270, "T036_static_init");
}  // namespace

}  // namespace kzqx_menu
