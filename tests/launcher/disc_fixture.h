// Small helpers for tests that write images and volumes to a temporary folder.
#pragma once

#include <cstdint>
#include <string>

#include "base/text/util.h"
#include "disc_builder/iso_builder.h"
#include "files/disc/iso9660.h"
#include "support/log_capture.h"

// Writes the bytes to a new file in a fresh temporary folder and gives its path.
std::string write_temp_file(const char* tag, const std::string& name, const std::string& bytes);

// Bytes with a recognisable pattern (every position differs from its neighbours).
std::string pattern_bytes(size_t size, uint32_t seed);

// The offset of the first directory record named `recorded` (as written, e.g. "A.TXT;1").
size_t record_offset(const std::string& image, const std::string& recorded);

inline std::wstring wide_path(const std::string& path) { return utf8_to_wide(path); }
