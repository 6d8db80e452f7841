/*
 * Packs and unpacks whole buffers in memory, each with a zlib stream that lives for one call and a
 * single Z_FINISH step.
 */
#include "support/zlib_reference.h"

#include <zlib.h>

std::string zlib_gzip(const std::string& bytes, int level, int strategy) {
    z_stream s{};
    // 31 is the largest window, 15 bits, plus 16 for a gzip header and trailer; 9 is the highest
    // memory level.
    deflateInit2(&s, level, Z_DEFLATED, 31, 9, strategy);
    // Room for the worst case, since deflate is called once; the string is cut to the real length
    // afterwards.
    std::string out(deflateBound(&s, uLong(bytes.size())) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    s.avail_in = uInt(bytes.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

bool zlib_gunzip(const std::string& member, uint8_t* out, size_t capacity) {
    z_stream s{};
    inflateInit2(&s, 31);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data()));
    s.avail_in = uInt(member.size());
    s.next_out = out;
    s.avail_out = uInt(capacity);
    int result = inflate(&s, Z_FINISH);
    inflateEnd(&s);
    // Output shorter than the capacity also counts as success here, unlike in zlib_uncompress.
    return result == Z_STREAM_END;
}

uint32_t zlib_crc32(const void* data, size_t length) {
    return uint32_t(crc32(0L, static_cast<const Bytef*>(data), uInt(length)));
}

bool zlib_uncompress(const std::string& stream, uint8_t* out, size_t capacity) {
    z_stream s{};
    inflateInit(&s);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    s.avail_in = uInt(stream.size());
    s.next_out = out;
    s.avail_out = uInt(capacity);
    int result = inflate(&s, Z_FINISH);
    const bool whole = result == Z_STREAM_END && s.total_out == capacity;
    inflateEnd(&s);
    return whole;
}
