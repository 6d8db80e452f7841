#include "game/menu/widgets.h"

#include <cstring>

#include "game/menu/menu_heap.h"
#include "game/menu/operator.h"

namespace kzqx_menu {

CallbackItem::CallbackItem(int slots, Chooser c, void* context) : chooser(c), chooserContext(context) {
    if (slots <= 0) return;
    items = static_cast<Item**>(menu_heap_alloc(uint32_t(slots) * sizeof(Item*), alignof(Item*)));
    if (!items) return;
    std::memset(items, 0, size_t(slots) * sizeof(Item*));
    slotCount = slots;
}

CallbackItem::~CallbackItem() {
    for (int i = 0; i < slotCount; ++i) delete items[i];
    if (items) menu_heap_free(items);
}

void CallbackItem::setItem(ItemRecord record, const PageLayout* layout, int slot) {
    if (!record || slot < 0 || slot >= slotCount) return;
    delete items[slot];
    items[slot] = new Item(record, layout);
}

void CallbackItem::setNamedItem(const char* name, const PageLayout* layout, int slot) {
    if (layout) setItem(layout->findItem(name), layout, slot);
}

void CallbackItem::startOnAll(const Operation* program) {
    for (int i = 0; i < slotCount; ++i)
        if (items[i]) items[i]->addOperation(program);
}

Item* CallbackItem::chosenItem() const { return chosen >= 0 && chosen < slotCount ? items[chosen] : nullptr; }

void CallbackItem::update() {
    for (int i = 0; i < slotCount; ++i)
        if (items[i]) items[i]->update();
    chosen = chooser ? chooser(chooserContext) : -1;
    if (Item* item = chosenItem()) priority = item->priority;
}

void CallbackItem::draw() {
    if (Item* item = chosenItem()) item->draw();
}

BoolItem::BoolItem(ItemRecord record, const PageLayout* layout, Test t, intptr_t context, bool fix)
    : Item(record, layout), test(t), testContext(context), fixed(fix) {
    if (fixed) cached = test ? test(testContext) : 0;
}

void BoolItem::draw() {
    bool holds = fixed ? cached != 0 : (test && test(testContext));
    if (holds) Item::draw();
}

float gaugePosition(float x, float w, float m, int count, int offset) {
    if (count > 1) return (w - m) / float(count - 1) * float(offset) + (x - w / 2) + m / 2;
    return x;
}

SliderItem::SliderItem(ItemRecord record, const PageLayout* layout, Reader r, void* context)
    : Item(record, layout), reader(r), readerContext(context) {
    ItemRecord pinch = layout ? layout->findItem("pinch") : ItemRecord{};
    if (pinch) marker = new Item(pinch, layout);
}

SliderItem::~SliderItem() { delete marker; }

void SliderItem::draw() {
    Item::draw();
    if (!reader || !marker) return;
    int first = 0, end = 0, value = 0;
    reader(readerContext, &first, &end, &value);
    marker->x.position = gaugePosition(absoluteX(), width, marker->width, end - first, value - first);
    marker->y.position = absoluteY();
    marker->draw();
}

Pointer::Pointer(ItemRecord record, const PageLayout* layout) : Item(record, layout) {
    x.position = 320;
    y.position = 224;
}

void Pointer::setZoom(float scale, float centreX, float centreY) {
    zoom = scale;
    zoomX = centreX;
    zoomY = centreY;
}

void Pointer::update() {
    Item::update();
    x.position = approach(x.position, targetX, 0.3f);
    y.position = approach(y.position, targetY, 0.3f);
    // The picture's top-left corner sits on the zoomed position.
    screenX_ = (320 / zoom - zoomX + x.position) * zoom + width / 2;
    screenY_ = (224 / zoom - zoomY + y.position) * zoom + height / 2;
}

void Pointer::draw() {
    float savedX = x.position, savedY = y.position;
    x.position = screenX_;
    y.position = screenY_;
    Item::draw();
    x.position = savedX;
    y.position = savedY;
}

Object* makeBoolItem(void* context, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    return new BoolItem(record, layout, reinterpret_cast<BoolItem::Test>(args[0]), reinterpret_cast<intptr_t>(context),
                        args[1] == 1);
}

Object* makeSliderItem(void* context, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    return new SliderItem(record, layout, reinterpret_cast<SliderItem::Reader>(args[0]), context);
}

}  // namespace kzqx_menu
