// What every head-up display alive shares: the region's picture pack "race/<region>/display.imgs"
// and the menu font, loaded by the first display and released by the last; the pictures by
// name; and which head-up display settings each display last laid out for.
#pragma once

#include <cstdint>

// A display constructed takes a reference; the first loads the pack and the font.
void hudSharedAcquire();
// A display destroyed gives its reference back; the last releases them.
void hudSharedRelease();
int hudSharedUsers();
// Whether the menu font is held. (The pack is handed to the objects' picture lookups.)
bool hudFontLoaded();

// Loads of the shared resources (the game's by default; a test puts its own).
struct HudSharedLoads {
    void* (*loadPack)(const char* path);
    void (*freePack)(void* pack);
    int (*loadFont)(const char* path);  // a font slot, negative when not loaded
    void (*unloadFont)(int slot);
};
void setHudSharedLoads(const HudSharedLoads* loads);

// The two head-up display settings as bits: bit 0 the split-screen display is analog, bit 1 the
// single-player display is digital.
int hudSettingsBits();
// Whether the settings bits changed since this display last looked (a display not seen before
// takes a free entry of the 8 kept, or entry 0 when all are taken, and reports no change).
bool layoutBitsChanged(const void* display);
// Forgets a display (when it is destroyed), so that its entry is free again.
void layoutBitsForget(const void* display);
