// The MP4 video reader: Media Foundation's source reader on the file's first video stream, giving
// RGB32 pictures (bytes blue, green, red, unused) cropped to the visible area, rows packed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct mp4_video_reader {
    void* reader = nullptr;  // the source reader, owned
    int32_t visible_width = 0, visible_height = 0;
    int32_t frame_width = 0, frame_height = 0;
    int32_t left = 0, top = 0;
    int32_t stride = 0;  // bytes; negative for bottom-up buffers
    double pixel_aspect = 1.0;
    std::vector<uint8_t> pixels;  // visible width x visible height x 4
};

// The frame's shape as the media type gives it. aperture: whether a minimum display aperture
// came with it (whole offsets and size).
struct Mp4VideoFormat {
    int32_t frame_width = 0, frame_height = 0;
    uint32_t aspect_numerator = 0, aspect_denominator = 0;
    bool aperture = false;
    int32_t aperture_x = 0, aperture_y = 0, aperture_width = 0, aperture_height = 0;
    int32_t stride = 0;
};
// The visible part of the frame (the minimum display aperture inside the frame, else the whole
// frame) and the pixel aspect (1 when the format gives none); false when nothing is visible.
struct Mp4VideoArea {
    int32_t left = 0, top = 0, width = 0, height = 0;
    double pixel_aspect = 1.0;
};
bool mp4_video_area(const Mp4VideoFormat& format, Mp4VideoArea* area);
// Sets the reader's sizes, crop, pixel aspect and stride from a format and sizes its buffer;
// false when nothing is visible.
bool mp4_video_take_format(mp4_video_reader* r, const Mp4VideoFormat& format);
// Copies the visible rows of a decoded picture (first row of the frame and the distance between
// rows) into the reader's buffer.
void mp4_video_copy_rows(mp4_video_reader* r, const uint8_t* first_row, ptrdiff_t pitch);

// Opens the first video stream of the file (path in the program's code page) for RGB32 output;
// false (logged) when it does not open or does not decode.
bool mp4_open_video(mp4_video_reader* r, const char* path);
// The next picture: its time in 100 ns units and the reader's buffer; false at the end of the
// stream or on a read error (logged).
bool mp4_read_frame(mp4_video_reader* r, int64_t* time, const uint8_t** pixels);
// Moves to a position in 100 ns units; whether the reader accepted it.
bool mp4_video_seek(mp4_video_reader* r, int64_t position);
void mp4_video_close(mp4_video_reader* r);
