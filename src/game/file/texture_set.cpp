/*
 * Loads a texture set into one heap block and finds its textures by name. Loading first turns the
 * records' image numbers into offsets, then checks the images found there, and relocates them only
 * when nothing was refused. A lookup searches the records and adds the stored offset to the set's
 * start.
 */
#include "game/file/texture_set.h"

#include <cstring>

#include "base/log/log.h"
#include "base/stdlib/game_printf.h"
#include "game/file/file_load.h"
#include "game/file/game_volume.h"
#include "game/file/image_pack_load.h"
#include "game/gl/gl_tex1.h"
#include "kernel/game_heap.h"

namespace {

uint32_t setWord(const uint8_t* set, uint32_t offset) {
    // Copied with memcpy, so the offset needs no alignment; the caller checks the bounds first.
    uint32_t value;
    std::memcpy(&value, set + offset, 4);
    return value;
}

TextureRecord* records(void* set) {
    return reinterpret_cast<TextureRecord*>(static_cast<uint8_t*>(set) + kTextureSetRecords);
}

// Turns each record's image number into the image's offset, every offset checked against the
// block first; the reason when the set is damaged.
const char* resolve(uint8_t* set, uint32_t size) {
    if (size < kTextureSetRecords) return "shorter than its header";
    uint32_t count = setWord(set, kTextureSetCount);
    // Dividing the space left, rather than multiplying the count, keeps a huge count from
    // overflowing: 144 bytes have room for (144 - 16) / 64 = 2 records.
    if (count > (size - kTextureSetRecords) / sizeof(TextureRecord)) return "more records than the file holds";
    uint32_t first = setWord(set, kTextureSetImageTable);
    if (first >= size) return "its image table lies outside it";
    TextureRecord* record = records(set);
    for (uint32_t i = 0; i < count; ++i) {
        if (!std::memchr(record[i].name, 0, sizeof record[i].name)) return "a texture name without an end";
        // Image n is reached by stepping over the n images before it: with the table at 0x100 and
        // sizes 0x40 and 0x60, image 2 lies at 0x1a0.
        uint32_t at = first;
        for (uint32_t step = 0;; ++step) {
            if (at > size || size - at < 16) return "an image lies outside it";
            uint32_t imageSize = setWord(set, at + kTextureImageSize);
            // The minimum of 16 makes every step move forward, so a huge image number runs into
            // the block's end instead of looping on.
            if (imageSize < 16 || imageSize > size - at) return "an image lies outside it";
            if (step == record[i].image) break;
            at += imageSize;
        }
        // Rewritten in place, so a set is resolved only once: a second pass would take the offset
        // for an image number.
        record[i].image = at;
    }
    return nullptr;
}

// Every image is a Tex1 set, checked whole before any is relocated, so that a damaged one
// refuses the file instead of leaving it half relocated.
const char* checkImages(uint8_t* set) {
    TextureRecord* record = records(set);
    for (uint32_t i = 0, n = setWord(set, kTextureSetCount); i < n; ++i) {
        uint8_t* image = set + record[i].image;
        if (texture_set_check(image, setWord(set, record[i].image + kTextureImageSize))) return "a damaged texture image";
    }
    return nullptr;
}

// Bytes from 0x80 up count as negative and sort before the terminator and ASCII, an order strcmp
// does not give.
int compareSigned(const char* a, const char* b) {
    for (;; ++a, ++b) {
        signed char x = static_cast<signed char>(*a), y = static_cast<signed char>(*b);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

TextureRecord* search(void* set, const char* name) {
    int32_t count = int32_t(setWord(static_cast<uint8_t*>(set), kTextureSetCount));
    TextureRecord* record = records(set);
    // The records must already stand in compareSigned's order; an empty set gives hi = -1 and
    // skips the loop.
    int32_t lo = 0, hi = count - 1;
    while (lo <= hi) {
        int32_t mid = (lo + hi) / 2;
        int c = compareSigned(name, record[mid].name);
        if (c == 0) return &record[mid];
        if (c < 0) {
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    return nullptr;
}

}  // namespace

void* loadTextureSet(const char* path) {
    uint32_t size = 0;
    void* set = image_pack_load(path, &size);
    if (!set) {
        // A missing file is looked for first: the size query would wait for it forever.
        FileEntry entry;
        if (fsFindEntry(path, &entry) != 0 || !(entry.flags & kFileEntryFile)) return nullptr;
        size = fileLoadSize(path, 1);
        set = loadFile(path, nullptr, 0, 1);
        if (!set) return nullptr;
    }
    auto* bytes = static_cast<uint8_t*>(set);
    const char* why = resolve(bytes, size);
    if (!why) why = checkImages(bytes);
    if (why) {
        char key[512];
        fsHostPath(path, key, sizeof key);
        if (log_once("texset", key)) gamePrintf("PC: %s: a damaged texture set (%s); not loaded\n", path, why);
        gameHeapFree(set);
        return nullptr;
    }
    TextureRecord* record = records(set);
    for (uint32_t i = 0, n = setWord(bytes, kTextureSetCount); i < n; ++i)
        texture_set_relocate(bytes + record[i].image, setWord(bytes, record[i].image + kTextureImageSize));
    return set;
}

void* findTexture(void* set, const char* name) {
    if (!set || !name) return nullptr;
    TextureRecord* record = search(set, name);
    if (!record) record = search(set, "00no_texture");
    return record ? static_cast<uint8_t*>(set) + record->image : nullptr;
}
