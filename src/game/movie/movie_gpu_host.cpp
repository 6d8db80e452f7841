// Without Windows there is no video device: every MP4 is decoded on the CPU.
#include "game/movie/movie_gpu.h"

std::unique_ptr<MovieGpuVideo> movie_gpu_video_create() { return nullptr; }
