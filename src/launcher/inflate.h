// gzip members and raw DEFLATE data unpacked whole into one buffer (the output is the
// back-reference window), and CRC-32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t inflate_size_limit = 1073741824;

// The output holds exactly the member's bytes on success and is emptied on failure.
bool gzip_check(const uint8_t* member, size_t length, std::vector<uint8_t>& out, std::wstring* error);
bool inflate_raw(const uint8_t* data, size_t length, uint32_t expected, std::vector<uint8_t>& out,
                 std::wstring* error);
// Decodes into out[0, capacity); true when a final block ended within the input and the room.
bool inflate_into(const uint8_t* data, size_t length, uint8_t* out, size_t capacity, size_t* produced);
// The gzip form of CRC-32 (complemented before and after); start with 0.
uint32_t crc32(uint32_t crc, const void* data, size_t length);
