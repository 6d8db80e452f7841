/*
 * Sizes, scales and rectangles are computed here from the arguments alone; only the hysteresis
 * object remembers anything between calls. The ratio fit serves both the output scale and the
 * present's viewport, so the two agree on the picture's shape. A scale worked out for an area is
 * meant to be multiplied into console sizes to give native ones, and the hysteresis decides when a
 * fresh scale replaces the current one. The BMP functions share one stride, which keeps the sizes
 * in the header in step with the rows written.
 */
#include "engine/d3d/rvg_target_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

int32_t native_side(int32_t gs, float scale, float detail) {
    // The 0.01 taken off before rounding up keeps float error from adding a pixel: a product of
    // 1920.005 becomes 1919.995 and still gives 1920.
    float product = float(gs) * scale * detail - 0.01f;
    float up = std::ceil(product);
    // Written as a negation so that a NaN also ends up as 1.
    if (!(up >= 1.0f)) return 1;
    if (up > 16384.0f) return 16384;
    return int32_t(up);
}

bool differs(const float a[2], const float b[2]) {
    return std::fabs(a[0] - b[0]) >= 0.001f || std::fabs(a[1] - b[1]) >= 0.001f;
}

}  // namespace

void rvg_native_size_at(int32_t gs_width, int32_t gs_height, float scale_x, float scale_y, float detail_x,
                        float detail_y, int32_t* native_width, int32_t* native_height) {
    // A field-height buffer is shown line-doubled: its native picture has the frame's height.
    if (gs_width >= 512 && gs_height <= 256) gs_height *= 2;
    *native_width = native_side(gs_width, scale_x, detail_x);
    *native_height = native_side(gs_height, scale_y, detail_y);
}

int32_t rvg_noted_limit(int32_t size) { return std::clamp<int32_t>(size, 1, 2048); }

void rvg_fit_ratio(float ratio, int32_t width, int32_t height, int32_t* out_width, int32_t* out_height) {
    int32_t w = width, h = height;
    if (ratio > 0.0f) {
        // A side is cut only when the fit is more than a pixel smaller, so rounding in the ratio
        // leaves a matching area whole. At 1.7778, 1920 x 1080 stays as it is, while 1280 x 1024
        // keeps its width and gets a height of 720.
        if (float(w - 1) > float(h) * ratio) w = std::max(1, int32_t(float(h) * ratio + 0.5f));
        else if (float(w) / ratio < float(h - 1)) h = std::max(1, int32_t(float(w) / ratio + 0.5f));
    } else if (4 * h < 3 * w) {
        // Whole-number 4:3 fit, rounded down: 1920 x 1080 gives 1440 x 1080, and 1280 x 1024 takes
        // the other branch to 1280 x 960.
        w = 4 * h / 3;
    } else {
        h = 3 * w / 4;
    }
    *out_width = w;
    *out_height = h;
}

void rvg_output_scale_for(int32_t area_width, int32_t area_height, float ratio, int32_t render_scale,
                          float* scale_x, float* scale_y) {
    if (area_width <= 0 || area_height <= 0) {
        *scale_x = *scale_y = 1.0f;
        return;
    }
    int32_t w = 0, h = 0;
    rvg_fit_ratio(ratio, area_width, area_height, &w, &h);
    float p = float(render_scale) / 100.0f;
    // The limits keep a 640 x 448 frame within Direct3D's 16384-pixel sides.
    float x = std::min(float(w) / 640.0f * p, 25.6f);
    float y = std::min(float(h) / 448.0f * p, 36.57143f);
    double pixels = double(x) * double(y) * 640.0 * 448.0;
    if (pixels > 67108864.0) {
        // The total area is limited too, and the square root spreads the cut evenly so that the
        // ratio of the two scales survives. Scales of 20 and 20 make 114688000 pixels, shrink by
        // about 0.765 and end near 15.3 each.
        float shrink = float(std::sqrt(67108864.0 / pixels));
        x *= shrink;
        y *= shrink;
    }
    *scale_x = std::max(x, 0.05f);
    *scale_y = std::max(y, 0.05f);
}

bool RvgScaleHysteresis::check(const float current[2], const float fresh[2], int32_t render_scale) {
    // The first call finds -1 here and only notes the resolution scale, so it does not count as a
    // change.
    bool scale_changed = seen_render_scale_ >= 0 && seen_render_scale_ != render_scale;
    seen_render_scale_ = render_scale;
    if (!differs(current, fresh)) {
        // The count starts over but the candidate is kept, so if the same scale returns it is
        // counted from its first sight.
        count_ = 0;
        return false;
    }
    if (scale_changed) {
        count_ = 0;
        return true;
    }
    // Storing a new candidate is not counted: a steady new scale is noted on one call and accepted
    // on the fifteenth after it.
    if (differs(candidate_, fresh)) {
        candidate_[0] = fresh[0];
        candidate_[1] = fresh[1];
        count_ = 0;
        return false;
    }
    if (++count_ < 15) return false;
    count_ = 0;
    return true;
}

RvgPresentPlace rvg_present_place(int32_t screen_width, int32_t screen_height, float ratio, bool spanning,
                                  int32_t span_x, int32_t span_w, int32_t span_total, const float rect[4],
                                  int32_t native_width, int32_t native_height) {
    // Zeroed, so the position stays 0 when spanning and the taps stay 0 unless the picture is
    // shrunk.
    RvgPresentPlace place{};
    if (spanning) {
        place.width = screen_width;
        place.height = screen_height;
    } else {
        rvg_fit_ratio(ratio, screen_width, screen_height, &place.width, &place.height);
        place.x = (screen_width - place.width) / 2;
        place.y = (screen_height - place.height) / 2;
    }
    float u0 = rect[0], u1 = rect[2];
    if (spanning) {
        float total = float(std::max(span_total, 1));
        // With the whole target shown, a screen at 1920 of width 1920 in a row of 5760 gets u from
        // 1/3 to 2/3.
        u0 = rect[0] + float(span_x) / total * (rect[2] - rect[0]);
        u1 = rect[0] + float(span_x + span_w) / total * (rect[2] - rect[0]);
    }
    place.rect[0] = u0;
    place.rect[1] = rect[1];
    place.rect[2] = u1;
    place.rect[3] = rect[3];
    float pw = float(std::max(place.width, 1)), ph = float(std::max(place.height, 1));
    // Source pixels for each screen pixel along an axis; above 1 the picture is being shrunk.
    float rx = float(native_width) * (u1 - u0) / pw;
    float ry = float(native_height) * (rect[3] - rect[1]) / ph;
    if (rx > 1.01f || ry > 1.01f) {
        // Downsampling by taps in the shader, up to 16 a side, instead of a mip chain.
        auto taps_of = [](float r) {
            float t = std::ceil(r - 0.01f);
            return t > 1.0f ? std::min(t, 16.0f) : 1.0f;
        };
        float tx = taps_of(rx), ty = taps_of(ry);
        // A step is one screen pixel's share of the texture divided by its taps: 3840 source
        // pixels over 1920 give 2 taps, 1/3840 apart. An axis that is not shrunk gets a single
        // tap.
        place.taps[0] = (u1 - u0) / pw / tx;
        place.taps[1] = (rect[3] - rect[1]) / ph / ty;
        place.taps[2] = tx;
        place.taps[3] = ty;
    }
    return place;
}

void rvg_shown_rect(int32_t gs_width, int32_t gs_height, const int32_t display[4], float rect[4]) {
    // Without a usable size or display rectangle the whole target is shown, which also keeps the
    // divisions below from dividing by zero.
    if (gs_width <= 0 || gs_height <= 0 || display[2] <= 0 || display[3] <= 0) {
        rect[0] = rect[1] = 0.0f;
        rect[2] = rect[3] = 1.0f;
        return;
    }
    float w = float(gs_width), h = float(gs_height);
    rect[0] = std::min(float(display[0]) / w, 1.0f);
    rect[1] = std::min(float(display[1]) / h, 1.0f);
    rect[2] = std::min(float(display[0] + display[2]) / w, 1.0f);
    rect[3] = std::min(float(display[1] + display[3]) / h, 1.0f);
}

// Two areas that meet at the same fraction get the same edge, so they neither overlap nor leave a
// gap. A NaN or negative fraction gives 0.
int32_t rvg_pixel_edge(float fraction, int32_t size) {
    float edge = std::floor(fraction * float(size) + 0.5f);
    if (!(edge > 0.0f)) return 0;
    if (edge >= float(size)) return size;
    return int32_t(edge);
}

int32_t rvg_msaa_fallback(int32_t requested, bool (*supported)(int32_t samples, void* context), void* context) {
    // A request of 8 tries 8, 4 and 2; one sample is returned without asking.
    for (int32_t n = requested; n > 1; n /= 2) {
        if (supported(n, context)) return n;
    }
    return 1;
}

uint64_t rvg_target_bytes_of(bool depth, int32_t samples, int32_t native_width, int32_t native_height) {
    // Each factor is widened before multiplying: 16384 x 16384 in colour with 8 samples is 8 GiB,
    // more than 32 bits hold.
    return uint64_t(depth ? 8 : 4) * uint64_t(std::max(1, samples)) * uint64_t(std::max(0, native_height)) *
           uint64_t(std::max(0, native_width));
}

uint32_t rvg_bmp_stride(int32_t width) { return (uint32_t(width) * 3u + 3u) & ~3u; }

namespace {

void put16(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}
void put32(uint8_t* at, uint32_t value) {
    put16(at, value & 0xFFFF);
    put16(at + 2, value >> 16);
}

}  // namespace

void rvg_bmp_header(int32_t width, int32_t height, uint8_t header[54]) {
    // For 5 x 2 pixels the stride is 16, the image 32 bytes and the file 86.
    uint32_t image = rvg_bmp_stride(width) * uint32_t(height);
    std::memset(header, 0, 54);
    header[0] = 'B';
    header[1] = 'M';
    put32(header + 2, 54 + image);
    put32(header + 10, 54);
    put32(header + 14, 40);
    put32(header + 18, uint32_t(width));
    put32(header + 22, uint32_t(height));  // positive: rows stored bottom-up
    put16(header + 26, 1);
    put16(header + 28, 24);
    put32(header + 34, image);
}

void rvg_bmp_rows(const uint8_t* rgba, uint32_t pitch, int32_t width, int32_t height, uint8_t* out) {
    uint32_t stride = rvg_bmp_stride(width);
    for (int32_t row = 0; row < height; ++row) {
        // Rows are taken from the last upwards to match the positive height in the header.
        const uint8_t* from = rgba + size_t(pitch) * size_t(height - 1 - row);
        uint8_t* to = out + size_t(stride) * size_t(row);
        for (int32_t x = 0; x < width; ++x) {
            // The file wants blue, green, red, so the channels are swapped and alpha is dropped.
            to[x * 3 + 0] = from[x * 4 + 2];
            to[x * 3 + 1] = from[x * 4 + 1];
            to[x * 3 + 2] = from[x * 4 + 0];
        }
        // The padding is written too, so no old bytes of the output buffer reach the file; a width
        // of 5 pads one byte.
        std::memset(to + size_t(width) * 3, 0, stride - uint32_t(width) * 3);
    }
}
