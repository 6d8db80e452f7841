// MP4 files for the tests that need only what the probe reads.
#pragma once

#include <cstdint>
#include <string>

// An MP4 that is only its movie header (timescale 1000). No decoder can play its pictures.
std::string mp4_header_only(uint32_t milliseconds);
// The same as a fragmented MP4 (FFmpeg's empty_moov): the movie header says 0, one fragment
// holds one sample of the length.
std::string mp4_fragmented(uint32_t milliseconds);
