// The MPEG-2 video decoder of the .pss movies: fed the video packets' payloads with their time
// stamps, it gives out pictures in display order. Frame pictures in 4:2:0 (progressive or
// interlaced), I, P and B pictures; MPEG-1 video, field pictures, other chroma formats, D
// pictures and dual-prime prediction are refused with a message. A damaged stream counts errors
// and its lost macroblocks are concealed from the reference picture.
#pragma once

#include <cstddef>
#include <cstdint>

// One decoded picture: 4:2:0 planes, 8 bits a sample, valid until the decoder reuses its store.
struct mpeg_picture {
    const uint8_t* y = nullptr;
    const uint8_t* cb = nullptr;
    const uint8_t* cr = nullptr;
    int32_t luma_stride = 0, chroma_stride = 0;
    int32_t display_width = 0, display_height = 0;
    int32_t coded_width = 0, coded_height = 0;  // whole macroblocks
    int32_t picture_coding_type = 0;             // 1 I, 2 P, 3 B
    int32_t temporal_reference = 0;
    int64_t pts = -1;  // 90 kHz; -1 none
    uint8_t top_field_first = 0, repeat_first_field = 0, progressive_frame = 1;
    int32_t concealed = 0;          // macroblocks concealed in this picture
    uint64_t decode_number = 0;     // pictures set up before this one
    uint64_t sequence_ends = 0;     // sequence end codes met when it was decoded
};

struct mpeg2_stats {
    uint64_t sequence_ends = 0;
    uint64_t i_pictures = 0, p_pictures = 0, b_pictures = 0;
    uint64_t errors = 0;
    uint64_t concealed = 0;
    uint64_t refused = 0;  // refused features
    char last_error[128] = {};
};

struct mpeg2_decoder;

mpeg2_decoder* mpeg2_decoder_create();
void mpeg2_decoder_destroy(mpeg2_decoder* decoder);
// Appends bytes of the video stream; a pts of 0 or more belongs to the picture whose start code
// lies in these bytes. Clears the end of input.
void mpeg2_feed(mpeg2_decoder* decoder, const uint8_t* data, size_t length, int64_t pts);
// The next picture in display order, decoding as much as needed; false when the input held is
// not enough for one more.
bool mpeg2_next_picture(mpeg2_decoder* decoder, mpeg_picture* picture);
// No more input comes: what is held is decoded and the last reference picture given out.
void mpeg2_set_input_ended(mpeg2_decoder* decoder);
// Bytes fed and not yet consumed.
uint32_t mpeg2_held(const mpeg2_decoder* decoder);
const mpeg2_stats& mpeg2_statistics(const mpeg2_decoder* decoder);
// The sequence's frame rate in frames a second (0 unknown).
double mpeg2_frame_rate(const mpeg2_decoder* decoder);
