// Sound banks: the header into main memory, the samples into sound memory.
#pragma once

#include <cstdint>

// The buffer holding the bank's header: the caller's, a new block, or the caller's buffer
// untouched when the file is no bank or its header is damaged; null when no block could be had.
void* loadSoundBank(const char* path, uint32_t address, void* buffer, int32_t size);
