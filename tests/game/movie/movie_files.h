// Movie files for the tests: FFmpeg's video with sound of ours muxed beside it the way the
// console's movies carry it (private stream 1, sub-stream 0xFF, after a 4-byte sub-stream header).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Stereo 16-bit samples at 48 kHz as FFmpeg renders the expression (two channels: 440 Hz and
// 1 kHz sines); empty when FFmpeg fails.
std::vector<int16_t> ffmpeg_stereo_samples(const std::string& folder, double seconds);

// An .ads container: "SShd", 24, format, rate, channels, interleave, two loop words, "SSbd", size.
std::vector<uint8_t> ads_head(uint32_t format, uint32_t rate, uint32_t channels, uint32_t interleave, uint32_t size);
// 16-bit PCM in .ads groups (each channel's run of interleave bytes in turn), with its head; the
// head's size is the body's unless given.
std::vector<uint8_t> ads_pcm(const std::vector<int16_t>& interleaved, uint32_t channels, uint32_t interleave,
                             int64_t head_size = -1);

// A program stream of MPEG-2 packs: each video packet of the given stream in a pack of its own,
// each followed by a sound packet of at most per_packet bytes of sound; the sound left after the
// last video packet follows in packets of that size.
std::vector<uint8_t> pss_with_sound(const std::vector<uint8_t>& video_stream, const std::vector<uint8_t>& sound,
                                    uint32_t per_packet);
// One MPEG-2 video PES packet (stream E0) with an optional time stamp.
std::vector<uint8_t> video_packet(const std::vector<uint8_t>& payload, int64_t pts);
// The video of a program stream again, each payload in a video packet of its own (an MPEG-2 pack
// before each), with a sequence end code after the last picture as the console's movies have it.
std::vector<uint8_t> pss_with_end_code(const std::vector<uint8_t>& video_stream);
