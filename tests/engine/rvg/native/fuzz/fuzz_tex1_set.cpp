// Fuzz target: a Tex1 set from a disc image or a mod, parsed where it lies in its buffer, and the
// same bytes parsed as a set relocated in the game's memory (its offsets addresses counted from
// its self offset). Whatever they hold, each parse either refuses them with a reason or gives
// tables that lie inside the buffer, and uploading and decoding every texture named stays inside
// the memory model.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/gs/rvg_tex1_set.h"

namespace {

void fuzz_tex1_check(const std::vector<uint8_t>& buffer, const Tex1Set& set) {
    const uint8_t* end = buffer.data() + buffer.size();
    for (const auto& u : set.uploads) {
        if (u.data && (u.data < buffer.data() || u.size > size_t(end - u.data))) std::abort();
    }
    GsMemory memory;
    tex1_upload(set, &memory);
    const GsTexaWide texa{0x80, 1, 0x40};
    GsTexelBlock out;
    for (uint32_t i = 0; i < set.textures.size() && i < 4; ++i) {
        for (uint32_t level = 0; level < 2; ++level) {
            if (tex1_decode_image(set, memory, i, level, texa, &out, level == 0) &&
                out.texels.size() != size_t(out.width) * out.height) {
                std::abort();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // An exact copy, so that the sanitizer sees any read past the buffer.
    std::vector<uint8_t> buffer(data, data + size);
    Tex1Set set;
    const char* error = nullptr;
    if (tex1_parse_at(buffer.data(), uint32_t(buffer.size()), 0, &set, &error)) {
        fuzz_tex1_check(buffer, set);
    } else if (!error) {
        std::abort();
    }
    error = nullptr;
    if (tex1_parse(buffer.data(), uint32_t(buffer.size()), &set, &error)) {
        fuzz_tex1_check(buffer, set);
    } else if (!error) {
        std::abort();
    }
    return 0;
}
