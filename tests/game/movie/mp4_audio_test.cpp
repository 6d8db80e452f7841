// What a decoded audio sample adds: the frames before a seek's target dropped, the target kept
// while it lies beyond the sample, and sources of more than two channels mixed down to stereo.
#include <gtest/gtest.h>

#include <vector>

#include "engine/movie/mp4/mp4_audio.h"

namespace {

// A stereo sample whose left channel counts its frames, so the first frame kept tells how many
// were dropped.
std::vector<int16_t> countingStereo(int frames) {
    std::vector<int16_t> pcm;
    for (int i = 0; i < frames; ++i) {
        pcm.push_back(int16_t(i));
        pcm.push_back(int16_t(-i));
    }
    return pcm;
}

}  // namespace

TEST(Mp4AudioTake, SeekTargetDropsTheFramesBeforeIt) {
    // 480 frames at 48 kHz: 10 ms, 100000 units of 100 ns.
    const std::vector<int16_t> pcm = countingStereo(480);
    const struct {
        int64_t target, time;
        size_t kept;
        int64_t target_after;
    } cases[] = {
        {-1, 0, 480, -1},             // no seek
        {50000, 0, 240, -1},          // inside: half the sample dropped, the target reached
        {150000, 100000, 240, -1},    // inside a later sample
        {200000, 0, 0, 200000},       // beyond: all dropped, the target kept for the next sample
        {100000, 0, 0, 100000},       // at the sample's end: the next sample starts on it
        {1000, 100000, 480, -1},      // before the sample (the reader landed after it)
        {100000, 100000, 480, -1},    // exactly at the sample's start
    };
    for (const auto& c : cases) {
        mp4_audio_reader r;
        r.rate = 48000;
        r.channels = 2;
        r.skip_target = c.target;
        std::vector<int16_t> out = {7, 7};  // appended to, never replaced
        mp4_audio_take(&r, pcm.data(), 480, c.time, &out);
        ASSERT_EQ(out.size(), 2 + 2 * c.kept) << c.target << " at " << c.time;
        if (c.kept) {
            EXPECT_EQ(out[2], int16_t(480 - c.kept)) << c.target << " at " << c.time;
        }
        EXPECT_EQ(r.skip_target, c.target_after) << c.target << " at " << c.time;
    }
}

TEST(Mp4AudioTake, MoreThanTwoChannelsAreMixedDownToStereo) {
    // L = (c0 + 0.7071 c2) x 0.6, R = (c1 + 0.7071 c2) x 0.6, toward zero, within 16 bits.
    const struct {
        int16_t c0, c1, c2;
        int16_t left, right;
    } cases[] = {
        {10000, -10000, 20000, 14485, 2485},
        {-30000, 0, -30000, -30727, -12727},
        {32767, 32767, 32767, 32767, 32767},        // clamped
        {-32768, -32768, -32768, -32768, -32768},   // clamped
        {0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        mp4_audio_reader r;
        r.rate = 48000;
        r.channels = 6;
        const int16_t frame[6] = {c.c0, c.c1, c.c2, 12000, -12000, 5000};  // LFE and surrounds dropped
        std::vector<int16_t> out;
        mp4_audio_take(&r, frame, 1, 0, &out);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0], c.left) << c.c0 << " " << c.c2;
        EXPECT_EQ(out[1], c.right) << c.c1 << " " << c.c2;
    }
    // Mono and stereo pass as they are.
    mp4_audio_reader mono;
    mono.rate = 22050;
    mono.channels = 1;
    const int16_t samples[3] = {1, -2, 3};
    std::vector<int16_t> out;
    mp4_audio_take(&mono, samples, 3, 0, &out);
    EXPECT_EQ(out, (std::vector<int16_t>{1, -2, 3}));
}
