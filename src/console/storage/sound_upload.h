// Stream bytes into main memory or into the emulated sound memory.
#pragma once

#include <cstdint>

// to_sound 0: size bytes of the stream into the main-memory buffer at address. Otherwise into
// sound memory at address, after the voices sounding there have stopped (at most 2 s).
void spu_upload(int slot, uintptr_t address, int32_t size, int to_sound);
