// Test streams made by Debian's FFmpeg (host build only) and FFmpeg's own decode of them, the
// yardstick of the movie decoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/movie/mpeg/mpeg2_decoder.h"

struct FfmpegStream {
    std::vector<uint8_t> file;   // the program stream
    std::vector<uint8_t> frames; // FFmpeg's decode: yuv420p frames of the display size
    int width = 0, height = 0;
};

bool ffmpeg_present();
// Encodes count frames of a moving test picture with the encoder options given (after
// "-c:v ..."), muxed with format, and decodes it again; false (with the command in *why) when
// FFmpeg fails.
bool ffmpeg_make_stream(const std::string& folder, const std::string& name, int width, int height, int count,
                        const std::string& encoder_options, const std::string& format, FfmpegStream* out,
                        std::string* why);
// The same from any FFmpeg source filter (its frames at that size).
bool ffmpeg_make_source_stream(const std::string& folder, const std::string& name, const std::string& source,
                               int width, int height, int count, const std::string& encoder_options,
                               const std::string& format, FfmpegStream* out, std::string* why);

// The video payloads of a program stream with their time stamps.
struct VideoPayload {
    std::vector<uint8_t> bytes;
    int64_t pts;
};
std::vector<VideoPayload> demux_video(const std::vector<uint8_t>& file, uint32_t read_size);

// PSNR of one plane of a decoded picture against the reference frame (infinity as 999).
struct PlanePsnr {
    double y, cb, cr;
};
PlanePsnr picture_psnr(const mpeg_picture& picture, const uint8_t* reference, int width, int height);
