/*
 * Does unsigned arithmetic one byte per step with a carry or borrow, and builds long division and
 * decimal output on those steps. Add, subtract and left shift keep to the first operand's length
 * and drop what overflows it, so the division gives its working copies a spare byte. Division and
 * decimal output work on local copies, and no state outlives a call. The bit insert at the end
 * stands apart and numbers bits from the lowest of byte 0.
 */
#include "base/data/bignum.h"

#include <cstring>

namespace {
uint8_t byteAt(const uint8_t* a, int length, int i) { return i < length ? a[i] : 0; }
}  // namespace

int bignum_compare(const uint8_t* a, int aLength, const uint8_t* b, int bLength) {
    int n = aLength > bLength ? aLength : bLength;
    for (int i = n - 1; i >= 0; --i) {
        uint8_t x = byteAt(a, aLength, i), y = byteAt(b, bLength, i);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

int bignum_is_zero(const uint8_t* a, int length) {
    for (int i = 0; i < length; ++i) {
        if (a[i]) return 0;
    }
    return 1;
}

void bignum_add(uint8_t* a, int aLength, const uint8_t* b, int bLength) {
    unsigned carry = 0;
    for (int i = 0; i < aLength; ++i) {
        unsigned sum = a[i] + unsigned(byteAt(b, bLength, i)) + carry;
        a[i] = uint8_t(sum);
        carry = sum >> 8;
    }
}

void bignum_sub(uint8_t* a, int aLength, const uint8_t* b, int bLength) {
    int borrow = 0;
    for (int i = 0; i < aLength; ++i) {
        int difference = int(a[i]) - int(byteAt(b, bLength, i)) - borrow;
        borrow = difference < 0;
        // The cast wraps modulo 256, which adds the borrowed 256: 3 - 5 gives 254 and borrow 1.
        a[i] = uint8_t(difference);
    }
}

void bignum_shl1(uint8_t* a, int length) {
    unsigned carry = 0;
    for (int i = 0; i < length; ++i) {
        unsigned v = (unsigned(a[i]) << 1) | carry;
        a[i] = uint8_t(v);
        carry = v >> 8;
    }
}

void bignum_shr1(uint8_t* a, int length) {
    unsigned carry = 0;
    // From the top byte down, since each byte's low bit becomes the top bit of the byte below.
    for (int i = length - 1; i >= 0; --i) {
        unsigned v = a[i];
        a[i] = uint8_t((v >> 1) | (carry << 7));
        carry = v & 1;
    }
}

bool bignum_divmod(uint8_t* quotient, const uint8_t* dividend, const uint8_t* divisor, uint8_t* remainder,
                   int length) {
    if (length <= 0 || length > kBignumMaxLength) return false;
    if (bignum_is_zero(divisor, length)) {
        // The long division never ends on a zero divisor.
        std::memset(quotient, 0, size_t(length));
        std::memset(remainder, 0, size_t(length));
        return false;
    }
    // Doubling can carry d one bit past length bytes before it reaches r; the extra byte holds
    // that bit.
    int n = length + 1;
    uint8_t d[kBignumMaxLength + 1] = {}, m[kBignumMaxLength + 1] = {}, r[kBignumMaxLength + 1] = {},
            q[kBignumMaxLength + 1] = {};
    std::memcpy(d, divisor, size_t(length));
    std::memcpy(r, dividend, size_t(length));
    m[0] = 1;
    // Here and below, d stays divisor * m. For 100 / 7, d grows to 112 with m = 16; the next loop
    // then subtracts 56, 28 and 14, so q = 8 + 4 + 2 = 14 and r = 2.
    while (bignum_compare(d, n, r, n) < 0) {
        bignum_shl1(d, n);
        bignum_shl1(m, n);
    }
    while (bignum_compare(divisor, length, r, n) <= 0) {
        while (bignum_compare(r, n, d, n) < 0) {
            bignum_shr1(d, n);
            bignum_shr1(m, n);
        }
        bignum_sub(r, n, d, n);
        bignum_add(q, n, m, n);
    }
    // Results are written only after the last read of the inputs, so either may share storage with
    // dividend or divisor.
    std::memcpy(quotient, q, size_t(length));
    std::memcpy(remainder, r, size_t(length));
    return true;
}

int bignum_div10(uint8_t* a, int length) {
    unsigned rest = 0;
    for (int i = length - 1; i >= 0; --i) {
        unsigned v = rest * 256 + a[i];
        // rest is at most 9, so v is at most 2559 and the quotient fits a byte.
        a[i] = uint8_t(v / 10);
        rest = v % 10;
    }
    return int(rest);
}

namespace {
void reverse(char* text, int n) {
    for (int i = 0, j = n - 1; i < j; ++i, --j) {
        char t = text[i];
        text[i] = text[j];
        text[j] = t;
    }
}
}  // namespace

int bignum_to_decimal(char* text, int size, const uint8_t* number, int length, int fill) {
    if (size <= 0 || length < 0 || length > kBignumMaxLength) return 0;
    uint8_t copy[kBignumMaxLength];
    std::memcpy(copy, number, size_t(length));
    int count = 0, position = 0;
    while (!bignum_is_zero(copy, length)) {
        text[position] = char('0' + bignum_div10(copy, length));
        // Digits come lowest first, so wrapping overwrites the least significant ones. With size
        // 3, 12345 leaves "213" and position 2; the two reversals below make it "123", and the
        // returned 5 exceeds size.
        position = position + 1 == size ? 0 : position + 1;
        ++count;
    }
    if (count > size) {
        // The ring holds the most significant digits; put them in order.
        reverse(text, position);
        reverse(text + position, size - position);
        return count;
    }
    if (fill >= 0) {
        // The padding goes after the reversed digits, so the final reversal puts it in front. Zero
        // yields no digits, only padding.
        for (int i = count; i < size; ++i) text[i] = char(fill);
        reverse(text, size);
        return size;
    }
    reverse(text, count);
    return count;
}

void bits_insert(uint8_t* bytes, uint32_t bitOffset, uint32_t value, int n) {
    if (n <= 0) return;
    if (n > 32) n = 32;
    if (n < 32) value &= (uint32_t(1) << n) - 1;
    for (int i = 0; i < n; ++i) {
        uint32_t bit = bitOffset + uint32_t(i);
        uint8_t mask = uint8_t(1u << (bit % 8));
        if ((value >> i) & 1) {
            bytes[bit / 8] |= mask;
        } else {
            bytes[bit / 8] &= uint8_t(~mask);
        }
    }
}
