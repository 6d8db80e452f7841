// Values of 1 to 64 bits packed most significant bit first over a byte buffer.
#pragma once

#include <cstdint>

class BitStreamBuffer {
public:
    explicit BitStreamBuffer(uint8_t* buffer);
    virtual ~BitStreamBuffer() = default;

    void rewind();
    uint64_t read(int bits);
    void write(uint64_t value, int bits);
    // Bytes the cursor has passed.
    uint32_t size() const;

private:
    uint8_t* start_;
    uint8_t* cursor_;
    uint8_t current_ = 0;
    // Reading: bits of the current byte not yet taken; writing: bits already filled.
    int32_t count_ = 0;
};
