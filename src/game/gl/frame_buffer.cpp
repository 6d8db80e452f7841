/*
 * Turns blocks of graphics memory, known by word address and format, into draw targets, displayed
 * pictures, textures and copies by issuing rvg calls. A block comes from the shared allocator
 * through allocate, or is borrowed through assign or setAddress; ownsVram tells the two apart and
 * decides whether the destructor gives it back. The copies bind the source as a texture, aim
 * drawing at this buffer, override some of the state that set, and draw one stretched rectangle
 * between a push and a pop of state.
 */
#include "game/gl/frame_buffer.h"

#include "engine/gs/gl_bytes.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/gl_texture.h"
#include "game/gl/screen_buffers.h"
#include "game/gl/vram.h"
#include "kernel/game_heap.h"

namespace {

constexpr uint32_t kPushedGroups = 0x887;
// A copy modulates each texel by the vertex colour, 0x80 standing for 1: the texels as they are.
constexpr uint32_t kCopyColour = 0x80808080u;

}  // namespace

FrameBuffer::~FrameBuffer() {
    if (ownsVram) vramAllocator().release(address);
}

// Forgets the block without giving it back, so an owned one needs releaseVram first. Format, size
// and the viewport's numbers stay.
void FrameBuffer::reset() {
    address = -1;
    fieldMode = 0;
    scanMask = 0;
    drawn = ownsVram = hasViewport = halfHeight = false;
}

void FrameBuffer::create(uint32_t format, int w, int h, const char* name) {
    psm = format;
    width = w;
    height = h;
    fieldMode = 0;
    scanMask = 0;
    hasViewport = halfHeight = false;
    allocate(name);
}

void FrameBuffer::createLike(const FrameBuffer& other, uint32_t format, const char* name) {
    assign(other);
    // Set after assign, which has just copied the other buffer's format.
    psm = format;
    drawn = false;
    allocate(name);
}

void FrameBuffer::allocate(const char* name) {
    // Memory it already holds is given back first: taken again over it, that block was lost.
    if (ownsVram) vramAllocator().release(address);
    int32_t words = vram_words_for(psm, width, height);
    // A size that comes to no words asks the allocator for nothing and leaves the address at -1.
    address = words > 0 ? vramAllocator().allocate(uint32_t(words), nullptr, name) : -1;
    drawn = false;
    ownsVram = true;
}

void FrameBuffer::releaseVram() {
    if (ownsVram) vramAllocator().release(address);
    address = -1;
    ownsVram = false;
}

void FrameBuffer::assign(const FrameBuffer& o) {
    address = o.address;
    psm = o.psm;
    width = o.width;
    height = o.height;
    fieldMode = o.fieldMode;
    scanMask = o.scanMask;
    for (int i = 0; i < 4; ++i) viewport[i] = o.viewport[i];
    drawn = o.drawn;
    hasViewport = o.hasViewport;
    halfHeight = o.halfHeight;
    ownsVram = false;
}

void FrameBuffer::setAddress(int32_t a) {
    address = a;
    ownsVram = false;
}

// Mode 2, for example, marks the buffer half height; 0 and 9 clear the mark.
void FrameBuffer::setFieldMode(int mode) {
    fieldMode = mode;
    halfHeight = mode != 0 && mode != 9;
}

void FrameBuffer::setViewport(int x, int y, int w, int h) {
    viewport[0] = x;
    viewport[1] = y;
    viewport[2] = w;
    viewport[3] = h;
    hasViewport = true;
}

// A viewport's height is taken as it stands; without one, a half-height buffer of 224 lines
// answers 448.
int FrameBuffer::drawHeight() const {
    if (hasViewport) return viewport[3];
    return halfHeight ? 2 * height : height;
}

void FrameBuffer::drawInto() const {
    rvgDrawBuffer(uint32_t(address), psm, width, height);
    rvgFieldMode(fieldMode);
    rvgScanMask(scanMask);
    if (hasViewport) rvgViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

void FrameBuffer::setAsSource() const { rvgBlendBuffer(uint32_t(address), psm, width, height); }

void FrameBuffer::show() const {
    // Drawing through drawInto doesn't set this flag; the caller has to, or the buffer is not
    // shown.
    if (!drawn) {
        rvgPresentMode(0);
        return;
    }
    if (hasViewport) rvgDisplayRect(viewport[0], viewport[1], viewport[2], viewport[3]);
    else rvgDisplayRect(0, 0, width, height);
    rvgDisplayBuffer(uint32_t(address), psm, uint32_t(width));
}

void FrameBuffer::bindAsTexture() const {
    rvgFlushState();
    rvgTexFlush();
    // The row length is rounded up to a multiple of 64: 640 stays 640, 500 becomes 512. The clamp
    // regions below end at the true width and height, which keeps the padding out of the picture.
    rvgTexImage(0, uint32_t(address), psm, uint32_t((width + 63) & ~63));
    rvgTexSize(width, height);
    rvgTexClampRegion(0, 0, width - 1);
    rvgTexClampRegion(1, 0, height - 1);
    rvgTexParameter(4, 1);
    rvgTexParameter(5, 1);
    rvgTexParameter(1, 0);
    rvgTexParameter(7, 0);
}

// Puts the same image, size and clamping into a record, leaving the current texture state alone.
void FrameBuffer::describeTexture(RvgTexRecord* r) const {
    rvgTexRecordInit(r);
    rvgTexRecordImage(r, 0, uint32_t(address), psm, uint32_t((width + 63) & ~63));
    rvgTexRecordSize(r, width, height);
    rvgTexRecordClampRegion(r, 0, 0, width - 1);
    rvgTexRecordClampRegion(r, 1, 0, height - 1);
    rvgTexRecordParameter(r, 4, 1);
    rvgTexRecordParameter(r, 5, 1);
}

void FrameBuffer::copyFrom(const FrameBuffer& source, int magnification, int minification) const {
    rvgPushAttrib(kPushedGroups);
    source.bindAsTexture();
    drawInto();
    // Must follow drawInto, which has just set the buffer's own field mode.
    rvgFieldMode(0);
    rvgTexParameter(3, magnification);
    rvgTexParameter(2, minification);
    rvgDisable(4);
    rvgDisable(6);
    rvgDisable(5);
    rvgColor(kCopyColour);
    rvgDrawTexRectStrips(0, 0, float(width), float(height), 0, 0, float(source.width), float(source.height));
    rvgPopAttrib();
}

// The last two arguments are ignored. Unlike copyFrom, this also clears the scan mask and fills
// the viewport's size where there is one.
void FrameBuffer::copyViewportFrom(const FrameBuffer& source, float, int) const {
    rvgPushAttrib(kPushedGroups);
    source.bindAsTexture();
    drawInto();
    rvgFieldMode(0);
    rvgScanMask(0);
    rvgDisable(3);
    rvgDisable(4);
    rvgDisable(8);
    rvgDepthMask(0);
    rvgColor(kCopyColour);
    rvgTexParameter(3, 1);
    rvgTexParameter(2, 1);
    rvgTexFunction(0);
    rvgDisable(6);
    int w = hasViewport ? viewport[2] : width;
    // With a viewport of 448 lines, a half-height buffer is filled over 224. Without one, height
    // already counts the stored lines and isn't halved.
    int h = hasViewport ? (halfHeight ? viewport[3] / 2 : viewport[3]) : height;
    rvgDrawTexRectStrips(0, 0, float(w), float(h), 0, 0, float(source.width), float(source.height));
    rvgPopAttrib();
}

// The pixels are read in the caller's format, not psm, and the destination must have room for the
// full width by height.
void FrameBuffer::readBack(void* destination, uint32_t format) const {
    vramAllocator().collect();
    rvgReadback(uint32_t(address), format, uint32_t(width), 0, 0, width, height, destination);
}

// '0' is 0x30, so this keeps the low digit and forces the Z range: 0x31 and 0x3A stay as they are,
// while 0x01 would become 0x31.
void DepthBuffer::apply() const { rvgDepthBuffer(uint32_t(address), int('0' + (psm & 0xF))); }

VramTexture::~VramTexture() { release(); }

// Whatever was held before is gone even when this fails; then the address is negative and the size
// 0.
int32_t VramTexture::allocate(uint32_t words) {
    release();
    address = vramAllocator().allocate(words);
    size = address >= 0 ? int32_t(words) : 0;
    return address;
}

void VramTexture::loadSet(void* set) {
    release();
    if (!set) return;
    const uint8_t* p = static_cast<const uint8_t*>(set);
    // A stored value of 10 asks for 640 words.
    const uint32_t words = uint32_t(gl_bytes::get16(p, 18)) * 64;  // the set's size in 64-word blocks
    if (allocate(words) < 0) {
        tex1_set_no_vram(set, 1);
    } else {
        // Clears the mark an earlier failed load may have left on the set.
        tex1_set_no_vram(set, 0);
        texture_set_rebase(set, uint32_t(address));
        if (rvgFrameOpen()) vramAllocator().recordSetUpload(set);
        else rvgTex1UploadNow(set);
    }
    // Taken even when no room was found. The records stay the set's own, as ownsRecords is false
    // after release, so the set must outlive their use here.
    records = texture_set_record_in(set, 0);
    count = texture_set_count(set);
}

// Can be called again without harm: the address and records it tests are cleared at the end. The
// embedded record is left as it was.
void VramTexture::release() {
    if (address >= 0) vramAllocator().release(address);
    if (ownsRecords && records) gameHeapFree(const_cast<RvgTexRecord*>(records));
    ownsRecords = false;
    size = 0;
    records = nullptr;
    count = 0;
    address = -1;
}
