/*
 * Checks the two menu file formats in full when a file is opened, then hands out light records
 * that are just a file pointer and an offset. Both open functions walk their tables through one
 * Checker and keep the view of the bytes only when the walk succeeds; until then the counts read
 * as 0 and lookups give null records. Accessors read fields on demand through FileBytes, and the
 * lookups by name depend on the sort order the check has proved. Neither the view nor the records
 * own the bytes, so the block has to outlive them.
 */
#include "game/menu/framework/page_binary.h"

#include <cstring>
#include <initializer_list>

#include "base/stdlib/game_printf.h"

namespace kzqx_menu {

// Signed order differs from strcmp for bytes from 0x80 up: 0xE9 counts as -23 and sorts before A.
// The end of a name counts as 0, so ab comes before abc, yet after ab followed by 0xE9.
int compareNames(const char* a, const char* b) {
    for (;; ++a, ++b) {
        auto ca = static_cast<signed char>(*a), cb = static_cast<signed char>(*b);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (!ca) return 0;
    }
}

// Offsets need not be aligned, hence the copy. A read outside the file gives 0, which callers see
// as an empty count.
uint32_t FileBytes::u32(uint32_t offset) const {
    uint32_t v = 0;
    if (has(offset, 4)) std::memcpy(&v, data_ + offset, 4);
    return v;
}

uint16_t FileBytes::u16(uint32_t offset) const {
    uint16_t v = 0;
    if (has(offset, 2)) std::memcpy(&v, data_ + offset, 2);
    return v;
}

float FileBytes::f32(uint32_t offset) const {
    float v = 0;
    if (has(offset, 4)) std::memcpy(&v, data_ + offset, 4);
    return v;
}

// Needs the whole 64-byte field in the file and an end within it, and otherwise gives an empty
// name, so the result can go to compareNames without a null test.
const char* FileBytes::name(uint32_t offset) const {
    if (!has(offset, 64) || !std::memchr(data_ + offset, 0, 64)) return "";
    return reinterpret_cast<const char*>(data_ + offset);
}

const char* FileBytes::string(uint32_t offset) const {
    if (!has(offset, 1) || !std::memchr(data_ + offset, 0, size_ - offset)) return nullptr;
    return reinterpret_cast<const char*>(data_ + offset);
}

namespace {

// Checks shared by both formats. Each failure says what was wrong; the file is then refused.
class Checker {
public:
    Checker(const FileBytes& b, const char* format, const char* what) : b_(b), format_(format), what_(what) {}

    // Logs the first failure only, and returns false so that checks can be chained with || and
    // passed straight up.
    bool fail(const char* why, uint32_t at) {
        if (!failed_)
            gamePrintf("menus: damaged %s [%s]: %s at 0x%X: refused\n", format_, what_ ? what_ : "", why, at);
        failed_ = true;
        return false;
    }
    bool failed() const { return failed_; }

    // Every record visited costs one step: sub-links and focus items that point back at
    // shared records cannot make the check run for ever.
    bool spend(uint32_t at) {
        if (++visits_ > kMaxVisits) return fail("too many records", at);
        return true;
    }

    bool record(uint32_t at, uint32_t size) { return b_.has(at, size) || fail("record out of the file", at); }
    bool name(uint32_t at) {
        return (b_.has(at, 64) && std::memchr(b_.data() + at, 0, 64)) || fail("name without an end", at);
    }
    bool string(uint32_t at) { return b_.string(at) || fail("text without an end", at); }

    // A table of count offsets at `at`, sorted by the 64-byte name at the start of each record
    // when `sorted` (lookups bisect it). Each entry is checked by `each`.
    template <typename Each>
    bool table(uint32_t count, uint32_t at, uint32_t recordSize, bool sorted, Each each) {
        // The count is limited before it is multiplied: 0x40000001 entries times 4 would wrap to 4
        // bytes in 32 bits and pass the range check.
        if (count > b_.size() / 4 || !b_.has(at, count * 4)) return fail("table out of the file", at);
        const char* previous = nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t r = b_.u32(at + 4 * i);
            // The order matters: once these pass, the callback may read the record's fixed fields
            // and the name can be compared.
            if (!spend(r) || !record(r, recordSize) || !name(r)) return false;
            const char* n = b_.name(r);
            // Equal neighbours pass, so a lookup may give either of two records with the same
            // name.
            if (sorted && previous && compareNames(previous, n) > 0) return fail("table not sorted by name", at);
            previous = n;
            if (!each(r)) return false;
        }
        return true;
    }

    const FileBytes& b_;

private:
    // One Checker serves a whole open, so this is the budget for all nested tables together:
    // 1048576 records, and the next one is refused.
    static constexpr uint32_t kMaxVisits = 1u << 20;
    const char* format_;
    const char* what_;
    bool failed_ = false;
    uint32_t visits_ = 0;
};

// Expects the caller to have checked the record's range and name. The offset of an optional part
// is followed only when its flag is set, so without the flag that field is unproved and must not
// be used.
bool checkItem(Checker& c, uint32_t at, uint32_t textures, int depth) {
    const FileBytes& b = c.b_;
    uint32_t flags = b.u32(at + 64);
    if (((flags >> 16) & 3) == 1) {
        // The field leads to a slot that holds the offset of the text, so there are two hops to
        // prove. The 63-byte limit keeps the name within 64 bytes with its end.
        uint32_t slot = b.u32(at + 88);
        if (!c.record(slot, 4) || !c.string(b.u32(slot))) return false;
        if (std::strlen(b.string(b.u32(slot))) > 63) return c.fail("class name too long", slot);
    }
    if (flags & 8) {
        uint32_t focus = b.u32(at + 92);
        // A focus item is an item of its own; a focus item of a focus item is the deepest the
        // tools make, and a deeper (or circular) chain is refused.
        if (depth >= 2) return c.fail("focus items nested too deep", focus);
        if (!c.spend(focus) || !c.record(focus, kItemRecord) || !c.name(focus) ||
            !checkItem(c, focus, textures, depth + 1))
            return false;
    }
    if (flags & 1) {
        uint32_t image = b.u32(at + 96);
        if (!c.record(image, kImageReference)) return false;
        if (b.u32(image) >= textures) return c.fail("texture index past the table", image);
    }
    if ((flags & 2) && !c.record(b.u32(at + 100), 16)) return false;
    if (flags & 4) {
        uint32_t text = b.u32(at + 104);
        if (!c.record(text, kTextRecord) || !c.string(b.u32(text + 8)) || !c.string(b.u32(text + 12))) return false;
    }
    return true;
}

// The name at offset 0 is already checked by table; this covers the four at 64, 128, 192 and 256.
// A link at depth 8 is accepted as long as it has no sub-links.
bool checkLink(Checker& c, uint32_t at, int depth) {
    const FileBytes& b = c.b_;
    for (uint32_t field = 64; field <= 256; field += 64)
        if (!c.name(at + field)) return false;
    uint32_t count = b.u32(at + 324);
    if (!count) return true;
    if (depth >= 8) return c.fail("sub-links nested too deep", at);
    // Sub-links are reached by index, not by name, so their order is left free.
    return c.table(count, b.u32(at + 328), kLinkRecord, false, [&](uint32_t r) { return checkLink(c, r, depth + 1); });
}

// Bisects a table that the check proved sorted; on the unsorted link tables it could miss names.
// With 5 entries and a name that belongs at index 3, it tries 2, 4, then 3. An empty table never
// enters the loop, and an absent name ends with lo equal to hi and a null record.
template <typename Record>
Record findIn(const FileBytes& b, const void* file, Table t, const char* name) {
    if (!name) return {};
    uint32_t lo = 0, hi = t.count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        uint32_t r = b.u32(t.at + 4 * mid);
        int order = compareNames(b.name(r), name);
        if (order == 0) return Record{static_cast<decltype(Record::file)>(file), r};
        if (order < 0) lo = mid + 1;
        else hi = mid;
    }
    return {};
}

}  // namespace

// ---- page binaries

bool PageBinary::open(const uint8_t* data, uint32_t size, const char* what) {
    // Cleared first, so a failed open leaves the object closed even if it held another file
    // before.
    bytes_ = {};
    FileBytes b(data, size);
    Checker c(b, "page binary", what);
    if (!data || !b.has(0, 16)) return c.fail("no header", 0);
    uint32_t textures = b.u32(8), textureTable = b.u32(12);
    // Entries take 8 bytes; dividing the size before the count is multiplied keeps the product
    // from wrapping.
    if (textures > size / 8 || !b.has(textureTable, textures * 8)) return c.fail("texture table out of the file", 12);
    for (uint32_t i = 0; i < textures; ++i) {
        uint32_t at = b.u32(textureTable + 8 * i + 4);
        if (!b.has(at, 4)) return c.fail("texture set out of the file", textureTable + 8 * i);
    }
    auto items = [&](uint32_t r) { return checkItem(c, r, textures, 0); };
    auto layer = [&](uint32_t r) {
        // Sorted order is demanded here because findItem bisects these tables, as findLayer does
        // the table of layers.
        return c.table(b.u32(r + 64), b.u32(r + 68), kItemRecord, true, items) &&
               c.table(b.u32(r + 72), b.u32(r + 76), kItemRecord, true, items);
    };
    auto page = [&](uint32_t r) {
        return c.table(b.u32(r + 64), b.u32(r + 68), kItemRecord, true, items) &&
               c.table(b.u32(r + 72), b.u32(r + 76), kLayerRecord, true, layer);
    };
    if (!c.table(b.u32(0), b.u32(4), kPageRecord, true, page)) return false;
    bytes_ = b;
    return true;
}

uint32_t PageBinary::pageCount() const { return bytes_.u32(0); }

PageRecord PageBinary::page(uint32_t i) const {
    if (i >= pageCount()) return {};
    return {this, bytes_.u32(bytes_.u32(4) + 4 * i)};
}

PageRecord PageBinary::findPage(const char* name) const {
    return findIn<PageRecord>(bytes_, this, Table{pageCount(), bytes_.u32(4)}, name);
}

// The table has to come from a record of this same file, as its offset is read against these
// bytes.
ItemRecord PageBinary::item(Table t, uint32_t i) const {
    if (i >= t.count) return {};
    return {this, bytes_.u32(t.at + 4 * i)};
}

ItemRecord PageBinary::findItem(Table t, const char* name) const { return findIn<ItemRecord>(bytes_, this, t, name); }

LayerRecord PageBinary::layer(Table t, uint32_t i) const {
    if (i >= t.count) return {};
    return {this, bytes_.u32(t.at + 4 * i)};
}

LayerRecord PageBinary::findLayer(Table t, const char* name) const {
    return findIn<LayerRecord>(bytes_, this, t, name);
}

uint32_t PageBinary::textureCount() const { return bytes_.u32(8); }

bool PageBinary::texture(uint32_t i, uint32_t* unpackedSize, uint32_t* offset) const {
    if (i >= textureCount()) return false;
    uint32_t e = bytes_.u32(12) + 8 * i;
    *unpackedSize = bytes_.u32(e);
    *offset = bytes_.u32(e + 4);
    return true;
}

// Accessors follow file without a test, so a null record from a failed lookup has to be ruled out
// first through its operator bool.
const char* PageRecord::name() const { return file->bytes().name(at); }
Table PageRecord::rootItems() const { return {file->bytes().u32(at + 64), file->bytes().u32(at + 68)}; }
Table PageRecord::layers() const { return {file->bytes().u32(at + 72), file->bytes().u32(at + 76)}; }

const char* LayerRecord::name() const { return file->bytes().name(at); }
Table LayerRecord::plainItems() const { return {file->bytes().u32(at + 64), file->bytes().u32(at + 68)}; }
Table LayerRecord::objectItems() const { return {file->bytes().u32(at + 72), file->bytes().u32(at + 76)}; }

const char* ItemRecord::name() const { return file->bytes().name(at); }
uint32_t ItemRecord::flags() const { return file->bytes().u32(at + 64); }
float ItemRecord::left() const { return file->bytes().f32(at + 68); }
float ItemRecord::bottom() const { return file->bytes().f32(at + 72); }
float ItemRecord::priority() const { return file->bytes().f32(at + 76); }
float ItemRecord::width() const { return file->bytes().f32(at + 80); }
float ItemRecord::height() const { return file->bytes().f32(at + 84); }

const char* ItemRecord::className() const {
    if (((flags() >> 16) & 3) != 1) return "";
    const FileBytes& b = file->bytes();
    const char* s = b.string(b.u32(b.u32(at + 88)));
    return s ? s : "";
}

ItemRecord ItemRecord::focusItem() const {
    if (!(flags() & 8)) return {};
    return {file, file->bytes().u32(at + 92)};
}

int32_t ItemRecord::textureIndex() const {
    if (!(flags() & 1)) return -1;
    return int32_t(file->bytes().u32(file->bytes().u32(at + 96)));
}

// The image reference is the texture index and then four pairs of floats: corner 2, axis 1 is at 4
// + 16 + 4 = 24. Masking keeps other arguments inside it: corner 5 reads as corner 1.
float ItemRecord::uv(int corner, int axis) const {
    if (!(flags() & 1)) return 0;
    return file->bytes().f32(file->bytes().u32(at + 96) + 4 + 8 * uint32_t(corner & 3) + 4 * uint32_t(axis & 1));
}

bool ItemRecord::hasColours() const { return flags() & 2; }

// Does not test the flag itself, so ask hasColours first; without colours the offset at 100 was
// never checked.
uint8_t ItemRecord::colourByte(int corner, int k) const {
    return file->bytes().u8(file->bytes().u32(at + 100) + 4 * uint32_t(corner & 3) + uint32_t(k & 3));
}

bool ItemRecord::hasText() const { return flags() & 4; }
uint16_t ItemRecord::textStyle() const { return hasText() ? file->bytes().u16(file->bytes().u32(at + 104) + 2) : 0; }
uint32_t ItemRecord::textColour() const { return hasText() ? file->bytes().u32(file->bytes().u32(at + 104) + 4) : 0; }

const char* ItemRecord::text() const {
    if (!hasText()) return "";
    const FileBytes& b = file->bytes();
    const char* s = b.string(b.u32(b.u32(at + 104) + 8));
    return s ? s : "";
}

const char* ItemRecord::fontSpec() const {
    if (!hasText()) return "";
    const FileBytes& b = file->bytes();
    const char* s = b.string(b.u32(b.u32(at + 104) + 12));
    return s ? s : "";
}

// ---- link files

bool LinkFile::open(const uint8_t* data, uint32_t size, const char* what) {
    bytes_ = {};
    FileBytes b(data, size);
    Checker c(b, "link file", what);
    if (!data || !b.has(0, 8)) return c.fail("no header", 0);
    auto page = [&](uint32_t r) {
        // The name at 0 is checked by table, which leaves these three; the two 16-bit fields at 64
        // put them at 68, 132 and 196.
        for (uint32_t field : {68u, 132u, 196u})
            if (!c.name(r + field)) return false;
        return c.table(b.u32(r + 260), b.u32(r + 264), kLinkRecord, false,
                       [&](uint32_t link) { return checkLink(c, link, 0); });
    };
    if (!c.table(b.u32(0), b.u32(4), kLinkPageRecord, true, page)) return false;
    bytes_ = b;
    return true;
}

uint32_t LinkFile::pageCount() const { return bytes_.u32(0); }

LinkPageRecord LinkFile::page(uint32_t i) const {
    if (i >= pageCount()) return {};
    return {this, bytes_.u32(bytes_.u32(4) + 4 * i)};
}

LinkPageRecord LinkFile::findPage(const char* name) const {
    return findIn<LinkPageRecord>(bytes_, this, Table{pageCount(), bytes_.u32(4)}, name);
}

const char* LinkPageRecord::name() const { return file->bytes().name(at); }
// Widened from 16 unsigned bits, so 0xFFFF comes out as 65535 and not as -1.
int LinkPageRecord::binaryNumber() const { return file->bytes().u16(at + 64); }
uint16_t LinkPageRecord::flags() const { return file->bytes().u16(at + 66); }
const char* LinkPageRecord::importPage() const { return file->bytes().name(at + 68); }
const char* LinkPageRecord::returnPage() const { return file->bytes().name(at + 132); }
const char* LinkPageRecord::leaveCallback() const { return file->bytes().name(at + 196); }
uint32_t LinkPageRecord::linkCount() const { return file->bytes().u32(at + 260); }

LinkRecord LinkPageRecord::link(uint32_t i) const {
    if (i >= linkCount()) return {};
    return {file, file->bytes().u32(file->bytes().u32(at + 264) + 4 * i)};
}

const char* LinkRecord::itemName() const { return file->bytes().name(at); }
const char* LinkRecord::slideLayer() const { return file->bytes().name(at + 64); }
const char* LinkRecord::focusLayer() const { return file->bytes().name(at + 128); }
const char* LinkRecord::callback() const { return file->bytes().name(at + 192); }
const char* LinkRecord::target() const { return file->bytes().name(at + 256); }
uint16_t LinkRecord::flags() const { return file->bytes().u16(at + 322); }
Table LinkRecord::subLinks() const { return {file->bytes().u32(at + 324), file->bytes().u32(at + 328)}; }

LinkRecord LinkRecord::subLink(uint32_t i) const {
    Table t = subLinks();
    if (i >= t.count) return {};
    return {file, file->bytes().u32(t.at + 4 * i)};
}

// Points into the file's own block with no copy and no range test; the check at opening has proved
// all 332 bytes, and the pointer is good only as long as the block.
const uint8_t* LinkRecord::raw() const { return file->bytes().data() + at; }

}  // namespace kzqx_menu
