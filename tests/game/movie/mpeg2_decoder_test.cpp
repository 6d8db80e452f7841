// Every picture of streams made by FFmpeg, decoded by the movie decoder, against FFmpeg's own
// decode of the same stream; the refused kinds of stream refused with their messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ffmpeg_streams.h"
#include "engine/movie/decode/movie_decoder.h"
#include "engine/movie/mpeg/mpeg2_decoder.h"
#include "support/log_capture.h"

namespace {

struct DecodedRun {
    std::vector<mpeg_picture> pictures;
    std::vector<std::vector<uint8_t>> planes;  // copies (the stores are reused)
    mpeg2_stats stats;
};

// Feeds the payloads in pieces of at most piece bytes (0: whole payloads), then drains.
DecodedRun decodeAll(const std::vector<VideoPayload>& payloads, size_t piece) {
    DecodedRun run;
    mpeg2_decoder* d = mpeg2_decoder_create();
    const auto take = [&] {
        mpeg_picture p;
        while (mpeg2_next_picture(d, &p)) {
            const size_t luma = size_t(p.luma_stride) * size_t(p.coded_height);
            std::vector<uint8_t> copy(luma * 3 / 2);
            std::memcpy(copy.data(), p.y, luma);
            std::memcpy(copy.data() + luma, p.cb, luma / 4);
            std::memcpy(copy.data() + luma + luma / 4, p.cr, luma / 4);
            run.planes.push_back(std::move(copy));
            run.pictures.push_back(p);
        }
    };
    for (const VideoPayload& v : payloads) {
        if (piece == 0) {
            mpeg2_feed(d, v.bytes.data(), v.bytes.size(), v.pts);
        } else {
            for (size_t at = 0; at < v.bytes.size(); at += piece)
                mpeg2_feed(d, v.bytes.data() + at, std::min(piece, v.bytes.size() - at), at == 0 ? v.pts : -1);
        }
        take();
    }
    mpeg2_set_input_ended(d);
    take();
    run.stats = mpeg2_statistics(d);
    mpeg2_decoder_destroy(d);
    // Point the descriptors at the copies.
    for (size_t i = 0; i < run.pictures.size(); ++i) {
        mpeg_picture& p = run.pictures[i];
        const size_t luma = size_t(p.luma_stride) * size_t(p.coded_height);
        p.y = run.planes[i].data();
        p.cb = p.y + luma;
        p.cr = p.cb + luma / 4;
    }
    return run;
}

class FfmpegStreams : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ffmpeg_present()) GTEST_SKIP() << "FFmpeg is not installed (scripts/setup installs it)";
        folder = make_temp_folder("mpeg2");
    }
    std::string folder;
};

TEST_F(FfmpegStreams, EveryPictureMatchesFfmpegsDecode) {
    const struct {
        const char* name;
        int width, height, count;
        const char* options;
    } cases[] = {
        {"ipb", 640, 448, 10, "-c:v mpeg2video -g 6 -bf 2 -q:v 4"},
        // An odd size with user matrices.
        {"odd", 350, 202, 9,
         "-c:v mpeg2video -g 9 -bf 1 -q:v 5 -intra_matrix "
         "8,9,10,11,12,13,14,15,9,10,11,12,13,14,15,16,10,11,12,13,14,15,16,17,11,12,13,14,15,16,17,18,"
         "12,13,14,15,16,17,18,19,13,14,15,16,17,18,19,20,14,15,16,17,18,19,20,21,15,16,17,18,19,20,21,22 "
         "-inter_matrix "
         "16,17,18,19,20,21,22,23,17,18,19,20,21,22,23,24,18,19,20,21,22,23,24,25,19,20,21,22,23,24,25,26,"
         "20,21,22,23,24,25,26,27,21,22,23,24,25,26,27,28,22,23,24,25,26,27,28,29,23,24,25,26,27,28,29,30"},
        {"interlaced", 640, 448, 8,
         "-c:v mpeg2video -g 5 -bf 2 -flags +ildct+ilme -top 1 -alternate_scan 1 -q:v 3"},
        // Table one for intra blocks, the non-linear scale and 10-bit DC precision.
        {"tables", 320, 240, 8, "-c:v mpeg2video -g 4 -bf 2 -intra_vlc 1 -non_linear_quant 1 -qmax 28 -dc 10 -q:v 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FfmpegStream s;
        std::string why;
        ASSERT_TRUE(ffmpeg_make_stream(folder, c.name, c.width, c.height, c.count, c.options, "vob", &s, &why)) << why;
        const size_t frameBytes = size_t(c.width) * c.height + 2 * size_t((c.width + 1) / 2) * ((c.height + 1) / 2);
        ASSERT_EQ(s.frames.size(), frameBytes * c.count);
        const DecodedRun run = decodeAll(demux_video(s.file, 2048), 0);
        EXPECT_EQ(run.stats.errors, 0u) << run.stats.last_error;
        EXPECT_EQ(run.stats.concealed, 0u);
        ASSERT_EQ(run.pictures.size(), size_t(c.count));
        for (size_t i = 0; i < run.pictures.size(); ++i) {
            const mpeg_picture& p = run.pictures[i];
            EXPECT_EQ(p.display_width, c.width);
            EXPECT_EQ(p.display_height, c.height);
            const PlanePsnr q = picture_psnr(p, s.frames.data() + i * frameBytes, c.width, c.height);
            EXPECT_GT(q.y, 50.0) << "picture " << i << " type " << p.picture_coding_type;
            EXPECT_GT(q.cb, 50.0) << "picture " << i;
            EXPECT_GT(q.cr, 50.0) << "picture " << i;
        }
    }
}

TEST_F(FfmpegStreams, DisplayOrderAndTimeStampsAndPiecesFedOneByteAtATime) {
    FfmpegStream s;
    std::string why;
    ASSERT_TRUE(ffmpeg_make_stream(folder, "order", 96, 64, 7, "-c:v mpeg2video -g 7 -bf 2 -q:v 4", "vob", &s, &why))
        << why;
    const std::vector<VideoPayload> payloads = demux_video(s.file, 1);
    const DecodedRun whole = decodeAll(payloads, 0);
    // (Fed a byte at a time a time stamp goes with the first byte only, which holds no start code.)
    const DecodedRun bytes = decodeAll(payloads, 1);
    ASSERT_EQ(whole.pictures.size(), 7u);
    ASSERT_EQ(bytes.pictures.size(), 7u);
    // I B B P B B P in display order: temporal references count up; a picture whose start
    // code came in a packet with a time stamp has it (a frame is 3600 ticks at 25 a second),
    // the others have none.
    int stamped = 0;
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(whole.pictures[i].temporal_reference, int(i));
        if (whole.pictures[i].pts >= 0) {
            ++stamped;
            EXPECT_EQ(whole.pictures[i].pts, whole.pictures[0].pts + 3600 * int64_t(i)) << i;
        }
        EXPECT_EQ(bytes.planes[i], whole.planes[i]) << i;
    }
    EXPECT_GE(whole.pictures[0].pts, 0);
    EXPECT_GE(stamped, 2);
    EXPECT_EQ(whole.pictures[0].picture_coding_type, 1);
    EXPECT_EQ(whole.pictures[1].picture_coding_type, 3);
    EXPECT_EQ(whole.pictures[3].picture_coding_type, 2);
    // Without the drain the last P picture waits as the reference and the last picture's end
    // is not known (FFmpeg writes no sequence end code).
    mpeg2_decoder* d = mpeg2_decoder_create();
    for (const VideoPayload& v : payloads) mpeg2_feed(d, v.bytes.data(), v.bytes.size(), v.pts);
    mpeg_picture p;
    int before = 0;
    while (mpeg2_next_picture(d, &p)) ++before;
    EXPECT_EQ(before, 5);
    mpeg2_set_input_ended(d);
    int after = 0;
    while (mpeg2_next_picture(d, &p)) ++after;
    EXPECT_EQ(after, 2);
    EXPECT_EQ(p.picture_coding_type, 2);
    // A sequence end code gives the waiting reference out at once.
    const uint8_t end[4] = {0, 0, 1, 0xB7};
    mpeg2_feed(d, end, 4, -1);
    EXPECT_FALSE(mpeg2_next_picture(d, &p));
    EXPECT_EQ(mpeg2_statistics(d).sequence_ends, 1u);
    mpeg2_decoder_destroy(d);
}

TEST_F(FfmpegStreams, RefusedKindsAreRefusedWithTheirMessages) {
    const struct {
        const char* name;
        const char* options;
        const char* message;
    } cases[] = {
        {"mpeg1", "-c:v mpeg1video -q:v 4", "MPEG-1 video is not supported"},
        {"yuv422", "-c:v mpeg2video -pix_fmt yuv422p -q:v 4", "field pictures / non-4:2:0 are not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FfmpegStream s;
        std::string why;
        ASSERT_TRUE(ffmpeg_make_stream(folder, c.name, 64, 48, 3, c.options, "vob", &s, &why)) << why;
        LogCapture log;
        mpeg_decoder_context* context = mpeg_decoder_create();
        for (const VideoPayload& v : demux_video(s.file, 4096))
            mpeg_decoder_feed(context, v.bytes.data(), int32_t(v.bytes.size()), v.pts);
        mpeg_decoder_drain(context);
        int32_t w = 0, h = 0;
        EXPECT_EQ(mpeg_decoder_picture(context, &w, &h), 0);
        EXPECT_TRUE(log.contains(std::string("movie: stream error (") + c.message + ")")) << log.text();
        EXPECT_GE(mpeg2_statistics(context->decoder).refused, 1u);
        mpeg_decoder_destroy(context);
    }
}

}  // namespace
