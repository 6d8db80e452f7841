/*
 * Converts between UTF-8 and UTF-16 held in wide strings, compares names with ASCII case folded,
 * and builds translated interface texts. The validity check and the conversion to wide share one
 * strict decoder, so text that passes the check converts without substitutions. Texts to show go
 * through one process-wide translator pointer, read on each call; until it is set they stay
 * English. Formatting translates first and fills afterwards, so the placeholders that count are
 * those of the translation.
 */
#include "base/text/util.h"

#include <atomic>
#include <cstdio>

namespace {

constexpr char32_t replacement = 0xFFFD;

// Decodes one scalar value of strict UTF-8 at text[i]; on an ill-formed sequence returns
// false and sets used to the length of its maximal valid prefix (at least 1).
bool decode_utf8(std::string_view text, size_t i, char32_t& value, size_t& used) {
    const auto b = [&](size_t k) { return uint8_t(text[i + k]); };
    uint8_t lead = b(0);
    used = 1;
    if (lead < 0x80) {
        value = lead;
        return true;
    }
    size_t need;
    uint8_t low = 0x80, high = 0xBF;
    // C0 and C1 could only begin overlong forms of ASCII, so two-byte leads start at C2. Those
    // two, stray continuation bytes and leads above F4 end in the last branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        value = lead & 0x0F;
        // The second byte's range is narrowed for four leads: E0 and F0 would otherwise allow
        // overlong forms, ED surrogates, and F4 values above U+10FFFF.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return false;
    }
    for (size_t k = 1; k <= need; ++k) {
        if (i + k >= text.size()) return false;
        uint8_t c = b(k);
        if (c < low || c > high) return false;
        // The narrowed range holds for the second byte alone; later ones take the full 80..BF.
        low = 0x80;
        high = 0xBF;
        value = (value << 6) | (c & 0x3F);
        // Counted only once the byte is accepted, so a caller resumes at the offending byte: for
        // E2 82 41, used is 2 and the 41 is decoded next as "A".
        used = k + 1;
    }
    return true;
}

// Splits values above the 16-bit range into a surrogate pair: U+1F600 leaves F600, giving D83D and
// DE00.
void append_utf16(std::wstring& out, char32_t c) {
    if (c >= 0x10000) {
        c -= 0x10000;
        out.push_back(wchar_t(0xD800 + (c >> 10)));
        out.push_back(wchar_t(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(wchar_t(c));
    }
}

std::atomic<text_translator> g_translator{nullptr};

}  // namespace

bool utf8_valid(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        char32_t c;
        size_t used;
        if (!decode_utf8(text, i, c, used)) return false;
        i += used;
    }
    return true;
}

std::wstring utf8_to_wide(std::string_view utf8) {
    std::wstring out;
    // Enough for any input: no sequence yields more UTF-16 units than it has bytes.
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t c;
        size_t used;
        // One replacement stands for the whole ill-formed prefix; c may hold a half-built value
        // here and has to be overwritten.
        if (!decode_utf8(utf8, i, c, used)) c = replacement;
        append_utf16(out, c);
        i += used;
    }
    return out;
}

std::string wide_to_utf8(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        // Keeps one UTF-16 unit where wchar_t is wider.
        char32_t c = char32_t(wide[i]) & 0xFFFF;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) {
            char32_t next = char32_t(wide[i + 1]) & 0xFFFF;
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // The reverse of append_utf16: D83D DE00 gives 10000 + F400 + 200 = 1F600. The
                // extra increment skips the low half.
                c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            }
        }
        // What is still a surrogate here had no partner, and UTF-8 cannot carry it.
        if (c >= 0xD800 && c <= 0xDFFF) c = replacement;
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::wstring utf8_or_ansi_to_wide(std::string_view text) {
    // The text is judged as a whole: one ill-formed sequence sends all of it through the ANSI code
    // page.
    if (utf8_valid(text)) return utf8_to_wide(text);
    return ansi_to_wide(text);
}

std::wstring with_trailing_backslash(std::wstring path) {
    // An empty path stays empty, as a lone backslash would mean the root of the current drive.
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path.push_back(L'\\');
    return path;
}

void util_set_translator(text_translator translate) { g_translator.store(translate); }

std::wstring tr_wide(const std::wstring& english) {
    text_translator translate = g_translator.load();
    return translate ? translate(english) : english;
}

std::wstring tr_format_wide(const std::wstring& format, const std::wstring& argument) {
    std::wstring out = tr_wide(format);
    // A translation without "%s" is returned as it is and the argument is dropped.
    size_t at = out.find(L"%s");
    if (at != std::wstring::npos) out.replace(at, 2, argument);
    return out;
}

std::wstring tr_fill(const std::wstring& english, std::initializer_list<std::wstring> arguments) {
    const std::wstring format = tr_wide(english);
    std::wstring out;
    auto next = arguments.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        // Once the arguments run out, further placeholders are copied as plain text; surplus
        // arguments are ignored.
        if (format[i] == L'%' && i + 1 < format.size() && (format[i + 1] == L's' || format[i + 1] == L'd') &&
            next != arguments.end()) {
            out += *next++;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

namespace {

// Formats one number with the single printf conversion found in the translated format.
std::wstring format_number(const std::wstring& english, bool integral, uint64_t whole, double value) {
    std::wstring format = tr_wide(english);
    size_t at = format.find(L'%');
    if (at == std::wstring::npos) return format;
    size_t end = at + 1;
    std::string spec = "%";
    while (end < format.size() && spec.size() < 16) {
        wchar_t c = format[end++];
        // The copy stops at the first ASCII letter, taken as the conversion, so flags and
        // precision chosen by the translation are kept.
        spec.push_back(char(c));
        if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z')) break;
    }
    char number[64];
    char conversion = spec.back();
    bool wants_float = conversion == 'f' || conversion == 'g' || conversion == 'e';
    if (wants_float) {
        // The argument's type must follow the conversion in the translation, which may differ from
        // the one in the English text.
        std::snprintf(number, sizeof number, spec.c_str(), integral ? double(whole) : value);
    } else {
        // The conversion letter gives way to "llu" to match the 64-bit argument: "%u" becomes
        // "%llu".
        spec.pop_back();
        spec += "llu";
        std::snprintf(number, sizeof number, spec.c_str(), (unsigned long long)(integral ? whole : uint64_t(value)));
    }
    return format.substr(0, at) + utf8_to_wide(number) + format.substr(end);
}

}  // namespace

std::wstring format_size(uint64_t n) {
    // The unit is chosen before rounding, so 1536 shows as "2 KB" and 1048575 as "1024 KB".
    if (n < 1024) return format_number(L"%u bytes", true, n, 0);
    if (n < 1048576) return format_number(L"%.0f KB", false, 0, double(n) / 1024.0);
    if (n < 1073741824) return format_number(L"%.0f MB", false, 0, double(n) / 1048576.0);
    return format_number(L"%.2f GB", false, 0, double(n) / 1073741824.0);
}

bool ascii_equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Only a..z are folded; other bytes, UTF-8 sequences included, must match exactly.
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

bool ascii_equal_nocase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        wchar_t x = a[i], y = b[i];
        if (x >= L'a' && x <= L'z') x = wchar_t(x - 32);
        if (y >= L'a' && y <= L'z') y = wchar_t(y - 32);
        if (x != y) return false;
    }
    return true;
}
