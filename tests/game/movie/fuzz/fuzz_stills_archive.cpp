// Fuzz target: the console's stills archive (stream\course.ipic) as the launcher turns it into
// PNG files. Each entry the archive's index gives lies inside it; each picture whose header is
// taken decodes, in picture order and in macroblock order, without writing past a destination of
// exactly its size, and says how many macroblocks it decoded.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/movie/mpeg/ipu_archive.h"
#include "engine/movie/mpeg/ipu_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // A copy of exactly the input's size, so that the sanitizer sees any read past it.
    const std::vector<uint8_t> archive(data, data + size);
    const int32_t count = ipua_count(archive.data(), archive.size());
    if (count < 0) std::abort();
    for (int32_t i = 0; i < count && i < 64; ++i) {
        ipua_entry_info entry;
        if (!ipua_entry(archive.data(), archive.size(), i, &entry)) continue;
        if (entry.offset >= archive.size() || entry.name[28] != 0) std::abort();
        const uint8_t* picture = archive.data() + entry.offset;
        const size_t length = archive.size() - entry.offset;
        ipu_picture_info header;
        if (!ipu_picture_header(picture, length, &header)) continue;
        if (header.width == 0 || header.height == 0 || header.width % 16 || header.height % 16) std::abort();
        const uint64_t macroblocks = uint64_t(header.width / 16) * (header.height / 16);
        if (macroblocks > 4096) continue;  // larger pictures only take longer
        for (bool macroblock_order : {false, true}) {
            std::vector<uint8_t> pixels(size_t(macroblocks) * 1024);
            ipu_result result;
            const bool decoded = ipu_decode(picture, int64_t(length), pixels.data(), 0, macroblock_order, 255, &result,
                                            pixels.size());
            if (result.macroblocks < 0 || uint64_t(result.macroblocks) > macroblocks) std::abort();
            if (!decoded && result.message[0] == 0) std::abort();
        }
    }
    return 0;
}
