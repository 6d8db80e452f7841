// The portable conversions: UTF-8 and ISO 8859-1 by hand, EUC-JP through iconv, shaped to give
// what Windows' code page 20932 gives: JIS X 0212 characters travel as a lead byte and a 7-bit
// trail byte (no 0x8F prefix), single bytes 0x80 to 0x9F stand for U+0080 to U+009F, and
// characters iconv maps onto ASCII by approximation (yen, overline) count as lost.
#include <iconv.h>

#include <cerrno>
#include <mutex>

#include "game/database/codepage.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;
// The mark for a bad EUC-JP sequence, the katakana middle dot; bad UTF-8 gets U+FFFD.
constexpr char16_t kEucReplacement = 0x30FB;

// Writes one to four bytes by the size of c: U+20AC gives E2 82 AC. Surrogates aren't checked
// here; codepage_from_wide replaces lone ones before the call.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Beyond U+FFFF the 20 bits left after taking off 0x10000 are split in two tens: U+1F600 leaves
// 0xF600, which gives D83D DE00.
void append_utf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += char16_t(c);
    } else {
        c -= 0x10000;
        out += char16_t(0xD800 + (c >> 10));
        out += char16_t(0xDC00 + (c & 0x3FF));
    }
}

// Reads the lead byte for the length and the smallest value that length may hold, gathers the
// trail bytes, then judges the result. A strict failure returns at once, with what was converted
// before it still in wide.
bool utf8_to_wide(const std::string& bytes, bool strict, std::u16string& wide) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        unsigned char b = p[i];
        char32_t c = 0;
        size_t more = 0;
        char32_t min = 0;
        if (b < 0x80) {
            wide += char16_t(b);
            ++i;
            // C0 and C1 are left out because they could only start overlong forms of ASCII, and
            // leads above F4 because they would pass U+10FFFF.
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            c = b & 0x1F, more = 1, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            c = b & 0x0F, more = 2, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            c = b & 0x07, more = 3, min = 0x10000;
        } else {
            if (strict) return false;
            wide += kReplacement;
            ++i;
            continue;
        }
        // k counts the bytes used, lead included, and stops at the first byte that isn't a trail
        // byte, so that byte is read afresh. E2 82 41 gives one replacement character and then
        // "A".
        size_t k = 1;
        for (; k <= more && i + k < n && (p[i + k] & 0xC0) == 0x80; ++k) c = (c << 6) | (p[i + k] & 0x3F);
        // Refuses a sequence cut short, an overlong one (E0 80 80 decodes to 0, below 0x800), a
        // value past the Unicode range and an encoded surrogate.
        if (k <= more || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            if (strict) return false;
            wide += kReplacement;
            i += k;
            continue;
        }
        append_utf16(wide, c);
        i += k;
    }
    return true;
}

// One iconv descriptor per direction, used under a lock (conversions are rare and short).
std::mutex g_iconv_lock;
// Opened at first use and kept open. The value -1 is also what iconv_open returns on failure, so a
// failed open is tried again at the next conversion.
iconv_t g_to_euc = iconv_t(-1);
iconv_t g_from_euc = iconv_t(-1);

// Converts one whole character; false when iconv refuses it.
bool iconv_one(iconv_t cd, const char* in, size_t inSize, char* out, size_t& outSize) {
    // Puts the descriptor back in its initial state, so that nothing of an earlier, refused
    // character carries over.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in);
    char* dst = out;
    size_t left = inSize, room = outSize;
    // iconv returns a positive count for characters it only approximated; these pass here, and
    // wide_to_euc sorts them out by their size.
    if (iconv(cd, &src, &left, &dst, &room) == size_t(-1) || left != 0) return false;
    outSize = outSize - room;
    return true;
}

// Takes a whole EUC-JP sequence of two or three bytes. A result that isn't exactly one UTF-16 unit
// is refused, and so is everything when iconv has no such converter.
bool euc_pair_to_wide(const unsigned char* seq, size_t length, char16_t& c) {
    std::lock_guard<std::mutex> lock(g_iconv_lock);
    if (g_from_euc == iconv_t(-1)) g_from_euc = iconv_open("UTF-16LE", "EUC-JP");
    if (g_from_euc == iconv_t(-1)) return false;
    char out[8];
    size_t outSize = sizeof out;
    if (!iconv_one(g_from_euc, reinterpret_cast<const char*>(seq), length, out, outSize) || outSize != 2) return false;
    c = char16_t(uint8_t(out[0]) | (uint8_t(out[1]) << 8));
    return true;
}

// ASCII and the bytes 0x80 to 0x9F pass straight through, except 0x8E; the rest is read as a lead
// byte and a trail byte, whose range decides the sequence given to iconv.
bool euc_to_wide(const std::string& bytes, bool strict, std::u16string& wide) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        unsigned char b = p[i];
        if (b < 0x80) {
            wide += char16_t(b);
            ++i;
            continue;
        }
        // 0x8E is held back because it leads the half-width katakana. 0x8F is not: it becomes
        // U+008F, as JIS X 0212 characters come without that prefix here.
        if (b < 0xA0 && b != 0x8E) {
            wide += char16_t(b);
            ++i;
            continue;
        }
        char16_t c = 0;
        bool ok = false;
        if (i + 1 < n) {
            unsigned char t = p[i + 1];
            if (b == 0x8E) {
                unsigned char seq[2] = {b, t};
                ok = t >= 0xA1 && t <= 0xDF && euc_pair_to_wide(seq, 2, c);
            } else if (b >= 0xA1 && b <= 0xFE && t >= 0xA1 && t <= 0xFE) {
                unsigned char seq[2] = {b, t};
                ok = euc_pair_to_wide(seq, 2, c);
            } else if (b >= 0xA1 && b <= 0xFE && t >= 0x21 && t <= 0x7E) {
                // A 7-bit trail byte marks JIS X 0212. iconv wants the standard three-byte form,
                // so B0 21 is passed as 8F B0 A1.
                unsigned char seq[3] = {0x8F, b, static_cast<unsigned char>(t | 0x80)};
                ok = euc_pair_to_wide(seq, 3, c);
            }
        }
        if (ok) {
            wide += c;
            i += 2;
            continue;
        }
        if (strict) return false;
        wide += kEucReplacement;
        // A bad pair led by 0xA1 or more is skipped whole and leaves one mark; a bad 0x8E or 0xA0,
        // or a last byte with nothing behind it, is skipped alone.
        i += (i + 1 < n && b >= 0xA1) ? 2 : 1;
    }
    return true;
}

// The way back from euc_to_wide, one UTF-16 unit at a time. The lock is held for the whole string
// because the descriptor is shared; without a converter all but ASCII becomes "?".
std::string wide_to_euc(const std::u16string& wide, bool& lost) {
    std::lock_guard<std::mutex> lock(g_iconv_lock);
    if (g_to_euc == iconv_t(-1)) g_to_euc = iconv_open("EUC-JP", "UTF-16LE");
    std::string out;
    for (size_t i = 0; i < wide.size(); ++i) {
        char16_t c = wide[i];
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        char in[2] = {char(c & 0xFF), char(c >> 8)};
        char euc[8];
        size_t size = sizeof euc;
        // U+0080 to U+009F and surrogates are turned down before iconv sees them.
        bool ok = c >= 0xA0 && (c < 0xD800 || c > 0xDFFF) && g_to_euc != iconv_t(-1) && iconv_one(g_to_euc, in, 2, euc, size);
        if (ok && size == 2) {
            out.append(euc, 2);
        } else if (ok && size == 3 && uint8_t(euc[0]) == 0x8F) {
            // Drops the 0x8F prefix and the trail byte's high bit, the form euc_to_wide reads: 8F
            // B0 A1 is written as B0 21.
            out += euc[1];
            out += char(uint8_t(euc[2]) & 0x7F);
        } else {
            // Includes the approximations onto ASCII and a surrogate pair, which is one "?".
            out += '?';
            lost = true;
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) ++i;
        }
    }
    return out;
}

}  // namespace

bool codepage_to_wide(unsigned codePage, const std::string& bytes, bool strict, std::u16string& wide) {
    wide.clear();
    switch (codePage) {
        case kCodePageUtf8:
            return utf8_to_wide(bytes, strict, wide);
        case kCodePageLatin1:
            // Each byte is its own code point, so this conversion can't fail, strict or not.
            for (unsigned char b : bytes) wide += char16_t(b);
            return true;
        case kCodePageEucJp:
            return euc_to_wide(bytes, strict, wide);
        default:
            return false;
    }
}

// UTF-8 leaves lost false even where a lone surrogate becomes U+FFFD; the other two raise it for
// each "?" they write. An unknown code page gives an empty string, lost unless the input was empty
// too.
std::string codepage_from_wide(unsigned codePage, const std::u16string& wide, bool& lost) {
    lost = false;
    std::string out;
    switch (codePage) {
        case kCodePageUtf8:
            for (size_t i = 0; i < wide.size(); ++i) {
                char32_t c = wide[i];
                if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
                    // Joins the pair and steps over its second half: D83D DE00 gives 0x10000 +
                    // 0xF400 + 0x200 = U+1F600.
                    c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
                } else if (c >= 0xD800 && c <= 0xDFFF) {
                    c = kReplacement;
                }
                append_utf8(out, c);
            }
            return out;
        case kCodePageLatin1:
            for (size_t i = 0; i < wide.size(); ++i) {
                char16_t c = wide[i];
                if (c < 0x100) {
                    out += char(c);
                    continue;
                }
                out += '?';  // one for each unit, as Windows does for a surrogate pair
                lost = true;
            }
            return out;
        case kCodePageEucJp:
            return wide_to_euc(wide, lost);
        default:
            lost = !wide.empty();
            return {};
    }
}
