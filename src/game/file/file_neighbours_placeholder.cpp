// Stand-ins until the image packs and the sound bank area exist: no packs, and bank holders
// that are their own sound-memory address.
#include "game/file/file_neighbours.h"

#include <cstdint>


void* image_pack_load(const char*, uint32_t* size) {
    if (size) *size = 0;
    return nullptr;
}

uint32_t soundBankAddress(void* holder) { return uint32_t(reinterpret_cast<uintptr_t>(holder)); }
