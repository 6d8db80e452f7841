// zlib, the yardstick of the benchmarks (host only), kept apart so that its crc32 does not meet ours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A gzip member made by zlib at the level, with zlib's strategy (0 the default).
std::string zlib_gzip(const std::string& bytes, int level, int strategy = 0);
bool zlib_gunzip(const std::string& member, uint8_t* out, size_t capacity);
uint32_t zlib_crc32(const void* data, size_t length);
// A zlib stream (as a PNG's IDAT data holds) unpacked by zlib; true when it fills out exactly.
bool zlib_uncompress(const std::string& stream, uint8_t* out, size_t capacity);
