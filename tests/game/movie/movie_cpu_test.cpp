// MP4 frames on the CPU: the scaler's weights and pictures, the block layout, the frame times, and
// the decoder's request protocol and the decoder interface over it. Without a video that Media
// Foundation opens (any file on the host build) the frames are black, which is what a player sees
// then; the protocol is the same.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/movie/decode/movie_cpu.h"
#include "engine/movie/decode/movie_decoder.h"
#include "engine/movie/decode/movie_scale.h"
#include "support/log_capture.h"

namespace {

void expectWeights(const MovieScaleFilter& f, int32_t i, int32_t start, std::vector<float> weights) {
    EXPECT_EQ(f.start[size_t(i)], start) << i;
    ASSERT_EQ(f.count[size_t(i)], int32_t(weights.size())) << i;
    for (size_t k = 0; k < weights.size(); ++k) EXPECT_FLOAT_EQ(f.weights[size_t(i) * size_t(f.taps) + k], weights[k]) << i;
}

// Waits (a little while at most) for the frame to be ready.
bool takeFrame(MovieCpuDecoder* d, int32_t index, uint8_t* destination, int tries_allowed = 2000) {
    for (int tries = 0; tries < tries_allowed; ++tries) {
        if (movie_cpu_take_frame(d, index, destination)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool allBlack(const std::vector<uint8_t>& pixels) {
    for (size_t i = 0; i < pixels.size(); i += 4)
        if (pixels[i] || pixels[i + 1] || pixels[i + 2] || pixels[i + 3] != 0x80) return false;
    return true;
}

// A marker record as the movie stream writes it.
std::vector<uint8_t> marker(uint32_t index, uint32_t count, uint32_t wrap, const char* path) {
    std::vector<uint8_t> r(1044, 0);
    std::memcpy(r.data(), "KZ8MP4\0\1", 8);
    const uint32_t fields[3] = {index, count, wrap};
    for (int f = 0; f < 3; ++f)
        for (int b = 0; b < 4; ++b) r[size_t(8 + f * 4 + b)] = uint8_t(fields[f] >> (8 * b));
    std::strncpy(reinterpret_cast<char*>(r.data() + 20), path, 1023);
    return r;
}

}  // namespace

TEST(MovieScale, FilterWeights) {
    const MovieScaleFilter shrink = movie_scale_filter(1280, 640);
    EXPECT_EQ(shrink.taps, 4);
    for (int32_t i : {0, 1, 320, 639}) expectWeights(shrink, i, 2 * i, {0.5f, 0.5f});
    // A third: each destination pixel covers one and a half source pixels.
    const MovieScaleFilter third = movie_scale_filter(3, 2);
    expectWeights(third, 0, 0, {2.0f / 3, 1.0f / 3});
    expectWeights(third, 1, 1, {1.0f / 3, 2.0f / 3});
    const MovieScaleFilter grow = movie_scale_filter(320, 640);
    EXPECT_EQ(grow.taps, 2);
    expectWeights(grow, 0, 0, {1.0f, 0.0f});
    expectWeights(grow, 1, 0, {0.75f, 0.25f});
    expectWeights(grow, 2, 0, {0.25f, 0.75f});
    expectWeights(grow, 639, 319, {1.0f});
}

TEST(MovieScale, PicturesInBlocks) {
    // Pixel (17, 3) of a 32 x 32 picture: the second column of blocks, its first block.
    EXPECT_EQ(movie_block_offset(17, 3, 32), size_t((2 * 256 + 3 * 16 + 1) * 4));
    EXPECT_EQ(movie_block_offset(0, 16, 32), size_t(256 * 4));
    // A 64 x 32 source of 2 x 2 squares (blue, green, red bytes) halved to 32 x 16: each
    // destination pixel is the mean of one square; red from byte 2, blue from byte 0.
    std::vector<uint8_t> source(64 * 32 * 4);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = &source[size_t(y * 64 + x) * 4];
            p[0] = uint8_t(x / 2 * 8);           // blue
            p[1] = uint8_t(y % 2 ? 100 : 51);    // green: 75.5 on average
            p[2] = uint8_t(y / 2 * 16);          // red
            p[3] = 7;
        }
    MovieScaler scaler;
    movie_scale_setup(&scaler, 64, 32, 32, 16);
    std::vector<uint8_t> picture(32 * 16 * 4);
    movie_scale_picture(&scaler, source.data(), picture.data());
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            const uint8_t* p = &picture[movie_block_offset(x, y, 16)];
            ASSERT_EQ(p[0], y * 16) << x << "," << y;
            ASSERT_EQ(p[1], 76) << x << "," << y;
            ASSERT_EQ(p[2], x * 8) << x << "," << y;
            ASSERT_EQ(p[3], 0x80) << x << "," << y;
        }
    // Two pictures in a frame: column by column, the earlier one first.
    std::vector<uint8_t> frame(32 * 16 * 8, 0);
    std::vector<uint8_t> other(picture.size(), 9);
    movie_picture_to_frame(picture.data(), 32, 16, 0, frame.data());
    movie_picture_to_frame(other.data(), 32, 16, 1, frame.data());
    EXPECT_EQ(std::memcmp(frame.data(), picture.data(), 16 * 64), 0);
    EXPECT_EQ(frame[16 * 64], 9);
    EXPECT_EQ(std::memcmp(frame.data() + 2 * 16 * 64, picture.data() + 16 * 64, 16 * 64), 0);
}

TEST(MovieCpu, FrameTimes) {
    // 29.9665 frames a second, two pictures each, in 100 ns units.
    EXPECT_EQ(movie_frame_time(0), 0);
    EXPECT_EQ(movie_frame_time(1), 333705);  // 10^7 / 29.9665, truncated
    EXPECT_EQ(movie_frame_time(300), 100111791);
    EXPECT_EQ(movie_picture_target(0), 5000);
    EXPECT_EQ(movie_picture_target(1), 166852 + 5000);
}

TEST(MovieCpu, RequestsAndSeeks) {
    MovieCpuDecoder* d = movie_cpu_open("none.mp4", 100, 8, 0, false);
    EXPECT_EQ(movie_cpu_frame_bytes(d), 96 * 16 * 8);
    std::vector<uint8_t> frame(96 * 16 * 8, 1);
    ASSERT_TRUE(takeFrame(d, 0, frame.data()));
    EXPECT_TRUE(allBlack(frame));
    EXPECT_EQ(movie_cpu_shape(d), 0.0);
    // One frame without wrap: asking for it again seeks back to it.
    ASSERT_TRUE(takeFrame(d, 0, frame.data()));
    // An index past the count is never served: each ask restarts at frame 0.
    EXPECT_FALSE(takeFrame(d, 5, frame.data(), 200));
    movie_cpu_close(d);

    d = movie_cpu_open("none.mp4", 32, 32, 3, true);
    for (int32_t i : {0, 1, 2, 0, 1}) ASSERT_TRUE(takeFrame(d, i, nullptr)) << i;  // wraps to 0
    movie_cpu_close(d);
}

TEST(MovieCpu, TheDecoderInterfaceServesMp4Frames) {
    LogCapture log;
    mpeg_decoder_context* c = mpeg_decoder_create();
    int32_t width = 0, height = 0;
    EXPECT_EQ(mpeg_decoder_picture(c, &width, &height), 0);  // not MP4 yet, nothing fed
    for (uint32_t i = 0; i < 2; ++i) {
        const std::vector<uint8_t> r = marker(i, 2, 0, "none.mp4");
        mpeg_decoder_feed(c, r.data(), int32_t(r.size()), -1);
    }
    EXPECT_EQ(mpeg_decoder_held(c), 2 * 16384);
    std::vector<uint8_t> frame(640 * 448 * 8, 1);
    for (int i = 0; i < 2; ++i) {
        int32_t got = -1;
        for (int tries = 0; tries < 2000 && got < 0; ++tries) {
            got = mpeg_decoder_picture(c, &width, &height);
            if (got < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(got, 1) << i;
        EXPECT_EQ(width, 640);
        EXPECT_EQ(height, 896);
        EXPECT_TRUE(movie_is_mp4());
        EXPECT_NEAR(movie_frame_rate(), 29.97003, 1e-5);
        mpeg_decoder_copy_picture(c, frame.data(), uint32_t(frame.size()));
        EXPECT_TRUE(allBlack(frame)) << i;
        EXPECT_EQ(mpeg_decoder_end_count(c), i);  // the last frame counts as the end
    }
    EXPECT_EQ(mpeg_decoder_picture(c, &width, &height), 0);  // nothing asked for
    mpeg_decoder_destroy(c);
    EXPECT_TRUE(log.contains("movie: 2 MP4 frames out")) << log.text();
}
