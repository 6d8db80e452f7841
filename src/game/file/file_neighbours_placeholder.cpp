// Stand-ins until the image packs, the texture sets of the graphics library and the sound
// bank area exist: no packs, images left as loaded, no upload names, and bank holders that are
// their own sound-memory address.
#include "game/file/file_neighbours.h"

#include <cstdint>

#include "platform/kernel.h"

void* image_pack_load(const char*, uint32_t* size) {
    if (size) *size = 0;
    return nullptr;
}

void texture_set_relocate(void*) {}

int64_t rvgFieldWait(int n) {
    if (n <= 0) return n == 0 ? int64_t(vblank_tick_count()) : 1;
    kernel_delay_thread(int32_t(n * vblank_period() * 1e6 + 0.5));
    return n;
}

uint32_t soundBankAddress(void* holder) { return uint32_t(reinterpret_cast<uintptr_t>(holder)); }

void spu_name_upload(uint32_t, uint32_t, const char*) {}
