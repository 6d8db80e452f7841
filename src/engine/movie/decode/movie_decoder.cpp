/*
 * Gives the game one decoder interface over two sources: an MPEG-2 stream, or an MP4 file named by
 * a marker record in the fed data. The first such record creates the MP4 state, and from then on
 * pictures, copies and counts come from it instead of the MPEG-2 decoder. MP4 frames are queued as
 * requests and served in order by a GPU or CPU decoder. A caller feeds data, asks for a picture
 * and then copies it; the rate and shape of the last one delivered are kept in shared variables.
 */
#include "engine/movie/decode/movie_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/log/log.h"
#include "engine/movie/decode/movie_cpu.h"
#include "engine/movie/decode/movie_gpu.h"
#include "engine/movie/mpeg/ipu_colour.h"
#include "engine/rvg/textures/rvg_movie.h"

namespace {

// Read by the menus' movie pictures; calls come from one game thread at a time.
int32_t movieIsMp4 = 0;
double frameRate = 0;
double frameShape = 0;

const uint8_t mp4Marker[8] = {'K', 'Z', '8', 'M', 'P', '4', 0, 1};

// Errors and refusals count together, so either kind can trigger the log line in
// mpeg_decoder_picture.
int64_t errorCount(const mpeg2_decoder* decoder) {
    const mpeg2_stats& s = mpeg2_statistics(decoder);
    return int64_t(s.errors + s.refused);
}

uint32_t markerField(const uint8_t* b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; }

// The record holds the marker in bytes 0-7, then the frame index at 8, the frame count at 12, the
// wrap flag at 16 and the path from 20. A record with the path already open only adds a request.
void movieMp4Start(mpeg_decoder_context* c, const uint8_t* record) {
    if (!c->mp4) c->mp4 = new movie_mp4_state;
    movie_mp4_state& m = *c->mp4;
    const char* text = reinterpret_cast<const char*>(record + 20);
    const std::string path(text, strnlen(text, 1023));
    const int32_t index = int32_t(markerField(record + 8));
    const int32_t count = int32_t(markerField(record + 12));
    const bool same = m.gpu ? movie_gpu_path(m.gpu) == path : m.cpu && movie_cpu_path(m.cpu) == path;
    if (!same) {
        movie_gpu_close(m.gpu);
        movie_cpu_close(m.cpu);
        m.gpu = nullptr;
        m.cpu = nullptr;
        // Requests still waiting were for the old file.
        m.requests.clear();
        m.wrap = markerField(record + 16) != 0;
        // On the graphics card unless KZ8PC_MOVIE_CPU asks for the CPU; the CPU takes what the
        // card refuses, at the slot's size.
        if (!std::getenv("KZ8PC_MOVIE_CPU")) m.gpu = movie_gpu_open(path, count, m.wrap);
        if (!m.gpu) {
            m.cpu = movie_cpu_open(path, c->output_width, c->output_height, count, m.wrap);
            m.frame.assign(size_t(movie_cpu_frame_bytes(m.cpu)), 0);
        }
    }
    m.requests.emplace_back(index, count);
}

// Returns 1 with a picture, 0 when nothing is asked for and -1 when the frame is not ready yet. In
// that last case the request stays in front and is tried again on the next call.
int32_t mp4Picture(mpeg_decoder_context* c, int32_t* width, int32_t* height) {
    movie_mp4_state& m = *c->mp4;
    c->last_picture_was_mp4 = false;
    if (m.requests.empty() || (!m.gpu && !m.cpu)) return 0;
    // A copy, not a reference, because index and count are used after pop_front.
    const auto [index, count] = m.requests.front();
    const bool ready =
        m.gpu ? movie_gpu_take_frame(m.gpu, index, m.record) : movie_cpu_take_frame(m.cpu, index, m.frame.data());
    if (!ready) return -1;
    m.requests.pop_front();
    // The request for the last frame counts as one end of the movie.
    if (count == index + 1) ++m.end_count;
    ++m.frames_out;
    c->last_picture_was_mp4 = true;
    movieIsMp4 = 1;
    frameRate = 30000.0 / 1001.0;
    frameShape = m.gpu ? movie_gpu_shape(m.gpu) : movie_cpu_shape(m.cpu);
    if (width) *width = c->output_width;
    // Doubled because one frame carries two pictures.
    if (height) *height = c->output_height * 2;
    return 1;
}

}  // namespace

mpeg_decoder_context* mpeg_decoder_create() {
    auto* c = new mpeg_decoder_context;
    c->decoder = mpeg2_decoder_create();
    return c;
}

void mpeg_decoder_set_size(mpeg_decoder_context* c, int32_t width, int32_t height) {
    // Rounding down would turn anything below 16 into 0, so such sizes are ignored and the old
    // ones stay.
    if (width <= 15 || height <= 15) return;
    c->output_width = width & ~15;
    c->output_height = height & ~15;
}

void mpeg_decoder_feed(mpeg_decoder_context* c, const uint8_t* data, int32_t length, int64_t pts) {
    if (!data || length <= 0) return;
    // 20 bytes of fields and 1024 of path make 1044, so the length test keeps the record's reads
    // inside the data.
    if (length > 1043 && std::memcmp(data, mp4Marker, sizeof mp4Marker) == 0) {
        movieMp4Start(c, data);
        return;
    }
    mpeg2_feed(c->decoder, data, size_t(length), pts);
}

int32_t mpeg_decoder_held(const mpeg_decoder_context* c) {
    // Each waiting request is reported as 16384 bytes: three give 49152. The cap of 32767 keeps
    // the product within 32 bits.
    if (c->mp4) return int32_t(std::min<size_t>(c->mp4->requests.size(), 0x7FFF) * 16384);
    return int32_t(mpeg2_held(c->decoder));
}

int32_t mpeg_decoder_picture(mpeg_decoder_context* c, int32_t* width, int32_t* height) {
    if (c->mp4) return mp4Picture(c, width, height);
    c->have_picture = mpeg2_next_picture(c->decoder, &c->picture);
    if (c->have_picture) {
        movieIsMp4 = 0;
        frameRate = mpeg2_frame_rate(c->decoder);
        frameShape = 0;
    }
    const int64_t errors = errorCount(c->decoder);
    // Logs only when the total has grown, and no more once it passes ten, so a bad stream does not
    // flood the log.
    if (errors > c->errors_seen) {
        c->errors_seen = errors;
        if (errors <= 10) log_printf("movie: stream error (%s)\n", mpeg2_statistics(c->decoder).last_error);
    }
    if (!c->have_picture) return 0;
    if (width) *width = c->picture.coded_width;
    if (height) *height = c->picture.coded_height;
    return 1;
}

void mpeg_decoder_copy_picture(const mpeg_decoder_context* c, uint8_t* destination, uint32_t size) {
    if (c->mp4) {
        const movie_mp4_state& m = *c->mp4;
        if (!c->last_picture_was_mp4 || !destination) return;
        if (m.gpu)
            std::memcpy(destination, m.record, std::min<size_t>(size, sizeof m.record));
        else
            std::memcpy(destination, m.frame.data(), std::min<size_t>(size, m.frame.size()));
        return;
    }
    if (!c->have_picture || !destination) return;
    const mpeg_picture& p = c->picture;
    // One 16 x 16 macroblock becomes 1024 bytes at 4 bytes a pixel; a smaller destination gets
    // only the blocks that fit whole.
    uint32_t blocks = size / 1024;
    // Blocks go out column by column: for a 640 x 448 picture each column has 28, so the block at
    // x 1, y 0 starts at byte 28 x 1024 = 28672. Chroma advances 8 samples a block, half of luma.
    for (int32_t x = 0; x < p.coded_width / 16; ++x) {
        for (int32_t y = 0; y < p.coded_height / 16; ++y) {
            if (blocks == 0) return;
            --blocks;
            ipu_blocks_to_pixels(p.y + ptrdiff_t(y * 16) * p.luma_stride + x * 16, p.luma_stride,
                                 p.cb + ptrdiff_t(y * 8) * p.chroma_stride + x * 8,
                                 p.cr + ptrdiff_t(y * 8) * p.chroma_stride + x * 8, p.chroma_stride, 16, 16,
                                 destination, 64, 0x80);
            destination += 1024;
        }
    }
}

int32_t mpeg_decoder_end_count(const mpeg_decoder_context* c) {
    if (c->mp4) return c->mp4->end_count;
    return int32_t(mpeg2_statistics(c->decoder).sequence_ends);
}

void mpeg_decoder_drain(mpeg_decoder_context* c) { mpeg2_set_input_ended(c->decoder); }

void mpeg_decoder_destroy(mpeg_decoder_context* c) {
    if (!c) return;
    if (c->mp4) {
        log_printf("movie: %lld MP4 frames out", static_cast<long long>(c->mp4->frames_out));
        movie_gpu_close(c->mp4->gpu);
        movie_cpu_close(c->mp4->cpu);
        delete c->mp4;
        // The MPEG-2 decoder is made in mpeg_decoder_create whatever the source, so it is
        // destroyed on this path too.
        mpeg2_decoder_destroy(c->decoder);
        delete c;
        return;
    }
    // s refers to the decoder's statistics, so it is logged before the decoder is destroyed.
    const mpeg2_stats& s = mpeg2_statistics(c->decoder);
    log_printf("movie: %lld pictures decoded (%lld I, %lld P, %lld B), %lld errors, %lld concealed macroblocks\n",
               (long long)(s.i_pictures + s.p_pictures + s.b_pictures), (long long)s.i_pictures,
               (long long)s.p_pictures, (long long)s.b_pictures, (long long)s.errors, (long long)s.concealed);
    mpeg2_decoder_destroy(c->decoder);
    delete c;
}

double movie_frame_rate() { return frameRate; }
double movie_frame_shape() { return frameShape; }
bool movie_is_mp4() { return movieIsMp4 != 0; }

// False tells the caller that the bytes are not a GPU record, and nothing is published.
bool movie_gpu_frame_draw(const uint8_t* frame, int picture) {
    if (!movie_gpu_is_record(frame)) return false;
    rvg_movie_frame_publish(movie_gpu_record_slot(frame, picture), movie_gpu_record_serial(frame, picture));
    return true;
}

void movie_gpu_frame_release(const uint8_t* frame) {
    if (movie_gpu_is_record(frame)) movie_gpu_release_upto(movie_gpu_record_serial(frame, 0));
}
