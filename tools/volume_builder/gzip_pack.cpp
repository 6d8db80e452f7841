/*
 * Packs bytes as DEFLATE data and optionally wraps them as a gzip member. BitWriter collects bits
 * into the output string; fixed_block or stored_blocks writes the blocks through it, and
 * deflate_pack flushes the last partial byte. gzip_pack adds the header before that data and the
 * checksum and length after it.
 */
#include "volume_builder/gzip_pack.h"

#include <cstdint>
#include <vector>

#include "base/data/deflate_tables.h"
#include "base/data/inflate.h"

namespace {

// Fills bytes from the lowest bit up. Fewer than 8 bits wait in buffer_ between calls, so a put of
// up to 32 bits fits; value must have no bits set above count, or they would corrupt what follows.
class BitWriter {
public:
    void put(uint32_t value, int count) {
        buffer_ |= uint64_t(value) << count_;
        count_ += count;
        while (count_ >= 8) {
            out.push_back(char(buffer_ & 0xFF));
            buffer_ >>= 8;
            count_ -= 8;
        }
    }
    // Huffman codes go most significant bit first.
    void code(uint32_t code, int length) {
        // Reverses the code because put sends the lowest bit first: the 8-bit code 0x30 (00110000)
        // goes in as 00001100.
        uint32_t r = 0;
        for (int i = 0; i < length; ++i) r |= ((code >> i) & 1) << (length - 1 - i);
        put(r, length);
    }
    void align() {
        if (count_) put(0, 8 - count_);
    }
    std::string out;

private:
    uint64_t buffer_ = 0;
    int count_ = 0;
};

// The fixed Huffman code by symbol range: 'A' (65) becomes 0x30 + 65 = 0x71 in 8 bits, and the end
// symbol 256 becomes seven 0 bits.
void literal_code(BitWriter& w, int symbol) {
    if (symbol < 144) w.code(0x30 + symbol, 8);
    else if (symbol < 256) w.code(0x190 + symbol - 144, 9);
    else if (symbol < 280) w.code(symbol - 256, 7);
    else w.code(0xC0 + symbol - 280, 8);
}


void match_code(BitWriter& w, uint32_t length, uint32_t distance) {
    // Searching down from the top finds the largest base that fits. Length 12 stops at base 11,
    // index 8: symbol 265 plus one extra bit of value 1. Length 258 takes the last entry.
    int l = 28;
    while (deflate::length_base[l] > length) --l;
    literal_code(w, 257 + l);
    w.put(length - deflate::length_base[l], deflate::length_extra[l]);
    int d = 29;
    while (deflate::distance_base[d] > distance) --d;
    w.code(uint32_t(d), 5);
    w.put(distance - deflate::distance_base[d], deflate::distance_extra[d]);
}

void fixed_block(BitWriter& w, const std::string& s) {
    w.put(1, 1);
    w.put(1, 2);
    constexpr uint32_t hash_size = 1 << 15;
    // Latest position seen for each hash of three bytes, -1 when none. Different triples can share
    // a slot, so the bytes are compared before a match is used.
    std::vector<int64_t> head(hash_size, -1);
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    size_t n = s.size();
    auto hash = [&](size_t i) { return ((uint32_t(p[i]) << 10) ^ (uint32_t(p[i + 1]) << 5) ^ p[i + 2]) & (hash_size - 1); };
    size_t i = 0;
    while (i < n) {
        uint32_t best = 0;
        size_t from = 0;
        if (i + 3 <= n) {
            uint32_t h = hash(i);
            int64_t candidate = head[h];
            head[h] = int64_t(i);
            if (candidate >= 0 && i - size_t(candidate) <= 32768) {
                size_t c = size_t(candidate);
                // The match may run past i into the bytes it is producing: "aaaa" becomes a
                // literal and a match of length 3 at distance 1.
                uint32_t len = 0;
                while (len < 258 && i + len < n && p[c + len] == p[i + len]) ++len;
                if (len >= 3) {
                    best = len;
                    from = c;
                }
            }
        }
        if (best) {
            match_code(w, best, uint32_t(i - from));
            // Positions inside the match are recorded too, so later text can match them; the bound
            // keeps hash from reading past the end.
            for (size_t k = i + 1; k < i + best && k + 3 <= n; ++k) head[hash(k)] = int64_t(k);
            i += best;
        } else {
            literal_code(w, p[i]);
            ++i;
        }
    }
    literal_code(w, 256);
}

void stored_blocks(BitWriter& w, const std::string& s) {
    size_t at = 0;
    // The body runs once even for empty input, which gives one empty final block. 70000 bytes
    // become blocks of 65535 and 4465.
    do {
        size_t n = std::min<size_t>(65535, s.size() - at);
        bool last = at + n == s.size();
        w.put(last ? 1 : 0, 1);
        w.put(0, 2);
        w.align();
        w.put(uint32_t(n), 16);
        w.put(uint32_t(~n & 0xFFFF), 16);
        // Appending straight to out is valid only because align and the two 16-bit puts leave no
        // bits waiting.
        w.out.append(s, at, n);
        at += n;
    } while (at < s.size());
}

void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i)));
}

}  // namespace

std::string deflate_pack(const std::string& bytes, GzipMode mode) {
    BitWriter w;
    if (mode == GzipMode::stored) stored_blocks(w, bytes);
    else fixed_block(w, bytes);
    w.align();
    return w.out;
}

std::string gzip_pack(const std::string& bytes, GzipMode mode) {
    // The length is given explicitly because the header contains zero bytes, which would otherwise
    // end the string early.
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    out += deflate_pack(bytes, mode);
    put32(out, gzip_crc32(0, bytes.data(), bytes.size()));
    // The unpacked length modulo 2^32; volume_build reads it back when a packed file has no size
    // of its own.
    put32(out, uint32_t(bytes.size()));
    return out;
}
