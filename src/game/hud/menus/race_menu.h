// The in-race menus' pieces: the page binary a menu reads once from the region's menu folder,
// and the drawing set-up that puts a menu's 640 x 448 screen over the race's frame.
#pragma once

#include <cstdint>

#include "game/menu/framework/page_layout.h"

struct FrameBuffer;
namespace kzqx_menu {
class Item;
}

class RaceMenu {
public:
    RaceMenu() = default;
    ~RaceMenu();
    RaceMenu(const RaceMenu&) = delete;
    RaceMenu& operator=(const RaceMenu&) = delete;

    // Loads "menu/<region>/<file>.pmb" and selects the page; once loaded, later calls read
    // nothing. 0 (logged) when the file or the page is missing.
    int load(const char* file, const char* page);

    kzqx_menu::PageLayout layout;
    int32_t loaded = 0;
};

// The 640 x 448 menu view over the frame, in the menus' drawing state; the end puts back
// what the race's own drawing expects.
void raceMenuBeginDraw(FrameBuffer* frame);
void raceMenuEndDraw();

// Shows or hides an item; nothing for an item the page did not have.
void raceMenuItemShow(kzqx_menu::Item* item, int flag);

// The scissor over a rectangle of the menu screen (top-left corner and size), on the frame as
// the widescreen 2-D set-up places the menu; the reset opens it to the whole menu screen.
void raceMenuScissor(float x, float y, float width, float height);
void raceMenuScissorReset();
// A corner colour of the page's item of that name on the 0..0.5 scale; false (the colour left
// as it was) when the page has no such item.
bool raceMenuReadColour(float colour[4], const kzqx_menu::PageLayout& layout, const char* name, int corner);
// The item's text in a colour of the 0..0.5 scale.
void raceMenuItemColour(const float colour[4], kzqx_menu::Item* item);
