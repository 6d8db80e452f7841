/*
 * Checks the text form of the draw sizes in both directions. Single lines go through
 * image_pack_read_sizes one at a time, then a small file of mixed lines, and the output of
 * image_pack_write_sizes is compared byte for byte before it is read back. A line that does not
 * parse gives no entry and no error, so the number of entries is what shows a skip.
 */
#include <gtest/gtest.h>

#include "engine/image_pack/image_pack.h"

TEST(ImagePackSizes, LinesGiveANameAndTwoNumbersOrAreSkipped) {
    const struct {
        const char* line;
        const char* name;  // null: skipped
        uint32_t width, height;
    } cases[] = {
        {"hud meter 64 32", "hud meter", 64, 32},
        {"  a\t10 20  # the meter", "a", 10, 20},
        {"a 10 20\r", "a", 10, 20},
        {"a 4096 1", "a", 4096, 1},
        {"a 00010 20", "a", 10, 20},
        {"a 100000 20", nullptr, 0, 0},
        {"a 10 0", nullptr, 0, 0},
        {"a 5000 20", nullptr, 0, 0},
        {"a +10 20", nullptr, 0, 0},
        {"a -10 20", nullptr, 0, 0},
        {"10 20", nullptr, 0, 0},
        {"a 10", nullptr, 0, 0},
        {"# only a comment", nullptr, 0, 0},
        {"", nullptr, 0, 0},
        {"a#b 10 20", nullptr, 0, 0},
        {" \t 10 20", nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<PictureSize> sizes = image_pack_read_sizes(c.line);
        if (!c.name) {
            EXPECT_TRUE(sizes.empty()) << c.line;
            continue;
        }
        // Stops the test here when nothing was read, since the next lines index entry 0.
        ASSERT_EQ(sizes.size(), 1u) << c.line;
        EXPECT_EQ(sizes[0].name, c.name);
        EXPECT_EQ(sizes[0].width, c.width);
        EXPECT_EQ(sizes[0].height, c.height);
    }
    // Five lines with CR LF and bare LF ends mixed. "bad" and the blank line give nothing, so a, b
    // and c land at 0, 1 and 2.
    std::vector<PictureSize> file = image_pack_read_sizes("a 1 2\r\nbad\nb 3 4\n\nc 5 6");
    ASSERT_EQ(file.size(), 3u);
    EXPECT_EQ(file[2].name, "c") << "a last line without its end is kept";
    EXPECT_TRUE(image_pack_read_sizes("").empty());
}

TEST(ImagePackSizes, TheWrittenFileReadsBackAtEachPicturesDrawSize) {
    ImagePackPicture plain, wider;
    plain.name = "hud meter";
    plain.width = 32;
    plain.height = 16;
    wider = plain;
    wider.name = "b";
    // Only the width is set. The writer takes the missing height from the picture itself, hence "b
    // 64 16".
    wider.drawWidth = 64;
    const std::string text = image_pack_write_sizes({plain, wider});
    const std::string header =
        "# The size each picture of this folder is drawn at, in the game's 640 x 448 screen pixels: its\r\n"
        "# original's.  A PNG of another size is drawn at this size (a sharper or coarser picture, the HUD\r\n"
        "# the same); a picture not listed is drawn at its PNG's size.  <picture> <width> <height>\r\n";
    EXPECT_EQ(text, header + "hud meter 32 16\r\nb 64 16\r\n");
    // The header's three lines start with #, so the reader skips them and two entries remain.
    std::vector<PictureSize> back = image_pack_read_sizes(text);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name, "hud meter");
    EXPECT_EQ(back[1].width, 64u);
}
