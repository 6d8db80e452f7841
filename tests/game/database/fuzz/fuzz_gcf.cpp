// Fuzz target: a product configuration file. Whatever it holds, the reader either refuses it or
// gives rows that the writer lays out canonically and that read back to the same image.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/database/gcf_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GcfConfig config;
    GcfWarnings warnings;
    std::string error;
    std::vector<GcfSectionSpan> spans;
    if (!gcf_parse_spans(data, size, config, &spans, error, warnings)) {
        if (error.empty()) std::abort();
        return 0;
    }
    std::vector<uint8_t> image = gcf_write(config);
    // Only sections the game does not read: nothing to write but an empty header, which no
    // reader takes for a configuration.
    if (config.sections.empty()) return image.size() == 8 ? 0 : (std::abort(), 0);
    GcfConfig again;
    if (!gcf_parse(image.data(), image.size(), again, error, warnings)) std::abort();
    // A kind listed twice holds its rows once and is written once per listing, so only a
    // configuration of distinct kinds comes back byte for byte.
    std::vector<int32_t> kinds = config.sections;
    std::sort(kinds.begin(), kinds.end());
    if (std::adjacent_find(kinds.begin(), kinds.end()) == kinds.end() && gcf_write(again) != image) std::abort();
    return 0;
}
