/*
 * Hands the movie player's calls on to the stream code, adding a short sleep after an empty read
 * and a fixed start time of zero for the sync.
 */
#include "game/movie/movie_calls.h"

#include "game/movie/movie_stream.h"
#include "kernel/kernel.h"

namespace {
uint32_t g_sizes[3];
}

int movie_call_open(int mode, uint32_t start, uint32_t size, const char* path) {
    return movie_stream_open(mode, start, size, path);
}

int movie_call_read(void* buffer, int32_t count) {
    int got = movie_stream_read(buffer, count);
    if (got <= 0) kernel_delay_thread(4000);
    return got;
}

void movie_call_close() { movie_stream_close(); }

void movie_call_sound(int, int, int64_t position) { movie_sound_sync(0, position); }

void movie_stream_sizes(uint32_t a, uint32_t b) {
    // The remainder keeps the shift below 32; 5 and 14 give 32, 16384 and 524288.
    g_sizes[0] = 1u << (a % 32);
    g_sizes[1] = 1u << (b % 32);
    g_sizes[2] = 1u << ((a + b) % 32);
}

uint32_t movie_stream_block_count() { return g_sizes[0]; }
uint32_t movie_stream_block_size() { return g_sizes[1]; }
uint32_t movie_stream_total() { return g_sizes[2]; }
