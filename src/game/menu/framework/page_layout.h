// One loaded page binary and its selected page: the lookups of items and layers, and the
// building of a page's layers into menu objects.
#pragma once

#include <cstdint>

#include "game/menu/framework/page_binary.h"

namespace kzqx_menu {

class Object;
class Transitive;
class PageLayout;

// A screen's object factory: builds the object of an item by its class name (null: nothing).
using ObjectFactory = Object* (*)(void* context, PageLayout* layout, Object* parent, ItemRecord record,
                                  const intptr_t* args);
struct FactoryRow {
    const char* name;
    ObjectFactory factory;
    intptr_t args[4];
};

// The screens' descriptions of their sliders and multi buttons, by item name.
struct SliderDescription {
    int32_t first = 0, end = 1, value = 0, step = 1;  // the values first..end - 1
    // (slider context, value, set flag): non-zero accepts the value.
    int (*setter)(void* context, int value, int set) = nullptr;
    int32_t mode = 0;
    int32_t allowedFirst = 0, allowedEnd = 0;  // the values held within; 0, 0: no inner limit
};
using SliderDescribe = void (*)(SliderDescription* description, void* context);
struct SliderRow {
    const char* name;
    SliderDescribe describe;
};
struct ChoiceDescription {
    void (*callback)(void* context, int index) = nullptr;
    int32_t first = 0;
};
using ChoiceDescribe = void (*)(ChoiceDescription* description, void* context);
struct ChoiceRow {
    const char* name;
    ChoiceDescribe describe;
};

// An entry of a page binary's texture table: a Tex1 set relocated where it lies in the loaded
// file, or packed data that items unpack into their own copy.
struct TextureEntry {
    const uint8_t* data = nullptr;
    uint32_t unpackedSize = 0;
    uint32_t bytes = 0;  // what the file holds from data on (at most the unpacked size)
    bool tex1 = false;
};
// Entry index of a binary; false past its table or for a binary that is not loaded.
bool textureEntryOf(const PageBinary& binary, const uint8_t* block, int32_t index, TextureEntry* out);

class PageLayout {
public:
    PageLayout() = default;
    ~PageLayout();
    PageLayout(const PageLayout&) = delete;
    PageLayout& operator=(const PageLayout&) = delete;

    bool load(const char* path);
    void unload();
    bool selectPage(const char* name, int depth);
    void forget();
    LayerRecord findLayer(const char* name) const;
    ItemRecord findItem(const char* name) const;
    ItemRecord findItemInLayer(const char* name, const char* layer) const;
    ItemRecord findRootItem(const char* name) const;
    ItemRecord findItemDeep(const char* name) const;
    ItemRecord firstRootItem() const;
    bool textureEntry(int32_t index, TextureEntry* out) const { return textureEntryOf(binary_, block_, index, out); }
    void setHandlerTable(const FactoryRow* rows, int count, void* context);
    void setSliderTable(const SliderRow* rows, int count, void* context);
    void setChoiceTable(const ChoiceRow* rows, int count, void* context);
    // The row of a name (bisection on signed bytes), or null.
    const SliderRow* findSlider(const char* name) const;
    const ChoiceRow* findChoice(const char* name) const;
    void* sliderContext() const { return sliderContext_; }
    void* choiceContext() const { return choiceContext_; }
    void buildDefaultLayer(Object* parent);
    Transitive* createLayer(const char* name, bool sorted);
    // Builds a layer's items under a parent, anchored to `anchor` in both axes when given.
    void buildLayer(LayerRecord layer, Object* parent, Transitive* anchor, bool sorted);
    Object* createPlainItem(ItemRecord record, Object* parent, Transitive* anchor, bool sorted = false);
    Object* createObject(ItemRecord record, Object* parent, Transitive* anchor, bool sorted = false);
    void openLayer(Transitive* layer) const;
    void closeLayer(Transitive* layer) const;

    const PageBinary& binary() const { return binary_; }
    PageRecord page() const { return page_; }
    const char* path() const { return path_; }
    bool loaded() const { return binary_.isOpen(); }

    LayerRecord layer;
    LinkRecord openLink;
    LinkRecord subLink;
    int32_t depth = 0;
    int32_t transitionKind = 0;

private:
    bool relocateTextures(const char* path);

    uint8_t* block_ = nullptr;
    uint32_t size_ = 0;
    PageBinary binary_;
    PageRecord page_;
    char path_[64] = {};
    const FactoryRow* factories_ = nullptr;
    int factoryCount_ = 0;
    void* factoryContext_ = nullptr;
    const SliderRow* sliders_ = nullptr;
    int sliderCount_ = 0;
    void* sliderContext_ = nullptr;
    const ChoiceRow* choices_ = nullptr;
    int choiceCount_ = 0;
    void* choiceContext_ = nullptr;
};

}  // namespace kzqx_menu
