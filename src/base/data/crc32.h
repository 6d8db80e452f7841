// CRC-32 as gzip and zlib define it (reflected polynomial 0xEDB88320, register complemented
// before and after). One kernel for the game and the disc reader: eight-table slicing in
// portable code, and folding by carry-less multiply where the processor has it.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues `crc` (0 to start) over the bytes.
uint32_t gzip_crc32(uint32_t crc, const void* data, size_t length);

namespace crc32_forms {
// The portable form, eight bytes a step.
uint32_t sliced(uint32_t crc, const void* data, size_t length);
// Folding by carry-less multiply; the portable form where the processor lacks it.
uint32_t folded(uint32_t crc, const void* data, size_t length);
bool folding_available();
}  // namespace crc32_forms
