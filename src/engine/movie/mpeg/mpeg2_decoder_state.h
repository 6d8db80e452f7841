// The MPEG-2 decoder's object, shared by its stream level and its slice level.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "engine/movie/mpeg/mpeg2_decoder.h"
#include "engine/movie/mpeg/mpeg_bits.h"
#include "engine/movie/mpeg/mpeg_tables.h"

struct mpeg2_store {
    std::vector<uint8_t> bytes;
    uint8_t* plane[3] = {};
    mpeg_picture info;
};

struct alignas(16) mpeg2_decoder {
    const mpeg_tables* tables = nullptr;

    std::vector<uint8_t> input;  // the fed bytes, then 256 zero bytes
    uint32_t consumed = 0, filled = 0, resume = 0;
    struct Stamp {
        uint32_t start, end;
        int64_t pts;
    };
    std::deque<Stamp> stamps;
    bool input_ended = false, ended_flushed = false;

    // Sequence.
    bool have_sequence = false, is_mpeg2 = false;
    int32_t display_width = 0, display_height = 0;
    int32_t aspect_ratio = 0, frame_rate_code = 0;
    double frame_rate = 0;
    uint64_t bit_rate = 0;
    int32_t profile_level = 0, progressive_sequence = 0, chroma_format = 1;
    int32_t width_mb = 0, height_mb = 0;
    int32_t luma_stride = 0, chroma_stride = 0;

    // Picture.
    int32_t picture_coding_type = 0, temporal_reference = 0;
    int32_t f_code[2][2] = {{15, 15}, {15, 15}};
    int32_t intra_dc_precision = 0, picture_structure = 3, top_field_first = 0, frame_pred_frame_dct = 1;
    int32_t concealment_motion_vectors = 0, q_scale_type = 0, intra_vlc_format = 0, alternate_scan = 0;
    int32_t repeat_first_field = 0, progressive_frame = 1;
    bool coding_extension_seen = false;

    uint8_t intra_matrix[64] = {}, non_intra_matrix[64] = {};
    uint16_t products[128] = {};  // intra then non-intra, raster order, times the scale
    int32_t products_scale = -1;

    mpeg2_store stores[3];
    int forward = -1, backward = -1, current = -1;
    bool backward_given = true;
    std::deque<int> output;
    uint64_t pictures_set_up = 0;
    std::vector<uint8_t> decoded_marks;

    // Slice state.
    mpeg2_bits bits;
    int32_t dc_pred[3] = {};
    int32_t pmv[2][2][2] = {};
    int32_t field_select[2][2] = {};
    int32_t previous_type = 0, previous_motion = 2;
    int32_t scale = 0;
    const mpeg_dct_vlc* intra_first = nullptr;  // table by intra_vlc_format
    const mpeg_dct_vlc* intra_second = nullptr;
    int intra_table = 0;
    const uint8_t* scan = nullptr;
    alignas(16) int16_t block[64] = {};
    alignas(16) uint8_t edge[17 * 32] = {};

    mpeg2_stats stats;
};

// Counts an error and keeps its message as the last one.
void mpeg2_error(mpeg2_decoder* d, const char* message);
// Counts a refused feature and keeps its message.
void mpeg2_refuse(mpeg2_decoder* d, const char* message);
// Decodes one slice (start code value code) whose bytes follow the start code.
void mpeg2_decode_slice(mpeg2_decoder* d, int code, const uint8_t* data, uint32_t length);
// Sets the scale from a quantiser_scale_code and refreshes the products when it changed.
void mpeg2_set_scale(mpeg2_decoder* d, int code);
