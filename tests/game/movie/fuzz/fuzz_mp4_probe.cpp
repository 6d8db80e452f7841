// Fuzz target of the MP4 probe: any bytes as a file. Whatever it says must be -1 or a duration,
// and it must read only inside the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/movie/mp4/mp4_probe.h"

namespace {

struct FuzzBytes {
    const uint8_t* data;
    size_t size;
};

bool fuzzRead(void* user, uint64_t offset, uint8_t* destination, size_t count) {
    const auto* b = static_cast<const FuzzBytes*>(user);
    if (offset > b->size || count > b->size - offset) return false;
    std::memcpy(destination, b->data + offset, count);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes bytes{data, size};
    const int64_t duration = mp4_probe_source(Mp4ByteSource{&bytes, fuzzRead, size});
    if (duration < -1) std::abort();
    return 0;
}
