// The console's movie interface on game threads over a data folder: FFmpeg's movie of frames
// of known brightness comes out of the picture ring in order, a preloaded movie loops from
// memory, commands are taken only while pictures flow, and missing movies are skipped.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/movie/mpegif.h"
#include "ffmpeg_streams.h"
#include "game/movie/movie_stream.h"
#include "loads_fixture.h"
#include "movie_files.h"
#include "mp4_files.h"
#include "kernel/kernel.h"
#include "support/log_capture.h"

namespace {

constexpr int kFrames = 12;

class MpegifTest : public LoadsTest {
public:
    void SetUp() override {
        if (!ffmpeg_present()) GTEST_SKIP() << "FFmpeg is not installed";
        LoadsTest::SetUp();
    }

    // Frame n is flat grey of luma 16 + 16 n: red after the colour conversion about 18.6 n.
    void putGreyMovie(const std::string& game_path, int width, int height) {
        FfmpegStream s;
        std::string why;
        const std::string source = "color=c=black:s=" + std::to_string(width) + "x" + std::to_string(height) +
                                   ":r=25,geq=lum='16+N*16':cb=128:cr=128";
        ASSERT_TRUE(ffmpeg_make_source_stream(make_temp_folder("mpegif"), "grey", source, width, height, kFrames,
                                              "-c:v mpeg2video -g 6 -bf 2 -q:v 2", "vob", &s, &why))
            << why;
        const std::vector<uint8_t> file = pss_with_end_code(s.file);
        put(game_path, std::string(file.begin(), file.end()));
    }

    static int frameOf(const uint8_t* slot) { return int(std::lround(slot[0] / (255.0 / 219.0 * 16))); }

    // Starts the body on a game thread and moves the clock 2 ms at a time until it is done.
    void runTimed(std::function<void()> body, int priority) {
        std::atomic<bool> done{false};
        spawn(
            [&] {
                body();
                done = true;
            },
            priority);
        for (int i = 0; i < 20000 && !done; ++i) pass_at(now + 0.002);
        ASSERT_TRUE(done) << "the caller did not finish";
    }

    // Waits (on a game thread) until the interface reports no movie.
    static void waitEnded(const mpegif& m) {
        for (int i = 0; i < 5000 && m.status() != 4; ++i) kernel_delay_thread(1000);
    }

    // Takes count pictures (or until the movie ends), noting the frame each shows.
    static std::vector<int> takePictures(mpegif& m, size_t count) {
        std::vector<int> frames;
        for (int i = 0; i < 20000 && frames.size() < count && m.status() != 4; ++i) {
            if (const uint8_t* p = m.current_picture()) {
                frames.push_back(frameOf(p));
                m.release_picture();
            } else {
                kernel_delay_thread(1000);
            }
        }
        return frames;
    }
};

TEST_F(MpegifTest, PicturesComeOutOfTheRingInOrderAndAOnceMovieEnds) {
    putGreyMovie("movie/grey.pss", 64, 48);
    LogCapture log;
    std::vector<int> frames;
    int size_before = -1, size_after = -1, width = 0, height = 0, stop_early = -1, ended = -1;
    mpegif_shared_view ready{};
    runTimed(
        [&] {
            mpegif m(1, 4, 10, 11, 64, 48);
            m.start("movie/grey.pss", false, 1, 1);
            stop_early = m.command(0, nullptr);  // nothing flows yet: refused
            size_before = m.picture_size(&width, &height);
            for (int i = 0; i < 5000 && m.picture_size(&width, &height) != 0; ++i) kernel_delay_thread(1000);
            size_after = m.picture_size(&width, &height);
            ready = mpegif_shared();
            // Taken until the movie ends: the decode thread waits for a free slot.
            frames = takePictures(m, 1000);
            ended = m.status();
        },
        5);
    EXPECT_EQ(stop_early, 1);
    EXPECT_EQ(size_before, 1);
    EXPECT_EQ(size_after, 0);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    EXPECT_EQ(ready.ring_filled, 3) << "ready once the ring is full";
    EXPECT_EQ(ready.slot_size, 64u * 48 * 4);
    // The movie ends at the picture after its end code; the pictures still in the ring go with it.
    EXPECT_EQ(frames.size(), size_t(kFrames - 3));
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i], int(i)) << "picture " << i;
    EXPECT_EQ(ended, 4);
    EXPECT_FALSE(mpegif_shared().decode_thread_alive);
    EXPECT_TRUE(log.contains("movie: stream opened (mode 3, host byte 0")) << log.text();
    EXPECT_TRUE(log.contains("movie: stream closed (mode 3, 0 audio bytes)")) << log.text();
}

// Once its pictures are stopped (a menu holding its movie) the interface hands out no picture,
// though the movie is still there; stopping the movie then ends it as before.
TEST_F(MpegifTest, StoppedPicturesAreNoLongerHandedOut) {
    putGreyMovie("movie/held.pss", 64, 48);
    LogCapture log;
    bool before = false, after = true, stopped = false;
    int ended = -1;
    runTimed(
        [&] {
            mpegif m(1, 4, 10, 11, 64, 48);
            m.start("movie/held.pss", false, 0, 1);
            for (int i = 0; i < 5000 && m.picture_size(nullptr, nullptr) != 0; ++i) kernel_delay_thread(1000);
            before = m.current_picture() != nullptr;
            if (before) m.release_picture();
            mpegif_stop_pictures();
            stopped = mpegif_shared().pictures_stopped;
            after = m.current_picture() != nullptr;
            m.command(0, nullptr);
            waitEnded(m);
            ended = m.status();
        },
        20);
    EXPECT_TRUE(before);
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(after);
    EXPECT_EQ(ended, 4);
}

TEST_F(MpegifTest, APreloadedMovieLoopsFromMemoryUntilStopped) {
    putGreyMovie("movie/loop.pss", 64, 48);
    LogCapture log;
    std::vector<int> frames;
    bool preloaded = false;
    int stop = -1, ended = -1, again = -1;
    runTimed(
        [&] {
            mpegif m(1, 4, 10, 11, 64, 48);
            m.preload("movie/loop.pss", 4096);
            preloaded = m.preloaded();
            m.preload("movie/loop.pss", 4096);  // the size line once a name
            m.start("movie/loop.pss", false, 0, 1);
            frames = takePictures(m, 2 * kFrames + 4);
            stop = m.command(0, nullptr);
            again = m.command(3, nullptr);
            waitEnded(m);
            ended = m.status();
        },
        20);
    EXPECT_TRUE(preloaded);
    int lines = 0;
    for (const std::string& l : log.lines()) lines += l.find("PC: mpegif: movie/loop.pss preloaded in ") != std::string::npos;
    EXPECT_EQ(lines, 1) << log.text();
    EXPECT_TRUE(log.contains("(the caller's buffer was 4096)")) << log.text();
    ASSERT_EQ(frames.size(), size_t(2 * kFrames + 4));
    // The frames count up, and after the last the movie starts again.
    int wraps = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        if (frames[i] == 0 && frames[i - 1] == kFrames - 1) {
            ++wraps;
            continue;
        }
        EXPECT_EQ(frames[i], frames[i - 1] + 1) << "picture " << i;
    }
    EXPECT_EQ(frames[0], 0);
    EXPECT_GE(wraps, 2);
    EXPECT_EQ(stop, 0) << "taken while pictures flow";
    EXPECT_EQ(ended, 4);
    EXPECT_FALSE(log.contains("movie: stream opened (mode 3")) << "plays from memory";
}

TEST_F(MpegifTest, PicturesLargerThanAskedSizeTheSlotsFirst) {
    putGreyMovie("movie/big.pss", 64, 48);
    LogCapture log;
    int width = 0, height = 0, stop = -1, stopping = -1;
    std::vector<int> frames;
    mpegif_shared_view ready{};
    runTimed(
        [&] {
            mpegif m(1, 4, 10, 11, 32, 32);
            m.start("movie/big.pss", false, 1, 1);
            for (int i = 0; i < 5000 && m.picture_size(&width, &height) != 0; ++i) kernel_delay_thread(1000);
            ready = mpegif_shared();
            frames = takePictures(m, 3);
            stop = m.command(3, nullptr);
            stopping = m.status();
            waitEnded(m);
        },
        5);
    EXPECT_EQ(stop, 0);
    EXPECT_EQ(stopping, 3) << "a stop is asked for";
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    EXPECT_EQ(ready.slot_size, 64u * 48 * 4);
    EXPECT_EQ(frames, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(log.contains("PC: movie: 64 x 48 pictures (the caller asked 32 x 32): frame slots sized for them"))
        << log.text();
}

TEST_F(MpegifTest, MissingMoviesAreSkippedAndAPssMayBeAnMp4) {
    put("movie/other.mp4", "not a program stream");
    LogCapture log;
    int missing = -1, twin_thread = -2, same = -1, query = -1, stop_none = -1, stop_any = -1;
    runTimed(
        [&] {
            mpegif m(1, 4, 10, 11, 64, 48);
            m.start("movie/none.pss", true, 1, 1);
            missing = m.status();
            query = m.command(4, nullptr);
            same = m.command(2, "movie/none.pss");
            stop_none = m.command(3, nullptr);
            stop_any = m.command(0, nullptr);
            m.start("movie/other.PSS", false, 1, 1);
            twin_thread = m.movie_thread();
            waitEnded(m);
        },
        20);
    EXPECT_EQ(missing, 4);
    EXPECT_EQ(query, 4);
    EXPECT_EQ(same, 1) << "the current movie";
    EXPECT_EQ(stop_none, 0) << "nothing plays: done at once";
    EXPECT_EQ(stop_any, 1) << "no movie flows";
    EXPECT_GE(twin_thread, 0) << "the .mp4 of the same name was found";
    EXPECT_TRUE(log.contains("mpegif: movie/none.pss is not in the game data; the movie is skipped")) << log.text();
    EXPECT_FALSE(log.contains("mpegif: movie/other.PSS is not")) << log.text();
}

// The MP4 twins need no FFmpeg: their movie headers are written by hand.
class MpegifMp4Test : public MpegifTest {
public:
    void SetUp() override { LoadsTest::SetUp(); }
};

TEST_F(MpegifMp4Test, AnMp4TwinAloneIsPlayedFrameByFrame) {
    put("movie/clip.mp4", mp4_header_only(200));  // 6 frames
    LogCapture log;
    int width = 0, height = 0;
    std::vector<int> frames;
    runTimed(
        [&] {
            mpegif m(1, 4, 10, 11, 64, 48);
            m.start("movie/clip.pss", true, 1, 1);
            for (int i = 0; i < 5000 && m.picture_size(&width, &height) != 0; ++i) kernel_delay_thread(1000);
            // Media Foundation does not decode this file: its frames are black.
            frames = takePictures(m, 1000);
            waitEnded(m);
        },
        5);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 96) << "two pictures a frame";
    // Pictures still in the ring at the end go with it, as for a .pss; all six were decoded.
    EXPECT_GE(frames.size(), 3u);
    EXPECT_LE(frames.size(), 6u);
    EXPECT_EQ(frames, std::vector<int>(frames.size(), 0));
    EXPECT_TRUE(log.contains("clip.mp4 in place of host:data/movie/clip.mp4 (mode 2, 0.20 s, 6 frames, no sound)"))
        << log.text();
    EXPECT_TRUE(log.contains("movie: 6 MP4 frames out")) << log.text();
}

TEST_F(MpegifTest, APssWhoseMp4TwinDoesNotDecodePlaysItself) {
    putGreyMovie("movie/grey.pss", 64, 48);
    put("movie/grey.mp4", mp4_header_only(400));
    LogCapture log;
    std::vector<int> frames;
    runTimed(
        [&] {
            mpegif m(1, 4, 10, 11, 64, 48);
            m.start("movie/grey.pss", false, 1, 1);
            for (int i = 0; i < 5000 && m.picture_size(nullptr, nullptr) != 0; ++i) kernel_delay_thread(1000);
            frames = takePictures(m, 1000);
        },
        5);
    EXPECT_TRUE(log.contains("grey.mp4: Media Foundation does not decode its video here: the .pss plays")) << log.text();
    EXPECT_TRUE(log.contains("movie: stream opened (mode 3, host byte 0")) << log.text();
    // The movie's own pictures, up to the end as a .pss ends (the ring's last three go with it).
    std::vector<int> expected(kFrames - 3);
    for (int i = 0; i < kFrames - 3; ++i) expected[size_t(i)] = i;
    EXPECT_EQ(frames, expected);
}

}  // namespace
