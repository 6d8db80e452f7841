/*
 * Splits one block into the replay buffers in a fixed order, and later switches courseMap between
 * the carved piece and a larger buffer from the game heap. That heap buffer belongs to the pool
 * and is the one thing the destructor body frees.
 */
#include "game/race/kinds/replay_memory_pool.h"

#include <cstring>

#include "base/stdlib/game_printf.h"
#include "kernel/game_heap.h"

namespace {

// The allocator's block header in front of each piece.
constexpr uint32_t kPieceHeader = 16;

}  // namespace

ReplayMemoryPool::ReplayMemoryPool() : omkstd::Allocator(0) {}

ReplayMemoryPool::~ReplayMemoryPool() {
    if (ownCourseMap) gameHeapFree(ownCourseMap);
}

void ReplayMemoryPool::carve(void* block, uint32_t size) {
    attachBlock(block, size);
    auto take = [this](uint32_t bytes, uint32_t alignment) { return static_cast<uint8_t*>(alloc(bytes, alignment)); };
    controlBuffer0 = take(kControlSize, 16);
    frameBuffer0 = take(kFrameSize, 16);
    controlBuffer1 = take(kControlSize, 16);
    frameBuffer1 = take(kFrameSize, 16);
    courseMap = take(kCourseMapSize, 64);
    // The piece's header comes off the largest free size: 1000 free bytes leave 984 for the rest,
    // and 16 or fewer leave none.
    const uint32_t largest = largestFree();
    restSize = largest > kPieceHeader ? largest - kPieceHeader : 0;
    rest = restSize ? take(restSize, 16) : nullptr;
    if (!rest) restSize = 0;
}

void ReplayMemoryPool::resetFrames() {
    for (uint8_t* frames : {frameBuffer0, frameBuffer1}) {
        if (!frames) continue;
        for (uint32_t i = 0; i < kFrameRecords; ++i) std::memset(frames + i * kFrameRecordSize + 8, 0, 4);
    }
}

uint8_t* ReplayMemoryPool::courseMapBuffer(const char* path, uint32_t size) {
    // Kept from the first call on, since courseMap may later point at the heap buffer.
    if (!poolCourseMap) poolCourseMap = courseMap;
    uint8_t* use = poolCourseMap;
    if (size > kCourseMapSize) {
        // The heap buffer only grows: one of 200000 bytes also serves a later map of 150000.
        // courseMap leaves it before the free, so a failed allocation does not leave a dangling
        // pointer.
        if (ownCourseMapSize < size) {
            courseMap = poolCourseMap;
            if (ownCourseMap) gameHeapFree(ownCourseMap);
            ownCourseMap = static_cast<uint8_t*>(gameHeapMemalign(64, size));
            ownCourseMapSize = ownCourseMap ? size : 0;
        }
        if (!ownCourseMap) {
            gamePrintf("PC: logger course map %s: %u bytes, no memory\n", path, size);
            return nullptr;
        }
        gamePrintf("PC: logger course map %s: %u bytes, a buffer of its own (the pool's 0x%x)\n", path, size, kCourseMapSize);
        use = ownCourseMap;
    }
    courseMap = use;
    return use;
}
