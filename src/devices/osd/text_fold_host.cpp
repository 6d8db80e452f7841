// Host builds have no system folding: the text is read as Latin-1 and only the last step's
// mapping applies (letters with marks become "?").
#include "devices/osd/osd_text.h"

std::string text_fold_plain(const char* text) {
    if (!text) return {};
    std::u16string wide;
    for (const char* c = text; *c; ++c) wide += char16_t(uint8_t(*c));
    return text_fold_ascii(wide);
}
