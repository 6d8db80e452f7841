#include "game/gl/font_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/gs/gl_bytes.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/gl/gl_tex1.h"

namespace font_file {
namespace {

using gl_bytes::get16;
using gl_bytes::get32;

constexpr uint32_t kTex1Header = 48, kTex1Size = 12, kTex1Self = 4, kTex1Textures = 20, kTex1Table = 24;
constexpr uint32_t kTexRecordBytes = 40;

// The checks of one file: its block, the 32-bit fields that relocation changes or writes, and the
// texture sets' places, which none of those fields may lie in.
class Checker {
public:
    Checker(const uint8_t* block, uint32_t size) : p_(block), size_(size), self_(size >= 8 ? get32(block, kSelf) : 0) {}

    bool fits(uint32_t o, uint64_t n, uint32_t* at) const { return gl_bytes::blockFits(p_, self_, size_, o, n, at); }
    void field(uint32_t at) { fields_.push_back(at); }
    void set(uint32_t at, uint32_t bytes) { sets_.push_back({at, at + uint64_t(bytes)}); }
    // Bytes read as they are (counts, sizes, a glyph index) that must read the same after the move.
    void keep(uint32_t at, uint64_t bytes) { kept_.push_back({at, at + bytes}); }

    // Fields overlapping one another or a texture set would be moved twice, or would move the
    // set's own references: such a file is refused.
    bool fieldsApart() {
        std::sort(fields_.begin(), fields_.end());
        fields_.erase(std::unique(fields_.begin(), fields_.end()), fields_.end());
        for (size_t i = 1; i < fields_.size(); ++i)
            if (fields_[i] - fields_[i - 1] < 4) return false;
        // In the header only its own references move: not its place, count or anything else.
        for (uint32_t f : fields_)
            if (f < kHeaderBytes && f != kExtra && f != kTables && f != kSets) return false;
        for (uint32_t f : fields_) {
            for (const auto& s : sets_)
                if (f + 4 > s.first && f < s.second) return false;
            for (const auto& s : kept_)
                if (f + 4 > s.first && f < s.second) return false;
        }
        // A set's relocation rewrites words inside it, so nothing read as it is lies there.
        for (const auto& s : sets_)
            for (const auto& kept : kept_)
                if (kept.first < s.second && s.first < kept.second) return false;
        std::sort(sets_.begin(), sets_.end());
        for (size_t i = 1; i < sets_.size(); ++i)
            if (sets_[i].first != sets_[i - 1].first && sets_[i].first < sets_[i - 1].second) return false;
        return true;
    }
    const std::vector<uint32_t>& fields() const { return fields_; }
    uint32_t self() const { return self_; }
    uint32_t size() const { return size_; }

private:
    const uint8_t* p_;
    uint32_t size_, self_;
    std::vector<uint32_t> fields_;
    std::vector<std::pair<uint64_t, uint64_t>> sets_, kept_;
};

// The smallest texture of a set's records (every style draws the face's glyph rectangles).
const char* textureSize(const uint8_t* set, uint32_t bytes, uint32_t* width, uint32_t* height) {
    uint16_t count = get16(set, kTex1Textures);
    if (count == 0) return "a face's texture set has no texture";
    uint32_t at = 0;
    if (!gl_bytes::blockFits(set, get32(set, kTex1Self), bytes, get32(set, kTex1Table), uint64_t(count) * kTexRecordBytes, &at))
        return "a face's texture records lie outside its set";
    *width = *height = 1u << 10;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t tex0 = gl_bytes::get64(set, at + i * kTexRecordBytes);
        *width = std::min(*width, 1u << std::min<uint32_t>(uint32_t(tex0 >> 26) & 0xF, 10));
        *height = std::min(*height, 1u << std::min<uint32_t>(uint32_t(tex0 >> 30) & 0xF, 10));
    }
    return nullptr;
}

const char* checkFace(const uint8_t* p, Checker& k, uint32_t faceAt, uint32_t setAt, uint32_t setBytes) {
    uint32_t at = 0;
    if (!k.fits(get32(p, faceAt + kFaceName), 1, &at)) return "a face's name lies outside it";
    const void* end = std::memchr(p + at, 0, k.size() - at);
    if (!end) return "a face's name has no end";
    k.keep(at, uint64_t(static_cast<const uint8_t*>(end) - (p + at)) + 1);
    k.field(faceAt + kFaceName);
    k.keep(faceAt + kFaceFirst, kFaceSet - kFaceFirst);
    uint16_t first = get16(p, faceAt + kFaceFirst), last = get16(p, faceAt + kFaceLast);
    if (first > last) return "a face's character codes run backwards";
    uint32_t count = uint32_t(last - first) + 1, glyphs = 0;
    if (!k.fits(get32(p, faceAt + kFaceGlyphs), uint64_t(count) * kGlyphBytes, &glyphs)) return "a face's glyph table lies outside it";
    if (faceAt < kHeaderBytes || glyphs < kHeaderBytes) return "a face lies over its header";
    // The face's set field is written after the glyphs' profile fields have moved.
    if (glyphs < faceAt + uint64_t(kFaceBytes) && faceAt < glyphs + uint64_t(count) * kGlyphBytes)
        return "a face's glyph table lies over the face";
    k.field(faceAt + kFaceGlyphs);
    k.field(faceAt + kFaceSet);
    uint32_t texWidth = 0, texHeight = 0;
    if (const char* why = textureSize(p + setAt, setBytes, &texWidth, &texHeight)) return why;
    uint32_t profile = p[faceAt + kFaceProfileLength];
    for (uint32_t g = glyphs, i = 0; i < count; ++i, g += kGlyphBytes) {
        k.keep(g, kGlyphLeftProfile);  // its rectangle and advance, drawn from as they are
        uint32_t w = p[g + kGlyphWidth], h = p[g + kGlyphHeight];
        if (w && (p[g + kGlyphTexX] + w > texWidth || get16(p, g + kGlyphTexY) + h > texHeight))
            return "a glyph's rectangle lies outside its face's texture";
        for (uint32_t side : {kGlyphLeftProfile, kGlyphRightProfile}) {
            uint32_t ref = get32(p, g + side), unused = 0;
            if (!ref) {
                k.keep(g + side, 4);
                continue;
            }
            if (!k.fits(ref, profile, &unused)) return "a kerning profile lies outside it";
            k.field(g + side);
        }
    }
    return nullptr;
}

const char* checkHeader(const uint8_t* p, uint32_t size, Checker& k) {
    if (!p || size < kHeaderBytes) return "shorter than its header";
    uint32_t at = 0;
    if (uint32_t extra = get32(p, kExtra)) {
        if (!k.fits(extra, 0, &at)) return "its header's offset at 8 lies outside it";
        k.field(kExtra);
    }
    return nullptr;
}

void move(uint8_t* p, const std::vector<uint32_t>& fields, uint32_t d) {
    for (uint32_t f : fields)
        if (uint32_t v = get32(p, f)) gl_bytes::put32(p, f, v + d);
}

// The block's reference in the game's memory, or 0 (with why) when the file may not be moved:
// refused by its check, or not lying in the game's memory.
uint32_t referenceFor(const uint8_t* p, uint32_t size, const char* checked, const char** why) {
    *why = checked;
    if (checked) return 0;
    uint32_t ref = rvg_game_ref(p);
    if (!ref || !rvg_game_ptr(ref, size)) {
        *why = "it lies outside the game's memory";
        return 0;
    }
    return ref;
}

}  // namespace

const char* check(const uint8_t* p, uint32_t size) {
    Checker k(p, size);
    if (const char* why = checkHeader(p, size, k)) return why;
    uint32_t n = get16(p, kCount), faces = 0, sets = 0;
    if (n == 0) return "it has no face";
    if (!k.fits(get32(p, kTables), uint64_t(n) * 4, &faces)) return "its face table lies outside it";
    if (!k.fits(get32(p, kSets), uint64_t(n) * 4, &sets)) return "its texture-set table lies outside it";
    // The header's place word changes with relocation: no table may read it as an entry.
    if (faces < kHeaderBytes || sets < kHeaderBytes) return "its tables lie over its header";
    k.field(kTables);
    k.field(kSets);
    std::vector<uint32_t> setAt(n), setBytes(n);
    for (uint32_t i = 0; i < n; ++i) {
        if (!k.fits(get32(p, sets + 4 * i), kTex1Header, &setAt[i])) return "a texture set lies outside it";
        // The header's own place is rewritten apart from the fields, so no set may lie over it.
        if (setAt[i] < kHeaderBytes) return "a texture set lies over its header";
        // A set is checked, and relocated, within the bytes it says it has: everything its
        // relocation changes then lies where no field of the font lies.
        setBytes[i] = get32(p, setAt[i] + kTex1Size);
        if (setBytes[i] > size - setAt[i] || texture_set_check(p + setAt[i], setBytes[i]))
            return "a face's texture set is damaged";
        k.field(sets + 4 * i);
        k.set(setAt[i], setBytes[i]);
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t ref = get32(p, faces + 4 * i), at = 0;
        if (!ref) {
            k.keep(faces + 4 * i, 4);
            continue;
        }
        if (!k.fits(ref, kFaceBytes, &at)) return "a face lies outside it";
        k.field(faces + 4 * i);
        if (const char* why = checkFace(p, k, at, setAt[i], setBytes[i])) return why;
    }
    if (!k.fieldsApart()) return "its references overlap one another or a texture set";
    return nullptr;
}

const char* checkKanji(const uint8_t* p, uint32_t size) {
    Checker k(p, size);
    if (const char* why = checkHeader(p, size, k)) return why;
    uint32_t n = get16(p, kCount), tables = 0, colours = 0;
    if (n == 0) return "it has no glyph table";
    if (!k.fits(get32(p, kTables), uint64_t(n) * 4, &tables)) return "its glyph-table list lies outside it";
    if (!k.fits(get32(p, kColours), kStyleColourBytes, &colours)) return "its colour table lies outside it";
    if (tables < kHeaderBytes || colours < kHeaderBytes) return "its tables lie over its header";
    k.field(kTables);
    k.field(kColours);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t t = 0, unused = 0;
        if (!k.fits(get32(p, tables + 4 * i), kWideTableBytes, &t)) return "a glyph table lies outside it";
        // The header's place word is rewritten by relocation: no table may read it.
        if (t < kHeaderBytes) return "a glyph table lies over its header";
        k.field(tables + 4 * i);
        for (uint32_t f : {kWidePixels, kWideIndex, kWideFurther}) {
            uint32_t ref = get32(p, t + f);
            if (!ref) {
                k.keep(t + f, 4);  // no reference: a moved one beside it must not make it one
                continue;
            }
            if (!k.fits(ref, 0, &unused)) return "a glyph table's reference lies outside it";
            k.field(t + f);
        }
        if (i > 0) continue;  // only the first table is drawn from
        uint16_t first = get16(p, t + kWideFirst), last = get16(p, t + kWideLast);
        uint32_t w = get16(p, t + kWideWidth), h = get16(p, t + kWideHeight);
        uint32_t perGlyph = get32(p, t + kWideGlyphBytes), pixels = 0, index = 0;
        if (first > last) return "its character codes run backwards";
        if (w == 0 || h == 0 || w > uint32_t(kWideMaxSide) || h > uint32_t(kWideMaxSide))
            return "its glyphs do not fit the glyph page";
        if (perGlyph < (w * h + 1) / 2 || perGlyph > 0x10000) return "its glyphs' byte count does not hold their pixels";
        if (!k.fits(get32(p, t + kWidePixels), perGlyph, &pixels)) return "its glyph pixels lie outside it";
        uint32_t count = uint32_t(last - first) + 1, glyphs = (size - pixels) / perGlyph;
        if (!k.fits(get32(p, t + kWideIndex), uint64_t(count) * 2, &index)) return "its glyph index lies outside it";
        for (uint32_t c = 0; c < count; ++c) {
            int16_t g = int16_t(get16(p, index + 2 * c));
            if (g < 0 || uint32_t(g) >= glyphs) return "its glyph index names a glyph it does not hold";
        }
        // What was just checked is drawn from after relocation: no moved reference may change it.
        if (index < kHeaderBytes) return "its glyph index lies over its header";
        k.keep(t + kWideFirst, 4);
        k.keep(t + kWideGlyphBytes, 8);
        k.keep(index, uint64_t(count) * 2);
    }
    if (!k.fieldsApart()) return "its references overlap";
    return nullptr;
}

bool relocate(uint8_t* p, uint32_t size, const char** why) {
    const uint32_t ref = referenceFor(p, size, check(p, size), why), self = ref ? get32(p, kSelf) : 0;
    if (!ref) return false;
    uint32_t n = get16(p, kCount), faces = get32(p, kTables) - self, sets = get32(p, kSets) - self;
    // The places of the sets and faces as the check found them, taken before anything moves:
    // the sets' relocation below never reads a face word back.
    std::vector<uint32_t> setAt(n), setBytes(n), faceAt(n);
    for (uint32_t i = 0; i < n; ++i) {
        setAt[i] = get32(p, sets + 4 * i) - self;
        setBytes[i] = get32(p, setAt[i] + kTex1Size);
        uint32_t face = get32(p, faces + 4 * i);
        faceAt[i] = face ? face - self : 0;
    }
    if (self != ref) {
        // The fields as the check found them, moved once each.
        Checker k(p, size);
        k.field(kTables);
        k.field(kSets);
        if (get32(p, kExtra)) k.field(kExtra);
        for (uint32_t i = 0; i < n; ++i) {
            k.field(sets + 4 * i);
            if (!faceAt[i]) continue;
            uint32_t at = faceAt[i];
            k.field(faces + 4 * i);
            k.field(at + kFaceName);
            k.field(at + kFaceGlyphs);
            uint32_t glyphs = get32(p, at + kFaceGlyphs) - self;
            uint32_t count = uint32_t(get16(p, at + kFaceLast) - get16(p, at + kFaceFirst)) + 1;
            for (uint32_t g = 0; g < count; ++g)
                for (uint32_t side : {kGlyphLeftProfile, kGlyphRightProfile})
                    if (get32(p, glyphs + g * kGlyphBytes + side)) k.field(glyphs + g * kGlyphBytes + side);
        }
        k.fieldsApart();
        move(p, k.fields(), ref - self);
        gl_bytes::put32(p, kSelf, ref);
    }
    // Each set was checked within its own bytes, which no field lies in: relocating it cannot
    // fail here, nor change anything but the set (a set two faces share is moved once).
    for (uint32_t i = 0; i < n; ++i) {
        texture_set_relocate(p + setAt[i], setBytes[i]);
        if (faceAt[i]) gl_bytes::put32(p, faceAt[i] + kFaceSet, ref + setAt[i]);
    }
    return true;
}

bool relocateKanji(uint8_t* p, uint32_t size, const char** why) {
    const uint32_t ref = referenceFor(p, size, checkKanji(p, size), why), self = ref ? get32(p, kSelf) : 0;
    if (!ref) return false;
    if (self == ref) return true;
    Checker k(p, size);
    k.field(kTables);
    k.field(kColours);
    if (get32(p, kExtra)) k.field(kExtra);
    uint32_t n = get16(p, kCount), tables = get32(p, kTables) - self;
    for (uint32_t i = 0; i < n; ++i) {
        k.field(tables + 4 * i);
        uint32_t t = get32(p, tables + 4 * i) - self;
        for (uint32_t f : {kWidePixels, kWideIndex, kWideFurther})
            if (get32(p, t + f)) k.field(t + f);
    }
    k.fieldsApart();
    move(p, k.fields(), ref - self);
    gl_bytes::put32(p, kSelf, ref);
    return true;
}

const uint8_t* at(uint32_t ref, uint32_t bytes) { return ref ? rvg_game_ptr(ref, bytes) : nullptr; }

const uint8_t* face(const uint8_t* block, int n) {
    if (!block || n < 0 || n >= get16(block, kCount)) return nullptr;
    const uint8_t* table = at(get32(block, kTables), uint32_t(n + 1) * 4);
    return table ? at(get32(table, uint32_t(n) * 4), kFaceBytes) : nullptr;
}

const uint8_t* faceIn(const uint8_t* block, uint32_t size, int n) {
    if (!block || n < 0 || n >= get16(block, kCount)) return nullptr;
    uint32_t self = get32(block, kSelf), at = 0;
    if (!gl_bytes::blockFits(block, self, size, get32(block, kTables), uint64_t(n + 1) * 4, &at)) return nullptr;
    uint32_t face = 0;
    if (!gl_bytes::blockFits(block, self, size, get32(block, at + 4 * uint32_t(n)), kFaceBytes, &face)) return nullptr;
    return block + face;
}

const char* faceNameIn(const uint8_t* block, uint32_t size, const uint8_t* f) {
    uint32_t self = get32(block, kSelf), at = 0;
    if (!f || !gl_bytes::blockFits(block, self, size, get32(f, kFaceName), 1, &at)) return nullptr;
    return reinterpret_cast<const char*>(block + at);
}

const char* faceName(const uint8_t* f) { return f ? reinterpret_cast<const char*>(at(get32(f, kFaceName), 1)) : nullptr; }

void* faceSet(const uint8_t* f) { return f ? const_cast<uint8_t*>(at(get32(f, kFaceSet), kTex1Header)) : nullptr; }

const uint8_t* glyph(const uint8_t* f, uint32_t code) {
    if (!f) return nullptr;
    uint16_t first = get16(f, kFaceFirst), last = get16(f, kFaceLast);
    if (code < first || code > last) return nullptr;
    const uint8_t* table = at(get32(f, kFaceGlyphs), (uint32_t(last - first) + 1) * kGlyphBytes);
    return table ? table + (code - first) * kGlyphBytes : nullptr;
}

int kanjiStyles(const uint8_t* p, uint32_t size) {
    uint32_t self = get32(p, kSelf), colours = get32(p, kColours) - self;
    if (colours >= size) return 0;
    return int(std::min<uint32_t>((size - colours) / kStyleColourBytes, kStyles));
}

}  // namespace font_file
