/*
 * Picks the size and place of one large block and remembers it for later calls. The first call of
 * game_heap reads the wish from the environment and runs the reservation; later calls return the
 * stored base and size. The system's commit and release come in as function pointers, so the rules
 * do not depend on the platform.
 */
#include "base/memory/game_heap_block.h"

#include <cstdlib>
#include <initializer_list>

#include "base/log/log.h"

namespace {
void* g_base = nullptr;
uint32_t g_block_size = 0;

void* tryCommit(const HeapCommit& os, uint32_t mb, bool low) {
    uint32_t bytes = mb * 1048576u;
    void* base = os.commit(bytes);
    // The block may end exactly at 2 GB; one reaching further is given back before the next size
    // is tried.
    if (base && low && reinterpret_cast<uintptr_t>(base) + bytes > 2147483648u) {
        os.release(base, bytes);
        return nullptr;
    }
    return base;
}
}  // namespace

void* game_heap_reserve(const char* asked_mb, const HeapCommit& os, uint32_t* size) {
    uint32_t asked = 0;
    if (asked_mb) {
        long long v = std::strtoll(asked_mb, nullptr, 10);
        // Text without a number reads as 0 and becomes 128; 4096 becomes 2048, whose 2^31 bytes
        // still fit 32 bits.
        asked = v < 128 ? 128 : v > 2048 ? 2048 : uint32_t(v);
    }
    static const uint32_t kFallbacks[] = {768, 512, 384, 256, 128};
    // All sizes are tried low first, so 128 MB below the line wins over 768 MB above it.
    for (bool low : {true, false}) {
        if (asked) {
            if (void* base = tryCommit(os, asked, low)) {
                log_printf("heap: %u MB at %p%s", asked, base, " (KZ8PC_HEAP_MB)");
                *size = asked * 1048576u;
                return base;
            }
        }
        for (uint32_t mb : kFallbacks) {
            if (void* base = tryCommit(os, mb, low)) {
                log_printf("heap: %u MB at %p%s", mb, base, asked ? " (KZ8PC_HEAP_MB's size could not be had)" : "");
                *size = mb * 1048576u;
                return base;
            }
        }
    }
    fatal_error("could not reserve the game heap (%u MB)", 128u);
}

void* game_heap(uint32_t* size) {
    if (!g_base) g_base = game_heap_reserve(std::getenv("KZ8PC_HEAP_MB"), game_heap_os(), &g_block_size);
    if (size) *size = g_block_size;
    return g_base;
}
