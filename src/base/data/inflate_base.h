// The game's own gzip decoder: DEFLATE data with the gzip member header in front, decoded
// into one contiguous output block that is also the history (no separate window), and the
// gzip CRC-32.
#pragma once

#include <cstddef>
#include <cstdint>

namespace GZIP {

enum InflateError : int32_t {
    kInflateOk = 0,
    kInflateOutputFull = 1,     // the output end was reached; the rest is cut
    kInflateTablesTooBig = 2,   // the code tables did not fit the arena
    kInflateDistanceTooFar = 3, // a distance reached before the output start
    kInflateDamaged = 4,        // the input ended early or holds what no encoder writes
};

// One decoding table entry: a symbol with its code length, or the link to a sub-table.
struct InflateCode {
    uint8_t op;    // 0 symbol, 0x40 | bits a sub-table link, 0xFF no such code
    uint8_t bits;  // bits this entry takes
    uint16_t value;
};
static_assert(sizeof(InflateCode) == 4);

struct InflateState {
    static constexpr uint32_t kArenaBytes = 32768;
    InflateCode arena[kArenaBytes / sizeof(InflateCode)];
    uint32_t arenaFill = 0;  // entries used

    uint64_t reservoir = 0;
    int32_t reservoirBits = 0;
    const uint8_t* inputCursor = nullptr;
    const uint8_t* inputEnd = nullptr;

    const InflateCode* lengthTable = nullptr;
    const InflateCode* distanceTable = nullptr;
    int32_t lengthBits = 0;
    int32_t distanceBits = 0;

    uint8_t* outputStart = nullptr;
    uint8_t* outputCursor = nullptr;
    uint8_t* outputEnd = nullptr;  // null: no end

    int32_t error = kInflateOk;
};

constexpr size_t kNoOutputEnd = ~size_t(0);

class InflateBase : public InflateState {
public:
    // Decodes the whole member in [input, input + inputSize) at once; the input is never read
    // past its end.
    InflateBase(void* output, const void* input, size_t inputSize, size_t outputSize = kNoOutputEnd);
    virtual ~InflateBase() = default;
    InflateBase(const InflateBase&) = delete;
    InflateBase& operator=(const InflateBase&) = delete;

    // Bytes written to the output.
    size_t produced() const { return size_t(outputCursor - outputStart); }
    // After a whole member decoded: its trailer (CRC-32 and ISIZE), read from the byte after the
    // last block. False when the input ends first.
    bool readTrailer(uint32_t* crc, uint32_t* size);

protected:
    explicit InflateBase(void* output, size_t outputSize);
    // More input: sets the input cursor and end; leaves them equal when there is no more.
    virtual void refill() {}
    void run();

private:
    bool moreInput();
    bool need(int bits);
    uint32_t take(int bits);
    bool skipHeader();
    bool takeByte(uint8_t* byte);
    const InflateCode* build(const uint8_t* lengths, int count, int rootBits, int kind);
    bool decodeSymbol(const InflateCode* table, int rootBits, uint32_t* symbol);
    bool storedBlock();
    bool fixedTables();
    bool dynamicTables();
    bool fastCodes();
    bool codes();
};

uint32_t crc32(const void* data, size_t length);

// The member's ISIZE (its last four bytes) when it is longer than 17 bytes, else 0.
uint32_t gzipStoredSize(const void* data, size_t length);

}  // namespace GZIP
