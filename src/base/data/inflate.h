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

// A stretch of DEFLATE data decoded on its own, ahead of the decoding in front of it: from the
// first block start found by searching its bits, before the 32 KiB in front of it are known.
// Its back-references into those bytes are kept as references and resolved once they are known
// (GzipPieces::join), so that one member can be decoded on several threads. A stretch is taken
// only where the decoding in front of it ends exactly at its start, which only a true block
// start can be: a false find is never used, and the bytes are always the member's own.
class DeflateStretch {
public:
    static constexpr size_t window_bytes = 32768;

    // Searches bits [from, to) of the data for the start of a block with codes of its own and
    // decodes from the first that decodes without fault, to the first block end at `to` or past
    // it (or to the final block's end). False when none does within `most` bytes of output.
    bool decode(const uint8_t* data, size_t length, uint64_t from, uint64_t to, size_t most);
    uint64_t start_bit() const { return start_; }
    uint64_t end_bit() const { return end_; }
    bool final() const { return final_; }  // it ends with the data's final block
    size_t size() const { return size_; }
    // Bytes [at, at + n) of the stretch through a table of 65536 bytes: each byte value itself,
    // and from 0x8000 on the 32 KiB in front of the stretch.
    void resolve(const uint8_t* table, size_t at, uint8_t* out, size_t n) const;
    // The table for the bytes in front of a stretch, into a table that holds the bytes' values.
    static void make_table(const uint8_t* window, uint8_t* table);
    static void start_table(uint8_t* table);

private:
    // The stretch's head: the window's stand-ins (0x8000 + their place in it), then its first
    // bytes as values, a byte or a stand-in. Its tail, from where 32 KiB of it held no stand-in
    // (nothing later reaches further back): those 32 KiB as bytes, then the rest.
    // Both kept from one decode() to the next.
    std::unique_ptr<uint16_t[]> values_;
    std::unique_ptr<uint8_t[]> bytes_;
    size_t values_room_ = 0, bytes_room_ = 0;
    size_t head_ = 0, size_ = 0;
    uint64_t start_ = 0, end_ = 0;
    bool final_ = false;
};

// The stretches of one member decoded ahead by other threads. The deflate data is cut every
// `stride` bytes: stretch j (1 <= j < count) searches from cut j to cut j + 1 (the last to the
// data's end) and decodes to the first block end at its range's end or past it.
class StretchSource {
public:
    size_t stride = 0;
    size_t count = 0;  // 0 or 1: the data is not cut

    virtual ~StretchSource() = default;
    uint64_t from_bit(size_t j) const { return uint64_t(j) * stride * 8; }
    uint64_t to_bit(size_t j, size_t data_bytes) const { return j + 1 < count ? from_bit(j + 1) : uint64_t(data_bytes) * 8; }
    // Stretch j once it is decoded (waiting for its thread), or null when it was not (no thread
    // took it, none was found): the decoding in front of it then goes on through its range.
    virtual const DeflateStretch* stretch(size_t j) = 0;
    // Stretch j is no longer used (its bytes given, or left): its memory may go.
    virtual void done_with(size_t j) = 0;
};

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
    // The same, and 2 between blocks once the decoding has reached bit `boundary` of the deflate
    // data or passed it (the room then holds the bytes before it).
    int next(uint8_t* room, size_t capacity, uint64_t boundary, size_t& begin, size_t& end, std::wstring* error);
    // As next(), with the stretches of `source` joined where they start, so that the decoding
    // here goes on only through what they do not cover (every stretch is met in order, and done
    // with by the end).
    int next(uint8_t* room, size_t capacity, StretchSource& source, size_t& begin, size_t& end, std::wstring* error);
    // The member's deflate data and the bits of it decoded so far, after start().
    const uint8_t* deflate_data() const { return member_ + data_; }
    size_t deflate_bytes() const { return length_ - 8 - data_; }
    uint64_t bit_position() const;
    // When the stretch starts where the decoding stands between blocks, with 32 KiB of bytes in
    // front of it and room for its bytes in the member's size, its bytes come next from next()
    // and the decoding goes on from its end; else false, and nothing changes. The stretch must
    // outlive the next() calls that give its bytes.
    bool join(const DeflateStretch& stretch);

private:
    struct State;
    const uint8_t* member_;
    size_t length_;
    size_t data_ = 0;
    uint32_t crc_expected_ = 0, size_ = 0, crc_ = 0;
    uint64_t done_ = 0;
    std::unique_ptr<State> state_;
    const DeflateStretch* joined_ = nullptr;
    size_t joined_at_ = 0;  // of its bytes, those given so far
    StretchSource* source_ = nullptr;  // of the joined stretch, told when it is done with
    size_t joined_index_ = 0;
    size_t next_stretch_ = 1;   // the next stretch to meet
    uint64_t stretch_bit_ = 0;  // where it starts, once known to lie past the decoding
    uint8_t window_[window_bytes];
    std::unique_ptr<uint8_t[]> table_;  // the joined stretch's (DeflateStretch::resolve)
};
