/*
 * Draws menu elements whose look or place depends on live values, got from callbacks, a button
 * list or the pad. Several of them work by moving a plain Item: the widget computes a position,
 * writes it into a marker it owns and lets that marker draw itself, while others shift their own
 * position for one draw and then put it back. Where both are overridden, update advances the
 * animation and settles the choice, and draw turns the result into positions and colours, so
 * CallbackItem and Pointer need an update before their first draw. The make functions at the end
 * turn integer argument words back into callbacks and build the widgets around them.
 */
#include "game/menu/framework/widgets.h"

#include <cstring>

#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/menu/framework/menu_capability.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/operator.h"
#include "game/menu/framework/page_manager.h"

namespace kzqx_menu {

namespace {

// What a step changes is rate times seconds: 8 x 0.05 and 4 x 0.1 both climb 0.4, so centre and
// edges reach the same strength in different times, and -4 x 0.1 takes the 0.4 off again. Change a
// rate or a time alone and the flash no longer ends where it began.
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

constexpr uint32_t kWidgetBlendAdd = 72;

}  // namespace

DecideEffect::DecideEffect(int32_t* done, float cx, float cy, float w, float h) : doneFlag(done) {
    x.position = cx;
    y.position = cy;
    width = w;
    height = h;
    // Cleared before the program is added, so an owner polling the flag starts from 0. A null flag
    // is allowed when nobody waits.
    if (doneFlag) *doneFlag = 0;
    priority = 100000;  // above everything of a page
    addOperation(kDecideFlash);
}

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
        // This equals 320 + (cx - zoomX) * s: the zoom centre lands on the middle of the screen
        // and distances from it grow by s. With s 2, zoomX 300 and cx 310 the result is (160 - 300
        // + 310) * 2 = 340. The scale divides, so it must not be 0.
        cx = (320 / s - *zoomX + cx) * s;
        cy = (224 / s - *zoomY + cy) * s;
        w *= s;
        h *= s;
    }
    float top = cy - h / 2, bottom = cy + h / 2;
    // Corner 1 gives the colour of both edges and corner 0 that of the centre line; the program
    // fades 3 and 2 along with them, but they are not read here.
    uint32_t edge = Colour::pack(corners[1][0], corners[1][1], corners[1][2], corners[1][3]);
    uint32_t centre = Colour::pack(corners[0][0], corners[0][1], corners[0][2], corners[0][3]);
    menuDisable(MenuCapability::Texturing);
    rvgBlendFunc(kWidgetBlendAdd, 1);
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
    // setItem deletes whatever a slot held, so the slots must start as null. slotCount is raised
    // last: with no slots or a failed allocation it stays 0, and the loops and range checks then
    // find nothing.
    std::memset(items, 0, size_t(slots) * sizeof(Item*));
    slotCount = slots;
}

CallbackItem::~CallbackItem() {
    for (int i = 0; i < slotCount; ++i) delete items[i];
    if (items) menu_heap_free(items);
}

void CallbackItem::setItem(ItemRecord record, const PageLayout* layout, int slot) {
    // An empty record or a slot out of range leaves the present item alone, so a slot cannot be
    // emptied this way. The items belong to this object, and a replaced one is deleted at once.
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

// An index outside 0..slotCount - 1, such as the -1 used without a chooser, means no item; a slot
// never filled gives null as well.
Item* CallbackItem::chosenItem() const { return chosen >= 0 && chosen < slotCount ? items[chosen] : nullptr; }

void CallbackItem::update() {
    // Hidden items are stepped too, so their programs keep running while another slot is shown.
    // The chosen item's priority is then taken over; when nothing is chosen, the last one stays.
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
    // A fixed test is asked right here, so its context must be ready before the item is made, and
    // later changes do not show. Without a test the item is never drawn.
    if (fixed) cached = test ? test(testContext) : 0;
}

void BoolItem::draw() {
    bool holds = fixed ? cached != 0 : (test && test(testContext));
    if (holds) Item::draw();
}

float gaugePosition(float x, float w, float m, int count, int offset) {
    // The marker's centre travels w - m, which keeps its edges inside the gauge. With x 100, w
    // 110, m 10 and count 11, offset 0 gives 50 and offset 10 gives 150, so the marker spans
    // 45..55 and 145..155 on a gauge of 45..155. A count of 1 or less would divide by zero or
    // worse, so the centre is returned.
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
    // The end is exclusive: first 1, end 6 and value 3 give count 5 and offset 2, the middle. The
    // value is not clamped, so one outside the range puts the marker beyond the gauge.
    marker->x.position = gaugePosition(absoluteX(), width, marker->width, end - first, value - first);
    marker->y.position = absoluteY();
    marker->draw();
}

Pointer::Pointer(ItemRecord record, const PageLayout* layout) : Item(record, layout) {
    // The same point as the default target, so the pointer rests at the screen centre until a
    // target is set.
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
    // The half height is added because an item is drawn about its centre. With zoom 2, zoomY 200,
    // y 210 and height 20 the result is (112 - 200 + 210) * 2 + 10 = 254.
    screenY_ = (224 / zoom - zoomY + y.position) * zoom + height / 2;
}

void Pointer::draw() {
    // The position holds map coordinates that update goes on easing towards the target, so the
    // screen position is lent to it for this draw only.
    float savedX = x.position, savedY = y.position;
    x.position = screenX_;
    y.position = screenY_;
    Item::draw();
    x.position = savedX;
    y.position = savedY;
}

// ---- scroll bar

ScrollBar::ScrollBar(ItemRecord record, const PageLayout* layout, ButtonList* l) : Item(record, layout), list(l) {
    markerRecord = layout ? layout->findItem("pinch") : ItemRecord{};
    if (markerRecord) marker = new Item(markerRecord, layout);
}

ScrollBar::~ScrollBar() { delete marker; }

bool ScrollBar::markerSpan(float* centre, float* length) const {
    if (!list) return false;
    bool across = list->orientation != 0;  // a horizontal list: along x
    float total = list->totalLength();
    float own = across ? width : height;
    // Also keeps the division below from meeting a zero total. On false the outputs are not
    // written, so a caller must not use them.
    if (total <= 0 || own >= total) return false;
    float r = own / total;
    float o = list->scrollOffset();
    float boxLength = across ? list->width : list->height;
    *length = r * boxLength;
    // The marker starts flush with the bar's low end and moves against the scroll offset. With a
    // bar and box of 200 centred on 224 and a total of 400, r is 0.5 and the length 100: offset 0
    // gives 174, offset -200 gives 274, flush with the far end.
    float ownCentre = across ? absoluteX() : absoluteY();
    *centre = ownCentre - own / 2 + *length / 2 - o * r;
    return true;
}

void ScrollBar::draw() {
    float centre = 0, length = 0;
    if (!markerSpan(&centre, &length)) return;  // the list fits: not even the bar is drawn
    Item::draw();
    bool across = list->orientation != 0;
    float cx = across ? centre : absoluteX(), cy = across ? absoluteY() : centre;
    float w = across ? length : width, h = across ? height : length;
    if (marker) {
        marker->x.position = cx;
        marker->y.position = cy;
        marker->width = w;
        marker->height = h;
        marker->draw();
        return;
    }
    // No marker picture: a flat magenta rectangle, half transparent.
    const float positions[8] = {cx - w / 2, cy - h / 2, cx + w / 2 + 1, cy - h / 2,
                                cx + w / 2 + 1, cy + h / 2 + 1, cx - w / 2, cy + h / 2 + 1};
    const uint32_t colours[4] = {0x80ff00ffu, 0x80ff00ffu, 0x80ff00ffu, 0x80ff00ffu};
    rvgDrawFan2D(positions, nullptr, colours, 4);
}

// ---- colour box

ColorBox::ColorBox(ItemRecord record, const PageLayout* layout, void* ctx, const uint32_t* c, int n, PageManager* pm,
                   Chosen cb)
    : Item(record, layout), context(ctx), colours(c), count(n > 0 ? n : 0), manager(pm), chosen(cb) {
    index.clamp = 1;
    index.setRange(0, count);
}

void ColorBox::update() {
    if (manager && manager->depth() > 0) return;  // a sub page has the pad
    Transitive::update();
    // Falls from 1 to 0 in about 30 updates, then jumps back to full.
    pulse -= 1.0f / 30.0f;
    if (pulse < 0) pulse = 1;
    if (manager) {
        const MenuPad& pad = manager->pad;
        bool moved = false;
        if (pad.down) moved = index.move(-1);
        else if (pad.left) moved = index.move(1);
        if (moved) {
            playSe(3);
            pulse = 1;
        }
    }
    // Told on every update that gets this far, moved or not, so the callback must bear repeated
    // calls with the same index.
    if (chosen) chosen(context, index.value);
}

void ColorBox::draw() {
    if (!record || !colours) return;
    float savedY = y.position;
    // The column stands above the item's own place, index 0 at the top. With height 16 and three
    // colours the swatches lie 55.5, 37 and 18.5 above it.
    y.position -= float(count) * (height + 2.5f);
    for (int i = 0; i < count; ++i) {
        uint32_t c = colours[i];
        for (auto& corner : corners)
            for (int k = 0; k < 4; ++k) corner[k] = float(c >> (8 * k) & 0xFF) / 255.0f;
        menuDisable(MenuCapability::Texturing);
        // Set again for each swatch, because the marker drawn below leaves the additive blend
        // behind.
        rvgBlendFunc(68, 1);
        Item::draw();
        if (i == index.value) {
            // The marker: one swatch width to the left, pulsing.
            float cx = absoluteX(), cy = absoluteY();
            rvgBlendFunc(kWidgetBlendAdd, 1);
            uint32_t p = Colour::pack(pulse, pulse, pulse, 1);
            const float positions[8] = {cx - width - width / 4, cy - height / 2, cx - width + width / 4, cy - height / 2,
                                        cx - width + width / 4, cy + height / 2, cx - width - width / 4, cy + height / 2};
            const uint32_t marks[4] = {p, p, p, p};
            rvgDrawFan2D(positions, nullptr, marks, 4);
        }
        y.position += height + 2.5f;
    }
    // Puts the position back and zeroes the other two fields of the motion. Without this the
    // column would climb or drift from frame to frame.
    y = {0, 0, savedY};
}

// ---- callback text

CallbackText::CallbackText(ItemRecord record, const PageLayout* layout, Filler f, void* ctx, bool fix)
    : Item(record, layout), filler(f), fillerContext(ctx), fixed(fix) {
    if (fixed) fill();
}

void CallbackText::fill() {
    if (!filler) return;
    filler(fillerContext, text_, sizeof text_);
    text_[sizeof text_ - 1] = 0;  // a filler that writes all 128 bytes still ends the text
}

void CallbackText::draw() {
    // Unless fixed, the filler runs inside draw, so it should be quick. With no filler the text
    // stays empty.
    if (!fixed) fill();
    setText(text_);
    Item::draw();
}

Object* makeCallbackText(void* context, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    return new CallbackText(record, layout, reinterpret_cast<CallbackText::Filler>(args[0]), context, args[1] == 1);
}

Object* makeScrollBar(void* context, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    using ListOf = ButtonList* (*)(void* context);
    auto listOf = reinterpret_cast<ListOf>(args[0]);
    ButtonList* list = listOf ? listOf(context) : nullptr;
    // No bar is made for a list that is empty at this moment, even if it fills later. The bar
    // keeps the pointer without owning it, so the list must outlive the bar.
    if (!list || list->count() == 0) return nullptr;
    return new ScrollBar(record, layout, list);
}

Object* makeColorBox(void* context, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    using ColoursOf = const uint32_t* (*)(int* count);
    auto coloursOf = reinterpret_cast<ColoursOf>(args[0]);
    // Stays 0 without a callback, which gives a box with no swatches. The colours are asked for
    // once and kept by pointer, so the array must live as long as the box.
    int count = 0;
    const uint32_t* colours = coloursOf ? coloursOf(&count) : nullptr;
    // The screens that use colour boxes give their page manager as the table's context.
    auto* manager = static_cast<PageManager*>(context);
    auto* box = new ColorBox(record, layout, context, colours, count, manager, reinterpret_cast<ColorBox::Chosen>(args[1]));
    if (box && record) box->priority = record.priority();
    return box;
}

Object* makeBoolItem(void* context, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    return new BoolItem(record, layout, reinterpret_cast<BoolItem::Test>(args[0]), reinterpret_cast<intptr_t>(context),
                        args[1] == 1);
}

Object* makeSliderItem(void* context, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    return new SliderItem(record, layout, reinterpret_cast<SliderItem::Reader>(args[0]), context);
}

}  // namespace kzqx_menu
