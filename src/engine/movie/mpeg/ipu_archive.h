// The console's stills archive ("ipua": a count and 32-byte entries of data offset and name) and
// the header of one "ipum" picture in it.
#pragma once

#include <cstddef>
#include <cstdint>

struct ipua_entry_info {
    uint32_t offset = 0;  // of the picture's data, from the archive's start
    char name[29] = {};   // 28 bytes, NUL-padded, and a NUL after them
};

struct ipu_picture_info {
    uint32_t coded_length = 0;  // of the data after the 16-byte header
    uint16_t width = 0, height = 0;
    uint32_t word12 = 0;
};

// The number of pictures; 0 unless the magic is there, the count is not negative and the entries
// all fit.
int32_t ipua_count(const uint8_t* archive, size_t length);
// True when the index is below the count and the entry's offset lies inside the archive.
bool ipua_entry(const uint8_t* archive, size_t length, int32_t index, ipua_entry_info* entry);
// True when there are more than 16 bytes with the magic and a width and height above 0 and
// multiples of 16.
bool ipu_picture_header(const uint8_t* picture, size_t length, ipu_picture_info* header);
