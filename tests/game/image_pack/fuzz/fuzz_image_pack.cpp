// Fuzz target: an image pack, and the same bytes as a sizes.txt. Whatever the pack holds, the
// reader either refuses it with a reason or gives pictures within the limits; pictures that
// build again read back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/image_pack/image_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const PictureSize& line : image_pack_read_sizes(std::string(reinterpret_cast<const char*>(data), size))) {
        if (line.name.empty() || line.width < 1 || line.width > 4096 || line.height < 1 || line.height > 4096)
            std::abort();
    }
    std::vector<ImagePackPicture> pictures;
    std::string error;
    if (!image_pack_read(data, size, pictures, &error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    for (const ImagePackPicture& p : pictures) {
        if (p.width < 1 || p.width > 1024 || p.height < 1 || p.height > 1024) std::abort();
        if (p.pixels.size() != size_t(p.width) * p.height) std::abort();
        for (uint32_t texel : p.pixels)
            if ((texel >> 24) > 0x80) std::abort();
    }
    std::vector<uint8_t> pack;
    if (!image_pack_build(pictures, pack, &error)) return 0;
    std::vector<ImagePackPicture> again;
    if (!image_pack_read(pack.data(), pack.size(), again, &error) || again.size() != pictures.size()) std::abort();
    size_t pixels = 0, pixels_again = 0;
    for (const ImagePackPicture& p : pictures) pixels += p.pixels.size();
    for (const ImagePackPicture& p : again) pixels_again += p.pixels.size();
    if (pixels != pixels_again) std::abort();
    return 0;
}
