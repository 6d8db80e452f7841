// The vector fonts: the glyph rasteriser's coverage against exact areas computed here, the
// outline band against a brute-force distance, curve flattening, character mapping, glyph pages,
// faces standing for bitmap faces (their advances and fit), and font files refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/rvg/record/rvg_record.h"
#include "engine/rvg/textures/rvg_host_image.h"
#include "font_builder/font_builder.h"
#include "game/fonts/font_dict.h"
#include "game/gl/font_file_sfnt.h"
#include "game/gl/gl_context.h"
#include "game/gl/glyph_raster.h"
#include "game/gl/vector_font.h"
#include "gl_fixture.h"
#include "log_capture.h"

namespace {

// --- an independent model: exact area of a polygon within a pixel ------------------------------

using Poly = std::vector<std::pair<double, double>>;

// The polygon clipped to one half-plane (Sutherland-Hodgman).
Poly clip(const Poly& p, int axis, double bound, bool keepBelow) {
    Poly out;
    auto inside = [&](const std::pair<double, double>& q) {
        double v = axis == 0 ? q.first : q.second;
        return keepBelow ? v <= bound : v >= bound;
    };
    for (size_t i = 0; i < p.size(); ++i) {
        auto a = p[i], b = p[(i + 1) % p.size()];
        bool ia = inside(a), ib = inside(b);
        if (ia) out.push_back(a);
        if (ia != ib) {
            double av = axis == 0 ? a.first : a.second, bv = axis == 0 ? b.first : b.second;
            double t = (bound - av) / (bv - av);
            out.push_back({a.first + t * (b.first - a.first), a.second + t * (b.second - a.second)});
        }
    }
    return out;
}

double signedArea(const Poly& p) {
    double a = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        auto q = p[i], r = p[(i + 1) % p.size()];
        a += q.first * r.second - r.first * q.second;
    }
    return a / 2;
}

// Signed area of a (convex) polygon inside pixel (x, y).
double areaInPixel(const Poly& p, int x, int y) {
    Poly q = clip(clip(clip(clip(p, 0, x, false), 0, x + 1, true), 1, y, false), 1, y + 1, true);
    return q.size() < 3 ? 0.0 : signedArea(q);
}

std::vector<float> rasterise(const std::vector<Poly>& contours, int w, int h) {
    GlyphRasterBuffers b;
    glyph_raster_begin(b, w, h);
    for (const Poly& p : contours)
        for (size_t i = 0; i < p.size(); ++i) {
            auto a = p[i], c = p[(i + 1) % p.size()];
            glyph_raster_segment(b.cover.data(), w, h, float(a.first), float(a.second), float(c.first), float(c.second));
        }
    glyph_raster_coverage(b.cover.data(), w * h);
    return std::vector<float>(b.cover.begin(), b.cover.begin() + w * h);
}

TEST(GlyphRaster, CoverageOfSimpleOutlinesIsTheirExactAreaInEachPixel) {
    GameFpMode mode;
    struct Case {
        const char* what;
        std::vector<Poly> contours;
    } cases[] = {
        {"square on pixel edges", {{{2, 2}, {6, 2}, {6, 6}, {2, 6}}}},
        {"square off the grid", {{{1.3, 1.6}, {6.7, 1.6}, {6.7, 7.2}, {1.3, 7.2}}}},
        {"triangle", {{{1.2, 1.1}, {9.4, 3.3}, {3.7, 8.8}}}},
        {"thin sliver", {{{0.5, 0.25}, {9.5, 0.75}, {9.5, 1.0}}}},
        {"wide shallow triangle", {{{0.2, 4.0}, {9.7, 4.6}, {0.2, 5.9}}}},
        {"counter-clockwise triangle", {{{1.2, 1.1}, {3.7, 8.8}, {9.4, 3.3}}}},
        {"triangle reaching above the rectangle", {{{3.0, -4.0}, {9.5, 5.5}, {0.4, 7.3}}}},
        {"glyph with a hole", {{{1, 1}, {9, 1}, {9, 9}, {1, 9}}, {{3.5, 3.5}, {3.5, 6.25}, {6.25, 6.25}, {6.25, 3.5}}}},
    };
    const int w = 11, h = 11;
    for (const Case& c : cases) {
        std::vector<float> got = rasterise(c.contours, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double want = 0;
                for (const Poly& p : c.contours) want += areaInPixel(p, x, y);
                EXPECT_NEAR(got[size_t(y * w + x)], std::min(1.0, std::fabs(want)), 2e-4)
                    << c.what << " at " << x << "," << y;
            }
    }
}

TEST(GlyphRaster, OverlapsSaturateUnderTheSameDirectionAndCancelUnderOpposite) {
    GameFpMode mode;
    const Poly a = {{1, 1}, {6, 1}, {6, 6}, {1, 6}};
    const Poly same = {{3, 3}, {8, 3}, {8, 8}, {3, 8}};
    const Poly opposite = {{3, 3}, {3, 8}, {8, 8}, {8, 3}};
    std::vector<float> sat = rasterise({a, same}, 10, 10), cancel = rasterise({a, opposite}, 10, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            bool inA = x >= 1 && x < 6 && y >= 1 && y < 6, inB = x >= 3 && x < 8 && y >= 3 && y < 8;
            EXPECT_FLOAT_EQ(sat[size_t(y * 10 + x)], inA || inB ? 1.0f : 0.0f) << x << "," << y;
            EXPECT_FLOAT_EQ(cancel[size_t(y * 10 + x)], inA != inB ? 1.0f : 0.0f) << x << "," << y;
        }
}

TEST(GlyphRaster, SegmentsOutsideTheRectangleAreClampedAndHorizontalOnesAddNothing) {
    GameFpMode mode;
    // A horizontal segment adds nothing; a square reaching left of the rectangle is clamped to its
    // first column, which it covers whole.
    EXPECT_EQ(rasterise({{{1, 2}, {5, 2}}}, 8, 8), std::vector<float>(64, 0.0f));
    std::vector<float> got = rasterise({{{-3, 1}, {2.5, 1}, {2.5, 3}, {-3, 3}}}, 8, 4);
    const float row[8] = {1, 1, 0.5f, 0, 0, 0, 0, 0};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_NEAR(got[size_t(y * 8 + x)], y >= 1 && y < 3 ? row[x] : 0.0f, 1e-5);
}

TEST(GlyphRaster, TheDistanceTransformIsTheLeastSquaredDistanceToAnInkedCell) {
    GameFpMode mode;
    const std::vector<std::vector<float>> cases = {
        {1e20f, 1e20f, 0, 1e20f, 1e20f, 1e20f, 1e20f, 0, 0, 1e20f, 1e20f},
        {0, 1e20f, 1e20f, 1e20f, 1e20f, 1e20f, 1e20f, 1e20f, 1e20f, 1e20f, 4},
        {9, 1, 16, 0, 25, 4, 4, 36, 1, 1e20f, 2},
        {5}, {1e20f, 1e20f},
    };
    GlyphRasterBuffers b;
    for (const std::vector<float>& f : cases) {
        // Every other value a stride of 2 apart, the others left alone.
        std::vector<float> strided(f.size() * 2, -7.0f);
        for (size_t i = 0; i < f.size(); ++i) strided[2 * i] = f[i];
        glyph_distance_1d(strided.data(), int(f.size()), 2, b);
        for (size_t q = 0; q < f.size(); ++q) {
            double best = 1e30;
            for (size_t j = 0; j < f.size(); ++j) best = std::min(best, (double(q) - double(j)) * (double(q) - double(j)) + f[j]);
            EXPECT_NEAR(strided[2 * q], best, best * 1e-6) << "at " << q << " of " << f.size();
            EXPECT_EQ(strided[2 * q + 1], -7.0f);
        }
    }
}

TEST(GlyphRaster, TheOutlinedStyleHasABandOfTheRasterScaleFadingOverOneMorePixel) {
    GameFpMode mode;
    for (float r : {1.0f, 2.0f, 2.5f}) {
        const int w = 20, h = 20;
        GlyphRasterBuffers b;
        glyph_raster_begin(b, w, h);
        const Poly sq = {{7, 7}, {13, 7}, {13, 13}, {7, 13}};
        for (size_t i = 0; i < 4; ++i)
            glyph_raster_segment(b.cover.data(), w, h, float(sq[i].first), float(sq[i].second),
                                 float(sq[(i + 1) % 4].first), float(sq[(i + 1) % 4].second));
        glyph_raster_coverage(b.cover.data(), w * h);
        glyph_raster_outline(b, w, h, r);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double best = 1e30;
                for (int v = 7; v < 13; ++v)
                    for (int u = 7; u < 13; ++u) best = std::min(best, double((x - u) * (x - u) + (y - v) * (y - v)));
                double want = best == 0 ? 1.0 : std::clamp(double(r) + 1.0 - std::sqrt(best), 0.0, 1.0);
                float cov = b.cover[size_t(y * w + x)], band = b.distance[size_t(y * w + x)];
                EXPECT_NEAR(band, want, 1e-5) << "r " << r << " at " << x << "," << y;
                uint32_t word = glyph_word_outlined(cov, band);
                if (best == 0) {
                    EXPECT_EQ(word, 0x80FFFFFFu);
                    EXPECT_EQ(glyph_word_plain(cov), 0x80FFFFFFu);
                } else {
                    EXPECT_EQ(word, uint32_t(std::lround(want * 128)) << 24) << "black band";
                    EXPECT_EQ(glyph_word_plain(cov), 0x00FFFFFFu) << "no band in the plain style";
                }
            }
    }
}

TEST(GlyphOutlines, CubicsAreCutByTheirSecondDifferences) {
    GameFpMode mode;
    struct Case {
        const char* what;
        float x1, y1, x2, y2, x3, y3;
        size_t segments;
    } cases[] = {
        {"straight, evenly spaced", 1.0f / 3, 0, 2.0f / 3, 0, 1, 0, 1},
        {"second difference 1 em", 0, 0, 1, 0, 1, 0, 40},
        {"very curved", 50, 0, -50, 30, 0, 0, 64},
    };
    for (const Case& c : cases) {
        GlyphOutline o;
        OutlineFlattener f{&o};
        f.begin(0, 0);
        f.cubic(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3);
        EXPECT_EQ(o.segments.size() / 4, c.segments) << c.what;
        EXPECT_FLOAT_EQ(o.segments[o.segments.size() - 2], c.x3) << c.what;
    }
    // Every point lies on the curve (its Bernstein form in doubles); the larger second
    // difference decides, in either half and either axis.
    struct Curve {
        double p[4][2];
        size_t segments;
    } curves[] = {
        {{{0.1, 0.2}, {0.3, -0.4}, {0.9, 0.5}, {1.2, 0.1}}, 0},
        {{{0, 0}, {0.2, 0}, {0.4, 0.0}, {0.6, 0.5}}, 28},  // only p1 - 2 p2 + p3 in y: 0.5 em
        {{{0, 0}, {0, 0.3}, {0, 0.6}, {0.5, 0.9}}, 28},    // only p1 - 2 p2 + p3 in x
        {{{0, 0}, {0, 0.5}, {0, 1.0}, {0, 1.5}}, 1},
    };
    for (const Curve& c : curves) {
        GlyphOutline o;
        OutlineFlattener f{&o};
        f.begin(float(c.p[0][0]), float(c.p[0][1]));
        f.cubic(float(c.p[1][0]), float(c.p[1][1]), float(c.p[2][0]), float(c.p[2][1]), float(c.p[3][0]),
                float(c.p[3][1]));
        size_t n = o.segments.size() / 4;
        if (c.segments) {
            EXPECT_EQ(n, c.segments);
        }
        for (size_t i = 1; i <= n; ++i) {
            double t = double(i) / double(n), u = 1 - t;
            for (int axis = 0; axis < 2; ++axis) {
                double want = u * u * u * c.p[0][axis] + 3 * u * u * t * c.p[1][axis] + 3 * u * t * t * c.p[2][axis] +
                              t * t * t * c.p[3][axis];
                EXPECT_NEAR(o.segments[4 * (i - 1) + 2 + size_t(axis)], want, 1e-5) << i << " of " << n;
            }
        }
    }
    GlyphOutline o;
    OutlineFlattener f{&o};
    f.begin(0, 0);
    f.line(0, 0);  // the same point adds nothing
    EXPECT_TRUE(o.empty);
    f.line(1, -2);
    f.line(3, 1);
    f.end();  // closes back to the start
    EXPECT_EQ(o.segments.size(), 12u);
    EXPECT_FALSE(o.empty);
    EXPECT_EQ(std::vector<float>(o.box, o.box + 4), (std::vector<float>{0, -2, 3, 1}));
}

// --- a synthetic font read through a test source ------------------------------------------------

struct TestGlyph {
    uint16_t index;
    int32_t advance;                 // design units
    std::vector<Poly> contours;      // ems, y down
};

struct TestFontFile {
    VectorFontMetrics metrics;
    std::map<uint32_t, TestGlyph> glyphs;  // by code point
};

std::map<std::string, TestFontFile>& testFiles() {
    static std::map<std::string, TestFontFile> files;
    return files;
}
std::vector<std::pair<uint8_t, uint8_t>> shiftJisAsked;
int opened = 0;

// The test's file system ignores case, as Windows' does.
std::string lower(std::string path) {
    for (char& c : path) c = char(std::tolower(static_cast<unsigned char>(c)));
    return path;
}

const TestGlyph* byIndex(void* font, uint16_t index) {
    for (auto& [code, g] : static_cast<TestFontFile*>(font)->glyphs)
        if (g.index == index) return &g;
    return nullptr;
}

const VectorFontSource kTestSource = {
    [] { return true; },
    [](const char* path) { return testFiles().count(lower(path)) != 0; },
    [](const char* path, VectorFontMetrics* m, bool* kerning, const char** why) -> void* {
        ++opened;
        auto found = testFiles().find(lower(path));
        if (found == testFiles().end()) return nullptr;
        if (found->second.glyphs.empty()) {
            *why = "no glyphs";
            return nullptr;
        }
        *m = found->second.metrics;
        *kerning = true;
        return &found->second;
    },
    [](void*) {},
    [](void* font, uint32_t cp) -> uint16_t {
        auto& glyphs = static_cast<TestFontFile*>(font)->glyphs;
        auto found = glyphs.find(cp);
        return found == glyphs.end() ? 0 : found->second.index;
    },
    [](void* font, uint16_t index) -> int32_t {
        const TestGlyph* g = byIndex(font, index);
        return g ? g->advance : 0;
    },
    [](void* font, uint16_t index, OutlineFlattener* into) {
        const TestGlyph* g = byIndex(font, index);
        if (!g) return false;
        for (const Poly& p : g->contours) {
            into->begin(float(p[0].first), float(p[0].second));
            for (size_t i = 1; i < p.size(); ++i) into->line(float(p[i].first), float(p[i].second));
            into->end();
        }
        return true;
    },
    [](void*, uint16_t a, uint16_t b, int32_t* adjustment) {
        *adjustment = a == 1 && b == 2 ? -100 : 0;  // "H" then "I" closer by a tenth of an em
        return true;
    },
    [](uint8_t first, uint8_t second) -> uint32_t {
        shiftJisAsked.push_back({first, second});
        return first == 0x82 && second == 0xA0 ? 0x3041 : 0;
    },
};

Poly box(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// Units per em 1000; "H" 0.7 em tall from the baseline, 0.6 em wide; "I" and the digits; a
// space without an outline; "W" 6 ems wide; "|" 10 ems tall.
TestFontFile sans() {
    TestFontFile f;
    f.metrics = {1000, 800, 200, 0, 700, 500};
    f.glyphs['H'] = {1, 600, {box(0.05, -0.7, 0.55, 0)}};
    f.glyphs['I'] = {2, 300, {box(0.1, -0.7, 0.2, 0)}};
    f.glyphs[' '] = {3, 250, {}};
    f.glyphs['W'] = {4, 6100, {box(0, -0.7, 6.0, 0)}};
    f.glyphs['|'] = {5, 300, {box(0.1, -9.0, 0.2, 1.0)}};
    f.glyphs['-'] = {6, 300, {box(0.05, -0.3, 0.25, -0.25)}};
    f.glyphs['M'] = {7, 5000, {box(0.0, -0.7, 4.9, 0)}};
    f.glyphs['N'] = {8, 1500, {box(0.13, -0.61, 1.37, 0.07)}};
    for (uint16_t d = 0; d < 10; ++d) f.glyphs['0' + d] = {uint16_t(10 + d), d == 1 ? 300 : 500, {box(0.05, -0.7, 0.25, 0)}};
    f.glyphs[0x3041] = {30, 1000, {box(0.1, -0.8, 0.9, 0.1)}};
    return f;
}

// A bitmap face "sw_12": a cell of 12 lines, "H" 8 lines tall whose record's top is 2 (so the
// cell's measure gives 6 lines), digits, a dash, a double-byte cell of 14.
FontBuildFace bitmapFace(const std::string& name, bool withH = true) {
    FontBuildFace f;
    f.name = name;
    f.first = 0x20;
    f.last = 0x7F;
    f.cellWidth = f.cellHeight = 12;
    f.baseline = 10;
    f.wideAdvance = 14;
    f.wideHeight = 14;
    f.wideLeft = 0;
    f.wideTop = -1;
    f.glyphs.resize(0x60);
    for (auto& g : f.glyphs) {
        g.width = 4;
        g.height = 8;
        g.top = 2;
        g.advance = 5;
    }
    if (!withH)
        for (char ch : {'H', '0', '1'}) f.glyphs[size_t(ch - 0x20)].width = 0;
    f.texture.sizeBlocks = 1;
    Tex1BuildTexture t;
    t.tex0 = uint64_t(3) << 26 | uint64_t(3) << 30;
    f.texture.textures = {t, t};
    return f;
}

class VectorFontTest : public GlTest {
public:
    void SetUp() override {
        GlTest::SetUp();
        std::memset(memory_.data(), 0, memory_.size());
        rvg_game_memory_set(memory_.data(), memory_.size());
        FontDict::reset();
        saved_ = vector_font_source();
        vector_font_set_source(kTestSource);
        vector_fonts_reset();
        testFiles().clear();
        shiftJisAsked.clear();
        rvg_host_scale_set(1.0f, 1.0f);
    }
    void TearDown() override {
        FontDict::reset();
        vector_fonts_reset();
        vector_font_set_source(saved_);
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
        GlTest::TearDown();
    }
    int load(const char* path, const std::vector<FontBuildFace>& faces) {
        std::vector<uint8_t> file = font_build(faces);
        next_ = (next_ + 63) & ~size_t(63);
        uint8_t* at = memory_.data() + next_;
        std::memcpy(at, file.data(), file.size());
        next_ += file.size();
        return FontDict::loadFontBlock(path, at, uint32_t(file.size()), nullptr);
    }
    VectorFace* faceNamed(const char* name) {
        if (FontDict::setFace(name) != 0) return nullptr;
        FontDict::begin();
        FontDict::end();
        return vector_font_face_for(rvgTextFace());
    }
    GameFpMode mode_;
    VectorFontSource saved_;
    std::vector<uint8_t> memory_ = std::vector<uint8_t>(1 << 22);
    size_t next_ = 64;
};

TEST_F(VectorFontTest, AFaceIsFittedToItsBitmapCellAndLaysTextOutAtTheFontsAdvances) {
    testFiles()["host:data/font/system/default.otf"] = sans();
    LogCapture log;
    ASSERT_EQ(load("font/system.fnt", {bitmapFace("sw_12"), bitmapFace("default")}), 0);
    VectorFace* face = faceNamed("sw_12");
    ASSERT_NE(face, nullptr);
    // The cell's "H": rows 3 to 9 (top 2 + 1 to 2 + 8 - 1), 6 GS pixels for the outline's 0.7 em.
    const float scale = 6.0f / 0.7f;
    EXPECT_FLOAT_EQ(vector_font_face_scale(face), scale);
    EXPECT_FLOAT_EQ(vector_font_face_baseline(face), 9.0f);
    EXPECT_NE(log.text().find("PC: vector font: face font/system.fnt|sw_12 from host:data/font/system/default.otf: "
                              "its \"H\" 6.00 GS pixels tall (not measured: the cell) (an em 8.57, the baseline at "
                              "+9.00, the digits 4.29 wide)"),
              std::string::npos)
        << log.text();
    EXPECT_NE(faceNamed("default"), nullptr);  // the other face draws from the same file
    ASSERT_EQ(FontDict::setFace("sw_12"), 0);
    struct Case {
        const char* text;
        float ems;
    } cases[] = {{"H", 0.6f}, {"HH", 1.2f}, {"H I", 0.6f + 0.25f + 0.3f}, {"HI", 0.6f + 0.3f - 0.1f},
                 {"IH", 0.9f}, {"H\nHH", 1.2f}, {"H~", 0.6f + 5.0f / scale}};
    for (const Case& c : cases) EXPECT_NEAR(FontDict::textWidth(c.text), c.ems * scale, 1e-4) << c.text;
    // Digits are as wide as the widest (0.5 em, 4.29 GS pixels) and each ends on a whole window
    // pixel (one a GS pixel here).
    EXPECT_FLOAT_EQ(FontDict::textWidth("1"), 5.0f);
    EXPECT_FLOAT_EQ(FontDict::textWidth("11"), 10.0f);
    EXPECT_FLOAT_EQ(FontDict::textWidth("H1"), 10.0f);
}

TEST_F(VectorFontTest, AFaceIsFittedToTheInkOfItsBitmapH) {
    testFiles()["host:data/font/ink/default.ttf"] = sans();
    // "H" 4 x 10 from line row 1: rows 1 and 8 partly inked, 2 to 7 whole, 0 and 9 blank.
    FontAtlasGlyph h;
    h.code = 'H';
    h.top = 1;
    h.width = 4;
    h.height = 10;
    h.advance = 5;
    h.coverage.assign(40, 255);
    for (int x = 0; x < 4; ++x) {
        h.coverage[size_t(x)] = h.coverage[size_t(36 + x)] = 0;
        h.coverage[size_t(4 + x)] = 136;  // level 8 of 15
        h.coverage[size_t(32 + x)] = 68;  // level 4
    }
    LogCapture log;
    ASSERT_EQ(load("font/ink.fnt", {font_face_from_glyphs("ink", 'H', 'H', 12, 12, 10, {h}, 2, 1)}), 0);
    VectorFace* face = faceNamed("ink");
    ASSERT_NE(face, nullptr);
    // The plain style's alpha of each level: the row's ink covers that much of its pixel row.
    const double upper = double(font_style_colour(1, 8) >> 24) / 128, lower = double(font_style_colour(1, 4) >> 24) / 128;
    const double top = 1 + 1 + 1 - upper, bottom = 1 + 8 + lower;
    EXPECT_NEAR(vector_font_face_scale(face), (bottom - top) / 0.7, 1e-4);
    EXPECT_NEAR(vector_font_face_baseline(face), bottom, 1e-4);
    char line[160];
    std::snprintf(line, sizeof line, "face font/ink.fnt|ink from host:data/font/ink/default.ttf: its \"H\" %.2f GS pixels tall (an em",
                  bottom - top);
    EXPECT_NE(log.text().find(line), std::string::npos) << log.text();
}

TEST_F(VectorFontTest, AFontUnloadedAndLoadedAgainFindsItsFaceAndGlyphsAgain) {
    testFiles()["host:data/font/system/default.ttf"] = sans();
    opened = 0;
    ASSERT_EQ(load("font/system.fnt", {bitmapFace("sw_12")}), 0);
    VectorFace* face = faceNamed("sw_12");
    ASSERT_NE(face, nullptr);
    GlyphInfo first;
    ASSERT_TRUE(vector_font_glyph(face, 'H', &first));
    const void* bitmap = rvgTextFace();
    FontDict::unloadFont(0);
    EXPECT_EQ(vector_font_face_for(rvgTextFace()), nullptr);
    EXPECT_EQ(vector_font_face_for(bitmap), nullptr) << "the unloaded font's face is forgotten";
    // The same font under a path differing in case: the same face key is another, but the file
    // is the one already loaded.
    ASSERT_EQ(load("font/system.fnt", {bitmapFace("sw_12")}), 0);
    EXPECT_EQ(faceNamed("sw_12"), face);
    GlyphInfo again;
    ASSERT_TRUE(vector_font_glyph(face, 'H', &again));
    EXPECT_EQ(again.number, first.number);
    EXPECT_EQ(vector_fonts_glyph_count(), 1);
    ASSERT_EQ(load("FONT/System.fnt", {bitmapFace("sq_9")}), 1);
    EXPECT_NE(faceNamed("sq_9"), nullptr);
    EXPECT_EQ(opened, 1);
}

TEST_F(VectorFontTest, TheBitmapFacesDashIsTheFontsDashDrawnLikeADigit) {
    testFiles()["host:data/font/system/default.ttf"] = sans();
    FontBuildFace noDash = bitmapFace("sq_9");
    noDash.glyphs[0x7F - 0x20].width = 0;
    ASSERT_EQ(load("font/system.fnt", {bitmapFace("sw_12"), noDash}), 0);
    GlyphInfo dash, minus;
    VectorFace* face = faceNamed("sw_12");
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(vector_font_glyph(face, 0x7F, &dash));
    ASSERT_TRUE(vector_font_glyph(face, '-', &minus));
    EXPECT_EQ(dash.snapped, 1);
    EXPECT_FLOAT_EQ(dash.advance, 0.5f * vector_font_face_scale(face));  // the digits' width
    // The font has neither dash: its hyphen, centred in the digits' width.
    EXPECT_EQ(vector_font_outline_of(face, dash.number), vector_font_outline_of(face, minus.number));
    EXPECT_EQ(minus.snapped, 0);
    VectorFace* other = faceNamed("sq_9");
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(vector_font_glyph(other, 0x7F, &dash));
}

// A font's outlines are its file's: a point that is no number, or an outline reaching far past
// any page, leaves that glyph without a picture (its advance kept) and the others drawn.
TEST_F(VectorFontTest, AGlyphOfNoNumbersOrTooFarOutIsDrawnWithoutAPicture) {
    TestFontFile f = sans();
    f.glyphs['I'].contours = {{{0.1, -0.7}, {std::nan(""), 0.0}, {0.2, 0.0}}};
    f.glyphs['W'].contours = {box(0, -0.7, 1e9, 0)};
    testFiles()["host:data/font/system/default.otf"] = f;
    LogCapture log;
    ASSERT_EQ(load("font/system.fnt", {bitmapFace("sw_12")}), 0);
    VectorFace* face = faceNamed("sw_12");
    ASSERT_NE(face, nullptr);
    GlyphInfo i, w, h;
    ASSERT_TRUE(vector_font_glyph(face, 'I', &i));
    ASSERT_TRUE(vector_font_glyph(face, 'W', &w));
    ASSERT_TRUE(vector_font_glyph(face, 'H', &h));
    EXPECT_EQ(i.width, 0);
    EXPECT_EQ(w.width, 0);
    EXPECT_GT(h.width, 0);
    EXPECT_FLOAT_EQ(i.advance, 0.3f * vector_font_face_scale(face));
    EXPECT_TRUE(log.contains("PC: vector font host:data/font/system/default.otf: glyph 2's outline has a point that is "
                             "no number: drawn without a picture"))
        << log.text();
    EXPECT_TRUE(log.contains("PC: vector font host:data/font/system/default.otf: glyph 4 reaches too far (its advance "
                             "or outline): drawn without a picture"))
        << log.text();
}

TEST_F(VectorFontTest, WithoutAFontFileTheFaceStaysBitmap) {
    ASSERT_EQ(load("font/system.fnt", {bitmapFace("sw_12")}), 0);
    EXPECT_EQ(faceNamed("sw_12"), nullptr);
    EXPECT_FLOAT_EQ(FontDict::textWidth("HH"), 10.0f);
    // A double-byte-only kanji font makes the face a vector face for those characters only.
    testFiles()["host:data/font/system/kanji.ttf"] = sans();
    vector_font_set_kanji_face("font/system.kf");
    VectorFace* face = faceNamed("sw_12");
    ASSERT_NE(face, nullptr);
    GlyphInfo info;
    EXPECT_FALSE(vector_font_glyph(face, 'H', &info));
    ASSERT_TRUE(vector_font_glyph_wide(face, 0x2422, &info));
    EXPECT_EQ(shiftJisAsked, (std::vector<std::pair<uint8_t, uint8_t>>{{0x82, 0xA0}}));
    EXPECT_FLOAT_EQ(info.advance, 12.0f + 2.0f);  // an em of size - 2, plus left + 2
    // Its baseline 0.8 of the em down (ascent over ascent and descent) from the cell's top + 1:
    // the box's top -0.8 em lands on line row 0, less the margin of 2.
    EXPECT_FLOAT_EQ(info.top, -2.0f);
    EXPECT_FLOAT_EQ(info.left, 0.0f);
}

// Another kanji face: two-byte characters come from it from then on, not from the glyphs made
// from the first; the one-byte glyphs stay.
TEST_F(VectorFontTest, AnotherKanjiFaceDrawsTheTwoByteCharactersFromThenOn) {
    testFiles()["host:data/font/system/default.ttf"] = sans();
    testFiles()["host:data/font/system/kanji.ttf"] = sans();
    TestFontFile low = sans();
    low.glyphs[0x3041].contours = {box(0.1, -0.4, 0.9, 0.1)};  // half as tall
    testFiles()["host:data/font/other/kanji.ttf"] = low;
    ASSERT_EQ(load("font/system.fnt", {bitmapFace("sw_12")}), 0);
    vector_font_set_kanji_face("font/system.kf");
    VectorFace* face = faceNamed("sw_12");
    ASSERT_NE(face, nullptr);
    GlyphInfo h, first, second, hAgain;
    ASSERT_TRUE(vector_font_glyph(face, 'H', &h));
    ASSERT_TRUE(vector_font_glyph_wide(face, 0x2422, &first));
    vector_font_set_kanji_face("font/other.kf");
    ASSERT_TRUE(vector_font_glyph_wide(face, 0x2422, &second));
    EXPECT_NE(second.number, first.number) << "made again from the other face";
    EXPECT_LT(second.height, first.height);
    ASSERT_TRUE(vector_font_glyph(face, 'H', &hAgain));
    EXPECT_EQ(hAgain.number, h.number) << "the one-byte glyph is kept";
}

// A machine without the font reader: every face stays bitmap, said once.
TEST_F(VectorFontTest, WithoutTheFontReaderEveryFaceStaysBitmap) {
    VectorFontSource none = kTestSource;
    none.start = [] { return false; };
    vector_font_set_source(none);
    vector_fonts_reset();
    testFiles()["host:data/font/system/default.ttf"] = sans();
    LogCapture log;
    ASSERT_EQ(load("font/system.fnt", {bitmapFace("sw_12")}), 0);
    EXPECT_EQ(faceNamed("sw_12"), nullptr);
    EXPECT_TRUE(log.contains("PC: vector fonts: DirectWrite is not available: the bitmap fonts are drawn\n")) << log.text();
}

// With no font reader connected at all (the program's default), no font file is found: every
// face stays bitmap without a word, and no two-byte code has a character.
TEST_F(VectorFontTest, WithNoFontReaderConnectedEveryFaceStaysBitmap) {
    vector_font_set_source(saved_);
    vector_fonts_reset();
    testFiles()["host:data/font/system/default.ttf"] = sans();
    LogCapture log;
    ASSERT_EQ(load("font/system.fnt", {bitmapFace("sw_12")}), 0);
    EXPECT_EQ(faceNamed("sw_12"), nullptr);
    EXPECT_FALSE(log.contains("PC: vector font")) << log.text();
    EXPECT_EQ(vector_font_jis_to_unicode(0x3021), 0u);
}

TEST_F(VectorFontTest, DamagedOrMissingFontFilesAreRefusedWithALogLine) {
    testFiles()["host:data/font/system/sw_12.ttf"] = TestFontFile{};  // opens as no font
    testFiles()["host:data/font/system/default.ttf"] = sans();
    testFiles()["host:data/font/system/default.ttf"].metrics.unitsPerEm = 0;
    LogCapture log;
    ASSERT_EQ(load("font/system.fnt", {bitmapFace("sw_12")}), 0);
    EXPECT_EQ(faceNamed("sw_12"), nullptr);
    EXPECT_NE(log.text().find("PC: vector font: host:data/font/system/sw_12.ttf: no glyphs\n"
                              "PC: vector font: host:data/font/system/sw_12.ttf is not a font DirectWrite reads: not used"),
              std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("PC: vector font: host:data/font/system/default.ttf has no em: not used"), std::string::npos);
}

TEST_F(VectorFontTest, CharacterCodesMapThroughTheirCodePages) {
    struct Case {
        uint32_t code, want;
    } codes[] = {{0x80, 0x20AC}, {0x81, 0}, {0x9F, 0x0178}, {'A', 'A'}, {0xE9, 0xE9}, {0, 0}, {0x110000, 0}};
    for (const Case& c : codes) EXPECT_EQ(vector_font_code_point(c.code), c.want) << std::hex << c.code;
    EXPECT_EQ(vector_font_jis_to_unicode(0x2422), 0x3041u);
    EXPECT_EQ(vector_font_jis_to_unicode(0x7F21), 0u);
    EXPECT_EQ(vector_font_jis_to_unicode(0x2120), 0u);
    shiftJisAsked.clear();
    struct Jis {
        uint32_t jis;
        uint8_t first, second;
    } jis[] = {// Python's euc_jp and shift_jis codecs; the rows above 94 by the same rule.
               {0x2121, 0x81, 0x40}, {0x2160, 0x81, 0x80}, {0x2221, 0x81, 0x9F}, {0x5F21, 0xE0, 0x40},
               {0x6021, 0xE0, 0x9F}, {0x2422, 0x82, 0xA0}, {0x7521, 0xEB, 0x40}, {0x7E7E, 0xEF, 0xFC}};
    for (const Jis& j : jis) vector_font_jis_to_unicode(j.jis);
    ASSERT_EQ(shiftJisAsked.size(), std::size(jis));
    for (size_t i = 0; i < std::size(jis); ++i)
        EXPECT_EQ(shiftJisAsked[i], std::make_pair(jis[i].first, jis[i].second)) << std::hex << jis[i].jis;
    // Rows and cells outside 33..126 are no characters: the code page is not asked.
    shiftJisAsked.clear();
    for (uint32_t outside : {0x7F21u, 0x2021u, 0x217Fu, 0x2120u, 0x0021u})
        EXPECT_EQ(vector_font_jis_to_unicode(outside), 0u) << std::hex << outside;
    EXPECT_TRUE(shiftJisAsked.empty());
}

TEST_F(VectorFontTest, GlyphPagesGrowByRowsAndOverflowIntoNewPages) {
    testFiles()["host:data/font/system/default.ttf"] = sans();
    ASSERT_EQ(load("font/system.fnt", {bitmapFace("sw_12")}), 0);
    VectorFace* face = faceNamed("sw_12");
    ASSERT_NE(face, nullptr);
    GlyphInfo info;
    // "|" is 10 ems tall: 85.7 GS pixels and the margins, 91 rows.
    ASSERT_TRUE(vector_font_glyph(face, 'H', &info));
    EXPECT_EQ(vector_font_page_height(face, 0), 32);
    EXPECT_EQ(info.pageX, 0);
    EXPECT_NE(info.tex0, 0u);
    ASSERT_TRUE(vector_font_glyph(face, '|', &info));
    EXPECT_EQ(info.height, 91);
    EXPECT_EQ(vector_font_page_height(face, 0), 96);
    // The second of a pair of the same code comes from the cache.
    GlyphInfo again;
    ASSERT_TRUE(vector_font_glyph(face, '|', &again));
    EXPECT_EQ(again.number, info.number);
    // A glyph without an outline: an advance and no picture.
    ASSERT_TRUE(vector_font_glyph(face, ' ', &info));
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(info.tex0, 0u);
    EXPECT_FLOAT_EQ(info.advance, 0.25f * vector_font_face_scale(face));
    // A code the font lacks is the bitmap glyph's.
    EXPECT_FALSE(vector_font_glyph(face, 'q', &info));
}

TEST_F(VectorFontTest, RowsOfGlyphsFillAPageUpTo1024LinesAndThenANewOne) {
    // Faces of growing scale give tall glyphs: each new face's "|" is one glyph a row.
    TestFontFile f = sans();
    testFiles()["host:data/font/system/default.ttf"] = f;
    FontBuildFace big = bitmapFace("sw_12");
    for (auto& g : big.glyphs) g.height = 32;  // a cell's "H" of 30 lines: 42.86 pixels an em
    big.texture.sizeBlocks = 8;
    big.texture.textures[0].tex0 = big.texture.textures[1].tex0 = uint64_t(3) << 26 | uint64_t(6) << 30;  // 8 x 64
    ASSERT_EQ(load("font/system.fnt", {big}), 0);
    VectorFace* face = faceNamed("sw_12");
    ASSERT_NE(face, nullptr);
    GlyphInfo info;
    // "|" at 42.86 per em: 10 ems and the margins, 433 lines.
    ASSERT_TRUE(vector_font_glyph(face, '|', &info));
    ASSERT_EQ(info.height, 433);
    EXPECT_EQ(vector_font_page_height(face, 0), 448);
    // A glyph too wide for a page: no picture, its advance kept.
    ASSERT_TRUE(vector_font_glyph(face, 'W', &info));
    EXPECT_EQ(info.width, 0);
    EXPECT_NEAR(info.advance, 6.1f * 30.0f / 0.7f, 1e-3);
    EXPECT_EQ(vector_font_page_count(face), 1);
}

// Glyphs too wide to share a row, each 433 lines tall: the first row makes the page 448 lines
// (433 rounded up to 32s), the second 896 (866 rounded up), and a third, whose bottom would
// reach line 1023, goes to a new page.
TEST_F(VectorFontTest, APagesHeightGrowsByWholeThirtyTwosAsItsRowsFill) {
    TestFontFile f = sans();
    for (uint32_t code : {'#', '%', '&'}) f.glyphs[code] = {uint16_t(40 + code), 5500, {box(0.0, -9.0, 5.5, 1.0)}};
    testFiles()["host:data/font/system/default.ttf"] = f;
    FontBuildFace big = bitmapFace("sw_12");
    for (auto& g : big.glyphs) g.height = 32;  // 42.86 pixels an em, as above
    big.texture.sizeBlocks = 8;
    big.texture.textures[0].tex0 = big.texture.textures[1].tex0 = uint64_t(3) << 26 | uint64_t(6) << 30;
    ASSERT_EQ(load("font/system.fnt", {big}), 0);
    VectorFace* face = faceNamed("sw_12");
    ASSERT_NE(face, nullptr);
    const struct {
        uint32_t code;
        int pages, lastHeight, pageY;
    } steps[] = {{'#', 1, 448, 0}, {'%', 1, 896, 433}, {'&', 2, 448, 0}};
    for (const auto& k : steps) {
        GlyphInfo info;
        ASSERT_TRUE(vector_font_glyph(face, k.code, &info)) << char(k.code);
        ASSERT_EQ(info.height, 433) << char(k.code);
        ASSERT_GT(info.width, 128) << "two do not share a row";
        EXPECT_EQ(info.pageY, k.pageY) << char(k.code);
        EXPECT_EQ(vector_font_page_count(face), k.pages) << char(k.code);
        EXPECT_EQ(vector_font_page_height(face, k.pages - 1), k.lastHeight) << char(k.code);
    }
    EXPECT_EQ(vector_font_page_height(face, 0), 896);
}

// The exact area of a rectangle within a pixel.
double overlap(double x0, double y0, double x1, double y1, int px, int py) {
    double w = std::min(x1, px + 1.0) - std::max(x0, double(px)), h = std::min(y1, py + 1.0) - std::max(y0, double(py));
    return w > 0 && h > 0 ? w * h : 0.0;
}

TEST_F(VectorFontTest, AGlyphOnASecondRowIsDrawnWhereItsOutlineFalls) {
    testFiles()["host:data/font/system/default.ttf"] = sans();
    FontBuildFace big = bitmapFace("sw_12");
    for (auto& g : big.glyphs) g.height = 32;  // 30 lines for 0.7 em
    big.texture.sizeBlocks = 8;
    big.texture.textures[0].tex0 = big.texture.textures[1].tex0 = uint64_t(3) << 26 | uint64_t(6) << 30;
    ASSERT_EQ(load("font/system.fnt", {big}), 0);
    VectorFace* face = faceNamed("sw_12");
    ASSERT_NE(face, nullptr);
    rvg_host_scale_set(1.0f, 2.3f);  // 2.5 window pixels a GS pixel
    vector_font_set_style(face, 1);
    GlyphInfo m, n;
    ASSERT_TRUE(vector_font_glyph(face, 'M', &m));
    ASSERT_TRUE(vector_font_glyph(face, 'N', &n));
    ASSERT_EQ(n.pageY, m.height) << "N does not fit beside M";
    const double scale = vector_font_face_scale(face), baseline = vector_font_face_baseline(face), r = 2.5;
    // N's box in window pixels of the page.
    const double x0 = (n.pageX - n.left + 0.13 * scale) * r, x1 = (n.pageX - n.left + 1.37 * scale) * r;
    const double y0 = (n.pageY - n.top + baseline - 0.61 * scale) * r, y1 = (n.pageY - n.top + baseline + 0.07 * scale) * r;
    int w = 0, h = 0;
    const uint32_t* px = vector_font_page_pixels(face, 0, 1, &w, &h);
    ASSERT_NE(px, nullptr);
    ASSERT_EQ(w, 640);
    const int top = int(std::ceil(n.pageY * r - 0.5)), bottom = int(std::ceil((n.pageY + n.height) * r - 0.5));
    ASSERT_LE(bottom, h);
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < w; ++x) {
            double want = overlap(x0, y0, x1, y1, x, y) * 128;
            EXPECT_NEAR(double(px[size_t(y) * size_t(w) + size_t(x)] >> 24), want, 0.51 + want * 1e-4) << x << "," << y;
        }
}

TEST_F(VectorFontTest, TheRasterScaleFollowsTheWindowInQuarterSteps) {
    testFiles()["host:data/font/system/default.ttf"] = sans();
    ASSERT_EQ(load("font/system.fnt", {bitmapFace("sw_12")}), 0);
    VectorFace* face = faceNamed("sw_12");
    ASSERT_NE(face, nullptr);
    struct Case {
        float host, scale;
        bool redrawn;
    } cases[] = {{1.0f, 1.0f, false}, {2.3f, 2.5f, true}, {2.26f, 2.5f, false}, {20.0f, 16.0f, true}, {0.1f, 1.0f, true}};
    for (const Case& c : cases) {
        rvg_host_scale_set(1.0f, c.host);
        LogCapture log;
        vector_font_set_style(face, 0);
        EXPECT_FLOAT_EQ(vector_font_raster_scale(), c.scale) << c.host;
        EXPECT_EQ(log.text().find("PC: vector fonts: rasterized at") != std::string::npos, c.redrawn) << c.host;
    }
}

TEST_F(VectorFontTest, ASquareGlyphIsDrawnIntoBothStylesOfItsPage) {
    testFiles()["host:data/font/system/default.ttf"] = sans();
    ASSERT_EQ(load("font/system.fnt", {bitmapFace("sw_12")}), 0);
    VectorFace* face = faceNamed("sw_12");
    ASSERT_NE(face, nullptr);
    vector_font_set_style(face, 1);
    GlyphInfo info;
    ASSERT_TRUE(vector_font_glyph(face, 'H', &info));
    const float scale = vector_font_face_scale(face);
    for (int slot = 0; slot < 2; ++slot) {
        int w = 0, h = 0;
        const uint32_t* px = vector_font_page_pixels(face, 0, slot, &w, &h);
        ASSERT_NE(px, nullptr) << slot;
        ASSERT_EQ(w, 256);
        double alpha = 0;
        for (int i = 0; i < w * h; ++i) alpha += double(px[i] >> 24);
        double coverage = 0;
        for (int i = 0; i < w * h; ++i) coverage += (px[i] >> 24) == 128 && (px[i] & 0xFF) == 0xFF ? 1 : 0;
        // The "H" box is 0.5 x 0.7 em: its area in pixels, give or take its edge pixels.
        double area = 0.5 * scale * 0.7 * scale;
        if (slot == 1) {
            // Each edge pixel's alpha is rounded to a 128th.
            EXPECT_NEAR(alpha / 128, area, 0.1) << "plain style: the exact area";
        }
        EXPECT_NEAR(coverage, area, 2 * (0.5 + 0.7) * scale + 4) << slot;
    }
}

TEST_F(VectorFontTest, DigitsAreSnappedOntoWholeDevicePixels) {
    rvg_host_scale_set(2.0f, 1.0f);
    GlyphInfo digit;
    digit.advance = 5.3f;
    digit.snapped = 1;
    struct Case {
        float sx, penX, advance;
    } cases[] = {
        {1.0f, 10.1f, 5.4f},   // the pen lands on 15.5, window pixel 31
        {2.0f, 10.1f, 5.45f},  // on 10.1 + 2 x 5.45 = 21, window pixel 42
        {1.0f, 10.0f, 5.5f},   // on 15.5
        {0.004f, 10.1f, 5.3f}, // too small to snap
    };
    for (const Case& c : cases) {
        float shift = -1;
        EXPECT_NEAR(vector_font_snap_scale(digit, c.sx, c.penX, &shift), c.advance, 1e-4) << c.sx << " " << c.penX;
        EXPECT_FLOAT_EQ(shift, 0.0f);
    }
    digit.snapped = 0;
    float shift = -1;
    EXPECT_FLOAT_EQ(vector_font_snap_scale(digit, 1.0f, 10.1f, &shift), 5.3f);
    EXPECT_FLOAT_EQ(shift, 0.0f);
}

// --- the font file's table directory ------------------------------------------------------------

void be16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
void be32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    be16(b, at, v >> 16);
    be16(b, at + 2, v & 0xFFFF);
}

// A TrueType directory of the six tables a font needs, each 64 bytes, "head" with its magic and em.
std::vector<uint8_t> directory() {
    const char* tags[] = {"cmap", "glyf", "head", "hhea", "hmtx", "maxp"};
    std::vector<uint8_t> b(12 + 16 * 6 + 64 * 6);
    be32(b, 0, 0x00010000);
    be16(b, 4, 6);
    for (uint32_t i = 0; i < 6; ++i) {
        size_t r = 12 + 16 * i;
        std::memcpy(&b[r], tags[i], 4);
        be32(b, r + 8, 12 + 16 * 6 + 64 * i);
        be32(b, r + 12, 64);
    }
    size_t head = 12 + 16 * 6 + 64 * 2;
    be32(b, head + 12, 0x5F0F3CF5);
    be16(b, head + 18, 2048);
    return b;
}

TEST(FontFileDirectory, DamagedDirectoriesAreRefused) {
    EXPECT_EQ(sfnt_check(directory().data(), directory().size()), nullptr);
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>&);
    } cases[] = {
        {"shorter than a font header", [](std::vector<uint8_t>& b) { b.resize(11); }},
        {"not a TrueType or OpenType font", [](std::vector<uint8_t>& b) { be32(b, 0, 0x12345678); }},
        {"a table count out of range", [](std::vector<uint8_t>& b) { be16(b, 4, 0); }},
        {"the table directory runs past the end", [](std::vector<uint8_t>& b) { be16(b, 4, 200); }},
        {"a table lies outside the file", [](std::vector<uint8_t>& b) { be32(b, 12 + 8, uint32_t(b.size()) - 10); }},
        {"a table lies outside the file", [](std::vector<uint8_t>& b) { be32(b, 12 + 8, 0xFFFFFFF0u); }},
        {"a table shorter than its header", [](std::vector<uint8_t>& b) { be32(b, 12 + 32 + 12, 53); }},
        {"the head table's magic number is wrong", [](std::vector<uint8_t>& b) { b[12 + 96 + 128 + 12] ^= 1; }},
        {"units per em out of range", [](std::vector<uint8_t>& b) { be16(b, 12 + 96 + 128 + 18, 0); }},
        {"units per em out of range", [](std::vector<uint8_t>& b) { be16(b, 12 + 96 + 128 + 18, 16385); }},
        {"a needed table is missing", [](std::vector<uint8_t>& b) { std::memcpy(&b[12], "cmaq", 4); }},
        {"no outline table", [](std::vector<uint8_t>& b) { std::memcpy(&b[28], "gasp", 4); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = directory();
        c.damage(b);
        const char* why = sfnt_check(b.data(), b.size());
        EXPECT_STREQ(why ? why : "accepted", c.what);
    }
    // The least sizes of the tables are enough.
    std::vector<uint8_t> least = directory();
    be32(least, 12 + 32 + 12, 54);
    be32(least, 12 + 80 + 12, 6);
    EXPECT_EQ(sfnt_check(least.data(), least.size()), nullptr);
    // A collection's first font.
    std::vector<uint8_t> ttc = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16};
    std::vector<uint8_t> font = directory();
    for (uint32_t i = 0; i < 6; ++i) be32(font, 12 + 16 * i + 8, 16 + 12 + 16 * 6 + 64 * i);
    ttc.insert(ttc.end(), font.begin(), font.end());
    EXPECT_EQ(sfnt_check(ttc.data(), ttc.size()), nullptr);
    ttc[15] = 200;
    EXPECT_STREQ(sfnt_check(ttc.data(), ttc.size()), "not a TrueType or OpenType font");
    be32(ttc, 12, 0x7FFFFFFF);
    EXPECT_STREQ(sfnt_check(ttc.data(), ttc.size()), "the collection's first font lies outside the file");
    be32(ttc, 12, uint32_t(ttc.size()) - 8);
    EXPECT_STREQ(sfnt_check(ttc.data(), ttc.size()), "the collection's first font lies outside the file");
    be32(ttc, 8, 0);
    be32(ttc, 12, 0x01000010);
    EXPECT_STREQ(sfnt_check(ttc.data(), ttc.size()), "a collection of no fonts");
}

}  // namespace
