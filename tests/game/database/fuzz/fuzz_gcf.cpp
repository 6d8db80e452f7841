// Fuzz target: a product configuration file. Whatever it holds, the reader either refuses it or
// gives rows that the writer lays out canonically and that read back to the same image.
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
    GcfConfig again;
    if (!gcf_parse(image.data(), image.size(), again, error, warnings)) std::abort();
    if (gcf_write(again) != image) std::abort();
    return 0;
}
