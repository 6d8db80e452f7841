#include "game/menu/framework/menu_resident.h"

#include "game/gl/screen_buffers.h"
#include "game/gl/vram.h"

namespace kzqx_menu {

int32_t makeResident(const void* set) {
    if (!set) return -1;
    // The pages' sets all name the start of graphics memory as their place: the allocator gives
    // each one of its own and moves the set's records there.
    return vramAllocator().makeResident(const_cast<void*>(set));
}

void forgetResident(const void* block, uint32_t size) { vramAllocator().forget(block, size); }

}  // namespace kzqx_menu
