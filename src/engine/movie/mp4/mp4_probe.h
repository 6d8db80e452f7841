// The quick look at an MP4 that tells whether it is one and how long it lasts, without Media
// Foundation: the "moov" box at the top level, the "mvhd" box inside it, its timescale and
// duration. A fragmented MP4 (FFmpeg's empty_moov, DASH, Smooth Streaming) leaves the movie
// header's duration at 0; its length then comes from "mvex/mehd" or from the fragments.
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

// Why a file was refused, for the log.
enum class Mp4ProbeFault : uint8_t {
    none,
    no_file,         // it does not open
    no_moov,         // no "moov" box at the top level
    no_mvhd,         // no "mvhd" box in the "moov"
    bad_mvhd,        // the movie header is cut short or of an unknown version
    no_timescale,    // the movie header's timescale is 0
    no_duration,     // the movie header gives no duration and there are no fragments to give one
    bad_fragment,    // a box of the fragments (or of the tracks they name) is damaged
    empty_fragments, // the fragments hold no time
    too_long,        // the duration does not fit 64 bits of 100 ns units
};

struct Mp4ProbeResult {
    int64_t duration = -1;  // 100 ns units; -1 when refused
    Mp4ProbeFault fault = Mp4ProbeFault::none;
};

// The log's words for a fault ("no 'moov' box", ...).
const char* mp4_probe_fault_text(Mp4ProbeFault fault);

Mp4ProbeResult mp4_probe_source_checked(const Mp4ByteSource& source);
// The same for a file (shared for reading).
Mp4ProbeResult mp4_probe_checked(const std::wstring& path);

// The duration in 100 ns units of a file (shared for reading), or -1 when it does not open or is
// not an MP4 with a usable duration.
int64_t mp4_probe(const std::wstring& path);
