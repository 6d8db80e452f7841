/*
 * Prepares the tables for two whole-picture effects, uploads them to graphics memory and records
 * the renderer's commands. Colour correction and the split share one order: upload the tables,
 * record the command, then mark the registers concerned. The cut fade is built on the split:
 * rvgCapturePlanes allocates the table page and fills the planes, and rvgDrawCapturedPlanes draws
 * nothing until that page exists.
 */
#include "game/gl/screen_effects.h"

#include <algorithm>
#include <cstring>

#include "engine/rvg/record/rvg_record.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_texture.h"
#include "game/gl/screen_buffers.h"

namespace {

constexpr uint64_t kPfxAddressData = 0xE;
constexpr uint64_t kPfxBitbltbuf = 0x50, kPfxTrxpos = 0x51, kPfxTrxreg = 0x52, kPfxTrxdir = 0x53;
constexpr uint32_t kPfxCt32 = 0x00, kPfxCt24 = 0x01, kPfxT8 = 0x13, kPfxT8H = 0x1B;
// Where the split puts its identity table and index image past its base.
constexpr uint32_t kSplitIdentity = 6144;

// Rewritten by each pfxBuildToneTable, so a pointer from pfxToneTable shows the latest table, not
// a snapshot.
uint8_t g_pfxTone[768];

// The synthesiser's CLUT order for 8-bit textures: bits 3 and 4 of the index exchanged.
uint32_t pfxClutOrder(uint32_t i) { return (i & ~0x18u) | (i & 0x08u) << 1 | (i & 0x10u) >> 1; }

// A 16 x 16 image transfer of `bytes` (PSMCT24 or PSMCT32) to `address` in the frame's packet
// buffer: four A+D registers, then the image.
void pfxTransfer16x16(uint32_t address, uint32_t psm, const uint8_t* bytes, uint32_t size) {
    rvgFlushState();
    const uint32_t quadwords = size / 16;
    // Six units go to the first tag, the four registers and the image tag. A 768-byte image adds
    // 48, making 54. The size must be a multiple of 16, since the division drops a remainder that
    // the copy would still write.
    auto* unit = static_cast<uint64_t*>(rvgGifPacket(6 + quadwords));
    if (!unit) return;
    unit[0] = 4 | 1ull << 60;  // PACKED, 4 loops of one A+D register
    unit[1] = kPfxAddressData;
    // Words to 64-word blocks: address 2048 becomes block 32.
    const uint64_t dbp = (address / 64) & 0x3FFF;
    const uint64_t writes[4][2] = {{dbp << 32 | 1ull << 48 | uint64_t(psm) << 56, kPfxBitbltbuf},
                                   {0, kPfxTrxpos},
                                   {16 | 16ull << 32, kPfxTrxreg},
                                   {0, kPfxTrxdir}};
    for (int i = 0; i < 4; ++i) {
        unit[2 + 2 * i] = writes[i][0];
        unit[3 + 2 * i] = writes[i][1];
    }
    unit[10] = quadwords | 1ull << 15 | 2ull << 58;  // IMAGE, end of packet
    unit[11] = 0;
    std::memcpy(unit + 12, bytes, size);
}

float pfxClamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

}  // namespace

const uint8_t* pfxToneTable() { return g_pfxTone; }

void pfxToneLevels(float red, float green, float blue, float black, float white, uint8_t out[768]) {
    // Doubling makes 0.5 the neutral setting: k = 1 cancels the squared term below and leaves v =
    // h. At h = 0.5, parameter 1 gives 0.75 (byte 191) and parameter 0 gives 0.25 (byte 63).
    const float k[3] = {2.0f * pfxClamp01(red), 2.0f * pfxClamp01(green), 2.0f * pfxClamp01(blue)};
    // Equal black and white points would divide by zero; a zero slope makes the whole table 0
    // instead.
    const float s = white != black ? 1.0f / (white - black) : 0.0f;
    for (int x = 0; x < 256; ++x) {
        // Level 0 keeps its value below the black point unclamped.
        const float h = x == 0 ? -black * s : pfxClamp01((float(x) / 255.0f - black) * s);
        for (int c = 0; c < 3; ++c) {
            const float v = (h * k[c] + h * h * (1.0f - k[c])) * 255.0f;
            // Level 0 arrives here unclamped, so this clamp is what keeps it within a byte.
            out[3 * x + c] = uint8_t(std::min(std::max(v, 0.0f), 255.0f));
        }
    }
}

// Mixes each input's own channel with its luminance weight. At saturation 0.5 both o and r are 64,
// so the red row is 83, 19, 19, packed as 0x131353. At 1 only the diagonal of 128 remains; above 1
// the grey share stays 0 and the diagonal grows, up to 255.
void pfxSaturationMatrix(float saturation, uint32_t rows[3]) {
    const float o = std::min(saturation * 128.0f, 255.0f);
    const float r = std::max(128.0f - o, 0.0f);
    const float weights[3] = {0.3f, 0.59f, 0.11f};
    for (int input = 0; input < 3; ++input) {
        rows[input] = 0;
        for (int output = 0; output < 3; ++output) {
            const float v = weights[input] * r + (input == output ? o : 0.0f);
            rows[input] |= uint32_t(std::min(v, 255.0f)) << (8 * output);
        }
    }
}

void pfxBuildToneTable(uint32_t address, float red, float green, float blue, float black, float white) {
    pfxToneLevels(red, green, blue, black, white, g_pfxTone);
    uint8_t image[768];
    // The reordering is its own inverse: image entry 8 takes level 16 and entry 16 takes level 8.
    // g_pfxTone itself stays in level order.
    for (uint32_t i = 0; i < 256; ++i) std::memcpy(image + 3 * i, g_pfxTone + 3 * pfxClutOrder(i), 3);
    pfxTransfer16x16(address, kPfxCt24, image, sizeof image);
}

void pfxBuildIdentityTable(uint32_t address) {
    uint8_t image[1024];
    // All four bytes of an entry hold its index, so a lookup returns the same value in every
    // channel and a colour mask can choose where it lands.
    for (uint32_t i = 0; i < 256; ++i) std::memset(image + 4 * i, int(pfxClutOrder(i)), 4);
    pfxTransfer16x16(address, kPfxCt32, image, sizeof image);
}

void pfxUploadIndexImage(uint32_t address) {
    // The order of an 8-bit block of graphics memory, each row group of 32 values.
    static const uint8_t kGroup[32] = {0,  1,  2,  3,  4,  5,  6,  7,  16, 17, 18, 19, 20, 21, 22, 23,
                                       12, 13, 14, 15, 8,  9,  10, 11, 28, 29, 30, 31, 24, 25, 26, 27};
    // Kept in the frame's packet buffer: the upload reads it when the frame is executed.
    auto* image = static_cast<uint8_t*>(gfx_alloc_tail(16));
    if (!image) return;
    // Each group repeats the same order 32 higher: for r = 1 and i = 8 the value is 32 + 16 = 48.
    for (int r = 0; r < 8; ++r)
        for (int i = 0; i < 32; ++i) image[32 * r + i] = uint8_t(32 * r + kGroup[i]);
    rvgTexUpload(address, kPfxT8, 64, 0, 0, 8, 32, image);
}

void pfxColourCorrect(float red, float green, float blue, float black, float white, float saturation,
                      uint32_t base) {
    // The tone table's 256 words end exactly where the index image begins, at base + 2304.
    pfxBuildToneTable(base + 2048, red, green, blue, black, white);
    pfxUploadIndexImage(base + 2304);
    uint32_t rows[3];
    pfxSaturationMatrix(saturation, rows);
    const RvgBuffer& b = rvgContext.drawBuffer;
    // The source is whatever texture is current, its block taken from the low 14 bits of TEX0, so
    // the caller must set that texture first.
    rvg_record_pfx_colour(uint32_t(rvgContext.context[GS_TEX0] & 0x3FFF), b.block, b.bufferWidth, b.width, b.height,
                          rows, g_pfxTone);
    for (int slot : {GS_FRAME, GS_XYOFFSET, GS_ZBUF, GS_SCISSOR, GS_ALPHA, GS_TEST, GS_CLAMP, GS_TEX2, GS_TEX1, GS_TEX0})
        rvgMarkContext(slot);
    for (int slot : {GS_COLCLAMP, GS_PABE, GS_PRMODECONT}) rvgMarkGeneral(slot);
}

void pfxSplit(uint32_t plane0, uint32_t plane1, uint32_t plane2, int32_t width, int32_t height, uint32_t base) {
    // This offset must equal kSplitIdentity, which rvgCapturePlanes subtracts to place the table.
    pfxBuildIdentityTable(base + 6144);
    pfxUploadIndexImage(base + 6400);
    // Planes are given in words and recorded in blocks, so each must start on a multiple of 64; a
    // remainder would be dropped.
    rvg_record_pfx_split(uint32_t(rvgContext.context[GS_TEX0] & 0x3FFF), plane0 / 64, plane1 / 64, plane2 / 64, width,
                         height);
    for (int slot : {GS_FRAME, GS_XYOFFSET, GS_FBA, GS_ZBUF, GS_SCISSOR, GS_TEST, GS_CLAMP, GS_TEX2, GS_TEX1, GS_TEX0})
        rvgMarkContext(slot);
    for (int slot : {GS_PABE, GS_PRMODECONT}) rvgMarkGeneral(slot);
}

void rvgCapturePlanes(const uint32_t planes[3], int width, int height, const FrameBuffer& frame) {
    ScreenBuffers& screen = screenBuffers();
    if (screen.captureTables < 0) screen.captureTables = screen.allocator.allocate(kVramPageWords, nullptr, "capture tables");
    // When the allocation gives a negative address the capture is skipped, and the next call tries
    // again.
    if (screen.captureTables < 0 || frame.address < 0) return;
    // The split reads the frame as the current texture.
    rvgTexImage(0, uint32_t(frame.address), frame.psm, uint32_t(frame.width));
    // Taking the offset off first puts the identity table at the very start of the page and the
    // index image 256 words after it. Unsigned wrap is harmless, as pfxSplit adds the offset back.
    pfxSplit(planes[0], planes[1], planes[2], width, height, uint32_t(screen.captureTables) - kSplitIdentity);
}

void rvgDrawCapturedPlanes(const uint32_t planes[3], int width, int height, float alpha, const PlaneRect& r) {
    const int32_t tables = screenBuffers().captureTables;
    if (tables < 0 || width <= 0 || height <= 0) return;
    rvgBlendFunc(100, alpha);
    for (int i = 0; i < 3; ++i) {
        rvgTexFlush();
        // The buffer width is rounded up to a multiple of 64: 100 becomes 128 and 640 stays.
        rvgTexImage(0, planes[i], kPfxT8H, uint32_t((width + 63) & ~63));
        rvgTexSize(width, height);
        rvgClutBuffer(uint32_t(tables), int(kPfxCt32));
        // The identity table loaded as the CLUT (through TEX2).
        rvgTex2Format(1);
        rvgTexParameter(4, 1);
        rvgTexParameter(5, 1);
        rvgTexParameter(2, 0);
        rvgTexParameter(3, 0);
        rvgTexFunction(1);
        // Set bits are the ones written: 0xFF, 0xFF00, then 0xFF0000, so each pass touches one
        // channel and the three together rebuild the colour.
        rvgColorMaskBits(0xFFu << (8 * i));
        rvgDrawTexRect(r.x0, r.y0, r.x1, r.y1, r.u0, r.v0, r.u1, r.v1);
    }
    // Opens all channels again for later draws; the blend, texture and table settings stay as the
    // last pass left them.
    rvgColorMaskBits(0xFFFFFFFFu);
}
