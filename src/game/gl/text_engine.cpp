/*
 * Turns character codes into textured sprites appended to the frame's packet buffer. Strings and
 * formatted output both end in layout(), which chooses a vector, double-byte or bitmap glyph,
 * moves the pen and draws only when asked, so measuring and drawing share the same spacing code.
 * The pen, face, parameters and packet position live in the one TextState g, which is why callers
 * that measure save the pen and put it back. rvgTextBegin() flushes state and starts a packet,
 * glyphs extend it, and recordPacket() hands it over, either at rvgTextEnd() or before a
 * double-byte glyph is uploaded. Without a face layout() returns -1 and formatting stops.
 */
#include "game/gl/text_engine.h"

#include <algorithm>
#include <cstring>

#include "engine/gs/gl_bytes.h"
#include "engine/rvg/record/rvg_record.h"
#include "game/gl/font_file.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_context_ref.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_texture.h"
#include "game/gl/text_charsets.h"
#include "game/gl/text_format.h"
#include "game/gl/vector_font.h"
#include "game/gl/vu_context.h"
#include "game/gl/vu_math.h"

namespace {

using gl_bytes::get16;
using gl_bytes::get32;
namespace ff = font_file;

// GS registers written by address (A+D) and through register lists.
enum : uint64_t {
    kPrim = 0x00, kRgbaq = 0x01, kUv = 0x03, kXyzf2 = 0x04, kTex0_1 = 0x06, kTex0_2 = 0x07, kClamp_1 = 0x08,
    kClamp_2 = 0x09, kXyzf3 = 0x0C, kTex1_1 = 0x14, kTex1_2 = 0x15, kAlpha_1 = 0x42, kAlpha_2 = 0x43, kTest_1 = 0x47,
    kTest_2 = 0x48, kTexflush = 0x3F, kAd = 0x0E
};
// Two vertices per sprite, lowest nibble first. XYZF3 queues the first corner without drawing and
// XYZF2 queues the second and starts the sprite, so sprite() has to write the corners in this
// order.
constexpr uint64_t kSpriteRegs = kUv | kXyzf3 << 4 | kUv << 8 | kXyzf2 << 12;
constexpr uint64_t kBlendTextOver = 0x44;  // (Cs - Cd) x As + Cd
// The two differ only in bit 9, which selects the GS's second context. Double-byte glyphs
// therefore use the _2 registers and leave the bitmap face's texture set-up in context 1
// untouched.
constexpr uint32_t kPrimGlyph = 0x956, kPrimWideGlyph = 0xB56;
constexpr uint32_t kColourTableWords = 1984;  // the colours' place in the glyph page

// Builds the low half of a GIF tag. Flag 0 is packed mode, where one register takes 16 bytes; flag
// 1 is a register list, where two registers share 16 bytes. The loop count has 15 bits.
uint64_t gifTag(uint32_t loops, bool end, uint32_t flag, uint32_t registers) {
    return uint64_t(loops & 0x7FFF) | uint64_t(end) << 15 | uint64_t(flag) << 58 | uint64_t(registers & 0xF) << 60;
}

struct TextState {
    const uint8_t* face = nullptr;
    uint64_t tex0 = 0, tex1 = 0;
    VectorFace* vectorFace = nullptr;
    int vectorPrevious = 0;  // the last glyph drawn when the character before was a vector glyph
    int align = 0;
    // The lookup code of the last bitmap glyph, or -1 when the next one must not be kerned.
    int32_t previous = -1;
    // Indexed by parameter number less kTextScaleX: scale x, scale y, character spacing, line
    // spacing.
    float param[4] = {1, 1, 0, 0};
    float multiplier[2] = {1, 1};
    // widest is updated only at a line break, so whoever reads it also compares it with penX to
    // take in the last line.
    float lineX = 0, lineY = 0, penX = 0, penY = 0, widest = 0;
    // The depth and fog of a 3-D position the text was placed at (else the screen depth's).
    bool depthAt3d = false;
    uint32_t depthFog = 0;
    int nesting = 0;
    bool scaled = false;
    float saved[4] = {};
    // The run.
    bool open = false;
    uint8_t* start = nullptr;  // 16 bytes kept in front for the transfer tag
    uint8_t* at = nullptr;
    // Place reserved for the open sprite group's tag, null when no group is open. Its contents are
    // unknown until closeSprites() has the final count.
    uint8_t* spriteTag = nullptr;
    uint32_t sprites = 0;
    // Stays set until the next rvgTextBegin(), so one refused write silences the rest of the run.
    bool full = false;
    // False forces the next glyph to write PRIM and RGBAQ even if the values match the last ones.
    bool stateKnown = false;
    uint64_t lastPrim = 0, lastRgbaq = 0, lastTex0 = 0;
    // Double-byte glyphs.
    const uint8_t* kanji = nullptr;
    const uint8_t* colours = nullptr;
    uint32_t page = 0;
    bool kanjiSetUp = false, coloursUploaded = false;
};
TextState g;

float fieldScale() { return c.fieldDrawing ? 0.5f : 1.0f; }
float scaleX() { return g.param[0]; }
float scaleY() { return g.param[1] * fieldScale(); }
float cellHeight() { return g.face ? float(g.face[ff::kFaceCellHeight]) : 0.0f; }

// --- packets ---------------------------------------------------------------------------------

bool room(uint32_t units) {
    // Counts in units of 16 bytes. Testing g.at against c.tail before subtracting keeps the
    // unsigned difference from wrapping to a huge number when the write position is already past
    // the end.
    if (g.full || !g.at || !c.tail || g.at > c.tail || uint64_t(c.tail - g.at) / 16 < units) {
        if (!g.full) rvgFaultOnce("text-full", "PC: rvgText: the frame's packet buffer is full: text not drawn\n");
        g.full = true;
        return false;
    }
    return true;
}

void put(uint64_t low, uint64_t high) {
    gl_bytes::put64(g.at, 0, low);
    gl_bytes::put64(g.at, 8, high);
    g.at += 16;
}

void closeSprites() {
    if (!g.spriteTag) return;
    // An empty group gives its reserved tag back by moving g.at onto it. This works because
    // nothing is written after the tag until a sprite is complete.
    if (g.sprites == 0) {
        g.at = g.spriteTag;
    } else {
        gl_bytes::put64(g.spriteTag, 0, gifTag(g.sprites, true, 1, 4));
        gl_bytes::put64(g.spriteTag, 8, kSpriteRegs);
    }
    g.spriteTag = nullptr;
    g.sprites = 0;
}

void startPacket() {
    g.start = c.head;
    // One unit is skipped for the transfer tag, which recordPacket() fills in once the length is
    // known. With no buffer g.at is null and room() refuses everything.
    g.at = c.head ? c.head + 16 : nullptr;
    g.spriteTag = nullptr;
    g.sprites = 0;
}

// Closes the packet, records it as a "gif" command and moves the buffer's write position past it.
void recordPacket() {
    // Has to come first: it fills in or takes back the open tag and so settles where the packet
    // ends.
    closeSprites();
    // 32 bytes is the transfer tag plus one unit of data; anything shorter holds nothing to send.
    // A packet that ran out of room is dropped whole, because c.head does not move and the next
    // packet starts at the same place.
    if (g.start && g.at && g.at - g.start >= 32 && !g.full) {
        // The transfer tag is not counted: 64 bytes written are 4 units, of which 3 are data.
        uint32_t units = uint32_t((g.at - g.start) / 16 - 1);
        rvgWriteUnit(g.start, 0x10000000 + units, 0, 0x11000000, 0x50000000 + units);
        c.head = g.at;
        rvg_record_gif(g.start + 16, units, c.fieldDrawing);
    }
    startPacket();
}

void primAndColour(uint32_t primBits, bool end) {
    uint64_t prim = uint64_t(c.primAttributes | primBits);
    // Red, green and blue come from c.colour but alpha from c.consoleColour. The upper word is Q,
    // set to 1.0.
    uint64_t rgbaq = uint64_t((c.colour & 0x00FFFFFFu) | (c.consoleColour & 0xFF000000u)) | uint64_t(0x3F800000u) << 32;
    if (g.stateKnown && prim == g.lastPrim && rgbaq == g.lastRgbaq) return;
    // A new tag cannot go inside an open sprite group, whose loop count covers only sprites.
    closeSprites();
    if (!room(2)) return;
    put(gifTag(1, end, 1, 2), kRgbaq | kPrim << 4);
    put(rgbaq, prim);
    g.lastPrim = prim;
    g.lastRgbaq = rgbaq;
    g.stateKnown = true;
}

// Coordinates become 12.4 fixed point, so 100.5 is stored as 1608. The upper word carries depth in
// its low 24 bits and fog in its top byte.
uint64_t xyzf(float x, float y) {
    uint64_t depthFog = g.depthAt3d ? g.depthFog : c.screenDepth;
    return uint64_t(uint16_t(int32_t(x * 16.0f))) | uint64_t(uint16_t(int32_t(y * 16.0f))) << 16 | depthFog << 32;
}

uint64_t uv(int32_t u, int32_t v) { return uint64_t(uint32_t(u) & 0x3FFF) | uint64_t(uint32_t(v) & 0x3FFF) << 16; }

// Buffer bounds are in 1/16 pixel, hence the divisions. The comparisons are strict, so a rectangle
// that only touches an edge still counts as inside; x0 must not exceed x1, nor y0 exceed y1.
bool outsideBuffer(float x0, float y0, float x1, float y1) {
    const RvgBuffer& b = c.drawBuffer;
    float left = b.baseX / 16.0f, right = b.farX / 16.0f, top = b.baseY / 16.0f, bottom = b.farY / 16.0f;
    return x0 > right || x1 < left || y0 > bottom || y1 < top;
}

void sprite(float x0, float y0, float x1, float y1, int32_t u0, int32_t v0, int32_t u1, int32_t v1) {
    // The first sprite after a state change reserves the group's tag; later ones only extend the
    // group. If the corners then find no room, closeSprites() takes the empty tag back.
    if (!g.spriteTag) {
        if (!room(1)) return;
        g.spriteTag = g.at;
        g.at += 16;
        g.sprites = 0;
    }
    if (!room(2)) return;
    put(uv(u0, v0), xyzf(x0, y0));
    put(uv(u1, v1), xyzf(x1, y1));
    ++g.sprites;
}

// --- layout ----------------------------------------------------------------------------------

// The code a face's glyph table is looked up by, or 0xFFFF for none.
uint32_t singleByteCode(uint32_t code) {
    if (code < 0x100) return code;
    uint32_t high = code >> 8, low = code & 0xFF;
    // Only 0x80 to 0x8F are character-set selectors, and control codes and DEL have no glyph in
    // them.
    if (high < 0x80 || high > 0x8F || low < 0x20 || low == 0x7F) return 0xFFFF;
    uint32_t set = high & 0xF;
    // Set 0 is looked up by the low byte itself, apart from five positions without a character,
    // and does not go through the table.
    if (set == 0) {
        if (low == 0x81 || low == 0x8D || low == 0x8F || low == 0x90 || low == 0x9D) return 0xFFFF;
        return low;
    }
    // Set 6 turns ASCII digits into the Arabic-Indic ones: 0x8635 becomes 0x0665.
    if (set == 6 && low >= 0x30 && low <= 0x39) return 0x0660 + (low - 0x30);
    // Below 0xA0 the sets share the plain low byte. Above it the table row starts at 0xA0, so
    // 0x81A5 reads row 1, entry 5.
    if (low < 0xA0) return low;
    return kTextCharsetHigh[set][low - 0xA0];
}

// The kerning of a pair from the current glyph's left profile and the previous one's right.
uint32_t kerning(const uint8_t* glyph, const uint8_t* previous) {
    uint32_t n = g.face[ff::kFaceProfileLength];
    const uint8_t* p = ff::at(get32(glyph, ff::kGlyphLeftProfile), n);
    const uint8_t* q = ff::at(get32(previous, ff::kGlyphRightProfile), n);
    if (!p || !q || n == 0) return 0;
    // Entry 0 is masked to 127 or less, so this starting value never survives the loop once n is
    // at least 1.
    uint32_t smallest = 128;
    for (uint32_t i = 0; i < n; ++i) {
        int sum = int(int8_t(p[i])) + int(int8_t(q[i]));
        sum = sum < -128 ? -128 : sum > 127 ? 127 : sum;
        uint32_t v = uint32_t(uint8_t(int8_t(sum)));
        // Even entries lose their top bit and odd ones keep it. A sum of -3 is the byte 253: at an
        // even entry it counts as 125, at an odd one it stays above 127 and cannot become the
        // smallest.
        if (i % 2 == 0) v &= 0x7F;
        if (v < smallest) smallest = v;
    }
    // The last block's padding (at and beyond n) is 127 or more and never the smallest.
    return smallest & 0x7F;
}

// Draws one double-byte glyph by uploading its pixels to the glyph page and mapping a sprite onto
// them. Returns -1, which stops the formatting, only when there is no double-byte table.
int wideGlyph(uint32_t code, bool draw) {
    g.previous = -1;
    if (!g.kanji) return -1;
    const uint8_t* f = g.face;
    float s = scaleX(), sy = scaleY();
    float left = float(int8_t(f[ff::kFaceWideLeft])), advance = float(f[ff::kFaceWideAdvance]);
    float x0 = g.penX + left * s, y0 = g.penY + float(int8_t(f[ff::kFaceWideTop])) * sy;
    float x1 = x0 + advance * s, y1 = y0 + float(f[ff::kFaceWideHeight]) * sy;
    // The pen moves before the tests for drawing, so measured and clipped glyphs take the same
    // space as drawn ones.
    g.penX += (left + advance) * s + g.param[2];
    if (!draw || !c.frameOpen || outsideBuffer(x0, y0, x1, y1)) return 0;
    const uint8_t* t = g.kanji;
    uint32_t first = get16(t, ff::kWideFirst), last = get16(t, ff::kWideLast);
    uint32_t w = get16(t, ff::kWideWidth), h = get16(t, ff::kWideHeight), perGlyph = get32(t, ff::kWideGlyphBytes);
    // A code outside the table's range, or a table without an index, falls back to glyph 0.
    // Otherwise the index holds two bytes per code, so first + 3 reads bytes 6 and 7.
    int32_t number = 0;
    if (code >= first && code <= last) {
        const uint8_t* index = ff::at(get32(t, ff::kWideIndex), (last - first + 1) * 2);
        number = index ? int16_t(get16(index, (code - first) * 2)) : 0;
    }
    const uint8_t* pixels = ff::at(get32(t, ff::kWidePixels) + uint32_t(number) * perGlyph, perGlyph);
    if (!pixels) return 0;
    // Sprites written so far must be recorded ahead of the upload: the page holds one glyph at a
    // time, and a previous double-byte sprite would otherwise sample the new pixels.
    recordPacket();
    if (!g.coloursUploaded && g.colours) {
        rvgTexUpload(g.page + kColourTableWords, 0x00, 64, 0, 0, 8, 2, g.colours);
        g.coloursUploaded = true;
    }
    rvgTexUpload(g.page, 0x14, 128, 0, 0, int(w), int(h), pixels);
    // One tag plus either the texture flush alone (2 units) or six register writes (7 units).
    if (!room(g.kanjiSetUp ? 2 : 7)) return 0;
    // The page address is in words while TEX0 counts blocks of 64 words. The colour table at word
    // 1984 is thus block + 31 in the TEX0 value below.
    uint32_t block = g.page / 64;
    if (g.kanjiSetUp) {
        // The flush makes the GS drop cached texels of the glyph that was in the page before. The
        // other context 2 registers still hold from the run's first double-byte glyph.
        put(gifTag(1, true, 0, 1), kAd);
        put(0, kTexflush);
    } else {
        uint64_t tex0 = uint64_t(block) | uint64_t(2) << 14 | uint64_t(0x14) << 20 | uint64_t(7) << 26 |
                        uint64_t(7) << 30 | uint64_t(1) << 34 | uint64_t(block + 31) << 37 | uint64_t(1) << 56 |
                        uint64_t(1) << 61;
        // Region clamping to the glyph's last texel keeps the sampler off the rest of the 128 by
        // 128 texture, where this glyph has no pixels.
        uint64_t clamp = 2 | 2 << 2 | uint64_t(w - 1) << 14 | uint64_t(h - 1) << 34;
        put(gifTag(6, true, 0, 1), kAd);
        put(0, kTexflush);
        // Clearing bit 0 switches the alpha test off and leaves the other tests as they are.
        put(c.context[GS_TEST] & ~1ull, kTest_2);
        put(kBlendTextOver, kAlpha_2);
        put(0x61, kTex1_2);
        put(tex0, kTex0_2);
        put(clamp, kClamp_2);
        g.kanjiSetUp = true;
    }
    g.stateKnown = false;
    primAndColour(kPrimWideGlyph, true);
    // Texel corners are in 1/16 and shifted by half a texel: a width of 24 maps from 8 to 392.
    sprite(x0, y0, x1, y1, 8, 8, int32_t(w) * 16 + 8, int32_t(h) * 16 + 8);
    closeSprites();
    // Single-byte glyphs after it start their own colour and primitive again.
    g.stateKnown = false;
    return 0;
}

// One glyph's sprite from a texture (texel corners in 1/16): nothing when it lies outside the
// draw buffer; a change of texture starts with its TEX0.
struct Texels {
    int32_t u0, v0, u1, v1;
};
void glyphSprite(uint64_t tex0, float left, float top, float width, float height, Texels t) {
    float right = left + width, bottom = top + height;
    if (outsideBuffer(left, top, right, bottom)) return;
    // Vector glyphs may bring a TEX0 of their own, so a mixed run can switch back and forth. The
    // open group is closed first, since its sprites must still use the old texture.
    if (g.lastTex0 != tex0) {
        closeSprites();
        if (!room(2)) return;
        put(gifTag(1, false, 0, 1), kAd);
        put(tex0, kTex0_1);
        g.lastTex0 = tex0;
    }
    primAndColour(kPrimGlyph, false);
    sprite(left, top, right, bottom, t.u0, t.v0, t.u1, t.v1);
}

// A glyph of the face's vector font: placed where the bitmap glyph would be, whole-pixel spaced
// when it is a digit, kerned against the vector glyph drawn just before it in the same face.
int vectorGlyph(const GlyphInfo& info, bool draw) {
    float s = scaleX(), sy = scaleY(), shift = 0.0f;
    // The advance, shift and kerning are in units before scaling. The shift moves only the drawn
    // glyph and is left out of the pen's movement below.
    float advance = vector_font_snap_scale(info, s, g.penX, &shift);
    float kern = g.vectorPrevious ? vector_font_kerning(g.vectorFace, g.vectorPrevious, info.number) : 0.0f;
    float left = g.penX + (shift + info.left + kern) * s, top = g.penY + info.top * sy;
    g.penX += (advance + kern) * s + g.param[2];
    g.vectorPrevious = info.number;
    // A bitmap glyph that follows is not kerned against a vector one.
    g.previous = -1;
    if (!draw || info.tex0 == 0 || !g.open || !c.frameOpen) return 0;
    // The page is at the window's resolution and filtered: its texels are mapped edge to edge.
    int32_t u = info.pageX * 16, v = info.pageY * 16;
    glyphSprite(info.tex0, left, top, float(info.width) * s, float(info.height) * sy,
                {u, v, u + info.width * 16, v + info.height * 16});
    return 0;
}

// Lays out one code; draws it when asked. -1 stops the formatting.
int layout(uint32_t code, bool draw) {
    if (!g.face) return -1;
    if (code == '\n' || code == '\r') {
        if (g.penX > g.widest) g.widest = g.penX;
        g.penX = g.lineX;
        // A carriage return goes back to the line's start without going down. With a cell height
        // of 20, scale 1.5 and line spacing 2, a newline moves 32 pixels when not drawing fields.
        if (code == '\n') g.penY += cellHeight() * scaleY() + g.param[3];
        // A new line's first glyph is not kerned against the last one of the line before.
        g.previous = -1;
        g.vectorPrevious = 0;
        return 0;
    }
    // A high byte above 0xA0 marks a double-byte glyph, and its code is looked up with both top
    // bits removed: 0xB0A1 becomes 0x3021. Other two-byte codes go through singleByteCode().
    bool wide = code >= 0x8000 && (code >> 8) > 0xA0;
    uint32_t lookup = wide ? 0 : singleByteCode(code);
    GlyphInfo info;
    // The vector font is tried first; a glyph it does not have falls through to the bitmap or
    // double-byte font, so one line may mix them.
    if (g.vectorFace && code >= 32 &&
        (wide ? vector_font_glyph_wide(g.vectorFace, code & 0x7F7F, &info)
              : lookup != 0xFFFF && vector_font_glyph(g.vectorFace, lookup, &info)))
        return vectorGlyph(info, draw);
    g.vectorPrevious = 0;
    if (wide) return wideGlyph(code & 0x7F7F, draw);
    const uint8_t* glyph = ff::glyph(g.face, lookup);
    if (!glyph) {
        g.previous = -1;
        return 0;
    }
    float s = scaleX(), sy = scaleY();
    uint32_t kern = 0;
    if (g.previous >= 0)
        if (const uint8_t* before = ff::glyph(g.face, uint32_t(g.previous))) kern = kerning(glyph, before);
    // Kerning pulls the glyph left, and the pen follows from that position. With pen 100, left 2,
    // kerning 1, advance 12, scale 1.5 and spacing 1, the glyph starts at 101.5 and the pen ends
    // at 120.5.
    float left = g.penX + (float(int8_t(glyph[ff::kGlyphLeft])) - float(kern)) * s;
    g.penX = left + float(glyph[ff::kGlyphAdvance]) * s + g.param[2];
    g.previous = int32_t(lookup);
    uint32_t w = glyph[ff::kGlyphWidth], h = glyph[ff::kGlyphHeight];
    // A glyph of zero width, as a blank may be, still moves the pen. The same goes for text laid
    // out while no run is open.
    if (!draw || w == 0 || !g.open || !c.frameOpen) return 0;
    float top = g.penY + float(int8_t(glyph[ff::kGlyphTop])) * sy;
    int32_t u = glyph[ff::kGlyphTexX] * 16 + 8, v = get16(glyph, ff::kGlyphTexY) * 16 + 8;
    glyphSprite(g.tex0, left, top, float(w) * s, float(h) * sy, {u, v, u + int32_t(w) * 16, v + int32_t(h) * 16});
    return 0;
}

int drawOutput(void*, uint32_t code) { return layout(code, true); }
int measureOutput(void*, uint32_t code) { return layout(code, false); }

// The size multipliers hold for the outermost text call only.
void enter() {
    if (g.nesting++ != 0) return;
    g.scaled = g.multiplier[0] != 1.0f || g.multiplier[1] != 1.0f;
    if (!g.scaled) return;
    // The parameters are kept and copied back by leave(), which restores them exactly where
    // dividing by the multipliers could leave rounding errors.
    std::memcpy(g.saved, g.param, sizeof g.param);
    g.param[0] *= g.multiplier[0];
    g.param[2] *= g.multiplier[0];
    g.param[1] *= g.multiplier[1];
    g.param[3] *= g.multiplier[1];
}

void leave() {
    if (--g.nesting != 0) return;
    if (g.scaled) std::memcpy(g.param, g.saved, sizeof g.param);
    g.scaled = false;
}

int formatWith(TextOutput out, const char* format, va_list args) { return text_vformat(format, args, out, nullptr); }

// Moves the pen before anything is drawn so that the whole text block lands as g.align asks. e
// becomes the right end of the longest line and d the pen's height on the last line.
void align(const char* format, va_list args) {
    float e, d;
    // Horizontal alignment needs the real width, so the text is formatted once without drawing and
    // the pen is then restored. Vertical alignment alone needs only the number of newlines.
    if (g.align & 3) {
        float lineX = g.lineX, lineY = g.lineY, penX = g.penX, penY = g.penY, widest = g.widest;
        int32_t previous = g.previous;
        int vectorPrevious = g.vectorPrevious;
        // Starting from the pen keeps an older, wider line from counting towards this text.
        g.widest = g.penX;
        formatWith(measureOutput, format, args);
        e = g.widest > g.penX ? g.widest : g.penX;
        d = g.penY;
        g.lineX = lineX, g.lineY = lineY, g.penX = penX, g.penY = penY, g.widest = widest, g.previous = previous;
        g.vectorPrevious = vectorPrevious;
    } else {
        int lines = 0;
        for (const char* p = format; *p; ++p) lines += *p == '\n';
        e = g.penX;
        d = g.penY + (cellHeight() * scaleY() + g.param[3]) * float(lines);
    }
    int horizontal = g.align & 3;
    // With the pen at 300 and the text ending at 380, right alignment starts at 220 and centring
    // at 260.
    if (horizontal == 2) g.penX -= e - g.penX;
    else if (horizontal == 3) g.penX -= (e - g.penX) / 2.0f;
    // The block's height is one cell plus the distance to the last line: three lines of 20 give 20
    // + 40 = 60, of which bottom alignment takes off 60 and middle 30.
    float sy = scaleY(), b = g.face ? float(int8_t(g.face[ff::kFaceBaseline])) : 0.0f, h = cellHeight() * sy;
    switch (g.align & 12) {
    case 4: g.penY += b * sy; break;
    case 8: g.penY += b * sy - (h + d - g.penY); break;
    case 12: g.penY += b * sy - (h + d - g.penY) / 2.0f; break;
    default: break;
    }
    // Later newlines return to the aligned start. The block is thus aligned as a whole, and
    // shorter lines are not placed one by one.
    g.lineX = g.penX;
    g.lineY = g.penY;
}

}  // namespace

void rvgTextSetAlign(int mode) { g.align = mode; }
int rvgTextGetAlign() { return g.align; }

void rvgTextSetParam(int number, float value) {
    if (number >= kTextScaleX && number <= kTextLineSpacing) g.param[number - kTextScaleX] = value;
}

float rvgTextGetParam(int number) {
    return number >= kTextScaleX && number <= kTextLineSpacing ? g.param[number - kTextScaleX] : 0.0f;
}

void rvgTextSetSizeMultipliers(float x, float y) {
    g.multiplier[0] = x > 0.0f ? x : 1.0f;
    g.multiplier[1] = y > 0.0f ? y : 1.0f;
}

// Kerning history is cleared because the remembered glyphs belong to the previous face.
void rvgTextSetFace(const uint8_t* face, const RvgTexRecord* record) {
    g.face = face;
    if (record) {
        g.tex0 = record->tex0;
        g.tex1 = record->tex1;
    }
    g.vectorFace = vector_font_face_for(face);
    g.previous = -1;
    g.vectorPrevious = 0;
}

const uint8_t* rvgTextFace() { return g.face; }

void rvgTextSetKanji(const uint8_t* table, const uint8_t* colours, uint32_t page) {
    g.kanji = table;
    g.colours = colours;
    g.page = page;
}

void rvgTextLocatef(float x, float y) {
    g.depthAt3d = false;
    g.lineX = g.penX = c.drawBuffer.baseX / 16.0f + float(c.viewport[0]) + x;
    // The draw buffer's offset is in 1/16 pixel. Only y is halved for field drawing, not the
    // offset or the viewport.
    g.lineY = g.penY = c.drawBuffer.baseY / 16.0f + float(c.viewport[1]) + y * fieldScale();
    g.previous = -1;
    g.vectorPrevious = 0;
}

void rvgTextLocate(int x, int y) { rvgTextLocatef(float(x), float(y)); }

int rvgTextLocate3d(const float* point) {
    rvgSyncScreenMatrix();
    const float p[4] = {point[0], point[1], point[2], 1.0f};
    float v[4];
    vu_vector_transform(v, p, rvgVu.combined);
    // The clip codes against twice the view's width and height.
    float half[4];
    for (int k = 0; k < 4; ++k) half[k] = v[k] * c.screen[3][k];
    const uint32_t codes = vu_clip_code(half);
    // Reciprocal of the transformed w for the perspective division; the screen scale and offset
    // are applied after it.
    const float r = vu_div(1.0f, v[3]);
    const float z = v[2] * r;
    g.lineX = g.penX = v[0] * r * c.screen[0][0] + c.screen[1][0];
    g.lineY = g.penY = v[1] * r * c.screen[0][1] + c.screen[1][1];
    g.previous = -1;
    // Clamping to 24 bits keeps depth out of the fog byte above it: depth 0x123456 with fog 255
    // packs to 0xFF123456.
    const float depth = std::clamp(z * c.screen[0][2] + c.screen[1][2], 0.0f, float(0xFFFFFF));
    const float fog = std::clamp(std::min(v[3], c.screen[2][3]) * r * c.screen[0][3] + c.screen[1][3], 0.0f, 255.0f);
    g.depthFog = uint32_t(vu_ftoi(depth, 0)) | uint32_t(vu_ftoi(fog, 0)) << 24;
    g.depthAt3d = true;
    // The pen and depth are set even when the result is 0; it is up to the caller whether to draw.
    return codes == 0 && z >= -1.0f && z <= 1.0f ? 1 : 0;
}

void rvgTextPen(float* x, float* y) {
    if (x) *x = g.penX;
    if (y) *y = g.penY;
}

void rvgTextBegin() {
    if (g.open) return;
    // The upper 16 bits stand for the second context. Its frame, offset, scissor and depth buffer
    // registers are marked so the flush sends them for double-byte glyphs.
    rvgContext.dirty.context |= (1u << (16 + GS_FRAME)) | (1u << (16 + GS_XYOFFSET)) | (1u << (16 + GS_SCISSOR)) |
                                (1u << (16 + GS_ZBUF)) | (1u << (16 + GS_FBA));
    uint32_t textureAndBlend = (1u << GS_ALPHA) | (1u << GS_CLAMP) | (1u << GS_TEX2) | (1u << GS_TEX1) |
                               (1u << GS_TEX0) | (1u << GS_MIPTBP1) | (1u << GS_MIPTBP2);
    // Texture and blending are taken out of the flush because the run writes its own values for
    // them.
    rvgContext.dirty.context &= ~(textureAndBlend | textureAndBlend << 16);
    rvgFlushState();
    g.open = true;
    g.full = false;
    g.stateKnown = false;
    g.kanjiSetUp = g.coloursUploaded = false;
    // Matches the TEX0 written below, so the first bitmap glyph does not send it again.
    g.lastTex0 = g.tex0;
    startPacket();
    // The run counts as open even without a frame or room, so rvgTextEnd() still has to be called.
    if (!c.frameOpen || !room(6)) return;
    put(gifTag(5, true, 0, 1), kAd);
    put(c.context[GS_TEST] & ~1ull, kTest_1);
    put(kBlendTextOver, kAlpha_1);
    put(g.tex1, kTex1_1);
    put(g.tex0, kTex0_1);
    put(0, kClamp_1);
}

void rvgTextEnd() {
    if (!g.open) return;
    recordPacket();
    uint32_t textureAndBlend = (1u << GS_ALPHA) | (1u << GS_CLAMP) | (1u << GS_TEX1) | (1u << GS_TEX0);
    // The run overwrote these registers behind the state tracking, so both contexts are marked for
    // sending again.
    rvgContext.dirty.context |= textureAndBlend | textureAndBlend << 16;
    g.open = false;
    g.start = g.at = nullptr;
}


int rvgTextVprint(const char* format, va_list args) {
    if (!format) return 0;
    enter();
    // A run the caller opened is used and left open, which lets several prints share one packet.
    // enter() comes before align() so the measuring sees the multiplied sizes.
    bool began = !g.open;
    if (began) rvgTextBegin();
    if (g.align) align(format, args);
    int n = formatWith(drawOutput, format, args);
    if (began) rvgTextEnd();
    leave();
    return n;
}

// Opens no run itself: outside rvgTextBegin() and rvgTextEnd() a single-byte glyph only moves the
// pen.
void rvgTextPutChar(uint32_t code) {
    enter();
    layout(code, true);
    leave();
}

void rvgTextPuts(const char* text) {
    if (!text) return;
    enter();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (uint32_t code = text_next_code(p))
        if (layout(code, true) < 0) break;
    leave();
}

float rvgTextWidth(const char* text) {
    if (!text) return 0.0f;
    enter();
    float lineX = g.lineX, lineY = g.lineY, penX = g.penX, penY = g.penY, widest = g.widest;
    int32_t previous = g.previous;
    int vectorPrevious = g.vectorPrevious;
    // Measuring from zero makes the end of the longest line the width itself. The character
    // spacing after a line's last glyph is included.
    g.lineX = g.lineY = g.penX = g.penY = g.widest = 0.0f;
    g.previous = -1;
    g.vectorPrevious = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (uint32_t code = text_next_code(p))
        if (layout(code, false) < 0) break;
    float width = g.widest > g.penX ? g.widest : g.penX;
    g.lineX = lineX, g.lineY = lineY, g.penX = penX, g.penY = penY, g.widest = widest, g.previous = previous;
    g.vectorPrevious = vectorPrevious;
    leave();
    return width;
}

namespace {

struct BufferOutput {
    char* at;
    size_t left;
};

int bufferOutput(void* context, uint32_t code) {
    auto* b = static_cast<BufferOutput*>(context);
    size_t need = code > 0xFF ? 2 : 1;
    // A two-byte code with 2 bytes left is refused, and with 3 left it is stored and the last byte
    // goes to the NUL.
    if (b->left <= need) return -1;  // room for the NUL stays
    if (code > 0xFF) *b->at++ = char(code >> 8);
    *b->at++ = char(code);
    b->left -= need;
    return 0;
}

}  // namespace

int rvgPrintf(char* buffer, size_t size, const char* format, ...) {
    if (!buffer || size == 0) return -1;
    BufferOutput out{buffer, size};
    va_list args;
    va_start(args, format);
    // When the text does not fit, the result is -1, yet the buffer holds the codes that did fit
    // and is still ended with a NUL.
    int n = text_vformat(format, args, bufferOutput, &out);
    va_end(args);
    *out.at = 0;
    return n;
}

void rvgTextReset() { g = TextState{}; }
