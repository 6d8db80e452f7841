// The movie stream: blocks served from a program stream on the disc image, pictures decoded from
// them against FFmpeg's own decode, the sound handed to the sound processor against FFmpeg's
// samples, and the sound held to the pictures shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "console/storage/disc_reads.h"
#include "engine/sound/spu2.h"
#include "engine/sound/spu2_state.h"
#include "ffmpeg_streams.h"
#include "engine/movie/decode/movie_decoder.h"
#include "game/movie/movie_calls.h"
#include "game/movie/movie_stream.h"
#include "support/log_capture.h"
#include "movie_files.h"
#include "tools/adpcm/adpcm_encoder.h"

namespace {

// Eight blocks of 4096 bytes. readBlocks takes an answer of fewer than eight as the end of the
// stream.
constexpr int kChunk = 32768;

// The 33 bits of a PES time stamp are spread over five bytes as 3, 8, 7, 8 and 7 bits. The masks
// and the last shift drop the marker bits in between and the prefix at the top of the first byte,
// so a caller that cares about the prefix has to look at it first.
int64_t readPts(const uint8_t* p) {
    return (int64_t(p[0] & 0x0E) << 29) | (int64_t(p[1]) << 22) | (int64_t(p[2] & 0xFE) << 14) |
           (int64_t(p[3]) << 7) | (int64_t(p[4]) >> 1);
}

// The stream and the sound processor are reached through free functions and keep their state
// between calls, so the fixture resets the sound before a test and closes what may still be open
// after it. A typical test builds a file in memory, puts it on an image with useImage, opens the
// stream over its sectors and then reads.
class MovieStreamTest : public testing::Test {
protected:
    void SetUp() override {
        spu2::reset();
        folder = make_temp_folder("movie_stream");
    }
    // Runs after a failed assertion too, so a test that stops halfway leaves no open movie or
    // playing sound to the next one.
    void TearDown() override {
        movie_stream_close();
        spu2::pcm_stream_close();
        spu2::ads_stream_stop();
    }

    // The bytes as a disc image whose first sector holds the movie.
    void useImage(const std::vector<uint8_t>& bytes, size_t padding = 0) {
        // A new file each time: the open image cannot be written over on Windows.
        const std::string path = folder + "disc" + std::to_string(images++) + ".iso";
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // sectorsOf rounds up, so the movie's last sector can reach up to 2047 bytes past the
        // file's own bytes. The zeros keep that sector inside the image.
        const std::vector<char> zeros(padding, 0);
        f.write(zeros.data(), std::streamsize(zeros.size()));
        // Closing writes out what is still buffered; the image has to be complete before it is
        // opened for reading.
        f.close();
        ASSERT_TRUE(disc_file_open(path.c_str()));
    }

    // Sectors of 2048 bytes, a part counted as a whole one: 2048 bytes are 1 sector, 2049 are 2.
    static uint32_t sectorsOf(size_t bytes) { return uint32_t((bytes + 2047) / 2048); }

    // Every block until the stream has nothing more (or the limit).
    static std::vector<std::vector<uint8_t>> readBlocks(size_t limit = 100000) {
        std::vector<std::vector<uint8_t>> blocks;
        std::vector<uint8_t> chunk(kChunk);
        while (blocks.size() < limit) {
            // The return value counts 4096-byte blocks, not bytes. The limit is looked at between
            // reads, so the result can run over it by up to seven blocks.
            const int got = movie_stream_read(chunk.data(), kChunk);
            for (int b = 0; b < got; ++b)
                blocks.emplace_back(chunk.begin() + b * 4096, chunk.begin() + (b + 1) * 4096);
            // A partly filled chunk means that the stream ran out during this read. If the blocks
            // fill the last chunk exactly, one more read is made and gives 0.
            if (got < kChunk / 4096) break;
        }
        return blocks;
    }

    // Takes the next frames out of the PCM stream as interleaved stereo, two floats a frame. The
    // buffer starts at zero, so what comes back is the stream's own share, and the sound
    // processor's lock is held during the mixing.
    static std::vector<float> mix(int frames) {
        std::vector<float> out(2 * size_t(frames), 0.0f);
        std::lock_guard lock(spu2::get_state().lock);
        spu2::pcm_stream_mix(out.data(), frames);
        return out;
    }

    // Core 1's master volume after reset times the music volume, as the side stream applies them.
    static float gain() { return float(0x7FFE) / 32768.0f * (32767.0f / 32768.0f); }

    std::string folder;
    // Numbers the image files, so that a test which calls useImage more than once gets a new path
    // each time.
    int images = 0;
};

TEST_F(MovieStreamTest, LargePacketsAreServedInPiecesAndABufferTakesWholeBlocks) {
    std::vector<uint8_t> payload(6000);
    // Neighbouring bytes differ and the pattern repeats after 256 bytes, so a piece cut a few
    // bytes off does not compare equal.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 7 + 1);
    // A pack header of 14 bytes. The low three bits of its last byte are the stuffing length, 0
    // here, so the first packet follows at once.
    std::vector<uint8_t> file = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0, 0, 3, 0xF8};
    const std::vector<uint8_t> big = video_packet(payload, 123456789);
    const std::vector<uint8_t> small = video_packet(std::vector<uint8_t>(100, 0x55), -1);
    const std::vector<uint8_t> zero = video_packet(std::vector<uint8_t>(5000, 0x66), 0);
    file.insert(file.end(), big.begin(), big.end());
    file.insert(file.end(), small.begin(), small.end());
    file.insert(file.end(), zero.begin(), zero.end());
    useImage(file, 4096);
    movie_stream_open(1, 0, sectorsOf(file.size()), nullptr);

    // Room for two blocks and 1808 bytes more. The fill of 0xAA shows that the zeros checked below
    // were written by the read.
    std::vector<uint8_t> buffer(10000, 0xAA);
    ASSERT_EQ(movie_stream_read(buffer.data(), 10000), 2);
    const uint8_t* first = buffer.data();
    // The packet length 0x0FFA is 4090: three bytes of flags and header length, five of time stamp
    // and 4082 of payload. With the 14 bytes before the payload this fills the block, 14 + 4082 =
    // 4096.
    EXPECT_EQ(std::vector<uint8_t>(first, first + 9), (std::vector<uint8_t>{0, 0, 1, 0xE0, 0x0F, 0xFA, 0x80, 0x80, 5}))
        << "4082 payload bytes + 8";
    EXPECT_EQ(readPts(first + 9), 123456789);
    EXPECT_EQ(std::memcmp(first + 14, payload.data(), 4082), 0);
    const uint8_t* second = buffer.data() + 4096;
    // The rest of the payload, 6000 - 4082 = 1918 bytes. The time stamp went out with the first
    // piece, so this one has neither the flag nor the field; 0x0781 is 1918 + 3.
    EXPECT_EQ(std::vector<uint8_t>(second, second + 9), (std::vector<uint8_t>{0, 0, 1, 0xE0, 0x07, 0x81, 0x80, 0, 0}))
        << "1918 payload bytes + 3";
    EXPECT_EQ(std::memcmp(second + 9, payload.data() + 4082, 1918), 0);
    EXPECT_TRUE(std::all_of(second + 9 + 1918, second + 4096, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(buffer.begin() + 8192, buffer.end(), [](uint8_t b) { return b == 0; })) << "last 1808 bytes";

    // The small packet comes as it stands; a time stamp of 0 is a time stamp.
    std::vector<uint8_t> chunk(kChunk, 0xAA);
    // One block for the small packet and two for the 5000 bytes, 4082 + 918.
    ASSERT_EQ(movie_stream_read(chunk.data(), kChunk), 3);
    EXPECT_EQ(std::vector<uint8_t>(chunk.begin(), chunk.begin() + small.size()), small);
    EXPECT_TRUE(std::all_of(chunk.begin() + small.size(), chunk.begin() + 4096, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(chunk[4096 + 7], 0x80);
    EXPECT_EQ(readPts(chunk.data() + 4096 + 9), 0);
    EXPECT_EQ(chunk[8192 + 7], 0x00);
    // Mode 1 does not start again at the end: a further read finds nothing.
    EXPECT_EQ(movie_stream_read(chunk.data(), kChunk), 0);
}

TEST_F(MovieStreamTest, LoopingModeWrapsOnlyAPassWithVideo) {
    struct Case {
        const char* name;
        bool video;
        int loops;
    };
    // A pass ends on a block that finds no packet; the next block starts the next pass.
    for (const Case c : {Case{"video", true, 2}, Case{"sound only", false, 0}}) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> sound = ads_pcm(std::vector<int16_t>(512, 7), 2, 512);
        // Without video the file holds nothing that could fill a block, and a stream that wrapped
        // on such a pass would go round for nothing.
        std::vector<uint8_t> video = c.video ? video_packet(std::vector<uint8_t>(50, 1), 0) : std::vector<uint8_t>{};
        const std::vector<uint8_t> file = pss_with_sound(video, sound, 2000);
        useImage(file, 4096);
        movie_stream_open(3, 0, sectorsOf(file.size()), nullptr);
        std::vector<uint8_t> chunk(kChunk);
        int blocks = 0;
        // One block is asked for at a time. With video the six reads give 1, 0, 1, 0, 1, 0: three
        // blocks, with a return to the start at the third and the fifth read, which makes two
        // loops. Without video there is no second pass.
        for (int i = 0; i < 6; ++i) blocks += movie_stream_read(chunk.data(), 4096);
        EXPECT_EQ(blocks, c.video ? 3 : 0);
        EXPECT_EQ(movie_stream_status().loops, c.loops);
        movie_stream_close();
    }
}

TEST_F(MovieStreamTest, AReadFailureIsLoggedOnceAndEndsTheMovie) {
    LogCapture log;
    const std::vector<uint8_t> file = video_packet(std::vector<uint8_t>(50, 1), 0);
    useImage(file);
    // The movie claims 100 sectors; the image ends after its first.
    movie_stream_open(3, 0, 100, nullptr);
    std::vector<uint8_t> chunk(kChunk);
    // The read fails from byte 0 on, so the one packet that the image does hold is not served
    // either.
    EXPECT_EQ(movie_stream_read(chunk.data(), kChunk), 0);
    EXPECT_EQ(movie_stream_read(chunk.data(), kChunk), 0);
    EXPECT_EQ(movie_stream_status().loops, 0) << "a failed rewind ends the looping";
    int lines = 0;
    // Counts the lines that hold the message; the second read must not add another.
    for (const std::string& l : log.lines()) lines += l.find("movie: read error at byte 0 of the stream") != std::string::npos;
    EXPECT_EQ(lines, 1) << log.text();
    EXPECT_TRUE(log.contains("movie: stream opened (mode 3, lsn 0, 204800 bytes)")) << log.text();
}

TEST_F(MovieStreamTest, AMissingFileServesNothing) {
    LogCapture log;
    // With a file name the movie is looked for in that file and not on the disc image. The ten
    // sectors asked for no longer count once it is not found: the log gives 0 bytes.
    movie_stream_open(2, 0, 10, "host:data/movie/none.pss");
    std::vector<uint8_t> chunk(kChunk, 0xAA);
    EXPECT_EQ(movie_stream_read(chunk.data(), kChunk), 0);
    // The caller's buffer is cleared even though no block is served, so its old contents cannot
    // pass for a packet.
    EXPECT_TRUE(std::all_of(chunk.begin(), chunk.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(log.contains("movie: host:data/movie/none.pss not found")) << log.text();
    EXPECT_TRUE(log.contains("movie: stream opened (mode 2, host byte 0, 0 bytes)")) << log.text();
    movie_stream_close();
    EXPECT_TRUE(log.contains("movie: stream closed (mode 2, 0 audio bytes)")) << log.text();
}

TEST_F(MovieStreamTest, SoundThatIsNeitherPcmNorAdpcmIsDropped) {
    LogCapture log;
    std::vector<uint8_t> junk(3000);
    // Bytes 0, 31, 62, 93 and so on, which do not form the head of an .ads file.
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(i * 31);
    const std::vector<uint8_t> file = pss_with_sound(video_packet(std::vector<uint8_t>(50, 1), 0), junk, 1500);
    useImage(file, 4096);
    movie_stream_open(2, 0, sectorsOf(file.size()), nullptr);
    // Takes the stream to its end, so that the sound packets have gone by before the first sync.
    readBlocks();
    movie_sound_sync(0, 100000);
    EXPECT_TRUE(log.contains("movie: the sound is not an ADPCM .ads stream; playing without it")) << log.text();
    EXPECT_FALSE(movie_stream_status().is_pcm);
    movie_sound_sync(0, 200000);  // nothing more happens
    int lines = 0;
    for (const std::string& l : log.lines()) lines += l.find("movie: the sound is not an ADPCM") != std::string::npos;
    EXPECT_EQ(lines, 1) << log.text();
}

TEST_F(MovieStreamTest, AdpcmSoundGoesToTheVoicesAfterTheFirstSyncAndIsNotPausedBeforeItPlays) {
    for (bool throughCall : {false, true}) {
        SCOPED_TRACE(throughCall ? "the console's sound call" : "the sync");
        LogCapture log;
        // ADPCM is coded in blocks of 28 samples, so this is 400 whole blocks with nothing left
        // over.
        std::vector<int16_t> wave(28 * 400);
        // A sawtooth from -5600 to 5400 that repeats after 56 samples, which is two blocks.
        for (size_t i = 0; i < wave.size(); ++i) wave[i] = int16_t((i % 56) * 200 - 5600);
        std::vector<uint8_t> body = adpcm_encode(wave.data(), wave.size());
        std::vector<uint8_t> sound = ads_head(16, 48000, 1, 0x800, uint32_t(body.size()));
        sound.insert(sound.end(), body.begin(), body.end());
        const std::vector<uint8_t> file = pss_with_sound(video_packet(std::vector<uint8_t>(50, 1), 0), sound, 2000);
        useImage(file, 4096);
        movie_stream_open(2, 0, sectorsOf(file.size()), nullptr);
        readBlocks();
        // The count takes in the .ads head as well as the ADPCM blocks after it.
        EXPECT_EQ(movie_stream_status().sound_bytes, sound.size());
        EXPECT_FALSE(movie_stream_status().sound_end_signalled) << "nothing goes to the voices before the first sync";
        // The console's sound call (its two other arguments unused) is the same sync.
        if (throughCall) movie_call_sound(7, 9, 0);
        else movie_sound_sync(0, 0);
        EXPECT_FALSE(movie_stream_status().is_pcm);
        EXPECT_FALSE(movie_stream_status().sound_paused) << "no time played yet";
        EXPECT_TRUE(movie_stream_status().sound_end_signalled) << "all the sound handed over";
        EXPECT_FALSE(log.contains("not an ADPCM")) << log.text();
        // Closed by hand because both rounds run inside one test, before TearDown.
        movie_stream_close();
    }
}

class FfmpegMovie : public MovieStreamTest {
protected:
    // GTEST_SKIP returns at once, so without FFmpeg the base SetUp does not run and there is no
    // temporary folder. The test body is skipped but TearDown still runs, so its close calls have
    // to cope with nothing having been opened.
    void SetUp() override {
        if (!ffmpeg_present()) GTEST_SKIP() << "FFmpeg is not installed";
        MovieStreamTest::SetUp();
    }
};

// A unit as the console's movie code reads it: a video PES header at its start.
bool unitPayload(const uint8_t* u, const uint8_t** payload, int* length, int64_t* pts) {
    // Checks the start code, a video stream number and the two bits 10 of an MPEG-2 header; on a
    // mismatch the outputs stay unset. The packet length counts from byte 6, so the three bytes
    // there and the u[8] bytes of optional fields come off: 4090 - 5 - 3 = 4082. Without a time
    // stamp *pts becomes -1, which keeps a stamp of 0 apart from none.
    if (!(u[0] == 0 && u[1] == 0 && u[2] == 1 && u[3] >= 0xE0 && u[3] <= 0xEF && (u[6] >> 6) == 2)) return false;
    *payload = u + 9 + u[8];
    *length = ((u[4] << 8) | u[5]) - u[8] - 3;
    *pts = (u[7] & 0x80) && ((u[9] >> 4) == 2 || (u[9] >> 4) == 3) ? readPts(u + 9) : -1;
    return *length > 0;
}

TEST_F(FfmpegMovie, PicturesComeInOrderWithTheirTimesAndTheSoundIsFfmpegs) {
    FfmpegStream s;
    std::string why;
    // Packets of 6 KiB, so that the stream serves many of them in pieces.
    ASSERT_TRUE(ffmpeg_make_stream(folder, "movie", 192, 128, 12, "-c:v mpeg2video -g 6 -bf 2 -q:v 3 -packetsize 6144",
                                   "vob", &s, &why))
        << why;
    const std::vector<int16_t> samples = ffmpeg_stereo_samples(folder, 0.5);
    // Half a second at 48000 frames a second, two samples a frame.
    ASSERT_EQ(samples.size(), 48000u);
    const std::vector<uint8_t> file = pss_with_sound(s.file, ads_pcm(samples, 2, 0x200), 2016);
    useImage(file, 4096);
    LogCapture log;
    movie_stream_open(2, 0, sectorsOf(file.size()), nullptr);
    const auto blocks = readBlocks();
    // The 96000 bytes of samples are filled up to whole groups of 0x200 bytes for either channel:
    // 96000 / 1024 = 93.75, so 94 groups or 96256 bytes.
    EXPECT_TRUE(log.contains("movie: the sound is 16-bit PCM (48000 Hz, 2 channel(s), interleave 0x200, 96256 bytes): "
                             "played through the PCM output"))
        << log.text();

    mpeg_decoder_context* decoder = mpeg_decoder_create();
    // A 4:2:0 picture: one full plane and two colour planes of a quarter each, 36864 bytes.
    const size_t frameBytes = size_t(192) * 128 * 3 / 2;
    // Gets one entry for each picture taken out, so its size is also the index of the next
    // picture.
    std::vector<int64_t> times;
    int whole = 0, pieces = 0;
    // A feed may complete no picture or several, so this empties the decoder after each block and
    // once more after the drain.
    auto take = [&] {
        int32_t w, h;
        while (mpeg_decoder_picture(decoder, &w, &h) == 1) {
            const size_t n = times.size();
            // Keeps the comparison inside the twelve reference pictures. A failed ASSERT in here
            // leaves the lambda but not the test.
            ASSERT_LT(n, 12u);
            const PlanePsnr q = picture_psnr(decoder->picture, s.frames.data() + n * frameBytes, 192, 128);
            // For 8-bit samples 50 dB is a mean squared error of 255 x 255 / 100000, about 0.65,
            // which leaves room for rounding differences and little more. As picture n is held
            // against FFmpeg's picture n, a wrong order shows here too.
            EXPECT_GT(q.y, 50.0) << "picture " << n;
            EXPECT_GT(q.cb, 50.0) << "picture " << n;
            EXPECT_GT(q.cr, 50.0) << "picture " << n;
            times.push_back(decoder->picture.pts);
        }
    };
    for (const auto& block : blocks) {
        const uint8_t* payload;
        int length;
        int64_t pts;
        ASSERT_TRUE(unitPayload(block.data(), &payload, &length, &pts));
        (length >= 4082 ? pieces : whole) += 1;
        mpeg_decoder_feed(decoder, payload, length, pts);
        take();
    }
    // Pictures held back for reordering come out once the decoder knows that no more data follows.
    mpeg_decoder_drain(decoder);
    take();
    mpeg_decoder_destroy(decoder);
    // Proves that the 6 KiB packets did get split; without it the test could pass without serving
    // a single piece.
    EXPECT_GT(pieces, 0);
    ASSERT_EQ(times.size(), 12u);
    // A picture whose start code came in a piece with the packet's time stamp has it (a frame is
    // 3600 ticks at 25 a second); the others have none.
    int stamped = 0;
    // times.size() stands for no stamped picture found yet.
    size_t first = times.size();
    for (size_t i = 0; i < times.size(); ++i) {
        if (times[i] < 0) continue;
        ++stamped;
        if (first == times.size()) first = i;
        // Measured from the first stamped picture, as the stream's clock need not start at 0. A
        // picture six places on must be 6 x 3600 = 21600 ticks later.
        EXPECT_EQ(times[i] - times[first], int64_t(i - first) * 3600) << "picture " << i;
    }
    EXPECT_GE(stamped, 4);

    // The sound plays from the first sync on, sample for sample FFmpeg's.
    EXPECT_EQ(spu2::pcm_stream_played_us(), -1);
    // INT64_MAX as the limit means no limit, so nothing holds the sound back while it is compared.
    movie_sound_sync(0, INT64_MAX);
    // A group of 0x200 bytes a channel is 256 frames. The 24000 frames make 93.75 groups, so 94 x
    // 256 = 24064 frames wait, the last 64 of them padding.
    EXPECT_EQ(spu2::pcm_stream_waiting(), 94 * 256) << "the last group padded";
    EXPECT_TRUE(movie_stream_status().sound_end_signalled);
    const std::vector<float> out = mix(24000);
    for (size_t i = 0; i < out.size(); ++i) {
        ASSERT_FLOAT_EQ(out[i], float(samples[i]) / 32768.0f * gain()) << "sample " << i;
    }
    movie_stream_close();
    // 96296 is the 40-byte head plus the 96256 bytes of samples; 24064 counts the padding frames
    // too.
    EXPECT_TRUE(log.contains("movie: stream closed (mode 2, 96296 audio bytes, 24064 PCM frames played out)"))
        << log.text();
}

TEST_F(FfmpegMovie, TheSoundWaitsForAPictureThatIsLate) {
    const std::vector<int16_t> samples = ffmpeg_stereo_samples(folder, 0.5);
    ASSERT_EQ(samples.size(), 48000u);
    const std::vector<uint8_t> file =
        pss_with_sound(video_packet(std::vector<uint8_t>(50, 1), 0), ads_pcm(samples, 2, 0x200), 2016);
    useImage(file, 4096);
    movie_stream_open(2, 0, sectorsOf(file.size()), nullptr);
    readBlocks();

    // Shown: the picture of 0..40 ms, the sound may run to 56.685 ms.
    movie_sound_sync(0, 56685);
    EXPECT_FALSE(movie_stream_status().sound_paused) << "played 0";
    mix(4800);  // 100 ms heard
    EXPECT_EQ(spu2::pcm_stream_played_us(), 100000);
    // The next picture is late: the sound has run past the limit and holds.
    movie_sound_sync(40000, 96685);
    EXPECT_TRUE(movie_stream_status().sound_paused);
    EXPECT_EQ(mix(480), std::vector<float>(960, 0.0f)) << "paused sound adds nothing";
    // The clock counts frames played and not time passed, so it stands still during the pause and
    // the picture can catch up.
    EXPECT_EQ(spu2::pcm_stream_played_us(), 100000);
    // The picture catches up.
    movie_sound_sync(80000, 136685);
    EXPECT_FALSE(movie_stream_status().sound_paused);
    const std::vector<float> out = mix(480);
    // The first frame after the pause is frame 4800, whose left sample is number 2 x 4800: nothing
    // was skipped while the sound was held.
    EXPECT_FLOAT_EQ(out[0], float(samples[2 * 4800]) / 32768.0f * gain());
    // Ahead again, then the pictures end: no limit lets the sound play out.
    movie_sound_sync(0, 1000);
    // The 480 frames just mixed bring the sound to 110000 microseconds, far over the limit of
    // 1000.
    EXPECT_TRUE(movie_stream_status().sound_paused);
    movie_sound_sync(0, INT64_MAX);
    EXPECT_FALSE(movie_stream_status().sound_paused);
}

TEST_F(FfmpegMovie, PcmEndsOnlyOnceItsSizeIsHandedOver) {
    const std::vector<int16_t> samples = ffmpeg_stereo_samples(folder, 0.1);
    ASSERT_EQ(samples.size(), 9600u);
    std::vector<uint8_t> video = video_packet(std::vector<uint8_t>(50, 1), 0);
    const std::vector<uint8_t> second = video_packet(std::vector<uint8_t>(50, 2), 3600);
    video.insert(video.end(), second.begin(), second.end());
    // V, 4000 bytes of sound, V, the rest of the sound.
    const std::vector<uint8_t> file = pss_with_sound(video, ads_pcm(samples, 2, 0x200), 4000);
    useImage(file, 4096);
    movie_stream_open(2, 0, sectorsOf(file.size()), nullptr);
    std::vector<uint8_t> chunk(8192);
    // The second block needs the second video packet, so this read has to pass the 4000 sound
    // bytes that lie before it.
    ASSERT_EQ(movie_stream_read(chunk.data(), 8192), 2);
    EXPECT_FALSE(movie_stream_status().sound_end_signalled);
    // Three whole groups of 1024 bytes are 3072; the other 888 bytes wait for the rest of their
    // group.
    EXPECT_EQ(spu2::pcm_stream_waiting(), 3 * 256) << "the whole groups of the 3960 bytes after the head";
    readBlocks();
    EXPECT_TRUE(movie_stream_status().sound_end_signalled);
    // 4800 frames are 18.75 groups of 256. With the last one padded that is 19 x 256 = 4864, the
    // same as 38 x 128.
    EXPECT_EQ(spu2::pcm_stream_waiting(), 38 * 128);
}

TEST_F(FfmpegMovie, PcmWithoutASizeEndsWhenItsDataDoes) {
    const std::vector<int16_t> samples = ffmpeg_stereo_samples(folder, 0.1);
    ASSERT_EQ(samples.size(), 9600u);
    // The last argument gives the .ads head a size of 0, so the end of the sound cannot be told by
    // counting bytes as in the test before.
    const std::vector<uint8_t> file =
        pss_with_sound(video_packet(std::vector<uint8_t>(50, 1), 0), ads_pcm(samples, 2, 0x200, 0), 1000);
    useImage(file, 4096);
    movie_stream_open(2, 0, sectorsOf(file.size()), nullptr);
    std::vector<uint8_t> chunk(4096);
    movie_stream_read(chunk.data(), 4096);  // the one video packet; the sound read with it
    EXPECT_FALSE(movie_stream_status().sound_end_signalled) << "the data has not ended yet";
    readBlocks();
    EXPECT_TRUE(movie_stream_status().sound_end_signalled);
    // 4800 frames in groups of 128 frames, the last one padded.
    EXPECT_EQ(spu2::pcm_stream_waiting(), 38 * 128);
}

}  // namespace
