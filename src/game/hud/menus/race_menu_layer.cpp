/*
 * Builds a page layer under a private root object and steps, draws and closes it through that
 * root. A window adds items to the layer by name and runs programs on its tree. load must come
 * first: without a layer, findItem and runProgram return null and drawing does nothing.
 */
#include "game/hud/menus/race_menu_layer.h"

#include "game/hud/menus/race_menu.h"
#include "game/menu/framework/item.h"
#include "game/menu/framework/page_layout.h"

void raceMenuAttachToLayer(kzqx_menu::Drawable* layer, kzqx_menu::Drawable* object, int sorted) {
    if (!layer || !object) return;
    // Sorted makes the object a child of the layer, unsorted its next sibling; the anchor is set
    // in both cases, so position does not depend on which was chosen.
    if (sorted) object->attachSorted(layer);
    else object->insertAfter(layer);
    object->anchor = layer;
    object->anchorMode = 3;
}

RaceMenuLayer::~RaceMenuLayer() {
    if (layer) {
        layer->terminate();
        layer = nullptr;
        root.update();  // closing objects take their step before the tree goes
    }
    root.destroyChildren();
    root.update();
}

void RaceMenuLayer::load(kzqx_menu::PageLayout& layout, const char* layerName) {
    kzqx_menu::Transitive* built = layout.findLayer(layerName) ? layout.createLayer(layerName, true) : nullptr;
    // A missing page layer is replaced by an empty one, so layer is set after every load and items
    // can still be attached.
    if (!built) built = new kzqx_menu::Transitive;
    built->attachTo(&root);
    layer = built;
}

void RaceMenuLayer::show(FrameBuffer* frame, int sorted) {
    // Tested here as well as in drawPlain, so a hidden layer leaves the drawing state alone.
    if (!layer || !shown) return;
    raceMenuBeginDraw(frame);
    drawPlain(sorted);
    raceMenuEndDraw();
}

void RaceMenuLayer::drawPlain(int sorted) {
    if (!layer || !shown) return;
    if (sorted) root.drawChildren();
    else root.draw();
}

kzqx_menu::Item* RaceMenuWindow::findItem(kzqx_menu::PageLayout& layout, const char* name, int sorted) {
    if (!layer) return nullptr;
    auto* item = new kzqx_menu::Item(name, &layout);
    raceMenuAttachToLayer(layer, item, sorted);
    return item;
}

void RaceMenuWindow::load(kzqx_menu::PageLayout& layout, const char* layerName, const char* cursorName) {
    RaceMenuLayer::load(layout, layerName);
    if (cursorName) setCursor(layout, cursorName);
}

namespace {

void stopTree(kzqx_menu::Object* object) {
    // Only Transitive objects have operations to stop, but the walk goes on through the children
    // of other kinds.
    if (auto* t = dynamic_cast<kzqx_menu::Transitive*>(object)) t->stopOperations();
    for (kzqx_menu::Object* c = object->firstChild; c; c = c->nextSibling) stopTree(c);
}

}  // namespace

void RaceMenuWindow::stopPrograms() {
    if (layer) stopTree(layer);
}

kzqx_menu::Drawable* RaceMenuWindow::runProgram(const kzqx_menu::Operation* program) {
    if (!layer) return nullptr;
    layer->closeTree(program);
    return layer;
}
