/*
 * Reads the big-endian table directory in one pass and answers with the reason for the first fault
 * met, or null at the end. A collection is entered through its first font's offset, but table
 * offsets count from the start of the file either way. The pass gathers a bit for each needed
 * table and a flag for outlines, which are judged once all the records are seen.
 */
#include "game/gl/font_file_sfnt.h"

#include <cstring>

namespace {

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The array of five is four letters and the terminator, so a shorter tag needs its space, as in
// "CFF ".
constexpr uint32_t kTag(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 | uint8_t(t[3]);
}

// The tables every font needs, and their least sizes.
struct Needed {
    uint32_t tag, least;
};
constexpr Needed kNeeded[] = {{kTag("cmap"), 4}, {kTag("head"), 54}, {kTag("hhea"), 36}, {kTag("hmtx"), 4},
                              {kTag("maxp"), 6}};
constexpr uint32_t kMaxTables = 256;

}  // namespace

const char* sfnt_check(const uint8_t* bytes, uint64_t size) {
    if (!bytes || size < 12) return "shorter than a font header";
    uint64_t at = 0;
    if (be32(bytes) == kTag("ttcf")) {
        if (be32(bytes + 8) == 0) return "a collection of no fonts";
        if (size < 16) return "shorter than a collection header";
        at = be32(bytes + 12);
        // Tested in this order, size - at can't wrap below zero.
        if (at > size || size - at < 12) return "the collection's first font lies outside the file";
    }
    const uint8_t* font = bytes + at;
    uint32_t version = be32(font);
    if (version != 0x00010000u && version != kTag("OTTO") && version != kTag("true"))
        return "not a TrueType or OpenType font";
    uint32_t tables = be16(font + 4);
    if (tables == 0 || tables > kMaxTables) return "a table count out of range";
    // Counts whole records in the room left: 60 bytes from the font's start give (60 - 12) / 16 =
    // 3.
    if ((size - at - 12) / 16 < tables) return "the table directory runs past the end";
    bool outlines = false;
    uint32_t found = 0;
    for (uint32_t i = 0; i < tables; ++i) {
        const uint8_t* record = font + 12 + 16 * i;
        uint32_t tag = be32(record), offset = be32(record + 8), length = be32(record + 12);
        if (offset > size || size - offset < length) return "a table lies outside the file";
        for (size_t n = 0; n < sizeof kNeeded / sizeof kNeeded[0]; ++n) {
            if (tag != kNeeded[n].tag) continue;
            // For head, the least size also covers the reads at 12 and 18 below.
            if (length < kNeeded[n].least) return "a table shorter than its header";
            found |= 1u << n;
            if (tag == kTag("head")) {
                if (be32(bytes + offset + 12) != 0x5F0F3CF5u) return "the head table's magic number is wrong";
                uint32_t em = be16(bytes + offset + 18);
                if (em < 16 || em > 16384) return "units per em out of range";
            }
        }
        outlines |= tag == kTag("glyf") || tag == kTag("CFF ") || tag == kTag("CFF2");
    }
    // Five needed tables make the mask 31; a repeated table sets its own bit again and can't stand
    // in for another.
    if (found != (1u << (sizeof kNeeded / sizeof kNeeded[0])) - 1) return "a needed table is missing";
    if (!outlines) return "no outline table";
    return nullptr;
}
