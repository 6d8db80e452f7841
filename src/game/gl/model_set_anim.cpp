// Model-set animations: the texture sets' CLUT animations and the set's tracks, which write
// angles, frame numbers and cycle positions into the operands of the set's command streams.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "game/gl/gl_tex1.h"
#include "game/gl/gl_texture.h"
#include "game/gl/model_set.h"
#include "game/gl/model_set_internal.h"

using namespace ModelSet;
using namespace modelset_detail;

namespace {

// Runs the animations of a set in place: each track's running value lives in the set's own bytes,
// and its result is written straight into the stream operands that its targets refer to. Track is
// only a view over those bytes. The entry points at the end walk tracks and texture sets through
// two visitors, which resolve references to the game's memory, so the set must be relocated first.
// Texture sets have their CLUT animations handed on to the rvgPalAnim functions.
struct Track {
    uint8_t* p;
    uint16_t type() const { return get16(p, 0); }
    uint16_t count() const { return get16(p, 2); }
    float speed() const { return getFloat(p, 4); }
    bool framed() const { return type() == 5 || type() == 6; }
    uint16_t first() const { return get16(p, 8); }
    uint16_t last() const { return get16(p, 10); }
    // Types 5 and 6 hold a frame range at bytes 8 to 11, which pushes the rest back by four:
    // initial value, current value and targets start at 12, 16 and 20 instead of 8, 12 and 16.
    uint32_t initialAt() const { return framed() ? 12 : 8; }
    float initial() const { return getFloat(p, initialAt()); }
    float current() const { return getFloat(p, initialAt() + 4); }
    void setCurrent(float v) { std::memcpy(p + initialAt() + 4, &v, 4); }
    uint32_t targetsAt() const { return initialAt() + 8; }
    uint32_t size() const { return targetsAt() + 4u * count(); }
};

template <class F>
void forEachTrack(void* set, F f) {
    if (!set) return;
    uint32_t block = get32(static_cast<uint8_t*>(set), kAnimations);
    const uint8_t* b = block ? resolve(block, 4) : nullptr;
    if (!b) return;
    // The count has to be read before the table's full size is known, so the block is resolved
    // again with all its entries.
    uint32_t count = get32(b, 0);
    b = resolve(block, 4 + uint64_t(count) * 4);
    for (uint32_t i = 0; b && i < count; ++i) {
        uint32_t ref = get32(b, 4 + 4 * i);
        uint8_t* head = ref ? resolve(ref, 8) : nullptr;
        if (!head) continue;
        uint16_t type = get16(head, 0);
        if (type < 1 || type > 7) continue;
        Track t{head};
        // The size depends on the type and target count in the head, hence the second resolve
        // before the callback may touch the targets.
        if (!resolve(ref, t.size())) continue;
        f(t);
    }
}

void writeFloat(const Track& t, float v) {
    for (uint32_t i = 0; i < t.count(); ++i)
        if (uint8_t* at = resolve(get32(t.p, t.targetsAt() + 4 * i), 4)) std::memcpy(at, &v, 4);
}

// A whole number of frames from a track's floats, which come from the set: one too large for
// an int (or not a number) counts as frame 0 rather than an undefined conversion.
int framesOf(float v) { return std::fabs(v) < 1073741824.0f ? int(v) : 0; }

void writeFrame(const Track& t, int frame) {
    int16_t v = int16_t(frame);
    for (uint32_t i = 0; i < t.count(); ++i)
        if (uint8_t* at = resolve(get32(t.p, t.targetsAt() + 4 * i), 2)) std::memcpy(at, &v, 2);
}

// Spreads a position of 0 to 1 over the frame range. With first 10, last 20 and p 0.25, c is 2.5,
// so frame 12 and fraction 0.5 are written. The operand byte between them, at offset 4, is left as
// it is.
void writePosition(const Track& t, float p) {
    float c = float(t.last() - t.first()) * p;
    float whole = std::trunc(c);
    float fraction = c - whole;
    uint16_t frame = uint16_t(t.first() + framesOf(whole));
    for (uint32_t i = 0; i < t.count(); ++i)
        if (uint8_t* at = resolve(get32(t.p, t.targetsAt() + 4 * i), 7)) {
            std::memcpy(at, &fraction, 4);
            std::memcpy(at + 5, &frame, 2);
        }
}

// Takes off or adds a single turn: 370 gives 10, -10 gives 350, and exactly 360 stays.
float wrapAngle(float v) {
    if (v > 360.0f) return v - 360.0f;
    if (v < 0.0f) return v + 360.0f;
    return v;
}

// Into 0..1 as steps of one would take it; a value from a damaged set too large for a step of
// one to change it (or not finite) wraps to 0 instead of stepping forever.
float wrapUnit(float v) {
    if (!std::isfinite(v)) return 0.0f;
    // Subtracting the floor handles both directions: 2.25 gives 0.25 and -0.25 gives 0.75.
    if (v >= 1.0f || v < 0.0f) v -= std::floor(v);
    return v;
}

// The new value is stored in the track, so steps accumulate; a zero step writes nothing.
void stepTrack(Track& t, float dt) {
    if (dt == 0.0f) return;
    uint16_t type = t.type();
    if (type <= 4) {
        float v = wrapAngle(t.current() + dt * t.speed());
        t.setCurrent(v);
        writeFloat(t, v);
    } else if (type == 7 || type == 6) {
        float v = wrapUnit(t.current() + dt * t.speed());
        t.setCurrent(v);
        if (type == 7) writeFloat(t, v);
        else writePosition(t, v);
    } else {
        float x = t.current() + dt * t.speed();
        t.setCurrent(x);
        // Adding a half rounds to the nearest frame. With first 0, last 10 and x 9.6, frame 10
        // reaches the end and becomes 0, while the stored value drops to -0.4 and so keeps its
        // distance from the frame shown.
        int frame = framesOf(x + 0.5f);
        if (frame >= t.last()) {
            t.setCurrent(x - float(t.last() - t.first()));
            frame = frame + t.first() - t.last();
        }
        writeFrame(t, frame);
    }
}

void resetTrack(Track& t) {
    float v = t.initial();
    t.setCurrent(v);
    switch (t.type()) {
    case 5: writeFrame(t, framesOf(v + 0.5f)); break;
    case 6: writePosition(t, v); break;
    default: writeFloat(t, v); break;
    }
}

// Shows the track at an offset in time from its current value without storing the result, so
// repeated calls do not add up.
void setTrackTime(Track& t, float time) {
    uint16_t type = t.type();
    float c = t.current();
    if (type <= 4) {
        writeFloat(t, time == 0.0f ? c : wrapAngle(c + time * t.speed()));
    } else if (type == 7 || type == 6) {
        float v = time == 0.0f ? c : wrapUnit(c + time * t.speed());
        if (type == 7) writeFloat(t, v);
        else writePosition(t, v);
    } else {
        int frame = framesOf(time * t.speed() + c + 0.5f);
        // Also wraps backwards, as a negative speed or time can lead below the range: first 5,
        // last 15 and a sum of 2.5 give frame 2, then 12.
        if (frame >= t.last()) frame = frame + t.first() - t.last();
        else if (time != 0.0f && frame < t.first() && t.first() < t.last()) frame = frame + t.last() - t.first();
        writeFrame(t, frame);
    }
}

// Every texture set of the set once: the base table's, then those of each variant table that
// is not the base table.
template <class F>
void forEachTextureSet(void* set, F f) {
    if (!set) return;
    auto* p = static_cast<uint8_t*>(set);
    uint16_t sets = get16(p, kTextureSets), variants = get16(p, kTextureVariants);
    uint32_t base = get32(p, kTextureSetTable);
    auto table = [&](uint32_t ref) {
        const uint8_t* t = ref ? resolve(ref, uint64_t(sets) * 4) : nullptr;
        for (uint32_t i = 0; t && i < sets; ++i)
            if (uint8_t* s = resolve(get32(t, 4 * i), 48)) f(s);
    };
    table(base);
    uint32_t vt = get32(p, kTextureVariantTable);
    const uint8_t* v = vt ? resolve(vt, uint64_t(variants) * 4) : nullptr;
    // Variant entries naming the base table are skipped, or the callback would run on its sets a
    // second time.
    for (uint32_t i = 0; v && i < variants; ++i)
        if (get32(v, 4 * i) != base) table(get32(v, 4 * i));
}

RvgPalAnimBlock* paletteOf(uint8_t* textureSet) {
    uint32_t ref = get32(textureSet, 36);
    return ref ? reinterpret_cast<RvgPalAnimBlock*>(resolve(ref, sizeof(RvgPalAnimBlock))) : nullptr;
}

}  // namespace

namespace modelset_detail {

// Expects a block already checked and still holding its old references, while the bytes already
// lie at their new place; hence each track is looked up at ref + d. Adding d as unsigned wraps, so
// moves to lower addresses work too.
void relocateAnimationTracks(uint8_t* block, int32_t d) {
    uint32_t count = get32(block, 0);
    std::vector<const uint8_t*> moved;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t ref = get32(block, 4 + 4 * i);
        if (!ref) continue;
        set32(block, 4 + 4 * i, ref + uint32_t(d));
        uint8_t* head = resolve(ref + uint32_t(d), 8);
        // The table entry has been moved by now; a type with no known layout keeps its contents
        // unchanged.
        if (!head || get16(head, 0) < 1 || get16(head, 0) > 7) continue;
        // A track the block names twice has its targets moved once.
        if (std::find(moved.begin(), moved.end(), head) != moved.end()) continue;
        moved.push_back(head);
        Track t{head};
        for (uint32_t j = 0; j < t.count(); ++j) {
            uint32_t at = t.targetsAt() + 4 * j;
            set32(head, at, get32(head, at) + uint32_t(d));
        }
    }
}

}  // namespace modelset_detail

void stepModelSetAnimations(void* set, float seconds, int id) {
    forEachTextureSet(set, [&](uint8_t* s) {
        if (RvgPalAnimBlock* b = paletteOf(s)) rvgPalAnimAdvance(b, seconds, id);
    });
    // Tracks have no id of their own, so they advance only when a negative id is passed.
    if (id < 0) forEachTrack(set, [&](Track& t) { stepTrack(t, seconds); });
}

void stepModelSetPaletteAnims(void* set, int id, float seconds) {
    forEachTextureSet(set, [&](uint8_t* s) {
        if (RvgPalAnimBlock* b = paletteOf(s)) rvgPalAnimPreview(b, id, seconds);
    });
}

void applyModelSetPaletteAnims(void* set) {
    forEachTextureSet(set, [&](uint8_t* s) {
        if (RvgPalAnimBlock* b = paletteOf(s)) rvgPalAnimApplyAll(b);
    });
}

void resetModelSetPaletteAnims(void* set, int id) {
    forEachTextureSet(set, [&](uint8_t* s) {
        if (RvgPalAnimBlock* b = paletteOf(s)) rvgPalAnimRestart(b, id);
    });
    if (id < 0) forEachTrack(set, [&](Track& t) { resetTrack(t); });
}

void releaseModelSetPaletteAnims(void* set, int id) {
    forEachTextureSet(set, [&](uint8_t* s) {
        if (RvgPalAnimBlock* b = paletteOf(s)) rvgPalAnimResume(b, id);
    });
}

// The walk reads the set's tables, so the block must still be in place when this runs.
void modelSetForgetTextures(void* set) {
    forEachTextureSet(set, [](uint8_t* s) { tex1_set_no_vram(s, 0); });
}

void setModelSetAnimationTime(void* set, float seconds) {
    forEachTrack(set, [&](Track& t) { setTrackTime(t, seconds); });
}
