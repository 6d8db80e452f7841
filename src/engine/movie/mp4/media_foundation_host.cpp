// Without Windows there is no Media Foundation: nothing opens, and the callers go on without it.
#include "engine/movie/mp4/mp4_audio.h"
#include "engine/movie/mp4/mp4_video.h"

bool media_foundation_thread_ready() {
    return false;
}

void media_foundation_start(MediaFoundationThread* t) {
    *t = MediaFoundationThread{};
}

void media_foundation_stop(MediaFoundationThread* t) {
    *t = MediaFoundationThread{};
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

bool mp4_open_video(Mp4VideoReader*, const char*) {
    return false;
}

bool mp4_read_frame(Mp4VideoReader*, int64_t*, const uint8_t**) {
    return false;
}

bool mp4_video_seek(Mp4VideoReader*, int64_t) {
    return false;
}

void mp4_video_close(Mp4VideoReader* r) {
    *r = Mp4VideoReader{};
}
