/*
 * Assembles a Tex1 set in one growing, zero-filled buffer. tex1_build appends the parts in a fixed
 * order through Writer, fills in the records with the little-endian put helpers, and writes the
 * header last, when the offsets and the total size are known. Internally a part is known by its
 * offset from the set's start; the self offset is added only as a pointer field is written. The
 * header occupies offset 0, so 0 can stand for an absent part in both forms.
 */
#include "tex1_builder/tex1_builder.h"

#include <cstring>

namespace {

// Owns the growing buffer, which begins with the zeroed header. Parts are remembered as offsets,
// because a reserve may reallocate the bytes and leave earlier pointers from at() dangling.
class Writer {
public:
    explicit Writer(uint32_t self) : self_(self), bytes_(kTex1HeaderBytes, 0) {}

    // Reserves n bytes on a 16-byte boundary; their offset from the set's start.
    uint32_t reserve(size_t n) {
        // Rounds the end up to a multiple of 16 with zero bytes: after the 48-byte header and one
        // 40-byte texture record the size is 88, so the next part lands at 96.
        bytes_.resize((bytes_.size() + 15) & ~size_t(15), 0);
        auto at = uint32_t(bytes_.size());
        bytes_.resize(bytes_.size() + n, 0);
        return at;
    }
    // The offset field's value for a part at rel: file offsets count from the file's start.
    uint32_t file(uint32_t rel) const { return self_ + rel; }
    uint8_t* at(uint32_t rel) { return bytes_.data() + rel; }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    uint32_t self_;
    std::vector<uint8_t> bytes_;
};

// Returns the array's offset from the set's start, or 0 for an empty list without reserving
// anything. Callers test for that 0 before adding the self offset.
uint32_t putColours(Writer& w, const std::vector<uint32_t>& colours) {
    if (colours.empty()) return 0;
    uint32_t at = w.reserve(4 * colours.size());
    for (size_t i = 0; i < colours.size(); ++i) tex1_put32(w.at(at), uint32_t(4 * i), colours[i]);
    return at;
}

}  // namespace

uint32_t tex1_get32(const uint8_t* p, uint32_t offset) {
    // Each byte is widened before its shift, so a top byte of 0x80 or more does not shift into the
    // sign bit of an int.
    return uint32_t(p[offset]) | uint32_t(p[offset + 1]) << 8 | uint32_t(p[offset + 2]) << 16 | uint32_t(p[offset + 3]) << 24;
}

void tex1_put32(uint8_t* p, uint32_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[offset + i] = uint8_t(value >> (8 * i));
}

uint16_t tex1_get16(const uint8_t* p, uint32_t offset) { return uint16_t(p[offset] | p[offset + 1] << 8); }

void tex1_put16(uint8_t* p, uint32_t offset, uint16_t value) {
    p[offset] = uint8_t(value);
    p[offset + 1] = uint8_t(value >> 8);
}

uint64_t tex1_get64(const uint8_t* p, uint32_t offset) {
    return uint64_t(tex1_get32(p, offset)) | uint64_t(tex1_get32(p, offset + 4)) << 32;
}

std::vector<uint8_t> tex1_build(const Tex1Build& b, uint32_t self, Tex1Layout* layout) {
    Writer w(self);
    Tex1Layout l;
    if (!b.textures.empty()) {
        l.textures = w.reserve(kTex1TextureBytes * b.textures.size());
        for (size_t i = 0; i < b.textures.size(); ++i) {
            const Tex1BuildTexture& t = b.textures[i];
            uint64_t regs[5] = {t.tex0, t.tex1, t.miptbp1, t.miptbp2, t.clamp};
            for (int r = 0; r < 5; ++r) {
                // Five 64-bit registers fill the 40-byte record, low word first: register 2 of
                // texture 1 lies at 40 + 16 = 56 from the array's start.
                uint32_t at = l.textures + uint32_t(kTex1TextureBytes * i + 8 * r);
                tex1_put32(w.at(0), at, uint32_t(regs[r]));
                tex1_put32(w.at(0), at + 4, uint32_t(regs[r] >> 32));
            }
        }
    }
    if (!b.uploads.empty()) {
        l.uploads = w.reserve(kTex1UploadBytes * b.uploads.size());
        for (size_t i = 0; i < b.uploads.size(); ++i) {
            const Tex1BuildUpload& u = b.uploads[i];
            // The record array was reserved whole, so data blocks follow it and the records stay
            // contiguous. An upload without data still pushes a 0, which keeps uploadData indexed
            // like uploads.
            uint32_t data = 0;
            if (!u.data.empty()) {
                data = w.reserve(u.data.size());
                std::memcpy(w.at(data), u.data.data(), u.data.size());
            }
            l.uploadData.push_back(data);
            uint32_t at = l.uploads + uint32_t(kTex1UploadBytes * i);
            // The test is on the relative offset. With self 0x800, data at 0x60 is written as
            // 0x860, while absent data stays 0 instead of becoming 0x800.
            tex1_put32(w.at(0), at, data ? w.file(data) : 0);
            tex1_put16(w.at(0), at + 4, u.block);
            w.at(0)[at + 6] = u.fbw;
            w.at(0)[at + 7] = u.psm;
            tex1_put16(w.at(0), at + 8, u.width);
            tex1_put16(w.at(0), at + 10, u.height);
        }
    }
    if (b.variationTable) {
        // A 32-bit count, then one offset word per variation: three variations take 16 bytes. The
        // code lists are reserved after the table.
        l.variationTable = w.reserve(4 + 4 * b.variations.size());
        tex1_put32(w.at(0), l.variationTable, uint32_t(b.variations.size()));
        for (size_t i = 0; i < b.variations.size(); ++i) {
            const auto& codes = b.variations[i];
            uint32_t at = 0;
            if (!codes.empty()) {
                at = w.reserve(4 + 4 * codes.size());
                // The count fills only the low half of a 4-byte head; the other two bytes stay 0
                // and the codes start at +4.
                tex1_put16(w.at(0), at, uint16_t(codes.size()));
                for (size_t c = 0; c < codes.size(); ++c) tex1_put32(w.at(0), at + 4 + uint32_t(4 * c), codes[c]);
            }
            l.variations.push_back(at);
            tex1_put32(w.at(0), l.variationTable + 4 + uint32_t(4 * i), at ? w.file(at) : 0);
        }
    }
    if (b.animationTable) {
        l.animationTable = w.reserve(8);
        tex1_put16(w.at(0), l.animationTable, uint16_t(b.tracks.size()));
        // Without tracks l.tracks stays 0, so the table is still written, with count 0 and offset
        // 0.
        if (!b.tracks.empty()) l.tracks = w.reserve(kTex1TrackBytes * b.tracks.size());
        tex1_put32(w.at(0), l.animationTable + 4, l.tracks ? w.file(l.tracks) : 0);
        for (size_t i = 0; i < b.tracks.size(); ++i) {
            const Tex1BuildTrack& t = b.tracks[i];
            uint32_t clut = putColours(w, t.clut);
            // Key entries are 8 bytes, a duration and a colour offset. The table is reserved
            // before the colours it points at, so it stays in one piece.
            uint32_t keys = t.keys.empty() ? 0 : w.reserve(8 * t.keys.size());
            std::vector<uint32_t> colours;
            for (size_t k = 0; k < t.keys.size(); ++k) {
                uint32_t c = putColours(w, t.keys[k].colours);
                colours.push_back(c);
                // Copies the float's bit pattern instead of converting its value: a duration of
                // 1.0 is stored as 0x3F800000.
                uint32_t bits;
                std::memcpy(&bits, &t.keys[k].duration, 4);
                tex1_put32(w.at(0), keys + uint32_t(8 * k), bits);
                tex1_put32(w.at(0), keys + uint32_t(8 * k + 4), c ? w.file(c) : 0);
            }
            l.cluts.push_back(clut);
            l.keyTables.push_back(keys);
            l.keyColours.push_back(colours);
            // The fields below fill the first 16 bytes of the 32-byte record; the rest keep the
            // zeros from reserve.
            uint32_t at = l.tracks + uint32_t(kTex1TrackBytes * i);
            tex1_put16(w.at(0), at, t.id);
            tex1_put16(w.at(0), at + 2, t.mode);
            tex1_put16(w.at(0), at + 4, uint16_t(t.clut.size()));
            tex1_put16(w.at(0), at + 6, uint16_t(t.keys.size()));
            tex1_put32(w.at(0), at + 8, clut ? w.file(clut) : 0);
            tex1_put32(w.at(0), at + 12, keys ? w.file(keys) : 0);
        }
    }
    if (!b.extra.empty()) {
        l.extra = w.reserve(b.extra.size());
        std::memcpy(w.at(l.extra), b.extra.data(), b.extra.size());
    }
    // Reserving nothing still pads the end to 16 bytes, so the size written at header offset 12
    // includes that padding.
    w.reserve(0);
    // Taken after the last reserve; another reserve below this point could leave h dangling.
    uint8_t* h = w.at(0);
    std::memcpy(h, "Tex1", 4);
    tex1_put32(h, 4, self);
    tex1_put32(h, 8, l.extra ? w.file(l.extra) : 0);
    tex1_put32(h, 12, uint32_t(w.bytes().size()));
    tex1_put16(h, 16, b.baseBlock);
    tex1_put16(h, 18, b.sizeBlocks);
    tex1_put16(h, 20, uint16_t(b.textures.size()));
    tex1_put16(h, 22, uint16_t(b.uploads.size()));
    tex1_put32(h, 24, l.textures ? w.file(l.textures) : 0);
    tex1_put32(h, 28, l.uploads ? w.file(l.uploads) : 0);
    tex1_put32(h, 32, l.variationTable ? w.file(l.variationTable) : 0);
    tex1_put32(h, 36, l.animationTable ? w.file(l.animationTable) : 0);
    // One nonzero dimension is enough to store both and the marker, which together fill header
    // bytes 40 to 47.
    if (b.drawWidth || b.drawHeight) {
        tex1_put16(h, 40, b.drawWidth);
        tex1_put16(h, 42, b.drawHeight);
        std::memcpy(h + 44, "PCdz", 4);
    }
    if (layout) *layout = l;
    return w.bytes();
}
