// Encodes 16-bit samples into the sound processor's 16-byte ADPCM blocks (28 samples each), so
// tests can build samples whose decoded values are known within the codec's error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Encodes 28 samples into one block. history is {last decoded, the one before}, updated as the
// decoder will update it. filter and shift -1 let the encoder choose the best pair; flags go to
// byte 1.
void adpcm_encode_block(const int16_t* samples28, uint8_t* block16, int32_t history[2], int filter = -1,
                        int shift = -1, uint8_t flags = 0);

// Encodes count samples (the last block padded with zeros) from a zero history; flags are 0.
std::vector<uint8_t> adpcm_encode(const int16_t* samples, size_t count);
