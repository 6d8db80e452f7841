/*
 * Lays out page binaries and link files as records that refer to each other by offset from the
 * file's start. Children are mostly written before the table or record that points at them, and
 * the header, reserved first at offset 0, is filled in last. All writing goes through Out, whose
 * storage moves as it grows, so the code passes offsets around and not pointers. Pages, layers and
 * items are sorted by name, while links and textures keep the caller's order.
 */
#include "page_builder/page_builder.h"

#include <algorithm>
#include <cstring>

#include "tex1_builder/tex1_builder.h"

namespace pagebuild {

namespace {

// Compares bytes as signed, so those from 0x80 up sort before ASCII: 0xE9 counts as -23 and comes
// before "A" at 65. std::string's own order would put it after. When one name begins the other,
// the shorter comes first.
bool signedLess(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        auto ca = static_cast<signed char>(a[i]), cb = static_cast<signed char>(b[i]);
        if (ca != cb) return ca < cb;
    }
    return a.size() < b.size();
}

// A file grown by appending records; offsets are patched in afterwards.
class Out {
public:
    // Rounds the length up to a multiple of 4 and fills with zeros, which the writers count on for
    // unset fields and string ends. Reserving 0 bytes adds nothing, so an empty table shares its
    // offset with whatever comes next and only its count tells it is empty.
    uint32_t reserve(uint32_t n) {
        uint32_t at = uint32_t(bytes.size());
        bytes.resize(bytes.size() + ((n + 3) & ~3u), 0);
        return at;
    }
    void u32(uint32_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
    void u16(uint32_t at, uint16_t v) { std::memcpy(&bytes[at], &v, 2); }
    void f32(uint32_t at, float v) { std::memcpy(&bytes[at], &v, 4); }
    // For fields of 64 bytes: at most 63 are copied, so the last stays zero and ends the name.
    // Longer names are cut without notice.
    void name(uint32_t at, const std::string& s) { std::memcpy(&bytes[at], s.data(), std::min<size_t>(s.size(), 63)); }
    uint32_t string(const std::string& s) {
        uint32_t at = reserve(uint32_t(s.size()) + 1);
        std::memcpy(&bytes[at], s.data(), s.size());
        return at;
    }
    std::vector<uint8_t> bytes;
};

// Returns pointers into the caller's vector, which must outlive them and stay unchanged. Equal
// names keep their given order.
template <typename T>
std::vector<const T*> sorted(const std::vector<T>& v) {
    std::vector<const T*> out;
    for (const T& x : v) out.push_back(&x);
    std::stable_sort(out.begin(), out.end(), [](const T* a, const T* b) { return signedLess(a->name, b->name); });
    return out;
}

// Writes the 108-byte item record, then the optional blocks it points at; the offset of an absent
// block stays 0. Recurses for the focus item, which gets a full record of its own.
uint32_t writeItem(Out& o, const Item& item) {
    uint32_t at = o.reserve(108);
    // The low four bits tell which blocks exist and are set below from the item's contents,
    // whatever the caller put there. Flags 0x2001F with only a texture end as 0x20011; with a
    // class name as well, bits 16 and 17 are replaced and the result is 0x10011.
    uint32_t flags = item.flags & ~0xFu;
    o.name(at, item.name);
    o.f32(at + 68, item.left);
    o.f32(at + 72, item.bottom);
    o.f32(at + 76, item.priority);
    o.f32(at + 80, item.width);
    o.f32(at + 84, item.height);
    if (!item.className.empty()) {
        flags = (flags & ~0x30000u) | 0x10000u;
        uint32_t slot = o.reserve(4);
        // The record reaches the name through this extra slot, not directly. string() may move the
        // storage, but it has finished before u32() takes an address.
        o.u32(slot, o.string(item.className));
        o.u32(at + 88, slot);
    }
    if (item.focus) {
        flags |= 8;
        o.u32(at + 92, writeItem(o, *item.focus));
    }
    if (item.texture >= 0) {
        flags |= 1;
        uint32_t image = o.reserve(36);
        o.u32(image, uint32_t(item.texture));
        for (int i = 0; i < 8; ++i) o.f32(image + 4 + 4 * uint32_t(i), item.uvs[size_t(i)]);
        o.u32(at + 96, image);
    }
    if (item.hasColours) {
        flags |= 2;
        uint32_t block = o.reserve(16);
        for (size_t c = 0; c < 4; ++c) std::memcpy(&o.bytes[block + 4 * c], item.colours[c].data(), 4);
        o.u32(at + 100, block);
    }
    if (item.hasText) {
        flags |= 4;
        uint32_t text = o.reserve(16);
        o.u16(text + 2, item.textStyle);
        o.u32(text + 4, item.textColour);
        uint32_t s = o.string(item.text), f = o.string(item.font);
        o.u32(text + 8, s);
        o.u32(text + 12, f);
        o.u32(at + 104, text);
    }
    // Written last because each block above may add its bit.
    o.u32(at + 64, flags);
    return at;
}

// Returns the offset of the pointer table, not of the first item. The count is not stored here;
// the caller keeps it beside the offset.
uint32_t writeItems(Out& o, const std::vector<Item>& items) {
    auto order = sorted(items);
    std::vector<uint32_t> offsets;
    for (const Item* i : order) offsets.push_back(writeItem(o, *i));
    uint32_t table = o.reserve(uint32_t(4 * offsets.size()));
    for (size_t i = 0; i < offsets.size(); ++i) o.u32(table + 4 * uint32_t(i), offsets[i]);
    return table;
}

// Goes depth first: a link's sub-links, and theirs in turn, are in the file before its own table
// and 332-byte record. The order of sub-links is kept.
uint32_t writeLink(Out& o, const Link& link) {
    std::vector<uint32_t> subs;
    for (const Link& s : link.subLinks) subs.push_back(writeLink(o, s));
    uint32_t table = o.reserve(uint32_t(4 * subs.size()));
    for (size_t i = 0; i < subs.size(); ++i) o.u32(table + 4 * uint32_t(i), subs[i]);
    uint32_t at = o.reserve(332);
    o.name(at, link.item);
    o.name(at + 64, link.slideLayer);
    o.name(at + 128, link.focusLayer);
    o.name(at + 192, link.callback);
    o.name(at + 256, link.target);
    o.u16(at + 322, link.flags);
    o.u32(at + 324, uint32_t(subs.size()));
    o.u32(at + 328, table);
    return at;
}

}  // namespace

void Item::setColour(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // writeItem() leaves the colour block out unless this is set.
    hasColours = true;
    for (auto& c : colours) c = {r, g, b, a};
}

// Writes each page's items and layers before the page's record, then the page table, the textures
// and their table. The counts beside the offsets come from the unsorted vectors, which sorting
// does not change.
std::vector<uint8_t> build(const PageBinary& binary) {
    Out o;
    uint32_t header = o.reserve(16);
    std::vector<uint32_t> pages;
    for (const Page* p : sorted(binary.pages)) {
        uint32_t root = writeItems(o, p->root);
        std::vector<uint32_t> layers;
        for (const Layer* l : sorted(p->layers)) {
            uint32_t plain = writeItems(o, l->plain), objects = writeItems(o, l->objects);
            uint32_t at = o.reserve(80);
            o.name(at, l->name);
            o.u32(at + 64, uint32_t(l->plain.size()));
            o.u32(at + 68, plain);
            o.u32(at + 72, uint32_t(l->objects.size()));
            o.u32(at + 76, objects);
            layers.push_back(at);
        }
        uint32_t layerTable = o.reserve(uint32_t(4 * layers.size()));
        for (size_t i = 0; i < layers.size(); ++i) o.u32(layerTable + 4 * uint32_t(i), layers[i]);
        uint32_t at = o.reserve(80);
        o.name(at, p->name);
        o.u32(at + 64, uint32_t(p->root.size()));
        o.u32(at + 68, root);
        o.u32(at + 72, uint32_t(layers.size()));
        o.u32(at + 76, layerTable);
        pages.push_back(at);
    }
    uint32_t pageTable = o.reserve(uint32_t(4 * pages.size()));
    for (size_t i = 0; i < pages.size(); ++i) o.u32(pageTable + 4 * uint32_t(i), pages[i]);
    std::vector<uint32_t> sets;
    for (const Texture& t : binary.textures) {
        if (t.placed) {
            // Sets built for their place start on a multiple of 16, so a file of 100 bytes is
            // first padded to 112.
            o.bytes.resize((o.bytes.size() + 15) & ~size_t(15), 0);
            // Built twice: once at address 0 for its length, then for the real offset. The length
            // must not depend on the address, as the second result is copied into the space sized
            // by the first.
            uint32_t at = o.reserve(uint32_t(t.placed(0).size()));
            std::vector<uint8_t> set = t.placed(at);
            std::memcpy(&o.bytes[at], set.data(), set.size());
            sets.push_back(at);
            continue;
        }
        uint32_t at = o.reserve(uint32_t(t.data.size()));
        // An empty texture reserves nothing, so its offset may be the end of the vector, where no
        // element can be addressed.
        if (!t.data.empty()) std::memcpy(&o.bytes[at], t.data.data(), t.data.size());
        sets.push_back(at);
    }
    uint32_t textureTable = o.reserve(uint32_t(8 * sets.size()));
    for (size_t i = 0; i < sets.size(); ++i) {
        o.u32(textureTable + 8 * uint32_t(i), binary.textures[i].unpackedSize);
        o.u32(textureTable + 8 * uint32_t(i) + 4, sets[i]);
    }
    o.u32(header, uint32_t(pages.size()));
    o.u32(header + 4, pageTable);
    o.u32(header + 8, uint32_t(sets.size()));
    o.u32(header + 12, textureTable);
    return o.bytes;
}

// Makes squares of 8 by 8 pixels, starting with colourA at the top left of the data, and wraps
// them as a single-texture Tex1 set.
Texture checkerTexture(int width, int height, uint32_t colourA, uint32_t colourB) {
    // Rounds up to the next power of two: 64 gives 6 and 100 gives 7.
    auto log2 = [](int n) {
        uint64_t k = 0;
        while ((1 << k) < n) ++k;
        return k;
    };
    Tex1Build b;
    b.sizeBlocks = uint16_t((uint32_t(width) * uint32_t(height) * 4 + 255) / 256);
    // Buffer width in units of 64 pixels, rounded up: 100 pixels need 2.
    const uint64_t fbw = (uint64_t(width) + 63) / 64;
    Tex1BuildTexture t;
    t.tex0 = fbw << 14 | log2(width) << 26 | log2(height) << 30 | uint64_t(1) << 34;  // PSMCT32, RGBA
    // Region clamp on both axes, from 0 to the last real pixel. A width of 100 is declared as 128
    // in tex0, and the clamp keeps lookups out of the 28 columns that have no data.
    t.clamp = 2 | 2 << 2 | uint64_t(width - 1) << 14 | uint64_t(height - 1) << 34;
    b.textures.push_back(t);
    Tex1BuildUpload u;
    u.fbw = uint8_t(fbw);
    u.width = uint16_t(width);
    u.height = uint16_t(height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t c = ((x / 8 + y / 8) & 1) ? colourB : colourA;
            for (int k = 0; k < 4; ++k) u.data.push_back(uint8_t(c >> (8 * k)));
        }
    b.uploads.push_back(u);
    Texture out;
    // Captures the description by value, so the texture can be built for any address after this
    // function has returned.
    out.placed = [b](uint32_t at) { return tex1_build(b, at); };
    out.unpackedSize = uint32_t(out.placed(0).size());
    return out;
}

// The link file has an 8-byte header and 268-byte page records. Pages are sorted by name, but the
// links within a page stay in the caller's order.
std::vector<uint8_t> build(const std::vector<LinkPage>& linkPages) {
    Out o;
    uint32_t header = o.reserve(8);
    std::vector<uint32_t> pages;
    for (const LinkPage* p : sorted(linkPages)) {
        std::vector<uint32_t> links;
        for (const Link& l : p->links) links.push_back(writeLink(o, l));
        uint32_t table = o.reserve(uint32_t(4 * links.size()));
        for (size_t i = 0; i < links.size(); ++i) o.u32(table + 4 * uint32_t(i), links[i]);
        uint32_t at = o.reserve(268);
        o.name(at, p->name);
        o.u16(at + 64, p->binary);
        o.u16(at + 66, p->flags);
        o.name(at + 68, p->importPage);
        o.name(at + 132, p->returnPage);
        o.name(at + 196, p->leaveCallback);
        o.u32(at + 260, uint32_t(links.size()));
        o.u32(at + 264, table);
        pages.push_back(at);
    }
    uint32_t table = o.reserve(uint32_t(4 * pages.size()));
    for (size_t i = 0; i < pages.size(); ++i) o.u32(table + 4 * uint32_t(i), pages[i]);
    o.u32(header, uint32_t(pages.size()));
    o.u32(header + 4, table);
    return o.bytes;
}

}  // namespace pagebuild
