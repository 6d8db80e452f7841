// Fuzz target: a camera-track set as a disc image or a mod could ship it. Relocation must refuse
// it or accept it; what is accepted must then answer every search and curve without reading
// outside the set, and a second relocation must change nothing.
#include <cstdint>
#include <cstring>
#include <memory>

#include "game/camera/tracks/camera_track.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    // The race loads the track files into 64-byte aligned blocks.
    std::unique_ptr<uint64_t[]> storage(new uint64_t[size / 8 + 1]());
    std::memcpy(storage.get(), data, size);
    CameraTrackSet set{reinterpret_cast<uint8_t*>(storage.get()), uint32_t(size)};
    if (!CameraTrack::relocate(set, "fuzz")) return 0;
    std::unique_ptr<uint8_t[]> once(new uint8_t[size + 1]);
    std::memcpy(once.get(), set.data, size);
    if (!CameraTrack::relocate(set, "fuzz") || std::memcmp(once.get(), set.data, size) != 0) __builtin_trap();

    const CameraTrackRecord* found[CameraTrack::kCourseCapacity];
    const float positions[] = {-5, 0, 1, 99.5f, 400, 1234, 3000, 1e6f, 1e30f, -1e30f, __builtin_nanf("")};
    float sum = 0;
    int step = -1;
    for (float x : positions) {
        int n = CameraTrack::camerasAt(set, found, CameraTrack::kCourseCapacity, x);
        for (int i = 0; i < n; ++i) {
            float t = CameraTrack::trackParameter(*found[i], x);
            for (int c = 0; c < 13; ++c) sum += curveValue(CameraTrack::curve(set, *found[i], c), t);
        }
        CameraTrack::coverSearchAt(set, x, x > 100);
        int lap = 0;
        CameraTrack::searchAheadAt(set, 1000, step++ % 4, x, lap);
        CameraTrack::zonesCover(set, x, x + 500, 0xffffffffu);
    }
    sum += CameraTrack::period(set) + float(CameraTrack::steps(set));
    // Keeps the curve reads from being optimised away.
    asm volatile("" : : "g"(sum) : "memory");
    return 0;
}
