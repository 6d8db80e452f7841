// A menu test's recorded drawing: the graphics context as the menus start it (no world scale,
// nothing pushed), the game heap made anew as the game's memory, and the packet buffer the
// draws are recorded into lying in it, as the game's does.
#pragma once

#include <cstdint>

#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "../game_heap_memory.h"

constexpr uint32_t kMenuPacketBytes = 1 << 18;

// Returns the packet buffer (give it back with gameHeapFree).
inline uint8_t* menuPacketsInGameMemory() {
    rvgWorldScale(0, 1, 1, 1);
    rvgContext.attribTop = 0;
    rvgContextReset();
    gameHeapAsGameMemory();
    auto* packets = static_cast<uint8_t*>(gameHeapMemalign(64, kMenuPacketBytes));
    gfx_set_buffer(packets, kMenuPacketBytes);
    return packets;
}
