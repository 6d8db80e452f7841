/*
 * Runs the ffmpeg program to encode a short clip and decode it again, and keeps both results in
 * memory: the muxed file as decoder input, the raw frames as reference. The muxed bytes then pass
 * through the program-stream demultiplexer to give video payloads, and decoded pictures are scored
 * against the raw frames plane by plane. The clip has to be made first, since both later steps
 * work on its data.
 */
#include "ffmpeg_streams.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/movie/mpeg/ps_demux.h"

namespace {

// A file that can't be opened gives an empty vector, not an error.
std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct MemorySource {
    const std::vector<uint8_t>* bytes;
    size_t at;
    uint32_t chunk;
};

// Gives at most chunk bytes a call, so a small chunk makes packets straddle reads. At the end of
// the bytes it returns 0.
uint32_t memoryRead(void* user, uint8_t* destination, uint32_t capacity) {
    auto* m = static_cast<MemorySource*>(user);
    size_t n = std::min<size_t>({capacity, m->chunk, m->bytes->size() - m->at});
    std::memcpy(destination, m->bytes->data() + m->at, n);
    m->at += n;
    return uint32_t(n);
}

double planePsnr(const uint8_t* a, int strideA, const uint8_t* b, int strideB, int w, int h) {
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double e = double(a[y * strideA + x]) - double(b[y * strideB + x]);
            sum += e * e;
        }
    // Identical planes have no error, and the division below would be by zero.
    if (sum == 0) return 999;
    return 10 * std::log10(255.0 * 255.0 * w * h / sum);
}

}  // namespace

bool ffmpeg_present() {
#ifdef _WIN32
    return false;
#else
    return std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
#endif
}

bool ffmpeg_make_stream(const std::string& folder, const std::string& name, int width, int height, int count,
                        const std::string& encoder_options, const std::string& format, FfmpegStream* out,
                        std::string* why) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    return ffmpeg_make_source_stream(folder, name, "testsrc2=size=" + size + ":rate=25", width, height, count,
                                     encoder_options, format, out, why);
}

bool ffmpeg_make_source_stream(const std::string& folder, const std::string& name, const std::string& source,
                               int width, int height, int count, const std::string& encoder_options,
                               const std::string& format, FfmpegStream* out, std::string* why) {
    // The folder is joined as it stands, so it must end with its separator.
    const std::string stream = folder + name + ".mpg", raw = folder + name + ".yuv";
    const std::string encode = "ffmpeg -nostdin -loglevel error -y -f lavfi -i \"" + source + "\" -frames:v " +
                               std::to_string(count) + " " + encoder_options + " -f " + format + " " + stream;
    if (std::system(encode.c_str()) != 0) {
        *why = encode;
        return false;
    }
    const std::string decode = "ffmpeg -nostdin -loglevel error -y -threads 1 -i " + stream +
                               " -f rawvideo -pix_fmt yuv420p " + raw;
    if (std::system(decode.c_str()) != 0) {
        *why = decode;
        return false;
    }
    // Reached only after both commands succeeded, so a failure leaves *out as it was.
    out->file = readAll(stream);
    out->frames = readAll(raw);
    out->width = width;
    out->height = height;
    return true;
}

std::vector<VideoPayload> demux_video(const std::vector<uint8_t>& file, uint32_t read_size) {
    MemorySource m{&file, 0, read_size};
    ps_demux demux;
    stream_buffer_init(&demux, ps_source{&m, memoryRead, nullptr});
    std::vector<VideoPayload> out;
    ps_packet p;
    while (ps_demux_next(&demux, &p)) {
        // Lower ids, such as audio at 0xC0, are dropped.
        if (p.stream_id < 0xE0) continue;
        // Copied, because the payload points into the demultiplexer's buffer, which the next call
        // may refill.
        out.push_back({std::vector<uint8_t>(p.payload, p.payload + p.payload_length), p.pts});
    }
    return out;
}

PlanePsnr picture_psnr(const mpeg_picture& picture, const uint8_t* reference, int width, int height) {
    // Chroma sizes round up: a width of 5 has 3 samples. At 640 x 448, Cb starts at byte 286720
    // and Cr 71680 bytes later.
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    const uint8_t* ry = reference;
    const uint8_t* rcb = ry + width * height;
    const uint8_t* rcr = rcb + cw * ch;
    return {planePsnr(picture.y, picture.luma_stride, ry, width, width, height),
            planePsnr(picture.cb, picture.chroma_stride, rcb, cw, cw, ch),
            planePsnr(picture.cr, picture.chroma_stride, rcr, cw, cw, ch)};
}
