/*
 * Builds texture register values with bit-field edits and hands them on by marking the changed
 * registers. The same field helpers serve the context registers and stored RvgTexRecord values;
 * rvgBindTexture copies a record into the context, keeping the context's own bits where the
 * override masks say so. Model parts reach it through rvgMaterialCode, which looks up the tables
 * held in g_tables and skips a code equal to the last one handled. Palette animations are separate
 * from the registers: advancing a track moves its time and key pair, and applying it writes the
 * blended colours to the track's destination in game memory. A palette block has to be relocated
 * before its tracks can be advanced or applied.
 */
#include "game/gl/gl_texture.h"

#include <cmath>
#include <cstring>

#include "engine/rvg/record/rvg_record.h"
#include "engine/rvg/record/rvg_tex1_snapshot.h"
#include "game/gl/gl_context_ref.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_lighting.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_tex1.h"

namespace {

// Bits of field beyond width are dropped, so an oversized value cannot spill into the neighbouring
// fields.
uint64_t textureSetBits(uint64_t value, int shift, int width, uint64_t field) {
    uint64_t mask = ((1ull << width) - 1) << shift;
    return (value & ~mask) | ((field << shift) & mask);
}

uint64_t bits(uint64_t value, int shift, int width) { return (value >> shift) & ((1ull << width) - 1); }

// A set bit in a mask means that rvgBindTexture keeps that bit from the context register instead
// of taking it from the record. The masks can be edited while on is false; they take effect once
// it is set.
struct Override {
    bool on;
    uint64_t tex0Mask, tex1Mask, clampMask;
    uint16_t attributes;
};
// By default the masks cover TEX0 bits 35..36 (the texture function) and TEX1 bits 5..8 (both
// filters), and no clamp bits. Attributes 0x60 equals codes 4354 and 4355 switched on.
Override g_override = {false, 0x0000001800000000ull, 0x1E0, 0, 0x60};

// The record pointers are borrowed, not copied, so the caller's arrays must stay in place while
// material codes can still refer to them.
struct Tables {
    const RvgTexRecord* modelTextures;
    int32_t modelTextureCount;
    const RvgTexRecord* textureTable;
    // lastTexture is the last texture code handled, with 0 for none. Code 511 is stored as 511
    // plus the base, so a new base counts as a new code.
    int32_t textureTableCount, baseIndex, lastTexture;
    const uint8_t* materialTable;
    int32_t materialCount;
    const void* const* materialList;
    int32_t materialIndex, lastMaterial;
    uint8_t clutMode;
};
Tables g_tables;
// Set while the last bound texture came from a set that found no graphics memory.
bool g_texSource = false;
// Kept outside Tables, so rvgResetTextureState leaves it set. While it is null, material codes
// apply nothing.
void (*g_materialApply)(const void*) = nullptr;

// Gives the exponent of the smallest power of two that holds size, kept to 1..10: 100 gives 7
// (128), 0 and 1 give 1, and sizes above 512 give 10.
int sizeCode(int size) {
    for (int n = 1; n < 10; ++n)
        if ((1 << n) >= size) return n;
    return 10;
}

// Bit 34 depends on both the texture format and the CLUT mode, so rvgTexImage and rvgClutBuffer
// each call this after their change and may come in either order. It overwrites a value set
// earlier through parameter kind 0.
void tccRule() {
    uint64_t psm = bits(c.context[GS_TEX0], 20, 6);
    bool indexed = psm == 0x13 || psm == 0x14 || psm == 0x1B || psm == 0x24 || psm == 0x2C;
    c.context[GS_TEX0] = textureSetBits(c.context[GS_TEX0], 34, 1, (g_tables.clutMode == 1 && indexed) ? 0 : 1);
}

// Level 0 into TEX0; levels 1..3 into the first, 4..6 into the second mip pointer register.
bool image(uint64_t* tex0, uint64_t* mip1, uint64_t* mip2, int level, uint32_t address, uint32_t psm, uint32_t width) {
    // Address and width are both stored in units of 64: address 0x2800 becomes block 0xA0, and
    // width 640 becomes 10. Lower bits are lost, so both should be multiples of 64.
    uint64_t block = (address >> 6) & 0x3FFF, fbw = (width >> 6) & 0x3F;
    if (level == 0) {
        *tex0 = textureSetBits(*tex0, 0, 14, block);
        *tex0 = textureSetBits(*tex0, 14, 6, fbw);
        *tex0 = textureSetBits(*tex0, 20, 6, psm & 0x3F);
        return true;
    }
    // Nothing has been written by this point, so a false return means that the registers are
    // unchanged and need no mark.
    if (level < 1 || level > 6) return false;
    uint64_t* mip = level <= 3 ? mip1 : mip2;
    // Each mip register packs three 20-bit entries, a 14-bit block and a 6-bit width. Level 5 goes
    // to the second register at shift 20.
    int shift = 20 * ((level - 1) % 3);
    *mip = textureSetBits(*mip, shift, 14, block);
    *mip = textureSetBits(*mip, shift + 14, 6, fbw);
    return true;
}

// Axis 0 fills bits 4..23 and axis 1 bits 24..43, each as a 10-bit minimum followed by a 10-bit
// maximum. Any other axis changes nothing.
void clampRegion(uint64_t* clamp, int axis, int min, int max) {
    if (axis != 0 && axis != 1) return;
    int shift = axis == 0 ? 4 : 24;
    *clamp = textureSetBits(*clamp, shift, 10, uint32_t(min) & 0x3FF);
    *clamp = textureSetBits(*clamp, shift + 10, 10, uint32_t(max) & 0x3FF);
}

// Kinds 0..9 of the parameter call on a set of registers; false for the others.
bool parameter(uint64_t* tex0, uint64_t* tex1, uint64_t* clamp, int kind, int value) {
    uint32_t v = uint32_t(value);
    switch (kind) {
    case 0: *tex0 = textureSetBits(*tex0, 34, 1, v & 1); break;
    case 1: *tex0 = textureSetBits(*tex0, 35, 2, v & 3); break;
    case 2: *tex1 = textureSetBits(*tex1, 6, 3, v & 7); break;
    case 3: *tex1 = textureSetBits(*tex1, 5, 1, v & 1); break;
    case 4: *clamp = textureSetBits(*clamp, 0, 2, v & 3); break;
    case 5: *clamp = textureSetBits(*clamp, 2, 2, v & 3); break;
    case 6: *tex1 = textureSetBits(*tex1, 0, 1, v & 1); break;
    case 7: *tex1 = textureSetBits(*tex1, 2, 3, v & 7); break;
    // Drops four fraction bits and keeps twelve bits in two's complement: 256 becomes 16, and -16
    // becomes 0xFFF, which is -1 in the field.
    case 8: *tex1 = textureSetBits(*tex1, 32, 12, (v >> 4) & 0xFFF); break;
    case 9: *tex1 = textureSetBits(*tex1, 19, 2, v & 3); break;
    default: return false;
    }
    return true;
}

// The byte size is computed in 32 bits. The counts passed here come from 16-bit fields, so the
// product cannot overflow for the element types used.
template <class T> T* resolveArray(uint32_t ref, uint32_t count) {
    return reinterpret_cast<T*>(const_cast<uint8_t*>(rvg_game_ptr(ref, uint32_t(sizeof(T)) * count)));
}

// Null stands for a missing block, an empty block and an unresolvable reference alike, so callers
// need one test; only the last case is logged.
RvgPalTrack* tracksOf(RvgPalAnimBlock* block) {
    if (!block || block->trackCount == 0) return nullptr;
    RvgPalTrack* tracks = resolveArray<RvgPalTrack>(block->tracks, block->trackCount);
    if (!tracks) rvgFaultOnce("palanim-tracks", "PC: a palette animation's tracks lie outside the game's memory\n");
    return tracks;
}

RvgPalKey* keysOf(const RvgPalTrack& t) { return t.keyCount ? resolveArray<RvgPalKey>(t.keys, t.keyCount) : nullptr; }

// The sign of a duration is only the stop flag, and its magnitude is the time the key lasts.
float span(const RvgPalKey* keys, int i) { return std::fabs(keys[i].duration); }

// Moves the track by dt, forwards or backwards, across as many keys as the time covers. Between
// calls, time counts from the start of the current key, and current and next are the pair that
// rvgPalAnimApply blends. A track without keys, or with current out of range, is left untouched.
void advanceTrack(RvgPalTrack* t, float dt) {
    RvgPalKey* keys = keysOf(*t);
    int k = t->keyCount;
    if (!keys || t->current >= k) return;
    // Clamping to 0..k-1 lets a one-key track work in every mode: its neighbour is the key itself.
    auto index = [k](int i) { return uint16_t(i < 0 ? 0 : (i >= k ? k - 1 : i)); };
    float time = t->time + dt;
    // Keys of zero length take no time: after every key has been passed without the time
    // moving, the track rests, instead of looping for ever.
    int idle = 0;
    // Set when a track in neither mode 0 nor mode 1 runs off either end of its keys; such a track
    // holds there without being counted as stopped.
    bool ended = false;
    while (!ended && time >= span(keys, t->current)) {
        float before = time;
        time = time - span(keys, t->current);
        idle = time == before ? idle + 1 : 0;
        t->current = t->next;
        switch (t->mode) {
        case 0: t->next = uint16_t((t->current + 1) % k); break;
        // Ping-pong: the direction turns at each end, so with three keys the order is 0, 1, 2, 1,
        // 0.
        case 1:
            if (t->current == 0) {
                t->direction = 1;
                t->next = index(1);
            } else if (t->current == k - 1) {
                t->direction = -1;
                t->next = index(t->current - 1);
            } else {
                t->next = index(t->current + t->direction);
            }
            break;
        default:
            // On the last key next already equals current, so the blend shows that key alone
            // however far time runs on.
            if (t->current == k - 1) ended = true;
            else t->next = index(t->current + 1);
            break;
        }
        // The flag is a counter, not a boolean: rvgPalAnimResume may have taken it below zero, and
        // then this key only brings it back towards zero and the track passes through.
        if (keys[t->current].duration < 0.0f) t->stopped += 1;
        // The leftover time is dropped, so a stopped track shows its key at full weight.
        if (t->stopped > 0 || idle > k) {
            time = 0.0f;
            break;
        }
    }
    idle = 0;
    // Stepping back makes the current key the next one and adds the length of the key before it,
    // until time is no longer negative. With lengths of 2 and a time of -0.5, the track lands at
    // 1.5 in the previous key.
    while (!ended && time < 0.0f) {
        // Checked before leaving the key, so a track moving backwards also halts at the start of a
        // stop key.
        if (keys[t->current].duration < 0.0f) {
            t->stopped += 1;
            time = 0.0f;
            break;
        }
        t->next = t->current;
        switch (t->mode) {
        case 0: t->current = uint16_t(t->current == 0 ? k - 1 : t->current - 1); break;
        case 1:
            // At an end, the direction is set to the one in which the track arrived there;
            // stepping against it then leads back inside, from 0 to 1 or from k-1 to k-2.
            if (t->current == 0) t->direction = -1;
            else if (t->current == k - 1) t->direction = 1;
            t->current = index(t->current - t->direction);
            break;
        default:
            // There is no earlier key to step to. Time stays negative, so a later forward advance
            // has to make up that amount before the first key starts to fade.
            if (t->current == 0) {
                t->next = index(1);
                ended = true;
            } else {
                t->current = uint16_t(t->current - 1);
            }
            break;
        }
        if (ended) break;
        float before = time;
        time = time + span(keys, t->current);
        idle = time == before ? idle + 1 : 0;
        if (idle > k) {
            time = 0.0f;
            break;
        }
    }
    t->time = time;
    t->changed = 1;
    // The weight is the current key's share: 1 at its start, falling to 0 at its end. A length of
    // 4 and a time of 1 give 0.75. Past the end of a held last key it can go below 0, which
    // rvgPalAnimApply clamps.
    float d = span(keys, t->current);
    // A key of zero length shows its own colours whole.
    t->weight = d > 0.0f ? 1.0f - (time > 0.0f ? time : 0.0f) / d : 1.0f;
}

// A negative id selects every track.
bool matches(const RvgPalTrack& t, int id) { return id < 0 || t.id == id; }

}  // namespace

// Clearing g_tables also forgets the last codes, so the next material code binds afresh. The
// override settings and the LOD base are not reset here.
void rvgResetTextureState() {
    c.context[GS_CLAMP] = 0;
    c.context[GS_TEX2] = 0x0000000001300000ull | 1ull << 61;
    c.context[GS_TEX1] = 0x60;
    c.context[GS_TEX0] = 1ull << 34;
    c.context[GS_MIPTBP1] = 0;
    c.context[GS_MIPTBP2] = 0;
    c.general[GS_TEXA] = uint64_t(128) << 32;
    // TEX2 is given a value above but not marked; it is marked when a CLUT load or a format call
    // needs it.
    for (int slot : {GS_CLAMP, GS_TEX1, GS_TEX0, GS_MIPTBP1, GS_MIPTBP2}) rvgMarkContext(slot);
    rvgMarkGeneral(GS_TEXA);
    g_tables = Tables{};
    g_texSource = false;
}

void rvgTexImage(int level, uint32_t address, uint32_t psm, uint32_t width) {
    if (!image(&c.context[GS_TEX0], &c.context[GS_MIPTBP1], &c.context[GS_MIPTBP2], level, address, psm, width)) return;
    if (level == 0) {
        tccRule();
        rvgMarkContext(GS_TEX0);
    } else {
        rvgMarkContext(level <= 3 ? GS_MIPTBP1 : GS_MIPTBP2);
    }
}

void rvgTexSize(int width, int height) {
    c.context[GS_TEX0] = textureSetBits(c.context[GS_TEX0], 26, 4, uint32_t(sizeCode(width)));
    c.context[GS_TEX0] = textureSetBits(c.context[GS_TEX0], 30, 4, uint32_t(sizeCode(height)));
    rvgMarkContext(GS_TEX0);
}

void rvgTexFunction(int tfx) {
    c.context[GS_TEX0] = textureSetBits(c.context[GS_TEX0], 35, 2, uint32_t(tfx) & 3);
    rvgMarkContext(GS_TEX0);
}

// The axis is tested here as well as in clampRegion, so that a bad axis does not mark the
// register.
void rvgTexClampRegion(int axis, int min, int max) {
    if (axis != 0 && axis != 1) return;
    clampRegion(&c.context[GS_CLAMP], axis, min, max);
    rvgMarkContext(GS_CLAMP);
}

void rvgTexParameter(int kind, int value) {
    uint32_t v = uint32_t(value);
    switch (kind) {
    // The LOD base belongs to no register field. It is only added in when rvgBindTexture runs, so
    // a change does not affect the texture already bound.
    case 10: c.texLodBase = value; return;
    case 11: c.general[GS_TEXA] = textureSetBits(c.general[GS_TEXA], 0, 8, v & 0xFF); rvgMarkGeneral(GS_TEXA); return;
    case 12: c.general[GS_TEXA] = textureSetBits(c.general[GS_TEXA], 32, 8, v & 0xFF); rvgMarkGeneral(GS_TEXA); return;
    case 13: c.general[GS_TEXA] = textureSetBits(c.general[GS_TEXA], 15, 1, v & 1); rvgMarkGeneral(GS_TEXA); return;
    default: break;
    }
    if (!parameter(&c.context[GS_TEX0], &c.context[GS_TEX1], &c.context[GS_CLAMP], kind, value)) return;
    // Must agree with the register that parameter writes for each kind, or a changed register
    // would go unmarked.
    rvgMarkContext(kind <= 1 ? GS_TEX0 : (kind == 4 || kind == 5 ? GS_CLAMP : GS_TEX1));
}

void rvgTexFlush() { rvgMarkGeneral(GS_TEXFLUSH); }

void rvgClutBuffer(uint32_t address, int mode) {
    g_tables.clutMode = uint8_t(mode);
    // Modes 0 and 1 give the same CLUT format; they differ only through clutMode in tccRule.
    uint64_t cbp = (address >> 6) & 0x3FFF, cpsm = mode == 1 ? 0 : uint32_t(mode) & 0xF;
    uint64_t t = c.context[GS_TEX0];
    t = textureSetBits(t, 37, 14, cbp);
    t = textureSetBits(t, 51, 4, cpsm);
    t = textureSetBits(t, 55, 1, 0);
    t = textureSetBits(t, 56, 5, 0);
    // TEX0 gets a load field (bits 61..63) of 0 and TEX2 a load field of 1, so the load is asked
    // for through TEX2. TEX2 is not marked here; rvgTex2Format does that.
    t = textureSetBits(t, 61, 3, 0);
    c.context[GS_TEX0] = t;
    uint64_t t2 = c.context[GS_TEX2];
    t2 = textureSetBits(t2, 37, 14, cbp);
    t2 = textureSetBits(t2, 51, 4, cpsm);
    t2 = textureSetBits(t2, 55, 1, 0);
    t2 = textureSetBits(t2, 61, 3, 1);
    c.context[GS_TEX2] = t2;
    tccRule();
    rvgMarkContext(GS_TEX0);
}

void rvgTex2Format(int kind) {
    // Kinds 1, 2 and 4 keep the CLUT offset that TEX0 holds, while kinds 3 and 5 load from offset
    // 0. Other kinds leave TEX2 as it is but still mark both registers.
    uint64_t csa = bits(c.context[GS_TEX0], 56, 5);
    uint64_t psm = 0, newCsa = 0;
    switch (kind) {
    case 1: psm = bits(c.context[GS_TEX0], 20, 6); newCsa = csa; break;
    case 2: psm = 0x14; newCsa = csa; break;
    case 3: psm = 0x14; newCsa = 0; break;
    case 4: psm = 0x13; newCsa = csa; break;
    case 5: psm = 0x13; newCsa = 0; break;
    default: break;
    }
    if (kind >= 1 && kind <= 5) {
        c.context[GS_TEX2] = textureSetBits(c.context[GS_TEX2], 20, 6, psm);
        c.context[GS_TEX2] = textureSetBits(c.context[GS_TEX2], 56, 5, newCsa);
    }
    rvgMarkContext(GS_TEX2);
    rvgMarkContext(GS_TEX0);
}

// The same TEX0, TEX1, clamp and mip values that rvgResetTextureState gives the context. The
// setters below edit single fields, so a record needs this first.
void rvgTexRecordInit(RvgTexRecord* r) { *r = {1ull << 34, 0x60, 0, 0, 0}; }

// Records do not go through tccRule: setting level 0 turns bit 34 on whatever the CLUT mode. To
// clear it, use parameter kind 0 afterwards.
void rvgTexRecordImage(RvgTexRecord* r, int level, uint32_t address, uint32_t psm, uint32_t width) {
    if (image(&r->tex0, &r->miptbp1, &r->miptbp2, level, address, psm, width) && level == 0)
        r->tex0 = textureSetBits(r->tex0, 34, 1, 1);
}

void rvgTexRecordSize(RvgTexRecord* r, int width, int height) {
    r->tex0 = textureSetBits(r->tex0, 26, 4, uint32_t(sizeCode(width)));
    r->tex0 = textureSetBits(r->tex0, 30, 4, uint32_t(sizeCode(height)));
}

void rvgTexRecordClampRegion(RvgTexRecord* r, int axis, int min, int max) { clampRegion(&r->clamp, axis, min, max); }

// Kinds 10 and up act on the LOD base and TEXA, which a record does not hold, so they are ignored
// here.
void rvgTexRecordParameter(RvgTexRecord* r, int kind, int value) { parameter(&r->tex0, &r->tex1, &r->clamp, kind, value); }

void rvgBindTexture(const RvgTexRecord* r) {
    if (!r) return;
    uint64_t tex0 = r->tex0, tex1 = r->tex1, clamp = r->clamp;
    // The context has to be read before it is overwritten below. Because the masked bits come from
    // the context itself, they carry over from one bind to the next.
    if (g_override.on) {
        tex0 = (tex0 & ~g_override.tex0Mask) | (c.context[GS_TEX0] & g_override.tex0Mask);
        tex1 = (tex1 & ~g_override.tex1Mask) | (c.context[GS_TEX1] & g_override.tex1Mask);
        clamp = (clamp & ~g_override.clampMask) | (c.context[GS_CLAMP] & g_override.clampMask);
    }
    c.context[GS_CLAMP] = clamp;
    // The load field is removed from TEX0, so binding through it does not load the CLUT; the block
    // below asks for the load when the record wants one.
    c.context[GS_TEX0] = tex0 & ~(7ull << 61);
    rvgMarkContext(GS_CLAMP);
    rvgMarkContext(GS_TEX1);
    rvgMarkContext(GS_TEX0);
    if (bits(r->tex0, 61, 3) != 0) {
        // A CLUT load goes through TEX2; an offset CLUT is loaded whole from its start.
        uint64_t tex2 = r->tex0;
        if (bits(tex2, 56, 5) != 0) {
            tex2 = textureSetBits(tex2, 20, 6, 0x13);
            tex2 = textureSetBits(tex2, 56, 5, 0);
        }
        c.context[GS_TEX2] = tex2;
        rvgMarkContext(GS_TEX2);
    }
    // Bits 2..4 hold the highest mip level, so 0 means that the LOD and the mip pointers are not
    // needed.
    if (bits(tex1, 2, 3) != 0) {
        // The base is scaled by the L field and loses four fraction bits: a base of 256 adds 16
        // when L is 0 and 32 when L is 1. The sum is cut to twelve bits, so negative bases work by
        // wrapping.
        uint64_t lod = uint64_t(int64_t(c.texLodBase) << bits(tex1, 19, 2)) >> 4;
        tex1 = textureSetBits(tex1, 32, 12, bits(tex1, 32, 12) + lod);
        c.context[GS_MIPTBP1] = r->miptbp1;
        rvgMarkContext(GS_MIPTBP1);
        // Levels 4..6 live in the second mip register, which is left alone when the texture does
        // not reach them.
        if (bits(tex1, 2, 3) >= 4) {
            c.context[GS_MIPTBP2] = r->miptbp2;
            rvgMarkContext(GS_MIPTBP2);
        }
    }
    c.context[GS_TEX1] = tex1;
    // A set without graphics memory is drawn from its own memory: the renderer is told which set
    // the texture comes from, and told again once textures come from graphics memory.
    if (const void* set = tex1NoVramSetOf(r)) {
        // This is TEX0 after the override and without its load field, passed on as two 32-bit
        // halves.
        uint64_t bound = c.context[GS_TEX0];
        rvg_record_tex_source(set, rvg_tex1_base_block(set), uint32_t(bound), uint32_t(bound >> 32));
        g_texSource = true;
    } else if (g_texSource) {
        rvg_record_tex_source(nullptr, 0, 0, 0);
        g_texSource = false;
    }
}

void rvgOverrideEnable(int code) {
    switch (code) {
    case 4096: g_override.on = true; break;
    case 4097: rvgMaterialFactorsEnable(true); break;
    case 4352: case 4353: case 4354: case 4355: case 4356:
        // Codes 4352..4356 select one bit each: 4354 gives 0x08 << 2, which is 0x20.
        g_override.attributes = uint16_t(g_override.attributes | (0x08 << (code - 4352)));
        break;
    case 4357: g_override.tex0Mask |= 0x0000001800000000ull; break;
    case 4358: g_override.tex1Mask |= 0x20; break;
    case 4359: g_override.tex1Mask |= 0x1C0; break;
    // Bits 0..1 and 4..23, the wrap mode and region of axis 0. The next code covers the same
    // fields of axis 1, bits 2..3 and 24..43.
    case 4360: g_override.clampMask |= 0x00FFFFF3ull; break;
    case 4361: g_override.clampMask |= 0xFF00000Cull | 0xFFFull << 32; break;
    default: break;
    }
}

void rvgOverrideDisable(int code) {
    switch (code) {
    case 4096: g_override.on = false; break;
    case 4097: rvgMaterialFactorsEnable(false); break;
    case 4352: case 4353: case 4354: case 4355: case 4356:
        g_override.attributes = uint16_t(g_override.attributes & ~(0x08 << (code - 4352)));
        break;
    case 4357: g_override.tex0Mask &= ~0x0000001800000000ull; break;
    case 4358: g_override.tex1Mask &= ~0x20ull; break;
    case 4359: g_override.tex1Mask &= ~0x1C0ull; break;
    case 4360: g_override.clampMask &= ~0x00FFFFF3ull; break;
    case 4361: g_override.clampMask &= ~(0xFF00000Cull | 0xFFFull << 32); break;
    default: break;
    }
}

bool rvgOverrideOn() { return g_override.on; }
uint32_t rvgOverrideAttributes() { return g_override.attributes; }

void rvgSetModelTextures(const RvgTexRecord* records, int count) {
    g_tables.modelTextures = records;
    // A null list gets a count of 0, so the range test in rvgMaterialCode also keeps it from being
    // read. Clearing lastTexture makes the next code bind even if its number is unchanged.
    g_tables.modelTextureCount = records ? count : 0;
    g_tables.lastTexture = 0;
}

// Also resets the base, so rvgSetTextureBase has to come after this call.
void rvgSetTextureTable(const RvgTexRecord* records, int count) {
    g_tables.textureTable = records;
    g_tables.textureTableCount = records ? count : 0;
    g_tables.baseIndex = 0;
    g_tables.lastTexture = 0;
}

const RvgTexRecord* rvgGetTextureTable(int* count) {
    *count = g_tables.textureTableCount;
    return g_tables.textureTable;
}
void rvgSetTextureBase(int index) { g_tables.baseIndex = index; }

void rvgSetMaterialTable(const void* records, int count) {
    g_tables.materialTable = static_cast<const uint8_t*>(records);
    g_tables.materialCount = records ? count : 0;
    g_tables.lastMaterial = 0;
}

void rvgSetMaterialIndex(int index) { g_tables.materialIndex = index; }
void rvgSetMaterialApply(void (*apply)(const void*)) { g_materialApply = apply; }

// The low nine bits are the texture and the next seven the material, both counted from 1, with 0
// meaning no change. Code 0x605 names texture 5, at index 4 of the list, and material 3, at byte
// 160 of the table.
void rvgMaterialCode(uint32_t code) {
    int32_t t = int32_t(code & 0x1FF);
    if (t == 511) t = 511 + g_tables.baseIndex;
    if (t != 0 && t != g_tables.lastTexture) {
        const RvgTexRecord* record = nullptr;
        if (t >= 1 && t <= 510) {
            // A code past the list's end names no record of it: nothing is bound.
            if (t <= g_tables.modelTextureCount) record = g_tables.modelTextures + (t - 1);
            else if (g_tables.modelTextures)
                rvgFaultOnce("model-texture-code", "PC: a model part names texture %d of a list of %d; nothing bound\n",
                             t, g_tables.modelTextureCount);
        } else if (t >= 511) {
            // A model stream sets the base: one past the table names no record of it.
            const int32_t base = g_tables.baseIndex;
            if (g_tables.textureTable && base >= 0 && base < g_tables.textureTableCount)
                record = g_tables.textureTable + base;
            else if (g_tables.textureTable)
                rvgFaultOnce("texture-table-base", "PC: a model's texture base %d lies past a table of %d; nothing bound\n",
                             base, g_tables.textureTableCount);
        }
        if (record) rvgBindTexture(record);
        // Remembered even when nothing was bound, so a repeated bad code is not looked up again.
        g_tables.lastTexture = t;
    }
    int32_t m = int32_t((code >> 9) & 0x7F);
    if (m != 0 && m != g_tables.lastMaterial) {
        const void* record = nullptr;
        if (m < 127) {
            if (m <= g_tables.materialCount) record = g_tables.materialTable + 80 * (m - 1);
            else if (g_tables.materialTable)
                rvgFaultOnce("model-material-code", "PC: a model part names material %d of a table of %d; none applied\n",
                             m, g_tables.materialCount);
        } else {
            record = g_tables.materialList ? g_tables.materialList[g_tables.materialIndex] : nullptr;
        }
        if (record && g_materialApply) g_materialApply(record);
        g_tables.lastMaterial = m;
    }
}

void rvgTex1Upload(const void* set) { rvg_record_tex1_upload(set, 0); }

void rvgTex1UploadNow(const void* set) {
    rvgSync();
    rvg_record_tex1_upload(set, 1);
}

void rvgTexUpload(uint32_t address, uint32_t psm, uint32_t bufferWidth, int x, int y, int width, int height,
                  const void* pixels) {
    rvg_record_upload((address >> 6) & 0x3FFF, (bufferWidth >> 6) & 0x3F, psm & 0x3F, x, y, width, height, pixels, 0);
}

// Puts the track at the start of its first key, already stopped if that key has a negative
// duration. It resolves the keys, so their reference must be relocated first. The changed flag is
// left to the caller.
void rvgPalAnimReset(RvgPalTrack* t) {
    t->current = 0;
    t->next = t->keyCount > 1 ? 1 : 0;
    t->time = 0.0f;
    t->weight = 1.0f;
    t->direction = 1;
    RvgPalKey* keys = keysOf(*t);
    t->stopped = (keys && keys[0].duration < 0.0f) ? 1 : 0;
}

// Adds delta to each nonzero reference inside the tracks and keys, and resets the tracks. It keeps
// no mark of having run, so a second call shifts everything again. A key array must not be shared
// between tracks, or its colour references would move once per track.
void rvgPalAnimRelocate(RvgPalAnimBlock* block, int32_t delta) {
    if (!block) return;
    // Moved before tracksOf, which resolves this reference; t.keys below is likewise moved before
    // keysOf. Unsigned wrapping makes a negative delta move references down.
    block->tracks += uint32_t(delta);
    RvgPalTrack* tracks = tracksOf(block);
    if (!tracks) return;
    for (int i = 0; i < block->trackCount; ++i) {
        RvgPalTrack& t = tracks[i];
        if (t.destination) t.destination += uint32_t(delta);
        if (t.keys) t.keys += uint32_t(delta);
        if (RvgPalKey* keys = keysOf(t)) {
            for (int k = 0; k < t.keyCount; ++k)
                if (keys[k].colours) keys[k].colours += uint32_t(delta);
        }
        rvgPalAnimReset(&t);
        t.changed = 0;
    }
}

// Only moves time and sets changed; the colours are written by rvgPalAnimApply or
// rvgPalAnimApplyAll afterwards.
void rvgPalAnimAdvance(RvgPalAnimBlock* block, float dt, int id) {
    RvgPalTrack* tracks = tracksOf(block);
    if (!tracks) return;
    for (int i = 0; i < block->trackCount; ++i)
        if (matches(tracks[i], id) && tracks[i].stopped <= 0) advanceTrack(&tracks[i], dt);
}

void rvgPalAnimApply(RvgPalTrack* t) {
    if (!t->changed) return;
    // Cleared before the checks, so a track whose references fail is not tried again until it
    // changes once more.
    t->changed = 0;
    RvgPalKey* keys = keysOf(*t);
    if (!keys || t->current >= t->keyCount || t->next >= t->keyCount) return;
    uint32_t m = t->colourCount;
    auto* out = resolveArray<uint32_t>(t->destination, m);
    const auto* a = resolveArray<uint32_t>(keys[t->current].colours, m);
    const auto* b = resolveArray<uint32_t>(keys[t->next].colours, m);
    if (!out || !a || !b) {
        rvgFaultOnce("palanim-colours", "PC: a palette animation's colours lie outside the game's memory\n");
        return;
    }
    float scaled = t->weight * 4096.0f;
    // The weight becomes fixed point with 4096 as one, clamped at both ends so that the two shares
    // always add up to 4096.
    int32_t w = scaled >= 4096.0f ? 4096 : (scaled > 0.0f ? int32_t(scaled) : 0);
    for (uint32_t i = 0; i < m; ++i) {
        uint32_t colour = 0;
        for (int k = 0; k < 32; k += 8) {
            uint32_t x = (b[i] >> k) & 0xFF, y = (a[i] >> k) & 0xFF;
            // Each of the four bytes is blended alone and rounded down. With w = 3072, a current
            // byte of 200 and a next byte of 100 give (100 * 1024 + 200 * 3072) >> 12 = 175.
            colour |= ((x * uint32_t(4096 - w) + y * uint32_t(w)) >> 12) << k;
        }
        out[i] = colour;
    }
}

void rvgPalAnimApplyAll(RvgPalAnimBlock* block) {
    RvgPalTrack* tracks = tracksOf(block);
    if (!tracks) return;
    for (int i = 0; i < block->trackCount; ++i) rvgPalAnimApply(&tracks[i]);
}

// Writes the colours that an advance by dt would show while the tracks keep their own time, keys
// and flags, because a copy is advanced. The destination colours do change.
void rvgPalAnimPreview(RvgPalAnimBlock* block, int id, float dt) {
    RvgPalTrack* tracks = tracksOf(block);
    if (!tracks) return;
    for (int i = 0; i < block->trackCount; ++i) {
        const RvgPalTrack& t = tracks[i];
        if (!matches(t, id) || t.stopped > 0 || t.keyCount == 0) continue;
        RvgPalTrack copy = t;
        float sum = t.time + dt;
        // A sum just below zero is treated as rounding error: the step becomes exactly -t.time, so
        // the copy lands on the key's start instead of falling into the previous key.
        advanceTrack(&copy, (sum > -1e-5f && sum < 0.0f) ? -t.time : dt);
        rvgPalAnimApply(&copy);
    }
}

void rvgPalAnimRestart(RvgPalAnimBlock* block, int id) {
    RvgPalTrack* tracks = tracksOf(block);
    if (!tracks) return;
    for (int i = 0; i < block->trackCount; ++i) {
        if (!matches(tracks[i], id)) continue;
        rvgPalAnimReset(&tracks[i]);
        tracks[i].changed = 1;
        // Restarting all tracks writes the first colours at once; restarting by id leaves them for
        // the next apply.
        if (id < 0) rvgPalAnimApply(&tracks[i]);
    }
}

// Takes one stop off the counter. A track stopped once runs again at the next advance; a running
// track goes to -1 and will pass through its next stop key.
void rvgPalAnimResume(RvgPalAnimBlock* block, int id) {
    RvgPalTrack* tracks = tracksOf(block);
    if (!tracks) return;
    for (int i = 0; i < block->trackCount; ++i)
        if (matches(tracks[i], id)) tracks[i].stopped = int16_t(tracks[i].stopped - 1);
}
