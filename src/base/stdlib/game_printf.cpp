// The base library's printf engine and its two targets (the log and a caller's buffer).
#include "base/stdlib/game_printf.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "base/stdlib/console_printf.h"

namespace omkstd {

namespace {

enum : int { kLeft = 1, kPlus = 2, kSpace = 4, kAlt = 8, kZero = 16 };

struct Spec {
    int flags = 0;
    int width = 0;
    int precision = -1;  // -1: none given
};

// Counts what reaches the target and remembers a refusal.
class Out {
public:
    explicit Out(PrintFormatTargetBase& target) : target_(target) {}
    bool put(char c) {
        // A refused character is not counted, and the false result is passed up until format gives
        // up and returns -1.
        if (target_.put(c) < 0) return false;
        ++count_;
        return true;
    }
    bool put(const char* text, int length) {
        for (int i = 0; i < length; ++i) {
            if (!put(text[i])) return false;
        }
        return true;
    }
    bool repeat(char c, int n) {
        for (int i = 0; i < n; ++i) {
            if (!put(c)) return false;
        }
        return true;
    }
    int count() const { return count_; }

private:
    PrintFormatTargetBase& target_;
    int count_ = 0;
};

// One field: spaces, sign or prefix, zeros, body, spaces. The "0" flag fills the width with
// zeros and wins over "-".
bool putField(Out& out, const Spec& spec, const char* prefix, int prefixLength, int zeros, const char* body,
              int bodyLength) {
    // zeros comes from the precision, which can be close to the int limit, so the sum is taken in
    // 64 bits.
    long long used = (long long)prefixLength + zeros + bodyLength;
    int pad = spec.width > used ? int(spec.width - used) : 0;
    bool ok = true;
    if (spec.flags & kZero) {
        // The zeros go after the prefix: %05d of -42 has 3 characters used, so pad is 2 and the
        // field is -0042.
        zeros += pad;
        pad = 0;
    } else if (!(spec.flags & kLeft)) {
        ok = out.repeat(' ', pad);
        pad = 0;
    }
    return ok && out.put(prefix, prefixLength) && out.repeat('0', zeros) && out.put(body, bodyLength) &&
           out.repeat(' ', pad);
}

// Writes the digits most significant first, without a terminator, and returns their number; a
// 64-bit value needs at most 20. The do loop gives 0 its one digit.
int decimalDigits(uint64_t value, char* digits) {
    char reversed[20];
    int n = 0;
    do {
        reversed[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    for (int i = 0; i < n; ++i) digits[i] = reversed[n - 1 - i];
    return n;
}

int baseDigits(uint64_t value, int shift, bool capitals, char* digits) {
    const char* set = capitals ? "0123456789ABCDEF" : "0123456789abcdef";
    char reversed[24];
    int n = 0;
    uint64_t mask = (uint64_t(1) << shift) - 1;
    do {
        reversed[n++] = set[value & mask];
        value >>= shift;
    } while (value);
    for (int i = 0; i < n; ++i) digits[i] = reversed[n - 1 - i];
    return n;
}

// A plus wins over a space; 0 means no sign, and callers then leave the prefix empty.
char signOf(bool negative, int flags) {
    if (negative) return '-';
    if (flags & kPlus) return '+';
    if (flags & kSpace) return ' ';
    return 0;
}

// The exact decimal digits of a finite, non-negative double: the integer part at once, the
// fraction one digit at a time (each digit is truncated, never rounded).
class DecimalDigits {
public:
    explicit DecimalDigits(double value) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        int field = int((bits >> 52) & 0x7FF);
        uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1);
        // The value is mantissa times 2 to the exponent. Denormals have field 0, no hidden bit and
        // the fixed exponent -1074; 1.5 has field 1023, so exponent -52 and mantissa 3 * 2^51.
        int exponent = -1074;
        if (field != 0) {
            mantissa |= uint64_t(1) << 52;
            exponent = field - 1075;
        }
        // Integer part into a big number of 32-bit words, least significant first.
        uint32_t whole[34] = {};
        int wholeWords = 0;
        if (exponent >= 0) {
            setShifted(whole, wholeWords, mantissa, exponent);
        } else if (-exponent < 64) {
            setShifted(whole, wholeWords, mantissa >> -exponent, 0);
        }
        while (wholeWords > 0) {
            // Takes nine decimal digits off the low end at a time, zeros included: 1000000005
            // gives 5 and eight zeros, then 1 and eight zeros, and the latter, being leading
            // zeros, are trimmed afterwards.
            uint32_t chunk = divideSmall(whole, wholeWords, 1000000000u);
            for (int i = 0; i < 9; ++i) {
                intDigits_[intCount_++] = char('0' + chunk % 10);
                chunk /= 10;
            }
        }
        while (intCount_ > 0 && intDigits_[intCount_ - 1] == '0') --intCount_;
        // intDigits_ holds the least significant digit first.
        if (exponent < 0) {
            fractionBits_ = -exponent;
            // Only the bits below the binary point are kept; for 1.5 that is 2^51 out of 2^52.
            uint64_t low = fractionBits_ >= 64 ? mantissa : mantissa & ((uint64_t(1) << fractionBits_) - 1);
            setShifted(fraction_, fractionWords_, low, 0);
        }
    }

    int integerDigitCount() const { return intCount_; }

    // Digit at decimal position p (10^p); fraction positions must be asked in order of depth.
    int at(int position) {
        if (position >= 0) return position < intCount_ ? intDigits_[position] - '0' : 0;
        // Each step takes one digit further down and keeps it, so asking again for the same
        // position repeats it, while going back to a higher one would return the deeper digit.
        while (depth_ < -position) {
            last_ = nextFractionDigit();
            ++depth_;
        }
        return last_;
    }

    // Exponent of the largest power of ten not above the value; 0 for zero. Uses up the
    // fraction stream, so the object serves once for this.
    int decimalExponent() {
        if (intCount_ > 0) return intCount_ - 1;
        // A nonzero double shows a digit by 10^-324 at the latest, so the bound stops only the
        // search in zero.
        for (int p = -1; p >= -1100; --p) {
            if (at(p) != 0) return p;
        }
        return 0;
    }

private:
    static void setShifted(uint32_t* words, int& count, uint64_t value, int shift) {
        count = 0;
        if (value == 0) return;
        int wordShift = shift / 32, bitShift = shift % 32;
        for (int i = 0; i < wordShift; ++i) words[count++] = 0;
        uint32_t low = uint32_t(value), high = uint32_t(value >> 32);
        words[count++] = low << bitShift;
        // Shifting a 32-bit word by 32 is undefined, so a bitShift of 0 copies the words as they
        // are.
        words[count++] = bitShift ? (high << bitShift) | (low >> (32 - bitShift)) : high;
        words[count++] = bitShift ? high >> (32 - bitShift) : 0;
        while (count > 0 && words[count - 1] == 0) --count;
    }

    // Long division from the top word down: words is left holding the quotient and the remainder
    // is returned. rest stays below the divisor, so each quotient word fits in 32 bits.
    static uint32_t divideSmall(uint32_t* words, int& count, uint32_t divisor) {
        uint64_t rest = 0;
        for (int i = count - 1; i >= 0; --i) {
            uint64_t current = (rest << 32) | words[i];
            words[i] = uint32_t(current / divisor);
            rest = current % divisor;
        }
        while (count > 0 && words[count - 1] == 0) --count;
        return uint32_t(rest);
    }

    // Multiplies the fraction by ten and takes off what rises above the binary point. With 5/8
    // kept as 5 over 3 bits: 50 gives 6 and leaves 2, 20 gives 2 and leaves 4, 40 gives 5 and
    // leaves nothing.
    int nextFractionDigit() {
        if (fractionWords_ == 0) return 0;
        uint64_t carry = 0;
        for (int i = 0; i < fractionWords_; ++i) {
            uint64_t v = uint64_t(fraction_[i]) * 10 + carry;
            fraction_[i] = uint32_t(v);
            carry = v >> 32;
        }
        if (carry) fraction_[fractionWords_++] = uint32_t(carry);
        int word = fractionBits_ / 32, bit = fractionBits_ % 32;
        uint64_t top = 0;
        // A digit can straddle two words, since up to four bits rise above the point, so the words
        // are joined before the shift.
        for (int i = fractionWords_ - 1; i >= word; --i) top = (top << 32) | fraction_[i];
        int digit = int(top >> bit);
        if (word < fractionWords_) {
            // Removes the digit just taken; a point on a word boundary leaves no fraction bits in
            // this word.
            fraction_[word] &= bit ? (uint32_t(1) << bit) - 1 : 0;
            fractionWords_ = word + 1;
        }
        while (fractionWords_ > 0 && fraction_[fractionWords_ - 1] == 0) --fractionWords_;
        return digit;
    }

    char intDigits_[320] = {};
    int intCount_ = 0;
    uint32_t fraction_[36] = {};
    int fractionWords_ = 0;
    int fractionBits_ = 0;
    int depth_ = 0;
    int last_ = 0;
};

constexpr int kFloatPrecisionMax = 500;  // keeps the digit buffer on the stack bounded

constexpr double kPowersOfTen[] = {
#include "base/stdlib/powers_of_ten.inc"
};
constexpr int kLowestPower = -324;
static_assert(sizeof kPowersOfTen / sizeof kPowersOfTen[0] == 633, "10^-324 to 10^308");

uint64_t bitsOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Exponent of the largest power of ten in the table not above a finite, non-negative value,
// found by halving the table; 0 for zero. Compared as bit patterns (the same order for
// non-negative doubles), so that the game threads' flushing of denormals does not move it.
int tableExponent(double value) {
    uint64_t bits = bitsOf(value);
    if (bits == 0) return 0;
    int low = 0, high = int(sizeof kPowersOfTen / sizeof kPowersOfTen[0]) - 1;
    while (low < high) {
        // Rounding up keeps the search moving: with low 4 and high 5 the middle is 5, whereas 4
        // could repeat for ever. Entry 0 is taken as the floor without being compared.
        int middle = (low + high + 1) / 2;
        if (bitsOf(kPowersOfTen[middle]) <= bits) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return low + kLowestPower;
}

// The digits printed for a value: its exact digits, truncated. A double that is the table's
// own entry for 10^x but lies just below 10^x (1e-6, 1e23) has the leading power fit once
// with nothing left, so it prints as that power and not as 9.99...
class FloatDigits {
public:
    explicit FloatDigits(double value) : exact_(value), exponent_(tableExponent(value)) {
        // A throwaway object finds the exact exponent, since that search uses up its fraction
        // digits and exact_ must still start from the first. For 1e23 the exact exponent is 22 and
        // the table's 23, so power_ is set.
        if (value != 0 && DecimalDigits(value).decimalExponent() < exponent_) power_ = true;
    }
    int exponent() const { return exponent_; }
    // In the power case 10^23 counts 24 digits, a 1 and 23 zeros, and a negative power counts
    // none.
    int integerDigitCount() { return power_ ? (exponent_ >= 0 ? exponent_ + 1 : 0) : exact_.integerDigitCount(); }
    // Positions must be asked from the top down, as for the exact digits.
    int at(int position) {
        if (power_) return position == exponent_ ? 1 : 0;
        return exact_.at(position);
    }

private:
    DecimalDigits exact_;
    int exponent_;
    bool power_ = false;
};

int fixedBody(FloatDigits& digits, int precision, bool alt, char* body) {
    int n = 0;
    // A value below 1 has no integer digits, so top is raised to 0 to print the leading zero.
    // Later digits are cut, not rounded: 0.875 with precision 2 gives 0.87.
    int top = digits.integerDigitCount() - 1;
    if (top < 0) top = 0;
    for (int p = top; p >= 0; --p) body[n++] = char('0' + digits.at(p));
    if (precision > 0 || alt) body[n++] = '.';
    for (int p = -1; p >= -precision; --p) body[n++] = char('0' + digits.at(p));
    return n;
}

// %.2e of 1234.5 has exponent 3, so positions 3, 2 and 1 give 1.23 and the result is 1.23e+03.
int exponentBody(FloatDigits& digits, int precision, bool alt, bool trimZeros, char letter, char* body) {
    int exponent = digits.exponent();
    int n = 0;
    body[n++] = char('0' + digits.at(exponent));
    int point = n;
    body[n++] = '.';
    for (int p = exponent - 1; p >= exponent - precision; --p) body[n++] = char('0' + digits.at(p));
    // Setting n back to point drops the point as well; with the # flag the zeros still go but the
    // point stays.
    if (trimZeros) {
        while (n > point + 1 && body[n - 1] == '0') --n;
        if (n == point + 1 && !alt) n = point;
    } else if (precision == 0 && !alt) {
        n = point;
    }
    body[n++] = letter;
    body[n++] = exponent < 0 ? '-' : '+';
    int size = exponent < 0 ? -exponent : exponent;
    // The exponent has at least two digits and a third only from 100 up.
    if (size >= 100) body[n++] = char('0' + size / 100);
    body[n++] = char('0' + size / 10 % 10);
    body[n++] = char('0' + size % 10);
    return n;
}

bool putFloat(Out& out, const Spec& spec, char conversion, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // The sign is read and cleared in the bits, because a comparison with zero would miss -0.0 and
    // a NaN's sign.
    bool negative = bits >> 63;
    bits &= ~(uint64_t(1) << 63);
    std::memcpy(&value, &bits, sizeof bits);
    char sign = signOf(negative, spec.flags);
    bool capitals = conversion == 'E' || conversion == 'G';
    // The longest body is the largest double in fixed form at the capped precision: 309 digits,
    // the point and 500 more, 810 characters.
    char body[1100];
    int n = 0;
    int precision = spec.precision < 0 ? 6 : spec.precision;
    if (precision > kFloatPrecisionMax) precision = kFloatPrecisionMax;
    bool alt = spec.flags & kAlt;
    if (value != value || value > 1.7976931348623157e308) {
        const char* text = value != value ? (capitals ? "NAN" : "nan") : (capitals ? "INF" : "inf");
        // Infinity and NaN are padded with spaces even under the 0 flag, so no zeros run into the
        // letters.
        Spec plain = spec;
        plain.flags &= ~kZero;
        return putField(out, plain, &sign, sign ? 1 : 0, 0, text, 3);
    }
    FloatDigits digits(value);
    if (conversion == 'f' || conversion == 'F') {
        n = fixedBody(digits, precision, alt, body);
    } else if (conversion == 'e' || conversion == 'E') {
        n = exponentBody(digits, precision, alt, false, capitals ? 'E' : 'e', body);
    } else {
        // For g the precision counts digits after the point in both forms: with the default 6, 0.5
        // prints as 0.500000 and 1234567 as 1.234567e+06.
        int p = precision == 0 ? 1 : precision;
        if (digits.exponent() < -4 || digits.exponent() >= p) {
            n = exponentBody(digits, p, alt, true, capitals ? 'E' : 'e', body);
        } else {
            n = fixedBody(digits, p, false, body);
        }
    }
    return putField(out, spec, &sign, sign ? 1 : 0, 0, body, n);
}

// Integers d, i, u, t, o, x, X and p.
bool putInteger(Out& out, const Spec& spec, char conversion, uint64_t magnitude, bool negative) {
    char digits[24];
    char prefix[3];
    int prefixLength = 0;
    int n;
    if (conversion == 'o') {
        n = baseDigits(magnitude, 3, false, digits);
        if (spec.flags & kAlt) prefix[prefixLength++] = '0';
    } else if (conversion == 'x' || conversion == 'X' || conversion == 'p') {
        n = baseDigits(magnitude, 4, conversion == 'X', digits);
        if ((spec.flags & kAlt) || conversion == 'p') {
            prefix[prefixLength++] = '0';
            prefix[prefixLength++] = conversion == 'X' ? 'X' : 'x';
        }
    } else {
        n = decimalDigits(magnitude, digits);
        if (char sign = signOf(negative, conversion == 'u' ? 0 : spec.flags)) prefix[prefixLength++] = sign;
    }
    if (conversion == 't' && spec.precision > 0) {
        // Fixed point: a point before the last p digits, at least p + 1 digits in all.
        int p = spec.precision;
        // At least one digit stands before the point, so %.2t of 5 has total 3 and prints 0.05,
        // while 12345 prints 123.45.
        long long total = n > p ? n : (long long)p + 1;
        long long bodyLength = total + 1;
        long long pad = spec.width > bodyLength + prefixLength ? spec.width - bodyLength - prefixLength : 0;
        bool ok = true;
        if (!(spec.flags & kZero) && !(spec.flags & kLeft)) ok = out.repeat(' ', int(pad));
        ok = ok && out.put(prefix, prefixLength);
        if (ok && (spec.flags & kZero)) ok = out.repeat('0', int(pad));
        for (long long i = 0; ok && i < total; ++i) {
            if (i == total - p) ok = out.put('.');
            // A negative index is a place before the value's own digits, filled with 0.
            long long index = i - (total - n);
            ok = ok && out.put(index < 0 ? '0' : digits[index]);
        }
        if (ok && (spec.flags & kLeft) && !(spec.flags & kZero)) ok = out.repeat(' ', int(pad));
        return ok;
    }
    // For plain integers the precision is the least number of digits: %.5d of 42 adds 3 zeros. It
    // never shortens, and 0 prints as 0 even with precision 0.
    int zeros = spec.precision > n && conversion != 't' ? spec.precision - n : 0;
    return putField(out, spec, prefix, prefixLength, zeros, digits, n);
}

}  // namespace

// Accepts and drops the character, so formatting into a plain base object only counts the length.
int PrintFormatTargetBase::put(char) { return 0; }

int PrintFormatTargetBase::format(const char* format, va_list args) {
    Out out(*this);
    va_list ap;
    va_copy(ap, args);
    bool ok = true;
    const char* p = format;
    while (ok && *p) {
        if (*p != '%') {
            ok = out.put(*p++);
            continue;
        }
        const char* start = ++p;
        Spec spec;
        for (;; ++p) {
            if (*p == '-') spec.flags |= kLeft;
            else if (*p == '+') spec.flags |= kPlus;
            else if (*p == ' ') spec.flags |= kSpace;
            else if (*p == '#') spec.flags |= kAlt;
            else if (*p == '0') spec.flags |= kZero;
            else break;
        }
        if (*p == '*') {
            int width = va_arg(ap, int);
            if (width < 0) {
                spec.flags |= kLeft;
                width = width == -2147483647 - 1 ? 2147483647 : -width;
            }
            spec.width = width;
            ++p;
        } else {
            while (*p >= '0' && *p <= '9') {
                // Digits past this limit are read but ignored, so the width ends at 999999999 at
                // most and cannot overflow.
                if (spec.width < 100000000) spec.width = spec.width * 10 + (*p - '0');
                ++p;
            }
        }
        if (*p == '.') {
            ++p;
            spec.precision = 0;
            if (*p == '*') {
                int precision = va_arg(ap, int);
                // A negative precision argument means 0 here, not none given: %.*f with -1 prints
                // no decimals.
                spec.precision = precision < 0 ? 0 : precision;
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') {
                    if (spec.precision < 100000000) spec.precision = spec.precision * 10 + (*p - '0');
                    ++p;
                }
            }
        }
        int length = 0;  // 0 plain, 1 h, 2 64-bit
        if (*p == 'h') {
            length = 1;
            ++p;
        } else if (*p == 'l') {
            length = 2;
            ++p;
            if (*p == 'l') ++p;
        } else if (*p == 'L') {
            length = 2;
            ++p;
        }
        char conversion = *p;
        // At the end of the text p stays on the terminator, so the outer loop ends there; a lone %
        // in last place prints nothing.
        if (conversion) ++p;
        switch (conversion) {
            case '%':
                ok = out.put('%');
                break;
            case 'd':
            case 'i':
            case 't': {
                int64_t value;
                if (length == 2) value = va_arg(ap, long long);
                else if (length == 1) value = int16_t(va_arg(ap, int));
                else value = va_arg(ap, int);
                // Negating as unsigned gives the right magnitude for the smallest 64-bit value
                // too, which has no signed positive.
                uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
                ok = putInteger(out, spec, conversion, magnitude, value < 0);
                break;
            }
            case 'u':
            case 'o':
            case 'x':
            case 'X': {
                // With h only the low 16 bits count: 65537 under %hu prints 1.
                uint64_t value;
                if (length == 2) value = va_arg(ap, unsigned long long);
                else if (length == 1) value = uint16_t(va_arg(ap, unsigned int));
                else value = va_arg(ap, unsigned int);
                ok = putInteger(out, spec, conversion, value, false);
                break;
            }
            case 'p':
                ok = putInteger(out, spec, 'p', uint64_t(uintptr_t(va_arg(ap, void*))), false);
                break;
            case 'c':
                ok = out.put(char(va_arg(ap, int)));
                break;
            case 's': {
                const char* text = va_arg(ap, const char*);
                if (!text) text = "(null)";
                // The precision caps the length: %.3s of "police" gives pol.
                int n = 0;
                while (text[n] && (spec.precision < 0 || n < spec.precision)) ++n;
                ok = putField(out, spec, nullptr, 0, 0, text, n);
                break;
            }
            case 'f':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
                ok = putFloat(out, spec, conversion, va_arg(ap, double));
                break;
            case 'F':
                // A float reaches a variadic call widened; it is narrowed back to what it was.
                ok = putFloat(out, spec, 'F', double(float(va_arg(ap, double))));
                break;
            default:
                // An unknown conversion drops the "%" and keeps the rest as text.
                ok = out.put(start, int(p - start));
                break;
        }
    }
    va_end(ap);
    return ok ? out.count() : -1;
}

}  // namespace omkstd

namespace {

// Sends the text to the console printf in pieces of at most 255 characters.
class LogTarget : public omkstd::PrintFormatTargetBase {
public:
    int put(char c) override {
        if (length_ == int(sizeof buffer_) - 1) flush();
        buffer_[length_++] = c;
        return 0;
    }
    // Must also be called after the last character, or the tail stays in the buffer; an empty
    // buffer logs nothing. console_puts passes the text as an argument, so a % in it is not read
    // as a format again.
    void flush() {
        buffer_[length_] = 0;
        console_puts(buffer_);
        length_ = 0;
    }

private:
    char buffer_[256];
    int length_ = 0;
};

// Knows no size, so the caller's buffer must hold the whole result and the terminator that
// gameVsprintf adds.
class StringTarget : public omkstd::PrintFormatTargetBase {
public:
    explicit StringTarget(char* at) : at_(at) {}
    int put(char c) override {
        *at_++ = c;
        return 0;
    }
    char* end() const { return at_; }

private:
    char* at_;
};

}  // namespace

int gameVprintf(const char* format, va_list args) {
    LogTarget target;
    int n = target.format(format, args);
    target.flush();
    return n;
}

int gamePrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = gameVprintf(format, args);
    va_end(args);
    return n;
}

int gameVsprintf(char* buffer, const char* format, va_list args) {
    StringTarget target(buffer);
    int n = target.format(format, args);
    *target.end() = 0;
    return n;
}

int gameSprintf(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = gameVsprintf(buffer, format, args);
    va_end(args);
    return n;
}

namespace {
std::mutex gFirstTimeLock;
// The set is built at the first call, so its use does not depend on the order in which files'
// statics are set up.
std::set<std::string>& firstTimeKeys() {
    static std::set<std::string> keys;
    return keys;
}
}  // namespace

bool gameLogFirstTime(const char* key) {
    std::lock_guard<std::mutex> lock(gFirstTimeLock);
    // insert reports whether the key was new. A null key counts as the empty text.
    return firstTimeKeys().insert(key ? key : "").second;
}

void gameLogFirstTimeReset() {
    std::lock_guard<std::mutex> lock(gFirstTimeLock);
    firstTimeKeys().clear();
}
