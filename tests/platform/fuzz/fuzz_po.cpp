// Fuzz target: interface text catalogue files as a language folder may hold them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/ui_text/ui_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UiCatalogue catalogue;
    ui_text_parse_po(catalogue, std::string_view(reinterpret_cast<const char*>(data), size), "de");
    // Every pair taken is in the narrow map; two damaged UTF-8 texts may meet in one wide text,
    // where the first stays.
    if (catalogue.map.size() != size_t(catalogue.count) || catalogue.wide_map.size() > size_t(catalogue.count))
        __builtin_trap();
    return 0;
}
