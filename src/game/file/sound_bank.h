// Sound banks: the header into main memory, the samples into sound memory, and the record of a
// loaded bank.
#pragma once

#include <cstdint>

// The buffer holding the bank's header: the caller's, a new block, or the caller's buffer
// untouched when the file is no bank or its header is damaged; null when no block could be had.
void* loadSoundBankFile(const char* path, uint32_t address, void* buffer, int32_t size);

namespace kzqx_sound {

// A loaded bank. kind 0: placed at the current load pointer, its header in the shared header
// pool; any other kind has its own header buffer and its own sound address.
struct KZSOUNDINSTRUMENT {
    KZSOUNDINSTRUMENT() = default;
    KZSOUNDINSTRUMENT(const KZSOUNDINSTRUMENT&) = default;
    KZSOUNDINSTRUMENT& operator=(const KZSOUNDINSTRUMENT&) = default;
    virtual ~KZSOUNDINSTRUMENT() = default;
    // Called after each load.
    virtual void loaded() {}

    int32_t kind = 0;
    void* header = nullptr;
    int32_t header_size = 0;
    int32_t buffer_size = 0;
    uint32_t sound_address = 0;
    int32_t sample_size = 0;
    int32_t room = 0;  // bytes of sound memory set aside for the samples
};

}  // namespace kzqx_sound
