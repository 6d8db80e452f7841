// An MP4 in place of a .pss: which file plays, and the marker blocks the movie stream serves for
// it. The MP4s are bare movie headers (all the probe reads); Media Foundation is not there on the
// host build, so a .pss whose twin is an MP4 plays the .pss with a line saying why.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/sound/spu2.h"
#include "files_fixture.h"
#include "game/movie/movie_stream.h"
#include "mp4_files.h"
#include "support/log_capture.h"

namespace {

uint32_t le32(const uint8_t* b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; }
int64_t readPts(const uint8_t* p) {
    return (int64_t(p[0] & 0x0E) << 29) | (int64_t(p[1]) << 22) | (int64_t(p[2] & 0xFE) << 14) |
           (int64_t(p[3]) << 7) | (int64_t(p[4]) >> 1);
}

constexpr int kChunk = 32768;

class Mp4StreamTest : public testing::Test {
protected:
    void SetUp() override {
        spu2::reset();
        folders.put("data\\movie\\title.mp4", mp4_header_only(10000));
        folders.put("data\\movie\\upper.MP4", mp4_header_only(10000));
        folders.put("data\\movie\\title.pss", std::string(4096, '\0'));
        folders.put("data\\movie\\short.mp4", mp4_header_only(100));
        folders.put("data\\movie\\broken.pss", std::string(4096, '\0'));
        folders.put("data\\movie\\broken.mp4", "not an mp4 at all");
        folders.put("data\\movie\\fragments.mp4", mp4_fragmented(2000));
        folders.put("data\\movie\\init.pss", std::string(4096, '\0'));
        folders.put("data\\movie\\init.mp4", mp4_fragmented(0));
        folders.start();
    }
    void TearDown() override { movie_stream_close(); }
    GameFolders folders{"mp4_stream"};
};

}  // namespace

TEST_F(Mp4StreamTest, AnMp4ServesOneMarkerBlockAFrame) {
    LogCapture log;
    // The ending is compared without regard to case.
    movie_stream_open(1, 0, 0, "host:data/movie/upper.MP4");
    EXPECT_TRUE(log.contains("in place of host:data/movie/upper.MP4 (mode 1, 10.00 s, 300 frames)")) << log.text();
    std::vector<uint8_t> chunk(kChunk);
    ASSERT_EQ(movie_stream_read(chunk.data(), kChunk), 8);
    for (uint32_t i = 0; i < 8; ++i) {
        const uint8_t* block = chunk.data() + i * 4096;
        const uint8_t head[9] = {0, 0, 1, 0xE0, 0x04, 0x1C, 0x80, 0x80, 5};
        ASSERT_EQ(std::memcmp(block, head, 9), 0) << i;
        // The frame's start (29.9665 frames a second) in 90 kHz ticks.
        EXPECT_EQ(readPts(block + 9), int64_t(i) * 20000000000LL / 59933 * 9 / 1000) << i;
        const uint8_t* r = block + 14;
        ASSERT_EQ(std::memcmp(r, "KZ8MP4\0\1", 8), 0);
        EXPECT_EQ(le32(r + 8), i);
        EXPECT_EQ(le32(r + 12), 300u);
        EXPECT_EQ(le32(r + 16), 1u);  // mode 1 wraps
        const std::string path(reinterpret_cast<const char*>(r + 20));
        EXPECT_NE(path.find("upper.MP4"), std::string::npos) << path;
        for (size_t b = 14 + 1044; b < 4096; ++b) ASSERT_EQ(block[b], 0) << b;
    }
    movie_stream_close();
    EXPECT_TRUE(log.contains("movie: MP4 stream closed (mode 1, 0 sound frames)")) << log.text();
}

TEST_F(Mp4StreamTest, TheEndAndTheLoop) {
    // 0.1 s: ceil(2.99665) = 3 frames. Mode 2 stops after them, mode 3 starts again.
    std::vector<uint8_t> chunk(kChunk);
    movie_stream_open(2, 0, 0, "host:data/movie/short.mp4");
    EXPECT_EQ(movie_stream_read(chunk.data(), kChunk), 3);
    EXPECT_EQ(le32(chunk.data() + 14 + 16), 0u);  // mode 2 does not wrap
    EXPECT_EQ(movie_stream_read(chunk.data(), kChunk), 0);
    movie_stream_open(3, 0, 0, "host:data/movie/short.mp4");
    EXPECT_EQ(movie_stream_read(chunk.data(), kChunk), 6);  // 3, an empty block, then 3 more
    EXPECT_EQ(le32(chunk.data() + 4 * 4096 + 14 + 8), 0u);
    EXPECT_EQ(movie_stream_status().loops, 1);
}

TEST_F(Mp4StreamTest, WhenThePssPlays) {
    const struct {
        const char* path;
        const char* line;
    } cases[] = {
        {"host:data/movie/title.pss", "Media Foundation does not decode its video here: the .pss plays"},
        {"host:data/movie/broken.pss", "broken.mp4 is not an MP4 (no 'moov' box): the .pss plays"},
        // Fragments that hold no time (a DASH initialisation segment alone).
        {"host:data/movie/init.pss", "init.mp4 is not an MP4 (its movie fragments hold no samples): the .pss plays"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        movie_stream_open(2, 0, 2, c.path);
        EXPECT_TRUE(log.contains(c.line)) << c.path << "\n" << log.text();
        EXPECT_TRUE(log.contains("movie: stream opened (mode 2, host byte 0, 4096 bytes)")) << log.text();
        movie_stream_close();
    }
    // Named itself, an .mp4 without a movie header is still taken, with no frames.
    LogCapture log;
    movie_stream_open(2, 0, 0, "host:data/movie/broken.mp4");
    EXPECT_TRUE(log.contains("broken.mp4 is not an MP4 (no 'moov' box)")) << log.text();
    EXPECT_TRUE(log.contains("(mode 2, 0.00 s, 0 frames, no sound)")) << log.text();
    std::vector<uint8_t> chunk(kChunk);
    EXPECT_EQ(movie_stream_read(chunk.data(), kChunk), 0);
}

// A fragmented MP4 (its movie header's duration 0) plays for its fragments' length.
TEST_F(Mp4StreamTest, AFragmentedMp4HasItsFragmentsLength) {
    LogCapture log;
    movie_stream_open(1, 0, 0, "host:data/movie/fragments.mp4");
    // 2 s at 29.97 frames a second: ceil(59.933) = 60 frames.
    EXPECT_TRUE(log.contains("in place of host:data/movie/fragments.mp4 (mode 1, 2.00 s, 60 frames)")) << log.text();
    EXPECT_FALSE(log.contains("is not an MP4")) << log.text();
    std::vector<uint8_t> chunk(kChunk);
    ASSERT_EQ(movie_stream_read(chunk.data(), kChunk), 8);
    EXPECT_EQ(le32(chunk.data() + 14 + 12), 60u);
}
