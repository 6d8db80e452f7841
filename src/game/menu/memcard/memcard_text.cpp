/*
 * Converts titles between Shift_JIS and EUC-JP one character at a time, going through the JIS row
 * and cell that both encodings share. One helper decodes a Shift_JIS character for both the plain
 * conversion and the title tidying, and reports the bytes it took so that its callers can advance.
 * The tidying also carries the line break from an offset in the source bytes to one in the
 * converted text.
 */
#include "game/menu/memcard/memcard_text.h"

#include <cstdint>

namespace kzqx_menu {
namespace {

bool jisByte(unsigned b) { return b >= 0x21 && b <= 0x7E; }

// JIS row and cell (0x21..0x7E each) to Shift_JIS and back.
void jisToSjis(unsigned j1, unsigned j2, unsigned* s1, unsigned* s2) {
    *s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
    // Two rows share a lead byte: odd rows use trails 0x40 to 0x9E, stepping over 0x7F, and even
    // rows 0x9F to 0xFC. JIS 0x3021 has an even row and becomes 0x88 0x9F.
    if (j1 & 1) *s2 = j2 + (j2 >= 0x60 ? 0x20 : 0x1F);
    else *s2 = j2 + 0x7E;
}

// The gap from 0xA0 to 0xDF holds the one-byte katakana; a lead of 0xEF already reaches the last
// row, 0x7E.
bool sjisLead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF); }
bool sjisTrail(unsigned b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

void sjisToJis(unsigned s1, unsigned s2, unsigned* j1, unsigned* j2) {
    unsigned row = (s1 - (s1 <= 0x9F ? 0x70 : 0xB0)) * 2;
    // row is the even row of the pair, so a low trail means the odd row before it: 0x81 0x40 gives
    // 0x22 - 1 = 0x21 and cell 0x21. Both bytes must have passed sjisLead and sjisTrail.
    if (s2 < 0x9F) {
        *j1 = row - 1;
        *j2 = s2 - (s2 >= 0x80 ? 0x20 : 0x1F);
    } else {
        *j1 = row;
        *j2 = s2 - 0x7E;
    }
}

// One Shift_JIS character at p as EUC-JP; the bytes it took.
size_t sjisCharToEuc(const std::string& s, size_t p, std::string* out) {
    unsigned b = uint8_t(s[p]);
    if (b < 0x80) {
        out->push_back(char(b));
        return 1;
    }
    if (b >= 0xA1 && b <= 0xDF) {
        out->push_back(char(0x8E));
        out->push_back(char(b));
        return 1;
    }
    // When the pair is not valid only the lead is used up, and the next byte is read as a
    // character of its own: 0x81 0x30 gives "?0".
    if (sjisLead(b) && p + 1 < s.size() && sjisTrail(uint8_t(s[p + 1]))) {
        unsigned j1, j2;
        sjisToJis(b, uint8_t(s[p + 1]), &j1, &j2);
        out->push_back(char(j1 | 0x80));
        out->push_back(char(j2 | 0x80));
        return 2;
    }
    out->push_back('?');
    return 1;
}

}  // namespace

std::string eucToShiftJis(const std::string& euc) {
    std::string out;
    for (size_t p = 0; p < euc.size();) {
        unsigned b = uint8_t(euc[p]);
        // At the end of the text next is 0, which fails both two-byte tests, so a character cut
        // short becomes "?".
        unsigned next = p + 1 < euc.size() ? uint8_t(euc[p + 1]) : 0;
        if (b < 0x80) {
            out.push_back(char(b));
            p += 1;
        } else if (b == 0x8E && next >= 0xA1 && next <= 0xDF) {
            out.push_back(char(next));
            p += 2;
        } else if (jisByte(b & 0x7F) && b >= 0xA1 && next >= 0xA1 && next <= 0xFE) {
            unsigned s1, s2;
            jisToSjis(b & 0x7F, next & 0x7F, &s1, &s2);
            out.push_back(char(s1));
            out.push_back(char(s2));
            p += 2;
        } else {
            out.push_back('?');
            p += 1;
        }
    }
    return out;
}

std::string shiftJisToEuc(const std::string& sjis) {
    std::string out;
    for (size_t p = 0; p < sjis.size();) p += sjisCharToEuc(sjis, p, &out);
    return out;
}

std::string fullWidthEuc(const std::string& ascii) {
    // JIS X 0208 codes of the printable ASCII characters from 0x20 on.
    static const uint16_t kPunctuation[] = {
        0x2121, 0x212A, 0x2149, 0x2174, 0x2170, 0x2173, 0x2175, 0x2147, 0x214A, 0x214B, 0x2176, 0x215C,
        0x2124, 0x215D, 0x2125, 0x213F,  // space to /
    };
    static const uint16_t kBetween[] = {0x2127, 0x2128, 0x2163, 0x2161, 0x2164, 0x2129, 0x2177};  // : to @
    static const uint16_t kAfterUpper[] = {0x214E, 0x2140, 0x214F, 0x2130, 0x2132, 0x2146};        // [ to `
    static const uint16_t kAfterLower[] = {0x2150, 0x2143, 0x2151, 0x2141};                        // { to ~
    std::string out;
    for (unsigned char c : ascii) {
        uint16_t jis = 0;
        if (c >= 0x20 && c <= 0x2F) jis = kPunctuation[c - 0x20];
        else if (c >= '0' && c <= '9') jis = uint16_t(0x2330 + (c - '0'));
        else if (c >= 0x3A && c <= 0x40) jis = kBetween[c - 0x3A];
        else if (c >= 'A' && c <= 'Z') jis = uint16_t(0x2341 + (c - 'A'));
        else if (c >= 0x5B && c <= 0x60) jis = kAfterUpper[c - 0x5B];
        else if (c >= 'a' && c <= 'z') jis = uint16_t(0x2361 + (c - 'a'));
        else if (c >= 0x7B && c <= 0x7E) jis = kAfterLower[c - 0x7B];
        // 0 marks a byte outside 0x20 to 0x7E.
        if (!jis) continue;
        // EUC-JP is the JIS code with both high bits set: "A" is 0x2341 and comes out as A3 C1.
        out.push_back(char((jis >> 8) | 0x80));
        out.push_back(char((jis & 0xFF) | 0x80));
    }
    return out;
}

TidyTitle tidyIconSysTitle(const std::string& sjis, int storedLineBreak) {
    TidyTitle t{std::string(), -1};
    size_t p = 0;
    while (p < sjis.size()) {
        // Only an offset at the start of a character can match; one inside a two-byte character
        // leaves the break at -1.
        if (storedLineBreak >= 0 && p == size_t(storedLineBreak) && t.lineBreak < 0) t.lineBreak = int(t.text.size());
        // A run of blanks: ASCII spaces and full-width spaces (81 40).
        size_t q = p;
        int count = 0;
        for (;;) {
            if (q < sjis.size() && sjis[q] == ' ') {
                count += 1;
                q += 1;
            } else if (q + 1 < sjis.size() && uint8_t(sjis[q]) == 0x81 && uint8_t(sjis[q + 1]) == 0x40) {
                count += 2;
                q += 2;
            } else {
                break;
            }
            // A break inside a run lands after the spaces that the blanks so far are worth: after
            // 4 of 8 blanks it is 1 space in, while the whole run becomes 2.
            if (storedLineBreak >= 0 && q == size_t(storedLineBreak) && t.lineBreak < 0) {
                t.lineBreak = int(t.text.size()) + (count + 3) / 4;
            }
        }
        if (count > 0) {
            t.text.append(size_t((count + 3) / 4), ' ');
            p = q;
            continue;
        }
        p += sjisCharToEuc(sjis, p, &t.text);
    }
    // The loop ends before it can test an offset equal to the title's length.
    if (storedLineBreak >= 0 && p == size_t(storedLineBreak) && t.lineBreak < 0) t.lineBreak = int(t.text.size());
    while (!t.text.empty() && t.text.back() == ' ') t.text.pop_back();
    // Trimming can leave the break beyond the text: "AB" and 8 spaces with a stored break of 10
    // gives 4, but only 2 bytes remain.
    if (t.lineBreak > int(t.text.size())) t.lineBreak = -1;
    return t;
}

}  // namespace kzqx_menu
