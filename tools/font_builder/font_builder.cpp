/*
 * Assembles the two font files in a growing byte buffer. Both builders reserve room for a part,
 * note its offset, and write that offset into the header or table that refers to it, so a table
 * may be reserved before the parts it lists exist. The offsets are also collected in a layout for
 * a caller that asks for one.
 */
#include "font_builder/font_builder.h"

namespace {

// Parts are named by offset, not by pointer, because each reserve may move the buffer.
class Writer {
public:
    // The first 28 bytes are the header, zero until its count and offsets are written.
    Writer() : bytes_(28, 0) {}
    // Pads to the alignment, then adds n zero bytes and returns their start. From the 28-byte
    // header, 8 bytes at alignment 16 land at 32, and the next such part at 48.
    uint32_t reserve(size_t n, size_t align = 16) {
        bytes_.resize((bytes_.size() + align - 1) / align * align, 0);
        auto at = uint32_t(bytes_.size());
        bytes_.resize(bytes_.size() + n, 0);
        return at;
    }
    // The pointer holds only until the buffer next grows.
    uint8_t* at(uint32_t o) { return bytes_.data() + o; }
    void put32(uint32_t o, uint32_t v) { tex1_put32(bytes_.data(), o, v); }
    void put16(uint32_t o, uint16_t v) { tex1_put16(bytes_.data(), o, v); }
    void put8(uint32_t o, uint8_t v) { bytes_[o] = v; }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

uint32_t putProfile(Writer& w, const std::vector<int8_t>& profile) {
    // Offset 0 lies in the header, so it can stand for no profile.
    if (profile.empty()) return 0;
    uint32_t at = w.reserve(profile.size(), 1);
    for (size_t i = 0; i < profile.size(); ++i) w.put8(at + uint32_t(i), uint8_t(profile[i]));
    return at;
}

}  // namespace

std::vector<uint8_t> font_build(const std::vector<FontBuildFace>& faces, FontBuildLayout* layout) {
    Writer w;
    FontBuildLayout l;
    auto n = uint32_t(faces.size());
    w.put16(16, uint16_t(n));
    l.faceTable = w.reserve(4 * n);
    l.setTable = w.reserve(4 * n);
    w.put32(20, l.faceTable);
    w.put32(24, l.setTable);
    for (uint32_t i = 0; i < n; ++i) {
        const FontBuildFace& f = faces[i];
        uint32_t face = w.reserve(32);
        // The extra byte stays zero and ends the name.
        uint32_t name = w.reserve(f.name.size() + 1, 1);
        std::copy(f.name.begin(), f.name.end(), w.at(name));
        // A range whose last code lies before its first gives an empty glyph table.
        uint32_t count = f.last >= f.first ? uint32_t(f.last - f.first) + 1 : 0;
        uint32_t glyphs = w.reserve(16 * size_t(count));
        // Codes without an entry in `glyphs` keep their zeroed record and so are blank.
        for (uint32_t g = 0; g < count && g < f.glyphs.size(); ++g) {
            const FontBuildGlyph& b = f.glyphs[g];
            uint32_t r = glyphs + 16 * g;
            w.put8(r + 0, uint8_t(b.left));
            w.put8(r + 1, uint8_t(b.top));
            w.put8(r + 2, b.width);
            w.put8(r + 3, b.height);
            w.put8(r + 4, b.advance);
            w.put8(r + 5, b.texX);
            w.put16(r + 6, b.texY);
            // The profile is appended behind the glyph table while the table is being filled. That
            // works because `r` is an offset and the buffer's address is taken only once
            // putProfile has returned.
            w.put32(r + 8, putProfile(w, b.leftProfile));
            w.put32(r + 12, putProfile(w, b.rightProfile));
        }
        w.put32(face + 0, name);
        w.put32(face + 4, glyphs);
        w.put16(face + 8, f.first);
        w.put16(face + 10, f.last);
        w.put8(face + 12, f.cellWidth);
        w.put8(face + 13, f.cellHeight);
        w.put8(face + 14, uint8_t(f.baseline));
        w.put8(face + 15, f.profileLength);
        w.put8(face + 16, f.wideAdvance);
        w.put8(face + 17, f.wideHeight);
        w.put8(face + 18, uint8_t(f.wideLeft));
        w.put8(face + 19, uint8_t(f.wideTop));
        w.put32(l.faceTable + 4 * i, face);
        l.faces.push_back(face);
        l.names.push_back(name);
        l.glyphTables.push_back(glyphs);
    }
    for (uint32_t i = 0; i < n; ++i) {
        // Reserving nothing only pads to 64 and gives the offset where the set will start.
        // tex1_build needs it before the set is appended, so nothing may be added in between.
        uint32_t at = w.reserve(0, 64);
        std::vector<uint8_t> set = tex1_build(faces[i].texture, at);
        w.bytes().insert(w.bytes().end(), set.begin(), set.end());
        w.put32(l.setTable + 4 * i, at);
        l.sets.push_back(at);
    }
    if (layout) *layout = l;
    return w.bytes();
}

// Writes a single table of glyphs, with the list that points to it holding one entry.
std::vector<uint8_t> kanji_font_build(const KanjiBuild& k, KanjiBuildLayout* layout) {
    Writer w;
    KanjiBuildLayout l;
    w.put16(16, 1);
    l.tableList = w.reserve(4);
    l.table = w.reserve(24);
    l.index = w.reserve(2 * k.index.size());
    // Negative glyph numbers keep their two's complement bits: -1 is stored as 0xFFFF.
    for (size_t i = 0; i < k.index.size(); ++i) w.put16(l.index + uint32_t(2 * i), uint16_t(k.index[i]));
    l.colours = w.reserve(4 * k.colours.size());
    for (size_t i = 0; i < k.colours.size(); ++i) w.put32(l.colours + uint32_t(4 * i), k.colours[i]);
    // The pixels come last and are aligned to 64 bytes, unlike the other parts, which use 16.
    l.pixels = w.reserve(k.pixels.size(), 64);
    std::copy(k.pixels.begin(), k.pixels.end(), w.at(l.pixels));
    w.put32(20, l.tableList);
    w.put32(24, l.colours);
    w.put32(l.tableList, l.table);
    w.put16(l.table + 0, k.first);
    w.put16(l.table + 2, k.last);
    w.put32(l.table + 4, l.pixels);
    w.put32(l.table + 8, k.glyphBytes);
    w.put16(l.table + 12, k.width);
    w.put16(l.table + 14, k.height);
    w.put32(l.table + 16, l.index);
    if (layout) *layout = l;
    return w.bytes();
}
