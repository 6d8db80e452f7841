// gzip members and raw DEFLATE data unpacked whole into one buffer (the output is the
// back-reference window), and CRC-32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/crc32.h"

constexpr uint32_t inflate_size_limit = 1073741824;

// DEFLATE gives at most 258 bytes for two bits of input: a size beyond that ratio cannot be
// the data's, so it is refused before any room is taken for it.
constexpr uint64_t inflate_ratio_limit = 1032;
bool inflate_size_possible(size_t deflate_bytes, uint64_t unpacked);

// The output holds exactly the member's bytes on success and is emptied on failure. The
// trailer's ISIZE is checked against what the data can hold before anything is allocated.
bool gzip_check(const uint8_t* member, size_t length, std::vector<uint8_t>& out, std::wstring* error);
// The same for a member whose unpacked size is known (a volume record's): any other ISIZE is
// refused before decoding.
bool gzip_check_sized(const uint8_t* member, size_t length, uint32_t expected, std::vector<uint8_t>& out,
                      std::wstring* error);
// Room for one file's bytes, kept between files: it grows to the largest file and is never
// filled before use, so a run over many files takes its memory once.
class ByteRoom {
public:
    // At least `size` bytes (former contents not kept); null when the memory cannot be had.
    uint8_t* take(size_t size);
    uint8_t* data() const { return bytes_.get(); }
    size_t capacity() const { return capacity_; }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t capacity_ = 0;
};
// Told, about every `step` bytes while data is decoded, where the room starts and how many of its
// bytes are final (a later back-reference only reads them), so that they can be written while
// the rest is decoded. Whether the whole passes its checks is known only at the end.
struct InflateProgress {
    size_t step = 0;
    std::function<void(const uint8_t* out, size_t produced)> report;
};
// gzip_check into a room kept between members; `size` is the unpacked length on success.
bool gzip_check_into(const uint8_t* member, size_t length, ByteRoom& room, size_t& size, std::wstring* error,
                     const InflateProgress* progress = nullptr);
bool inflate_raw(const uint8_t* data, size_t length, uint32_t expected, std::vector<uint8_t>& out,
                 std::wstring* error);
// Decodes into out[0, capacity); true when a final block ended within the input and the room.
// The input bytes used are told through `consumed`.
bool inflate_into(const uint8_t* data, size_t length, uint8_t* out, size_t capacity, size_t* produced,
                  size_t* consumed = nullptr, const InflateProgress* progress = nullptr);
