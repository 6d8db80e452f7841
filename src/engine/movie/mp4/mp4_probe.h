// The quick look at an MP4 that tells whether it is one and how long it lasts, without Media
// Foundation: the "moov" box at the top level, the "mvhd" box inside it, its timescale and
// duration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Reads count bytes at offset; false when they are not all there.
struct Mp4ByteSource {
    void* user = nullptr;
    bool (*read)(void* user, uint64_t offset, uint8_t* destination, size_t count) = nullptr;
    uint64_t size = 0;
};

// The duration in 100 ns units, or -1 when the bytes are not an MP4 with a usable movie header.
int64_t mp4_probe_source(const Mp4ByteSource& source);
// The same for a file (shared for reading); -1 when it does not open.
int64_t mp4_probe(const std::wstring& path);
