/*
 * Runs a tree of small menus in two passes. A step goes down from the root through the focused
 * items to the deepest open sub-menu, and its result code climbs back, with 0 meaning that the
 * menu above may handle the pad itself. An update then walks the same tree and turns the focus and
 * idle state left by the step into image highlights and layer visibility, so it belongs after the
 * step. Menus own their items and items own their sub-menus, so deleting a root frees the whole
 * chain. Layer menus work without a layout or layer by skipping the drawing side.
 */
#include "game/menu/screens/memcard_menus.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "base/stdlib/game_printf.h"
#include "game/menu/framework/item.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/page_layout.h"
#include "game/menu/framework/page_manager.h"
#include "game/menu/screens/memcard_screen.h"

namespace kzqx_menu {
namespace {

// Layout records count y up from the bottom while menu positions count down from the top, so
// place() flips through this height.
constexpr float kScreenLines = 448;

bool enabledItem(MemorycardMenuContext& ctx, MemorycardMenuItem* item) { return item && item->enabled(ctx); }

// The search starts beside the given item and does not wrap; null, from a null start or the end of
// the list, leaves the caller's focus where it was.
MemorycardMenuItem* enabledBefore(MemorycardMenuContext& ctx, MemorycardMenuItem* from) {
    for (MemorycardMenuItem* i = from ? from->previous : nullptr; i; i = i->previous)
        if (i->enabled(ctx)) return i;
    return nullptr;
}

MemorycardMenuItem* enabledAfter(MemorycardMenuContext& ctx, MemorycardMenuItem* from) {
    for (MemorycardMenuItem* i = from ? from->next : nullptr; i; i = i->next)
        if (i->enabled(ctx)) return i;
    return nullptr;
}

// An item of a layer, plain or object.
ItemRecord itemOfLayer(const PageLayout* layout, const char* name, const char* layerName) {
    // A name found among the object items wins over the same name among the plain ones; an empty
    // record means the layer, name or item is missing.
    LayerRecord l = layout ? layout->findLayer(layerName) : LayerRecord{};
    if (!l || !name) return {};
    if (ItemRecord r = layout->binary().findItem(l.objectItems(), name)) return r;
    return layout->binary().findItem(l.plainItems(), name);
}

// The descent follows Drawable children only, so whatever hangs below another kind of object keeps
// its alpha.
void setTreeAlpha(Drawable* d, float a) {
    d->alpha = a;
    for (Object* c = d->firstChild; c; c = c->nextSibling)
        if (auto* child = dynamic_cast<Drawable*>(c)) setTreeAlpha(child, a);
}

void setCornerAlpha(Item* image, float a) {
    if (!image) return;
    for (auto& corner : image->corners) corner[3] = a;
}

}  // namespace

// Because this is noexcept, a null from the heap makes the new expression yield null without
// running the constructor; append() accepts that null.
void* MemorycardMenuItem::operator new(size_t size) noexcept { return menu_heap_alloc(uint32_t(size), 16); }
void MemorycardMenuItem::operator delete(void* block) { menu_heap_free(block); }

MemorycardMenu::~MemorycardMenu() {
    for (MemorycardMenuItem* i = first; i;) {
        MemorycardMenuItem* n = i->next;
        delete i;
        i = n;
    }
}

// The menu takes ownership of the item and deletes it in its destructor.
void MemorycardMenu::append(MemorycardMenuItem* item) {
    if (!item) return;
    item->previous = last;
    item->next = nullptr;
    if (last) last->next = item;
    else first = item;
    last = item;
}

int MemorycardMenu::indexOfFocused() const {
    int n = 0;
    for (MemorycardMenuItem* i = first; i; i = i->next, ++n)
        if (i == focused) return n;
    return -1;
}

MemorycardMenuResult MemorycardMenu::step(MemorycardMenuContext& ctx) {
    if (focused) {
        // The focused item gets the pad first. Any non-zero code means a deeper menu used this
        // frame, so this menu is not idle and neither moves nor cancels.
        MemorycardMenuResult r = focused->step(ctx);
        if (r.code != 0) {
            idle = false;
            return r;
        }
    } else {
        // The newly focused item is not stepped in this frame, so the decide press that opened a
        // menu cannot also decide its first item.
        focused = enabledItem(ctx, first) ? first : enabledAfter(ctx, first);
    }
    idle = true;
    const MenuPad& pad = ctx.pad;
    if (pad.cancel && cancellable) return {2, 0};
    MemorycardMenuItem* before = focused;
    const bool back = orientation == 1 ? pad.up : pad.left;
    const bool forward = orientation == 1 ? pad.down : pad.right;
    if (back) {
        if (MemorycardMenuItem* i = enabledBefore(ctx, focused)) focused = i;
    } else if (forward) {
        if (MemorycardMenuItem* i = enabledAfter(ctx, focused)) focused = i;
    }
    // An item can become disabled while focused. The nearest enabled one before it is preferred,
    // then one after it; with neither, focus becomes null and the next step searches from the
    // start.
    if (focused && !focused->enabled(ctx)) {
        MemorycardMenuItem* i = enabledBefore(ctx, focused);
        focused = i ? i : enabledAfter(ctx, focused);
    }
    // Sound 3 answers a press that changed the focus, 4 one that did not, including presses across
    // the menu's orientation.
    if (pad.up || pad.down || pad.left || pad.right) playSe(focused == before ? 4 : 3);
    return {1, 0};
}

void MemorycardMenu::update(MemorycardMenuContext& ctx, bool on) {
    // Focus holds only if every level above is focused too, since the flag is combined on the way
    // down.
    for (MemorycardMenuItem* i = first; i; i = i->next) i->update(ctx, on && i == focused);
}

void MemorycardMenu::hook(MemorycardMenuContext& ctx, bool on) {
    for (MemorycardMenuItem* i = first; i; i = i->next) i->hook(ctx, on && i == focused);
}

MemorycardLayerMenu::MemorycardLayerMenu(MemorycardMenuContext& ctx, int orientation, bool cancellable,
                                         const char* layerName, const char* windowName)
    : MemorycardMenu(orientation, cancellable) {
    layout = ctx.pages ? ctx.pages->currentLayout() : nullptr;
    if (!layout) return;
    layer = layout->createLayer(layerName, false);
    if (!layer) {
        gamePrintf("PC: memory card: the page has no layer %s\n", layerName);
        return;
    }
    Object* parent = ctx.pages->pageRoot(ctx.pages->depth());
    if (parent) layer->attachTo(parent);
    // The layer's texts are shown only when the menu asks for them.
    for (Object* c = layer->firstChild; c; c = c->nextSibling) {
        auto* item = dynamic_cast<Item*>(c);
        if (item && item->record && std::strstr(item->record.name(), "_text_")) item->enabled = 0;
    }
    if (windowName) {
        window = itemOfLayer(layout, windowName, layerName);
        // The layer takes its window's priority, so it is sorted at the depth the page gives that
        // window.
        if (window) layer->priority = window.priority();
    }
}

MemorycardLayerMenu::~MemorycardLayerMenu() {
    // The items go first: their images live in the layer.
    for (MemorycardMenuItem* i = first; i;) {
        MemorycardMenuItem* n = i->next;
        delete i;
        i = n;
    }
    // The base destructor runs next and walks the same list; clearing the pointers keeps it from
    // deleting the items twice.
    first = last = focused = nullptr;
    if (layer) layer->terminate();
}

// The layer is moved by the difference between the target and the window's centre. With left 200,
// width 240, bottom 100 and height 100, the centre is 320 across and 448 - 150 = 298 down, so
// placing at 320, 224 gives offsets 0 and -74.
void MemorycardLayerMenu::place(float px, float py) {
    x = px;
    y = py;
    if (!layer) return;
    if (window) {
        layer->x.position = px - (window.left() + window.width() / 2);
        layer->y.position = py - (kScreenLines - (window.bottom() + window.height() / 2));
    } else {
        layer->x.position = px;
        layer->y.position = py;
    }
}

void MemorycardLayerMenu::attach(Object* object) {
    if (object && layer) object->attachTo(layer);
}

Item* MemorycardLayerMenu::addText(const char* name) {
    if (!layout || !layer) return nullptr;
    // The layer's own text, disabled by the constructor, is reused when it has this name;
    // otherwise a new item is made from the layout.
    if (Item* own = image(name)) {
        own->enabled = 1;
        return own;
    }
    auto* text = new Item(name, layout);
    attach(text);
    return text;
}

// Only direct children of the layer are searched, by exact name.
Item* MemorycardLayerMenu::image(const char* name) const {
    if (!layer) return nullptr;
    for (Object* c = layer->firstChild; c; c = c->nextSibling) {
        auto* item = dynamic_cast<Item*>(c);
        if (item && item->record && std::strcmp(item->record.name(), name) == 0) return item;
    }
    return nullptr;
}

void MemorycardLayerMenu::show(bool on) {
    shown = on;
    // The fading programs of the layer are the framework's; the menus set the alpha at once. An
    // object's alpha covers only its own drawing, so it is set on everything the layer holds: a
    // window hidden under the one its item opened must not show its texts and buttons through it.
    if (layer) {
        layer->stopOperations();
        setTreeAlpha(layer, on ? 1.0f : 0.0f);
    }
}

void MemorycardLayerMenu::update(MemorycardMenuContext& ctx, bool on) {
    MemorycardMenu::update(ctx, on);
    // The idle flag comes from the last step and starts false, so an update before the first step
    // hides a layer that has autoHide set. show() runs only on a change, not every frame.
    if (idle && !shown) show(true);
    else if (!idle && autoHide && shown) show(false);
}

MemorycardMenuItemItem::MemorycardMenuItemItem(MemorycardLayerMenu* menu, const char* name) {
    if (!menu) return;
    normal = menu->image(name);
    char sel[96];
    std::snprintf(sel, sizeof sel, "%s_sel", name);
    selected = menu->image(sel);
    // The selected image is raised by one so that it sorts apart from the normal image it shares a
    // place with.
    if (selected) selected->priority += 1;
}

void MemorycardMenuItemItem::highlight(bool on) {
    float b = disabledLook ? 0.1f : 0.5f;
    if (normal) normal->enabled = 0;
    if (selected) selected->enabled = 0;
    if (leaf) {
        // The blink is a falling ramp: each focused update takes off 1/30, and below zero it jumps
        // back to 1. After 15 updates from 1 it is about 0.5, giving alpha 0.25, or 0.05 with the
        // disabled look.
        if (on) {
            blink -= 1.0f / 30;
            if (blink < 0) blink = 1;
            b *= blink;
        }
        // A leaf keeps its normal image under the blinking selected one; an item with an open
        // sub-menu shows the selected image alone at steady alpha.
        if (normal) normal->enabled = 1;
    } else if (!on && normal) {
        normal->enabled = 1;
    }
    if (on && selected) selected->enabled = 1;
    setCornerAlpha(on ? selected : normal, b);
}

MemorycardLayerMenuItem::~MemorycardLayerMenuItem() { delete subMenu; }

void MemorycardLayerMenuItem::closeSubMenu() {
    delete subMenu;
    subMenu = nullptr;
}

MemorycardMenuResult MemorycardLayerMenuItem::decideCheck(MemorycardMenuContext& ctx) {
    // The empty result has code 0, which lets the owning menu go on to cancel and movement in the
    // same frame.
    if (!ctx.pad.decide || !enabled(ctx)) return {};
    playSe(7);
    return open(ctx);
}

MemorycardMenuResult MemorycardLayerMenuItem::step(MemorycardMenuContext& ctx) {
    if (!subMenu) return decideCheck(ctx);
    MemorycardMenuResult r = subMenu->step(ctx);
    // Code 2 closes just this sub-menu and becomes code 1, so the same cancel press does not close
    // the menu above as well. Other codes pass up with the sub-menu still open.
    if (r.code == 2) {
        closeSubMenu();
        return {1, 11};
    }
    return r;
}

void MemorycardLayerMenuItem::update(MemorycardMenuContext& ctx, bool on) {
    if (subMenu) subMenu->update(ctx, on);
    leaf = subMenu == nullptr;
    // The hook runs before highlight() so that a look it changes shows in this same update.
    enableHook(ctx);
    highlight(on);
}

void MemorycardLayerMenuItem::hook(MemorycardMenuContext& ctx, bool on) {
    if (subMenu) subMenu->hook(ctx, on);
}

// The code given at construction decides the effect: 2 closes the surrounding sub-menu just as the
// cancel button does, while 12 travels up unchanged.
MemorycardMenuResult MemorycardCancelItem::step(MemorycardMenuContext& ctx) {
    if (!ctx.pad.decide) return {};
    playSe(1);
    return {code, 0};
}

MemorycardConfirmMenu::MemorycardConfirmMenu(MemorycardMenuContext& ctx, bool cancellable, const char* layerName,
                                             const char* windowName, const char* iconFace, float px, float py)
    : MemorycardLayerMenu(ctx, 0, cancellable, layerName, windowName) {
    place(px, py);
    if (!ctx.control || !layout || !window) return;
    ItemRecord face = itemOfLayer(layout, iconFace, layerName);
    if (!face) return;
    const float wx = window.left() + window.width() / 2, wy = window.bottom() + window.height() / 2;
    const float fx = face.left() + face.width() / 2, fy = face.bottom() + face.height() / 2;
    // The face keeps its offset from the window's centre, with y subtracted because the layout
    // counts upward. A window centre of 320, 150 and a face centre of 250, 180, placed at 320,
    // 224, give 250, 194. If a record is missing, the control keeps its earlier values.
    ctx.control->confirmFaceX = px + (fx - wx);
    ctx.control->confirmFaceY = py - (fy - wy);
}

MemorycardErrorDialog::MemorycardErrorDialog(MemorycardMenuContext& ctx, float px, float py, const char* layerName,
                                             const char* windowName)
    : MemorycardLayerMenu(ctx, 1, false, layerName, windowName) {
    char ok[96];
    // The button is found by the layer's name, so "nospace" needs an image called "nospace_m_ok".
    std::snprintf(ok, sizeof ok, "%s_m_ok", layerName);
    append(new MemorycardCancelItem(this, ok, 12));
    place(px, py);
}

MemorycardNoSpaceDialog::MemorycardNoSpaceDialog(MemorycardMenuContext& ctx, float px, float py, int32_t needKb)
    : MemorycardErrorDialog(ctx, px, py, "nospace", "nospace_window") {
    // A need of zero means there is no amount to show, and the dialog keeps only its window and
    // button.
    if (needKb == 0 || !layout) return;
    ItemRecord format = layout->findItem("nospace_text_need");
    if (!format) return;
    // The page's own text is the format; only a number directive is accepted from it.
    const char* f = format.text();
    const char* d = f ? std::strstr(f, "%d") : nullptr;
    // The first percent sign must be that of "%d" and none may follow. With 120, "%d KB" gives
    // "120 KB", while "%5d" or a text with a second percent sign falls back to "120".
    if (f && d && !std::strchr(d + 2, '%') && std::strchr(f, '%') == d)
        std::snprintf(needText, sizeof needText, f, int(needKb));
    else
        std::snprintf(needText, sizeof needText, "%d", int(needKb));
    if (auto* text = new Item(format, layout)) {
        text->setText(needText);
        attach(text);
    }
}

MemorycardReadErrorDialog::MemorycardReadErrorDialog(MemorycardMenuContext& ctx, float px, float py, bool damaged,
                                                     bool version)
    : MemorycardErrorDialog(ctx, px, py, "readerror", "readerror_window") {
    // Damage takes precedence when both flags are set; with neither, no extra text is enabled.
    if (damaged) addText("readerror_text_file_damage");
    else if (version) addText("readerror_text_version_error");
}

MemorycardWriteErrorDialog::MemorycardWriteErrorDialog(MemorycardMenuContext& ctx, float px, float py)
    : MemorycardErrorDialog(ctx, px, py, "writeerror", "writeerror_window") {}

// Code 11 is neither 0 nor 2, so the menu steps pass the result up unchanged and leave the dialog
// pointer for the root's owner.
MemorycardMenuResult memorycardDialogResult(MemorycardMenu* dialog) { return {11, 0, dialog}; }

}  // namespace kzqx_menu
