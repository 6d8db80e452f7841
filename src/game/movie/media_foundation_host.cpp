// Without Windows there is no Media Foundation: nothing opens, and the callers go on without it.
#include "game/movie/mp4_audio.h"

bool media_foundation_thread_ready() {
    return false;
}

bool mp4_open_audio(Mp4AudioReader*, const wchar_t*, const char*) {
    return false;
}

bool mp4_read_audio(Mp4AudioReader*, std::vector<int16_t>*) {
    return false;
}

bool mp4_audio_seek(Mp4AudioReader*, int64_t) {
    return false;
}

void mp4_audio_close(Mp4AudioReader* r) {
    *r = Mp4AudioReader{};
}
