// Fuzz target of the save titles read from another program's "icon.sys": any bytes as the
// stored title (the first byte gives the stored second-line offset), through the tidying and
// both conversions. The tidied text must never be longer than its conversion allows, and its
// second line must lie inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/menu/memcard/memcard_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kzqx_menu;
    if (size == 0) return 0;
    const int stored = data[0];
    std::string title(reinterpret_cast<const char*>(data + 1), size - 1);
    TidyTitle t = tidyIconSysTitle(title, stored);
    // Each source byte gives at most two bytes of EUC-JP.
    if (t.text.size() > 2 * title.size()) std::abort();
    if (t.lineBreak < -1 || t.lineBreak > int(t.text.size())) std::abort();
    std::string euc = shiftJisToEuc(title);
    std::string back = eucToShiftJis(euc);
    if (back.size() > title.size()) std::abort();
    fullWidthEuc(title);
    return 0;
}
