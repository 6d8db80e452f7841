/*
 * Draws menu items from their records, as a picture, rectangle or plain shape with text on top,
 * and adds the behaviour of buttons. Item::bind copies a record into position, colours, texture
 * and text state; update moves the text and draw paints from that state. A button in a scrolling
 * list takes its place from the list's scroll, and its draw sets the view to the list's box and
 * puts it back afterwards. Focus comes from the list through mark, and update turns the record's
 * focus style into the pulse that drawFocus uses.
 */
#include "game/menu/framework/item.h"

#include <cstdio>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/fonts/font_dict.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/menu/framework/button_list.h"
#include "game/menu/framework/menu_capability.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_resident.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/operator.h"
#include "game/menu/framework/page_layout.h"
#include "game/menu/framework/widgets.h"

namespace kzqx_menu {

Item::Item(ItemRecord r, const PageLayout* layout) {
    bind(r, layout);
    if (!record) return;
    // Flag bits 20 to 23 ask for a fade-in: the item starts at alpha 0 and leaves the rest to the
    // program.
    if ((record.flags() >> 20) & 15) {
        alpha = 0;
        addOperation(programs::itemFadeIn);
    } else {
        alpha = 1;
    }
}

Item::Item(const char* name, const PageLayout* layout, ItemRecord rectangle) {
    bindByName(name, layout);
    if (record && rectangle) {
        x = {0, 0, rectangle.left() + rectangle.width() / 2};
        y = {0, 0, 448 - (rectangle.bottom() + rectangle.height() / 2)};
    }
    alpha = record && ((record.flags() >> 20) & 15) ? 0.0f : 1.0f;
    if (alpha == 0) addOperation(programs::itemFadeIn);
}

void Item::bindByName(const char* name, const PageLayout* layout) {
    if (ItemRecord r = layout && name ? layout->findItem(name) : ItemRecord{}) bind(r, layout);
}

void Arrow::update() {
    Item::update();
    if (!list) return;
    const int last = list->count() - 1, at = list->focusIndex();
    const bool nothing = direction == 0 ? at >= last : at <= 0;
    enabled = list->wrap || !nothing;
}

Object* makePulsingItem(void*, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    auto* item = new Item(record, layout);
    item->addOperation(programs::pulsingItem);
    return item;
}

Item::~Item() {
    // Forgotten before it is freed, so that no resident entry is left for memory that may be
    // handed out again.
    forgetResident(ownTexture);
    menu_heap_free(ownTexture);
    menu_heap_free(ownText);
}

void selectItemFace(const char* spec) {
    if (!spec || !spec[0] || FontDict::setFace(spec) < 0) FontDict::setFace("sw_16");
}

void Item::bind(ItemRecord r, const PageLayout* layout) {
    enabled = 0;
    record = r;
    if (!record) {
        enabled = 1;
        return;
    }
    const uint32_t flags = record.flags();
    if (flags & 1) {
        forgetResident(ownTexture);
        menu_heap_free(ownTexture);
        ownTexture = nullptr;
        texSet = nullptr;
        TextureEntry entry;
        const int32_t index = record.textureIndex();
        const bool found = layout ? layout->textureEntry(index, &entry) : textureEntryOf(*record.file, nullptr, index, &entry);
        if (found && (flags & (1u << 18))) {
            bool noRoom = false;
            // A packed texture is unpacked into memory that this item owns and frees; an unpacked
            // one is used where it lies and is not freed here. With neither, draw falls back to a
            // rectangle or plain shape.
            ownTexture = unpackTextureSet(entry.data, entry.bytes, entry.unpackedSize, &noRoom);
            if (noRoom) gamePrintf("PC: Item: no 0x%X bytes for a texture\n", entry.unpackedSize);
            texSet = ownTexture;
        } else if (found && entry.tex1) {
            texSet = entry.data;
        }
        // A picture that spans more or less than its texture repeats over the span.
        if (record.uv(1, 0) != 1.0f || record.uv(2, 1) != 1.0f) {
            mode = 2;
            extra[0] = record.uv(1, 0) - record.uv(0, 0);
            extra[1] = record.uv(2, 1) - record.uv(0, 1);
        }
        if (flags & (1u << 19)) blendMode |= 3;
    }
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
    priority = record.priority();
    width = record.width();
    height = record.height();
    x = {0, 0, record.left() + width / 2};
    // Records count from the bottom of the screen, the menu from the top: bottom 100 and height 40
    // give a centre at 448 - 120 = 328.
    y = {0, 0, 448 - (record.bottom() + height / 2)};
    // Colour blocks list the corners bottom-left, bottom-right, top-right, top-left; the quad
    // takes them top-left, top-right, bottom-left, bottom-right.
    static constexpr int kFromFile[4] = {3, 2, 0, 1};
    // A colour byte of 255 becomes 0.5 over a picture and 1.0 without one; the alpha byte tops out
    // at 0.502 in both cases. A record without colours gets 128/255, about 0.502, throughout.
    float scale = (flags & 1) ? 0.5f : 1.0f;
    for (int c = 0; c < 4; ++c) {
        if (!record.hasColours()) {
            for (float& v : corners[c]) v = 128.0f / 255.0f;
            continue;
        }
        for (int k = 0; k < 3; ++k) corners[c][k] = float(record.colourByte(kFromFile[c], k)) / 255.0f * scale;
        corners[c][3] = float(record.colourByte(kFromFile[c], 3)) / 255.0f * 0.502f;
    }
    textPosition = 0;
    textSpeed = 0;
    textWidth = 0;
    if (flags & 4) {
        switch ((record.textStyle() >> 4) & 15) {
        case 1:
            // The text crosses the item's width in 240 updates, whatever that width is.
            textSpeed = width / 240;
            measureText();
            break;
        case 2:
            textSpeed = 1;
            break;
        default:
            break;
        }
    }
    enabled = 1;
}

// Face and size have to match those of drawText, or the running text would restart too early or
// too late.
void Item::measureText() {
    selectItemFace(record.fontSpec());
    FontDict::setCharSize(1, 1);
    textWidth = FontDict::textWidth(shownText());
}

const char* Item::shownText() const {
    if (ownText) return ownText;
    return record ? record.text() : "";
}

void Item::setText(const char* text) {
    // The old text is freed first, so the argument must not point into it. A null text, or a
    // failed allocation, brings back the record's own text.
    menu_heap_free(ownText);
    ownText = nullptr;
    if (text) {
        size_t n = std::strlen(text);
        if (n < 0xFFFFFFF0u && (ownText = static_cast<char*>(menu_heap_alloc(uint32_t(n + 1), 16))))
            std::memcpy(ownText, text, n + 1);
    }
    if (record && ((record.textStyle() >> 4) & 15) == 1) measureText();
}

void Item::update() {
    Transitive::update();
    if (!record || !(record.flags() & 4)) return;
    switch ((record.textStyle() >> 4) & 15) {
    case 1:
        textPosition += textSpeed;
        // The run ends once the text's tail has passed the left edge: width 240 and a text of 100
        // restart it past 340.
        if (textPosition > textWidth + width) textPosition = 0;
        break;
    case 2:
        // The cap of 255 matches drawText's buffer of 256 with its terminator.
        if (textPosition < 255) {
            textPosition += 1;
            // A two-byte character is shown whole: its first byte brings its second.
            const char* text = shownText();
            size_t shown = size_t(textPosition);
            if (shown <= std::strlen(text) && static_cast<unsigned char>(text[shown - 1]) >= 0x80) textPosition += 1;
            if (textPosition > 255) textPosition = 255;
        }
        break;
    default:
        break;
    }
}

int Item::close(const Operation* program) {
    // Flag bits 24 to 27 ask for a fade-out when the caller names no program; without either the
    // item ends at once.
    if (!program && record && ((record.flags() >> 24) & 15)) program = programs::itemFadeOut;
    if (!program) {
        terminate();
        return 0;
    }
    return Transitive::close(program);
}

void Item::draw() {
    if (!record || !enabled) return;
    const uint32_t flags = record.flags();
    switch ((flags >> 8) & 15) {
    case 1:
        setFrame(3, 8);
        break;
    case 2:
        setFrame(1, 8);
        break;
    case 3:
        setFrame(2, 8);
        break;
    default:
        break;
    }
    // Dimming halves the colours for this draw and then restores them; otherwise the item would
    // get darker with each frame. Alpha is left alone.
    float saved[4][4];
    if (dim) {
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) {
                saved[c][k] = corners[c][k];
                if (k < 3) corners[c][k] *= 0.5f;
            }
    }
    if ((flags & 1) && texSet) drawPicture();
    else if (flags & 2) Rectangle::draw();
    else Drawable::draw();
    if (dim) {
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) corners[c][k] = saved[c][k];
    }
    if (flags & 4) drawText();
}

void Item::drawText() {
    const uint16_t style = record.textStyle();
    selectItemFace(record.fontSpec());
    FontDict::setCharSize(1, 1);
    const float cx = absoluteX(), cy = absoluteY();
    const int kind = (style >> 4) & 15;
    if (kind == 1) {
        clipCentred(cx, width);  // the text runs through the item's width only
        FontDict::setAlign(12);
        textX = cx + width / 2 - textPosition;
        textY = cy;
    } else {
        // The 3 x 3 grid of the record's alignment on the item's box.
        static constexpr int kAlign[9] = {4, 7, 6, 12, 15, 14, 8, 11, 10};
        // The remainder by 3 is the column and the quotient the row: 5 is the right of the middle
        // row. Values above 8 leave textX and textY as they were.
        const int a = style & 15;
        if (a <= 8) {
            const float half = FontDict::cellWidth() / 2;
            const int column = a % 3, row = a / 3;
            textX = column == 0 ? cx - width / 2 + half : (column == 2 ? cx + width / 2 - half : cx);
            textY = row == 0 ? cy - height / 2 : (row == 2 ? cy + height / 2 : cy);
            FontDict::setAlign(kAlign[a]);
        }
    }
    // A textColour of 0 means the record's colour. Red is the lowest byte; the top byte is alpha,
    // scaled by the item's own.
    const uint32_t c = textColour ? textColour : record.textColour();
    float rgb[3] = {float(c & 255) / 255.0f, float((c >> 8) & 255) / 255.0f, float((c >> 16) & 255) / 255.0f};
    if (dim)
        for (float& v : rgb) v *= 0.5f;
    FontDict::setColor(Colour::pack(rgb[0], rgb[1], rgb[2], float(c >> 24) / 255.0f * alpha));
    FontDict::locatef(textX, textY);
    char text[256];
    std::snprintf(text, sizeof text, "%s", shownText());
    // Cuts the local copy, so the full text stays intact for later frames.
    if (kind == 2 && size_t(textPosition) < std::strlen(text)) text[size_t(textPosition)] = 0;
    FontDict::printf("%s", text);
    // The clip and the alignment are shared with later drawing and must be put back.
    if (kind == 1) clipToScreen();
    FontDict::setAlign(0);
}

Button::Button(ButtonList* l, int o, const PageLayout* layout, float off, LinkRecord lk, ItemRecord r, int s, int ord)
    : Item(r, layout), list(l), orientation(o), link(lk), offset(off), scrolling(s), order(ord) {
    if (ItemRecord f = record ? record.focusItem() : ItemRecord{}) {
        focusItem = new Item(f, layout);
        // drawBody gives it absolute coordinates, so it must follow no anchor.
        focusItem->anchor = nullptr;
    }
    int depth = layout ? layout->depth : 0;
    // The order separates buttons of equal priority: depth 2, record priority 5 and order 3 give
    // 204.997.
    priority = float(100 * depth) + (record ? record.priority() : 0) - 0.001f * float(ord);
    place();
}

Button::~Button() {
    delete focusItem;
    if (list) list->buttons.remove(this);
}

void Button::place() {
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
    // The focus item is not attached to the tree, so the button has to update, draw and delete it.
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
        // The pulse falls from 0.5 by 1/60 per update and starts again below 0, about every 30
        // updates.
        if (list && !list->active) pulse = 0.25f;
        else if (!focused) pulse = 0.5f;
        else if ((pulse -= 1.0f / 60.0f) < 0) pulse = 0.5f;
        break;
    default:
        pulse = 0;
        break;
    }
}

// Runs for 30 fields inside the caller, so the button must outlive the waits. With a focus picture
// the body fades at 1 - v over the steady picture; without one the button itself blinks.
void Button::blink() {
    blinking = 1;
    float v = 0.4f;
    for (int i = 0; i < 30; ++i) {
        if (focusItem) {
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

// Unlike in blink, body and focus picture fade together, in six rounds of five steps.
void Button::flash() {
    blinking = 1;
    float v = 1.0f;
    for (int i = 0; i < 30; ++i) {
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
    if (on) {
        // onFocus and onBlur run only on a change, while showLayers runs on each marking and finds
        // out itself whether a layer changes.
        if (!focused) onFocus();
        focused = 1;
        if (list) list->showLayers(this);
        return;
    }
    if (focused) onBlur();
    focused = 0;
}

bool Button::isClipped() const { return isOffScreen(screenX(), screenY(), width, height); }

// x takes in the scroll only in beginScroll, while drawing, so the place is worked out from the
// list here and holds before the button is drawn.
float Button::screenX() const {
    if (scrolling && list && orientation) return list->absoluteX() + offset + list->scroll.position;
    return absoluteX();
}

float Button::screenY() const {
    if (scrolling && list && !orientation) return list->absoluteY() + offset + list->scroll.position;
    return absoluteY();
}

void Button::draw() {
    if (!enabled) return;
    beginScroll();
    drawClipped();
    endScroll();
}

void Button::beginScroll() {
    if (!scrolling || !list) return;
    // The list's scroll moves the buttons along its axis, seen only inside the list's box.
    if (orientation) x.position = offset + list->scroll.position;
    else y.position = offset + list->scroll.position;
    if (orientation) setViewX(list->absoluteX(), list->width);
    else setViewY(list->absoluteY(), list->height);
}

void Button::endScroll() {
    if (!scrolling || !list) return;
    // Back to the whole 640 x 448 screen, given as centre and size; without this, later drawing
    // would be clipped to the list's box.
    if (orientation) setViewX(320, 640);
    else setViewY(224, 448);
    clipToScreen();
}

void Button::drawClipped() {
    if (isClipped()) return;  // wholly outside the view: neither body nor focus
    drawBody();
    drawMarks();
}

void Button::drawBody() {
    const bool usable = available();
    Item* disableMark = list ? list->disableMark : nullptr;
    if (focused && focusItem) {
        focusItem->x.position = absoluteX();
        focusItem->y.position = absoluteY();
        focusItem->dim = !usable;
        focusItem->draw();
    } else {
        // With a disable mark the mark alone shows the refusal, so the body keeps its brightness.
        if (!disableMark && !usable) dim = 1;
        Item::draw();
    }
}

void Button::drawMarks() {
    const bool usable = available();
    const uint32_t style = record ? (record.flags() >> 12) & 15 : 0;
    Item* disableMark = list ? list->disableMark : nullptr;
    if (focused) drawFocus(style);
    if (disableMark && !usable) {
        // One mark serves the whole list, so it takes the place and size of the button being
        // drawn.
        disableMark->x.position = absoluteX();
        disableMark->y.position = absoluteY();
        disableMark->width = width;
        disableMark->height = height;
        disableMark->draw();
    }
}

void Button::drawFocus(uint32_t style) {
    if (focusItem) {
        // drawBody drew only the focus picture; the normal body goes over it here, at the alpha
        // that blink or flash has set.
        if (blinking) Item::draw();
        if (style == 2) {
            float saved = alpha;
            // The body fades in over the focus picture as the pulse falls: nothing at 0.5, half at
            // 0.25, full at 0.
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
    // The corners run round the box, as a fan needs, unlike the strip order of the item's own
    // corners.
    const float positions[8] = {cx - width / 2, cy - height / 2, cx + width / 2, cy - height / 2,
                                cx + width / 2, cy + height / 2, cx - width / 2, cy + height / 2};
    uint32_t c = Colour::pack(pulse, pulse, pulse, 1);
    const uint32_t colours[4] = {c, c, c, c};
    menuDisable(MenuCapability::Texturing);
    rvgBlendFunc(0x48, 1);
    rvgDrawFan2D(positions, nullptr, colours, 4);
}

}  // namespace kzqx_menu
