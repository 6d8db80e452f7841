// Unsigned big numbers as little-endian byte strings, bit fields at any bit offset, and the
// SAFER SK-128 block cipher: the pieces of the race record code.
#pragma once

#include <cstdint>

int bignum_compare(const uint8_t* a, int aLength, const uint8_t* b, int bLength);
int bignum_is_zero(const uint8_t* a, int length);
// a += b and a -= b over a's length; b's missing bytes count as 0.
void bignum_add(uint8_t* a, int aLength, const uint8_t* b, int bLength);
void bignum_sub(uint8_t* a, int aLength, const uint8_t* b, int bLength);
void bignum_shl1(uint8_t* a, int length);
void bignum_shr1(uint8_t* a, int length);
// All four of one length, at most kBignumMaxLength bytes; false for a zero divisor or a
// longer length, with both results cleared.
constexpr int kBignumMaxLength = 256;
bool bignum_divmod(uint8_t* quotient, const uint8_t* dividend, const uint8_t* divisor, uint8_t* remainder,
                   int length);
int bignum_div10(uint8_t* a, int length);
// Decimal digits, most significant first, no NUL; fill < 0 for none.
int bignum_to_decimal(char* text, int size, const uint8_t* number, int length, int fill);
void bits_insert(uint8_t* bytes, uint32_t bitOffset, uint32_t value, int n);

constexpr int kSaferMaxRounds = 13;
constexpr int kSaferScheduleSize = 1 + 16 * kSaferMaxRounds + 8;

struct SaferContext {
    const uint8_t* tables;    // 512 bytes: log, then exp
    const uint8_t* schedule;  // from safer_key_schedule
};

void safer_tables(uint8_t* tables);
void safer_key_schedule(uint8_t* schedule, const uint8_t* tables, const uint8_t* key1, const uint8_t* key2,
                        int rounds);
void safer_encrypt_block(uint8_t* block, const uint8_t* tables, const uint8_t* schedule);
void safer_encrypt(const SaferContext& context, uint8_t* data, int length);
