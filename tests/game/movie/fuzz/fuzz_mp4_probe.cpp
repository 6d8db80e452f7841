// Fuzz target of the MP4 probe: any bytes as a file. Whatever it says must be -1 with a fault or
// a duration without one, and it must read only inside the bytes.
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
    const Mp4ProbeResult r = mp4_probe_source_checked(Mp4ByteSource{&bytes, fuzzRead, size});
    // A duration exactly when no fault is named.
    if (r.duration < -1 || (r.duration >= 0) != (r.fault == Mp4ProbeFault::none)) std::abort();
    return 0;
}
