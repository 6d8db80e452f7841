/*
 * Walks a printf-style format and passes the result, one character code at a time, to an output
 * routine. text_vformat() parses each conversion into a Spec, sends integers through integer() and
 * emitNumber(), and handles characters and strings itself. Output goes through one Writer, which
 * counts the accepted codes and remembers the first refusal, so the parsing loop can stop and
 * return -1.
 */
#include "game/gl/text_format.h"

#include <cstring>

namespace {

struct Spec {
    bool left = false, plus = false, alternate = false, zero = false;
    int width = 0;
    int precision = -1;  // none
    char size = 0;
};

// After the first negative status the output routine is not called again, so callers may ignore a
// put() result and let the main loop notice the failure.
class Writer {
public:
    Writer(TextOutput out, void* context) : out_(out), context_(context) {}
    bool put(uint32_t code) {
        if (failed_) return false;
        if (out_(context_, code) < 0) failed_ = true;
        else ++count_;
        return !failed_;
    }
    bool putBytes(const char* text, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (!put(uint8_t(text[i]))) return false;
        return true;
    }
    bool pad(char c, int n) {
        for (int i = 0; i < n; ++i)
            if (!put(uint8_t(c))) return false;
        return true;
    }
    bool failed() const { return failed_; }
    int count() const { return count_; }

private:
    TextOutput out_;
    void* context_;
    int count_ = 0;
    bool failed_ = false;
};

// Sign and prefix, digits, padded to the width as the flags say.
bool emitNumber(Writer& w, const Spec& s, const char* head, const char* digits, size_t n) {
    // Spaces go before the sign but zeros after it: -42 in width 6 is "   -42", or "-00042" with
    // the zero flag. With the left flag the zero flag has no effect and spaces follow the digits.
    int length = int(std::strlen(head) + n);
    int fill = s.width > length ? s.width - length : 0;
    if (!s.left && !s.zero && !w.pad(' ', fill)) return false;
    if (!w.putBytes(head, std::strlen(head))) return false;
    if (!s.left && s.zero && !w.pad('0', fill)) return false;
    if (!w.putBytes(digits, n)) return false;
    return !s.left || w.pad(' ', fill);
}

bool integer(Writer& w, const Spec& s, char conversion, uint64_t raw) {
    const bool isSigned = conversion == 'd' || conversion == 'i' || conversion == 't';
    uint64_t value;
    // The argument is cut to its size first, then sign-extended or not: with h, 0xFFFF is -1 for d
    // and 65535 for u. Size l behaves like no size.
    if (s.size == 'h') value = isSigned ? uint64_t(int64_t(int16_t(raw))) : uint16_t(raw);
    else if (s.size == 'L') value = raw;
    else value = isSigned ? uint64_t(int64_t(int32_t(raw))) : uint32_t(raw);
    bool negative = isSigned && int64_t(value) < 0;
    // Negating as unsigned also gives the right magnitude for the most negative 64-bit value,
    // which has no positive signed counterpart.
    if (negative) value = 0 - value;
    const unsigned base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X') ? 16 : 10;
    const char* set = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    char reversed[80];
    size_t n = 0;
    // Zero produces no digits here; the default minimum of one digit supplies its "0", and an
    // explicit precision of 0 leaves it out for the plain conversions.
    for (uint64_t v = value; v; v /= base) reversed[n++] = set[v % base];
    // The precision is the least number of digits; for t it is also the fraction's length.
    const bool point = conversion == 't' && s.precision >= 0 && s.precision <= 18;
    size_t least = s.precision < 0 ? 1 : size_t(s.precision);
    // Keeps the padding within reversed and digits, whatever precision the format asks for.
    if (least > 64) least = 64;
    while (n < least) reversed[n++] = '0';
    char digits[96];
    size_t d = 0;
    if (point) {
        size_t fraction = size_t(s.precision);
        // The padding above makes at least as many digits as the fraction needs; when there are
        // exactly that many, the whole part is a written zero. With precision 2, 5 gives "0.05"
        // and 1234 gives "12.34".
        if (n == fraction) {
            digits[d++] = '0';
            digits[d++] = '.';
        }
        for (size_t i = n; i-- > 0;) {
            digits[d++] = reversed[i];
            if (i == fraction) digits[d++] = '.';
        }
    } else {
        for (size_t i = n; i-- > 0;) digits[d++] = reversed[i];
    }
    char head[4] = {};
    size_t h = 0;
    const bool decimalOrOctal = base != 16;
    if (negative) head[h++] = '-';
    else if (s.plus && decimalOrOctal) head[h++] = '+';
    if (s.alternate) {
        head[h++] = '0';
        // The conversion letter itself completes the prefix, so 255 is "0xff" with x and "0XFF"
        // with X.
        if (!decimalOrOctal) head[h++] = conversion;
    }
    return emitNumber(w, s, head, digits, d);
}

}  // namespace

uint32_t text_next_code(const unsigned char*& p) {
    uint32_t c = *p;
    if (!c) return 0;
    ++p;
    if (c >= 0x80) {
        if (!*p) return 0;  // a lone high byte at the end has no code
        c = c << 8 | *p++;
    }
    return c;
}

int text_vformat(const char* format, va_list args, TextOutput out, void* context) {
    va_list ap;
    // Works on a copy so that the caller's list stays usable: the text engine formats the same
    // arguments once to measure and again to draw.
    va_copy(ap, args);
    Writer w(out, context);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(format);
    while (p && *p && !w.failed()) {
        if (*p != '%') {
            w.put(text_next_code(p));
            continue;
        }
        // Remembered so that an unknown conversion can go back to the text just after the '%'.
        const unsigned char* percent = p++;
        if (*p == '%') {
            w.put('%');
            ++p;
            continue;
        }
        Spec s;
        for (;; ++p) {
            if (*p == '-') s.left = true;
            else if (*p == '+') s.plus = true;
            else if (*p == '#') s.alternate = true;
            else if (*p == '0') s.zero = true;
            else if (*p != ' ') break;
        }
        // A negative width from '*' is treated as none and does not switch to left alignment.
        // Written digits stop being read once the value reaches 100000, which keeps the int from
        // overflowing.
        if (*p == '*') {
            s.width = va_arg(ap, int);
            ++p;
        } else {
            while (*p >= '0' && *p <= '9' && s.width < 100000) s.width = s.width * 10 + (*p++ - '0');
        }
        if (s.width < 0) s.width = 0;
        if (*p == '.') {
            ++p;
            s.precision = 0;
            if (*p == '*') {
                s.precision = va_arg(ap, int);
                ++p;
            } else {
                while (*p >= '0' && *p <= '9' && s.precision < 100000) s.precision = s.precision * 10 + (*p++ - '0');
            }
            if (s.precision < 0) s.precision = -1;
        }
        if (*p == 'h' || *p == 'l' || *p == 'L') s.size = char(*p++);
        const char conversion = char(*p);
        switch (conversion) {
        case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 't': {
            // Without L the upper half of raw is zero; integer() does the sign extension once it
            // knows the conversion.
            uint64_t raw = s.size == 'L' ? uint64_t(va_arg(ap, long long)) : uint64_t(uint32_t(va_arg(ap, int)));
            integer(w, s, conversion, raw);
            ++p;
            break;
        }
        case 'c':
            // The character alone: a width does not pad it.
            w.put(uint32_t(va_arg(ap, int)) & 0xFFFF);
            ++p;
            break;
        case 's': {
            const char* text = va_arg(ap, const char*);
            if (!text) text = "";
            size_t n = 0;
            while (text[n] && (s.precision < 0 || n < size_t(s.precision))) ++n;
            // A two-byte code cut by the precision is not shown by half.
            const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
            // Precision limits bytes but width counts codes. Two two-byte characters with
            // precision 3 leave one whole character, and a width of 4 then adds 3 blanks.
            size_t taken = 0;
            int codes = 0;
            while (taken < n) {
                size_t step = t[taken] >= 0x80 && taken + 1 < n ? 2 : (t[taken] >= 0x80 ? 0 : 1);
                if (!step) break;
                taken += step;
                ++codes;
            }
            int fill = s.width > codes ? s.width - codes : 0;
            if (!s.left) w.pad(s.zero ? '0' : ' ', fill);
            for (size_t i = 0; i < taken && !w.failed();) {
                uint32_t code = t[i] >= 0x80 ? uint32_t(t[i]) << 8 | t[i + 1] : t[i];
                i += t[i] >= 0x80 ? 2 : 1;
                w.put(code);
            }
            if (s.left) w.pad(' ', fill);
            ++p;
            break;
        }
        // The argument is still taken, so the conversions after it read their own.
        case 'e': case 'E': case 'f': case 'g': case 'G':
            (void)va_arg(ap, double);
            ++p;
            break;
        case 'n': case 'p':
            (void)va_arg(ap, int);
            ++p;
            break;
        // Flags, width and size are written out as ordinary text and only the '%' is lost: "%5y"
        // gives "5y".
        default:
            // Not a conversion: the text after the '%' is written as it stands.
            p = percent + 1;
            break;
        }
    }
    va_end(ap);
    return w.failed() ? -1 : w.count();
}
