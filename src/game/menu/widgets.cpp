/*
 * Implements small menu items that take their look from outside: a flash that reports its end, an
 * item chosen by a callback, one shown by a test, a slider and a gliding pointer. Their update and
 * draw build on the Item base, and the functions at the end create the bool and slider items from
 * a page's argument list. Callbacks are given as plain function pointers with a context, which
 * must stay valid as long as the item may call them.
 */
#include "game/menu/widgets.h"

#include <cstring>

#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/menu/menu_heap.h"
#include "game/menu/operator.h"

namespace kzqx_menu {

namespace {

constexpr Operation fade(int a, int b, float rate, float seconds) {
    return Operation{22, a, b, {0, 0, 0, rate, seconds, 0}, 1, nullptr, nullptr};
}

// White and invisible, the centre corners (0, 2) up fast, the edges (1, 3) up slower, both down,
// then the owner is told.
const Operation kDecideFlash[] = {
    Operation{18, 0, 0, {1, 1, 1, 0, 0, 0}, 0, nullptr, nullptr},
    fade(0, 2, 8, 0.05f),
    fade(1, 3, 4, 0.1f),
    fade(0, 2, -4, 0.1f),
    fade(1, 3, -4, 0.1f),
    Operation{32, 0, 0, {}, 0, nullptr, nullptr},
    Operation{6, 0, 0, {}, 1, nullptr, nullptr},
};

constexpr uint32_t kBlendAdd = 72;

}  // namespace

DecideEffect::DecideEffect(int32_t* done, float cx, float cy, float w, float h) : doneFlag(done) {
    x.position = cx;
    y.position = cy;
    width = w;
    height = h;
    // Cleared at the start and set to 1 by programHook2, so the owner can poll it. The integer
    // belongs to the owner and must outlive the effect.
    if (doneFlag) *doneFlag = 0;
    priority = 100000;  // above everything of a page
    addOperation(kDecideFlash);
}

// Keeps the pointers, not the values, so each draw follows the owner's current zoom. If one of the
// three is null the effect is drawn unzoomed.
void DecideEffect::setZoom(const float* scale, const float* centreX, const float* centreY) {
    zoomScale = scale;
    zoomX = centreX;
    zoomY = centreY;
}

void DecideEffect::programHook2() {
    if (doneFlag) *doneFlag = 1;
}

void DecideEffect::draw() {
    float cx = x.position, cy = y.position, w = width, h = height;
    if (zoomScale && zoomX && zoomY) {
        float s = *zoomScale;
        // This equals 320 + (cx - *zoomX) * s, so the zoom centre lands at 320. With s 2, centre
        // 100 and cx 150 the result is 420.
        cx = (320 / s - *zoomX + cx) * s;
        cy = (224 / s - *zoomY + cy) * s;
        w *= s;
        h *= s;
    }
    float top = cy - h / 2, bottom = cy + h / 2;
    uint32_t edge = Colour::pack(corners[1][0], corners[1][1], corners[1][2], corners[1][3]);
    uint32_t centre = Colour::pack(corners[0][0], corners[0][1], corners[0][2], corners[0][3]);
    rvgDisable(6);
    rvgBlendFunc(kBlendAdd, 1);
    // The two columns of the strip, each as a quad: edge to centre line.
    for (float side : {cx - w / 2, cx + w / 2}) {
        const float positions[8] = {side, top, cx, top, cx, bottom, side, bottom};
        const uint32_t colours[4] = {edge, centre, centre, edge};
        rvgDrawFan2D(positions, nullptr, colours, 4);
    }
}

CallbackItem::CallbackItem(int slots, Chooser c, void* context) : chooser(c), chooserContext(context) {
    if (slots <= 0) return;
    items = static_cast<Item**>(menu_heap_alloc(uint32_t(slots) * sizeof(Item*), alignof(Item*)));
    if (!items) return;
    // The slots must start as null, because setItem and the destructor delete what they find
    // there. slotCount is set last, so a failed allocation leaves an item without usable slots.
    std::memset(items, 0, size_t(slots) * sizeof(Item*));
    slotCount = slots;
}

CallbackItem::~CallbackItem() {
    for (int i = 0; i < slotCount; ++i) delete items[i];
    if (items) menu_heap_free(items);
}

void CallbackItem::setItem(ItemRecord record, const PageLayout* layout, int slot) {
    if (!record || slot < 0 || slot >= slotCount) return;
    // The item owns what its slots hold, so the old entry is deleted before it is replaced.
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
    // Hidden items are updated too, so their operations keep running while another is shown. The
    // choice is made once here and draw uses it; an index outside the slots draws nothing.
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
    // A fixed item asks its test once, at construction, and keeps the answer; otherwise draw asks
    // each time. Without a test nothing is drawn.
    if (fixed) cached = test ? test(testContext) : 0;
}

void BoolItem::draw() {
    bool holds = fixed ? cached != 0 : (test && test(testContext));
    if (holds) Item::draw();
}

// The marker travels w - m, so it stays within the bar at both ends. With x 320, w 200, m 20 and 5
// places, offset 0 gives 230, offset 2 gives 320 and offset 4 gives 410. A single place gives x
// and avoids dividing by zero.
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
    // end lies one past the last value: first 0 and end 5 make five places, and value 4 is the
    // last.
    marker->x.position = gaugePosition(absoluteX(), width, marker->width, end - first, value - first);
    marker->y.position = absoluteY();
    marker->draw();
}

Pointer::Pointer(ItemRecord record, const PageLayout* layout) : Item(record, layout) {
    x.position = 320;
    y.position = 224;
}

// The scale must not be 0, since update divides by it.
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
    // The zoomed position is put in only for the drawing. Left in place, it would become the
    // starting point of the next update and be zoomed again.
    float savedX = x.position, savedY = y.position;
    x.position = screenX_;
    y.position = screenY_;
    Item::draw();
    x.position = savedX;
    y.position = savedY;
}

// args[0] is the test function and args[1] is 1 for a fixed item. The cast is unchecked, so the
// page's table must supply a function of exactly this type.
Object* makeBoolItem(void* context, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    return new BoolItem(record, layout, reinterpret_cast<BoolItem::Test>(args[0]), reinterpret_cast<intptr_t>(context),
                        args[1] == 1);
}

Object* makeSliderItem(void* context, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    return new SliderItem(record, layout, reinterpret_cast<SliderItem::Reader>(args[0]), context);
}

}  // namespace kzqx_menu
