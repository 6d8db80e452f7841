// The movie decoder calls of the console's movie code and the menus' movie pictures: create a
// decoder, feed it the video packets of a .pss movie, take its pictures in display order and
// copy them into the game's picture format (RGBA in 16 x 16 blocks, column by column).
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "engine/movie/mpeg/mpeg2_decoder.h"

struct MovieCpuDecoder;
struct MovieGpuDecoder;

// An MP4 playing in place of a .pss: its decoder (on the graphics card, else on the CPU) and the
// frames asked for (index, count).
struct movie_mp4_state {
    MovieGpuDecoder* gpu = nullptr;  // owned
    MovieCpuDecoder* cpu = nullptr;  // owned
    std::deque<std::pair<int32_t, int32_t>> requests;
    std::vector<uint8_t> frame;  // two pictures of the output size
    uint8_t record[24] = {};     // the textures and serials of a frame decoded on the graphics card
    bool wrap = false;
    int32_t end_count = 0;
    uint64_t frames_out = 0;
};

struct mpeg_decoder_context {
    mpeg2_decoder* decoder = nullptr;  // owned
    mpeg_picture picture;
    bool have_picture = false;
    int64_t errors_seen = 0;
    int32_t output_width = 640, output_height = 448;
    bool last_picture_was_mp4 = false;
    movie_mp4_state* mp4 = nullptr;  // owned; from the first MP4 marker record on
};

mpeg_decoder_context* mpeg_decoder_create();
// Sets the size MP4 frames are delivered at (rounded down to multiples of 16) when both exceed 15.
void mpeg_decoder_set_size(mpeg_decoder_context* context, int32_t width, int32_t height);
// A block's payload that is an MP4 marker record starts (or goes on with) that MP4; anything else
// is MPEG-2 video.
void mpeg_decoder_feed(mpeg_decoder_context* context, const uint8_t* data, int32_t length, int64_t pts);
// Bytes held unconsumed.
int32_t mpeg_decoder_held(const mpeg_decoder_context* context);
// 1 with a picture (its coded size; an MP4 frame is two pictures stacked), 0 when the input held
// gives none, -1 when an MP4 frame was asked for and is not ready yet.
int32_t mpeg_decoder_picture(mpeg_decoder_context* context, int32_t* width, int32_t* height);
// Writes the last picture as 1024-byte RGBA macroblocks, column by column, while they fit size.
void mpeg_decoder_copy_picture(const mpeg_decoder_context* context, uint8_t* destination, uint32_t size);
// The sequence end codes met.
int32_t mpeg_decoder_end_count(const mpeg_decoder_context* context);
void mpeg_decoder_drain(mpeg_decoder_context* context);
void mpeg_decoder_destroy(mpeg_decoder_context* context);

// A frame decoded on the graphics card (its record): names picture 0 or 1 to the renderer and
// answers true; false for a frame of pixels.
bool movie_gpu_frame_draw(const uint8_t* frame, int picture);
// Gives the textures of the pictures older than this frame back to the decoder.
void movie_gpu_frame_release(const uint8_t* frame);

double movie_frame_rate();
double movie_frame_shape();
bool movie_is_mp4();
