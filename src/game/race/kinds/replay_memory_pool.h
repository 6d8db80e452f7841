// The memory of a single-car race's two control recordings, their frame buffers and the data
// logger's course map: one game-heap block carved once into the buffers, with a buffer of its own
// from the game heap for a course map too large for the pool's. The race object holds one pool;
// a second one lives for the whole program.
#pragma once

#include <cstdint>

#include "kernel/allocator.h"

class ReplayMemoryPool : public omkstd::Allocator {
public:
    // The block a single-car race carves the pool from.
    static constexpr uint32_t kBlockSize = 0x1F8000;
    // A control buffer: the race memory's per-car recording block.
    static constexpr uint32_t kControlSize = 0x20000;
    // A frame buffer: 40 records of 6912 bytes.
    static constexpr uint32_t kFrameRecords = 40, kFrameRecordSize = 6912;
    static constexpr uint32_t kFrameSize = kFrameRecords * kFrameRecordSize;
    static constexpr uint32_t kCourseMapSize = 0x20000;

    ReplayMemoryPool();
    ~ReplayMemoryPool() override;

    // Carves the block (size bytes): the two runs' control and frame buffers, the course map
    // buffer, then the rest. Pieces that do not fit stay null.
    void carve(void* block, uint32_t size);
    // Clears the third word of each frame record of both frame buffers.
    void resetFrames();
    // A buffer for the logger's course map file (path, size bytes): the pool's own up to its
    // size, else one of its own from the game heap; null (logged) when there is none.
    uint8_t* courseMapBuffer(const char* path, uint32_t size);

    uint8_t* controlBuffer0 = nullptr;
    uint8_t* frameBuffer0 = nullptr;
    uint8_t* controlBuffer1 = nullptr;
    uint8_t* frameBuffer1 = nullptr;
    // The race writes the course's count of key-1 road sections here (or the lap count when laps
    // count as sections); the data logger reads it.
    uint32_t spare = 0;
    uint8_t* courseMap = nullptr;
    uint8_t* rest = nullptr;
    uint32_t restSize = 0;
    uint8_t* poolCourseMap = nullptr;
    uint8_t* ownCourseMap = nullptr;
    uint32_t ownCourseMapSize = 0;
};
