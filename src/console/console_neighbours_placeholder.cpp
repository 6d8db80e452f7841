// Stand-ins until the sound diagnostics and the movie player exist: no diagnostics, and no
// movie stream (opens fail, reads give nothing).
#include "console/console_neighbours.h"

namespace spu2 {
int log_level() { return 0; }
}  // namespace spu2

int movie_stream_open(int, uint32_t, uint32_t, const char*) { return -1; }
int movie_stream_read(void*, int32_t) { return 0; }
void movie_stream_close() {}
void movie_sound_sync(int64_t) {}
