// Replays and ghosts store each player's controls, frame by frame, and re-run the race from them.
// A Recorder codes one input's RaceControls per frame into a bit stream over a memory block and
// decodes it back; a Manager places its recorder in a block, keeps the per-lap entries of a ghost
// recording and writes and reads the recorded controls inside a saved replay or ghost.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/control/race_controls.h"

namespace AutomobileControlRecord {

// A recorded block: u32 frame count, u32 byte size (8 + the stream's bytes), then the stream.
constexpr uint32_t kBlockHead = 8;
// A ghost's lap entry: the car's state at the lap's start, then a recorded block.
constexpr uint32_t kLapEntrySize = 0x8000;
constexpr uint32_t kLapSnapshotSize = 6912;
constexpr uint32_t kLapBlockCapacity = 25848;
constexpr int kLapEntries = 4;
static_assert(kLapSnapshotSize + kBlockHead + kLapBlockCapacity == kLapEntrySize);
// The largest magnitude the value code holds.
constexpr int32_t kLargestDelta = 43689;

// The stream's codes, most significant bit first over a bounded buffer.
class BitCursor {
public:
    BitCursor() = default;
    BitCursor(uint8_t* bytes, uint32_t size) : bytes_(bytes), limitBits_(uint64_t(size) * 8) {}
    void rewind() { position_ = 0, failed_ = false; }
    void write(uint32_t value, int bits);
    uint32_t read(int bits);
    // Count code: n one bits, a zero, then v - 2^n in n bits (0 is written as 1).
    void writeGamma(uint32_t value);
    uint32_t readGamma();
    // Value code: a 3-bit class, a sign bit and the magnitude less the class's offset.
    void writeDelta(int32_t value);
    int32_t readDelta();
    uint32_t wholeBytes() const { return uint32_t(position_ / 8); }
    uint32_t usedBytes() const { return uint32_t((position_ + 7) / 8); }
    // A read or write past the end (or a code no writer makes) was refused.
    bool failed() const { return failed_; }

private:
    uint8_t* bytes_ = nullptr;
    uint64_t limitBits_ = 0;
    uint64_t position_ = 0;
    bool failed_ = false;
};

class Recorder {
public:
    Recorder() = default;
    virtual ~Recorder() = default;

    void attach(uint8_t* block, uint32_t capacity);
    void reset();
    void record(const RaceControls& controls);
    void nextFrame(RaceControls& out);
    // Ends a recording; the block's byte size (0 when nothing was written).
    uint32_t finish();
    void skip(int frames, bool keepPosition);

    BitCursor stream;
    int32_t prevSteer = 0;
    RaceControls ref{};
    uint32_t ended = 1;
    uint32_t written = 0;
    uint32_t frames = 0;
    uint32_t run = 0;
    uint8_t* block = nullptr;
    int32_t capacity = 0;

private:
    void predictSteer();
};

enum Mode : uint32_t { kWholeBlock = 0, kGhostLaps = 1, kOneLap = 2 };

class Manager {
public:
    Manager() = default;
    virtual ~Manager() = default;

    // Mode 0: one recorder over the block (blockSize bytes); modes 1 and 2: lap entries from it
    // (room for four, or one).
    void attachBlock(uint8_t* block, uint32_t blockSize);
    void selectEntry(int index);
    void nextLap();
    void restart();
    uint8_t* snapshot() const { return mode != kWholeBlock ? entry : nullptr; }
    void copyFrom(const Manager& other);

    uint32_t savedSize() const;
    // Writes the saved form at the cursor; the cursor after it.
    uint8_t* save(uint8_t* cursor) const;
    // Reads a saved form of at most size bytes; the cursor after it, or null (logged) when the
    // data is damaged or does not fit this manager's blocks, which are then left empty.
    const uint8_t* load(const uint8_t* data, size_t size, bool multi);

    uint32_t hold = 0;
    uint32_t mode = kWholeBlock;
    Recorder recorder;
    uint8_t* base = nullptr;
    uint8_t* entry = nullptr;
    int32_t current = 0;
    int32_t entries = 0;
    uint32_t blockSize = 0;
};

}  // namespace AutomobileControlRecord
