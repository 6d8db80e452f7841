// Without Windows there is no video device: every MP4 is decoded on the CPU.
#include "engine/movie/decode/movie_gpu.h"

std::unique_ptr<MovieGpuVideo> movie_gpu_video_create() { return nullptr; }
