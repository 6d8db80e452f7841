// The screen's buffers in graphics memory: the one allocator, two colour buffers drawn and shown
// in turn, two full-height depth views, the field depth buffer and the page into which the text
// engine uploads double-byte glyphs one at a time. Set up once at start.
#pragma once

#include <cstdint>

#include "game/gl/frame_buffer.h"
#include "game/gl/vram.h"

struct ScreenBuffers {
    int32_t displayMode[3] = {};
    int32_t displayWidth = 0, displayHeight = 0;
    float copyScale = 0.0f;  // kept at 0.5 and passed on by the race views; nothing reads it
    int32_t fullHeightViews = 0;  // when set, the race views draw their own buffers at full height
    int32_t widescreen = 0;
    VramAllocator allocator;
    FrameBufferPair colour;
    FrameBufferPair depth;
    FrameBuffer fieldDepth;
    int32_t screenAddress = -1;
    int32_t glyphPage = -1;
    // The page of the cut fade's capture tables, taken at the first capture.
    int32_t captureTables = -1;

    // Once, during the graphics start-up after rvgInit.
    void init();
    void setDisplayMode(int interlace, int mode, int fieldMode);
    void setDisplaySize(int width, int height);
    // The console's screen setting: always 4:3 here (the window's shape is the widescreen fit's).
    static int consoleScreenMode();
};

// The display position adjustment of the game's options, in pixels (kept with the display).
void setScreenAdjust(int32_t x, int32_t y);

ScreenBuffers& screenBuffers();
VramAllocator& vramAllocator();
