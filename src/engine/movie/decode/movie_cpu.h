// MP4 movies decoded on the CPU: a thread of its own reads the video through Media Foundation,
// scales each picture to the slot size and keeps up to four finished frames. A frame holds two
// pictures taken at 59.933 a second (the movie runs at 29.9665 frames a second). Asking for a
// frame that is not queued moves the decoder there, unless it is the frame being built.
#pragma once

#include <cstdint>
#include <string>

struct MovieCpuDecoder;

// Frame f begins at this time (100 ns units), and picture p (two a frame) is taken for the time
// after it.
int64_t movie_frame_time(int32_t frame);
int64_t movie_picture_target(int64_t picture);

// Width and height are rounded down to multiples of 16 (at least 16), the frame count raised to
// at least 1. With wrap the decoder goes on at frame 0 after the last frame; else it stops there.
MovieCpuDecoder* movie_cpu_open(const std::string& path, int32_t width, int32_t height, int32_t frames, bool wrap);
// Copies the frame (width x height x 8 bytes) when it is queued; false otherwise.
bool movie_cpu_take_frame(MovieCpuDecoder* d, int32_t index, uint8_t* destination);
// Visible width x pixel aspect / visible height; 0 until the video is open.
double movie_cpu_shape(const MovieCpuDecoder* d);
int32_t movie_cpu_frame_bytes(const MovieCpuDecoder* d);
const std::string& movie_cpu_path(const MovieCpuDecoder* d);
void movie_cpu_close(MovieCpuDecoder* d);
