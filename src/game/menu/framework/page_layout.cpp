/*
 * Loads one page binary into a heap block, selects a page in it and turns that page's layers into
 * menu objects. Calls run in the order load, selectPage, then lookups and builders; until a page
 * is selected the lookups give empty records. Both create calls end in place(), which raises a
 * drawable's priority by the page depth and joins the object to the tree. The tables of factories,
 * sliders and choices are borrowed, not copied, and have to be sorted by compareNames because they
 * are bisected.
 */
#include "game/menu/framework/page_layout.h"

#include <cstdio>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/gl/gl_tex1.h"
#include "game/menu/framework/item.h"
#include "game/menu/framework/menu_files.h"
#include "game/menu/framework/menu_resident.h"
#include "game/menu/framework/operator.h"
#include "kernel/game_heap.h"

namespace kzqx_menu {

PageLayout::~PageLayout() { unload(); }

// Only a Tex1 set has its byte count cut to the unpacked size; packed data keeps the rest of the
// file as its bound. In a file of 1000 bytes, an entry at 900 with unpacked size 64 reports 64
// bytes as a Tex1 set and 100 as packed data.
bool textureEntryOf(const PageBinary& binary, const uint8_t* block, int32_t index, TextureEntry* out) {
    uint32_t unpacked = 0, at = 0;
    if (!binary.isOpen() || index < 0 || !binary.texture(uint32_t(index), &unpacked, &at)) return false;
    const uint32_t size = binary.bytes().size();
    if (at >= size) return false;
    out->data = (block ? block : binary.bytes().data()) + at;
    out->unpackedSize = unpacked;
    out->bytes = size - at;
    // The length is tested first, so the four byte compare cannot run past the end of the file.
    out->tex1 = out->bytes >= 4 && std::memcmp(out->data, "Tex1", 4) == 0;
    if (out->tex1 && out->bytes > unpacked) out->bytes = unpacked;
    return true;
}

// Every Tex1 set of the file is relocated where it lies, once; a set that fails its checks
// refuses the whole file (a page must not show half its pictures).
bool PageLayout::relocateTextures(const char* path) {
    for (uint32_t i = 0, n = binary_.textureCount(); i < n; ++i) {
        TextureEntry e;
        if (!textureEntryOf(binary_, block_, int32_t(i), &e) || !e.tex1) continue;
        // e.data is a const pointer into block_; going by its offset reaches the same bytes as
        // writable memory.
        if (!texture_set_relocate(block_ + (e.data - block_), e.bytes)) {
            gamePrintf("menus: page binary %s refused: its texture set %u is damaged\n", path, i);
            return false;
        }
    }
    return true;
}

// Asking again for the open file keeps it and the selected page as they are. Any other path
// unloads first, so a failed load leaves the layout empty rather than on its former file.
bool PageLayout::load(const char* path) {
    if (!path) return false;
    if (binary_.isOpen() && !std::strcmp(path, path_)) return true;
    unload();
    uint32_t size = 0;
    uint8_t* block = readMenuFile(path, &size);
    if (!block) return false;
    if (!binary_.open(block, size, path)) {
        // block_ is not set yet, so unload() would not free this block later.
        gameHeapFree(block);
        return false;
    }
    block_ = block;
    size_ = size;
    if (!relocateTextures(path)) {
        binary_.close();
        gameHeapFree(block_);
        block_ = nullptr;
        size_ = 0;
        return false;
    }
    std::snprintf(path_, sizeof path_, "%s", path);
    return true;
}

// The records and the binary are dropped before the block they lie in is freed, and forgetResident
// gets the address range while block_ and size_ still hold it. The name tables and depth are kept
// for the next load.
void PageLayout::unload() {
    forget();
    binary_.close();
    forgetResident(block_, size_);
    gameHeapFree(block_);
    block_ = nullptr;
    size_ = 0;
    path_[0] = 0;
}

void PageLayout::forget() {
    page_ = {};
    layer = {};
    openLink = {};
    subLink = {};
    transitionKind = 0;
}

// False has two forms: an unknown page leaves page_ empty and depth unchanged, while a page
// without a "defaultLayer" stays selected with its depth set, so findRootItem and findLayer still
// work on it.
bool PageLayout::selectPage(const char* name, int d) {
    page_ = binary_.isOpen() && name ? binary_.findPage(name) : PageRecord{};
    layer = {};
    if (!page_) return false;
    depth = d;
    layer = binary_.findLayer(page_.layers(), "defaultLayer");
    if (!layer) return false;
    transitionKind = 0;
    return true;
}

LayerRecord PageLayout::findLayer(const char* name) const {
    return page_ && name ? binary_.findLayer(page_.layers(), name) : LayerRecord{};
}

// Searches only the plain items of the layer named "hidden"; object items and other layers are not
// looked at.
ItemRecord PageLayout::findItem(const char* name) const {
    LayerRecord hidden = findLayer("hidden");
    return hidden ? binary_.findItem(hidden.plainItems(), name) : ItemRecord{};
}

// A null layerName means the selected layer. Only object items are searched.
ItemRecord PageLayout::findItemInLayer(const char* name, const char* layerName) const {
    LayerRecord l = layerName ? findLayer(layerName) : layer;
    return l && name ? binary_.findItem(l.objectItems(), name) : ItemRecord{};
}

ItemRecord PageLayout::findRootItem(const char* name) const {
    return page_ && name ? binary_.findItem(page_.rootItems(), name) : ItemRecord{};
}

// The first match wins: root items, then layer by layer in file order, plain items before object
// items.
ItemRecord PageLayout::findItemDeep(const char* name) const {
    if (ItemRecord r = findRootItem(name)) return r;
    if (!page_ || !name) return {};
    Table layers = page_.layers();
    for (uint32_t i = 0; i < layers.count; ++i) {
        LayerRecord l = binary_.layer(layers, i);
        if (ItemRecord r = binary_.findItem(l.plainItems(), name)) return r;
        if (ItemRecord r = binary_.findItem(l.objectItems(), name)) return r;
    }
    return {};
}

ItemRecord PageLayout::firstRootItem() const { return page_ ? binary_.item(page_.rootItems(), 0) : ItemRecord{}; }

void PageLayout::setHandlerTable(const FactoryRow* rows, int count, void* context) {
    factories_ = rows;
    factoryCount_ = count;
    factoryContext_ = context;
}

namespace {
// Each depth adds 100 to the priority, so an item of priority 5 gets 105 on a sub page at depth 1.
// It is added to what the constructor or factory has set, so neither should add the depth itself.
void place(Object* o, Object* parent, Transitive* anchor, int depth, bool sorted) {
    if (auto* d = dynamic_cast<Drawable*>(o)) {
        d->priority += float(100 * depth);
        if (anchor) {
            d->anchor = anchor;
            d->anchorMode = 3;
        }
    }
    if (sorted) o->attachSorted(parent);
    else o->attachTo(parent);
}
}  // namespace

Object* PageLayout::createPlainItem(ItemRecord record, Object* parent, Transitive* anchor, bool sorted) {
    Object* o = new Item(record, this);
    place(o, parent, anchor, depth, sorted);
    return o;
}

// A class name without a row becomes an ordinary Item, whereas a factory that returns null means
// no object at all. The factory is given the parent, but the joining is done here afterwards.
Object* PageLayout::createObject(ItemRecord record, Object* parent, Transitive* anchor, bool sorted) {
    const char* name = record.className();
    if (!name[0]) return nullptr;
    Object* o = nullptr;
    int lo = 0, hi = factoryCount_;
    const FactoryRow* row = nullptr;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        int order = compareNames(factories_[mid].name, name);
        if (order == 0) {
            row = &factories_[mid];
            break;
        }
        if (order < 0) lo = mid + 1;
        else hi = mid;
    }
    if (row) {
        o = row->factory(factoryContext_, this, parent, record, row->args);
        if (!o) return nullptr;
    } else {
        o = new Item(record, this);
    }
    place(o, parent, anchor, depth, sorted);
    return o;
}

namespace {
template <typename Row>
const Row* findRow(const Row* rows, int count, const char* name) {
    // Null rows or a null name make the range empty, so the loop is skipped and the answer is
    // null.
    int lo = 0, hi = rows && name ? count : 0;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        int order = compareNames(rows[mid].name, name);
        if (order == 0) return &rows[mid];
        if (order < 0) lo = mid + 1;
        else hi = mid;
    }
    return nullptr;
}
}  // namespace

void PageLayout::setSliderTable(const SliderRow* rows, int count, void* context) {
    sliders_ = rows;
    sliderCount_ = count;
    sliderContext_ = context;
}

void PageLayout::setChoiceTable(const ChoiceRow* rows, int count, void* context) {
    choices_ = rows;
    choiceCount_ = count;
    choiceContext_ = context;
}

const SliderRow* PageLayout::findSlider(const char* name) const { return findRow(sliders_, sliderCount_, name); }
const ChoiceRow* PageLayout::findChoice(const char* name) const { return findRow(choices_, choiceCount_, name); }

// Plain items are created before object items, each in file order. A null from createObject just
// leaves that item out.
void PageLayout::buildLayer(LayerRecord l, Object* parent, Transitive* anchor, bool sorted) {
    Table plain = l.plainItems(), objects = l.objectItems();
    for (uint32_t i = 0; i < plain.count; ++i) createPlainItem(binary_.item(plain, i), parent, anchor, sorted);
    for (uint32_t i = 0; i < objects.count; ++i) createObject(binary_.item(objects, i), parent, anchor, sorted);
}

void PageLayout::buildDefaultLayer(Object* parent) {
    if (layer) buildLayer(layer, parent, nullptr, false);
}

// The new root is both parent and anchor of the items, so they follow when it slides. It is
// returned unattached: the caller has to join it to the tree.
Transitive* PageLayout::createLayer(const char* name, bool sorted) {
    LayerRecord l = findLayer(name);
    if (!l) return nullptr;
    auto* root = new Transitive;
    buildLayer(l, root, root, sorted);
    return root;
}

// The root starts one screen away, 448 vertically or 640 horizontally, and the slide brings it in.
// Kind 3 starts at x -640, kind 1 at y -448; a kind outside 0 to 4 is taken as 0 and starts in
// place.
void PageLayout::openLayer(Transitive* t) const {
    static constexpr float kStart[5][2] = {{0, 0}, {0, -448}, {0, 448}, {-640, 0}, {640, 0}};
    int k = transitionKind >= 0 && transitionKind <= 4 ? transitionKind : 0;
    t->x = {0, 0, kStart[k][0]};
    t->y = {0, 0, kStart[k][1]};
    t->addOperation(programs::layerSlideIn);
}

// Reads transitionKind as it is now, which may differ from the kind the layer was opened with.
// Without a direction the layer ends at once; otherwise it gets the slide and its children are
// closed along with it.
void PageLayout::closeLayer(Transitive* t) const {
    static const Operation* const kOut[5] = {nullptr, programs::layerSlideOut1, programs::layerSlideOut2,
                                             programs::layerSlideOut3, programs::layerSlideOut4};
    if (transitionKind <= 0 || transitionKind > 4) {
        t->terminate();
        return;
    }
    t->addOperation(kOut[transitionKind]);
    for (Object* c = t->firstChild; c; c = c->nextSibling) c->closeTree(nullptr);
}

}  // namespace kzqx_menu
