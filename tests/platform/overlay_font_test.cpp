// The overlay's built-in font: what a text looks like drawn at a scale (compared with the glyphs'
// pictures drawn by hand), where the pen goes, how bytes decode and letters upper-case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/overlay/overlay_font.h"

namespace {

// A canvas of pixels filled by the layout's rectangles; a pixel filled twice is counted.
struct Canvas {
    // Pixels are stored row by row, so pixel (x, y) is hits[y * width + x]. The tests index hits
    // directly with this formula, so a change of layout has to be made there as well.
    int width, height;
    std::vector<int> hits;
    int rects = 0;
    Canvas(int w, int h) : width(w), height(h), hits(static_cast<size_t>(w * h)) {}
    // Static with an untyped first argument so that it can be passed as an OverlayRectSink; self
    // must point to a Canvas.
    static void fill(void* self, float x, float y, float w, float h) {
        auto* c = static_cast<Canvas*>(self);
        // Counted once per call, before any pixel is touched, so a rectangle too small to cover a
        // pixel still shows up in the count.
        ++c->rects;
        // Edges are truncated to whole pixels and the far edge is excluded: x = 10 with w = 3
        // fills 10, 11 and 12, so rectangles that merely touch do not count a pixel twice.
        for (int py = static_cast<int>(y); py < static_cast<int>(y + h); ++py)
            for (int px = static_cast<int>(x); px < static_cast<int>(x + w); ++px) {
                // The bounds check has to come before the write into hits. On failure ASSERT_TRUE
                // returns from this function only: the rest of the rectangle is dropped, the test
                // is marked failed, and its caller carries on.
                ASSERT_TRUE(px >= 0 && py >= 0 && px < c->width && py < c->height) << px << "," << py;
                ++c->hits[static_cast<size_t>(py * c->width + px)];
            }
    }
    // The canvas as rows of '#' and '.', at one character per scale x scale block.
    std::vector<std::string> picture(int left, int top, int columns, int rows, int scale) const {
        std::vector<std::string> out;
        for (int r = 0; r < rows; ++r) {
            std::string line;
            for (int c = 0; c < columns; ++c) {
                // Only the top left pixel of each block is sampled. At scale 3, row 2 and column 1
                // read the pixel 6 below top and 3 right of left; expect_blocks is what checks the
                // other pixels of a block.
                const int count = hits[static_cast<size_t>((top + r * scale) * width + left + c * scale)];
                // A pixel filled two or more times reads '2', which matches neither character of
                // an expected picture, so overlapping rectangles fail the comparison.
                line += count == 0 ? '.' : count == 1 ? '#' : '2';
            }
            out.push_back(line);
        }
        return out;
    }
};

// A text laid out glyph by glyph, each glyph's rows drawn as their runs' rectangles onto the
// canvas, as the overlay draws its text.
float text_rects(float x, float y, int scale, const char* text, OverlayGlyphSource source, OverlayRectSink fill,
                 Canvas* canvas) {
    // Bundles the sink and its canvas, because the glyph callback receives just one context
    // pointer.
    struct Rects {
        OverlayRectSink fill;
        Canvas* canvas;
    } rects{fill, canvas};
    // The lambda captures nothing, which lets it convert to a plain function pointer; what it
    // needs arrives through c, the address of rects passed below.
    auto runs = [](void* c, float gx, float gy, int s, const uint16_t* rows, int row_count, int bits) {
        const Rects& r = *static_cast<const Rects*>(c);
        overlay_glyph_row_runs(gx, gy, s, rows, row_count, bits, r.fill, r.canvas);
    };
    // The result is the pen's x after the last glyph. rects is a local, so its address is good
    // only until this function returns.
    return overlay_text_glyphs(x, y, scale, text, source, runs, &rects);
}

// Each cell of a drawn glyph covers a whole scale x scale block.
void expect_blocks(const Canvas& canvas, int left, int top, int columns, int rows, int scale) {
    // Walks every pixel of the area, not every cell, and compares each with the top left pixel of
    // its own block.
    for (int r = 0; r < rows * scale; ++r)
        for (int c = 0; c < columns * scale; ++c) {
            const int here = canvas.hits[static_cast<size_t>((top + r) * canvas.width + left + c)];
            // Integer division rounds down to the start of the block: at scale 3, r = 5 gives 5 /
            // 3 * 3 = 3.
            const int corner = canvas.hits[static_cast<size_t>((top + r / scale * scale) * canvas.width + left +
                                                               c / scale * scale)];
            ASSERT_EQ(here, corner) << "pixel " << c << "," << r;
        }
}

// The code points passed to fake_source, in order of the calls. It is shared by all tests and is
// not reset by the drawing helpers, so a test that compares it must clear it first.
std::vector<uint32_t> g_asked;
// Stands in for the GDI font: a 12-wide box outline for the CJK block, nothing elsewhere.
OverlayGlyphCell fake_source(uint32_t code_point) {
    // Recorded before the range check, so characters for which the source has no glyph are listed
    // too, such as 0x20AC.
    g_asked.push_back(code_point);
    OverlayGlyphCell cell;
    // The start of the range is included and its end is not. Outside it the cell is returned as
    // constructed, and the tests expect such a character to take one 6-unit cell.
    if (code_point >= 0x3000 && code_point < 0xA000) {
        cell.advance = 12;
        cell.has_pixels = true;
        // 0xFFF sets twelve bits, a full line across the top and bottom rows. The 0x801 of the
        // rows between sets bits 11 and 0, the two side edges.
        cell.rows[0] = cell.rows[11] = 0xFFF;
        for (int r = 1; r < 11; ++r) cell.rows[r] = 0x801;
    }
    return cell;
}

// One text of a single character and the picture expected for it, written as Canvas::picture
// returns it so that the two compare directly.
struct GlyphCase {
    const char* text;
    std::vector<std::string> rows;  // 12 rows of 6 columns, the cell's last column always empty
};

// Glyph pictures worked out from the font's row bytes; row 0 is 3 units above the capitals' top.
const GlyphCase k_glyphs[] = {
    {"0", {"......", "......", "......", ".###..", "#...#.", "#..##.", "#.#.#.", "##..#.", "#...#.", ".###..", "......", "......"}},
    {"a", {"......", "......", "......", ".###..", "#...#.", "#...#.", "#...#.", "#####.", "#...#.", "#...#.", "......", "......"}},
    {"M", {"......", "......", "......", "#...#.", "##.##.", "#.#.#.", "#.#.#.", "#...#.", "#...#.", "#...#.", "......", "......"}},
    {"%", {"......", "......", "......", "##....", "##..#.", "...#..", "..#...", ".#....", "#..##.", "...##.", "......", "......"}},
    {"?", {"......", "......", "......", ".###..", "#...#.", "....#.", "...#..", "..#...", "......", "..#...", "......", "......"}},
    {"*", {"......", "......", "......", "......", "..#...", "#.#.#.", ".###..", "#.#.#.", "..#...", "......", "......", "......"}},
    {"\"", {"......", "......", "......", ".#.#..", ".#.#..", "......", "......", "......", "......", "......", "......", "......"}},
    {"\xC3\xA9", {"...#..", "..#...", "......", "#####.", "#.....", "#.....", "####..", "#.....", "#.....", "#####.", "......", "......"}},
    {"\xC3\x80", {".#....", "..#...", "......", ".###..", "#...#.", "#...#.", "#...#.", "#####.", "#...#.", "#...#.", "......", "......"}},
    {"\xC3\xBF", {"......", ".#.#..", "......", "#...#.", "#...#.", "#...#.", ".#.#..", "..#...", "..#...", "..#...", "......", "......"}},
    {"\xC4\x85", {"......", "......", "......", ".###..", "#...#.", "#...#.", "#...#.", "#####.", "#...#.", "#...#.", "...#..", "....#."}},
    {"\xC3\xA7", {"......", "......", "......", ".###..", "#...#.", "#.....", "#.....", "#.....", "#...#.", ".###..", "..#...", ".#...."}},
    {"\xC3\x9F", {"......", "......", "......", ".##...", "#..#..", "#..#..", "#.#...", "#..#..", "#..#..", "#.#...", "......", "......"}},
    {"\xE2\x84\x96", {"......", "......", "......", "#.....", "##....", "#.#.#.", "#..##.", "#...#.", "#.....", "#..##.", "......", "......"}},
    {"\xD0\xB9", {"#...#.", ".###..", "......", "#...#.", "#...#.", "#..##.", "#.#.#.", "##..#.", "#...#.", "#...#.", "......", "......"}},
    {"\xD1\x91", {"......", ".#.#..", "......", "#####.", "#.....", "#.....", "####..", "#.....", "#.....", "#####.", "......", "......"}},
    {"\xC3\xB1", {".##.#.", "#.##..", "......", "#...#.", "#...#.", "##..#.", "#.#.#.", "#..##.", "#...#.", "#...#.", "......", "......"}},
    {"\xE2\x80\x99", {"......", "......", "......", "..#...", "..#...", ".#....", "......", "......", "......", "......", "......", "......"}},
    {"\xD1\x8F", {"......", "......", "......", ".####.", "#...#.", "#...#.", ".####.", "..#.#.", ".#..#.", "#...#.", "......", "......"}},
};

// The lower-case samples are expected as capitals, "a" with the picture of an A, so this also
// covers the upper-casing done during layout.
TEST(OverlayFont, GlyphsDrawAsTheirPicturesAtEveryScale) {
    for (const GlyphCase& g : k_glyphs) {
        // Scale 1 makes each block a single pixel, where expect_blocks cannot fail; scale 3 is
        // what shows that blocks are filled completely.
        for (int scale : {1, 3}) {
            SCOPED_TRACE(std::string(g.text) + " scale " + std::to_string(scale));
            Canvas canvas(100, 100);
            const float top = 20;  // the capitals' top; marks reach 3 units above it
            g_asked.clear();
            const float pen = text_rects(10, top, scale, g.text, fake_source, Canvas::fill, &canvas);
            // One cell is 6 units wide, five drawn columns and an empty one, so the pen ends at 16
            // at scale 1 and at 28 at scale 3.
            EXPECT_EQ(pen, 10 + 6 * scale);
            // A character with a built-in glyph must not reach the other source at all.
            EXPECT_TRUE(g_asked.empty());
            // The cell starts 3 units above the y passed in: at scale 3 that is 20 - 9 = 11, and
            // its 12 rows end at 47.
            EXPECT_EQ(canvas.picture(10, 20 - 3 * scale, 6, 12, scale), g.rows);
            expect_blocks(canvas, 10, 20 - 3 * scale, 6, 12, scale);
            // Nothing outside the cell.
            int inside = 0, total = 0;
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 100; ++x) {
                    // Fills are summed over the whole canvas and over the cell. Counts cannot be
                    // negative, so equal sums mean that no pixel outside the cell was touched.
                    total += canvas.hits[static_cast<size_t>(y * 100 + x)];
                    if (x >= 10 && x < 10 + 6 * scale && y >= 20 - 3 * scale && y < 20 + 9 * scale)
                        inside += canvas.hits[static_cast<size_t>(y * 100 + x)];
                }
            EXPECT_EQ(inside, total);
        }
    }
}

// The number of rectangles is the drawing cost of a text; the pictures alone would not notice a
// run split into several rectangles.
TEST(OverlayFont, OneRectanglePerRunOfPixels) {
    // M: rows ##.## twice-split once, then #.#.# three times, then #...# twice: 1x... counted by hand.
    struct Case {
        const char* text;
        // One term for each row that has pixels. Equal rows are not joined vertically: the last
        // three rows of M are all #...# and still count two each, which gives 16 in total.
        int rects;
    } cases[] = {{"-", 1}, {"M", 2 + 2 + 3 + 3 + 2 + 2 + 2}, {"_", 1}, {"#", 2 + 2 + 1 + 2 + 1 + 2 + 2}};
    for (const Case& c : cases) {
        Canvas canvas(60, 60);
        text_rects(0, 10, 2, c.text, fake_source, Canvas::fill, &canvas);
        EXPECT_EQ(canvas.rects, c.rects) << c.text;
    }
}

// Checks the advance, the cell count and the lookups together, since a character can take room
// without being drawn or asked for.
TEST(OverlayFont, PenAndCellsOfMixedTexts) {
    struct Case {
        const char* text;
        int units;         // the pen's advance at scale 1
        // The advance in cells of 6 units: a 12-unit glyph counts as two, so "A" followed by the
        // Japanese character is 18 units and 3 cells.
        int cells;
        // Code points are expected in text order. The @ and the space have no built-in glyph
        // either, yet they are left as gaps without asking the source.
        std::vector<uint32_t> asked;  // characters looked up outside the built-in font
    } cases[] = {
        {"", 0, 0, {}},
        {"A@B", 18, 3, {}},                    // @ leaves a gap
        {"a b", 18, 3, {}},                    // the space too
        {"\xE3\x81\x82", 12, 2, {0x3042}},     // a Japanese character from the other font
        {"A\xE3\x81\x82", 18, 3, {0x3042}},
        {"\xC4\xB1\xC5\xBF", 12, 2, {0x131, 0x17F}},  // dotless i and long s stay lower case
        {"\xC2\xA0", 6, 1, {}},                // a no-break space: empty, built in
        {"\xC3\x41", 12, 2, {}},               // C3 41: A with tilde, then A
        {"\xE2\x82\xAC", 6, 1, {0x20AC}},      // no glyph anywhere: one cell
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        for (int scale : {1, 2}) {
            Canvas canvas(200, 100);
            // Cleared for each scale, because every layout is expected to ask the source anew;
            // without this the second pass would see both lists.
            g_asked.clear();
            // Only the advance grows with the scale, not the starting x: 18 units end at 5 + 18 =
            // 23 at scale 1 and at 5 + 36 = 41 at scale 2.
            EXPECT_EQ(text_rects(5, 40, scale, c.text, fake_source, Canvas::fill, &canvas),
                      5 + c.units * scale);
            EXPECT_EQ(g_asked, c.asked);
        }
        // The count takes no scale, so it is checked once per text. It gets the same source as the
        // drawing, as the width of a character outside the built-in font comes from there.
        EXPECT_EQ(overlay_text_cells_with(c.text, fake_source), c.cells);
    }
}

TEST(OverlayFont, LettersAfterAGapAndOtherFontGlyphs) {
    // "A@B" at scale 2: B's body starts 12 units right of A's.
    Canvas canvas(200, 100);
    // A cell is 6 * 2 = 12 pixels wide here, so A starts at 0, the gap at 12 and B at 24.
    text_rects(0, 30, 2, "A@B", fake_source, Canvas::fill, &canvas);
    const std::vector<std::string> b = {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."};
    // Read from y = 30, the capitals' top, for 7 rows and 5 columns: the body of the letter
    // without the mark rows or the empty sixth column.
    EXPECT_EQ(canvas.picture(24, 30, 5, 7, 2), b);
    // The whole cell of the @ must be empty, mark rows included, hence the start at 30 - 3 * 2 =
    // 24.
    EXPECT_EQ(canvas.picture(12, 24, 6, 12, 2), std::vector<std::string>(12, "......"));

    // The other font's 12 columns start at the pen, 3 units above the capitals' top.
    Canvas box(200, 100);
    text_rects(6, 30, 1, "A\xE3\x81\x82", fake_source, Canvas::fill, &box);
    // A takes 6 units from x = 6, so the box begins at 12. The thirteenth column is read to show
    // that nothing is drawn past its 12 columns.
    auto pic = box.picture(12, 27, 13, 12, 1);
    EXPECT_EQ(pic[0], "############.");
    EXPECT_EQ(pic[5], "#..........#.");
    EXPECT_EQ(pic[11], "############.");
}

TEST(OverlayFont, Utf8Decoding) {
    struct Case {
        const char* bytes;
        uint32_t code_point;
        // Bytes used up by the one character decoded. A broken sequence uses only its first byte,
        // whose value becomes the code point, so the bytes after it are left for the next call.
        int length;
    } cases[] = {
        {"A", 'A', 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\x80x", 0x80, 1},          // a stray continuation byte is Latin-1
        {"\xF8\x80", 0xF8, 1},
        {"\xFF", 0xFF, 1},
        {"\xC3\x41", 0xC3, 1},       // a lead byte without its continuation
        {"\xE2\x82", 0xE2, 1},       // cut short by the end of the text
        {"\xF0\x9F\x98x", 0xF0, 1},
        {"\xC0\x80", 0, 2},          // over-long forms are not checked
    };
    for (const Case& c : cases) {
        // A copy, because utf8_next moves the pointer it is given; the distance from c.bytes is
        // then the length used.
        const char* cursor = c.bytes;
        EXPECT_EQ(utf8_next(&cursor), c.code_point) << c.bytes;
        EXPECT_EQ(cursor - c.bytes, c.length) << c.bytes;
    }
}

TEST(OverlayFont, UpperCase) {
    // Pairs of input and expected result, many at the edges of a range. Between 0x100 and 0x17E
    // the lower-case letter is one above its capital, but the parity changes: odd up to 0x137,
    // even from 0x13A to 0x148, odd from 0x14B to 0x177, even from 0x17A. Cyrillic has two
    // distances, 0x20 for 0x430 to 0x44F and 0x50 for 0x450 to 0x45F. Inputs that map to
    // themselves are capitals, characters that have no capital here, or neighbours just outside a
    // range.
    const uint32_t cases[][2] = {
        {'a', 'A'},     {'z', 'Z'},     {'A', 'A'},     {'{', '{'},     {'`', '`'},     {0xE0, 0xC0},
        {0xF6, 0xD6},   {0xF7, 0xF7},   {0xF8, 0xD8},   {0xFE, 0xDE},   {0xDF, 0xDF},   {0xFF, 0x178},
        {0x101, 0x100}, {0x100, 0x100}, {0x137, 0x136}, {0x138, 0x138}, {0x130, 0x130}, {0x131, 0x131},
        {0x13A, 0x139}, {0x139, 0x139}, {0x148, 0x147}, {0x149, 0x149}, {0x14B, 0x14A}, {0x177, 0x176},
        {0x178, 0x178}, {0x17A, 0x179}, {0x17E, 0x17D}, {0x17F, 0x17F}, {0x180, 0x180}, {0x430, 0x410},
        {0x44F, 0x42F}, {0x450, 0x400}, {0x45F, 0x40F}, {0x42F, 0x42F}, {0x460, 0x460}, {0xC9, 0xC9},
    };
    for (const auto& c : cases) EXPECT_EQ(code_point_upper(c[0]), c[1]) << std::hex << c[0];
}

TEST(OverlayFont, WhichCharactersAreBuiltIn) {
    uint8_t glyph[12];
    int plain = 0;
    // panel_glyph returns whether the character is built in, and adding that result counts the
    // hits.
    for (uint32_t c = 0; c < 0x80; ++c) plain += panel_glyph(c, glyph);
    // 10 digits, 26 capitals and 23 signs, the same 59 that k_plain_rows lists. A glyph added to
    // the font needs this number and that list changed together.
    EXPECT_EQ(plain, 59);
    // The small a is refused because panel_glyph does not upper-case; text layout does that before
    // the lookup.
    for (uint32_t c : {0x40u, 0x20u, 0x5Cu, 0x61u, 0u}) EXPECT_FALSE(panel_glyph(c, glyph)) << c;
    int above = 0;
    for (uint32_t c = 0x80; c < 0x10000; ++c) above += panel_glyph(c, glyph);
    // The 32 entries of k_special_rows plus the 55 of k_composed, so a new glyph in either group
    // changes this sum.
    EXPECT_EQ(above, 32 + 55);
    // Spaces are built in and empty.
    for (uint32_t c : {0xA0u, 0x202Fu}) {
        // Asserted rather than expected, since the rows read next mean nothing unless this call
        // filled them.
        ASSERT_TRUE(panel_glyph(c, glyph));
        for (uint8_t row : glyph) EXPECT_EQ(row, 0);
    }
    // Row 2 is empty in every glyph.
    for (uint32_t c = 1; c < 0x10000; ++c)
        if (panel_glyph(c, glyph)) {
            // This row separates a mark in rows 0 and 1 from the body starting at row 3, so an
            // accent cannot run into its letter.
            EXPECT_EQ(glyph[2], 0) << std::hex << c;
        }
}

// The font's rows as listed for it: each character's row bytes, top row first.
const char k_plain_rows[] =
    "0 0E 11 13 15 19 11 0E; 1 04 0C 04 04 04 04 0E; 2 0E 11 01 02 04 08 1F; 3 1F 02 04 02 01 11 0E; 4 02 06 0A 12 1F 02 02; 5 1F 10 1E 01 01 11 0E; 6 06 08 10 1E 11 11 0E; 7 1F 01 02 04 08 08 08; 8 0E 11 11 0E 11 11 0E; 9 0E 11 11 0F 01 02 0C; "
    "A 0E 11 11 11 1F 11 11; B 1E 11 11 1E 11 11 1E; C 0E 11 10 10 10 11 0E; D 1C 12 11 11 11 12 1C; E 1F 10 10 1E 10 10 1F; F 1F 10 10 1E 10 10 10; G 0E 11 10 17 11 11 0F; H 11 11 11 1F 11 11 11; I 0E 04 04 04 04 04 0E; J 07 02 02 02 02 12 0C; K 11 12 14 18 14 12 11; L 10 10 10 10 10 10 1F; M 11 1B 15 15 11 11 11; N 11 11 19 15 13 11 11; O 0E 11 11 11 11 11 0E; P 1E 11 11 1E 10 10 10; Q 0E 11 11 11 15 12 0D; R 1E 11 11 1E 14 12 11; S 0F 10 10 0E 01 01 1E; T 1F 04 04 04 04 04 04; U 11 11 11 11 11 11 0E; V 11 11 11 11 11 0A 04; W 11 11 11 15 15 15 0A; X 11 11 0A 04 0A 11 11; Y 11 11 11 0A 04 04 04; Z 1F 01 02 04 08 10 1F; "
    "full stop 00 00 00 00 00 0C 0C; colon 00 0C 0C 00 0C 0C 00; hyphen 00 00 00 1F 00 00 00; slash 00 01 02 04 08 10 00; percent 18 19 02 04 08 13 03; left parenthesis 02 04 08 08 08 04 02; right parenthesis 08 04 02 02 02 04 08; equals 00 00 1F 00 1F 00 00; less-than 02 04 08 10 08 04 02; greater-than 08 04 02 01 02 04 08; plus 00 04 04 1F 04 04 00; comma 00 00 00 00 0C 04 08; apostrophe 04 04 08 00 00 00 00; exclamation mark 04 04 04 04 04 00 04; question mark 0E 11 01 02 04 00 04; semicolon 00 0C 0C 00 0C 04 08; underscore 00 00 00 00 00 00 1F; ampersand 0C 12 14 08 15 12 0D; number sign 0A 0A 1F 0A 1F 0A 0A; left bracket 0E 08 08 08 08 08 0E; right bracket 0E 02 02 02 02 02 0E; double quote 0A 0A 00 00 00 00 00; asterisk 00 04 15 0E 15 04 00";
// Each entry is the character, its code point in parentheses and eight row bytes, one more than in
// the plain list. They stand for rows 3 to 10 of the cell.
const char k_special_rows[] = "ß (U+00DF) 0C 12 12 14 12 12 14 00; Æ (U+00C6) 0F 14 14 1F 14 14 17 00; Œ (U+0152) 0F 14 14 17 14 14 0F 00; Ł (U+0141) 08 08 0A 0C 18 08 0F 00; ¿ (U+00BF) 04 00 04 08 10 11 0E 00; ¡ (U+00A1) 04 00 04 04 04 04 04 00; « (U+00AB) 00 05 0A 14 0A 05 00 00; » (U+00BB) 00 14 0A 05 0A 14 00 00; º (U+00BA) 0E 0A 0E 00 0E 00 00 00; ª (U+00AA) 0E 12 0E 00 0E 00 00 00; ° (U+00B0) 0C 12 12 0C 00 00 00 00; Б (U+0411) 1F 10 10 1E 11 11 1E 00; Г (U+0413) 1F 10 10 10 10 10 10 00; Д (U+0414) 0E 0A 0A 0A 0A 1F 11 00; Ж (U+0416) 15 15 15 0E 15 15 15 00; З (U+0417) 0E 11 01 06 01 11 0E 00; И (U+0418) 11 11 13 15 19 11 11 00; Л (U+041B) 0F 09 09 09 09 09 19 00; П (U+041F) 1F 11 11 11 11 11 11 00; У (U+0423) 11 11 11 0F 01 11 0E 00; Ф (U+0424) 04 0E 15 15 15 0E 04 00; Ц (U+0426) 12 12 12 12 12 1F 01 00; Ч (U+0427) 11 11 11 0F 01 01 01 00; Ш (U+0428) 15 15 15 15 15 15 1F 00; Щ (U+0429) 15 15 15 15 15 1F 01 00; Ъ (U+042A) 18 08 08 0E 09 09 0E 00; Ы (U+042B) 11 11 11 19 15 15 19 00; Ь (U+042C) 10 10 10 1E 11 11 1E 00; Э (U+042D) 0E 11 01 07 01 11 0E 00; Ю (U+042E) 12 15 15 1D 15 15 12 00; Я (U+042F) 0F 11 11 0F 05 09 11 00; № (U+2116) 10 18 15 13 11 10 13 00";

// Composed characters: the base character and the mark (rows 0, 1, 10 and 11) laid over it.
struct Composed {
    // The base must itself be a built-in glyph, or the space, which stands for an empty one. It
    // need not be a plain character: 0x0419 is built on 0x0418 from the special list.
    uint32_t code_point, base;
    // Index into k_mark_rows; 0 adds nothing, for characters that share the shape of their base.
    int mark;
};
const Composed k_composed[] = {
    {0x00C0, 0x0041, 2},  // À
    {0x00C1, 0x0041, 1},  // Á
    {0x00C2, 0x0041, 3},  // Â
    {0x00C3, 0x0041, 4},  // Ã
    {0x00C4, 0x0041, 5},  // Ä
    {0x00C7, 0x0043, 8},  // Ç
    {0x00C8, 0x0045, 2},  // È
    {0x00C9, 0x0045, 1},  // É
    {0x00CA, 0x0045, 3},  // Ê
    {0x00CB, 0x0045, 5},  // Ë
    {0x00CC, 0x0049, 2},  // Ì
    {0x00CD, 0x0049, 1},  // Í
    {0x00CE, 0x0049, 3},  // Î
    {0x00CF, 0x0049, 5},  // Ï
    {0x00D1, 0x004E, 4},  // Ñ
    {0x00D2, 0x004F, 2},  // Ò
    {0x00D3, 0x004F, 1},  // Ó
    {0x00D4, 0x004F, 3},  // Ô
    {0x00D5, 0x004F, 4},  // Õ
    {0x00D6, 0x004F, 5},  // Ö
    {0x00D9, 0x0055, 2},  // Ù
    {0x00DA, 0x0055, 1},  // Ú
    {0x00DB, 0x0055, 3},  // Û
    {0x00DC, 0x0055, 5},  // Ü
    {0x00DD, 0x0059, 1},  // Ý
    {0x0178, 0x0059, 5},  // Ÿ
    {0x0104, 0x0041, 9},  // Ą
    {0x0106, 0x0043, 1},  // Ć
    {0x0118, 0x0045, 9},  // Ę
    {0x0143, 0x004E, 1},  // Ń
    {0x015A, 0x0053, 1},  // Ś
    {0x0179, 0x005A, 1},  // Ź
    {0x017B, 0x005A, 6},  // Ż
    {0x0410, 0x0041, 0},  // А
    {0x0412, 0x0042, 0},  // В
    {0x0415, 0x0045, 0},  // Е
    {0x041A, 0x004B, 0},  // К
    {0x041C, 0x004D, 0},  // М
    {0x041D, 0x0048, 0},  // Н
    {0x041E, 0x004F, 0},  // О
    {0x0420, 0x0050, 0},  // Р
    {0x0421, 0x0043, 0},  // С
    {0x0422, 0x0054, 0},  // Т
    {0x0425, 0x0058, 0},  // Х
    {0x0401, 0x0045, 5},  // Ё
    {0x0419, 0x0418, 7},  // Й
    {0x2018, 0x0027, 0},  // ‘
    {0x2019, 0x0027, 0},  // ’
    {0x201C, 0x0022, 0},  // “
    {0x201D, 0x0022, 0},  // ”
    {0x201E, 0x0022, 0},  // „
    {0x2013, 0x002D, 0},  // –
    {0x2014, 0x002D, 0},  // —
    {0x00A0, 0x0020, 0},  //  
    {0x202F, 0x0020, 0},  //  
};
// The four bytes go to rows 0, 1, 10 and 11 of the cell. Bit 4 is the leftmost column, so mark 8
// puts 0x04 in the middle of row 10 and 0x08 one column to its left in row 11. Marks 1 to 7 sit
// above the letter, 8 and 9 below.
const uint8_t k_mark_rows[10][4] = {{0, 0, 0, 0},       {0x02, 0x04, 0, 0}, {0x08, 0x04, 0, 0}, {0x04, 0x0A, 0, 0},
                                    {0x0D, 0x16, 0, 0}, {0, 0x0A, 0, 0},    {0, 0x04, 0, 0},    {0x11, 0x0E, 0, 0},
                                    {0, 0, 0x04, 0x08}, {0, 0, 0x02, 0x01}};

// Splits a list into entries at "; " and each entry into words at spaces. An empty list gives no
// entries.
std::vector<std::vector<std::string>> entries(const char* list) {
    std::vector<std::vector<std::string>> out;
    std::string all(list);
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find("; ", start);
        // The last entry has no separator after it and runs to the end; start then lands past the
        // end and the loop stops.
        if (end == std::string::npos) end = all.size();
        std::vector<std::string> words;
        std::string entry = all.substr(start, end - start), word;
        // The added space closes the last word, which would otherwise be lost because words are
        // stored only when a space follows.
        for (char ch : entry + " ") {
            if (ch != ' ') word += ch;
            else if (!word.empty()) words.push_back(word), word.clear();
        }
        out.push_back(words);
        start = end + 2;
    }
    return out;
}

TEST(OverlayFont, EveryGlyphHasItsListedRows) {
    // The characters in the same order as the entries of k_plain_rows. Signs are listed there by
    // name, so the character is taken from here by position, and both must be reordered together.
    const char order[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ.:-/%()=<>+,'!?;_&#[]\"*";
    const auto plain = entries(k_plain_rows);
    // Must hold before the loop, which uses the entry's index to read order.
    ASSERT_EQ(plain.size(), 59u);
    for (size_t i = 0; i < plain.size(); ++i) {
        uint8_t glyph[12];
        ASSERT_TRUE(panel_glyph(uint8_t(order[i]), glyph)) << order[i];
        // Starts as zeros, so the rows that the list does not give, 0 to 2 and 10 to 11, are
        // required to be empty.
        uint8_t want[12] = {};
        // Rows are counted from the end of the entry because names differ in length: "left
        // bracket" makes 9 words with its rows starting at word 2, while "0" makes 8 with its rows
        // starting at word 1.
        for (int r = 0; r < 7; ++r) want[3 + r] = uint8_t(std::stoi(plain[i][plain[i].size() - 7 + size_t(r)], nullptr, 16));
        EXPECT_EQ(std::vector<uint8_t>(glyph, glyph + 12), std::vector<uint8_t>(want, want + 12)) << order[i];
    }
    const auto special = entries(k_special_rows);
    ASSERT_EQ(special.size(), 32u);
    for (const auto& s : special) {
        // Skips the three characters "(U+" and reads four hex digits: "(U+00DF)" gives 0xDF.
        const uint32_t code_point = uint32_t(std::stoul(s[1].substr(3, 4), nullptr, 16));
        uint8_t glyph[12];
        ASSERT_TRUE(panel_glyph(code_point, glyph)) << s[0];
        uint8_t want[12] = {};
        for (int r = 0; r < 8; ++r) want[3 + r] = uint8_t(std::stoi(s[2 + size_t(r)], nullptr, 16));
        EXPECT_EQ(std::vector<uint8_t>(glyph, glyph + 12), std::vector<uint8_t>(want, want + 12)) << s[0];
    }
    for (const Composed& c : k_composed) {
        // base is zeroed for the two spaces: panel_glyph refuses the plain space, so their
        // expected glyph is simply the empty one.
        uint8_t glyph[12], base[12] = {};
        ASSERT_TRUE(panel_glyph(c.code_point, glyph)) << std::hex << c.code_point;
        if (c.base != ' ') {
            ASSERT_TRUE(panel_glyph(c.base, base));
        }
        const uint8_t* mark = k_mark_rows[c.mark];
        // Laid over with OR, so pixels of the base are kept. For 0x00C0 the base is A and mark 2
        // puts 0x08 in row 0 and 0x04 in row 1, a stroke falling to the right.
        base[0] |= mark[0];
        base[1] |= mark[1];
        base[10] |= mark[2];
        base[11] |= mark[3];
        EXPECT_EQ(std::vector<uint8_t>(glyph, glyph + 12), std::vector<uint8_t>(base, base + 12)) << std::hex << c.code_point;
    }
}

}  // namespace
