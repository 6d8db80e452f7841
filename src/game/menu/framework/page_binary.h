// Readers of the two menu file formats, link files (.mbl) and page binaries (.pmb): console
// data with 32-bit offsets from the start of the file. Nothing is relocated into pointers: the
// whole file is checked once when it is opened (every offset, count, name and table order
// against the block), and records are then reached through bounds-checked helpers, so 32- and
// 64-bit builds read the same file the same way. A damaged file is refused as a whole.
#pragma once

#include <cstdint>

namespace kzqx_menu {

// Names compare as signed bytes (the order of the console tools' tables).
int compareNames(const char* a, const char* b);

// A checked view of a file's bytes.
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}
    bool has(uint32_t offset, uint32_t length) const { return offset <= size_ && length <= size_ - offset; }
    uint32_t u32(uint32_t offset) const;
    uint16_t u16(uint32_t offset) const;
    float f32(uint32_t offset) const;
    uint8_t u8(uint32_t offset) const { return has(offset, 1) ? data_[offset] : 0; }
    // A NUL-terminated name in a 64-byte field ("" when the field is out of the file).
    const char* name(uint32_t offset) const;
    // A NUL-terminated string anywhere in the file, or null when it does not end inside it.
    const char* string(uint32_t offset) const;
    const uint8_t* data() const { return data_; }
    uint32_t size() const { return size_; }

private:
    const uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
};

// Record sizes of the formats.
constexpr uint32_t kLinkPageRecord = 268;
constexpr uint32_t kLinkRecord = 332;
constexpr uint32_t kPageRecord = 80;
constexpr uint32_t kLayerRecord = 80;
constexpr uint32_t kItemRecord = 108;
constexpr uint32_t kImageReference = 36;
constexpr uint32_t kTextRecord = 16;

// A table of record offsets: count entries at an offset.
struct Table {
    uint32_t count = 0;
    uint32_t at = 0;
};

// ---- page binaries

class PageBinary;

struct ItemRecord {
    const PageBinary* file = nullptr;
    uint32_t at = 0;
    explicit operator bool() const { return file != nullptr; }
    const char* name() const;
    uint32_t flags() const;
    float left() const;
    float bottom() const;
    float priority() const;
    float width() const;
    float height() const;
    // "" when the item has no class name.
    const char* className() const;
    ItemRecord focusItem() const;
    // -1 without an image.
    int32_t textureIndex() const;
    // The image's (u, v) pairs: top-left, top-right, bottom-left, bottom-right.
    float uv(int corner, int axis) const;
    bool hasColours() const;
    // Byte k of corner c in the file's order: bottom-left, bottom-right, top-right, top-left.
    uint8_t colourByte(int corner, int k) const;
    bool hasText() const;
    uint16_t textStyle() const;
    uint32_t textColour() const;
    const char* text() const;
    const char* fontSpec() const;
};

struct LayerRecord {
    const PageBinary* file = nullptr;
    uint32_t at = 0;
    explicit operator bool() const { return file != nullptr; }
    const char* name() const;
    Table plainItems() const;
    Table objectItems() const;
};

struct PageRecord {
    const PageBinary* file = nullptr;
    uint32_t at = 0;
    explicit operator bool() const { return file != nullptr; }
    const char* name() const;
    Table rootItems() const;
    Table layers() const;
};

class PageBinary {
public:
    PageBinary() = default;
    // Checks the whole file; false (with a log line naming `what`) when it is damaged.
    bool open(const uint8_t* data, uint32_t size, const char* what);
    void close() { bytes_ = {}; }
    bool isOpen() const { return bytes_.data() != nullptr; }
    const FileBytes& bytes() const { return bytes_; }

    uint32_t pageCount() const;
    PageRecord page(uint32_t i) const;
    PageRecord findPage(const char* name) const;
    // Entry i of a table (bounds-checked; a null record past the end).
    ItemRecord item(Table table, uint32_t i) const;
    ItemRecord findItem(Table table, const char* name) const;
    LayerRecord layer(Table table, uint32_t i) const;
    LayerRecord findLayer(Table table, const char* name) const;
    uint32_t textureCount() const;
    // Unpacked size and data offset of texture set i; false past the table.
    bool texture(uint32_t i, uint32_t* unpackedSize, uint32_t* offset) const;

private:
    FileBytes bytes_;
};

// ---- link files

class LinkFile;

struct LinkRecord {
    const LinkFile* file = nullptr;
    uint32_t at = 0;
    explicit operator bool() const { return file != nullptr; }
    const char* itemName() const;
    const char* slideLayer() const;
    const char* focusLayer() const;
    const char* callback() const;
    const char* target() const;
    uint16_t flags() const;
    int kind() const { return flags() & 15; }
    Table subLinks() const;
    LinkRecord subLink(uint32_t i) const;
    // The 332 bytes of the record (for the screens' shared block).
    const uint8_t* raw() const;
};

struct LinkPageRecord {
    const LinkFile* file = nullptr;
    uint32_t at = 0;
    explicit operator bool() const { return file != nullptr; }
    const char* name() const;
    int binaryNumber() const;
    uint16_t flags() const;
    const char* importPage() const;
    const char* returnPage() const;
    const char* leaveCallback() const;
    uint32_t linkCount() const;
    LinkRecord link(uint32_t i) const;
};

class LinkFile {
public:
    bool open(const uint8_t* data, uint32_t size, const char* what);
    void close() { bytes_ = {}; }
    bool isOpen() const { return bytes_.data() != nullptr; }
    const FileBytes& bytes() const { return bytes_; }
    uint32_t pageCount() const;
    LinkPageRecord page(uint32_t i) const;
    LinkPageRecord findPage(const char* name) const;

private:
    FileBytes bytes_;
};

}  // namespace kzqx_menu
