// The table directory of a TrueType or OpenType font file (or the first font of a collection),
// checked before the file is handed to the system's font reader: a file whose directory, tables
// or em do not hold together is refused, never half-read.
#pragma once

#include <cstdint>

// Null when the bytes hold a font file whose tables lie within it, else why not.
const char* sfnt_check(const uint8_t* bytes, uint64_t size);
