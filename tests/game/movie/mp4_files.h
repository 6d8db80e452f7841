// MP4 files for the tests that need only what the probe reads.
#pragma once

#include <cstdint>
#include <string>

// An MP4 that is only its movie header (timescale 1000). No decoder can play its pictures.
std::string mp4_header_only(uint32_t milliseconds);
