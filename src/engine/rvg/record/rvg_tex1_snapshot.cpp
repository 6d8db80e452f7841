/*
 * Flattens a texture set into one run of bytes: the 48-byte header, then 40 bytes a texture, then
 * 12 bytes an upload. The caller asks for the size, reserves that much and then copies. Both steps
 * read the header anew, so it must not change between them.
 */
#include "engine/rvg/record/rvg_tex1_snapshot.h"

#include <cstring>

#include "base/log/log.h"
#include "engine/rvg/record/rvg_cmdlist.h"

namespace {

constexpr uint32_t kHeaderBytes = 48, kTextureBytes = 40, kUploadBytes = 12;

struct Tex1Head {
    uint16_t block, textures, uploads;
    uint32_t texture_table, upload_table;
};

// Reading by memcpy at fixed offsets asks no alignment of the set.
Tex1Head read_head(const void* set) {
    const auto* p = static_cast<const uint8_t*>(set);
    Tex1Head h;
    std::memcpy(&h.block, p + 16, 2);
    std::memcpy(&h.textures, p + 20, 2);
    std::memcpy(&h.uploads, p + 22, 2);
    std::memcpy(&h.texture_table, p + 24, 4);
    std::memcpy(&h.upload_table, p + 28, 4);
    return h;
}

// A table is copied from the game's memory; one that does not lie there reads as zeros.
void copy_table(uint8_t* destination, uint32_t ref, uint32_t bytes) {
    const uint8_t* source = rvg_game_ptr(ref, bytes);
    if (source) {
        std::memcpy(destination, source, bytes);
        return;
    }
    // Zeros fill the table's full length, so what follows still lands at its expected offset.
    std::memset(destination, 0, bytes);
    if (log_once("rvg-tex1-table", "outside")) log_printf("rvg: a texture set's table lies outside the game's memory: copied as zeros");
}

}  // namespace

// Only the low 14 bits count: 0x4005 gives 5.
uint32_t rvg_tex1_base_block(const void* set) { return set ? read_head(set).block & 0x3FFFu : 0; }

uint32_t rvg_tex1_copy_size(const void* set) {
    if (!set) return 0;
    Tex1Head h = read_head(set);
    uint32_t size = kHeaderBytes;
    // A null table adds nothing, whatever its count. Two textures and one upload give 48 + 80 + 12
    // = 140 bytes.
    if (h.texture_table) size += kTextureBytes * h.textures;
    if (h.upload_table) size += kUploadBytes * h.uploads;
    return size;
}

void rvg_tex1_copy(const void* set, uint8_t* destination) {
    if (!set) return;
    Tex1Head h = read_head(set);
    std::memcpy(destination, set, kHeaderBytes);
    destination += kHeaderBytes;
    if (h.texture_table) {
        copy_table(destination, h.texture_table, kTextureBytes * h.textures);
        destination += kTextureBytes * h.textures;
    }
    if (h.upload_table) copy_table(destination, h.upload_table, kUploadBytes * h.uploads);
}
