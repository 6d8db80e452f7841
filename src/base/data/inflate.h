// gzip members and raw DEFLATE data unpacked whole into one buffer (the output is the
// back-reference window), and CRC-32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/data/crc32.h"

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
// gzip_check into a room kept between members; `size` is the unpacked length on success.
bool gzip_check_into(const uint8_t* member, size_t length, ByteRoom& room, size_t& size, std::wstring* error);
bool inflate_raw(const uint8_t* data, size_t length, uint32_t expected, std::vector<uint8_t>& out,
                 std::wstring* error);
// Decodes into out[0, capacity); true when a final block ended within the input and the room.
// The input bytes used are told through `consumed`.
bool inflate_into(const uint8_t* data, size_t length, uint8_t* out, size_t capacity, size_t* produced,
                  size_t* consumed = nullptr);

// A gzip member unpacked piece by piece into rooms the caller hands out, so that memory stays
// bounded whatever the member's size and each piece can be written while the next is decoded.
// Each room starts with up to 32 KiB of the bytes before it (the back-references' window), which
// the call copies there itself. The whole passes the same checks as gzip_check_into, with the
// same texts; a failure is known only at the end, so pieces given out before it are not yet
// the member's.
class GzipPieces {
public:
    static constexpr size_t window_bytes = 32768;
    // A room must hold the window and a longest match.
    static constexpr size_t piece_room_least = window_bytes + 258;

    GzipPieces(const uint8_t* member, size_t length);  // the member must outlive this
    ~GzipPieces();
    GzipPieces(const GzipPieces&) = delete;
    GzipPieces& operator=(const GzipPieces&) = delete;

    // Checks the header and weighs the trailer's size; false with the inflater's text.
    bool start(std::wstring* error);
    uint32_t size() const { return size_; }  // the trailer's ISIZE, after start()
    // Decodes into room[begin, end), room being `capacity` bytes. 1: the member ended and passed
    // its checks; 0: the room is full (call again with a room); -1: it failed (error set).
    int next(uint8_t* room, size_t capacity, size_t& begin, size_t& end, std::wstring* error);

private:
    struct State;
    const uint8_t* member_;
    size_t length_;
    size_t data_ = 0;
    uint32_t crc_expected_ = 0, size_ = 0, crc_ = 0;
    uint64_t done_ = 0;
    std::unique_ptr<State> state_;
    uint8_t window_[window_bytes];
};
