// The text engine: its format language against the game's printf and the worked examples, the
// width of kerned text, and the synthesiser packets a short string is drawn with, built here
// field by field from the GIF tag layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/stdlib/game_printf.h"
#include "engine/rvg/exec/rvg_gif.h"
#include "font_builder/font_builder.h"
#include "game/fonts/font_dict.h"
#include "game/gl/gl_frame.h"
#include "game/gl/screen_buffers.h"
#include "game/gl/text_engine.h"
#include "gl_fixture.h"

namespace {

TEST(TextFormat, AgreesWithTheGamesPrintfWhereTheLanguagesMeet) {
    char ours[128], game[128];
    auto both = [&](const char* format, auto... values) {
        rvgPrintf(ours, sizeof ours, format, values...);
        gameSprintf(game, format, values...);
        EXPECT_STREQ(ours, game) << format;
    };
    both("%d|%5d|%-5d|%05d|%+d", 42, -42, 42, -42, 42);
    both("%i %u %o %x %X", -7, 4000000000u, 8, 255, 255);
    both("%5.3d|%.3u", 7, 12);
    both("%#x %#X %#o", 255, 255, 8);
    both("%c%c|%3c|%-3c|", 'a', 'b', 'c', 'd');
    both("%s|%10s|%-10s|%.2s|%*s|%.*s", "abc", "abc", "abc", "abc", 4, "x", 1, "yz");
    both("%hd %hu %hx", -1, 65537, 0x12345);
    both("100%% %d", 3);
    both("%t|%.1t|%.2t|%5.1t", 123, 123, 5, -25);
}

TEST(TextFormat, TheWorkedExamples) {
    struct Case {
        std::string got, want;
    };
    char b[128];
    auto f = [&](const char* format, auto... values) {
        rvgPrintf(b, sizeof b, format, values...);
        return std::string(b);
    };
    const Case cases[] = {
        {f("%5.1t", -25), " -2.5"}, {f("%03d", 7), "007"},   {f("%-4s|", "ab"), "ab  |"},
        {f("%X", 255), "FF"},       {f("%#o", 8), "010"},    {f("%.1t", 5), "0.5"},
        {f("%.2t", 5), "0.05"},     {f("%.0t", 123), "123."}, {f("%t", 123), "123"},
        {f("%#d", 5), "05"},        {f("%+o", 8), "+10"},    {f("%+x", 8), "8"},
        {f("%.0d|%.0t", 0, 0), "|0."},  // precision 0 and the value 0: no digit
        {f("%f%e %d", 1.5, 2.5, 7), " 7"},  // a double is taken and nothing written
        {f("%n%p%d", 1, 2, 3), "3"},
        {f("%yz"), "yz"},           {f("%Ld", -5000000000LL), "-5000000000"},
        {f("%5.1y"), "5.1y"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(TextFormat, TwoByteCodesAreKeptWholeAndTheBufferIsNeverOverrun) {
    char b[16];
    EXPECT_EQ(rvgPrintf(b, sizeof b, "a\xA4\xA2%s", "\xB0\xA1z"), 4);
    EXPECT_STREQ(b, "a\xA4\xA2\xB0\xA1z");
    EXPECT_EQ(rvgPrintf(b, sizeof b, "%.1s|", "\xB0\xA1"), 1);  // half a code is not taken
    EXPECT_STREQ(b, "|");
    char small[4];
    EXPECT_EQ(rvgPrintf(small, sizeof small, "abcdef"), -1);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(rvgPrintf(small, sizeof small, "ab\xA4\xA2"), -1);  // the code does not fit whole
    EXPECT_STREQ(small, "ab");
}

// A face "t" of 'A', 'H', 'V' and 'i' on an 8 x 16 texture: cell 12, baseline 10.
FontBuildFace testFace() {
    FontBuildFace f;
    f.name = "t";
    f.first = 'A';
    f.last = 'i';
    f.cellWidth = 10;
    f.cellHeight = 12;
    f.baseline = 10;
    f.profileLength = 2;
    f.glyphs.resize(size_t('i' - 'A' + 1));
    FontBuildGlyph& a = f.glyphs['A' - 'A'];
    a.width = 4, a.height = 4, a.advance = 10;
    a.leftProfile = {2, 5};
    a.rightProfile = {-6, 0};  // a negative sum at an even place keeps its low 7 bits: never the least
    FontBuildGlyph& v = f.glyphs['V' - 'A'];
    v.width = 4, v.height = 4, v.advance = 10, v.texY = 4;
    v.leftProfile = {0, 3};
    v.rightProfile = {3, 1};
    FontBuildGlyph& h = f.glyphs['H' - 'A'];
    h.left = 1, h.top = -8, h.width = 6, h.height = 8, h.advance = 8;
    FontBuildGlyph& i = f.glyphs['i' - 'A'];
    i.top = -8, i.width = 2, i.height = 8, i.advance = 3, i.texX = 8 - 2, i.texY = 8;
    f.wideAdvance = 14;
    f.wideHeight = 16;
    f.wideTop = -12;
    f.texture.sizeBlocks = 1;
    Tex1BuildTexture t;
    t.tex0 = uint64_t(0x14) << 20 | uint64_t(3) << 26 | uint64_t(4) << 30 | 0x1234;
    t.tex1 = 0x60;
    f.texture.textures = {t, t};
    return f;
}

class TextEngineTest : public GlTest {
public:
    void SetUp() override {
        GlTest::SetUp();
        std::memset(memory_, 0, sizeof memory_);
        rvg_game_memory_set(memory_, sizeof memory_);
        gfx_set_buffer(memory_, kPacket);
        FontDict::reset();
        std::vector<uint8_t> file = font_build({testFace()});
        std::memcpy(memory_ + kPacket, file.data(), file.size());
        ASSERT_EQ(FontDict::loadFontBlock("font/t.fnt", memory_ + kPacket, uint32_t(file.size()), nullptr), 0);
        ASSERT_EQ(FontDict::setFace("t"), 0);
        FontDict::setCharSize(1, 1);
    }
    void TearDown() override {
        FontDict::reset();
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
        GlTest::TearDown();
    }
    static constexpr uint32_t kPacket = 64 * 1024;
    alignas(64) uint8_t memory_[128 * 1024];
};

TEST_F(TextEngineTest, KernedTextIsNarrowerByTheLeastGapOfItsProfiles) {
    struct Case {
        const char* text;
        float scale, spacing, width;
    } cases[] = {
        // AV: the least of (0 + -6 as 122, 3 + 0) is 3: V starts at 10 - 3.
        {"AV", 1, 0, 17}, {"VA", 1, 0, 15}, {"AA", 1, 0, 15}, {"A", 1, 0, 10},
        {"AV", 2, 0, 34}, {"AV", 1, 1, 19}, {"AxV", 1, 0, 20},  // an unknown code breaks the pair
        {"A\nAV", 1, 0, 17},  // the widest line
    };
    for (const Case& c : cases) {
        FontDict::setCharSize(c.scale, c.scale);
        FontDict::setSpacing(c.spacing, 0);
        EXPECT_FLOAT_EQ(FontDict::textWidth(c.text), c.width) << c.text << " " << c.scale;
    }
    FontDict::setFace("none");  // no face (no default either): nothing measured
    EXPECT_EQ(FontDict::textWidth("AV"), 0.0f);
}

// A face made from a rasteriser's glyphs (bearing, advance from pen to pen, solid ink) sets text
// as the rasteriser does: "1st" is as wide as its three pen-to-pen advances, whatever the bearings.
TEST_F(TextEngineTest, AFaceFromRasterisedGlyphsKeepsTheirPenToPenAdvances) {
    auto glyph = [](uint32_t code, int left, int width, int advance) {
        FontAtlasGlyph g;
        g.code = code;
        g.left = left;
        g.top = 2;
        g.width = width;
        g.height = 8;
        g.advance = advance;
        g.coverage.assign(size_t(width * 8), 255);
        return g;
    };
    const std::vector<FontAtlasGlyph> glyphs = {glyph('1', 2, 4, 9), glyph('s', 1, 6, 8), glyph('t', 0, 5, 5)};
    std::vector<FontBuildFace> faces = {font_face_from_glyphs("r", '1', 't', 12, 12, 10, glyphs, 1, 1)};
    const std::vector<uint8_t> file = font_build(faces);
    uint8_t* at = memory_ + kPacket + 32 * 1024;
    ASSERT_LT(file.size(), 32u * 1024);
    std::memcpy(at, file.data(), file.size());
    ASSERT_GE(FontDict::loadFontBlock("font/r.fnt", at, uint32_t(file.size()), nullptr), 0);
    ASSERT_EQ(FontDict::setFace("r"), 0);
    struct Case {
        const char* text;
        float width;
    } cases[] = {{"1", 9}, {"1s", 17}, {"1st", 22}, {"tt", 10}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(FontDict::textWidth(c.text), c.width) << c.text;
}

// A two-byte code of an 8-bit character set reaches the face's glyph of its character: in the
// game's own set (high byte 0x80) and in ISO 8859-5 (0x85) 0x41 is 'A'; 0x90..0xA0 and 0x7F
// have no glyph. Two such 'A's kern as a plain "AA" does.
TEST_F(TextEngineTest, EightBitCharacterSetCodesDrawTheirCharactersGlyph) {
    struct Case {
        const char* text;
        float width;
    } cases[] = {{"\x80" "A", 10}, {"\x85" "A", 10}, {"\x80" "A" "\x80" "A", 15}, {"\x90" "A", 0}, {"\x80\x7F", 0}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(FontDict::textWidth(c.text), c.width) << c.width;
}

// Low bytes below 0x20 and 0x7F of a two-byte code have no glyph even in a face that holds
// those codes; a high byte beyond 0x8F none either.
TEST_F(TextEngineTest, TwoByteCodesOfControlCharactersHaveNoGlyph) {
    FontBuildFace f = testFace();
    f.name = "w";
    f.first = 0x10;
    f.last = 0x7F;
    f.glyphs.assign(size_t(0x7F - 0x10 + 1), FontBuildGlyph{});
    for (auto& g : f.glyphs) g.width = 4, g.height = 4, g.advance = 10;
    std::vector<uint8_t> file = font_build({f});
    ASSERT_LT(file.size(), size_t(32 * 1024));
    std::memcpy(memory_ + kPacket + 32 * 1024, file.data(), file.size());
    ASSERT_EQ(FontDict::loadFontBlock("font/w.fnt", memory_ + kPacket + 32 * 1024, uint32_t(file.size()), nullptr), 1);  // slot 1
    ASSERT_EQ(FontDict::setFace("w"), 0);
    struct Case {
        const char* text;
        float width;
    } cases[] = {{"\x80" "A", 10}, {"\x80\x20", 10}, {"\x80\x1F", 0}, {"\x80\x10", 0}, {"\x80\x7F", 0},
                 {"\x7E", 10},      {"\x8F" "A", 10},  {"\x90" "A", 0}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(FontDict::textWidth(c.text), c.width) << int(uint8_t(c.text[1]));
}

// The GIF tag's fields: NLOOP, EOP, FLG (0 packed, 1 register list), NREG, and the registers.
uint64_t tag(uint64_t loops, uint64_t end, uint64_t flag, uint64_t count) {
    return loops | end << 15 | flag << 58 | count << 60;
}

struct Qword {
    uint64_t low, high;
    bool operator==(const Qword& o) const { return low == o.low && high == o.high; }
};

std::vector<Qword> recordedText(const CommandList& list) {
    std::vector<Qword> out;
    for (uint32_t i = 0; i < list.count(); ++i) {
        RvgCommand c = rvg_list_command(list, i);
        if (c.kind != RVG_GIF) continue;
        uint32_t ref, units;
        std::memcpy(&ref, c.payload, 4);
        std::memcpy(&units, c.payload + 4, 4);
        const uint8_t* p = rvg_game_ptr(ref - 16, (units + 1) * 16);  // with the transfer tag before it
        for (uint32_t u = 0; p && u <= units; ++u) {
            Qword q;
            std::memcpy(&q.low, p + 16 * u, 8);
            std::memcpy(&q.high, p + 16 * u + 8, 8);
            out.push_back(q);
        }
    }
    return out;
}

TEST_F(TextEngineTest, AShortStringIsOneRunOfSpritePackets) {
    begin();
    rvgDrawBuffer(0, 1, 640, 448);
    rvgColor(0x60402010u);
    FontDict::locate(10, 20);
    EXPECT_EQ(FontDict::printf("%s", "Hi"), 2);
    // The pen in the primitive space: the buffer's offset (2048 less half its size) plus the place.
    const float penX = 2048 - 320 + 10, penY = 2048 - 224 + 20;
    const uint64_t depth = uint64_t(rvgContext.screenDepth) << 32;
    auto xy = [&](float x, float y) { return uint64_t(uint32_t(x * 16)) | uint64_t(uint32_t(y * 16)) << 16 | depth; };
    auto uv = [](uint64_t u, uint64_t v) { return u | v << 16; };
    const uint64_t tex0 = uint64_t(0x14) << 20 | uint64_t(3) << 26 | uint64_t(4) << 30 | 0x1234;
    const uint64_t rgbaq = 0x60402010u | uint64_t(0x3F800000) << 32;  // Q 1.0
    const uint64_t prim = rvgContext.primAttributes | 0x956u;
    const std::vector<Qword> want = {
        {0x10000000u + 13, 0x11000000u | uint64_t(0x50000000u + 13) << 32},  // DMA count, FLUSH, DIRECT
        {tag(5, 1, 0, 1), 0xE},  // A+D: the run's registers
        {rvgContext.context[GS_TEST] & ~1ull, 0x47},
        {0x44, 0x42},
        {0x60, 0x14},
        {tex0, 0x06},
        {0, 0x08},
        {tag(1, 0, 1, 2), 0x01},  // RGBAQ then PRIM
        {rgbaq, prim},
        {tag(2, 1, 1, 4), 0x3 | 0xC << 4 | 0x3 << 8 | 0x4 << 12},  // UV XYZF3 UV XYZF2, two sprites
        {uv(8, 8), xy(penX + 1, penY - 8)},
        {uv(6 * 16 + 8, 8 * 16 + 8), xy(penX + 7, penY)},
        {uv(6 * 16 + 8, 8 * 16 + 8), xy(penX + 9, penY - 8)},
        {uv(8 * 16 + 8, 16 * 16 + 8), xy(penX + 11, penY)},
    };
    const std::vector<Qword> got = recordedText(*rvg_current_list());
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].low, want[i].low) << i;
        EXPECT_EQ(got[i].high, want[i].high) << i;
    }
}

// Text put without formatting draws each of its characters, as printing it does.
TEST_F(TextEngineTest, PutTextDrawsEveryCharacter) {
    begin();
    rvgDrawBuffer(0, 1, 640, 448);
    FontDict::locate(10, 20);
    FontDict::printf("%s", "Hi");
    const std::vector<Qword> printed = recordedText(*rvg_current_list());
    float printedX = 0, printedY = 0;
    rvgTextPen(&printedX, &printedY);
    FontDict::locate(10, 20);
    FontDict::begin();
    FontDict::puts("Hi");
    FontDict::end();
    float putX = 0, putY = 0;
    rvgTextPen(&putX, &putY);
    const std::vector<Qword> both = recordedText(*rvg_current_list());
    EXPECT_FLOAT_EQ(putX, printedX);
    EXPECT_FLOAT_EQ(putY, printedY);
    ASSERT_EQ(both.size(), 2 * printed.size());
    for (size_t i = 0; i < printed.size(); ++i) {
        EXPECT_EQ(both[printed.size() + i].low, printed[i].low) << i;
        EXPECT_EQ(both[printed.size() + i].high, printed[i].high) << i;
    }
}

// Characters put one at a time draw what their string does, a two-byte code given whole
// (first byte high) as its two bytes in the string (0x80 and a letter: the letter's glyph).
TEST_F(TextEngineTest, PuttingCharactersOneByOneDrawsTheirString) {
    begin();
    rvgDrawBuffer(0, 1, 640, 448);
    const struct {
        const char* text;
        std::vector<uint32_t> codes;
    } cases[] = {{"Hi", {'H', 'i'}}, {"V\x80" "A" "H", {'V', 0x8041, 'H'}}};
    for (const auto& c : cases) {
        const size_t before = recordedText(*rvg_current_list()).size();
        FontDict::locate(10, 20);
        FontDict::begin();
        float startX = 0, startY = 0;
        rvgTextPen(&startX, &startY);
        FontDict::puts(c.text);
        FontDict::end();
        float putsX = 0, putsY = 0;
        rvgTextPen(&putsX, &putsY);
        const size_t middle = recordedText(*rvg_current_list()).size();
        FontDict::locate(10, 20);
        FontDict::begin();
        for (uint32_t code : c.codes) FontDict::putChar(code);
        FontDict::end();
        float charsX = 0, charsY = 0;
        rvgTextPen(&charsX, &charsY);
        const std::vector<Qword> all = recordedText(*rvg_current_list());
        EXPECT_FLOAT_EQ(charsX, putsX) << c.text;
        EXPECT_FLOAT_EQ(putsX - startX, FontDict::textWidth(c.text)) << c.text << ": every character drawn";
        EXPECT_FLOAT_EQ(charsY, putsY) << c.text;
        ASSERT_GT(middle, before) << c.text;
        ASSERT_EQ(all.size() - middle, middle - before) << c.text;
        for (size_t i = 0; i < middle - before; ++i) {
            EXPECT_EQ(all[middle + i].low, all[before + i].low) << c.text << " " << i;
            EXPECT_EQ(all[middle + i].high, all[before + i].high) << c.text << " " << i;
        }
    }
}

// Text placed at a 3-D point: with identity matrices the point's x and y are the view's own
// -1..1, so (0.5, 0.5) lies a quarter of the view right of and above its centre; the point is on
// screen within twice the view's width and height and the depth range.
TEST_F(TextEngineTest, TextAtA3dPointLandsWhereThePointIsSeen) {
    GameFpMode fp;
    begin();
    rvgDrawBuffer(0, 1, 640, 448);
    rvgViewport(0, 0, 640, 448);
    for (int mode : {1, 0}) {
        rvgMatrixMode(mode);
        rvgLoadIdentity();
    }
    const float centreX = 2048, centreY = 2048;
    struct Case {
        float x, y, z;
        int onScreen;
        float penX, penY;
    } cases[] = {
        {0.5f, 0.5f, 0.0f, 1, centreX + 160, centreY - 112},
        {0.0f, 0.0f, 0.0f, 1, centreX, centreY},
        {1.5f, -1.5f, 0.0f, 1, centreX + 480, centreY + 336},  // beyond the view, within twice it
        {2.5f, 0.0f, 0.0f, 0, centreX + 800, centreY},
        {0.0f, 0.0f, 1.5f, 0, centreX, centreY},  // beyond the depth range
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FontDict::locate3f(c.x, c.y, c.z), c.onScreen) << c.x << " " << c.y << " " << c.z;
        float x = 0, y = 0;
        rvgTextPen(&x, &y);
        EXPECT_NEAR(x, c.penX, 0.01f) << c.x;
        EXPECT_NEAR(y, c.penY, 0.01f) << c.y;
    }
    EXPECT_EQ(FontDict::locate3i(0, 0, 0), 1);
}

// The first glyph's top left corner of each recorded text packet, in pixels of the primitive space.
std::vector<std::pair<float, float>> firstCorners(const CommandList& list) {
    std::vector<std::pair<float, float>> out;
    std::vector<Qword> q = recordedText(list);
    for (size_t i = 1; i < q.size(); ++i)
        if ((q[i - 1].low >> 58 & 3) == 1 && (q[i - 1].high & 0xFFFF) == 0x43C3)
            out.push_back({float(q[i].high & 0xFFFF) / 16, float(q[i].high >> 16 & 0xFFFF) / 16});
    return out;
}

// Text at a 3-D point is fogged as the point is: min(w, fog distance) / w x (255 - A) + A + 0.1
// with A = the fog amount x 255, truncated and at most 255 (w = 1 with the identity matrices).
TEST_F(TextEngineTest, TextAtA3dPointTakesThePointsFog) {
    GameFpMode fp;
    begin();
    rvgDrawBuffer(0, 1, 640, 448);
    rvgViewport(0, 0, 640, 448);
    for (int mode : {1, 0}) {
        rvgMatrixMode(mode);
        rvgLoadIdentity();
    }
    struct Case {
        float distance, amount;
        uint32_t fog;
    };
    const Case cases[] = {
        {0.5f, 0.2f, 153},  // 0.5 x 204 + 51.1
        {0.25f, 0.0f, 63},  // 0.25 x 255 + 0.1
        {0.0f, 0.5f, 127},  // 0 + 127.6
        {10.0f, 0.5f, 255}, // 127.5 + 127.6, at most 255
        {0.25f, 1.0f, 255}, // 0 + 255.1
    };
    size_t seen = 0;
    for (const Case& k : cases) {
        rvgFogRange(k.distance, k.amount);
        ASSERT_EQ(FontDict::locate3f(0.0f, 0.0f, 0.0f), 1);
        FontDict::printf("A");
        const std::vector<std::pair<float, float>> corners = firstCorners(*rvg_current_list());
        ASSERT_EQ(corners.size(), seen + 1) << k.distance << " " << k.amount;
        std::vector<Qword> q = recordedText(*rvg_current_list());
        std::vector<uint32_t> fogs;
        for (size_t i = 1; i < q.size(); ++i)
            if ((q[i - 1].low >> 58 & 3) == 1 && (q[i - 1].high & 0xFFFF) == 0x43C3) fogs.push_back(uint32_t(q[i].high >> 56));
        ASSERT_EQ(fogs.size(), seen + 1);
        EXPECT_EQ(fogs.back(), k.fog) << k.distance << " " << k.amount;
        ++seen;
    }
}

// Measuring text with two-byte characters uploads and draws nothing, in an open frame too.
TEST_F(TextEngineTest, MeasuringTwoByteTextDrawsNothing) {
    KanjiBuild k;
    k.first = 0x2330;
    k.last = 0x2331;
    k.width = 12;
    k.height = 16;
    k.glyphBytes = 96;
    k.pixels.assign(2 * 96, 0x21);
    k.index = {1, 0};
    for (uint32_t i = 0; i < 32; ++i) k.colours.push_back(0x10101010u);
    std::vector<uint8_t> file = kanji_font_build(k);
    uint8_t* at = memory_ + kPacket + 32 * 1024;
    std::memcpy(at, file.data(), file.size());
    ASSERT_EQ(FontDict::loadKanjiFontBlock("font/t.kf", at, uint32_t(file.size()), nullptr), 0);
    screenBuffers().init();
    ASSERT_EQ(FontDict::setFace("t"), 0);
    begin();
    rvgDrawBuffer(0, 1, 640, 448);
    FontDict::begin();
    FontDict::locate(10, 20);
    EXPECT_FLOAT_EQ(rvgTextWidth("\xA3\xB0\xA3\xB1"), 28.0f);  // two of the face's 14
    FontDict::end();
    EXPECT_TRUE(ofKind(*rvg_current_list(), RVG_UPLOAD).empty());
    // The run's opening and nothing after it.
    for (const Qword& q : recordedText(*rvg_current_list())) EXPECT_NE(q.high & 0xFFFF, 0x43C3u);
}

// Two-byte text printed while no frame is open draws and uploads nothing.
TEST_F(TextEngineTest, TwoByteTextWithTheFrameClosedDrawsNothing) {
    KanjiBuild k;
    k.first = 0x2330;
    k.last = 0x2331;
    k.width = 12;
    k.height = 16;
    k.glyphBytes = 96;
    k.pixels.assign(2 * 96, 0x21);
    k.index = {1, 0};
    for (uint32_t i = 0; i < 32; ++i) k.colours.push_back(0x10101010u);
    std::vector<uint8_t> file = kanji_font_build(k);
    uint8_t* at = memory_ + kPacket + 32 * 1024;
    std::memcpy(at, file.data(), file.size());
    ASSERT_EQ(FontDict::loadKanjiFontBlock("font/t.kf", at, uint32_t(file.size()), nullptr), 0);
    screenBuffers().init();
    ASSERT_EQ(FontDict::setFace("t"), 0);
    begin();
    rvgDrawBuffer(0, 1, 640, 448);
    rvgEndFrame();
    const CommandList* list = rvg_current_list();
    ASSERT_NE(list, nullptr);
    const uint32_t commands = list->count();
    FontDict::locate(10, 20);
    FontDict::printf("\xA3\xB0\xA3\xB1");
    EXPECT_EQ(list->count(), commands);
}

TEST_F(TextEngineTest, AlignmentMovesThePenByTheMeasuredTextAndTheBaseline) {
    begin();
    rvgDrawBuffer(0, 1, 640, 448);
    const float left = 2048 - 320, top = 2048 - 224;
    struct Case {
        int mode;
        float x, y;  // where H's top left lands: its bearing 1 right of the pen, its top 8 above
    } cases[] = {
        {0, 100 + 1, 50 - 8},          {1, 100 + 1, 50 - 8},
        {2, 100 - 12 + 1, 50 - 8},     // right: "Hi" is 1 + 8 + 3 = 12 wide from the pen
        {3, 100 - 6 + 1, 50 - 8},      // centred
        {4, 100 + 1, 50 + 10 - 8},     // top: down by the baseline
        {8, 100 + 1, 50 + 10 - 12 - 8},  // bottom: the baseline less the cell
        {12, 100 + 1, 50 + 10 - 6 - 8},  // middle
        {14, 100 - 12 + 1, 50 + 10 - 6 - 8},
    };
    for (const Case& c : cases) {
        FontDict::setAlign(c.mode);
        FontDict::locate(100, 50);
        FontDict::printf("Hi");
        std::vector<std::pair<float, float>> corners = firstCorners(*rvg_current_list());
        ASSERT_FALSE(corners.empty());
        EXPECT_FLOAT_EQ(corners.back().first - left, c.x) << c.mode;
        EXPECT_FLOAT_EQ(corners.back().second - top, c.y) << c.mode;
    }
}

TEST_F(TextEngineTest, FieldDrawingHalvesTheHeightAndTheLineAdvance) {
    begin();
    rvgDrawBuffer(0, 1, 640, 224);
    rvgFieldMode(1);
    FontDict::locate(100, 50);
    FontDict::setSpacing(0, 4);
    FontDict::printf("H\nH");
    std::vector<Qword> q = recordedText(*rvg_current_list());
    std::vector<float> tops, bottoms;
    for (size_t i = 1; i < q.size(); ++i)
        if ((q[i - 1].high & 0xFFFF) == 0x43C3)
            for (size_t k = i; k + 1 < q.size() && k < i + 4; k += 2) {
                tops.push_back(float(q[k].high >> 16 & 0xFFFF) / 16);
                bottoms.push_back(float(q[k + 1].high >> 16 & 0xFFFF) / 16);
            }
    ASSERT_EQ(tops.size(), 2u);
    const float top = 2048 - 112;
    EXPECT_FLOAT_EQ(tops[0] - top, 25 - 4);            // y 50 in field lines, H's top 8 halved
    EXPECT_FLOAT_EQ(bottoms[0] - tops[0], 4);          // 8 rows halved
    EXPECT_FLOAT_EQ(tops[1] - tops[0], 12 / 2.0f + 4);  // half the cell plus the line spacing
}

TEST_F(TextEngineTest, ADoubleByteGlyphIsUploadedToTheGlyphPageAndDrawnFromIt) {
    // Codes 0x2330..0x2331: glyph 1 and glyph 0, 12 x 16 pixels of 96 bytes; two styles' colours.
    KanjiBuild k;
    k.first = 0x2330;
    k.last = 0x2331;
    k.width = 12;
    k.height = 16;
    k.glyphBytes = 96;
    k.pixels.assign(2 * 96, 0x21);
    k.index = {1, 0};
    for (uint32_t i = 0; i < 32; ++i) k.colours.push_back(i < 16 ? 0x10101010u : 0x20202020u);
    KanjiBuildLayout layout;
    std::vector<uint8_t> file = kanji_font_build(k, &layout);
    uint8_t* at = memory_ + kPacket + 32 * 1024;
    std::memcpy(at, file.data(), file.size());
    ASSERT_EQ(FontDict::loadKanjiFontBlock("font/t.kf", at, uint32_t(file.size()), nullptr), 0);
    screenBuffers().init();
    const uint32_t page = uint32_t(screenBuffers().glyphPage);
    ASSERT_EQ(FontDict::setFace("t#1"), 0);
    begin();
    rvgDrawBuffer(0, 1, 640, 448);
    FontDict::locate(10, 20);
    FontDict::printf("\xA3\xB0\xA3\xB1");
    // The style's colours once a run at the page + 1,984 words, then each glyph's pixels.
    std::vector<RvgUploadPayload> uploads;
    for (const RvgCommand& c : ofKind(*rvg_current_list(), RVG_UPLOAD)) {
        RvgUploadPayload u;
        std::memcpy(&u, c.payload, sizeof u);
        uploads.push_back(u);
    }
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(uploads[0].block, (page + 1984) / 64);
    EXPECT_EQ(uploads[0].psm, 0u);
    EXPECT_EQ(uploads[0].width, 8);
    EXPECT_EQ(uploads[0].height, 2);
    EXPECT_EQ(uploads[0].pixels, rvg_game_ref(at + layout.colours + 64));  // style 1's
    for (int i : {1, 2}) {
        EXPECT_EQ(uploads[size_t(i)].block, page / 64);
        EXPECT_EQ(uploads[size_t(i)].fbw, 2u);
        EXPECT_EQ(uploads[size_t(i)].psm, 0x14u);
        EXPECT_EQ(uploads[size_t(i)].width, 12);
        EXPECT_EQ(uploads[size_t(i)].height, 16);
    }
    EXPECT_EQ(uploads[1].pixels, rvg_game_ref(at + layout.pixels + 96));  // code 0x2330: glyph 1
    EXPECT_EQ(uploads[2].pixels, rvg_game_ref(at + layout.pixels));
    // The second context's set-up: the page as a 4-bit 128 x 128 texture, RGBA, modulated, its
    // colours 31 blocks on as a 32-bit table loaded at entry 16.
    const uint64_t tex0 = uint64_t(page / 64) | uint64_t(2) << 14 | uint64_t(0x14) << 20 | uint64_t(7) << 26 |
                          uint64_t(7) << 30 | uint64_t(1) << 34 | uint64_t(page / 64 + 31) << 37 | uint64_t(1) << 56 |
                          uint64_t(1) << 61;
    const uint64_t clamp = 2 | 2 << 2 | uint64_t(11) << 14 | uint64_t(15) << 34;
    std::vector<Qword> q = recordedText(*rvg_current_list());
    int setUps = 0, wideSprites = 0;
    for (size_t i = 0; i < q.size(); ++i) {
        if (q[i].high == 0x07) {
            EXPECT_EQ(q[i].low, tex0);
            ++setUps;
        }
        if (q[i].high == 0x09) {
            EXPECT_EQ(q[i].low, clamp);
        }
        // A sprite of its own: from the pen, the advance wide and the height tall.
        if ((q[i].high & 0xFFFF) == 0x43C3 && (q[i].low & 0x7FFF) == 1 && i + 2 < q.size()) {
            const float x0 = float(q[i + 1].high & 0xFFFF) / 16, x1 = float(q[i + 2].high & 0xFFFF) / 16;
            const float y0 = float(q[i + 1].high >> 16 & 0xFFFF) / 16, y1 = float(q[i + 2].high >> 16 & 0xFFFF) / 16;
            EXPECT_FLOAT_EQ(x0, 2048 - 320 + 10 + 14.0f * float(wideSprites));
            EXPECT_FLOAT_EQ(x1 - x0, 14);
            EXPECT_FLOAT_EQ(y0, 2048 - 224 + 20 - 12);
            EXPECT_FLOAT_EQ(y1 - y0, 16);
            EXPECT_EQ(q[i + 1].low, 8u | 8u << 16);                        // (0.5, 0.5)
            EXPECT_EQ(q[i + 2].low, (12u * 16 + 8) | (16u * 16 + 8) << 16);  // (width + 0.5, height + 0.5)
            ++wideSprites;
        }
    }
    EXPECT_EQ(setUps, 1);  // once a run
    EXPECT_EQ(wideSprites, 2);
}

TEST_F(TextEngineTest, PrintingWithoutAFaceDrawsNothing) {
    begin();
    rvgDrawBuffer(0, 1, 640, 448);
    FontDict::reset();
    EXPECT_EQ(FontDict::printf("Hi"), 0);
    EXPECT_TRUE(recordedText(*rvg_current_list()).empty());
}

}  // namespace

// Until the game sets a line spacing, a new line starts one cell height (12 rows) below the last.
TEST_F(TextEngineTest, WithoutALineSpacingLinesAreOneCellApart) {
    begin();
    rvgDrawBuffer(0, 1, 640, 448);
    FontDict::locate(100, 50);
    FontDict::printf("H");
    float x1 = 0, y1 = 0;
    rvgTextPen(&x1, &y1);
    FontDict::locate(100, 50);
    FontDict::printf("H\nH");
    float x2 = 0, y2 = 0;
    rvgTextPen(&x2, &y2);
    EXPECT_FLOAT_EQ(y2 - y1, 12);
    EXPECT_FLOAT_EQ(x2, x1);
}
