/*
 * Works out which rectangle of a decoded frame is visible and copies it into tightly packed rows
 * of 4-byte pixels. The format must be taken first, as the copy relies on the rectangle and the
 * buffer size set there.
 */
#include "game/movie/mp4_video.h"

#include <algorithm>
#include <cstring>

bool mp4_video_take_format(Mp4VideoReader* r, const Mp4VideoFormat& f) {
    r->frame_width = std::max(f.frame_width, 0);
    r->frame_height = std::max(f.frame_height, 0);
    r->pixel_aspect = f.aspect_numerator && f.aspect_denominator
                          ? double(f.aspect_numerator) / double(f.aspect_denominator)
                          : 1.0;
    r->left = 0;
    r->top = 0;
    r->visible_width = r->frame_width;
    r->visible_height = r->frame_height;
    if (f.aperture && f.aperture_width > 0 && f.aperture_height > 0) {
        // The aperture is clamped to the frame, so the visible rectangle cannot reach outside it.
        r->left = std::min(std::max(f.aperture_x, 0), r->frame_width);
        r->top = std::min(std::max(f.aperture_y, 0), r->frame_height);
        r->visible_width = std::min(f.aperture_width, r->frame_width - r->left);
        r->visible_height = std::min(f.aperture_height, r->frame_height - r->top);
    }
    r->stride = f.stride != 0 ? f.stride : r->frame_width * 4;
    if (r->visible_width <= 0 || r->visible_height <= 0) return false;
    r->pixels.assign(size_t(r->visible_width) * size_t(r->visible_height) * 4, 0);
    return true;
}

void mp4_video_copy_rows(Mp4VideoReader* r, const uint8_t* first_row, ptrdiff_t pitch) {
    const size_t row = size_t(r->visible_width) * 4;
    for (int32_t y = 0; y < r->visible_height; ++y) {
        // With top 2, left 8 and a pitch of 2560, row 0 starts at byte 5152; a negative pitch
        // steps backwards through memory.
        const uint8_t* source = first_row + (ptrdiff_t(r->top) + y) * pitch + ptrdiff_t(r->left) * 4;
        std::memcpy(r->pixels.data() + size_t(y) * row, source, row);
    }
}
