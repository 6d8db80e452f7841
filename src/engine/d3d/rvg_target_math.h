// The arithmetic of the native targets and the present step, kept free of Direct3D so that it is
// tested on the host: native sizes, the ratio fit, the output scale and its hysteresis, the
// present's placement and downsampling taps, and the multisample fall-back.
#pragma once

#include <cstdint>

// The GS size of a buffer times the output scale and detail scale; a field-height buffer (at
// least 512 wide, at most 256 high) counts twice its height. Each side is limited to 1..16384.
void rvg_native_size_at(int32_t gs_width, int32_t gs_height, float scale_x, float scale_y, float detail_x,
                        float detail_y, int32_t* native_width, int32_t* native_height);
// A noted GS size limited to 1..2048.
int32_t rvg_noted_limit(int32_t size);
// The largest picture of the ratio (0 or below: the console's 4:3) inside width x height.
void rvg_fit_ratio(float ratio, int32_t width, int32_t height, int32_t* out_width, int32_t* out_height);
// The output scale for an area, a fit ratio and the resolution scale in percent.
void rvg_output_scale_for(int32_t area_width, int32_t area_height, float ratio, int32_t render_scale,
                          float* scale_x, float* scale_y);

// The per-present check: a new scale is applied at once when the resolution scale changed, else
// only once the same candidate was seen on 15 further presents, so that a window being dragged
// to a new size does not re-create every target on every present.
class RvgScaleHysteresis {
public:
    // True when `fresh` is to be applied now in place of `current`.
    bool check(const float current[2], const float fresh[2], int32_t render_scale);

private:
    float candidate_[2] = {0.0f, 0.0f};
    int32_t count_ = 0;
    int32_t seen_render_scale_ = -1;
};

// Where present draws the picture on one screen and with what sampling.
struct RvgPresentPlace {
    int32_t x, y, width, height;  // the viewport on the screen
    float rect[4];                // u0, v0, u1, v1 of the target
    float taps[4];                // step u, step v, taps across, taps down (zeros: one sample)
};
// `spanning`: the picture fills the screen and u is narrowed to the screen's slice of the row
// (span_x, span_w within span_total); otherwise it is the fit of the ratio, centred.
RvgPresentPlace rvg_present_place(int32_t screen_width, int32_t screen_height, float ratio, bool spanning,
                                  int32_t span_x, int32_t span_w, int32_t span_total, const float rect[4],
                                  int32_t native_width, int32_t native_height);
// The shown part of a target of gs_width x gs_height for the display rectangle DX, DY, DW, DH.
void rvg_shown_rect(int32_t gs_width, int32_t gs_height, const int32_t display[4], float rect[4]);
// The pixel edge of a texture coordinate: floor(fraction x size + 0.5) within 0..size.
int32_t rvg_pixel_edge(float fraction, int32_t size);

// The first count, halving from `requested`, that `supported` accepts; 1 when none does.
int32_t rvg_msaa_fallback(int32_t requested, bool (*supported)(int32_t samples, void* context), void* context);
// Bytes of a target's surface: 8 a pixel for depth, 4 for colour, times the samples.
uint64_t rvg_target_bytes_of(bool depth, int32_t samples, int32_t native_width, int32_t native_height);

// 24-bit bottom-up BMP pictures: the row stride (3 bytes a pixel rounded up to 4), the 54-byte
// header, and the rows of an RGBA picture (rows top to bottom, `pitch` bytes apart) in file order.
uint32_t rvg_bmp_stride(int32_t width);
void rvg_bmp_header(int32_t width, int32_t height, uint8_t header[54]);
void rvg_bmp_rows(const uint8_t* rgba, uint32_t pitch, int32_t width, int32_t height, uint8_t* out);
