/*
 * Builds a frame as 16-byte packet units and hands matching calls to the recorder. Packets grow up
 * from the head of the buffer given to gfx_set_buffer while gfx_alloc_tail takes memory down from
 * its end, so the buffer is full when the two would cross. After rvgInit, a frame runs through
 * rvgBeginFrame, the drawing, rvgEndFrame and rvgKickFrame. Two streams share the buffer, chained
 * by link units that rvgSelectStream leaves open and later fills in. The buffer, viewport and
 * field calls edit stored register values and mark them dirty.
 */
#include "game/gl/gl_frame.h"

#include <cmath>
#include <cstring>

#include "engine/rvg/record/rvg_frame.h"
#include "engine/rvg/record/rvg_services.h"
#include "engine/rvg/record/rvg_util.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_context_ref.h"
#include "game/gl/gl_lighting.h"
#include "game/gl/gl_state.h"
#include "game/gl/vu_math.h"

RvgDisplay rvgDisplay;

namespace {

bool g_started = false;

struct DesignSize {
    bool on;
    float scale[2];
    float shift[2];
};
DesignSize g_design = {false, {1.0f, 1.0f}, {0.0f, 0.0f}};

uint32_t ref32(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

void fullBuffer() {
    rvgFaultOnce("packet-full", "PC: gfx_alloc_tail: the frame's packet buffer (0x%X bytes) is full\n", c.bufferSize);
}

// Halves go away from zero, 2.5 to 3 and -2.5 to -3, and the conversion then has no fraction left
// to cut.
int64_t roundHalfAway(float v) { return vu_ftoi(std::round(v), 0); }

}  // namespace

void rvgWriteUnit(uint8_t* at, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
    const uint32_t w[4] = {w0, w1, w2, w3};
    std::memcpy(at, w, 16);
}

// Takes whole 16-byte units from the head: with 40 bytes left, two units fit and three do not. A
// request that does not fit leaves the head where it was, so a smaller one can still succeed.
uint8_t* rvgReserveHead(uint32_t units) {
    if (!c.head || !c.tail || c.tail < c.head || uint64_t(c.tail - c.head) / 16 < units) {
        fullBuffer();
        return nullptr;
    }
    uint8_t* at = c.head;
    c.head += 16 * size_t(units);
    return at;
}

void rvgInit(int, int interlace, int videoMode, int fieldMode) {
    if (g_started) return;
    std::memset(&rvgDisplay, 0, sizeof rvgDisplay);
    rvgDisplay.interlace = uint8_t(interlace);
    rvgDisplay.videoMode = uint8_t(videoMode);
    rvgDisplay.fieldMode = uint8_t(fieldMode);
    rvgDisplay.width = 640;
    rvgDisplay.height = 448;
    rvgDisplay.rect[2] = 640;
    rvgDisplay.rect[3] = 448;
    rvg_native_init();
    c.attribTop = 0;
    // Comes before the lighting start, which sets change bits in the same context.
    rvgContextReset();
    rvgLightingStart();
    rvgFieldsStart();
    g_started = true;
}

void rvgRestartForTests() {
    rvgFieldsStop();
    g_started = false;
    c.frameOpen = 0;
    c.frameBegun = 0;
}

void gfx_set_buffer(void* address, uint32_t size) {
    c.bufferBase = static_cast<uint8_t*>(address);
    // The size is cut to whole units, 0x103F to 0x1030. A null address leaves both ends null, and
    // reservations then fail.
    c.bufferSize = address ? size & ~15u : 0;
    c.head = c.bufferBase;
    c.tail = c.bufferBase ? c.bufferBase + c.bufferSize : nullptr;
}

void* gfx_alloc_tail(uint32_t units) {
    if (!c.tail || c.tail < c.head || uint64_t(c.tail - c.head) / 16 < units) {
        fullBuffer();
        return nullptr;
    }
    c.tail -= 16 * size_t(units);
    return c.tail;
}

namespace {

void* gifPacket(uint32_t units, bool adjusted) {
    // One extra unit in front carries the length, so 3 units give the words 0x10000003 and
    // 0x50000003 (0x51000003 when not adjusted). The recorder gets the payload's address before
    // the caller has filled it in.
    uint8_t* at = rvgReserveHead(units + 1);
    if (!at) return nullptr;
    if (adjusted) rvgWriteUnit(at, 0x10000000 + units, 0, 0x11000000, 0x50000000 + units);
    else rvgWriteUnit(at, 0x10000000 + units, 0, 0, 0x51000000 + units);
    rvg_record_gif(at + 16, units, adjusted ? c.fieldDrawing : 0);
    return at + 16;
}

}  // namespace

void* rvgGifPacket(uint32_t units) {
    // Nothing is reserved or recorded for zero units, so the pointer returned must not be written
    // through.
    if (units == 0) return c.head ? c.head + 16 : nullptr;
    return gifPacket(units, true);
}

void* rvgGifPacketFull(uint32_t units) {
    if (units == 0) return nullptr;
    return gifPacket(units, false);
}

// Leaves a blank unit at the end of the old stream and points the new stream's own blank unit at
// what follows. On the first switch from 0 to 1 a unit U is reserved, header + 16 is linked to U +
// 16, and U waits in openLink[0]. Switching back reserves V and links U to V + 16. The previous
// stream is returned so that the caller can restore it.
int rvgSelectStream(int stream) {
    int previous = c.stream;
    if (stream != 0 && stream != 1) return previous;
    if (stream == previous) return previous;
    if (stream == 1 && c.uploadLocked) return previous;
    if (c.frameOpen) {
        uint8_t* unit = rvgReserveHead(1);
        if (unit) {
            c.openLink[previous] = unit;
            if (c.openLink[stream]) rvgWriteUnit(c.openLink[stream], 0x20000000, ref32(unit + 16), 0, 0);
            c.openLink[stream] = nullptr;
        }
        c.savedAllowed[previous] = c.allowed;
        c.allowed = c.savedAllowed[stream];
    }
    c.stream = uint8_t(stream);
    return previous;
}

// Returns the word that holds the marker's code: the last word of the unit in stream 0, the first
// word of the final unit in stream 1, where kind 0x20000 needs two units ahead of it.
uint32_t* rvgMarker(uint32_t kind) {
    if (!c.frameOpen) return nullptr;
    if (c.stream == 0) {
        uint8_t* at = rvgReserveHead(1);
        if (!at) return nullptr;
        rvgWriteUnit(at, 0x10000000, 0, 0, kind + 0x91000000);
        return reinterpret_cast<uint32_t*>(at + 12);
    }
    uint8_t* at = rvgReserveHead(kind == 0x20000 ? 3 : 1);
    if (!at) return nullptr;
    if (kind == 0x20000) {
        rvgWriteUnit(at, 0x10000001, 0, 0, 0);
        rvgWriteUnit(at + 16, 0x8000, 0x10000000, 14, 0);
        at += 32;
    }
    rvgWriteUnit(at, kind + 0x90000000, 0, 0, 0);
    return reinterpret_cast<uint32_t*>(at);
}

void rvgPathMask(uint32_t mask) {
    rvgSelectStream(0);
    rvgFlushState();
    if (uint8_t* at = rvgReserveHead(1)) rvgWriteUnit(at, 0x10000000, 0, 0x11000000, (mask + 3072) << 15);
}

// Null means either that a frame was already open or that the header did not fit; rvgFrameOpen is
// true in both cases.
void* rvgBeginFrame() {
    if (c.frameOpen) return nullptr;
    // The header units are only ever read by the console's DMA; a frame without room for them
    // still opens, so that its drawing is recorded.
    uint8_t* header = rvgReserveHead(4);
    c.frameHeader = header;
    if (header) {
        rvgWriteUnit(header, ref32(header + 32), ref32(header + 16), 0, 0);
        rvgWriteUnit(header + 16, 0, 0, 0, 0);
        rvgWriteUnit(header + 32, 0x10000001, 0, 0x03000000, 0x020001B3);
        rvgWriteUnit(header + 48, 0x01000404, 0x05000000, 0x20000000, 0xC0C0C0C0);
    }
    c.openLink[0] = nullptr;
    c.openLink[1] = header ? header + 16 : nullptr;
    c.savedAllowed[0] = {0x1FFF, 0x3FF};
    c.savedAllowed[1] = {0, 0};
    c.allowed = c.savedAllowed[0];
    c.dirty = {0x1FFF1FFF, 0x3FF};
    c.matricesChanged = 1;
    c.fieldDrawing = 0;
    c.fullHeight = 0;
    c.stream = 0;
    c.drawInfoCurrent = 0;
    c.frameOpen = 1;
    c.frameBegun = 1;
    rvg_frame_begin();
    return header;
}

// The stream not in use still has a blank unit waiting, which becomes its end; the current one
// gets a new end unit. frameBegun stays set so that rvgKickFrame can follow.
void rvgEndFrame() {
    if (!c.frameOpen) return;
    int other = 1 - c.stream;
    if (c.openLink[other]) rvgWriteUnit(c.openLink[other], 0x70000000, 0, 0, 0);
    c.openLink[other] = nullptr;
    if (uint8_t* at = rvgReserveHead(1)) rvgWriteUnit(at, 0x70000000, 0, 0, 0);
    c.frameOpen = 0;
    rvg_frame_end();
}

int rvgKickFrame(int force) {
    if (!force && !c.frameBegun) return 0;
    rvg_frame_kick();
    return 1;
}

void rvgFinish() { rvg_executor_wait(); }
void rvgWarmUpFrame(bool again) {
    if (c.frameOpen) rvg_frame_mark_warm_up(again);
}
void rvgSync() { rvg_executor_wait(); }
bool rvgFrameOpen() { return c.frameOpen != 0; }

void rvgDrawBuffer(uint32_t address, uint32_t psm, int width, int height) {
    uint32_t fbw = uint32_t(width + 63) >> 6;
    uint64_t frame = c.context[GS_FRAME];
    // The mask keeps the upper 32 bits of the register and replaces address, width and format. For
    // address 0x46000 and width 640 the fields are 0x8C and 10; a width of 641 would round up to
    // 11.
    frame = (frame & ~0x3F3FFFFFull) | ((address >> 11) & 0xFFFF) | uint64_t(fbw & 0x3F) << 16 |
            uint64_t(psm & 0x3F) << 24;
    c.context[GS_FRAME] = frame;
    // Offsets are in sixteenths of a pixel and centre the buffer on 0x8000. A 640 x 448 buffer
    // starts at 0x6C00, 0x7200 and ends at 0x9400, 0x8E00.
    uint16_t ofx = uint16_t(0x8000 - (width >> 1) * 16), ofy = uint16_t(0x8000 - (height >> 1) * 16);
    c.context[GS_XYOFFSET] = uint64_t(ofx) | uint64_t(ofy) << 32;
    c.drawBuffer = {uint16_t(address / 64), uint8_t(fbw), uint8_t(psm), width, height, ofx, ofy,
                    uint16_t(ofx + width * 16), uint16_t(ofy + height * 16)};
    rvgMarkContext(GS_FRAME);
    rvgMarkContext(GS_XYOFFSET);
    // Cleared before the rvgViewport call below, which would otherwise halve the new height. That
    // call also needs the new buffer's origin.
    c.fieldDrawing = 0;
    rvg_record_target(address / 64, fbw * 64, psm, width, height);
    rvgViewport(0, 0, width, height);
}

void rvgBlendBuffer(uint32_t address, uint32_t psm, int width, int height) {
    uint16_t ofx = uint16_t(0x8000 - (width >> 1) * 16), ofy = uint16_t(0x8000 - (height >> 1) * 16);
    c.blendBuffer = {uint16_t(address / 64), uint8_t(uint32_t(width) >> 6), uint8_t(psm), width, height, ofx, ofy,
                     uint16_t(ofx + width * 16), uint16_t(ofy + height * 16)};
    rvg_record_target(address / 64, uint32_t(width), psm, width, height);
}

void rvgGetDrawBuffer(uint32_t* address, uint32_t* psm, int* width, int* height) {
    if (address) *address = uint32_t(c.drawBuffer.block) * 64;
    if (psm) *psm = c.drawBuffer.psm;
    if (width) *width = c.drawBuffer.width;
    if (height) *height = c.drawBuffer.height;
}

void rvgViewportStored(int x, int y, int width, int height) {
    c.viewport[0] = x;
    c.viewport[1] = y;
    c.viewport[2] = width;
    c.viewport[3] = height;
    // The scissor's ends are inclusive, hence the - 1: 640 x 448 at the origin gives 639 and 447.
    c.context[GS_SCISSOR] = uint64_t(uint32_t(x) & 0x7FF) | uint64_t(uint32_t(x + width - 1) & 0x7FF) << 16 |
                            uint64_t(uint32_t(y) & 0x7FF) << 32 | uint64_t(uint32_t(y + height - 1) & 0x7FF) << 48;
    rvgMarkContext(GS_SCISSOR);
    // Half sizes scale the picture, with y negated to turn it over, and the second row is the
    // centre in pixels. For a full 640-wide viewport that is (0x6C00 + 8 * 640) / 16 = 2048.
    c.screen[0][0] = float(width) / 2.0f;
    c.screen[0][1] = -float(height) / 2.0f;
    c.screen[1][0] = float(int32_t(c.drawBuffer.baseX) + 16 * x + 8 * width) / 16.0f;
    c.screen[1][1] = float(int32_t(c.drawBuffer.baseY) + 16 * y + 8 * height) / 16.0f;
    c.drawInfoCurrent = 0;
}

// In field drawing lines are stored halved and rvgGetViewport doubles them again, so an odd height
// of 225 reads back as 224.
void rvgViewport(int x, int y, int width, int height) {
    if (c.fieldDrawing) {
        y >>= 1;
        height >>= 1;
    }
    rvgViewportStored(x, y, width, height);
}

void rvgGetViewport(int* x, int* y, int* width, int* height) {
    int k = c.fieldDrawing ? 2 : 1;
    if (x) *x = c.viewport[0];
    if (y) *y = c.viewport[1] * k;
    if (width) *width = c.viewport[2];
    if (height) *height = c.viewport[3] * k;
}

// Puts the vertical offset back to the buffer's own, which drops earlier vertical moves by
// rvgShiftOrigin; the horizontal offset and the stored viewport stay.
void rvgFieldMode(int mode) {
    c.fullHeight = 0;
    if (mode == 0) c.fieldDrawing = 0;
    else if (mode >= 1 && mode <= 4) c.fieldDrawing = 1;
    else if (mode == 9) {
        c.fullHeight = 1;
        c.fieldDrawing = 0;
    } else return;
    c.context[GS_XYOFFSET] = (c.context[GS_XYOFFSET] & ~(0xFFFFull << 32)) | uint64_t(c.drawBuffer.baseY) << 32;
    rvgMarkContext(GS_XYOFFSET);
}

void rvgShiftOrigin(float dx, float dy) {
    float stepY = c.fieldDrawing ? 8.0f : 16.0f;
    uint64_t xy = c.context[GS_XYOFFSET];
    int64_t ofx = int64_t(xy & 0xFFFF), ofy = int64_t((xy >> 32) & 0xFFFF);
    if (!g_design.on) {
        ofx += vu_ftoi(dx * 16.0f, 0);
        ofy += vu_ftoi(dy * stepY, 0);
    } else {
        // Rounding the running total and moving by the difference keeps the sum exact. At scale
        // 0.5, five shifts of 0.1 move 1, 1, 0, 1 and 1 sixteenths, 4 in total; rounding each
        // alone would give 5.
        float sx = g_design.shift[0], sy = g_design.shift[1];
        // Whole moves from the accumulated shift, so that repeated small shifts never drift.
        ofx += roundHalfAway((sx + dx) * g_design.scale[0] * 16.0f) - roundHalfAway(sx * g_design.scale[0] * 16.0f);
        ofy += roundHalfAway((sy + dy) * g_design.scale[1] * stepY) - roundHalfAway(sy * g_design.scale[1] * stepY);
        g_design.shift[0] = sx + dx;
        g_design.shift[1] = sy + dy;
    }
    c.context[GS_XYOFFSET] = (xy & ~0x0000FFFF0000FFFFull) | uint64_t(uint16_t(ofx)) | uint64_t(uint16_t(ofy)) << 32;
    rvgMarkContext(GS_XYOFFSET);
}

void rvgDesignSize(float sx, float sy) {
    // Written as a negated test so that NaN also becomes 1, like zero and negative scales.
    if (!(sx > 0.0f)) sx = 1.0f;
    if (!(sy > 0.0f)) sy = 1.0f;
    g_design.on = sx != 1.0f || sy != 1.0f;
    g_design.scale[0] = sx;
    g_design.scale[1] = sy;
    g_design.shift[0] = g_design.shift[1] = 0.0f;
    rvg_record_design(sx, sy);
}

void rvgSetDisplayMode(int interlace, int videoMode, int fieldMode) {
    rvgDisplay.interlace = uint8_t(interlace);
    rvgDisplay.videoMode = uint8_t(videoMode);
    rvgDisplay.fieldMode = uint8_t(fieldMode);
}

void rvgDisplaySize(int width, int height) {
    rvgDisplay.width = uint16_t(width);
    rvgDisplay.height = uint16_t(height);
}

void rvgDisplayRect(int x, int y, int width, int height) {
    rvgDisplay.rect[0] = uint16_t(x);
    rvgDisplay.rect[1] = uint16_t(y);
    rvgDisplay.rect[2] = uint16_t(width);
    rvgDisplay.rect[3] = uint16_t(height);
}

// Passes on the rectangle as it stands now, so rvgDisplayRect has to come first.
void rvgDisplayBuffer(uint32_t address, uint32_t psm, uint32_t width) {
    rvg_present_display(address / 64, psm, width, rvgDisplay.rect[0], rvgDisplay.rect[1], rvgDisplay.rect[2],
                        rvgDisplay.rect[3]);
}

void rvgPresentMode(int mode) {
    if (mode == 0 || mode == 1) rvg_present_mode(mode);
}

void rvgSetDisplayRatio(float ratio) { rvg_window_ratio_set(ratio > 0.0f ? ratio : 0.0f); }
void rvgSetFrameRatio(float ratio, bool span) { rvg_frame_display_set(ratio > 0.0f ? ratio : 0.0f, span ? 1 : 0); }

void rvgScaledTarget(uint32_t address, int width, int height, float scaleX, float scaleY) {
    rvg_record_target_scaled(address / 64, width, height, scaleX, scaleY);
}

void rvgPostAntialias(uint32_t address, int width, int height) { rvg_record_post_aa(address / 64, width, height); }

void rvgReadback(uint32_t address, uint32_t psm, uint32_t width, int x, int y, int w, int h, void* destination) {
    rvg_record_readback((address >> 6) & 0x3FFF, (width >> 6) & 0x3F, psm & 0x3F, x, y, w, h, destination, nullptr,
                        rvg_game_ref(destination), 0);
}

void rvgModelChanged(const void* modelSet) { rvg_model_set_changed(modelSet); }
