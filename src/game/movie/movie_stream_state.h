// The one movie stream of the process, shared by its reading and its sound halves. Only the
// console's game threads touch it, one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/movie/mp4/mp4_audio.h"
#include "engine/movie/mpeg/ps_demux.h"

struct movie_stream_state {
    bool open = false;
    int32_t mode = 0;
    bool by_host_path = false;
    int32_t file = -1;
    uint64_t start = 0;
    uint64_t size = 0;
    uint64_t read_position = 0;
    bool read_error = false;
    ps_demux demux;
    bool end_of_data = false;
    int32_t loop_count = 0;
    std::vector<uint8_t> pending_video;
    uint32_t pending_at = 0;
    bool pending_first = false;
    int64_t pending_pts = -1;
    uint64_t video_packets = 0;

    bool sound_wanted = false;
    bool ads_opened = false;
    bool sound_data_ended = false;
    bool sound_end_signalled = false;
    bool sound_started = false;
    bool sound_paused = false;
    std::vector<uint8_t> sound;
    uint32_t sound_consumed = 0;
    uint64_t sound_bytes = 0;
    bool pcm_header_checked = false;
    bool is_pcm = false;
    bool pcm_started = false;
    uint32_t pcm_channels = 0;
    uint32_t pcm_interleave = 0;
    int64_t pcm_bytes_left = -1;
    std::vector<int16_t> samples;  // de-interleaved PCM waiting for the side stream
    uint32_t samples_consumed = 0;
    uint64_t frames_out = 0;

    // An MP4 in place of the .pss: its frames are served as marker records.
    bool is_mp4 = false;
    std::string mp4_path;
    int32_t frame_count = 0;
    int32_t next_frame = 0;
    bool mp4_ended = false;
    std::unique_ptr<mp4_audio_reader> mp4_audio;
    std::vector<int16_t> mp4_samples;
    uint32_t mp4_consumed = 0;
    bool mp4_audio_ended = false;
};

movie_stream_state& movie_stream();
