/*
 * Reads start places and lap length straight from a course file's bytes, checking each offset
 * against the size first.
 */
#include "game/options/course_probe.h"

#include <cstring>

namespace {

uint32_t word(const uint8_t* bytes, size_t size, uint32_t offset) {
    if (offset > size || size - offset < 4) return 0;
    uint32_t v;
    std::memcpy(&v, bytes + offset, 4);
    return v;
}

}  // namespace

void course_file_probe(const uint8_t* bytes, size_t size, int32_t& startPlaces, float& lapLength) {
    startPlaces = -1;
    lapLength = 0.0f;
    if (!bytes || size < 4 || (bytes[0] == 0x1F && bytes[1] == 0x8B)) return;
    const uint32_t base = word(bytes, size, 0);
    const uint32_t road = word(bytes, size, 112);
    // word gives 0 past the end, so without this test a short file would pass for one without a
    // road.
    if (size < 116) return;
    if (road == 0) {
        startPlaces = 0;
        return;
    }
    if (road <= base) return;
    // Offsets in the file count from base: road 5000 with base 4000 lies at byte 1000.
    const uint32_t at = road - base;
    if (at > size || size - at < 44) return;
    const uint32_t places = word(bytes, size, at + 40);
    if (places > 64) return;
    startPlaces = int32_t(places);
    float length;
    std::memcpy(&length, bytes + at + 24, 4);
    if (length > 1.0f && length < 1000000.0f) lapLength = length;
}
