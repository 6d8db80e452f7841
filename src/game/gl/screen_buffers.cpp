/*
 * Divides one block of graphics memory into the screen's colour and depth buffers and passes
 * display settings on to the rvg layer. The state is a single ScreenBuffers object reached through
 * screenBuffers(). Its init starts the allocator afresh, so it must come before other allocations.
 */
#include "game/gl/screen_buffers.h"

#include "base/stdlib/game_printf.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_state.h"

namespace {

// The screen's one allocation: two 640 x 224 fields of 24-bit colour and the depth they share.
constexpr uint32_t kScreenWords = 0x69000;
// A 640 x 224 field at one word a pixel is 0x23000 words, so the block is three fields: colour 0,
// depth, colour 1. The full-height depth views each cover two of them, overlapping one colour
// buffer.
constexpr int32_t kOtherColour = 0x46000, kOtherDepth = 0x23000;

void describe(FrameBuffer& b, int32_t address, uint32_t psm, int width, int height, int fieldMode) {
    b.reset();
    b.psm = psm;
    b.width = width;
    b.height = height;
    b.setFieldMode(fieldMode);
    b.setAddress(address);
}

}  // namespace

ScreenBuffers& screenBuffers() {
    static ScreenBuffers buffers;
    return buffers;
}

VramAllocator& vramAllocator() { return screenBuffers().allocator; }

int ScreenBuffers::consoleScreenMode() { return 0; }

void ScreenBuffers::init() {
    allocator.init();
    fullHeightViews = 0;
    int mode = consoleScreenMode();
    gamePrintf("menus: the console's screen setting is %s (wide screen %d)\n", mode == 2 ? "16:9" : "4:3",
               mode == 2 ? 1 : 0);
    widescreen = 0;
    copyScale = 0.5f;
    setDisplaySize(640, 448);
    screenAddress = allocator.allocate(kScreenWords, nullptr, "screen");
    const int32_t a = screenAddress;
    colour.index = depth.index = 0;
    describe(colour.buffer[0], a, 0x01, 640, 224, 1);
    describe(colour.buffer[1], a + kOtherColour, 0x01, 640, 224, 1);
    describe(depth.buffer[0], a, 0x31, 640, 448, 9);
    describe(depth.buffer[1], a + kOtherDepth, 0x31, 640, 448, 9);
    describe(fieldDepth, a + kOtherDepth, 0x31, 640, 224, 1);
    glyphPage = allocator.allocate(kVramPageWords, nullptr, "glyphs");
    // Negative means not yet allocated. An address from before the allocator's init would no
    // longer be reserved.
    captureTables = -1;
}

void ScreenBuffers::setDisplayMode(int interlace, int mode, int fieldMode) {
    displayMode[0] = interlace;
    displayMode[1] = mode;
    displayMode[2] = fieldMode;
    rvgFieldWait(1);
    rvgSetDisplayMode(interlace, mode, fieldMode);
    rvgPresentMode(0);
    colour.buffer[0].drawn = colour.buffer[1].drawn = false;
}

void ScreenBuffers::setDisplaySize(int width, int height) {
    displayWidth = width;
    displayHeight = height;
    rvgDisplaySize(width, height);
}

void setScreenAdjust(int32_t x, int32_t y) {
    // Kept modulo 65536: -2 is stored as 65534.
    rvgDisplay.adjust[0] = uint16_t(x);
    rvgDisplay.adjust[1] = uint16_t(y);
}
