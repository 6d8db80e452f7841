// Item widgets screens put beside plain items: an item whose look a callback chooses, an item
// shown while a test holds, a value gauge and a pointer gliding over a zoomable map.
#pragma once

#include <cstdint>

#include "game/menu/framework/button_list.h"
#include "game/menu/framework/item.h"
#include "game/menu/framework/menu_index.h"
#include "game/menu/framework/page_layout.h"

namespace kzqx_menu {

// The flash of a choice: white along its vertical centre line, fading in and out, raising the
// owner's done flag at the end; drawn additively, optionally through the map's zoom.
class DecideEffect : public Transitive {
public:
    DecideEffect(int32_t* done, float x, float y, float width, float height);
    void setZoom(const float* scale, const float* centreX, const float* centreY);
    void programHook2() override;
    void draw() override;

    int32_t* doneFlag;
    const float* zoomScale = nullptr;
    const float* zoomX = nullptr;
    const float* zoomY = nullptr;
};

// One of several items, the slot chosen every frame by a callback.
class CallbackItem : public Transitive {
public:
    using Chooser = int (*)(void* context);
    CallbackItem(int slots, Chooser chooser, void* context);
    ~CallbackItem() override;
    void setItem(ItemRecord record, const PageLayout* layout, int slot);
    void setNamedItem(const char* name, const PageLayout* layout, int slot);
    void startOnAll(const Operation* program);
    void update() override;
    void draw() override;

    Item** items = nullptr;
    int32_t slotCount = 0;
    Chooser chooser;
    void* chooserContext;
    int32_t chosen = -1;

private:
    Item* chosenItem() const;
};

// An item drawn only while its test holds (asked once at construction when fixed).
class BoolItem : public Item {
public:
    using Test = int (*)(intptr_t context);
    BoolItem(ItemRecord record, const PageLayout* layout, Test test, intptr_t context, bool fixed);
    void draw() override;

    Test test;
    intptr_t testContext;
    int32_t cached = 0;
    int32_t fixed;
};

// The centre of a marker m wide on a gauge of centre x and width w spanning count values, at
// offset from the first value.
float gaugePosition(float x, float w, float m, int count, int offset);

// A gauge: its marker (the layout's hidden item "pinch") placed at the value the reader gives.
class SliderItem : public Item {
public:
    using Reader = void (*)(void* context, int* first, int* end, int* value);
    SliderItem(ItemRecord record, const PageLayout* layout, Reader reader, void* context);
    ~SliderItem() override;
    void draw() override;

    Reader reader;
    void* readerContext;
    Item* marker = nullptr;
};

// A picture gliding towards its target over a map that may be zoomed about a centre.
class Pointer : public Item {
public:
    Pointer(ItemRecord record, const PageLayout* layout);
    void setZoom(float scale, float centreX, float centreY);
    void update() override;
    void draw() override;
    float screenX() const { return screenX_; }
    float screenY() const { return screenY_; }

    float targetX = 320, targetY = 224;
    float zoom = 1, zoomX = 320, zoomY = 224;

private:
    float screenX_ = 0, screenY_ = 0;
};

// The scroll bar of a button list: a marker as long as the part of the list the box shows, at
// the place the list has scrolled to (the layout's hidden item "pinch", or a flat rectangle).
class ScrollBar : public Item {
public:
    ScrollBar(ItemRecord record, const PageLayout* layout, ButtonList* list);
    ~ScrollBar() override;
    void draw() override;
    // The marker's centre and length along the list's axis; false when nothing is drawn.
    bool markerSpan(float* centre, float* length) const;

    ButtonList* list;
    ItemRecord markerRecord;
    Item* marker = nullptr;
};

class PageManager;

// A column of colour swatches; down and left move the choice (clamped), told to the callback
// every frame; the chosen swatch has a pulsing marker beside it.
class ColorBox : public Item {
public:
    using Chosen = void (*)(void* context, int index);
    ColorBox(ItemRecord record, const PageLayout* layout, void* context, const uint32_t* colours, int count,
             PageManager* manager, Chosen chosen);
    void update() override;
    void draw() override;

    void* context;
    const uint32_t* colours;
    int32_t count;
    SmartIndexT<int> index;
    PageManager* manager;
    Chosen chosen;
    float pulse = 1.0f;
};

// An item whose text a callback writes (every frame, or once when fixed). The text is kept for
// the item's text drawing.
class CallbackText : public Item {
public:
    using Filler = void (*)(void* context, char* text, int size);
    CallbackText(ItemRecord record, const PageLayout* layout, Filler filler, void* context, bool fixed);
    void draw() override;
    const char* text() const { return text_; }

    Filler filler;
    void* fillerContext;
    int32_t fixed;

private:
    void fill();
    char text_[128] = {};
};

// Factories of the object table (argument words: the callback, then the fixed flag).
Object* makeBoolItem(void* context, PageLayout* layout, Object* parent, ItemRecord record, const intptr_t* args);
Object* makeSliderItem(void* context, PageLayout* layout, Object* parent, ItemRecord record, const intptr_t* args);
Object* makeCallbackText(void* context, PageLayout* layout, Object* parent, ItemRecord record, const intptr_t* args);
// Argument 1 gives the list (called with the context); nothing for a missing or empty list.
Object* makeScrollBar(void* context, PageLayout* layout, Object* parent, ItemRecord record, const intptr_t* args);
// Argument 1 gives the colours (called with the address of the count), argument 2 is the
// chosen callback; the table's context is the screen's page manager.
Object* makeColorBox(void* context, PageLayout* layout, Object* parent, ItemRecord record, const intptr_t* args);

}  // namespace kzqx_menu
