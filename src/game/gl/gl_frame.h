// The frame-level half of the graphics library: start-up, each frame's recording, the frame's
// packet buffer, the buffers drawn into, the viewport and field modes, the display, and the
// game's pacing by the vertical-blank field counter.
#pragma once

#include <cstdint>

void rvgInit(int ignored, int interlace, int videoMode, int fieldMode);

// The packet buffer of the next frame (the game alternates two so that the executor can still
// read the previous frame's packets). Both ends are checked: a request that does not fit is
// logged once and gets null, and the caller records nothing.
void gfx_set_buffer(void* address, uint32_t size);
void* gfx_alloc_tail(uint32_t units);
void* rvgGifPacket(uint32_t units);
void* rvgGifPacketFull(uint32_t units);
int rvgSelectStream(int stream);
uint32_t* rvgMarker(uint32_t kind);

void* rvgBeginFrame();
void rvgEndFrame();
int rvgKickFrame(int force);
void rvgFinish();
void rvgSync();
// The open frame is a warm-up: drawn off screen and never shown, so that the driver makes its
// programs for the frame's draw states before a frame that is shown draws them. Its execution (the
// wait of rvgSync) ends once the GPU has drawn it. The first frame of a warm-up draws every part
// through both vertex stages; one drawn `again` after it is drawn as a shown frame would be.
void rvgWarmUpFrame(bool again);
bool rvgFrameOpen();

void rvgDrawBuffer(uint32_t address, uint32_t psm, int width, int height);
void rvgBlendBuffer(uint32_t address, uint32_t psm, int width, int height);
void rvgGetDrawBuffer(uint32_t* address, uint32_t* psm, int* width, int* height);
void rvgViewport(int x, int y, int width, int height);
void rvgGetViewport(int* x, int* y, int* width, int* height);
void rvgFieldMode(int mode);
void rvgShiftOrigin(float dx, float dy);
void rvgDesignSize(float sx, float sy);

void rvgSetDisplayMode(int interlace, int videoMode, int fieldMode);
void rvgDisplaySize(int width, int height);
void rvgDisplayRect(int x, int y, int width, int height);
void rvgDisplayBuffer(uint32_t address, uint32_t psm, uint32_t width);
void rvgPresentMode(int mode);
void rvgSetDisplayRatio(float ratio);
// This frame's width-to-height ratio and whether its picture spans several screens.
void rvgSetFrameRatio(float ratio, bool span);

void rvgScaledTarget(uint32_t address, int width, int height, float scaleX, float scaleY);
void rvgPostAntialias(uint32_t address, int width, int height);
void rvgReadback(uint32_t address, uint32_t psm, uint32_t width, int x, int y, int w, int h, void* destination);
void rvgModelChanged(const void* modelSet);

// Fields: n = 0 gives the counter; n > 0 waits at least one field and gives the fields passed
// since the last wait; n < 0 waits until -n fields have passed since the last wait and gives 1
// when no wait was needed.
int64_t rvgFieldWait(int n);
uint32_t rvgFieldSync();
void rvgPacedFrame();
int rvgVblankHandler(int cause);
// Whether the frame step holds the game (the overlays' pause); the handler then lets the
// paced waiters lag. Set at start by the game, which owns the overlays.
void rvgSetFrameStepQuery(bool (*paused)());

// Internal steps shared with the context calls.
void rvgPathMask(uint32_t mask);
void rvgViewportStored(int x, int y, int width, int height);
// Tests start a new console kernel for each case: forget the started library so that the next
// rvgInit starts it again on that kernel.
void rvgRestartForTests();
