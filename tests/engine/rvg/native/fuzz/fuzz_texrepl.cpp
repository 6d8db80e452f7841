// Fuzz target: a replacement DDS file and a pre-cache file from the user's folders. Whatever they
// hold, the DDS reader refuses them with a reason, unpacks exactly width x height pixels, or uses
// them as stored with every level inside the file; the pre-cache reader accepts only a file whose
// levels fill it exactly. A texture taken either way can be converted again.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/texrepl/rvg_texrepl_cache.h"
#include "engine/texrepl/rvg_texrepl_convert.h"
#include "engine/texrepl/rvg_texrepl_dds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    ReplacementTexture texture;
    RgbaImage image;
    const char* reason = nullptr;
    const int parsed = texrepl_dds_parse(&file, &texture, &image, &reason);
    if (parsed == kDdsRefused && !reason) std::abort();
    if (parsed == kDdsUnpacked) {
        if (image.pixels.size() != size_t(image.width) * image.height * 4 || image.width > 8192 || image.height > 8192)
            std::abort();
        // Small pictures are converted whole, compressed.
        if (size_t(image.width) * image.height <= 4096) {
            ReplacementTexture converted;
            texrepl_convert(image, true, &converted);
            if (converted.data.size() !=
                texrepl_data_size(converted.format, converted.width, converted.height, converted.levels))
                std::abort();
        }
    }
    if (parsed == kDdsAsStored) {
        const uint64_t levels = texrepl_data_size(texture.format, texture.width, texture.height, texture.levels);
        if (texture.dataOffset + levels > texture.data.size()) std::abort();
    }

    std::vector<uint8_t> cached(data, data + size);
    uint64_t source_size = 0, source_time = 0;
    if (size >= 48) {
        for (int i = 0; i < 8; ++i) source_size |= uint64_t(data[32 + i]) << (8 * i);
        for (int i = 0; i < 8; ++i) source_time |= uint64_t(data[40 + i]) << (8 * i);
    }
    ReplacementTexture back;
    if (texrepl_cache_accept(&cached, source_size, source_time, &back)) {
        if (back.dataOffset + texrepl_data_size(back.format, back.width, back.height, back.levels) != back.data.size())
            std::abort();
    }
    return 0;
}
