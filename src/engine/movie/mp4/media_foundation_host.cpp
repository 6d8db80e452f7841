// Without Windows there is no Media Foundation: nothing opens, and the callers go on without it.
#include "engine/movie/mp4/mp4_audio.h"
#include "engine/movie/mp4/mp4_video.h"

bool media_foundation_thread_ready() {
    return false;
}

// Leaves available false, the state a failed start gives as well.
void media_foundation_start(media_foundation_scope* t) {
    *t = media_foundation_scope{};
}

void media_foundation_stop(media_foundation_scope* t) {
    *t = media_foundation_scope{};
}

bool mp4_open_audio(mp4_audio_reader*, const wchar_t*, const char*) {
    return false;
}

// False is also the answer at the end of a stream, so a read loop stops at once with its samples
// unchanged.
bool mp4_read_audio(mp4_audio_reader*, std::vector<int16_t>*) {
    return false;
}

bool mp4_audio_seek(mp4_audio_reader*, int64_t) {
    return false;
}

// No open succeeds here, so there is no reader to release and a reset is enough.
void mp4_audio_close(mp4_audio_reader* r) {
    *r = mp4_audio_reader{};
}

bool mp4_open_video(mp4_video_reader*, const char*) {
    return false;
}

// The time and pixel outputs stay unwritten.
bool mp4_read_frame(mp4_video_reader*, int64_t*, const uint8_t**) {
    return false;
}

bool mp4_video_seek(mp4_video_reader*, int64_t) {
    return false;
}

void mp4_video_close(mp4_video_reader* r) {
    *r = mp4_video_reader{};
}
