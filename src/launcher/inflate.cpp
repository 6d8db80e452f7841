/*
 * Unpacks deflate data, bare or inside a gzip member, into memory whose size is fixed beforehand.
 * Decoder reads the blocks: stored ones are copied, and coded ones go through Huffman tables made
 * by build, first in a fast loop and near the ends of the buffers in a careful one. The gzip
 * functions share gzip_unpack, which checks header and sizes before it asks for memory, then
 * decodes and compares length and CRC. They differ in where the output room comes from and whether
 * the caller knows the size.
 */
#include "launcher/inflate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "launcher/deflate_tables.h"
#include "launcher/util.h"

namespace {

constexpr int max_bits = 15;
// The fast table has 2048 entries of two bytes, 4 KiB in all. A larger value would resolve more
// codes in one lookup but take longer to fill for each dynamic block.
constexpr int fast_bits = 11;

// A canonical code: codes of one length are consecutive numbers, given in symbol order, so a first
// code, a first index and a count describe each length. Codes up to fast_bits are found in fast,
// longer ones through the three arrays.
struct Huffman {
    uint16_t count[max_bits + 1];
    uint16_t first_code[max_bits + 1];  // canonical first code of each length
    uint16_t first_index[max_bits + 1];  // its position in symbols
    uint16_t symbols[288];
    // Symbols are below 512 and so fit the low nine bits: length 11 with symbol 287 is 5919. A
    // real entry has a length of at least 1, so 0 is free to mean "not here".
    uint16_t fast[1 << fast_bits];  // length * 512 + symbol for codes up to fast_bits bits, else 0
};

// Deflate sends a Huffman code from its top bit, while the bit buffer holds the earliest bit
// lowest. The code 110 of length 3 is therefore looked up as 011.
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
    // left counts the codes still free at each length; it doubles with each further bit. Lengths
    // 1, 1, 1 give 2 - 3 = -1 and are refused, which also keeps the code numbers below within
    // their length.
    int left = 1;
    for (int len = 1; len <= max_bits; ++len) {
        left = (left << 1) - h.count[len];
        if (left < 0) return false;
    }
    uint16_t offsets[max_bits + 2];
    uint32_t code = 0;
    offsets[1] = 0;
    for (int len = 1; len <= max_bits; ++len) {
        // Lengths 2, 1, 3, 3 for symbols 0 to 3 give first codes 0, 2 and 6 for the lengths 1, 2
        // and 3, first indexes 0, 1 and 2, and the symbol order 1, 0, 2, 3.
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
            // The bits above a short code belong to whatever follows it, so each of their values
            // gets the same entry. Code 10 of length 2 is reversed to 01 and fills the slots 1, 5,
            // 9 and so on.
            for (uint32_t k = r; k < (1u << fast_bits); k += 1u << len) h.fast[k] = uint16_t(len * 512 + symbol);
        }
    }
    return true;
}

// The code tables that deflate prescribes for blocks that bring none of their own. The 30 distance
// codes leave two of the 32 five-bit patterns unused, and decode returns -1 for those.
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


// Computed at compile time; 0x06 becomes 0x60. decode uses it to turn 15 bits round with two
// lookups instead of a loop.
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

// Keeps the input position, a 64-bit bit buffer and the output position for one run. The next
// input bit is bit 0 of buffer_, and matches copy from the output already written, so out_ must
// stay in place during the run.
class Decoder {
public:
    Decoder(const uint8_t* in, size_t length, uint8_t* out, size_t capacity, const InflateProgress* progress)
        : in_(in), end_(length), out_(out), capacity_(capacity),
          progress_(progress && progress->report && progress->step > 0 ? progress : nullptr) {
        if (progress_) next_report_ = progress_->step;
    }

    bool run() {
        for (;;) {
            refill();
            // The lowest bit marks the last block and the two above it give the kind. Kind 3 does
            // not exist in deflate and ends the run as damage.
            uint32_t header = bits(3);
            bool ok;
            switch (header >> 1) {
                case 0:
                    ok = stored();
                    report();
                    break;
                case 1: ok = codes(fixed_tables().literal, fixed_tables().distance); break;
                case 2: ok = dynamic(); break;
                default: ok = false;
            }
            // A block can seem to end well on the zeros supplied past the input, so the overrun is
            // tested after each block, the last included.
            if (!ok || overrun()) return false;
            if (header & 1) return true;
        }
    }
    size_t produced() const { return op_; }
    // Input bytes used, the last partly used one included (whole bytes still buffered are not).
    size_t consumed() const {
        // pos_ runs ahead of the decoding by the whole bytes still buffered. With pos_ at 100 and
        // 19 bits left, two bytes are given back and 98 are used; the byte holding the other 3
        // bits counts as used. Supplied zero bytes never came from the input and are taken off
        // first.
        size_t buffered = count_ / 8 > overrun_ ? count_ / 8 - overrun_ : 0;
        return pos_ - buffered;
    }

private:
    const uint8_t* in_;
    size_t end_;
    size_t pos_ = 0;
    uint64_t buffer_ = 0;
    // The valid bits in buffer_. Bits above them may already hold the start of the next input
    // byte, as refill loads eight bytes but counts only whole bytes that fit.
    uint32_t count_ = 0;
    // Zero bytes supplied past the end of the input. They are the last in the buffer, so once
    // fewer than 8 * overrun_ bits remain, some of them have been used.
    uint32_t overrun_ = 0;
    uint8_t* out_;
    size_t capacity_;
    size_t op_ = 0;
    const InflateProgress* progress_;
    size_t next_report_ = SIZE_MAX;  // the output length at which progress is told next

    void report() {
        if (!progress_ || op_ < next_report_) return;
        progress_->report(out_, op_);
        next_report_ = op_ + progress_->step;
    }

    // Adds whole bytes while no more than 56 bits are valid; zeros past the input are counted.
    void refill() {
        // The load takes the first byte as the lowest, as a little-endian machine does. With 13
        // valid bits, (63 - 13) >> 3 = 6 bytes are taken and 13 | 56 = 61 bits are valid. Leftover
        // bits above the count are ORed again with the same values next time, which changes
        // nothing.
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
    // Does not refill: the caller must have at least n valid bits, or count_ wraps round.
    uint32_t bits(uint32_t n) {
        uint32_t v = uint32_t(buffer_ & ((uint64_t(1) << n) - 1));
        buffer_ >>= n;
        count_ -= n;
        return v;
    }

    // Returns the symbol and drops its bits, or -1 for a pattern with no code. Up to 15 bits are
    // used, so the caller refills beforehand.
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
        // The low byte becomes the top eight of the 15 bits and the other seven bits follow. If
        // only the first bit read is set, low is 1 and code15 is 0x4000.
        uint32_t code15 = (uint32_t(reversed_byte[low & 0xFF]) << 7) | (reversed_byte[low >> 8] >> 1);
        for (int len = fast_bits + 1; len <= max_bits; ++len) {
            // The start of a longer code lies past the last code of this length, so its offset
            // fails the test and the next length is tried.
            uint32_t offset = (code15 >> (max_bits - len)) - h.first_code[len];
            if (offset < h.count[len]) {
                buffer_ >>= len;
                count_ -= uint32_t(len);
                return h.symbols[h.first_index[len] + offset];
            }
        }
        return -1;
    }

    bool stored() {
        // A stored block's length starts on a byte boundary, so the rest of the current byte is
        // dropped.
        bits(count_ & 7);
        uint32_t len = bits(16);
        uint32_t nlen = bits(16);
        // The second number is the complement of the first, so the two add up to 0xFFFF: 5 goes
        // with 0xFFFA.
        if (((len + nlen) & 0xFFFF) != 0xFFFF) return false;
        // Must come before the step back below: with supplied zeros already used, count_ / 8 could
        // be smaller than overrun_ and the subtraction would wrap.
        if (overrun()) return false;
        if (len > capacity_ - op_) return false;
        // Whole bytes still in the bit buffer are the input's bytes just before pos_.
        pos_ -= count_ / 8 - overrun_;
        buffer_ = 0;
        count_ = 0;
        overrun_ = 0;
        if (len > end_ - pos_) return false;
        if (len) std::memcpy(out_ + op_, in_ + pos_, len);
        pos_ += len;
        op_ += len;
        return true;
    }

    // Reads the block's own code tables, which are themselves Huffman coded, and then decodes the
    // block with them. The lengths of both tables arrive as one run.
    bool dynamic() {
        static constexpr uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        refill();
        uint32_t hlit = bits(5) + 257;
        uint32_t hdist = bits(5) + 1;
        uint32_t hclen = bits(4) + 4;
        // Keeps the total at 316 or less, within the array of 320, and leaves out the symbols that
        // deflate does not use.
        if (hlit > 286 || hdist > 30) return false;
        uint8_t lengths[320] = {};
        for (uint32_t i = 0; i < hclen; ++i) {
            refill();
            // The three-bit lengths arrive in the sequence that order gives; those not sent stay
            // 0, meaning no code.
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
                // Symbol 16 repeats the length before it, so it cannot come first.
                if (n == 0) return false;
                value = lengths[n - 1];
                repeat = 3 + bits(2);
            } else if (symbol == 17) {
                repeat = 3 + bits(3);
            } else {
                // Seven bits give 11 to 138 zeros in one symbol.
                repeat = 11 + bits(7);
            }
            // A repeat may cross from the literal lengths into the distance lengths, but not past
            // the end of both.
            if (n + repeat > hlit + hdist) return false;
            while (repeat--) lengths[n++] = value;
        }
        if (overrun()) return false;
        // Symbol 256 ends a block; without a code for it the block could not end properly.
        if (lengths[256] == 0) return false;
        Huffman literal, distance;
        if (!build(literal, lengths, int(hlit)) || !build(distance, lengths + hlit, int(hdist))) return false;
        return codes(literal, distance);
    }

    // Decodes while at least 8 input bytes and 258 + 16 output bytes remain, with the state in
    // locals (the output's byte stores could otherwise alias it), and stops past the length at
    // which progress is told. Codes longer than the fast table's go through decode(). Returns 1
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
            // decode works on the members, so the locals are written back before it and the bit
            // state is read again after it.
            save();
            int symbol = decode(h);
            load();
            return symbol;
        };
        constexpr size_t margin = 258 + 16;
        // With a capacity of 1000000 and the next report at 65536, out_end is 65810 and the loop
        // runs while op is at most 65536. The test also keeps the sum from wrapping when
        // next_report_ is SIZE_MAX. Below 274 bytes of capacity the loop does not start.
        const size_t out_end = next_report_ < capacity_ - std::min(capacity_, margin) ? next_report_ + margin : capacity_;
        while (end_ - pos >= 8 && out_end - op >= margin) {
            // The same step as refill, on the locals. At least 56 bits are then valid, enough for
            // the longest match: 15 + 5 for the length and 15 + 13 for the distance.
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
            // Indexes 0 to 28 are the lengths that deflate defines; the fixed code can also yield
            // 29 and 30, which would read past the tables.
            if (symbol >= 29) {
                result = -1;
                break;
            }
            uint32_t extra = deflate::length_extra[symbol];
            // Symbol 265 is index 8, with base 11 and one extra bit, so the length is 11 or 12.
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
            // A match may not reach back before the first output byte.
            if (dist > op) {
                result = -1;
                break;
            }
            uint8_t* to = out + op;
            const uint8_t* from = to - dist;
            // A step no wider than the distance reads only finished bytes. The last step can write
            // up to 15 bytes past the match, which is why the margin is 258 + 16; later output
            // overwrites them. Below 8 the source overlaps each step, so bytes go one by one:
            // distance 3 and length 9 repeat three bytes three times.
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

    // Alternates the fast loop with single careful symbols until the block ends. Each turn starts
    // with report, so progress is told soon after the fast loop stops for it.
    bool codes(const Huffman& literal, const Huffman& distance) {
        for (;;) {
            report();
            if (int fast = fast_codes(literal, distance)) return fast > 0;
            // One refill covers a length and a distance with their extra bits (at most 48).
            if (count_ < 48) {
                refill();
                if (overrun()) return false;
            }
            int symbol = decode(literal);
            if (symbol < 0) return false;
            if (symbol < 256) {
                if (op_ >= capacity_) return false;
                out_[op_++] = uint8_t(symbol);
                continue;
            }
            if (symbol == 256) return true;
            symbol -= 257;
            if (symbol >= 29) return false;
            uint32_t length = deflate::length_base[symbol] + bits(deflate::length_extra[symbol]);
            int d = decode(distance);
            if (d < 0 || d >= 30) return false;
            uint32_t dist = deflate::distance_base[d] + bits(deflate::distance_extra[d]);
            // Both the source and the whole match must lie inside the output; the subtraction
            // cannot wrap, as op_ never exceeds capacity_.
            if (dist > op_ || length > capacity_ - op_) return false;
            uint8_t* to = out_ + op_;
            const uint8_t* from = to - dist;
            // The eight spare bytes take what the last step writes beyond the match; nearer the
            // end the exact byte loop is used.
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

// Empties the output so that a failed inflate_raw leaves no partial data. gzip_unpack has a lambda
// of the same name that only sets the message.
bool inflate_fail(std::wstring* error, std::vector<uint8_t>& out, std::wstring message) {
    out.clear();
    if (error) *error = std::move(message);
    return false;
}

}  // namespace

// The two counts are given on failure too and then tell how far the decoding came. A result longer
// than capacity is a failure, not a cut-off success.
bool inflate_into(const uint8_t* data, size_t length, uint8_t* out, size_t capacity, size_t* produced,
                  size_t* consumed, const InflateProgress* progress) {
    Decoder decoder(data, length, out, capacity, progress);
    bool ok = decoder.run();
    if (produced) *produced = decoder.produced();
    if (consumed) *consumed = decoder.consumed();
    return ok;
}

// Tested before memory is taken, so that a few input bytes cannot claim a huge result.
bool inflate_size_possible(size_t deflate_bytes, uint64_t unpacked) {
    return unpacked <= uint64_t(deflate_bytes) * inflate_ratio_limit;
}

namespace {

// Checks the member and decodes it into the room that `room(size)` hands out for its ISIZE
// (null when there is none); the room's former bytes are never read.
template <class Room>
bool gzip_unpack(const uint8_t* member, size_t length, const uint32_t* expected, Room&& room, size_t& unpacked,
                 std::wstring* error, const InflateProgress* progress = nullptr) {
    unpacked = 0;
    auto inflate_fail = [error](std::wstring message) {
        if (error) *error = std::move(message);
        return false;
    };
    // 18 is the ten-byte header plus the eight-byte trailer. It also makes the two length bytes of
    // the extra field below readable.
    if (length < 18 || member[0] != 0x1F || member[1] != 0x8B || member[2] != 8) return inflate_fail(tr_wide(L"not a gzip member"));
    uint8_t flags = member[3];
    size_t end = 10;
    // An extra field of 4 bytes puts end at 12 + 4 = 16. The value may pass the end of the member;
    // the loops below then do nothing and the header test refuses it.
    if (flags & 4) end = 12 + (size_t(member[10]) | size_t(member[11]) << 8);
    // The two optional texts, each ended by a zero byte, follow in this order.
    for (uint8_t text_flag : {uint8_t(8), uint8_t(16)}) {
        if (!(flags & text_flag)) continue;
        while (end < length && member[end] != 0) ++end;
        if (end < length) ++end;
    }
    if (flags & 2) end += 2;
    if (end + 8 > length) return inflate_fail(tr_wide(L"truncated gzip header"));
    uint32_t expected_crc = inflate_le32(member + length - 8);
    uint32_t size = inflate_le32(member + length - 4);
    // A damaged or cut member has a garbage trailer: its size is weighed before it is trusted.
    if (expected && size != *expected) return inflate_fail(tr_wide(L"the gzip member has another size"));
    if (size > inflate_size_limit) return inflate_fail(tr_wide(L"the gzip member is too large"));
    if (!inflate_size_possible(length - 8 - end, size)) return inflate_fail(tr_wide(L"the gzip member's size cannot be its data's"));
    uint8_t* out = room(size);
    if (!out) return inflate_fail(tr_wide(L"there is not enough memory for the unpacked data"));
    size_t produced = 0, consumed = 0;
    // The capacity is the size from the trailer, so data that unpacks to more fails inside the
    // decoder; data that unpacks to less is found by the comparison below.
    if (!inflate_into(member + end, length - 8 - end, out, size, &produced, &consumed, progress)) {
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
        // gzip_unpack takes null for a lack of memory, so an empty result needs some other
        // address.
        return n ? out.data() : &none;
    };
    if (gzip_unpack(member, length, expected, room, size, error)) return true;
    out.clear();
    return false;
}

}  // namespace

// Lends one block that is reused from call to call and grows only when too small: 100, 60 and 200
// bytes allocate twice. Growing does not keep the contents and ends earlier pointers. Null means
// no memory, and the former block is gone then as well.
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

// A member whose trailer gives another size is refused before anything is allocated or decoded.
bool gzip_check_sized(const uint8_t* member, size_t length, uint32_t expected, std::vector<uint8_t>& out,
                      std::wstring* error) {
    return gzip_unpack_vector(member, length, &expected, out, error);
}

// On success the data lies in room until the next take; on failure size is 0 and the room may hold
// partial output.
bool gzip_check_into(const uint8_t* member, size_t length, ByteRoom& room, size_t& size, std::wstring* error,
                     const InflateProgress* progress) {
    return gzip_unpack(member, length, nullptr, [&room](size_t n) { return room.take(n); }, size, error, progress);
}

// For deflate data without a gzip wrapper. There is no checksum to compare, so the caller's size
// is what the result is held to: more output fails in the decoder, less at the last test.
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
