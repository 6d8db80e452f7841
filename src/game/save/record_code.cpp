/*
 * Turns the ten fields of a run into a printable decimal code. record_code_make() packs the fields
 * into 80 bits, record_code_encipher() puts 16 check bits in front and enciphers all 12 bytes, and
 * the result is printed as a decimal number. The steps build on each other, so a reader has to
 * undo them in exactly the reverse order.
 */
#include "game/save/record_code.h"

#include <cstring>

#include "base/data/bignum.h"
#include "base/data/inflate_base.h"

// The widths must add up to 80, the size of the 10-byte record; the third field, for example,
// starts at bit 14.
const uint8_t kRecordCodeWidths[kRecordCodeFields] = {5, 9, 8, 1, 12, 12, 3, 22, 4, 4};
const uint8_t kRecordCodeKey[16] = {0x4b, 0x7a, 0x38, 0xd1, 0x92, 0x05, 0xe6, 0x6c,
                                    0x1f, 0xa4, 0x53, 0xc8, 0x2e, 0x97, 0x70, 0xbd};

namespace {

constexpr int kCodeRounds = 13;
constexpr int kHashRounds = 10;

uint8_t* saferTables() {
    static uint8_t tables[512];
    // The static initialiser fills the tables once, on the first call.
    static const bool made = (safer_tables(tables), true);
    (void)made;
    return tables;
}

// One 8-byte block M into the 16-byte hash state (L, R).
void compress(const uint8_t* tables, uint8_t state[16], const uint8_t block[8]) {
    uint8_t* l = state;
    uint8_t* r = state + 8;
    uint8_t schedule[kSaferScheduleSize];
    uint8_t t[8];
    std::memcpy(t, l, 8);
    safer_key_schedule(schedule, tables, r, block, kHashRounds);
    safer_encrypt_block(t, tables, schedule);
    // Must run before l changes below: both halves are enciphered under keys taken from the old
    // state.
    safer_key_schedule(schedule, tables, block, l, kHashRounds);
    for (int i = 0; i < 8; ++i) l[i] ^= t[i];
    uint8_t u[8];
    for (int i = 0; i < 8; ++i) u[i] = uint8_t(~r[i]);
    safer_encrypt_block(u, tables, schedule);
    for (int i = 0; i < 8; ++i) r[i] ^= u[i];
}

}  // namespace

uint32_t record_code_keyed_hash(const uint8_t* tables, uint32_t stamp, const char* text) {
    uint8_t state[16] = {};
    uint8_t pending[8] = {};
    int count = 0;
    auto feed = [&](uint8_t byte) {
        pending[count++] = byte;
        if (count == 8) {
            compress(tables, state, pending);
            count = 0;
        }
    };
    for (int i = 0; i < 4; ++i) feed(uint8_t(stamp >> (8 * i)));
    if (text)
        for (const char* c = text; *c; ++c) feed(uint8_t(*c));
    if (count) {
        // Zero padding fills the last block; the stamp alone is 4 bytes, so it gets 4 zeros. Empty
        // text hashes like null.
        std::memset(pending + count, 0, size_t(8 - count));
        compress(tables, state, pending);
    }
    uint32_t value = 0;
    for (int k = 0; k < 4; ++k) value |= uint32_t(state[k] ^ state[k + 4] ^ state[k + 8] ^ state[k + 12]) << (8 * k);
    return value;
}

void record_code_encipher(const uint8_t record[10], uint32_t stamp, const char* text,
                          uint8_t block[kRecordCodeBlockSize]) {
    const uint8_t* tables = saferTables();
    block[0] = block[1] = 0;
    std::memcpy(block + 2, record, 10);
    const uint32_t keyed = record_code_keyed_hash(tables, stamp, text);
    // Folds 32 bits to 4 by XOR: 0x12345678 gives 0x444C, then 0x08, then 8.
    uint32_t fold = (keyed ^ (keyed >> 16)) & 0xFFFF;
    fold = (fold ^ (fold >> 8)) & 0xFF;
    bits_insert(block, 0, (fold ^ (fold >> 4)) & 0xF, 4);
    // The CRC covers the 4-bit check but sees its own twelve bits as zero, so a checker must clear
    // them first.
    const uint32_t c = GZIP::crc32(block, kRecordCodeBlockSize);
    bits_insert(block, 4, ((c >> 12) ^ (c >> 24) ^ c) & 0xFFF, 12);
    uint8_t schedule[kSaferScheduleSize];
    safer_key_schedule(schedule, tables, kRecordCodeKey, kRecordCodeKey + 8, kCodeRounds);
    safer_encrypt(SaferContext{tables, schedule}, block, kRecordCodeBlockSize);
}

void record_code_make(const uint32_t fields[kRecordCodeFields], uint32_t stamp, char* out, int length) {
    if (length <= 0) return;
    uint8_t record[10] = {};
    uint32_t bit = 0;
    for (int i = 0; i < kRecordCodeFields; ++i) {
        bits_insert(record, bit, fields[i], kRecordCodeWidths[i]);
        bit += kRecordCodeWidths[i];
    }
    uint8_t block[kRecordCodeBlockSize];
    record_code_encipher(record, stamp, nullptr, block);
    const int written = bignum_to_decimal(out, length, block, kRecordCodeBlockSize, '0');
    out[length] = 0;
    if (length < kRecordCodeLength) return;
    uint32_t a = 0xFFFFFFFFu;
    for (int i = 1; i < written; ++i) a = a * 3 + uint8_t(out[i]);
    // The block is below 2^96, which has 29 digits, so at length 30 the first character is only
    // padding and can be replaced. The sum uses character values and wraps at 32 bits: a first '0'
    // turns the start value into 45.
    out[0] = char('0' + a % 10);
}
