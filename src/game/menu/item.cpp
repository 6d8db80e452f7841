/*
 * Turns item records into positioned, coloured rectangles and adds the focus, availability and
 * decide behaviour of buttons. An item reads its record once for place, size, colours and blend,
 * and consults the flags again when drawing and closing. A button first settles its scrolled
 * position, then draws its own or its focus picture, then the focus highlight, and last the list's
 * disable mark. Update works out the pulse that the highlight is drawn with, while blink, flash
 * and decideEffect run across many fields by waiting between steps. The focus and disable marks
 * belong to the list and are placed anew for each button that uses them.
 */
#include "game/menu/item.h"

#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/menu/button_list.h"
#include "game/menu/menu_view.h"
#include "game/menu/operator.h"
#include "game/menu/page_layout.h"
#include "game/menu/widgets.h"

namespace kzqx_menu {

Item::Item(ItemRecord r, const PageLayout* layout) : record(r) {
    if (!record) return;
    uint32_t flags = record.flags();
    switch ((flags >> 4) & 15) {
    case 0:
        blendMode |= 1;
        break;
    case 1:
        blendMode |= 0x11;
        break;
    case 2:
        blendMode |= 0x31;
        break;
    default:
        break;
    }
    if (flags & (1u << 19)) blendMode |= 3;
    priority = record.priority();
    width = record.width();
    height = record.height();
    x = {0, 0, record.left() + width / 2};
    // Records measure upwards from the bottom of a 448 line screen, while positions run downwards
    // and name the centre. Bottom 100 and height 40 give 448 - 120 = 328.
    y = {0, 0, 448 - (record.bottom() + height / 2)};
    // Colour blocks list the corners bottom-left, bottom-right, top-right, top-left; the quad
    // takes them top-left, top-right, bottom-left, bottom-right.
    static constexpr int kFromFile[4] = {3, 2, 0, 1};
    float scale = (flags & 1) ? 0.5f : 1.0f;
    for (int c = 0; c < 4; ++c) {
        if (!record.hasColours()) {
            for (float& v : corners[c]) v = 128.0f / 255.0f;
            continue;
        }
        for (int k = 0; k < 3; ++k) corners[c][k] = float(record.colourByte(kFromFile[c], k)) / 255.0f * scale;
        // An alpha byte of 255 becomes 0.502, about the 128/255 that corners get when the record
        // has no colours.
        corners[c][3] = float(record.colourByte(kFromFile[c], 3)) / 255.0f * 0.502f;
    }
    if ((flags >> 20) & 15) {
        // Starts invisible, so the item does not show at full strength before the fade-in program
        // has begun.
        alpha = 0;
        addOperation(programs::itemFadeIn);
    }
    (void)layout;
}

int Item::close(const Operation* program) {
    // A program given by the caller wins; the record's flags choose the fade-out only when none is
    // given.
    if (!program && record && ((record.flags() >> 24) & 15)) program = programs::itemFadeOut;
    return Transitive::close(program);
}

void Item::draw() {
    if (!record || !enabled) return;
    Drawable::draw();
    // Images wait for the texture sets; an item with a colour block and no image is a flat
    // rectangle; anything else draws only its state.
    if ((record.flags() & 3) != 2) return;
    if (!dim) {
        emitQuad();
        return;
    }
    // The colours are halved for this one quad and restored, or a dim item would get darker with
    // every frame. Alpha is left as it is.
    float saved[4][4];
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) {
            saved[c][k] = corners[c][k];
            if (k < 3) corners[c][k] *= 0.5f;
        }
    emitQuad();
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) corners[c][k] = saved[c][k];
}

Button::Button(ButtonList* l, int o, const PageLayout* layout, float off, LinkRecord lk, ItemRecord r, int s, int ord)
    : Item(r, layout), list(l), orientation(o), link(lk), offset(off), scrolling(s), order(ord) {
    if (ItemRecord f = record ? record.focusItem() : ItemRecord{}) {
        focusItem = new Item(f, layout);
        // Button::draw hands this item absolute coordinates, so an anchor must not shift it a
        // second time.
        focusItem->anchor = nullptr;
    }
    int depth = layout ? layout->depth : 0;
    // Each page depth is worth 100, and the order only separates buttons of equal priority. Depth
    // 2, record priority 5 and order 3 give 204.997.
    priority = float(100 * depth) + (record ? record.priority() : 0) - 0.001f * float(ord);
    place();
}

Button::~Button() {
    delete focusItem;
    // The list links the button through its cell, so it must be taken out before the memory goes.
    if (list) list->buttons.remove(this);
}

void Button::place() {
    // A button that does not scroll keeps the place its record gave it; a scrolling one is placed
    // relative to the list instead.
    if (!scrolling) return;
    if (orientation) {
        x = {0, 0, offset};
        y = {0, 0, 0};
    } else {
        x = {0, 0, 0};
        y = {0, 0, offset};
    }
    anchor = list;
    anchorMode = 3;
}

void Button::update() {
    if (focusItem) focusItem->update();
    Item::update();
    // The focus highlight's strength by the record's focus style: steady, or pulsing on the
    // focused button of an active list.
    if (blinking) {
        pulse = 0.25f;
        return;
    }
    switch ((record ? record.flags() >> 12 : 0) & 15) {
    case 1:
        pulse = 0.5f;
        break;
    case 2:
        if (list && !list->active) pulse = 0.25f;
        else if (!focused) pulse = 0.5f;
        else if ((pulse -= 1.0f / 60.0f) < 0) pulse = 0.5f;
        break;
    default:
        pulse = 0;
        break;
    }
}

void Button::blink() {
    blinking = 1;
    float v = 0.4f;
    for (int i = 0; i < 30; ++i) {
        if (focusItem) {
            // While blinking is set, drawFocus lays the button's own picture over the focus
            // picture. Its alpha runs 0.6, 0.4, 0.2, 0, so the focus picture comes through in four
            // steps and is then covered again.
            alpha = 1 - v;
            focusItem->alpha = 1;
        } else {
            alpha = v;
        }
        waitFields(1);
        v += 0.2f;
        if (v > 1.0001f) v = 0.4f;  // 0.4, 0.6, 0.8, 1.0 despite the float steps
    }
    alpha = 1;
    if (focusItem) focusItem->alpha = 1;
    blinking = 0;
}

void Button::flash() {
    blinking = 1;
    float v = 1.0f;
    for (int i = 0; i < 30; ++i) {
        // Both pictures take the same alpha, so the button fades whichever of them is shown. The
        // 30 fields make six rounds of five steps, and alpha ends at 1 whatever it was before.
        alpha = v;
        if (focusItem) focusItem->alpha = v;
        waitFields(1);
        v -= 0.2f;
        if (v < 0.1999f) v = 1.0f;  // 1.0, 0.8, 0.6, 0.4, 0.2 despite the float steps
    }
    alpha = 1;
    if (focusItem) focusItem->alpha = 1;
    blinking = 0;
}

void Button::decideEffect() {
    int32_t done = 0;
    auto* effect = new DecideEffect(&done, absoluteX(), absoluteY(), width, height);
    if (!effect) return;
    effect->attachTo(this);
    // The effect's program raises the flag on its last step; a tree that is not stepped any
    // more must not hold the page for ever.
    for (int guard = 0; !done && guard < 600; ++guard) waitFields(1);
}

void Button::mark(bool on) {
    focused = on;
    if (on && list) list->showLayers(this);
}

void Button::draw() {
    if (!enabled) return;
    if (scrolling && list) {
        // The list's scroll moves the buttons along its axis.
        if (orientation) x.position = offset + list->scroll.position;
        else y.position = offset + list->scroll.position;
    }
    const bool usable = available();
    const uint32_t style = record ? (record.flags() >> 12) & 15 : 0;
    Item* disableMark = list ? list->disableMark : nullptr;
    if (focused && focusItem) {
        focusItem->x.position = absoluteX();
        focusItem->y.position = absoluteY();
        // Written on every draw, so the focus picture brightens again once the button becomes
        // available.
        focusItem->dim = !usable;
        focusItem->draw();
    } else {
        if (!disableMark && !usable) dim = 1;
        Item::draw();
    }
    if (focused) drawFocus(style);
    if (disableMark && !usable) {
        disableMark->x.position = absoluteX();
        disableMark->y.position = absoluteY();
        disableMark->width = width;
        disableMark->height = height;
        disableMark->draw();
    }
}

void Button::drawFocus(uint32_t style) {
    if (focusItem) {
        if (blinking) Item::draw();
        if (style == 2) {
            float saved = alpha;
            // Fades the button's own picture over the focus picture: pulse 0.5 gives nothing, 0.25
            // half and 0 the full alpha, which is restored because update and the programs work on
            // it.
            alpha = (0.5f - pulse) * 2 * saved;
            Item::draw();
            alpha = saved;
        }
        Item* mark = list ? list->focusMark : nullptr;
        if (style && mark) {
            mark->x.position = absoluteX();
            mark->y.position = absoluteY();
            mark->alpha = pulse + 0.5f;
            mark->draw();
        }
        return;
    }
    // No focus picture: an additive glow over the button as strong as the pulse.
    float cx = absoluteX(), cy = absoluteY();
    const float positions[8] = {cx - width / 2, cy - height / 2, cx + width / 2, cy - height / 2,
                                cx + width / 2, cy + height / 2, cx - width / 2, cy + height / 2};
    // Being additive, a pulse of 0 gives black and leaves the button as it was.
    uint32_t c = Colour::pack(pulse, pulse, pulse, 1);
    const uint32_t colours[4] = {c, c, c, c};
    rvgDisable(6);
    rvgBlendFunc(0x48, 1);
    rvgDrawFan2D(positions, nullptr, colours, 4);
}

}  // namespace kzqx_menu
