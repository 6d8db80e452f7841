#include "base/data/inflate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "base/data/deflate_tables.h"
#include "base/text/util.h"

// Named (not anonymous): the pieces reader below keeps a Decoder in its state.
namespace inflate_parts {

constexpr int max_bits = 15;
constexpr int fast_bits = 11;

struct Huffman {
    uint16_t count[max_bits + 1];
    uint16_t first_code[max_bits + 1];  // canonical first code of each length
    uint16_t first_index[max_bits + 1];  // its position in symbols
    uint16_t symbols[288];
    uint16_t fast[1 << fast_bits];  // length * 512 + symbol for codes up to fast_bits bits, else 0
};

uint32_t reverse_bits(uint32_t code, int length) {
    uint32_t r = 0;
    for (int i = 0; i < length; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

// Over-subscribed lengths inflate_fail; incomplete ones are kept (a code that is not there fails when met).
bool build(Huffman& h, const uint8_t* lengths, int n) {
    std::memset(h.count, 0, sizeof h.count);
    std::memset(h.fast, 0, sizeof h.fast);
    for (int i = 0; i < n; ++i) h.count[lengths[i]]++;
    h.count[0] = 0;
    int left = 1;
    for (int len = 1; len <= max_bits; ++len) {
        left = (left << 1) - h.count[len];
        if (left < 0) return false;
    }
    uint16_t offsets[max_bits + 2];
    uint32_t code = 0;
    offsets[1] = 0;
    for (int len = 1; len <= max_bits; ++len) {
        code = (code + (len > 1 ? h.count[len - 1] : 0)) << (len > 1 ? 1 : 0);
        h.first_code[len] = uint16_t(code);
        h.first_index[len] = offsets[len];
        offsets[len + 1] = uint16_t(offsets[len] + h.count[len]);
    }
    uint16_t next[max_bits + 2];
    std::memcpy(next, offsets, sizeof next);
    for (int symbol = 0; symbol < n; ++symbol) {
        int len = lengths[symbol];
        if (!len) continue;
        uint16_t index = next[len]++;
        h.symbols[index] = uint16_t(symbol);
        if (len <= fast_bits) {
            uint32_t c = h.first_code[len] + (index - h.first_index[len]);
            uint32_t r = reverse_bits(c, len);
            for (uint32_t k = r; k < (1u << fast_bits); k += 1u << len) h.fast[k] = uint16_t(len * 512 + symbol);
        }
    }
    return true;
}

struct Fixed {
    Huffman literal;
    Huffman distance;
    Fixed() {
        uint8_t lengths[288];
        for (int i = 0; i < 144; ++i) lengths[i] = 8;
        for (int i = 144; i < 256; ++i) lengths[i] = 9;
        for (int i = 256; i < 280; ++i) lengths[i] = 7;
        for (int i = 280; i < 288; ++i) lengths[i] = 8;
        build(literal, lengths, 288);
        for (int i = 0; i < 30; ++i) lengths[i] = 5;
        build(distance, lengths, 30);
    }
};

// Built once, on first use; the language guards the construction across threads.
const Fixed& fixed_tables() {
    static const Fixed tables;
    return tables;
}


constexpr auto reversed_bytes() {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int k = 0; k < 8; ++k) r |= ((i >> k) & 1) << (7 - k);
        table[size_t(i)] = uint8_t(r);
    }
    return table;
}
constexpr std::array<uint8_t, 256> reversed_byte = reversed_bytes();

// The decoder's state lives between calls, so that a member can be decoded into one room after
// another (each starting with the last 32 KiB of the one before, the back-references' window).
class Decoder {
public:
    Decoder(const uint8_t* in, size_t length) : in_(in), end_(length) {}

    // Output goes to out[op, capacity); out[0, op) holds the bytes before it. With `pausable` a
    // full room ends the call with 0 (call again with another room) instead of failing.
    void set_output(uint8_t* out, size_t capacity, size_t op, bool pausable) {
        out_ = out;
        capacity_ = capacity;
        op_ = op;
        pausable_ = pausable;
    }

    // 1: the final block ended; 0: the room is full; -1: damaged.
    int step() {
        for (;;) {
            if (block_ == Block::none) {
                if (final_) return 1;
                refill();
                const uint32_t header = bits(3);
                final_ = header & 1;
                switch (header >> 1) {
                    case 0:
                        if (!stored_header()) return -1;
                        block_ = Block::stored;
                        break;
                    case 1:
                        literal_now_ = &fixed_tables().literal;
                        distance_now_ = &fixed_tables().distance;
                        block_ = Block::codes;
                        break;
                    case 2:
                        if (!dynamic()) return -1;
                        literal_now_ = &literal_;
                        distance_now_ = &distance_;
                        block_ = Block::codes;
                        break;
                    default: return -1;
                }
            }
            const int result = block_ == Block::stored ? stored_copy() : codes(*literal_now_, *distance_now_);
            if (result < 0 || overrun()) return -1;
            if (result == 0) return 0;
            block_ = Block::none;
        }
    }
    bool run() { return step() == 1; }
    size_t produced() const { return op_; }
    // Input bytes used, the last partly used one included (whole bytes still buffered are not).
    size_t consumed() const {
        size_t buffered = count_ / 8 > overrun_ ? count_ / 8 - overrun_ : 0;
        return pos_ - buffered;
    }

private:
    enum class Block : uint8_t { none, stored, codes };
    const uint8_t* in_;
    size_t end_;
    size_t pos_ = 0;
    uint64_t buffer_ = 0;
    uint32_t count_ = 0;
    uint32_t overrun_ = 0;
    uint8_t* out_ = nullptr;
    size_t capacity_ = 0;
    size_t op_ = 0;
    bool pausable_ = false;
    Block block_ = Block::none;
    bool final_ = false;
    uint32_t stored_left_ = 0;
    Huffman literal_, distance_;
    const Huffman* literal_now_ = nullptr;
    const Huffman* distance_now_ = nullptr;

    // Adds whole bytes while no more than 56 bits are valid; zeros past the input are counted.
    void refill() {
        if (end_ - pos_ >= 8) {
            uint64_t word;
            std::memcpy(&word, in_ + pos_, 8);
            buffer_ |= word << count_;
            pos_ += (63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        while (count_ <= 56) {
            if (pos_ < end_) {
                buffer_ |= uint64_t(in_[pos_++]) << count_;
            } else {
                ++overrun_;
            }
            count_ += 8;
        }
    }
    bool overrun() const { return count_ < 8 * overrun_; }
    uint32_t bits(uint32_t n) {
        uint32_t v = uint32_t(buffer_ & ((uint64_t(1) << n) - 1));
        buffer_ >>= n;
        count_ -= n;
        return v;
    }

    int decode(const Huffman& h) {
        uint32_t entry = h.fast[buffer_ & ((1u << fast_bits) - 1)];
        if (entry) {
            uint32_t len = entry >> 9;
            buffer_ >>= len;
            count_ -= len;
            return int(entry & 511);
        }
        // Longer codes: the next 15 bits read most significant first, tried as a canonical
        // code longer than the fast table's, up to 15 bits.
        uint32_t low = uint32_t(buffer_ & 0x7FFF);
        uint32_t code15 = (uint32_t(reversed_byte[low & 0xFF]) << 7) | (reversed_byte[low >> 8] >> 1);
        for (int len = fast_bits + 1; len <= max_bits; ++len) {
            uint32_t offset = (code15 >> (max_bits - len)) - h.first_code[len];
            if (offset < h.count[len]) {
                buffer_ >>= len;
                count_ -= uint32_t(len);
                return h.symbols[h.first_index[len] + offset];
            }
        }
        return -1;
    }

    bool stored_header() {
        bits(count_ & 7);
        uint32_t len = bits(16);
        uint32_t nlen = bits(16);
        if (((len + nlen) & 0xFFFF) != 0xFFFF) return false;
        if (overrun()) return false;
        if (!pausable_ && len > capacity_ - op_) return false;
        // Whole bytes still in the bit buffer are the input's bytes just before pos_.
        pos_ -= count_ / 8 - overrun_;
        buffer_ = 0;
        count_ = 0;
        overrun_ = 0;
        if (len > end_ - pos_) return false;
        stored_left_ = len;
        return true;
    }

    // 1 when the stored block is copied whole, 0 when the room filled first.
    int stored_copy() {
        const size_t n = std::min<size_t>(stored_left_, capacity_ - op_);
        if (n) std::memcpy(out_ + op_, in_ + pos_, n);
        pos_ += n;
        op_ += n;
        stored_left_ -= uint32_t(n);
        return stored_left_ == 0 ? 1 : 0;
    }

    // Builds the block's tables into literal_ and distance_.
    bool dynamic() {
        static constexpr uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        refill();
        uint32_t hlit = bits(5) + 257;
        uint32_t hdist = bits(5) + 1;
        uint32_t hclen = bits(4) + 4;
        if (hlit > 286 || hdist > 30) return false;
        uint8_t lengths[320] = {};
        for (uint32_t i = 0; i < hclen; ++i) {
            refill();
            lengths[order[i]] = uint8_t(bits(3));
        }
        Huffman lencode;
        if (!build(lencode, lengths, 19)) return false;
        std::memset(lengths, 0, sizeof lengths);
        uint32_t n = 0;
        while (n < hlit + hdist) {
            refill();
            int symbol = decode(lencode);
            if (symbol < 0) return false;
            if (symbol < 16) {
                lengths[n++] = uint8_t(symbol);
                continue;
            }
            uint8_t value = 0;
            uint32_t repeat;
            if (symbol == 16) {
                if (n == 0) return false;
                value = lengths[n - 1];
                repeat = 3 + bits(2);
            } else if (symbol == 17) {
                repeat = 3 + bits(3);
            } else {
                repeat = 11 + bits(7);
            }
            if (n + repeat > hlit + hdist) return false;
            while (repeat--) lengths[n++] = value;
        }
        if (overrun()) return false;
        if (lengths[256] == 0) return false;
        return build(literal_, lengths, int(hlit)) && build(distance_, lengths + hlit, int(hdist));
    }

    // Decodes while at least 8 input bytes and 258 + 16 output bytes remain, with the state in
    // locals (the output's byte stores could otherwise alias it). Codes longer than the fast table's go through decode(). Returns 1
    // at the end of the block, -1 on damage, 0 when the careful loop is to go on.
    int fast_codes(const Huffman& literal, const Huffman& distance) {
        const uint8_t* const in = in_;
        uint8_t* const out = out_;
        size_t pos = pos_, op = op_;
        uint64_t buffer = buffer_;
        uint32_t count = count_;
        int result = 0;
        auto save = [&] {
            pos_ = pos;
            op_ = op;
            buffer_ = buffer;
            count_ = count;
        };
        auto load = [&] {
            buffer = buffer_;
            count = count_;
        };
        auto symbol_of = [&](const Huffman& h) {
            uint32_t entry = h.fast[buffer & ((1u << fast_bits) - 1)];
            if (entry) {
                buffer >>= entry >> 9;
                count -= entry >> 9;
                return int(entry & 511);
            }
            save();
            int symbol = decode(h);
            load();
            return symbol;
        };
        constexpr size_t margin = 258 + 16;
        const size_t out_end = capacity_;
        while (end_ - pos >= 8 && out_end - op >= margin) {
            uint64_t word;
            std::memcpy(&word, in + pos, 8);
            buffer |= word << count;
            pos += (63 - count) >> 3;
            count |= 56;
            int symbol = symbol_of(literal);
            if (symbol < 0) {
                result = -1;
                break;
            }
            if (symbol < 256) {
                out[op++] = uint8_t(symbol);
                continue;
            }
            if (symbol == 256) {
                result = 1;
                break;
            }
            symbol -= 257;
            if (symbol >= 29) {
                result = -1;
                break;
            }
            uint32_t extra = deflate::length_extra[symbol];
            uint32_t length = deflate::length_base[symbol] + uint32_t(buffer & ((uint64_t(1) << extra) - 1));
            buffer >>= extra;
            count -= extra;
            int d = symbol_of(distance);
            if (d < 0 || d >= 30) {
                result = -1;
                break;
            }
            extra = deflate::distance_extra[d];
            uint32_t dist = deflate::distance_base[d] + uint32_t(buffer & ((uint64_t(1) << extra) - 1));
            buffer >>= extra;
            count -= extra;
            if (dist > op) {
                result = -1;
                break;
            }
            uint8_t* to = out + op;
            const uint8_t* from = to - dist;
            if (dist >= 16) {
                for (uint32_t k = 0; k < length; k += 16) std::memcpy(to + k, from + k, 16);
            } else if (dist >= 8) {
                for (uint32_t k = 0; k < length; k += 8) std::memcpy(to + k, from + k, 8);
            } else if (dist == 1) {
                std::memset(to, *from, length);
            } else {
                for (uint32_t k = 0; k < length; ++k) to[k] = from[k];
            }
            op += length;
        }
        save();
        return result;
    }

    // 1 at the end of the block, 0 when a pausable room has no room for a longest match, -1 on
    // damage.
    int codes(const Huffman& literal, const Huffman& distance) {
        for (;;) {
            if (int fast = fast_codes(literal, distance)) return fast;
            if (pausable_ && capacity_ - op_ < 258) return 0;
            // One refill covers a length and a distance with their extra bits (at most 48).
            if (count_ < 48) {
                refill();
                if (overrun()) return -1;
            }
            int symbol = decode(literal);
            if (symbol < 0) return -1;
            if (symbol < 256) {
                if (op_ >= capacity_) return -1;
                out_[op_++] = uint8_t(symbol);
                continue;
            }
            if (symbol == 256) return 1;
            symbol -= 257;
            if (symbol >= 29) return -1;
            uint32_t length = deflate::length_base[symbol] + bits(deflate::length_extra[symbol]);
            int d = decode(distance);
            if (d < 0 || d >= 30) return -1;
            uint32_t dist = deflate::distance_base[d] + bits(deflate::distance_extra[d]);
            if (dist > op_ || length > capacity_ - op_) return -1;
            uint8_t* to = out_ + op_;
            const uint8_t* from = to - dist;
            if (dist >= 8 && capacity_ - op_ >= length + 8) {
                // Eight bytes a step: with the source at least 8 back, every byte read is final.
                for (uint32_t k = 0; k < length; k += 8) std::memcpy(to + k, from + k, 8);
            } else {
                for (uint32_t k = 0; k < length; ++k) to[k] = from[k];
            }
            op_ += length;
        }
    }
};

uint32_t inflate_le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool inflate_fail(std::wstring* error, std::vector<uint8_t>& out, std::wstring message) {
    out.clear();
    if (error) *error = std::move(message);
    return false;
}

}  // namespace inflate_parts

using inflate_parts::Decoder;
using inflate_parts::inflate_fail;
using inflate_parts::inflate_le32;

bool inflate_into(const uint8_t* data, size_t length, uint8_t* out, size_t capacity, size_t* produced,
                  size_t* consumed) {
    Decoder decoder(data, length);
    decoder.set_output(out, capacity, 0, false);
    bool ok = decoder.run();
    if (produced) *produced = decoder.produced();
    if (consumed) *consumed = decoder.consumed();
    return ok;
}

bool inflate_size_possible(size_t deflate_bytes, uint64_t unpacked) {
    return unpacked <= uint64_t(deflate_bytes) * inflate_ratio_limit;
}

namespace {

// A member's frame: where its deflate data starts, and its trailer's CRC and size, checked as
// far as they can be before any decoding (the size weighed against what the data can hold).
bool gzip_frame(const uint8_t* member, size_t length, const uint32_t* expected, size_t& start, uint32_t& crc,
                uint32_t& size, std::wstring* error) {
    auto inflate_fail = [error](std::wstring message) {
        if (error) *error = std::move(message);
        return false;
    };
    if (length < 18 || member[0] != 0x1F || member[1] != 0x8B || member[2] != 8) return inflate_fail(tr_wide(L"not a gzip member"));
    uint8_t flags = member[3];
    size_t end = 10;
    if (flags & 4) end = 12 + (size_t(member[10]) | size_t(member[11]) << 8);
    for (uint8_t text_flag : {uint8_t(8), uint8_t(16)}) {
        if (!(flags & text_flag)) continue;
        while (end < length && member[end] != 0) ++end;
        if (end < length) ++end;
    }
    if (flags & 2) end += 2;
    if (end + 8 > length) return inflate_fail(tr_wide(L"truncated gzip header"));
    crc = inflate_le32(member + length - 8);
    size = inflate_le32(member + length - 4);
    // A damaged or cut member has a garbage trailer: its size is weighed before it is trusted.
    if (expected && size != *expected) return inflate_fail(tr_wide(L"the gzip member has another size"));
    if (size > inflate_size_limit) return inflate_fail(tr_wide(L"the gzip member is too large"));
    if (!inflate_size_possible(length - 8 - end, size)) return inflate_fail(tr_wide(L"the gzip member's size cannot be its data's"));
    start = end;
    return true;
}

// Checks the member and decodes it into the room that `room(size)` hands out for its ISIZE
// (null when there is none); the room's former bytes are never read.
template <class Room>
bool gzip_unpack(const uint8_t* member, size_t length, const uint32_t* expected, Room&& room, size_t& unpacked,
                 std::wstring* error) {
    unpacked = 0;
    auto inflate_fail = [error](std::wstring message) {
        if (error) *error = std::move(message);
        return false;
    };
    size_t end = 0;
    uint32_t expected_crc = 0, size = 0;
    if (!gzip_frame(member, length, expected, end, expected_crc, size, error)) return false;
    uint8_t* out = room(size);
    if (!out) return inflate_fail(tr_wide(L"there is not enough memory for the unpacked data"));
    size_t produced = 0, consumed = 0;
    if (!inflate_into(member + end, length - 8 - end, out, size, &produced, &consumed)) {
        return inflate_fail(tr_wide(L"damaged deflate data"));
    }
    // One member: its trailer follows its last block (a second member or other bytes between
    // them would otherwise pass unseen).
    if (consumed != length - 8 - end) return inflate_fail(tr_wide(L"the gzip member has bytes after its data"));
    if (produced != size || gzip_crc32(0, out, size) != expected_crc) {
        return inflate_fail(tr_wide(L"the unpacked data does not match its gzip check"));
    }
    unpacked = size;
    return true;
}

bool gzip_unpack_vector(const uint8_t* member, size_t length, const uint32_t* expected, std::vector<uint8_t>& out,
                        std::wstring* error) {
    out.clear();
    size_t size = 0;
    uint8_t none = 0;  // an empty vector may hand out no pointer at all
    auto room = [&out, &none](size_t n) {
        out.resize(n);
        return n ? out.data() : &none;
    };
    if (gzip_unpack(member, length, expected, room, size, error)) return true;
    out.clear();
    return false;
}

}  // namespace

uint8_t* ByteRoom::take(size_t size) {
    if (size > capacity_ || !bytes_) {
        // Not value-initialised: the room is written whole before it is read, and filling it
        // first would cost one more pass over every file.
        bytes_.reset(new (std::nothrow) uint8_t[size ? size : 1]);
        capacity_ = bytes_ ? size : 0;
    }
    return bytes_.get();
}

bool gzip_check(const uint8_t* member, size_t length, std::vector<uint8_t>& out, std::wstring* error) {
    return gzip_unpack_vector(member, length, nullptr, out, error);
}

bool gzip_check_sized(const uint8_t* member, size_t length, uint32_t expected, std::vector<uint8_t>& out,
                      std::wstring* error) {
    return gzip_unpack_vector(member, length, &expected, out, error);
}

bool gzip_check_into(const uint8_t* member, size_t length, ByteRoom& room, size_t& size, std::wstring* error) {
    return gzip_unpack(member, length, nullptr, [&room](size_t n) { return room.take(n); }, size, error);
}

bool inflate_raw(const uint8_t* data, size_t length, uint32_t expected, std::vector<uint8_t>& out,
                 std::wstring* error) {
    out.clear();
    if (expected > inflate_size_limit) return inflate_fail(error, out, L"the unpacked size is too large");
    if (!inflate_size_possible(length, expected)) return inflate_fail(error, out, L"the unpacked size cannot be the data's");
    out.resize(expected);
    size_t produced = 0;
    if (!inflate_into(data, length, out.data(), out.size(), &produced)) return inflate_fail(error, out, L"damaged deflate data");
    if (produced != expected) return inflate_fail(error, out, L"the unpacked data has another size");
    return true;
}

struct GzipPieces::State {
    Decoder decoder;
    explicit State(const uint8_t* data, size_t length) : decoder(data, length) {}
};

GzipPieces::GzipPieces(const uint8_t* member, size_t length) : member_(member), length_(length) {}

GzipPieces::~GzipPieces() = default;

bool GzipPieces::start(std::wstring* error) {
    if (!gzip_frame(member_, length_, nullptr, data_, crc_expected_, size_, error)) return false;
    state_ = std::make_unique<State>(member_ + data_, length_ - 8 - data_);
    return true;
}

int GzipPieces::next(uint8_t* room, size_t capacity, size_t& begin, size_t& end, std::wstring* error) {
    auto inflate_fail = [error](const wchar_t* message) {
        if (error) *error = tr_wide(message);
        return -1;
    };
    begin = end = 0;
    if (!state_ || capacity < piece_room_least) return inflate_fail(L"damaged deflate data");
    const size_t kept = size_t(std::min<uint64_t>(done_, window_bytes));
    std::memcpy(room, window_ + (window_bytes - kept), kept);
    // A room that can hold all the member still has to give must not be overrun (the data is
    // damaged then), as when the member is unpacked whole; a smaller one only fills.
    const uint64_t left = size_ - done_;
    const bool holds_rest = left <= capacity - kept;
    state_->decoder.set_output(room, holds_rest ? kept + size_t(left) : capacity, kept, !holds_rest);
    const int result = state_->decoder.step();
    const size_t produced = state_->decoder.produced();
    if (result < 0) return inflate_fail(L"damaged deflate data");
    begin = kept;
    end = produced;
    crc_ = gzip_crc32(crc_, room + kept, produced - kept);
    done_ += produced - kept;
    const size_t window_now = std::min(produced, window_bytes);
    std::memmove(window_ + (window_bytes - window_now), room + (produced - window_now), window_now);
    if (result == 0) return 0;
    if (state_->decoder.consumed() != length_ - 8 - data_) return inflate_fail(L"the gzip member has bytes after its data");
    if (done_ != size_ || crc_ != crc_expected_) return inflate_fail(L"the unpacked data does not match its gzip check");
    return 1;
}
