/*
 * Prepares text for the panels: one function shortens UTF-8 text to a width counted in character
 * cells, the other turns UTF-16 into plain ASCII, and neither keeps state between calls.
 */
#include "devices/osd/osd_text.h"

#include <cstdint>

std::string text_fit_width(const std::string& text, float width, int scale, OsdTextCells cells) {
    if (float(cells(text.c_str()) * scale * 6) <= width) return text;
    // Three cells are set aside for the dots: width 100 at scale 2 holds 8 cells, leaving 5 for
    // text. A budget below zero keeps no text, yet the dots are still returned.
    int budget = int(width / float(6 * scale)) - 3;
    std::string out;
    int used = 0;
    size_t i = 0;
    while (i < text.size()) {
        // Continuation bytes stay with their lead byte, so the cut falls between characters.
        size_t n = 1;
        while (i + n < text.size() && (uint8_t(text[i + n]) & 0xC0) == 0x80) ++n;
        std::string one = text.substr(i, n);
        int c = cells(one.c_str());
        if (used + c > budget) break;
        used += c;
        out += one;
        i += n;
    }
    return out + "...";
}

std::string text_fold_ascii(const std::u16string& folded) {
    std::string out;
    for (char16_t c : folded) {
        if (c == 0) break;
        // Combining accents vanish, so a decomposed letter keeps its base: e followed by U+0301
        // gives e.
        if (c >= 0x300 && c <= 0x36F) continue;
        if (c >= 0x20 && c <= 0x7E) {
            out += char(c);
            continue;
        }
        switch (c) {
        case 0x00A0:
        case 0x3000: out += ' '; break;
        case 0x00B4:
        case 0x2018:
        case 0x2019: out += '\''; break;
        case 0x00C6: out += "AE"; break;
        case 0x00E6: out += "ae"; break;
        case 0x00D0:
        case 0x00F0:
        case 0x0110:
        case 0x0111: out += 'D'; break;
        case 0x00D7: out += 'X'; break;
        case 0x00D8:
        case 0x00F8: out += 'O'; break;
        case 0x00DE:
        case 0x00FE: out += "TH"; break;
        case 0x00DF: out += "ss"; break;
        case 0x0141:
        case 0x0142: out += 'L'; break;
        case 0x0152: out += "OE"; break;
        case 0x0153: out += "oe"; break;
        case 0x2013:
        case 0x2014: out += '-'; break;
        case 0x201C:
        case 0x201D: out += '"'; break;
        case 0x2026: out += "..."; break;
        default: out += '?'; break;
        }
    }
    return out;
}
