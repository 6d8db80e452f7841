/*
 * Builds very small MP4 files whose length can still be told, as strings of big-endian fields
 * wrapped in nested boxes. One puts the length in the movie header; the other leaves that at 0 and
 * gives the length to the single sample of a fragment. Neither holds pictures that can be decoded.
 */
#include "mp4_files.h"

namespace {
std::string mp4Box(const char* type, const std::string& payload) {
    // The size counts the 8 bytes of size and type as well.
    const uint32_t size = uint32_t(payload.size() + 8);
    return std::string{char(size >> 24), char(size >> 16), char(size >> 8), char(size)} + std::string(type, 4) + payload;
}
std::string words(std::initializer_list<uint32_t> values) {
    std::string b;
    for (uint32_t v : values) b += std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return b;
}
}  // namespace

std::string mp4_header_only(uint32_t milliseconds) {
    std::string mvhd(4, '\0');
    for (uint32_t v : {1u, 2u, 1000u, milliseconds})
        mvhd += std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    mvhd += std::string(80, '\0');
    // The explicit length of 8 keeps the bytes after the first zero.
    return mp4Box("ftyp", std::string("isom\0\0\2\0", 8)) + mp4Box("moov", mp4Box("mvhd", mvhd));
}

std::string mp4_fragmented(uint32_t milliseconds) {
    // Version and flags, then the fields; track 1 in milliseconds, one sample in one fragment.
    const std::string mvhd = words({0, 1, 2, 1000, 0}) + std::string(80, '\0');
    const std::string trak = mp4Box("trak", mp4Box("tkhd", words({3, 1, 2, 1, 0, 0}) + std::string(60, '\0')) +
                                                mp4Box("mdia", mp4Box("mdhd", words({0, 1, 2, 1000, 0, 0}))));
    const std::string moov = mp4Box("moov", mp4Box("mvhd", mvhd) + trak + mp4Box("mvex", mp4Box("trex", words({0, 1, 1, 0, 0, 0}))));
    // Flags 0x301 announce what follows the sample count: a data offset, then the sample's
    // duration and size.
    const std::string traf = mp4Box("tfhd", words({0x20000, 1})) + mp4Box("tfdt", words({0, 0})) +
                             mp4Box("trun", words({0x301, 1, 0, milliseconds, 4}));
    return mp4Box("ftyp", std::string("iso6\0\0\2\0", 8)) + moov + mp4Box("moof", mp4Box("mfhd", words({0, 1})) + mp4Box("traf", traf)) +
           mp4Box("mdat", std::string(4, '\0'));
}
