// SAFER SK-128 (the strengthened key schedule), 8-byte blocks, and the sliding mode of the race
// record code.
#include <cstring>

#include "base/data/bignum.h"

namespace {
uint8_t rotateLeft(uint8_t v, int n) { return uint8_t((v << n) | (v >> (8 - n))); }
// The order matters: x takes in the new y, so the pair becomes (2x + y, x + y) mod 256. With x =
// 200 and y = 100, y becomes 44 and x becomes 244.
void pht(uint8_t& x, uint8_t& y) {
    y = uint8_t(y + x);
    x = uint8_t(x + y);
}
}  // namespace

// Fills 512 bytes, the logarithms first and the powers of 45 after them. The powers run through 1
// to 256 once each, so both halves are permutations of the byte values and undo each other: exp[2]
// is 226 and log[226] is 2.
void safer_tables(uint8_t* tables) {
    uint8_t* log = tables;
    uint8_t* exp = tables + 256;
    unsigned v = 1;
    for (int i = 0; i < 256; ++i) {
        exp[i] = uint8_t(v & 0xFF);  // 45^128 mod 257 is 256, kept as 0
        log[exp[i]] = uint8_t(i);
        v = v * 45 % 257;
    }
}

// Writes 9 + 16r bytes: the round count, eight key bytes, then sixteen for each round. The tables
// must be filled first.
void safer_key_schedule(uint8_t* schedule, const uint8_t* tables, const uint8_t* key1, const uint8_t* key2,
                        int rounds) {
    const uint8_t* exp = tables + 256;
    int r = rounds < kSaferMaxRounds ? rounds : kSaferMaxRounds;
    if (r < 0) r = 0;
    uint8_t* out = schedule;
    *out++ = uint8_t(r);
    uint8_t a[9], b[9];
    a[8] = b[8] = 0;
    for (int j = 0; j < 8; ++j) {
        a[j] = rotateLeft(key1[j], 5);
        // The ninth byte is the XOR of the other eight, and takes its turn as a key byte below.
        a[8] ^= a[j];
        b[j] = key2[j];
        b[8] ^= b[j];
        *out++ = key2[j];
    }
    for (int i = 1; i <= r; ++i) {
        for (int j = 0; j < 9; ++j) {
            a[j] = rotateLeft(a[j], 6);
            b[j] = rotateLeft(b[j], 6);
        }
        // The starting byte moves on by two each round, modulo 9, so each half leaves out a
        // different one of the nine bytes: round 1 takes a[1] to a[8], and b[2] to b[8] then b[0].
        for (int j = 0; j < 8; ++j) *out++ = uint8_t(a[(j + 2 * i - 1) % 9] + exp[exp[(18 * i + j + 1) & 0xFF]]);
        for (int j = 0; j < 8; ++j) *out++ = uint8_t(b[(j + 2 * i) % 9] + exp[exp[(18 * i + j + 10) & 0xFF]]);
    }
}

void safer_encrypt_block(uint8_t* block, const uint8_t* tables, const uint8_t* schedule) {
    const uint8_t* log = tables;
    const uint8_t* exp = tables + 256;
    int rounds = schedule[0] < kSaferMaxRounds ? schedule[0] : kSaferMaxRounds;
    const uint8_t* key = schedule + 1;
    uint8_t a = block[0], b = block[1], c = block[2], d = block[3], e = block[4], f = block[5], g = block[6],
            h = block[7];
    for (int round = 0; round < rounds; ++round) {
        const uint8_t* k = key;
        const uint8_t* l = key + 8;
        key += 16;
        a ^= k[0];
        b = uint8_t(b + k[1]);
        c = uint8_t(c + k[2]);
        d ^= k[3];
        e ^= k[4];
        f = uint8_t(f + k[5]);
        g = uint8_t(g + k[6]);
        h ^= k[7];
        a = uint8_t(exp[a] + l[0]);
        b = uint8_t(log[b] ^ l[1]);
        c = uint8_t(log[c] ^ l[2]);
        d = uint8_t(exp[d] + l[3]);
        e = uint8_t(exp[e] + l[4]);
        f = uint8_t(log[f] ^ l[5]);
        g = uint8_t(log[g] ^ l[6]);
        h = uint8_t(exp[h] + l[7]);
        pht(a, b);
        pht(c, d);
        pht(e, f);
        pht(g, h);
        pht(a, c);
        pht(e, g);
        pht(b, d);
        pht(f, h);
        pht(a, e);
        pht(b, f);
        pht(c, g);
        pht(d, h);
        // The shuffle makes the next round's pairs out of bytes from different pairs of this one.
        uint8_t o[8] = {a, e, b, f, c, g, d, h};
        a = o[0], b = o[1], c = o[2], d = o[3], e = o[4], f = o[5], g = o[6], h = o[7];
    }
    // After the loop, key points at the last eight schedule bytes, mixed in as at a round's start.
    a ^= key[0];
    b = uint8_t(b + key[1]);
    c = uint8_t(c + key[2]);
    d ^= key[3];
    e ^= key[4];
    f = uint8_t(f + key[5]);
    g = uint8_t(g + key[6]);
    h ^= key[7];
    uint8_t out[8] = {a, b, c, d, e, f, g, h};
    std::memcpy(block, out, 8);
}

void safer_encrypt(const SaferContext& context, uint8_t* data, int length) {
    // Blocks overlap, each starting one byte after the last and taking in seven bytes already
    // encrypted, so undoing this must go from the last position back. Ten bytes give blocks at 0,
    // 1 and 2; fewer than eight stay as they are.
    for (int p = 0; p + 8 <= length; ++p) safer_encrypt_block(data + p, context.tables, context.schedule);
}
