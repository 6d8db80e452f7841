/*
 * Builds a small link file and page binary at run time, inside one menu-heap block, so that a
 * button list can run over copies of one template. allocate() lays out the block and writes the
 * headers and offset tables, set() copies the template into an entry and turns its offsets to the
 * entry's own parts, and finish() opens both files. Only then do links() and record() have
 * something to give, and what they give reads from the block. So poolButtonList() builds its list
 * first and then passes the block to a FreeAgent attached to that list.
 */
#include "game/menu/framework/item_pool.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "base/stdlib/game_printf.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/page_layout.h"

namespace kzqx_menu {

FreeAgent::~FreeAgent() { menu_heap_free(block); }

namespace {

// Sizes of the two written files.
constexpr uint32_t kLinkHeader = 8, kLinkPageAt = 12, kLinkTableAt = kLinkPageAt + kLinkPageRecord;
constexpr uint32_t kPageHeader = 16, kPageRecordAt = 20, kRootTableAt = kPageRecordAt + kPageRecord;
constexpr uint32_t kFontBytes = 64, kTextBytes = 128;
constexpr uint32_t kLinkTargetAt = 256, kLinkNameBytes = 64;
// One entry of the page binary: item, colour block, image reference, text record, font, text,
// then the focus item with its own colour block, image reference, text record and font.
constexpr uint32_t kItemPart = kItemRecord + 16 + kImageReference + kTextRecord + kFontBytes;
// The focus item has no text area of its own: both item parts point at the one text between them.
constexpr uint32_t kEntry = kItemPart + kTextBytes + kItemPart;

void put32(uint8_t* p, uint32_t at, uint32_t v) { std::memcpy(p + at, &v, 4); }
void put16(uint8_t* p, uint32_t at, uint16_t v) { std::memcpy(p + at, &v, 2); }
uint32_t get32(const uint8_t* p, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}

}  // namespace

// Head of the block: the link file follows directly, and the page binary starts pageAt bytes after
// the link file. The opened file objects live in the same block as their bytes, so handing over
// the block keeps both together at the same address.
struct ItemPool::Files {
    LinkFile links;
    PageBinary pages;
    uint32_t linkSize, pageAt, pageSize;
    uint8_t* link() { return reinterpret_cast<uint8_t*>(this) + sizeof(Files); }
    uint8_t* page() { return link() + pageAt; }
};

ItemPool::~ItemPool() { menu_heap_free(files_); }

// Clearing files_ is what keeps the destructor from freeing a block that now belongs to the
// caller.
void* ItemPool::release() {
    void* block = files_;
    files_ = nullptr;
    return block;
}

// The old block goes first, so a refused or failed call leaves the pool empty. The range test
// comes before the cast, where a negative n would turn into a huge count, and it bounds the sizes
// below.
bool ItemPool::allocate(int n, uint32_t textures) {
    menu_heap_free(files_);
    files_ = nullptr;
    if (n < 0 || n > 4096 || textures > 4096) return false;
    const uint32_t count = uint32_t(n);
    const uint32_t linkSize = kLinkTableAt + count * (4 + kLinkRecord);
    // Rounds up to a multiple of 16: 340 becomes 352, and 352 stays.
    const uint32_t pageAt = (linkSize + 15) & ~15u;
    const uint32_t pageSize = kRootTableAt + count * 4 + count * kEntry + textures * 8 + 4;
    const uint32_t total = uint32_t(sizeof(Files)) + pageAt + pageSize;
    void* block = menu_heap_alloc(total, 16);
    if (!block) return false;
    // Must come before the placement new, which it would otherwise wipe. Entries that set() never
    // fills, and fields it leaves alone, read as zero.
    std::memset(block, 0, total);
    files_ = new (block) Files;
    files_->linkSize = linkSize;
    files_->pageAt = pageAt;
    files_->pageSize = pageSize;
    count_ = n;
    textures_ = textures;
    // The link file: one page "pool" whose links are the entries.
    uint8_t* l = files_->link();
    put32(l, 0, 1);
    put32(l, 4, kLinkHeader);
    put32(l, kLinkHeader, kLinkPageAt);
    std::memcpy(l + kLinkPageAt, "pool", 4);
    put16(l, kLinkPageAt + 64, 1);
    put32(l, kLinkPageAt + 260, count);
    put32(l, kLinkPageAt + 264, kLinkTableAt);
    // The records follow the whole offset table: with 3 links the table takes 12 bytes, so link 1
    // starts at kLinkTableAt + 12 + kLinkRecord.
    for (uint32_t i = 0; i < count; ++i) put32(l, kLinkTableAt + 4 * i, kLinkTableAt + 4 * count + i * kLinkRecord);
    // The page binary: one page "pool" whose root items are the entries. Its pictures are the
    // layout's: its texture table only gives their indices room.
    uint8_t* p = files_->page();
    const uint32_t entries = kRootTableAt + 4 * count, textureTable = entries + count * kEntry;
    put32(p, 0, 1);
    put32(p, 4, kPageHeader);
    put32(p, 8, textures);
    put32(p, 12, textureTable);
    put32(p, kPageHeader, kPageRecordAt);
    std::memcpy(p + kPageRecordAt, "pool", 4);
    put32(p, kPageRecordAt + 64, count);
    put32(p, kPageRecordAt + 68, kRootTableAt);
    for (uint32_t i = 0; i < count; ++i) put32(p, kRootTableAt + 4 * i, entries + i * kEntry);
    // Every texture entry points at the same four zero bytes at the end of the file, the + 4 in
    // pageSize. With 3 textures that is textureTable + 24.
    for (uint32_t i = 0; i < textures; ++i) put32(p, textureTable + 8 * i + 4, textureTable + 8 * textures);
    return true;
}

namespace {

// Copies an item record at `from` of its file into `at` of the pool's page binary, with its
// colour block, image reference and text record; the text record points at `text`. A class
// name or a focus item of the template is not copied (the pool's items are plain buttons).
void copyItem(uint8_t* p, uint32_t at, ItemRecord from, uint32_t text) {
    const FileBytes& b = from.file->bytes();
    // A template record that runs past its file is skipped, and the entry stays zero.
    if (!b.has(from.at, kItemRecord)) return;
    std::memcpy(p + at, b.data() + from.at, kItemRecord);
    // Bit 8 goes with the focus offset at 92; set() puts both back once it has copied a focus
    // item.
    uint32_t flags = from.flags() & ~(0x30000u | 8u);
    put32(p, at + 64, flags);
    // These offsets count from the start of the template's file and would lead to wrong places
    // here. The last three are written again below for the parts whose flag is set.
    for (uint32_t field : {88u, 92u, 96u, 100u, 104u}) put32(p, at + field, 0);
    const uint32_t colours = at + kItemRecord, image = colours + 16, textRecord = image + kImageReference,
                   font = textRecord + kTextRecord;
    if (flags & 1) {
        // The source is checked against the template's file, but the new offset is written either
        // way: a bad source leaves a zeroed part inside the pool, not an offset out of it.
        uint32_t src = b.u32(from.at + 96);
        if (b.has(src, kImageReference)) std::memcpy(p + image, b.data() + src, kImageReference);
        put32(p, at + 96, image);
    }
    if (flags & 2) {
        uint32_t src = b.u32(from.at + 100);
        if (b.has(src, 16)) std::memcpy(p + colours, b.data() + src, 16);
        put32(p, at + 100, colours);
    }
    if (flags & 4) {
        uint32_t src = b.u32(from.at + 104);
        if (b.has(src, kTextRecord)) std::memcpy(p + textRecord, b.data() + src, kTextRecord);
        // The font name lies in the template's file too, so it is copied beside the record, cut to
        // 63 characters.
        std::snprintf(reinterpret_cast<char*>(p + font), kFontBytes, "%s", from.fontSpec());
        put32(p, textRecord + 8, text);
        put32(p, textRecord + 12, font);
        put32(p, at + 104, textRecord);
    }
}

}  // namespace

void ItemPool::set(int i, LinkRecord link, ItemRecord item, const char* text) {
    if (!files_ || i < 0 || i >= count_) return;
    const uint32_t n = uint32_t(count_), k = uint32_t(i);
    if (link && link.file->bytes().has(link.at, kLinkRecord)) {
        uint8_t* l = files_->link() + kLinkTableAt + 4 * n + k * kLinkRecord;
        std::memcpy(l, link.raw(), kLinkRecord);
        // The copied offset would otherwise be read against the pool's own link file.
        put32(l, 324, 0);  // sub-links stay in the template's file
        put32(l, 328, 0);
    }
    uint8_t* p = files_->page();
    const uint32_t entry = kRootTableAt + 4 * n + k * kEntry, textAt = entry + kItemPart;
    std::snprintf(reinterpret_cast<char*>(p + textAt), kTextBytes, "%s", text ? text : "(null)");
    if (!item) return;
    copyItem(p, entry, item, textAt);
    // The focus copy is given the same textAt, so the button shows one text with or without the
    // focus.
    if (ItemRecord focus = item.focusItem()) {
        const uint32_t focusAt = textAt + kTextBytes;
        copyItem(p, focusAt, focus, textAt);
        // Has to follow copyItem(), which cleared this bit in the entry.
        put32(p, entry + 64, get32(p, entry + 64) | 8);
        put32(p, entry + 92, focusAt);
    }
}

void ItemPool::setTarget(int i, const char* target) {
    if (!files_ || i < 0 || i >= count_) return;
    char* field = reinterpret_cast<char*>(files_->link() + kLinkTableAt + 4 * uint32_t(count_) + uint32_t(i) * kLinkRecord +
                                          kLinkTargetAt);
    // Clears the whole field, so nothing of a longer earlier name remains behind the new one.
    std::memset(field, 0, kLinkNameBytes);
    std::snprintf(field, kLinkNameBytes, "%s", target ? target : "");
}

bool ItemPool::finish() {
    if (!files_) return false;
    if (!files_->links.open(files_->link(), files_->linkSize, "item pool") ||
        !files_->pages.open(files_->page(), files_->pageSize, "item pool")) {
        // Both are closed even when only the second failed, so record() finds no half-opened pool.
        files_->links.close();
        files_->pages.close();
        return false;
    }
    return true;
}

LinkPageRecord ItemPool::links() const { return files_ ? files_->links.page(0) : LinkPageRecord{}; }

ItemRecord ItemPool::record(int i) const {
    // Before finish() has succeeded this gives an unbound record.
    if (!files_ || !files_->pages.isOpen() || i < 0 || i >= count_) return {};
    return files_->pages.item(files_->pages.page(0).rootItems(), uint32_t(i));
}

ButtonList* poolButtonList(LinkPageRecord page, ItemRecord rectangle, Object* parent, int orientation, int wrap,
                           PageLayout* layout, int focus, int count, PoolText text, void* context) {
    ItemRecord templ = layout ? layout->firstRootItem() : ItemRecord{};
    if (!templ || !page || page.linkCount() == 0 || count < 0) return nullptr;
    ItemPool pool;
    // The copied image references keep the layout's picture indices, so the pool's table needs as
    // many entries as the layout has textures.
    if (!pool.allocate(count, layout->binary().textureCount())) return nullptr;
    for (int i = 0; i < count; ++i) {
        // Starts out empty, so without a text function the button's text is "" and not "(null)".
        char buffer[128] = {};
        if (text) text(context, i, buffer, int(sizeof buffer));
        buffer[sizeof buffer - 1] = 0;
        pool.set(i, page.link(0), templ, buffer);
    }
    if (!pool.finish()) return nullptr;
    // The extra record keeps the request above zero bytes when count is 0.
    ItemRecord* records = static_cast<ItemRecord*>(menu_heap_alloc(uint32_t(sizeof(ItemRecord) * size_t(count + 1)), 16));
    if (!records) return nullptr;
    for (int i = 0; i < count; ++i) records[i] = pool.record(i);
    float cx = 0, cy = 0, w = 0, h = 0;
    if (rectangle) {
        w = rectangle.width();
        h = rectangle.height();
        cx = rectangle.left() + w / 2;
        // Turns a centre measured up from the bottom into one measured down from 448: bottom 100
        // and height 40 give 448 - 120 = 328.
        cy = 448 - (rectangle.bottom() + h / 2);
    }
    // links() is read here, before release() empties the pool; afterwards it would return an empty
    // record.
    auto* list = new ButtonList(orientation, wrap, layout, cx, cy, w, h, 4, LinkSpan{pool.links(), {}}, 1, focus, records);
    menu_heap_free(records);
    (new FreeAgent(pool.release()))->attachTo(list);
    if (parent) list->attachTo(parent);
    return list;
}

}  // namespace kzqx_menu
