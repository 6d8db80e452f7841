/*
 * Reads the entry table of an "ipua" archive and the header of an "ipum" picture straight from
 * memory. Magic and length are checked before the fields are read, and nothing is kept between
 * calls.
 */
#include "engine/movie/mpeg/ipu_archive.h"

#include <cstring>

namespace {

// Built byte by byte, so alignment and the host's byte order do not matter.
uint32_t archive_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr size_t ipua_entry_bytes = 32;
constexpr size_t ipua_name_bytes = 28;

}  // namespace

int32_t ipua_count(const uint8_t* archive, size_t length) {
    if (!archive || length <= 7 || std::memcmp(archive, "ipua", 4) != 0) return 0;
    const int32_t n = int32_t(archive_le32(archive + 4));
    if (n < 0) return 0;
    // Dividing the length avoids an overflowing product: 72 bytes leave room for (72 - 8) / 32 = 2
    // entries.
    if (uint64_t(n) > (uint64_t(length) - 8) / ipua_entry_bytes) return 0;
    return n;
}

bool ipua_entry(const uint8_t* archive, size_t length, int32_t index, ipua_entry_info* entry) {
    *entry = ipua_entry_info{};
    if (index < 0 || index >= ipua_count(archive, length)) return false;
    const uint8_t* at = archive + 8 + size_t(index) * ipua_entry_bytes;
    entry->offset = archive_le32(at);
    std::memcpy(entry->name, at + 4, ipua_name_bytes);
    entry->name[ipua_name_bytes] = 0;
    // Only the start is checked; how many bytes follow it is left to the picture's reader.
    return entry->offset < length;
}

bool ipu_picture_header(const uint8_t* picture, size_t length, ipu_picture_info* header) {
    *header = ipu_picture_info{};
    if (!picture || length <= 16 || std::memcmp(picture, "ipum", 4) != 0) return false;
    header->coded_length = archive_le32(picture + 4);
    header->width = uint16_t(picture[8] | picture[9] << 8);
    header->height = uint16_t(picture[10] | picture[11] << 8);
    header->word12 = archive_le32(picture + 12);
    return header->width > 0 && header->height > 0 && header->width % 16 == 0 && header->height % 16 == 0;
}
