// 640 x 448 MPEG-2 decoding on one core against FFmpeg's mpeg2video decoder (libavcodec, one
// thread) on the same stream in the same run; and the prediction kernels' vector forms against
// their sample-by-sample form, and the inverse DCT's vector form against its scalar form. The stream is made by the ffmpeg program at start.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "ffmpeg_streams.h"
#include "engine/movie/mpeg/mpeg2_decoder.h"
#include "engine/movie/mpeg/mpeg_predict.h"
#include "engine/movie/mpeg/mpeg_tables.h"
#include "support/bench_ratio.h"

namespace {

// Filled by makeStream before the benchmarks run; both decoders then only read it.
std::vector<uint8_t> elementary;  // the video stream
int frames = 0;

// Appends to elementary, so a second call would double the stream while frames stayed at 50.
bool makeStream() {
    const char* folder = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    FfmpegStream s;
    std::string why;
    const std::string base = std::string(folder) + "/";
    if (!ffmpeg_make_stream(base, "kz8_movie_benchmark", 640, 448, 50, "-c:v mpeg2video -g 12 -bf 2 -b:v 6M", "vob", &s,
                            &why)) {
        std::fprintf(stderr, "benchmark stream not made: %s\n", why.c_str());
        return false;
    }
    for (const VideoPayload& v : demux_video(s.file, 65536))
        elementary.insert(elementary.end(), v.bytes.begin(), v.bytes.end());
    frames = 50;
    return true;
}

// Each iteration decodes the whole stream with a fresh decoder, so creating and destroying it
// counts in the time, as it does for FFmpeg below.
void BM_DecodeOurs(benchmark::State& state) {
    for (auto _ : state) {
        mpeg2_decoder* d = mpeg2_decoder_create();
        mpeg2_feed(d, elementary.data(), elementary.size(), -1);
        // With B pictures in the stream, the last reference picture waits for its turn in display
        // order; ending the input releases it, so that the count can reach 50.
        mpeg2_set_input_ended(d);
        mpeg_picture p;
        int n = 0;
        while (mpeg2_next_picture(d, &p)) ++n;
        if (n != frames) state.SkipWithError("wrong picture count");
        mpeg2_decoder_destroy(d);
    }
    // kIsRate divides the total by the measured time: 50 frames over 10 iterations in 2 seconds
    // show as 250.
    state.counters["fps"] = benchmark::Counter(double(frames) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The parser cuts the bare byte stream into coded pictures, and each one goes to the decoder,
// whose finished frames are taken at once. Two flushes follow, first the parser's, then the
// decoder's.
void BM_DecodeFfmpeg(benchmark::State& state) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    for (auto _ : state) {
        AVCodecContext* c = avcodec_alloc_context3(codec);
        // Must be set before the codec is opened to take effect.
        c->thread_count = 1;
        avcodec_open2(c, codec, nullptr);
        AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        int n = 0;
        const uint8_t* data = elementary.data();
        int left = int(elementary.size());
        const auto drain = [&] {
            while (avcodec_receive_frame(c, frame) == 0) ++n;
        };
        while (left > 0) {
            const int used = av_parser_parse2(parser, c, &packet->data, &packet->size, data, left, AV_NOPTS_VALUE,
                                              AV_NOPTS_VALUE, 0);
            data += used;
            left -= used;
            // The size stays 0 while the parser is still gathering a picture; the bytes it used
            // are consumed all the same.
            if (packet->size) {
                avcodec_send_packet(c, packet);
                drain();
            }
        }
        // The parser ends a picture when it sees the next one start, so the last comes out only on
        // this empty input.
        av_parser_parse2(parser, c, &packet->data, &packet->size, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (packet->size) {
            avcodec_send_packet(c, packet);
            drain();
        }
        // A null packet puts the decoder in draining mode, which gives out the frames it held for
        // reordering.
        avcodec_send_packet(c, nullptr);
        drain();
        if (n != frames) state.SkipWithError("wrong picture count");
        av_frame_free(&frame);
        av_packet_free(&packet);
        av_parser_close(parser);
        avcodec_free_context(&c);
    }
    state.counters["fps"] = benchmark::Counter(double(frames) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The odd source offsets 1, 3 and 5 make the loads unaligned. The 8-wide result goes to column 32,
// clear of the 16-wide ones in columns 0 to 15.
void BM_PredictVector(benchmark::State& state) {
    std::vector<uint8_t> src(64 * 40, 77), dst(64 * 40);
    for (auto _ : state) {
        for (int kind = 0; kind < 4; ++kind) {
            mpeg_predict_16(dst.data(), 64, src.data() + 1, 64, 16, kind);
            mpeg_predict_16_avg(dst.data(), 64, src.data() + 3, 64, 16, kind);
            mpeg_predict_8(dst.data() + 32, 64, src.data() + 5, 64, 8, kind);
        }
        benchmark::DoNotOptimize(dst.data());
    }
}

// Must mirror the calls of BM_PredictVector in offsets, sizes and kinds, or the ratio compares
// different work; the last argument selects averaging.
void BM_PredictScalar(benchmark::State& state) {
    std::vector<uint8_t> src(64 * 40, 77), dst(64 * 40);
    for (auto _ : state) {
        for (int kind = 0; kind < 4; ++kind) {
            mpeg_predict_scalar(dst.data(), 64, src.data() + 1, 64, 16, 16, kind, false);
            mpeg_predict_scalar(dst.data(), 64, src.data() + 3, 64, 16, 16, kind, true);
            mpeg_predict_scalar(dst.data() + 32, 64, src.data() + 5, 64, 8, 8, kind, false);
        }
        benchmark::DoNotOptimize(dst.data());
    }
}

template <void (*Idct)(const int16_t*, int16_t*)>
void BM_Idct(benchmark::State& state) {
    int16_t in[64] = {}, out[64];
    // Sets 13 of the 64 coefficients, from -200 at index 0 to 220 at index 60.
    for (int i = 0; i < 64; i += 5) in[i] = int16_t(i * 7 - 200);
    for (auto _ : state) {
        Idct(in, out);
        benchmark::DoNotOptimize(out);
        // Makes the compiler treat out as read, so its stores are kept in each iteration.
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_DecodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFfmpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PredictVector);
BENCHMARK(BM_PredictScalar);
// The names given here are the ones main pairs up, so a change has to be made in both places.
BENCHMARK(BM_Idct<idct_8x8>)->Name("BM_IdctVector");
BENCHMARK(BM_Idct<idct_8x8_scalar>)->Name("BM_IdctScalar");

}  // namespace

int main(int argc, char** argv) {
    // The stream has to exist before any benchmark starts, as the decoding ones read the globals
    // it fills.
    if (!makeStream()) return 1;
    return bench_ratio::main(argc, argv,
                             {{"BM_DecodeOurs", "BM_DecodeFfmpeg", 0.7}, {"BM_PredictVector", "BM_PredictScalar"},
                              {"BM_IdctVector", "BM_IdctScalar"}});
}
