#include "engine/movie/mp4/mp4_probe.h"

#include <limits>

namespace {

uint32_t be32(const uint8_t* b) { return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]; }
uint64_t be64(const uint8_t* b) { return uint64_t(be32(b)) << 32 | be32(b + 4); }

struct Box {
    uint64_t payload = 0, end = 0;
};

// Looks through the boxes of [start, end) for one of the type; a box whose size does not fit
// its header or the range ends the search.
bool findBox(const Mp4ByteSource& s, uint64_t start, uint64_t end, const char type[4], Box* out) {
    uint64_t at = start;
    while (at <= end && end - at >= 8) {
        uint8_t header[16];
        if (!s.read(s.user, at, header, 8)) return false;
        uint64_t size = be32(header);
        uint64_t header_size = 8;
        if (size == 1) {
            if (end - at < 16 || !s.read(s.user, at + 8, header + 8, 8)) return false;
            size = be64(header + 8);
            header_size = 16;
        } else if (size == 0) {
            size = end - at;
        }
        if (size < header_size || size > end - at) return false;
        if (header[4] == uint8_t(type[0]) && header[5] == uint8_t(type[1]) && header[6] == uint8_t(type[2]) &&
            header[7] == uint8_t(type[3])) {
            out->payload = at + header_size;
            out->end = at + size;
            return true;
        }
        at += size;
    }
    return false;
}

}  // namespace

int64_t mp4_probe_source(const Mp4ByteSource& s) {
    if (!s.read) return -1;
    Box moov, mvhd;
    if (!findBox(s, 0, s.size, "moov", &moov) || !findBox(s, moov.payload, moov.end, "mvhd", &mvhd)) return -1;
    uint8_t head[32];
    if (mvhd.end - mvhd.payload < 4 || !s.read(s.user, mvhd.payload, head, 4)) return -1;
    const uint8_t version = head[0];
    if (version > 1) return -1;
    const uint64_t fields = version == 0 ? 16 : 28;
    if (mvhd.end - mvhd.payload < 4 + fields || !s.read(s.user, mvhd.payload + 4, head + 4, size_t(fields))) return -1;
    uint64_t timescale, duration;
    if (version == 0) {
        timescale = be32(head + 12);
        duration = be32(head + 16);
        if (duration == 0xFFFFFFFFu) return -1;
    } else {
        timescale = be32(head + 20);
        duration = be64(head + 24);
        if (duration == ~uint64_t(0)) return -1;
    }
    if (timescale == 0) return -1;
    // duration x 10^7 / timescale without overflow; a length beyond the signed range is refused.
    const uint64_t whole = duration / timescale, rest = duration % timescale;
    constexpr uint64_t limit = uint64_t(std::numeric_limits<int64_t>::max());
    if (whole > limit / 10000000u) return -1;
    const uint64_t units = whole * 10000000u + rest * 10000000u / timescale;
    return units > limit ? -1 : int64_t(units);
}
