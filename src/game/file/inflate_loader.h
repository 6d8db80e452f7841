// The game's gzip decoder reading its input from a stream slot a chunk at a time.
#pragma once

#include "base/data/inflate_base.h"

namespace GZIP {

class InflateLoader : public InflateBase {
public:
    // Reads one chunk into the input buffer (the caller's, 4-byte aligned, a whole chunk long),
    // then decodes the whole member, reading more chunks as needed; the input ends where the
    // stream does.
    InflateLoader(int slot, void* output, size_t outputSize, void* inputBuffer, uint32_t chunk);

protected:
    void refill() override;

private:
    int slot_;
    uint8_t* buffer_;
    uint32_t chunk_;
};

}  // namespace GZIP
