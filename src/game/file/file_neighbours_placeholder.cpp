// Stand-ins until the sound bank area exists: bank holders that are their own sound-memory
// address.
#include "game/file/file_neighbours.h"

#include <cstdint>

uint32_t soundBankAddress(void* holder) { return uint32_t(reinterpret_cast<uintptr_t>(holder)); }
