/*
 * Turns the description of a frame into the crop, stride and buffer kept in the reader, then
 * copies decoded rows through that crop into packed rows. A format must be taken before rows are
 * copied, because the copy relies on the stored crop and buffer size and checks no bounds itself.
 */
#include "engine/movie/mp4/mp4_video.h"

#include <algorithm>
#include <cstring>

bool mp4_video_area(const Mp4VideoFormat& f, Mp4VideoArea* a) {
    const int32_t width = std::max(f.frame_width, 0), height = std::max(f.frame_height, 0);
    a->pixel_aspect = f.aspect_numerator && f.aspect_denominator
                          ? double(f.aspect_numerator) / double(f.aspect_denominator)
                          : 1.0;
    a->left = 0;
    a->top = 0;
    a->width = width;
    a->height = height;
    if (f.aperture && f.aperture_width > 0 && f.aperture_height > 0) {
        // Clipped to the frame: in a 1920-wide frame, an aperture 1920 wide at x = 16 keeps 1904
        // columns.
        a->left = std::min(std::max(f.aperture_x, 0), width);
        a->top = std::min(std::max(f.aperture_y, 0), height);
        a->width = std::min(f.aperture_width, width - a->left);
        a->height = std::min(f.aperture_height, height - a->top);
    }
    return a->width > 0 && a->height > 0;
}

bool mp4_video_take_format(mp4_video_reader* r, const Mp4VideoFormat& f) {
    Mp4VideoArea area;
    const bool visible = mp4_video_area(f, &area);
    r->frame_width = std::max(f.frame_width, 0);
    r->frame_height = std::max(f.frame_height, 0);
    r->pixel_aspect = area.pixel_aspect;
    r->left = area.left;
    r->top = area.top;
    r->visible_width = area.width;
    r->visible_height = area.height;
    // With no stride given, rows count as top-down and unpadded.
    r->stride = f.stride != 0 ? f.stride : r->frame_width * 4;
    if (!visible) return false;
    r->pixels.assign(size_t(r->visible_width) * size_t(r->visible_height) * 4, 0);
    return true;
}

void mp4_video_copy_rows(mp4_video_reader* r, const uint8_t* first_row, ptrdiff_t pitch) {
    const size_t row = size_t(r->visible_width) * 4;
    for (int32_t y = 0; y < r->visible_height; ++y) {
        // A negative pitch steps back through memory, so first_row must be the picture's top row
        // even in a bottom-up buffer.
        const uint8_t* source = first_row + (ptrdiff_t(r->top) + y) * pitch + ptrdiff_t(r->left) * 4;
        std::memcpy(r->pixels.data() + size_t(y) * row, source, row);
    }
}
