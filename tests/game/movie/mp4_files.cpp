#include "mp4_files.h"

namespace {
std::string mp4Box(const char* type, const std::string& payload) {
    const uint32_t size = uint32_t(payload.size() + 8);
    return std::string{char(size >> 24), char(size >> 16), char(size >> 8), char(size)} + std::string(type, 4) + payload;
}
}  // namespace

std::string mp4_header_only(uint32_t milliseconds) {
    std::string mvhd(4, '\0');
    for (uint32_t v : {1u, 2u, 1000u, milliseconds})
        mvhd += std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    mvhd += std::string(80, '\0');
    return mp4Box("ftyp", std::string("isom\0\0\2\0", 8)) + mp4Box("moov", mp4Box("mvhd", mvhd));
}
