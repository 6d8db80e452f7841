// The MP4 video reader's portable half: the visible area and pixel aspect of a media type, the
// reader's buffer sized from it, and the visible rows copied out of a decoded picture, top-down
// and bottom-up.
#include <gtest/gtest.h>

#include <vector>

#include "engine/movie/mp4/mp4_video.h"

namespace {

// Hand-built formats go through three steps, with no file or decoder behind them. mp4_video_area
// clips a format to the rectangle to show and says whether any of it is left;
// mp4_video_take_format keeps that result in a reader and sizes its pixel buffer.
// mp4_video_copy_rows then fills the buffer from a picture in memory, so a format has to be taken
// before rows are copied.
Mp4VideoFormat frame(int32_t width, int32_t height) {
    Mp4VideoFormat f;
    f.frame_width = width;
    f.frame_height = height;
    return f;
}

// The frame is fixed at 640 x 480, and the rectangle is passed on unchecked so that cases can be
// negative, empty or outside it.
Mp4VideoFormat aperture(int32_t x, int32_t y, int32_t width, int32_t height) {
    Mp4VideoFormat f = frame(640, 480);
    f.aperture = true;
    f.aperture_x = x;
    f.aperture_y = y;
    f.aperture_width = width;
    f.aperture_height = height;
    return f;
}

TEST(Mp4Video, TheVisibleAreaAndPixelAspect) {
    struct Case {
        const char* name;
        Mp4VideoFormat format;
        bool visible;
        int32_t left, top, width, height;
        double aspect;
    };
    Mp4VideoFormat wide = frame(720, 480);
    wide.aspect_numerator = 32;
    wide.aspect_denominator = 27;
    Mp4VideoFormat half = frame(720, 480);
    half.aspect_numerator = 4;
    // The rectangle stays filled in with only the flag cleared, which shows that the flag decides
    // and not the numbers.
    Mp4VideoFormat off = aperture(8, 4, 600, 400);
    off.aperture = false;
    // Clipping keeps what lies between the offset and the frame's edge: an aperture of 100 x 100
    // at 600,470 leaves 640 - 600 = 40 by 480 - 470 = 10. An aperture with a width or height of
    // zero or less counts as absent, so the whole frame shows.
    const Case cases[] = {
        {"the whole frame", frame(640, 480), true, 0, 0, 640, 480, 1.0},
        {"an aspect", wide, true, 0, 0, 720, 480, 32.0 / 27.0},
        {"an aspect without its denominator", half, true, 0, 0, 720, 480, 1.0},
        {"an aperture inside", aperture(8, 4, 624, 472), true, 8, 4, 624, 472, 1.0},
        {"negative offsets taken as 0, the size cut to the frame", aperture(-10, -2, 700, 500), true, 0, 0, 640, 480, 1.0},
        {"cut at the right and bottom", aperture(600, 470, 100, 100), true, 600, 470, 40, 10, 1.0},
        {"a single pixel", aperture(5, 6, 1, 1), true, 5, 6, 1, 1, 1.0},
        {"an aperture without a width", aperture(8, 4, 0, 472), true, 0, 0, 640, 480, 1.0},
        {"an aperture without a height", aperture(8, 4, 624, -1), true, 0, 0, 640, 480, 1.0},
        {"no aperture given", off, true, 0, 0, 640, 480, 1.0},
        {"an aperture past the frame", aperture(700, 0, 100, 100), false, 640, 0, -60, 100, 1.0},
        {"no frame", frame(0, 0), false, 0, 0, 0, 0, 1.0},
        {"a negative frame", frame(-4, 480), false, 0, 0, 0, 480, 1.0},
    };
    for (const Case& c : cases) {
        Mp4VideoArea a;
        EXPECT_EQ(mp4_video_area(c.format, &a), c.visible) << c.name;
        // For a refused format the rectangle in the table is not compared, but the aspect below
        // still is.
        if (c.visible) {
            EXPECT_EQ(a.left, c.left) << c.name;
            EXPECT_EQ(a.top, c.top) << c.name;
            EXPECT_EQ(a.width, c.width) << c.name;
            EXPECT_EQ(a.height, c.height) << c.name;
        }
        EXPECT_DOUBLE_EQ(a.pixel_aspect, c.aspect) << c.name;
    }
}

TEST(Mp4Video, TheReaderTakesTheFormat) {
    mp4_video_reader r;
    Mp4VideoFormat f = aperture(8, 4, 624, 472);
    f.aspect_numerator = 8;
    f.aspect_denominator = 9;
    ASSERT_TRUE(mp4_video_take_format(&r, f));
    EXPECT_EQ(r.frame_width, 640);
    EXPECT_EQ(r.frame_height, 480);
    EXPECT_EQ(r.left, 8);
    EXPECT_EQ(r.top, 4);
    EXPECT_EQ(r.visible_width, 624);
    EXPECT_EQ(r.visible_height, 472);
    EXPECT_DOUBLE_EQ(r.pixel_aspect, 8.0 / 9.0);
    // Rows in the source span the whole frame, 640 x 4 = 2560 bytes, while the buffer holds just
    // the visible 624 x 472 pixels.
    EXPECT_EQ(r.stride, 640 * 4) << "no stride given: the width's";
    EXPECT_EQ(r.pixels.size(), size_t(624) * 472 * 4);
    f.stride = -2816;
    ASSERT_TRUE(mp4_video_take_format(&r, f));
    EXPECT_EQ(r.stride, -2816) << "a bottom-up stride is kept";
    r.pixels.assign(16, 7);
    EXPECT_FALSE(mp4_video_take_format(&r, frame(0, 480)));
    // The reader still held 640 and 624 from the format before, so a refusal has to clear the old
    // sizes.
    EXPECT_EQ(r.visible_width, 0);
    EXPECT_EQ(r.frame_width, 0);
    EXPECT_FALSE(mp4_video_take_format(&r, frame(640, -2)));
    EXPECT_EQ(r.frame_height, 0) << "a negative height taken as none";
}

// A 6 x 4 picture, each byte telling its place: (row x 6 + column) x 4 + channel.
uint8_t at(int x, int y, int c) { return uint8_t((y * 6 + x) * 4 + c); }

TEST(Mp4Video, TheVisibleRowsAreCopiedPacked) {
    for (const bool bottomUp : {false, true}) {
        SCOPED_TRACE(bottomUp);
        // The 96 bytes take the values 0 to 95, so no two are alike and a misplaced byte shows up.
        std::vector<uint8_t> memory(6 * 4 * 4);
        for (int y = 0; y < 4; ++y) {
            const int stored = bottomUp ? 3 - y : y;
            for (int x = 0; x < 6; ++x) {
                for (int c = 0; c < 4; ++c) memory[size_t((stored * 6 + x) * 4 + c)] = at(x, y, c);
            }
        }
        mp4_video_reader r;
        Mp4VideoFormat f = frame(6, 4);
        f.aperture = true;
        f.aperture_x = 1;
        f.aperture_y = 1;
        f.aperture_width = 4;
        f.aperture_height = 2;
        ASSERT_TRUE(mp4_video_take_format(&r, f));
        // The pointer is to the picture's top row, not the lowest address: bottom-up that row is
        // stored last, at byte 72, and the stride of -24 steps back through memory.
        const uint8_t* first = bottomUp ? memory.data() + 3 * 24 : memory.data();
        mp4_video_copy_rows(&r, first, bottomUp ? -24 : 24);
        ASSERT_EQ(r.pixels.size(), 4u * 2 * 4);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 4; ++x) {
                for (int c = 0; c < 4; ++c) {
                    // Output pixel 0,0 is picture pixel 1,1, whose first byte is (6 + 1) x 4 = 28.
                    // Bottom-up it is read from byte 72 - 24 + 4 = 52.
                    EXPECT_EQ(r.pixels[size_t((y * 4 + x) * 4 + c)], at(x + 1, y + 1, c)) << x << "," << y << " " << c;
                }
            }
        }
    }
}

}  // namespace
