// The game heap's block: committed whole, read-write.
#include <windows.h>

#include "base/memory/game_heap_block.h"

namespace {
void* commit(uint32_t bytes) { return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); }
void release(void* base, uint32_t) { VirtualFree(base, 0, MEM_RELEASE); }
}  // namespace

HeapCommit game_heap_os() { return HeapCommit{commit, release}; }
