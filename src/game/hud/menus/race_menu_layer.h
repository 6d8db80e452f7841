// A layer of a race menu page drawn over the race, and a window over it: the layer's objects
// live under a root object of their own and die with the layer; a window finds the page's
// items by name and places them on its layer.
#pragma once

#include <cstdint>

#include "game/menu/framework/menu_object.h"

struct FrameBuffer;
namespace kzqx_menu {
class Item;
class PageLayout;
struct Operation;
}  // namespace kzqx_menu

// Places an object on a layer: by priority among the layer's children when sorted, else right
// after the layer; either way it moves with the layer.
void raceMenuAttachToLayer(kzqx_menu::Drawable* layer, kzqx_menu::Drawable* object, int sorted);

class RaceMenuLayer {
public:
    RaceMenuLayer() = default;
    virtual ~RaceMenuLayer();
    RaceMenuLayer(const RaceMenuLayer&) = delete;
    RaceMenuLayer& operator=(const RaceMenuLayer&) = delete;

    // The page's layer of that name built under the root, or an empty layer when the page
    // (or the layout) has none.
    void load(kzqx_menu::PageLayout& layout, const char* layerName);
    // Draws the layer over the frame in the menu's view, by priority when sorted.
    void show(FrameBuffer* frame, int sorted);
    // The same inside a caller's own drawing set-up.
    void drawPlain(int sorted);

    kzqx_menu::Drawable* layer = nullptr;
    kzqx_menu::RootObject root;
    int32_t shown = 1;
};

class RaceMenuWindow : public RaceMenuLayer {
public:
    // A new item bound to the page's item of that name, on the layer; null without a layer.
    kzqx_menu::Item* findItem(kzqx_menu::PageLayout& layout, const char* name, int sorted);
    void setCursor(kzqx_menu::PageLayout& layout, const char* name) { cursor = findItem(layout, name, 1); }
    void load(kzqx_menu::PageLayout& layout, const char* layerName, const char* cursorName);
    // Stops every running program of the layer's objects.
    void stopPrograms();
    // Closes the layer's objects with a program (a program that ends with "end" leaves them
    // alive); null without a layer.
    kzqx_menu::Drawable* runProgram(const kzqx_menu::Operation* program);

    kzqx_menu::Item* cursor = nullptr;
};
