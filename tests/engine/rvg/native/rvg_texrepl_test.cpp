// Texture replacement's portable pieces: keys and their text, names read back into keys and kinds,
// pre-cache names and headers (worked values), the converter's formats, levels and sizes, the
// BC1/BC3 encoders (worked blocks and the error of a whole image decoded by an independent model),
// and the DDS reader's refusals, unpacking and alpha ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/texrepl/rvg_texrepl_cache.h"
#include "engine/texrepl/rvg_texrepl_convert.h"
#include "engine/texrepl/rvg_texrepl_dds.h"
#include "engine/texrepl/rvg_texrepl_key.h"

namespace {

// Widens byte by byte through the iterator-range constructor, so it is right for ASCII text; names
// with other letters are written as u"" literals instead.
std::u16string u16(const char* s) { return std::u16string(s, s + std::strlen(s)); }

// The key goes in as two halves, low word first, while the text reads high digits first. The
// buffer is 16 hex digits and the terminator.
std::string key_text(TextureKey k) {
    char text[17];
    texrepl_key_text(uint32_t(k), uint32_t(k >> 32), text);
    return text;
}

// The expected texts are fixed results of the hash. Replacement files and dumps are named by this
// text, so a change to the hash would stop existing names from matching their textures.
TEST(TexreplKey, WorkedHashes) {
    const uint32_t one = 0;
    EXPECT_EQ(key_text(texrepl_key_hash(&one, 1, 1)), "4C8257FF11EDCCC3");
    const uint32_t six[6] = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(key_text(texrepl_key_hash(six, 2, 3)), "9A4737EA428A3674");
    // The shape seeds the hash: the same words as 3 x 2 name another texture.
    EXPECT_NE(texrepl_key_hash(six, 3, 2), texrepl_key_hash(six, 2, 3));
}

// A name counts as a replacement when both its first 16 characters parse as a key and its
// extension gives a kind. ".backup.jpeg" accepted and ".png.bak" refused together show that the
// last extension decides.
TEST(TexreplKey, FileNames) {
    struct Case {
        const char* name;
        // Expected result of the two parsers joined by "and"; in the rows where it is false, the
        // key and kind are not compared.
        bool replacement;
        uint64_t key;
        ReplacementKind kind;
    } cases[] = {
        {"0123456789abcdef_sky.PNG", true, 0x0123456789ABCDEFull, kReplacementPng},
        {"0123456789ABCDEF.dds", true, 0x0123456789ABCDEFull, kReplacementDds},
        {"FEDCBA9876543210.jpg", true, 0xFEDCBA9876543210ull, kReplacementJpeg},
        {"0123456789ABCDEF.backup.jpeg", true, 0x0123456789ABCDEFull, kReplacementJpeg},
        {"0123456789ABCDE.png", false, 0, kReplacementPng},     // 15 digits
        {"0123456789ABCDEg.png", false, 0, kReplacementPng},    // not a digit
        {"0123456789ABCDEF.txt", false, 0, kReplacementPng},
        {"0123456789ABCDEF", false, 0, kReplacementPng},        // no extension
        {"0123456789ABCDEF.png.bak", false, 0, kReplacementPng},
    };
    for (const Case& c : cases) {
        const std::u16string n = u16(c.name);
        TextureKey key = 0;
        // Starts at a kind the PNG and JPEG rows do not expect, so a parser that returned true
        // without writing it would fail there.
        ReplacementKind kind = kReplacementDds;
        const bool ok = texrepl_key_parse(n.data(), n.size(), &key) && texrepl_kind_of(n.data(), n.size(), &kind);
        EXPECT_EQ(ok, c.replacement) << c.name;
        if (ok && c.replacement) {
            EXPECT_EQ(key, c.key) << c.name;
            EXPECT_EQ(kind, c.kind) << c.name;
        }
    }
    EXPECT_EQ(key_text(0x0123456789ABCDEFull), "0123456789ABCDEF");
}

// A name is the key's text, an underscore, 16 more hex digits and the extension. With the other
// inputs equal, the last argument changes just the first eight of those digits (AD1945AD against
// E5878F9F), so results made with and without compression do not share a file.
TEST(TexreplCache, WorkedNames) {
    const std::u16string path = u16("C:\\Packs\\HD\\0123456789ABCDEF.png");
    const uint64_t write = 0x01DA000012345678ull;
    EXPECT_EQ(texrepl_cache_file_name(0x0123456789ABCDEFull, path.data(), path.size(), 123456, write, true),
              u16("0123456789ABCDEF_AD1945AD37B109B8.kz8tex"));
    EXPECT_EQ(texrepl_cache_file_name(0x0123456789ABCDEFull, path.data(), path.size(), 123456, write, false),
              u16("0123456789ABCDEF_E5878F9F37B109B8.kz8tex"));
    // Only A to Z are folded: another case of a letter outside them names another file.
    const std::u16string upper = u16("C:\\PACKS\\HD\\0123456789ABCDEF.PNG");
    EXPECT_EQ(texrepl_cache_file_name(1, upper.data(), upper.size(), 1, 2, true),
              texrepl_cache_file_name(1, path.data(), path.size(), 1, 2, true));
    // Capital and small e with an acute accent, given as escapes so that the source file's
    // encoding does not matter.
    const std::u16string e1 = u"C:\\\u00C9.png", e2 = u"C:\\\u00E9.png";
    EXPECT_NE(texrepl_cache_file_name(1, e1.data(), e1.size(), 1, 2, true),
              texrepl_cache_file_name(1, e2.data(), e2.size(), 1, 2, true));
}

// Slow gradients that block compression can follow closely: red varies along x, green along y,
// blue along both. The sine and cosine terms stay within 0 to 255, so the casts lose nothing but
// the fraction. With alpha asked for, the width must be at least 2, because the ramp divides by w
// - 1.
RgbaImage smooth_image(uint32_t w, uint32_t h, bool alpha) {
    RgbaImage im;
    im.width = w;
    im.height = h;
    im.pixels.resize(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &im.pixels[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(127.5 + 127.5 * std::sin(x * 0.05));
            p[1] = uint8_t(127.5 + 127.5 * std::cos(y * 0.07));
            p[2] = uint8_t((x + y) * 255 / (w + h));
            // The ramp reaches both ends: at width 64, x = 0 gives 0, x = 1 gives 4 and x = 63
            // gives 255. Without it the image is fully opaque, which is what lets the converter
            // choose BC1.
            p[3] = alpha ? uint8_t((x * 255) / (w - 1)) : 255;
        }
    }
    return im;
}

// Builds a pre-cache file by hand, header then texture data, and checks that it is accepted whole
// and refused once the source's size or write time, the length or a header byte differs.
TEST(TexreplCache, HeaderRoundTripAndDamage) {
    ReplacementTexture t;
    texrepl_convert(smooth_image(16, 8, false), true, &t);
    uint8_t header[kPreCacheHeaderBytes];
    texrepl_cache_header(t, 123456, 0x01DA000012345678ull, header);
    std::vector<uint8_t> good(header, header + kPreCacheHeaderBytes);
    good.insert(good.end(), t.data.begin(), t.data.end());

    // Takes the file by value because texrepl_cache_accept gets a non-const pointer to it and may
    // change it; "good" stays intact for the next check.
    auto accepts = [](std::vector<uint8_t> f, uint64_t size, uint64_t write) {
        ReplacementTexture back;
        return texrepl_cache_accept(&f, size, write, &back);
    };
    EXPECT_TRUE(accepts(good, 123456, 0x01DA000012345678ull));
    EXPECT_FALSE(accepts(good, 123457, 0x01DA000012345678ull));  // another size
    EXPECT_FALSE(accepts(good, 123456, 0x01DA000012345679ull));  // touched
    // The length must match exactly: one byte too few and one byte too many are both refused.
    std::vector<uint8_t> shorter(good.begin(), good.end() - 1), longer = good;
    longer.push_back(0);
    EXPECT_FALSE(accepts(shorter, 123456, 0x01DA000012345678ull));
    EXPECT_FALSE(accepts(longer, 123456, 0x01DA000012345678ull));
    // One header byte to overwrite. The value has to differ from the byte already there, or the
    // file stays good and the check fails.
    struct Patch {
        size_t at;
        uint8_t value;
    } patches[] = {{7, 1}, {8, 87}, {12, 0}, {21, 1} /* 257 levels */, {0, 'k'}, {48, 0}};
    for (const Patch& p : patches) {
        // A fresh copy for every patch, so a refusal can come from that one byte alone and not
        // from an earlier patch.
        std::vector<uint8_t> bad = good;
        bad[p.at] = p.value;
        EXPECT_FALSE(accepts(bad, 123456, 0x01DA000012345678ull)) << "byte " << p.at;
    }

    // Sides and level counts at and beyond their limits, each file otherwise whole.
    struct Shape {
        uint32_t width, height, levels;
        bool valid;
    } shapes[] = {{1, 8192, 1, true}, {8192, 1, 1, true}, {1, 8193, 1, false}, {8193, 1, 1, false},
                  {1, 1, 15, true}, {1, 1, 16, false}, {0, 1, 1, false}, {1, 0, 1, false}, {1, 1, 0, false}};
    for (const Shape& sh : shapes) {
        ReplacementTexture x;
        // Uncompressed RGBA, which has no rule about multiples of 4, so sides of 1 and 8193 are
        // judged by the size limits alone.
        x.format = 28;
        x.width = sh.width;
        x.height = sh.height;
        x.levels = sh.levels;
        uint8_t h[kPreCacheHeaderBytes];
        texrepl_cache_header(x, 5, 6, h);
        std::vector<uint8_t> f(h, h + kPreCacheHeaderBytes);
        // The zero-filled data has the length the header's shape calls for, e.g. 8192 x 1 x 4 =
        // 32768 bytes for one level, so that a refusal is not due to the length.
        f.resize(kPreCacheHeaderBytes + size_t(texrepl_data_size(28, sh.width, sh.height, sh.levels)));
        EXPECT_EQ(accepts(f, 5, 6), sh.valid) << sh.width << "x" << sh.height << ", " << sh.levels << " levels";
    }

    ReplacementTexture back;
    std::vector<uint8_t> f = good;
    ASSERT_TRUE(texrepl_cache_accept(&f, 123456, 0x01DA000012345678ull, &back));
    EXPECT_EQ(back.format, t.format);
    EXPECT_EQ(back.levels, t.levels);
    EXPECT_EQ(back.meanColour, t.meanColour);
    // An accepted texture keeps the whole file in its data, header included, and the offset marks
    // where the texels begin. Code that reads the data must add the offset; the converter's own
    // data is compared from its first byte.
    EXPECT_EQ(back.dataOffset, kPreCacheHeaderBytes);
    EXPECT_TRUE(std::equal(t.data.begin(), t.data.end(), back.data.begin() + kPreCacheHeaderBytes));
}

// The format follows from three things: whether compression is asked for, whether both sides are
// multiples of 4, and whether a texel is less than opaque. Opaque gives 71 (BC1), otherwise 77
// (BC3), and 28 (RGBA) where compression is off or the sides do not fit.
TEST(TexreplConvert, FormatsLevelsAndSizes) {
    ReplacementTexture t;
    RgbaImage im = smooth_image(256, 128, false);
    texrepl_convert(im, true, &t);
    EXPECT_EQ(t.format, 71u);
    EXPECT_EQ(t.levels, 9u);
    // Blocks of 4 x 4 texels in the nine levels from 256 x 128 down to 1 x 1. The last three
    // levels (4 x 2, 2 x 1, 1 x 1) still take a whole block each. The sum is 2733 blocks: 21864
    // bytes at 8 a block, 43728 at 16.
    const uint64_t blocks = 64 * 32 + 32 * 16 + 16 * 8 + 8 * 4 + 4 * 2 + 2 * 1 + 1 + 1 + 1;
    EXPECT_EQ(t.data.size(), 8 * blocks);
    EXPECT_EQ(texrepl_data_size(71, 256, 128, 9), 8 * blocks);
    // The alpha of the first texel. A single value just under 255 is enough to move the whole
    // image to BC3, which doubles its size.
    im.pixels[3] = 254;
    texrepl_convert(im, true, &t);
    EXPECT_EQ(t.format, 77u);
    EXPECT_EQ(t.data.size(), 16 * blocks);
    // Sides need not be powers of two: 100 and 60 are multiples of 4 and compress, though the next
    // level is 50 x 30. At 102 the top level itself does not fit, so the image stays RGBA.
    texrepl_convert(smooth_image(100, 60, false), true, &t);
    EXPECT_EQ(t.format, 71u);
    texrepl_convert(smooth_image(102, 60, false), true, &t);
    EXPECT_EQ(t.format, 28u);
    EXPECT_EQ(t.levels, 7u);  // 102 -> 51 -> 25 -> 12 -> 6 -> 3 -> 1
    EXPECT_EQ(t.data.size(), texrepl_data_size(28, 102, 60, 7));
    texrepl_convert(smooth_image(256, 128, false), false, &t);
    EXPECT_EQ(t.format, 28u);
}

// Alpha is reported on the console's scale, where 128 is opaque: a stored value a becomes (a + 1)
// / 2, so 255 gives 128, 100 gives 50 and 0 stays 0. The mean colour is packed with red in the low
// byte and alpha on top.
TEST(TexreplConvert, MeanColourAndAlphaRange) {
    RgbaImage im;
    im.width = 2;
    im.height = 1;
    im.pixels = {10, 20, 30, 255, 11, 21, 31, 255};
    ReplacementTexture t;
    texrepl_convert(im, true, &t);
    EXPECT_EQ(t.alphaMin, 128);
    EXPECT_EQ(t.alphaMax, 128);
    // Red averages 10.5 and becomes 0x0A, green 20.5 becomes 0x14, blue 30.5 becomes 0x1E.
    EXPECT_EQ(t.meanColour, 0x801E140Au);  // means rounded down; alpha (255 + 1) / 2
    im.pixels[3] = 0;
    im.pixels[7] = 100;
    texrepl_convert(im, true, &t);
    EXPECT_EQ(t.alphaMin, 0);
    EXPECT_EQ(t.alphaMax, 50);
    EXPECT_EQ(t.meanColour >> 24, 25u);  // mean 50 -> 25
}

// A half level has each side halved and rounded down, but never below 1. The 200 in the odd last
// column would show at once in the second texel if it were averaged in.
TEST(TexreplConvert, HalfLevels) {
    RgbaImage im;
    im.width = 5;
    im.height = 1;
    for (uint8_t v : {0, 4, 8, 12, 200}) im.pixels.insert(im.pixels.end(), {v, v, v, v});
    RgbaImage h = texrepl_half_level(im);
    ASSERT_EQ(h.width, 2u);
    ASSERT_EQ(h.height, 1u);
    // Columns 0-1 and 2-3 (each row counted twice, clamped); column 4 is not used.
    EXPECT_EQ(h.pixels[0], (0 + 4 + 0 + 4 + 2) / 4);
    EXPECT_EQ(h.pixels[4], (8 + 12 + 8 + 12 + 2) / 4);
    RgbaImage q = texrepl_half_level(h);
    EXPECT_EQ(q.width, 1u);
    EXPECT_EQ(q.height, 1u);
}

// Compares the encoders' output byte for byte, so even a changed rounding or tie-break shows. The
// channels are set to move differently: red rises, green falls, blue and alpha wrap round.
TEST(TexreplBlocks, WorkedBlocks) {
    uint8_t texels[64];
    for (int k = 0; k < 16; ++k) {
        texels[4 * k] = uint8_t(16 * k);
        texels[4 * k + 1] = uint8_t(255 - 16 * k);
        texels[4 * k + 2] = uint8_t((37 * k) % 256);
        texels[4 * k + 3] = uint8_t((37 * k + 11) % 256);
    }
    uint8_t out[8];
    texrepl_bc_color_block(texels, out);
    const uint8_t colour[8] = {0x33, 0xD9, 0x46, 0x17, 0xD5, 0xEF, 0xAB, 0x00};
    EXPECT_EQ(0, std::memcmp(out, colour, 8));
    texrepl_bc_alpha_block(texels, out);
    // The first two bytes are the block's largest and smallest alpha: 236 at texel 13 (37 * 13 +
    // 11 = 492, less 256) and 11 at texel 0. Larger first selects the eight-value mode.
    const uint8_t alpha[8] = {0xEC, 0x0B, 0xB9, 0x3B, 0x21, 0x37, 0x27, 0xE4};
    EXPECT_EQ(0, std::memcmp(out, alpha, 8));

    // One colour: c0 = c1 and no indices.
    for (int k = 0; k < 16; ++k) std::memcpy(texels + 4 * k, "\x40\x80\xC0\xFF", 4);
    texrepl_bc_color_block(texels, out);
    EXPECT_EQ(out[0] | out[1] << 8, out[2] | out[3] << 8);
    EXPECT_EQ(out[4] | out[5] | out[6] | out[7], 0);
    // Alphas 0 and 255 only: end points 255 and 0, index 0 opaque, 1 transparent.
    for (int k = 0; k < 16; ++k) texels[4 * k + 3] = k % 2 ? 0 : 255;
    texrepl_bc_alpha_block(texels, out);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 0);
    uint64_t bits = 0;
    // The six index bytes form one 48-bit number, low byte first, with texel k's index in the
    // three bits from 3 * k up.
    for (int i = 0; i < 6; ++i) bits |= uint64_t(out[2 + i]) << (8 * i);
    for (int k = 0; k < 16; ++k) EXPECT_EQ((bits >> (3 * k)) & 7, k % 2 ? 1u : 0u) << k;
}

// An independent BC1/BC3 decoder (four-colour mode and eight-value alpha, as the encoders use).
void decode_bc(const uint8_t* data, uint32_t w, uint32_t h, bool alpha, std::vector<uint8_t>* out) {
    out->assign(size_t(w) * h * 4, 0);
    const uint8_t* b = data;
    // Walks whole blocks of the top level, so both sides must be multiples of 4; smaller levels
    // that follow in the data are not read.
    for (uint32_t by = 0; by < h / 4; ++by) {
        for (uint32_t bx = 0; bx < w / 4; ++bx) {
            int a[8] = {};
            uint64_t abits = 0;
            // A BC3 block is 8 bytes of alpha followed by 8 of colour, so the pointer moves twice
            // per block here and once for BC1.
            if (alpha) {
                a[0] = b[0];
                a[1] = b[1];
                // Fills entries 2 to 7, from nearest the first end point to nearest the second:
                // for 200 and 40, entry 2 is (6 * 200 + 40) / 7 = 177.
                for (int i = 1; i <= 6; ++i) a[i + 1] = ((7 - i) * a[0] + i * a[1]) / 7;
                for (int i = 0; i < 6; ++i) abits |= uint64_t(b[2 + i]) << (8 * i);
                b += 8;
            }
            const int c0 = b[0] | b[1] << 8, c1 = b[2] | b[3] << 8;
            int p[4][3];
            for (int e = 0; e < 2; ++e) {
                const int c = e ? c1 : c0;
                p[e][0] = ((c >> 11) & 31) * 255 / 31;
                p[e][1] = ((c >> 5) & 63) * 255 / 63;
                p[e][2] = (c & 31) * 255 / 31;
            }
            for (int k = 0; k < 3; ++k) {
                p[2][k] = (2 * p[0][k] + p[1][k]) / 3;
                p[3][k] = (p[0][k] + 2 * p[1][k]) / 3;
            }
            // The top byte is widened to unsigned before its shift; as a promoted int, a value of
            // 128 or more would be shifted into the sign bit.
            const uint32_t idx = uint32_t(b[4] | b[5] << 8 | b[6] << 16) | uint32_t(b[7]) << 24;
            for (int j = 0; j < 16; ++j) {
                // Texel j sits at row j / 4 and column j % 4 of its block: j = 6 in the second
                // block across is row 1, column 6 of the image.
                uint8_t* o = &(*out)[((size_t(4 * by + j / 4)) * w + 4 * bx + j % 4) * 4];
                const int i = (idx >> (2 * j)) & 3;
                for (int k = 0; k < 3; ++k) o[k] = uint8_t(p[i][k]);
                o[3] = alpha ? uint8_t(a[(abits >> (3 * j)) & 7]) : 255;
            }
            b += 8;
        }
    }
}

TEST(TexreplBlocks, ErrorOfAWholeImageWithinTheFormatsBound) {
    // Runs once per format: the opaque image becomes BC1 and the alpha ramp BC3. The flag handed
    // to the decoder has to agree with that choice, since it sets the block size.
    for (bool alpha : {false, true}) {
        const RgbaImage im = smooth_image(64, 64, alpha);
        ReplacementTexture t;
        texrepl_convert(im, true, &t);
        std::vector<uint8_t> back;
        decode_bc(t.data.data(), 64, 64, alpha, &back);
        double sq = 0;
        int worst = 0, worst_alpha = 0;
        for (size_t i = 0; i < back.size(); ++i) {
            const int e = std::abs(int(back[i]) - int(im.pixels[i]));
            // Alpha has its own limit and stays out of the colour error, which is why the mean
            // divides by three channels and not four.
            if (i % 4 == 3) {
                worst_alpha = std::max(worst_alpha, e);
            } else {
                worst = std::max(worst, e);
                sq += double(e) * e;
            }
        }
        const double rms = std::sqrt(sq / (64.0 * 64 * 3));
        // 5:6:5 end points on a smooth image: above 34 dB (an error of 5 levels in the mean
        // square), one 5-bit step at worst plus the interpolation's thirds; eight-value alpha
        // within half a seventh of the range.
        EXPECT_LT(rms, 5.0) << alpha;
        EXPECT_LE(worst, 16) << alpha;
        if (alpha) { EXPECT_LE(worst_alpha, 255 / 14 + 1); }
    }
}

// Builds a .dds file: a 4-byte magic, a 124-byte header and zeros after it. Width, height and
// level count are written as given, so a caller can claim more than the bytes hold. Without a
// four-character code the pixel format is left zero for the caller to fill. For "DX10" the count
// of bytes after must include the 20-byte extension.
std::vector<uint8_t> dds(uint32_t width, uint32_t height, uint32_t levels, const char* fourcc, uint32_t bytes_after) {
    std::vector<uint8_t> f(128 + bytes_after, 0);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); };
    std::memcpy(f.data(), "DDS ", 4);
    put(4, 124);
    put(12, height);
    put(16, width);
    put(28, levels);
    if (fourcc) {
        put(80, 4);
        std::memcpy(&f[84], fourcc, 4);
    }
    return f;
}

// Copies the word in the machine's own byte order, which is the little-endian order .dds uses on
// this platform. The four bytes must lie within the file.
void put_word(std::vector<uint8_t>* f, size_t at, uint32_t v) { std::memcpy(f->data() + at, &v, 4); }

// A file ends in one of three ways: used as stored, unpacked into an image, or refused with a
// reason. Refused files are mostly whole in other respects, so that the reason compared is the one
// meant.
TEST(TexreplDds, RefusalsAndOutcomes) {
    // One file with its expected outcome; a null reason means the text is not compared.
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int result;
        const char* reason;
    };
    std::vector<Case> cases;
    cases.push_back({"dxt1 4x4", dds(4, 4, 1, "DXT1", 8), kDdsAsStored, nullptr});
    // Two by two blocks of 16 bytes, so the 64 bytes are complete and the width of 6 is what
    // refuses it.
    cases.push_back({"dxt5 6x8", dds(6, 8, 1, "DXT5", 64), kDdsRefused,
                     "a block-compressed file's width and height must be multiples of 4"});
    cases.push_back({"short", std::vector<uint8_t>(100, 0), kDdsRefused, "not a .dds file"});
    auto cube = dds(4, 4, 1, "DXT1", 8);
    // The cube map flag in the header's second capabilities word.
    put_word(&cube, 112, 0x200);
    cases.push_back({"cube", cube, kDdsRefused, "a cube map or a volume"});
    cases.push_back({"wide", dds(8193, 4, 1, "DXT1", 8), kDdsRefused, "its size"});
    cases.push_back({"unknown code", dds(4, 4, 1, "ATI2", 16), kDdsRefused, "its pixel format"});
    auto rgb16 = dds(4, 4, 1, nullptr, 32);
    // Uncompressed RGB with 5:6:5 masks, 16 bits a texel.
    put_word(&rgb16, 80, 0x40);
    put_word(&rgb16, 88, 16);
    put_word(&rgb16, 92, 0xF800);
    put_word(&rgb16, 96, 0x7E0);
    put_word(&rgb16, 100, 0x1F);
    cases.push_back({"16-bit", rgb16, kDdsRefused, "its pixel format"});
    auto array2 = dds(4, 4, 1, "DX10", 20 + 64);
    // The extension begins at byte 128: the format, then the dimension (3 is a 2D texture), and at
    // byte 140 the array size.
    put_word(&array2, 128, 28);
    put_word(&array2, 132, 3);
    put_word(&array2, 140, 2);
    cases.push_back({"array of 2", array2, kDdsRefused, "its pixel format"});
    // 8 x 8 needs four blocks of 8 bytes, 32 in all; this file has 31.
    cases.push_back({"dxt1 cut", dds(8, 8, 1, "DXT1", 31), kDdsRefused, "it is cut short"});
    // The same picture format has two outcomes: with one level of a possible nine it is unpacked,
    // and with the full nine below it is used as stored.
    auto dx10_1 = dds(256, 256, 1, "DX10", 20 + 256 * 256 * 4);
    put_word(&dx10_1, 128, 28);
    put_word(&dx10_1, 132, 3);
    put_word(&dx10_1, 140, 1);
    cases.push_back({"dx10 rgba one level", dx10_1, kDdsUnpacked, nullptr});
    auto dx10_9 = dds(256, 256, 9, "DX10", 20 + uint32_t(texrepl_data_size(28, 256, 256, 9)));
    put_word(&dx10_9, 128, 28);
    put_word(&dx10_9, 132, 3);
    put_word(&dx10_9, 140, 1);
    cases.push_back({"dx10 rgba nine levels", dx10_9, kDdsAsStored, nullptr});
    for (Case& c : cases) {
        ReplacementTexture t;
        RgbaImage im;
        const char* reason = nullptr;
        EXPECT_EQ(texrepl_dds_parse(&c.file, &t, &im, &reason), c.result) << c.what;
        if (c.reason) { EXPECT_STREQ(reason, c.reason) << c.what; }
    }
}

// The same texture and image are passed to every parse here, so a field left over from an earlier
// file would show in the checks that follow.
TEST(TexreplDds, LevelsAlphaAndUnpacking) {
    ReplacementTexture t;
    RgbaImage im;
    const char* reason;
    // 12 levels claimed for 256 x 256: 9 used.
    auto f = dds(256, 256, 12, "DXT1", uint32_t(texrepl_data_size(71, 256, 256, 9)));
    for (size_t i = 128; i < f.size(); i += 8) f[i] = 0xFF;  // c0 above c1: four-colour blocks
    ASSERT_EQ(texrepl_dds_parse(&f, &t, &im, &reason), kDdsAsStored);
    EXPECT_EQ(t.levels, 9u);
    EXPECT_EQ(t.alphaMin, 128);
    EXPECT_EQ(t.alphaMax, 128);
    EXPECT_EQ(t.dataOffset, 128u);

    // A three-colour BC1 block with an index-3 texel is transparent somewhere.
    f = dds(4, 4, 1, "DXT1", 8);
    // The first index byte: its low two bits give texel 0 index 3. Both end points are zero, hence
    // equal, which selects the three-colour mode.
    f[128 + 4] = 3;
    ASSERT_EQ(texrepl_dds_parse(&f, &t, &im, &reason), kDdsAsStored);
    EXPECT_EQ(t.alphaMin, 0);

    // 1 x 1 RGBA with alpha 200: used as stored, alpha 100 both ways.
    f = dds(1, 1, 1, nullptr, 4);
    // RGB with an alpha channel, the masks placing red in the lowest byte as format 28 does. One
    // level is already the full chain for 1 x 1, and byte 131 is its alpha: (200 + 1) / 2 = 100.
    put_word(&f, 80, 0x41);
    put_word(&f, 88, 32);
    put_word(&f, 92, 0xFF);
    put_word(&f, 96, 0xFF00);
    put_word(&f, 100, 0xFF0000);
    put_word(&f, 104, 0xFF000000u);
    f[131] = 200;
    ASSERT_EQ(texrepl_dds_parse(&f, &t, &im, &reason), kDdsAsStored);
    EXPECT_EQ(t.format, 28u);
    EXPECT_EQ(t.alphaMin, 100);
    EXPECT_EQ(t.alphaMax, 100);

    // 2 x 2 at 24 bits: bytes 0, 1, 2, ... unpack to (2, 1, 0, 255), (5, 4, 3, 255), ...
    f = dds(2, 2, 1, nullptr, 12);
    // The red mask covers the third byte, so the file's order is blue, green, red. There is no
    // alpha, hence 255, and the 6-byte rows follow each other without padding.
    put_word(&f, 80, 0x40);
    put_word(&f, 88, 24);
    put_word(&f, 92, 0xFF0000);
    put_word(&f, 96, 0xFF00);
    put_word(&f, 100, 0xFF);
    for (int i = 0; i < 12; ++i) f[128 + i] = uint8_t(i);
    ASSERT_EQ(texrepl_dds_parse(&f, &t, &im, &reason), kDdsUnpacked);
    const std::vector<uint8_t> want = {2, 1, 0, 255, 5, 4, 3, 255, 8, 7, 6, 255, 11, 10, 9, 255};
    EXPECT_EQ(im.pixels, want);
}

// These ranges are on the 0 to 255 scale of the blocks, not the halved one of alphaMin and
// alphaMax. In the first row the end points alone set the range: its indices are all 0, yet 40 is
// reported; in six-value mode the indices count too, as they can mean 0 or 255.
TEST(TexreplDds, Bc7AndBc3AlphaRanges) {
    struct Case {
        const char* what;
        uint32_t format;
        std::vector<uint8_t> block;
        uint8_t lo, hi;
    } cases[] = {
        // BC3 end points 200 and 40, eight-value mode.
        {"bc3", 77, {200, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 40, 200},
        // BC3 six-value mode (40 <= 200) with index 6 and 7 at texels 0 and 1.
        {"bc3 six", 77, {40, 200, 6 | 7 << 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 255},
        // Six-value mode with an index 6 but no 7: transparent somewhere, never fully opaque.
        {"bc3 six without 7", 77, {40, 200, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 200},
        // BC2: explicit alphas 0 and 15 (255).
        {"bc2", 74, {0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 255},
        // BC7 mode 1 is opaque.
        {"bc7 mode 1", 98, {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 255, 255},
        // BC7 with no mode bit.
        {"bc7 none", 98, std::vector<uint8_t>(16, 0), 0, 255},
    };
    for (const Case& c : cases) {
        uint8_t lo, hi;
        texrepl_block_alpha_range(c.format, c.block.data(), c.block.size(), &lo, &hi);
        EXPECT_EQ(lo, c.lo) << c.what;
        EXPECT_EQ(hi, c.hi) << c.what;
    }
    // BC7 mode 6: alpha end points (7 bits at 49 and 56, p-bits at 63 and 64).
    uint8_t b[16] = {0x40};
    // Writes n bits of v from bit "at" upwards, lowest first, crossing bytes as needed. It can set
    // bits but not clear them, so the target must still be zero.
    auto set_bits = [&](uint32_t at, uint32_t n, uint32_t v) {
        for (uint32_t i = 0; i < n; ++i) b[(at + i) / 8] |= uint8_t((v >> i & 1) << ((at + i) % 8));
    };
    set_bits(49, 7, 0x10);
    set_bits(56, 7, 0x7F);
    set_bits(63, 1, 1);
    set_bits(64, 1, 1);
    uint8_t lo, hi;
    texrepl_block_alpha_range(98, b, 16, &lo, &hi);
    // Each end point is its 7 bits with the p-bit below: 0x10 becomes 0x21 and 0x7F becomes 0xFF.
    EXPECT_EQ(lo, 0x21);
    EXPECT_EQ(hi, 0xFF);
    // With a byte missing the block is not read, and the answer is the widest range, which claims
    // nothing about the texels.
    texrepl_block_alpha_range(98, b, 15, &lo, &hi);  // no whole block
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 255);
}

}  // namespace
