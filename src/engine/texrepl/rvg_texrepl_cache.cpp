/*
 * Builds the name and the 56-byte header of a converted texture's disk file and turns such a file
 * back into a texture. Header writer and accepting check share one fixed layout through cache_put
 * and cache_get, so an offset changed in one must change in the other. Both take the data size
 * from texrepl_data_size, which ties the files to that function's level layout.
 */
#include "engine/texrepl/rvg_texrepl_cache.h"

#include <cstdio>
#include <cstring>

using namespace texrepl_hash;

namespace {

const char kCacheMagic[8] = {'K', 'Z', '8', 'T', 'E', 'X', 'C', 2};

// Lowest byte first whatever the processor's own order, so 0x1234 becomes 34 12 00 00; cache_get
// is the inverse.
void cache_put(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint32_t cache_get(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

std::u16string texrepl_cache_file_name(TextureKey key, const char16_t* path, size_t length, uint64_t size,
                                       uint64_t write_time, bool compress) {
    uint32_t s = P1, t = P2;
    for (size_t i = 0; i < length; ++i) {
        char16_t c = path[i];
        // Only ASCII capitals are folded, so paths that differ just in the case of such letters
        // share one name.
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
        t = rotl(t ^ c, 5) * P3;
        s = rotl(s + c * P2, 13) * P1;
    }
    // The compression setting enters here alone; the header does not hold it, so a switch of the
    // setting shows only in the name.
    const uint32_t w1 = fmix(uint32_t(write_time >> 32) ^ (compress ? 0x5Cu : 0u) ^ uint32_t(size) ^ s);
    const uint32_t w2 = fmix(uint32_t(size >> 32) ^ uint32_t(write_time) ^ t);
    char key_text[17], name[64];
    texrepl_key_text(uint32_t(key), uint32_t(key >> 32), key_text);
    std::snprintf(name, sizeof name, "%s_%08X%08X.kz8tex", key_text, static_cast<unsigned>(w1),
                  static_cast<unsigned>(w2));
    return std::u16string(name, name + std::strlen(name));
}

void texrepl_cache_header(const ReplacementTexture& x, uint64_t size, uint64_t write_time,
                          uint8_t out[kPreCacheHeaderBytes]) {
    // Bytes 30, 31 and 52 to 55 belong to no field; clearing keeps old buffer contents out of
    // them.
    std::memset(out, 0, kPreCacheHeaderBytes);
    std::memcpy(out, kCacheMagic, 8);
    cache_put(out + 8, x.format);
    cache_put(out + 12, x.width);
    cache_put(out + 16, x.height);
    cache_put(out + 20, x.levels);
    cache_put(out + 24, x.meanColour);
    out[28] = x.alphaMin;
    out[29] = x.alphaMax;
    cache_put(out + 32, uint32_t(size));
    cache_put(out + 36, uint32_t(size >> 32));
    cache_put(out + 40, uint32_t(write_time));
    cache_put(out + 44, uint32_t(write_time >> 32));
    cache_put(out + 48, uint32_t(texrepl_data_size(x.format, x.width, x.height, x.levels)));
}

bool texrepl_cache_accept(std::vector<uint8_t>* file, uint64_t size, uint64_t write_time, ReplacementTexture* texture) {
    const std::vector<uint8_t>& f = *file;
    if (f.size() < kPreCacheHeaderBytes || std::memcmp(f.data(), kCacheMagic, 8) != 0) return false;
    const uint8_t* h = f.data();
    if (cache_get(h + 32) != uint32_t(size) || cache_get(h + 36) != uint32_t(size >> 32) || cache_get(h + 40) != uint32_t(write_time) ||
        cache_get(h + 44) != uint32_t(write_time >> 32)) {
        return false;
    }
    const uint32_t format = cache_get(h + 8), width = cache_get(h + 12), height = cache_get(h + 16), levels = cache_get(h + 20);
    // Must come before the size is summed: it bounds the loop over levels and keeps the total
    // within the 32 bits stored at 48.
    if (width < 1 || width > 8192 || height < 1 || height > 8192 || levels < 1 || levels > 15) return false;
    if (format != kDxgiRgba8 && format != kDxgiBc1 && format != kDxgiBc3) return false;
    const uint64_t data = texrepl_data_size(format, width, height, levels);
    if (data != cache_get(h + 48) || f.size() != kPreCacheHeaderBytes + data) return false;
    texture->format = format;
    texture->width = width;
    texture->height = height;
    texture->levels = levels;
    texture->meanColour = cache_get(h + 24);
    texture->alphaMin = h[28];
    texture->alphaMax = h[29];
    texture->dataOffset = kPreCacheHeaderBytes;
    // The buffer changes hands whole, header included, hence the data offset of 56.
    texture->data = std::move(*file);
    file->clear();
    return true;
}
