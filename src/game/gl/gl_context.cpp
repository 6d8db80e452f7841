/*
 * Holds the library's one global context and the calls that change it. Setters edit bit fields of
 * the shadow words in c.context and c.general, or plain fields such as colours and culling that
 * draws read directly. rvgFlushDirty turns pending marks into one recorded command, limited to the
 * registers the allowed mask lets through. Some setters also refresh derived values, such as the
 * draw mode, depth transform and fog terms, so changing their inputs directly leaves those stale.
 * The attribute stack packs chosen groups of this state into bytes inside the context and restores
 * them in reverse order.
 */
#include "game/gl/gl_context.h"

#include <cstdarg>
#include <cstring>

#include "base/log/log.h"
#include "base/stdlib/game_printf.h"
#include "game/gl/gl_context_ref.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_state.h"

RvgContext rvgContext;
VuContext rvgVu;
// While the last value is zero, rvgRecomputeDrawMode ignores the scale and never treats the world
// as mirrored.
RvgWorldScale rvgWorld = {{1.0f, 1.0f, 1.0f}, 0.0f};

namespace {

// Replaces width bits from shift upwards and keeps the rest; field bits beyond the width are
// dropped, so shift 17 with width 2 touches only 0x60000. Width 64 has its own case because
// shifting a 64-bit value by 64 is undefined.
uint64_t setBits(uint64_t value, int shift, int width, uint64_t field) {
    uint64_t mask = (width == 64 ? ~0ull : ((1ull << width) - 1)) << shift;
    return (value & ~mask) | ((field << shift) & mask);
}

uint32_t clampByte(float v) {
    // Written as a negated comparison so that NaN also gives 0; converting NaN or an out-of-range
    // float to an integer is undefined.
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return uint32_t(v);
}

// Switching the test off leaves the enable bit 16 set, selects function 1, which lets every pixel
// pass, and blocks depth writes through bit 32. Switching it on brings back the write flag and
// function that rvgDepthMask and rvgDepthFunc kept in the meantime.
void depthTest(bool on) {
    c.depthTestOn = on;
    c.context[GS_ZBUF] = setBits(c.context[GS_ZBUF], 32, 1, on ? c.depthWritesOff : 1);
    c.context[GS_TEST] = setBits(c.context[GS_TEST], 16, 1, 1);
    c.context[GS_TEST] = setBits(c.context[GS_TEST], 17, 2, on ? c.depthFunction & 3 : 1);
    rvgMarkContext(GS_ZBUF);
    rvgMarkContext(GS_TEST);
}

// Capability n's switch: register bits, flags and the effects that follow a change.
void capability(int n, bool on) {
    switch (n) {
    case 1:
        // The lock is the inverse of the switch. The path mask is touched only inside an open
        // frame.
        c.uploadLocked = !on;
        if (c.frameOpen) rvgPathMask(on ? 0 : 1);
        break;
    case 2: c.primAttributes = on ? (c.primAttributes | 0x10) : (c.primAttributes & ~0x10); break;
    case 3: c.context[GS_TEST] = setBits(c.context[GS_TEST], 14, 1, on); rvgMarkContext(GS_TEST); break;
    case 4: c.context[GS_TEST] = setBits(c.context[GS_TEST], 0, 1, on); rvgMarkContext(GS_TEST); break;
    case 5: depthTest(on); break;
    case 6: c.primAttributes = on ? (c.primAttributes | 0x40) : (c.primAttributes & ~0x40); break;
    case 7: c.general[GS_DTHE] = setBits(c.general[GS_DTHE], 0, 1, on); rvgMarkGeneral(GS_DTHE); break;
    case 8: c.primAttributes = on ? (c.primAttributes | 0x20) : (c.primAttributes & ~0x20); break;
    case 9: c.primAttributes = on ? (c.primAttributes | 0x80) : (c.primAttributes & ~0x80); break;
    case 10: c.texCoordCallback = on; break;
    case 11: c.colourCallback = on; break;
    case 12: c.general[GS_COLCLAMP] = setBits(c.general[GS_COLCLAMP], 0, 1, on); rvgMarkGeneral(GS_COLCLAMP); break;
    case 13: c.colourMaterial = on; break;
    case 14: c.cap14 = on; break;
    // Culling and capability 17 are both inputs of the draw mode, so each recomputes it at once.
    case 15: c.culling = on; rvgRecomputeDrawMode(); break;
    case 16: c.cap16 = on; break;
    case 17: c.cap17 = on; rvgRecomputeDrawMode(); break;
    // The flag makes the next matrixAndInfo rebuild the matrices, which is when the new setting
    // can take effect.
    case 18: c.modelScaleOn = on; c.matricesChanged = 1; break;
    case 19: c.cap19 = on; break;
    case 20: c.cap20 = on; break;
    // This switch is a bit in the same word as the lighting change flags, so code that clears
    // those flags must not clear 0x80 with them.
    case 100: c.lightingChanges = on ? (c.lightingChanges | 0x80) : (c.lightingChanges & ~0x80u); break;
    default:
        // Numbers 101 to 108 map to light slots 0 to 7; other unknown numbers are ignored.
        if (n >= 101 && n <= 108) {
            c.lightEnabled[n - 101] = on;
            c.lightingChanges |= 0x01;
        }
        break;
    }
}

// Maps red, green and blue from 0..255 to 0..128 and keeps alpha as it is: 255 * 129 / 256 gives
// 128, and 128 gives 64.
uint32_t consoleColour(uint32_t packed) {
    uint32_t out = packed & 0xFF000000u;
    for (int i = 0; i < 3; ++i) out |= (((packed >> (8 * i)) & 0xFF) * 129 / 256) << (8 * i);
    return out;
}

// The attribute stack's group sizes in bytes, in push order.
struct Group {
    uint32_t flag, bytes;
};
// Each size must equal the sum of the put calls in rvgPushAttrib and the take in rvgPopAttrib.
// Group 0x01 is 8 + 8 + 1 + 1 plus an RvgBuffer, so that struct must stay 20 bytes long, as group
// 0x04 (20 + 4) also expects.
const Group kGroups[] = {{0x40, 16}, {0x800, 8}, {0x80, 24}, {0x02, 14}, {0x01, 38}, {0x04, 24}};

uint32_t groupBytes(uint32_t flags) {
    // The 4 bytes are the flags word that closes every push. Flags 0x42 therefore need 4 + 16 + 14
    // = 34 bytes.
    uint32_t n = 4;
    for (const Group& g : kGroups)
        if (flags & g.flag) n += g.bytes;
    return n;
}

class StackWriter {
public:
    explicit StackWriter(uint8_t* at) : p_(at) {}
    template <class T> void put(const T& v) {
        // Copied bytewise because groups of 14 or 38 bytes leave later values unaligned. There is
        // no bounds check here: rvgPushAttrib checks the whole size first.
        std::memcpy(p_, &v, sizeof v);
        p_ += sizeof v;
    }
    uint8_t* end() const { return p_; }

private:
    uint8_t* p_;
};

// Reads groups back from the top downwards: each group is read from its start.
class StackReader {
public:
    explicit StackReader(const uint8_t* at) : p_(at) {}
    // Steps down over one group and sets the read position to its start; get then moves upwards
    // without changing p_. Groups must be taken in the reverse of the push order.
    void take(uint32_t bytes) { p_ -= bytes; q_ = p_; }
    template <class T> void get(T* v) {
        std::memcpy(v, q_, sizeof *v);
        q_ += sizeof *v;
    }

private:
    const uint8_t* p_;
    const uint8_t* q_ = nullptr;
};

}  // namespace

void rvgFaultOnce(const char* key, const char* format, ...) {
    if (!log_once("gl", key)) return;
    va_list args;
    va_start(args, format);
    gameVprintf(format, args);
    va_end(args);
}

// Must run after a change to the front face, culled face, culling, capability 17 or the world
// scale. A negative product of the three scales reverses the winding and so swaps the +10 and +20
// variants. With base 830, front face 0 and culled face 2 the result is 850, or 840 when mirrored.
void rvgRecomputeDrawMode() {
    int base = c.cap17 ? 830 : 800;
    bool mirrored = rvgWorld.set != 0.0f && rvgWorld.scale[0] * rvgWorld.scale[1] * rvgWorld.scale[2] < 0.0f;
    bool flip = (c.frontFace == 0) != mirrored;
    if (!c.culling) {
        c.drawMode = base;
        return;
    }
    switch (c.culledFace) {
    case 1: c.drawMode = base + (flip ? 10 : 20); break;
    case 2: c.drawMode = base + (flip ? 20 : 10); break;
    // Mode 0 means that both faces are culled; the strip, batch and triangle calls test for it and
    // draw nothing.
    case 3: c.drawMode = 0; break;
    default: c.drawMode = base; break;
    }
}

void rvgContextReset() {
    uint32_t top = c.attribTop;
    std::memset(&c, 0, sizeof c);
    c.attribTop = top;
    c.general[GS_COLCLAMP] = 1;
    c.general[GS_PRMODECONT] = 1;
    c.general[GS_TEXA] = uint64_t(128) << 32;
    c.depthNear = 0.0f;
    c.depthFar = 1.0f;
    // The low 13 context bits pass the allowed mask below, so the first flush records them; the
    // marks in the upper half stay pending while that mask excludes them.
    c.dirty = {0x1FFF1FFF, 0x3FF};
    c.allowed = {0x1FFF, 0x3FF};
    c.primAttributes = 0x08;
    c.colour = 0xFFFFFFFF;
    c.consoleColour = 0x80808080;
    c.frontFace = 0;
    c.culledFace = 2;
    c.cap17 = 1;
    c.culling = 0;
    // Agrees with what rvgRecomputeDrawMode would give for the values just set: capability 17 on,
    // culling off.
    c.drawMode = 830;
    c.lightingProgram = 78;
    rvgResetTextureState();
    rvgResetMatrices();
}

// Clears only the marks it records; registers that are dirty but not allowed stay pending for a
// later flush. Returns the newest hash of the current list, or 0 when nothing was recorded or the
// list has no hashes.
uint64_t rvgFlushDirty() {
    uint32_t cm = c.dirty.context & c.allowed.context;
    uint32_t gm = c.dirty.general & c.allowed.general;
    if ((cm | gm) == 0) return 0;
    c.dirty.context &= ~cm;
    c.dirty.general &= ~gm;
    rvg_record_regs(cm, gm, c.context, c.general);
    return rvg_current_list()->hashes.empty() ? 0 : rvg_current_list()->hashes.back();
}

uint64_t rvgFlushState() {
    if (!c.frameOpen) {
        // Outside a frame the marks are dropped, not postponed. The shadow values remain, but a
        // register must be marked again before a later flush records it.
        c.dirty = {0, 0};
        return 0;
    }
    return rvgFlushDirty();
}

void rvgEnable(int n) { capability(n, true); }
void rvgDisable(int n) { capability(n, false); }

// The function goes to bits 1..3 and the reference to bits 4..11, scaled so that 1.0 is 128: a
// reference of 0.5 is stored as 64.
void rvgAlphaFunc(int func, float ref) {
    c.context[GS_TEST] = setBits(c.context[GS_TEST], 1, 3, uint32_t(func) & 7);
    c.context[GS_TEST] = setBits(c.context[GS_TEST], 4, 8, clampByte(ref * 128.0f));
    rvgMarkContext(GS_TEST);
}

void rvgAlphaFunci(int func, int ref) {
    c.context[GS_TEST] = setBits(c.context[GS_TEST], 1, 3, uint32_t(func) & 7);
    // The integer reference is neither scaled nor clamped; its low byte is taken, so 256 becomes
    // 0.
    c.context[GS_TEST] = setBits(c.context[GS_TEST], 4, 8, uint32_t(ref) & 0xFF);
    rvgMarkContext(GS_TEST);
}

void rvgAlphaFail(int mode) {
    c.context[GS_TEST] = setBits(c.context[GS_TEST], 12, 2, uint32_t(mode) & 3);
    rvgMarkContext(GS_TEST);
}

// Mode 5 sets bit 15 and mode 2 clears it; other modes leave it unchanged but still mark the
// register.
void rvgDestAlphaMode(int mode) {
    if (mode == 5) c.context[GS_TEST] = setBits(c.context[GS_TEST], 15, 1, 1);
    if (mode == 2) c.context[GS_TEST] = setBits(c.context[GS_TEST], 15, 1, 0);
    rvgMarkContext(GS_TEST);
}

void rvgBlendFunc(uint32_t selector, float fix) { rvgBlendFunci(selector, int(clampByte(fix * 128.0f))); }

void rvgBlendFunci(uint32_t selector, int fix) {
    // Rewrites the whole register. The cast to a byte comes before the shift so that a negative
    // fix cannot spill into higher bits.
    c.context[GS_ALPHA] = uint64_t(uint8_t(fix)) << 32 | selector;
    rvgMarkContext(GS_ALPHA);
}

void rvgDepthFunc(int index) {
    // The last two codes are swapped: index 2 selects code 3 and index 3 selects code 2.
    static const uint8_t kCodes[4] = {0, 1, 3, 2};
    // An index outside the table would read past it on the console: keep the current code.
    if (index < 0 || index > 3) {
        rvgFaultOnce("depth-func", "PC: rvgDepthFunc: index %d is not 0..3: ignored\n", index);
        return;
    }
    // Kept even while the test is off, when the register must go on holding function 1; depthTest
    // applies it later.
    c.depthFunction = kCodes[index];
    if (c.depthTestOn) {
        c.context[GS_TEST] = setBits(c.context[GS_TEST], 17, 2, c.depthFunction & 3);
        rvgMarkContext(GS_TEST);
    }
}

void rvgDepthMask(int flag) {
    // As with the function, the register changes only while the test is on, because with the test
    // off bit 32 must stay set.
    c.depthWritesOff = flag == 0;
    if (c.depthTestOn) {
        c.context[GS_ZBUF] = setBits(c.context[GS_ZBUF], 32, 1, c.depthWritesOff);
        rvgMarkContext(GS_ZBUF);
    }
}

// The format is a character whose low four bits go into the register: '2' gives 2 and ':' gives
// 10. An unlisted format keeps the previous maximum. The address is stored in steps of 2048, so
// 0x46000 becomes 140.
void rvgDepthBuffer(uint32_t address, int format) {
    switch (format) {
    case '0': c.depthMaximum = 4294836224.0f; break;
    case '1': c.depthMaximum = 16776191.0f; break;
    case '2':
    case ':': c.depthMaximum = 65531.0f; break;
    default: break;
    }
    c.context[GS_ZBUF] = setBits(c.context[GS_ZBUF], 0, 9, (address >> 11) & 0x1FF);
    c.context[GS_ZBUF] = setBits(c.context[GS_ZBUF], 24, 4, uint32_t(format) & 0xF);
    rvgMarkContext(GS_ZBUF);
    // The depth shares its word with the fog byte, so it is limited to 24 bits: the maximum of '0'
    // becomes 0xFFFFFF, that of '2' 0xFFFB.
    uint32_t nearest = c.depthMaximum >= 16777215.0f ? 0xFFFFFFu : uint32_t(c.depthMaximum);
    c.screenDepth = 0xFF000000u | nearest;
    rvgDepthTransform();
}

void rvgDepthOffset(float offset) {
    c.depthOffset = offset;
    rvgDepthTransform();
}

void rvgColorMask(int r, int g, int b, int a) {
    uint32_t mask = 0;
    const int channels[4] = {r, g, b, a};
    for (int i = 0; i < 4; ++i)
        if (channels[i] & 0xFF) mask |= 0xFFu << (8 * i);
    rvgColorMaskBits(mask);
}

void rvgColorMaskBits(uint32_t mask) {
    // The mask is inverted because a set bit in the register protects that bit of the frame. Red,
    // green and blue without alpha give 0x00FFFFFF, stored as 0xFF000000.
    c.context[GS_FRAME] = setBits(c.context[GS_FRAME], 32, 32, ~mask);
    rvgMarkContext(GS_FRAME);
}

void rvgCullFace(int face) {
    c.culledFace = face;
    rvgRecomputeDrawMode();
}

int rvgGetCullFace() { return c.culledFace; }

// The stored edges are inclusive: x 0 and width 640 give 0..639. When drawing fields, y and height
// are halved first, so 448 lines become rows 0..223.
void rvgScissor(int x, int y, int width, int height) {
    uint32_t y16 = uint16_t(y), h16 = uint16_t(height);
    if (c.fieldDrawing) {
        y16 >>= 1;
        h16 >>= 1;
    }
    uint64_t s = uint64_t(uint32_t(x) & 0x7FF) | uint64_t(uint32_t(x + width - 1) & 0x7FF) << 16 |
                 uint64_t(y16 & 0x7FF) << 32 | uint64_t((y16 + h16 - 1) & 0x7FF) << 48;
    c.context[GS_SCISSOR] = s;
    rvgMarkContext(GS_SCISSOR);
}

// Moves only the top edge, by a fraction of the current height: with rows 0..223 and 0.25, the top
// goes from 0 to 56. Repeated calls add up, since each starts from the stored rectangle.
void rvgScissorShiftTop(float fraction) {
    uint64_t s = c.context[GS_SCISSOR];
    int32_t y0 = int32_t((s >> 32) & 0x7FF), y1 = int32_t((s >> 48) & 0x7FF);
    int32_t shift = vu_ftoi(float(y1 - y0 + 1) * fraction, 0);
    c.context[GS_SCISSOR] = setBits(s, 32, 11, uint32_t(y0 + shift) & 0x7FF);
    rvgMarkContext(GS_SCISSOR);
}

uint32_t rvgGetFogColor() { return uint32_t(c.general[GS_FOGCOL] & 0xFFFFFF); }

// Returns the colour it replaces, so that a caller can put it back.
uint32_t rvgFogColor(uint32_t packed) {
    uint32_t previous = rvgGetFogColor();
    c.general[GS_FOGCOL] = packed & 0xFFFFFF;
    rvgMarkGeneral(GS_FOGCOL);
    return previous;
}

void rvgFogColor3f(float r, float g, float b) {
    auto channel = [](float v) {
        v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
        return uint32_t(v * 255.0f);
    };
    rvgFogColor(channel(r) | channel(g) << 8 | channel(b) << 16);
}

// Keeps the raw arguments for the attribute stack and puts the clamped terms in the fourth column
// of c.screen: amount 0.25 gives 191.25 and 63.85. The draw info holds a copy of c.screen, so it
// is marked stale.
void rvgFogRange(float distance, float amount) {
    c.fogDistance = distance;
    c.fogAmount = amount;
    float a = amount * 255.0f;
    a = a < 0.0f ? 0.0f : (a > 255.0f ? 255.0f : a);
    c.screen[0][3] = 255.0f - a;
    c.screen[1][3] = a + 0.1f;
    c.screen[2][3] = distance > 0.0f ? distance : 0.0f;
    c.drawInfoCurrent = 0;
}

// Modes 1 and 2 pick opposite values from the field parity: with parity 0 they give 2 and 3, with
// parity 1 they give 3 and 2. Modes 3 and 4 fix the value, and an unknown mode keeps it.
void rvgScanMask(int mode) {
    uint32_t parity = c.fieldParity;
    uint64_t v = c.general[GS_SCANMSK] & 3;
    switch (mode) {
    case 0: v = 0; break;
    case 1: v = 2 + parity; break;
    case 2: v = 3 - parity; break;
    case 3: v = 2; break;
    case 4: v = 3; break;
    default: break;
    }
    c.general[GS_SCANMSK] = setBits(c.general[GS_SCANMSK], 0, 2, v);
    rvgMarkGeneral(GS_SCANMSK);
}

// Answers with the fixed mode that reproduces the current value, so a mask set by mode 1 or 2 is
// reported as 3 or 4.
int rvgGetScanMask() {
    uint64_t v = c.general[GS_SCANMSK] & 3;
    return v == 2 ? 3 : (v == 3 ? 4 : 0);
}

void rvgScreenDepth(uint32_t depth, uint32_t fog) {
    // Both parts saturate instead of wrapping, so a large depth cannot run into the fog byte.
    c.screenDepth = (fog < 255 ? fog : 255) << 24 | (depth < 0xFFFFFF ? depth : 0xFFFFFF);
}

void rvgClearColor(uint32_t packed) { c.clearColour = packed; }

void rvgClearDepth(float depth) {
    // The depth is reversed, so clearing to 1.0 stores 0; rvgClear multiplies this by the buffer's
    // maximum.
    float v = 1.0f - depth;
    c.clearDepth = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Rounds to nearest and saturates. Alpha ignores the scale and always uses 128 for 1.0, so opaque
// white at scale 255 packs to 0x80FFFFFF.
uint32_t rvgPackColor(float r, float g, float b, float a, float scale) {
    auto channel = [](float v) {
        float x = (v > 0.0f ? v : 0.0f) + 0.5f;
        return x >= 255.0f ? 255u : uint32_t(x);
    };
    return channel(r * scale) | channel(g * scale) << 8 | channel(b * scale) << 16 | channel(a * 128.0f) << 24;
}

void rvgColor(uint32_t packed) {
    c.colour = packed;
    c.consoleColour = consoleColour(packed);
}

void rvgColor3f(float r, float g, float b) { rvgColor(rvgPackColor(r, g, b, 1.0f, 255.0f)); }
void rvgColor4f(float r, float g, float b, float a) { rvgColor(rvgPackColor(r, g, b, a, 255.0f)); }

uint32_t rvgPrimAttributes(uint32_t code) { return code | c.primAttributes; }

// Either the whole push fits or nothing is written. The flags word goes in last, so that
// rvgPopAttrib finds it right below the top and learns which groups lie under it.
bool rvgPushAttrib(uint32_t flags) {
    uint32_t bytes = groupBytes(flags);
    // The top is tested first because the unsigned subtraction would wrap if it lay beyond the
    // stack.
    if (c.attribTop > sizeof c.attribStack || sizeof c.attribStack - c.attribTop < bytes) {
        rvgFaultOnce("attrib-overflow", "PC: rvgPushAttrib: the attribute stack (%d bytes) is full: push refused\n",
                     int(sizeof c.attribStack));
        return false;
    }
    StackWriter w(c.attribStack + c.attribTop);
    if (flags & 0x40) {
        w.put(c.fogDistance);
        w.put(c.fogAmount);
        w.put(c.general[GS_FOGCOL]);
    }
    if (flags & 0x800) w.put(c.context[GS_SCISSOR]);
    if (flags & 0x80) {
        w.put(c.viewport);
        w.put(c.depthNear);
        w.put(c.depthFar);
    }
    if (flags & 0x02) {
        w.put(c.context[GS_ZBUF]);
        w.put(c.depthMaximum);
        w.put(c.depthTestOn);
        w.put(c.depthWritesOff);
    }
    if (flags & 0x01) {
        w.put(c.context[GS_XYOFFSET]);
        w.put(c.general[GS_SCANMSK]);
        w.put(c.fullHeight);
        w.put(c.fieldDrawing);
        w.put(c.drawBuffer);
    }
    if (flags & 0x04) {
        w.put(c.blendBuffer);
        w.put(c.blendClearColour);
    }
    w.put(flags);
    c.attribTop = uint32_t(w.end() - c.attribStack);
    return true;
}

bool rvgPopAttrib() {
    uint32_t flags = 0;
    if (c.attribTop >= 4 && c.attribTop <= sizeof c.attribStack) std::memcpy(&flags, c.attribStack + c.attribTop - 4, 4);
    // The size is worked out again from the flags word, so flags that ask for more bytes than the
    // stack holds are refused before any state changes.
    if (c.attribTop < 4 || c.attribTop > sizeof c.attribStack || groupBytes(flags) > c.attribTop) {
        rvgFaultOnce("attrib-underflow", "PC: rvgPopAttrib: the attribute stack holds no push: pop refused\n");
        return false;
    }
    StackReader r(c.attribStack + c.attribTop);
    r.take(4);
    c.attribTop -= groupBytes(flags);
    if (flags & 0x04) {
        r.take(24);
        r.get(&c.blendBuffer);
        r.get(&c.blendClearColour);
    }
    if (flags & 0x01) {
        r.take(38);
        uint64_t xy, scan;
        uint8_t full, field;
        RvgBuffer buffer;
        r.get(&xy);
        r.get(&scan);
        r.get(&full);
        r.get(&field);
        r.get(&buffer);
        // Called before the saved values are stored, so that they replace whatever the call sets
        // in the same fields.
        rvgDrawBuffer(uint32_t(buffer.block) * 64, buffer.psm, buffer.width, buffer.height);
        c.drawBuffer = buffer;
        c.fieldDrawing = field;
        c.fullHeight = full;
        c.general[GS_SCANMSK] = scan;
        c.context[GS_XYOFFSET] = xy;
        rvgMarkGeneral(GS_SCANMSK);
        rvgMarkContext(GS_XYOFFSET);
    }
    if (flags & 0x02) {
        r.take(14);
        r.get(&c.context[GS_ZBUF]);
        r.get(&c.depthMaximum);
        // Read into a local because capability sets the field itself. It must run after
        // depthWritesOff is restored, since it builds the write bit from that; the depth function
        // is not saved, so the current one applies.
        uint8_t testOn;
        r.get(&testOn);
        r.get(&c.depthWritesOff);
        rvgMarkContext(GS_ZBUF);
        rvgDepthTransform();
        capability(5, testOn != 0);
    }
    if (flags & 0x80) {
        r.take(24);
        int32_t v[4];
        r.get(&v);
        r.get(&c.depthNear);
        r.get(&c.depthFar);
        // The depth range is restored first, ahead of the viewport and depth transform calls.
        rvgViewportStored(v[0], v[1], v[2], v[3]);
        rvgDepthTransform();
    }
    if (flags & 0x800) {
        r.take(8);
        r.get(&c.context[GS_SCISSOR]);
        rvgMarkContext(GS_SCISSOR);
    }
    if (flags & 0x40) {
        r.take(16);
        float distance, amount;
        r.get(&distance);
        r.get(&amount);
        r.get(&c.general[GS_FOGCOL]);
        rvgMarkGeneral(GS_FOGCOL);
        // Goes through the setter so that the fog terms in c.screen are recomputed and the draw
        // info is marked stale.
        rvgFogRange(distance, amount);
    }
    return true;
}
