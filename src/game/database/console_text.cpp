/*
 * Converts strings between UTF-8 and the console's two encodings, with UTF-16 as the step between.
 * Pure ASCII is passed through unchanged. text_to_console writes console bytes and reports
 * characters it could not keep, while console_to_text encodes its result again to prove that
 * nothing changed on the way.
 */
#include "game/database/console_text.h"

#include "game/database/codepage.h"

bool text_is_ascii(const std::string& bytes) {
    for (unsigned char b : bytes) {
        if (b >= 0x80) return false;
    }
    return true;
}

// Only A to Z change, whatever the locale, so bytes of multi-byte characters stay intact.
std::string text_lower(const std::string& bytes) {
    std::string out = bytes;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

std::string code_hex16(uint64_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4) out[size_t(i)] = digits[value & 15];
    return out;
}

std::u16string bytes_to_wide(unsigned codePage, const std::string& bytes) {
    std::u16string wide;
    if (!bytes.empty()) codepage_to_wide(codePage, bytes, false, wide);
    return wide;
}

// The lost flag is cleared for UTF-8, whatever the converter reported. For other code pages, an
// empty result from non-empty text counts as a loss.
std::string wide_to_bytes(unsigned codePage, const std::u16string& wide, bool& lost) {
    lost = false;
    if (wide.empty()) return {};
    std::string out = codepage_from_wide(codePage, wide, lost);
    if (codePage == kCodePageUtf8) {
        lost = false;
    } else if (out.empty()) {
        lost = true;
    }
    return out;
}

// 0x81 is never part of an EUC-JP character, so the text can be split at it. The bytes 81 E9
// become U+00E9, and the runs between such pairs go through the EUC-JP converter.
bool console_decode(const std::string& bytes, std::u16string& wide) {
    wide.clear();
    size_t i = 0;
    while (i < bytes.size()) {
        if (uint8_t(bytes[i]) == 0x81) {
            // An escape at the end of the text, or one followed by a byte below 0xA0, makes the
            // whole text invalid.
            if (i + 1 >= bytes.size() || uint8_t(bytes[i + 1]) < 0xA0) return false;
            wide += char16_t(uint8_t(bytes[i + 1]));
            i += 2;
            continue;
        }
        size_t end = bytes.find('\x81', i);
        if (end == std::string::npos) end = bytes.size();
        std::u16string piece;
        if (!codepage_to_wide(kCodePageEucJp, bytes.substr(i, end - i), true, piece)) return false;
        wide += piece;
        i = end;
    }
    return true;
}

std::string console_encode(const std::u16string& wide, bool& lost) {
    lost = false;
    bool latin = false;
    for (char16_t c : wide) {
        if (c >= 0x80 && c <= 0xFF) latin = true;
    }
    // Text without characters from 0x80 to 0xFF needs no escapes and is tried in one call. If that
    // loses anything, the loop below repeats the work so that only the failing characters become
    // '?'.
    if (!latin) {
        bool whole_lost = false;
        std::string whole = wide_to_bytes(kCodePageEucJp, wide, whole_lost);
        if (!whole_lost) return whole;
    }
    std::string out;
    for (size_t i = 0; i < wide.size();) {
        size_t units = 1;
        // A surrogate pair is converted as one character, because neither half means anything
        // alone.
        if (wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) units = 2;
        std::u16string one = wide.substr(i, units);
        bool one_lost = false;
        std::string bytes = wide_to_bytes(kCodePageEucJp, one, one_lost);
        if (!one_lost && (bytes.size() == 1 && uint8_t(bytes[0]) < 0x80)) {
            out += bytes;
        } else if (!one_lost && bytes.size() == 2 && uint8_t(bytes[0]) > 0xA0 && uint8_t(bytes[1]) > 0xA0) {
            out += bytes;
        } else if (units == 1 && one[0] >= 0xA0 && one[0] <= 0xFF) {
            out += '\x81';
            out += char(one[0]);
        } else if (one_lost) {
            out += '?';
            lost = true;
        } else {
            out += bytes;
        }
        i += units;
    }
    return out;
}

std::string text_to_console(const std::string& utf8, bool consoleText, bool& lost) {
    lost = false;
    if (text_is_ascii(utf8)) return utf8;
    std::u16string wide = bytes_to_wide(kCodePageUtf8, utf8);
    return consoleText ? console_encode(wide, lost) : wide_to_bytes(kCodePageLatin1, wide, lost);
}

bool console_to_text(const std::string& bytes, bool consoleText, std::string& utf8) {
    if (text_is_ascii(bytes)) {
        utf8 = bytes;
        return true;
    }
    bool lost = false;
    if (!consoleText) {
        utf8 = wide_to_bytes(kCodePageUtf8, bytes_to_wide(kCodePageLatin1, bytes), lost);
        return true;
    }
    std::u16string wide;
    if (!console_decode(bytes, wide)) return false;
    std::string again = console_encode(wide, lost);
    // Some bytes decode but encode differently, such as an escaped character that also has a
    // two-byte code. Refusing them keeps a later write from altering the data.
    if (lost || again != bytes) return false;
    utf8 = wide_to_bytes(kCodePageUtf8, wide, lost);
    return true;
}
