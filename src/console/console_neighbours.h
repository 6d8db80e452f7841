// What the storage services call in the sound processor and the movie player beyond what those
// areas have built so far; console_neighbours_placeholder.cpp stands in until they do.
#pragma once

#include <cstdint>

namespace spu2 {
// The sound processor's diagnostic log level (upload waits are logged above 0).
int log_level();
}  // namespace spu2

// The movie player's stream.
int movie_stream_open(int mode, uint32_t start, uint32_t size, const char* path);
int movie_stream_read(void* buffer, int32_t count);
void movie_stream_close();
void movie_sound_sync(int64_t position);
