// The movie player's stream calls as the console's library passed them on.
#pragma once

#include <cstdint>

constexpr int64_t movie_no_position = INT64_MAX;

int movie_call_open(int mode, uint32_t start, uint32_t size, const char* path);
// A reader polling an empty stream gives the other game threads the processor for 4 ms.
int movie_call_read(void* buffer, int32_t count);
void movie_call_close();
void movie_call_sound(int unused1, int unused2, int64_t position);

// The movie stream's block count, block size and total size: powers of two.
void movie_stream_sizes(uint32_t a, uint32_t b);
uint32_t movie_stream_block_count();
uint32_t movie_stream_block_size();
uint32_t movie_stream_total();
