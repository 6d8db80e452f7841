#include "game/file/inflate_loader.h"

#include "console/storage/cd_stream.h"

namespace GZIP {

InflateLoader::InflateLoader(int slot, void* output, size_t outputSize, void* inputBuffer, uint32_t chunk)
    : InflateBase(output, outputSize), slot_(slot), buffer_(static_cast<uint8_t*>(inputBuffer)), chunk_(chunk) {
    refill();
    run();
}

void InflateLoader::refill() {
    // The stream pads with zeros past its end; only the bytes it obtained are input.
    int got = cd_stream_read(slot_, buffer_, int32_t(chunk_));
    inputCursor = buffer_;
    inputEnd = buffer_ + (got > 0 ? got : 0);
}

}  // namespace GZIP
