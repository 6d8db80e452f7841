// The DEFLATE decoder behind inflate.h: its code tables and the decoder itself, over output of
// bytes (the members' own) or of 16-bit values (a stretch decoded before the bytes in front of
// it are known, whose back-references into them stay references: inflate_stretch.cpp). Only
// the two units of the decoder include it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/data/deflate_tables.h"

namespace inflate_parts {

constexpr int max_bits = 15;
constexpr int fast_bits = 11;

// What a literal/length or distance symbol means, as the fast loop takes it: the code's length
// (0 when it is already taken), the extra bits that follow, the kind, and the literal's byte or
// the length's or distance's base.
namespace meaning {
constexpr uint32_t literal = 0, base = 1, end = 2, bad = 3;
constexpr uint32_t make(uint32_t code_length, uint32_t extra, uint32_t kind, uint32_t value) {
    return code_length | extra << 4 | kind << 8 | value << 16;
}
constexpr uint32_t code_length(uint32_t m) { return m & 15; }
constexpr uint32_t extra(uint32_t m) { return m >> 4 & 15; }
constexpr uint32_t kind(uint32_t m) { return m >> 8 & 3; }
constexpr uint32_t value(uint32_t m) { return m >> 16; }
constexpr uint32_t of_literal(int symbol, uint32_t code_length = 0) {
    if (symbol < 256) return make(code_length, 0, literal, uint32_t(symbol));
    if (symbol == 256) return make(code_length, 0, end, 0);
    if (symbol - 257 >= 29) return make(code_length, 0, bad, 0);
    return make(code_length, deflate::length_extra[symbol - 257], base, deflate::length_base[symbol - 257]);
}
constexpr uint32_t of_distance(int symbol, uint32_t code_length = 0) {
    if (symbol >= 30) return make(code_length, 0, bad, 0);
    return make(code_length, deflate::distance_extra[symbol], base, deflate::distance_base[symbol]);
}
}  // namespace meaning

// Which alphabet a code is of: the code lengths' own, literals and lengths, or distances.
enum class Alphabet : uint8_t { lengths, literals, distances };

struct Huffman {
    uint16_t count[max_bits + 1];
    uint16_t first_code[max_bits + 1];  // canonical first code of each length
    uint16_t first_index[max_bits + 1];  // its position in symbols
    uint16_t symbols[288];
    uint16_t fast[1 << fast_bits];  // length * 512 + symbol for codes up to fast_bits bits, else 0
    // For literals and distances, the same codes' meanings (0 where fast is 0): the fast loop
    // reads a length's or distance's base without a second look-up.
    uint32_t meanings[1 << fast_bits];
};

inline uint32_t reverse_bits(uint32_t code, int length) {
    uint32_t r = 0;
    for (int i = 0; i < length; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

// Over-subscribed lengths fail; incomplete ones are kept (a code that is not there fails when met).
inline bool build(Huffman& h, const uint8_t* lengths, int n, Alphabet alphabet) {
    std::memset(h.count, 0, sizeof h.count);
    std::memset(h.fast, 0, sizeof h.fast);
    if (alphabet != Alphabet::lengths) std::memset(h.meanings, 0, sizeof h.meanings);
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
            if (alphabet != Alphabet::lengths) {
                const uint32_t m = alphabet == Alphabet::literals ? meaning::of_literal(symbol, uint32_t(len))
                                                                  : meaning::of_distance(symbol, uint32_t(len));
                for (uint32_t k = r; k < (1u << fast_bits); k += 1u << len) h.meanings[k] = m;
            }
        }
    }
    return true;
}

// True when the code's lengths fill the whole code space (every bit string is some symbol's).
inline bool complete(const Huffman& h) {
    int left = 1;
    for (int len = 1; len <= max_bits; ++len) left = (left << 1) - h.count[len];
    return left == 0;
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
        build(literal, lengths, 288, Alphabet::literals);
        for (int i = 0; i < 30; ++i) lengths[i] = 5;
        build(distance, lengths, 30, Alphabet::distances);
    }
};

// Built once, on first use; the language guards the construction across threads.
inline const Fixed& fixed_tables() {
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
inline constexpr std::array<uint8_t, 256> reversed_byte = reversed_bytes();

// What the decoder knows between calls, whatever its output's element: its place in the input,
// in the block and in the output, and the block's codes.
struct DecoderState {
    enum class Block : uint8_t { none, stored, codes };
    const uint8_t* in_;
    size_t end_;
    size_t pos_ = 0;
    uint64_t buffer_ = 0;
    uint32_t count_ = 0;
    uint32_t overrun_ = 0;
    size_t capacity_ = 0;
    size_t op_ = 0;
    bool pausable_ = false;
    Block block_ = Block::none;
    bool final_ = false;
    uint32_t stored_left_ = 0;
    uint64_t stop_bit_ = UINT64_MAX;
    Huffman literal_, distance_;
    const Huffman* literal_now_ = nullptr;
    const Huffman* distance_now_ = nullptr;

    DecoderState(const uint8_t* in, size_t length) : in_(in), end_(length) {}
    DecoderState(const DecoderState& other) { *this = other; }
    // The block's own codes are this copy's.
    DecoderState& operator=(const DecoderState& other) {
        std::memcpy(static_cast<void*>(this), &other, sizeof other);
        if (other.literal_now_ == &other.literal_) literal_now_ = &literal_;
        if (other.distance_now_ == &other.distance_) distance_now_ = &distance_;
        return *this;
    }
};

// The decoder's state lives between calls, so that a member can be decoded into one room after
// another (each starting with the last 32 KiB of the one before, the back-references' window).
// `T` is the output's element: a byte, or a 16-bit value whose window holds stand-ins; a
// decoder of one element goes on from where one of the other stands (then given a new output).
template <class T>
class Decoder : private DecoderState {
public:
    Decoder(const uint8_t* in, size_t length) : DecoderState(in, length) {}
    template <class U>
    explicit Decoder(const Decoder<U>& other) : DecoderState(other.state()) {}
    const DecoderState& state() const { return *this; }

    // Output goes to out[op, capacity); out[0, op) holds the values before it. With `pausable` a
    // full room ends the call with 0 (call again with another room) instead of failing.
    void set_output(T* out, size_t capacity, size_t op, bool pausable) {
        out_ = out;
        capacity_ = capacity;
        op_ = op;
        pausable_ = pausable;
    }

    // Between blocks, step() ends with 2 once the input read reaches this bit (or more).
    void stop_at(uint64_t bit) { stop_bit_ = bit; }

    // Starts again between blocks at a bit of the input; with `ended` the final block is behind.
    void restart_at(uint64_t bit, bool ended) {
        pos_ = size_t(std::min<uint64_t>(bit / 8, end_));
        buffer_ = 0;
        count_ = 0;
        overrun_ = 0;
        block_ = Block::none;
        final_ = ended;
        stored_left_ = 0;
        if (bit % 8) {
            refill();
            bits(uint32_t(bit % 8));
        }
    }

    // The bits of input read so far (zeros past the end included).
    uint64_t bit_position() const { return (uint64_t(pos_) + overrun_) * 8 - count_; }
    bool between_blocks() const { return block_ == Block::none; }
    bool ended() const { return final_ && block_ == Block::none; }

    // 1: the final block ended; 0: the room is full; 2: between blocks at the stop bit or past
    // it; -1: damaged.
    int step() {
        for (;;) {
            if (block_ == Block::none) {
                if (final_) return 1;
                if (bit_position() >= stop_bit_) return 2;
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

    // Reads a block header at the current bit as a block start found by searching would have
    // it: codes of their own whose lengths fill the code space (one distance code alone may be
    // short of it, as encoders write it). False when it is not one; else the block is begun.
    bool strict_dynamic_start() {
        refill();
        const uint32_t header = bits(3);
        if ((header >> 1) != 2 || !dynamic(true) || overrun()) return false;
        final_ = header & 1;
        literal_now_ = &literal_;
        distance_now_ = &distance_;
        block_ = Block::codes;
        return true;
    }

    size_t produced() const { return op_; }
    // Input bytes used, the last partly used one included (whole bytes still buffered are not).
    size_t consumed() const {
        size_t buffered = count_ / 8 > overrun_ ? count_ / 8 - overrun_ : 0;
        return pos_ - buffered;
    }

private:
    T* out_ = nullptr;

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
        if constexpr (sizeof(T) == 1) {
            if (n) std::memcpy(out_ + op_, in_ + pos_, n);
        } else {
            std::copy(in_ + pos_, in_ + pos_ + n, out_ + op_);
        }
        pos_ += n;
        op_ += n;
        stored_left_ -= uint32_t(n);
        return stored_left_ == 0 ? 1 : 0;
    }

    // Builds the block's tables into literal_ and distance_ (with `strict`, only codes that a
    // block found by searching may have).
    bool dynamic(bool strict = false) {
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
        if (!build(lencode, lengths, 19, Alphabet::lengths)) return false;
        if (strict && !complete(lencode)) return false;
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
        if (!build(literal_, lengths, int(hlit), Alphabet::literals) ||
            !build(distance_, lengths + hlit, int(hdist), Alphabet::distances)) {
            return false;
        }
        if (!strict) return true;
        int distances = 0;
        for (uint32_t i = 0; i < hdist; ++i) distances += lengths[hlit + i] != 0;
        return complete(literal_) && (complete(distance_) || (distances == 1 && distance_.count[1] == 1));
    }

    // Copies a back-reference of `length` values from `dist` back; `room` values are writable
    // past `to` (at least length + 16).
    static void copy_match(T* to, uint32_t dist, uint32_t length) {
        const T* from = to - dist;
        if (dist >= 16) {
            for (uint32_t k = 0; k < length; k += 16) std::memcpy(to + k, from + k, 16 * sizeof(T));
        } else if (dist >= 8) {
            for (uint32_t k = 0; k < length; k += 8) std::memcpy(to + k, from + k, 8 * sizeof(T));
        } else if (dist == 1) {
            if constexpr (sizeof(T) == 1) {
                std::memset(to, *from, length);
            } else {
                std::fill_n(to, length, *from);
            }
        } else {
            for (uint32_t k = 0; k < length; ++k) to[k] = from[k];
        }
    }

    // Decodes while at least 8 input bytes and 258 + 16 output values remain, with the state in
    // locals (the output's stores could otherwise alias it). Codes longer than the fast table's
    // go through decode(). Returns 1 at the end of the block, -1 on damage, 0 when the careful
    // loop is to go on.
    int fast_codes(const Huffman& literal, const Huffman& distance) {
        const uint8_t* const in = in_;
        T* const out = out_;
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
        // The next code's meaning: from the table for codes up to fast_bits bits, else through
        // decode().
        auto meaning_of = [&](const Huffman& h, bool literals) {
            uint32_t m = h.meanings[buffer & ((1u << fast_bits) - 1)];
            if (m) {
                buffer >>= meaning::code_length(m);
                count -= meaning::code_length(m);
                return m;
            }
            save();
            int symbol = decode(h);
            load();
            if (symbol < 0) return meaning::make(0, 0, meaning::bad, 0);
            return literals ? meaning::of_literal(symbol) : meaning::of_distance(symbol);
        };
        constexpr size_t margin = 258 + 16;
        const size_t out_end = capacity_;
        while (end_ - pos >= 8 && out_end - op >= margin) {
            uint64_t word;
            std::memcpy(&word, in + pos, 8);
            buffer |= word << count;
            pos += (63 - count) >> 3;
            count |= 56;
            const uint32_t m = meaning_of(literal, true);
            if (meaning::kind(m) == meaning::literal) {
                out[op++] = T(meaning::value(m));
                continue;
            }
            if (meaning::kind(m) != meaning::base) {
                result = meaning::kind(m) == meaning::end ? 1 : -1;
                break;
            }
            uint32_t extra = meaning::extra(m);
            uint32_t length = meaning::value(m) + uint32_t(buffer & ((uint64_t(1) << extra) - 1));
            buffer >>= extra;
            count -= extra;
            const uint32_t d = meaning_of(distance, false);
            if (meaning::kind(d) != meaning::base) {
                result = -1;
                break;
            }
            extra = meaning::extra(d);
            uint32_t dist = meaning::value(d) + uint32_t(buffer & ((uint64_t(1) << extra) - 1));
            buffer >>= extra;
            count -= extra;
            if (dist > op) {
                result = -1;
                break;
            }
            copy_match(out + op, dist, length);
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
                out_[op_++] = T(symbol);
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
            T* to = out_ + op_;
            const T* from = to - dist;
            if (dist >= 8 && capacity_ - op_ >= length + 8) {
                // Eight values a step: with the source at least 8 back, every value read is final.
                for (uint32_t k = 0; k < length; k += 8) std::memcpy(to + k, from + k, 8 * sizeof(T));
            } else {
                for (uint32_t k = 0; k < length; ++k) to[k] = from[k];
            }
            op_ += length;
        }
    }
};

}  // namespace inflate_parts
