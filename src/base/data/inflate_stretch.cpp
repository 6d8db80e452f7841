// A stretch of DEFLATE data decoded before the bytes in front of it are known: the decoder over
// 16-bit values whose first 32 KiB are stand-ins for those bytes, so that a back-reference into
// them copies stand-ins, resolved once the bytes are there. Once 32 KiB of the output hold no
// stand-in, nothing later can reach one, and the decoding goes on over bytes.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "base/data/inflate.h"
#include "base/data/inflate_decoder.h"

namespace {

constexpr size_t window = DeflateStretch::window_bytes;
constexpr uint16_t stand_in = 0x8000;
// Past the output, room for a longest match and the decoder's 16-value steps.
constexpr size_t margin = 258 + 16;
// How often the head is looked at for its last stand-in.
constexpr size_t look_every = 65536;

// At least 57 bits of the data from `bit` on, zeros past its end.
uint64_t bits_at(const uint8_t* data, size_t length, uint64_t bit) {
    const size_t byte = size_t(bit / 8);
    uint64_t word = 0;
    if (byte < length) std::memcpy(&word, data + byte, std::min<size_t>(8, length - byte));
    return word >> (bit % 8);
}

// The code space that four 3-bit code lengths take, of the 128 of codes up to 7 bits (a length
// of 0 takes none).
constexpr auto code_space_table() {
    std::array<uint16_t, 4096> table{};
    for (uint32_t i = 0; i < 4096; ++i) {
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t n = (i >> (3 * k)) & 7;
            if (n) table[i] = uint16_t(table[i] + (128u >> n));
        }
    }
    return table;
}
constexpr std::array<uint16_t, 4096> code_space_of_four = code_space_table();

// What a block of codes of its own must have in its first bits: its type, counts of codes the
// format allows, and a code for the code lengths that fills its code space. Most bits of any
// data fail here, before anything is built.
bool may_start_block(const uint8_t* data, size_t length, uint64_t bit) {
    const uint64_t head = bits_at(data, length, bit);
    if (((head >> 1) & 3) != 2 || ((head >> 3) & 31) > 29 || ((head >> 8) & 31) > 29) return false;
    const uint32_t lengths = uint32_t((head >> 13) & 15) + 4;
    // Their 3-bit lengths (at most 57 bits), four at a time through the table.
    const uint64_t codes = bits_at(data, length, bit + 17) & ((uint64_t(1) << (3 * lengths)) - 1);
    const uint32_t taken = code_space_of_four[codes & 4095] + code_space_of_four[(codes >> 12) & 4095] +
                           code_space_of_four[(codes >> 24) & 4095] + code_space_of_four[(codes >> 36) & 4095] +
                           code_space_of_four[(codes >> 48) & 4095];
    return taken == 128;  // the code space of codes up to 7 bits
}

// The bit positions in [from, to) that pass may_start_block's first tests (its type, and counts
// of codes below 30), in order: tested 44 at a time in one word (the 13 bits the tests read lie
// in the 57 that bits_at gives), so that the many that fail cost no branch each.
class BlockStartCandidates {
public:
    BlockStartCandidates(const uint8_t* data, size_t length, uint64_t from, uint64_t to)
        : data_(data), length_(length), next_(from), to_(to) {}

    bool next(uint64_t& bit) {
        while (mask_ == 0) {
            if (next_ >= to_) return false;
            const uint64_t n = std::min<uint64_t>(44, to_ - next_);
            const uint64_t w = bits_at(data_, length_, next_);
            const uint64_t type = ~(w >> 1) & (w >> 2);
            const uint64_t literals_over = (w >> 4) & (w >> 5) & (w >> 6) & (w >> 7);
            const uint64_t distances_over = (w >> 9) & (w >> 10) & (w >> 11) & (w >> 12);
            mask_ = type & ~literals_over & ~distances_over & ((uint64_t(1) << n) - 1);
            base_ = next_;
            next_ += n;
        }
        bit = base_ + uint64_t(std::countr_zero(mask_));
        mask_ &= mask_ - 1;
        return true;
    }

private:
    const uint8_t* data_;
    size_t length_;
    uint64_t next_, to_, base_ = 0, mask_ = 0;
};

bool no_stand_in(const uint16_t* values, size_t n) {
    uint16_t any = 0;
    for (size_t i = 0; i < n; ++i) any |= values[i];
    return (any & stand_in) == 0;
}

// An output that grows: its first `kept` elements carried over, the room doubled up to `most`.
template <class T>
bool grow(std::unique_ptr<T[]>& room, size_t& capacity, size_t kept, size_t most) {
    const size_t grown = std::min(capacity * 2, most);
    if (grown <= capacity) return false;
    std::unique_ptr<T[]> larger(new (std::nothrow) T[grown]);
    if (!larger) return false;
    std::memcpy(larger.get(), room.get(), kept * sizeof(T));
    room = std::move(larger);
    capacity = grown;
    return true;
}

}  // namespace

bool DeflateStretch::decode(const uint8_t* data, size_t length, uint64_t from, uint64_t to, size_t most) {
    using inflate_parts::Decoder;
    head_ = size_ = 0;
    to = std::min<uint64_t>(to, uint64_t(length) * 8);
    if (from >= to || most > SIZE_MAX / 4) return false;
    // A first guess at the output from the input's length (four bytes a byte), grown as needed;
    // the rooms of an earlier decode are used again.
    const size_t guess = std::min(most, size_t(std::min<uint64_t>((to - from) / 2, SIZE_MAX / 8)));
    if (values_room_ < window + std::min(guess, 4 * look_every) + margin) {
        values_room_ = window + guess + margin;
        values_.reset(new (std::nothrow) uint16_t[values_room_]);
        if (!values_) values_room_ = 0;
    }
    if (!values_) return false;
    uint16_t* const stand_ins = values_.get();
    for (size_t i = 0; i < window; ++i) stand_ins[i] = uint16_t(stand_in + i);
    auto decoder = std::make_unique<Decoder<uint16_t>>(data, length);
    BlockStartCandidates candidates(data, length, from, to);
    for (uint64_t bit = 0; candidates.next(bit);) {
        if (!may_start_block(data, length, bit)) continue;
        decoder->restart_at(bit, false);
        if (!decoder->strict_dynamic_start()) continue;
        decoder->stop_at(to);
        // The head, looked at every so often: decoded over bytes from where its last 32 KiB hold
        // no stand-in.
        size_t op = window;
        int result = 0;
        bool over_bytes = false;
        while (result == 0) {
            if (op + look_every + margin > values_room_) grow(values_, values_room_, op, window + most + margin);
            if (values_room_ - op <= margin) return false;  // more than `most` bytes
            decoder->set_output(values_.get(), std::min(values_room_, op + look_every + margin), op, true);
            result = decoder->step();
            op = decoder->produced();
            if (result == 0 && op >= 2 * window && no_stand_in(values_.get() + op - window, window)) {
                over_bytes = true;
                break;
            }
        }
        if (result < 0) continue;  // not a block start after all
        head_ = op - window;
        if (over_bytes) {
            // Those 32 KiB are the tail's first bytes.
            head_ -= window;
            const size_t left = most - head_;
            if (bytes_room_ < window + std::min(left, guess) + margin) {
                bytes_room_ = window + std::min(left, guess) + margin;
                bytes_.reset(new (std::nothrow) uint8_t[bytes_room_]);
                if (!bytes_) {
                    bytes_room_ = 0;
                    return false;
                }
            }
            for (size_t i = 0; i < window; ++i) bytes_[i] = uint8_t(values_[op - window + i]);
            Decoder<uint8_t> tail(*decoder);
            size_t at = window;
            for (;;) {
                tail.set_output(bytes_.get(), bytes_room_, at, true);
                result = tail.step();
                at = tail.produced();
                if (result != 0) break;
                if (!grow(bytes_, bytes_room_, at, window + left + margin)) return false;
            }
            if (result < 0) continue;
            end_ = tail.bit_position();
            size_ = head_ + at;
        } else {
            end_ = decoder->bit_position();
            size_ = head_;
        }
        start_ = bit;
        final_ = result == 1;
        return true;
    }
    return false;
}

void DeflateStretch::start_table(uint8_t* table) {
    for (int i = 0; i < 256; ++i) table[i] = uint8_t(i);
}

void DeflateStretch::make_table(const uint8_t* window_bytes_before, uint8_t* table) {
    std::memcpy(table + stand_in, window_bytes_before, window);
}

void DeflateStretch::resolve(const uint8_t* table, size_t at, uint8_t* out, size_t n) const {
    if (at < head_) {
        const size_t k = std::min(n, head_ - at);
        const uint16_t* values = values_.get() + window + at;
        for (size_t i = 0; i < k; ++i) out[i] = table[values[i]];
        at += k;
        out += k;
        n -= k;
    }
    if (n) std::memcpy(out, bytes_.get() + (at - head_), n);
}
