// Sound memory beyond the console's 2 MiB: three windows (effects, music, cars) where banks
// larger than their console place go, each a first-fit list of reservations by owner.
#pragma once

#include <cstdint>

namespace kzqx_sound {

enum SoundWindow { kEffectsWindow = 0, kMusicWindow = 1, kCarsWindow = 2 };

// The start of size bytes (rounded up to 64, at least 64) in the window, or -1.
int64_t soundWindowReserve(int window, int32_t size, const void* owner);
void soundWindowRelease(int window, const void* owner);
void soundWindowsForget();

}  // namespace kzqx_sound
