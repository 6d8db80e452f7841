// The glyph rasteriser's and flattener's arithmetic against the steps as they are written, each
// worked out here one operation at a time with the library's floor and ceil and an exact round:
// the same cells, points and words to the bit, for random segments and curves in the game
// threads' rounding, and the words in the usual rounding too.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "game/gl/glyph_outline.h"
#include "game/gl/glyph_raster.h"
#include "gl_fixture.h"

namespace {

// One segment accumulated by the written steps, into a buffer with room before and after the
// glyph's cells (a cell index below 0 lands there instead of outside the memory); true when it
// used one.
bool model_segment(float* cover, int w, int h, float x0, float y0, float x1, float y1) {
    bool before = false;
    if (y0 == y1) return before;
    float dir = 1.0f;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        dir = -1.0f;
    }
    x0 = std::max(0.0f, std::min(x0, float(w) - 1.001f));
    x1 = std::max(0.0f, std::min(x1, float(w) - 1.001f));
    const float dxdy = (x1 - x0) / (y1 - y0);
    float x = y0 < 0.0f ? x0 - dxdy * y0 : x0;
    for (int y = std::max(0, int(y0)); y < std::min(h, int(std::ceil(y1))); ++y) {
        const float dy = std::min(y1, float(y + 1)) - std::max(y0, float(y));
        const float xnext = x + dxdy * dy;
        const float d = dy * dir;
        const float a = std::min(x, xnext), b = std::max(x, xnext);
        const int i = int(std::floor(a)), j = int(std::ceil(b));
        before |= i < 0;
        float* row = cover + ptrdiff_t(y) * w;
        if (j <= i + 1) {
            const float m = (x + xnext) / 2 - float(i);
            row[i] += d - d * m;
            row[i + 1] += d * m;
        } else {
            const float s = 1 / (b - a), f = a - float(i);
            const float a0 = s / 2 * (1 - f) * (1 - f), g = b - float(j) + 1, am = s / 2 * g * g;
            row[i] += d * a0;
            if (j == i + 2) {
                row[i + 1] += d * (1 - a0 - am);
            } else {
                const float a1 = s * (1.5f - f);
                row[i + 1] += d * (a1 - a0);
                for (int k = i + 2; k <= j - 2; ++k) row[k] += d * s;
                row[j - 1] += d * (1 - (a1 + float(j - i - 3) * s) - am);
            }
            row[j] += d * am;
        }
        x = xnext;
    }
    return before;
}

float random_in(std::mt19937& random, float low, float high) {
    return low + (high - low) * float(random() % 1000001) / 1000000.0f;
}

}  // namespace

// Random segments (short and long, up and down, starting above the rectangle and ending below
// it, reaching past either side and ending on its left edge) in glyphs of every small size: the
// cells are those of the steps, and the batch of an outline's segments the same as one by one.
TEST(GlyphRasterSteps, SegmentsAddTheCellsOfTheWrittenSteps) {
    GameFpMode mode;
    std::mt19937 random(5);
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        const int w = 1 + int(random() % 24), h = 1 + int(random() % 24);
        const size_t cells = size_t(w) * size_t(h);
        std::vector<float> segments;
        for (int k = 0; k < 12; ++k) {
            const float span = random() % 3 == 0 ? float(w) : 1.5f;
            const float x0 = random_in(random, -1.0f, float(w) + 1.0f);
            const float y0 = random_in(random, -2.0f, float(h) + 2.0f);
            const float x1 = random() % 5 == 0 ? 0.0f : x0 + random_in(random, -span, span);
            const float y1 = y0 + random_in(random, -span, span);
            segments.insert(segments.end(), {x0, y0, x1, y1});
        }
        std::vector<float> model(cells + 2 * 32 + 2, 0.0f), ours(cells + 2, 0.0f), batch(cells + 2, 0.0f);
        bool before = false;
        for (size_t k = 0; k < segments.size(); k += 4) {
            before |= model_segment(model.data() + 32, w, h, segments[k], segments[k + 1], segments[k + 2], segments[k + 3]);
            glyph_raster_segment(ours.data(), w, h, segments[k], segments[k + 1], segments[k + 2], segments[k + 3]);
        }
        glyph_raster_segments(batch.data(), w, h, segments.data(), segments.size() / 4, 1.0f, 0.0f, 0.0f);
        // A line that steps a rounding below the left edge gives the steps' cell -1 what ours
        // gives column 0 (nothing is written outside its row): those glyphs are not compared.
        for (size_t k = 0; k < cells + 2; ++k) ASSERT_TRUE(ours[k] == batch[k]) << "round " << round << " cell " << k;
        if (before) continue;
        ++compared;
        for (size_t k = 0; k < cells + 2; ++k) ASSERT_TRUE(ours[k] == model[32 + k]) << "round " << round << " cell " << k;
    }
    EXPECT_GT(compared, 2500);
}

// A line from above the rectangle ending on its left edge within the first row steps a rounding
// below column 0 there: its area still goes to the first row's cells, not before the buffer.
TEST(GlyphRasterSteps, ALineEndingOnTheLeftEdgeStaysInItsRow) {
    GameFpMode mode;
    const float x0 = 1.0f / 37, y0 = -2.0f + 3.0f / 53, y1 = 0.1f + 3.0f / 127;
    std::vector<float> model(3 * 2 + 2 + 64, 0.0f), ours(3 * 2 + 2, 0.0f);
    EXPECT_TRUE(model_segment(model.data() + 32, 3, 2, x0, y0, 0.0f, y1)) << "the written steps reach cell -1 here";
    glyph_raster_segment(ours.data(), 3, 2, x0, y0, 0.0f, y1);
    EXPECT_NEAR(ours[0] + ours[1] + ours[2], y1, 1e-6);
    EXPECT_NEAR(ours[0] + ours[1], model[31] + model[32] + model[33], 1e-6);
}

// A value from 0 up rounded with halves away from zero, exactly: in doubles, x + 0.5 is exact.
// (Not the library's lround: MinGW's rounds a value a rounding below a half up.)
uint32_t glyph_test_round(float x) { return x > 0.0f ? uint32_t(std::floor(double(x) + 0.5)) : 0; }

// The words round halves away from zero, at the halves and a rounding either side of them, in
// both roundings the game and the tools run in.
TEST(GlyphRasterSteps, WordsRoundHalvesAwayFromZero) {
    std::vector<float> values = {0.0f, -0.0f, -0.25f, 1.0f, 1.5f, 0.999f, std::nanf("")};
    for (int k = 0; k <= 256; ++k) {
        const float half = (float(k) + 0.5f) / 128.0f;
        values.insert(values.end(), {half, std::nextafter(half, 0.0f), std::nextafter(half, 2.0f), float(k) / 256.0f});
    }
    std::mt19937 random(3);
    for (int k = 0; k < 2000; ++k) values.push_back(float(random() % 100000) / 99999.0f);
    const unsigned saved = _mm_getcsr();
    for (unsigned rounding : {0x0000u, 0x6000u}) {
        _mm_setcsr((saved & ~0x6000u) | rounding);
        std::vector<uint32_t> words(values.size());
        glyph_words_plain(values.data(), words.data(), int(values.size()));
        for (size_t k = 0; k < values.size(); ++k) {
            const float c = values[k];
            const float scaled = c * 128.0f;
            const uint32_t alpha = glyph_test_round(scaled);
            EXPECT_EQ(glyph_word_plain(c), alpha << 24 | 0xFFFFFFu) << c << " rounding " << rounding;
            EXPECT_EQ(words[k], alpha << 24 | 0xFFFFFFu) << c << " rounding " << rounding;
            if (!(c >= 0.0f) || c > 1.0f) continue;
            for (float band : {0.0f, 0.3f, 1.0f}) {
                const float a = (1.0f - c) * band + c;
                const uint32_t g = a > 0.0f ? glyph_test_round(c * 255.0f / a) : 0;
                const uint32_t want = glyph_test_round(a * 128.0f) << 24 | g << 16 | g << 8 | g;
                EXPECT_EQ(glyph_word_outlined(c, band), want) << c << " band " << band;
            }
        }
    }
    _mm_setcsr(saved);
}

// Random cubics, flat and curved, tiny and huge (points past the float range), from outlines
// empty and not: the segments and box are those of the written steps, each point B(i / n)
// worked out one at a time and added as a line adds it.
TEST(GlyphRasterSteps, CubicsGiveThePointsOfTheWrittenSteps) {
    GameFpMode mode;
    std::mt19937 random(8);
    for (int round = 0; round < 4000; ++round) {
        const float size = round % 50 == 0 ? 3e38f : round % 3 == 0 ? 0.001f : 1.0f;
        float p[8];
        for (float& v : p) v = random_in(random, -size, size);
        if (round % 7 == 0) {
            p[2] = p[0];  // the first control point on the start: a point may repeat the start
            p[3] = p[1];
        }
        GlyphOutline ours, model;
        OutlineFlattener f{&ours}, g{&model};
        for (OutlineFlattener* at : {&f, &g}) {
            at->begin(p[0], p[1]);
            if (round % 2) at->line(p[0] + 0.25f, p[1]);
        }
        f.cubic(p[2], p[3], p[4], p[5], p[6], p[7]);
        // The written steps: the larger second difference, n, then each point as a line.
        const float x0 = g.x, y0 = g.y;
        const float ax = x0 - 2 * p[2] + p[4], ay = y0 - 2 * p[3] + p[5], bx = p[2] - 2 * p[4] + p[6], by = p[3] - 2 * p[5] + p[7];
        const float d = std::max(ax * ax + ay * ay, bx * bx + by * by);
        const float steps = std::ceil(std::sqrt(std::sqrt(d) * 6.0f * 256.0f));
        const int n = steps >= 64.0f ? 64 : steps >= 1.0f ? int(steps) : 1;
        for (int i = 1; i <= n; ++i) {
            const float t = float(i) / float(n), u = 1.0f - t;
            const float c0 = u * u * u, c1 = 3 * u * u * t, c2 = 3 * u * t * t, c3 = t * t * t;
            g.line(c0 * x0 + c1 * p[2] + c2 * p[4] + c3 * p[6], c0 * y0 + c1 * p[3] + c2 * p[5] + c3 * p[7]);
        }
        ASSERT_EQ(ours.segments.size(), model.segments.size()) << round;
        EXPECT_EQ(std::memcmp(ours.segments.data(), model.segments.data(), ours.segments.size() * 4), 0) << round;
        EXPECT_EQ(ours.empty, model.empty) << round;
        EXPECT_EQ(ours.damaged, model.damaged) << round;
        // The box as numbers (which of 0 and -0 a tie keeps adds nothing to it).
        for (int k = 0; k < 4; ++k) EXPECT_TRUE(ours.box[k] == model.box[k]) << round << " box " << k;
        EXPECT_TRUE(f.x == g.x && f.y == g.y) << round;
    }
}

namespace {

// The processor's square root, in its current rounding (a library's may not honour it: MinGW's
// takes the x87 unit's, whose rounding is its own).
float processor_sqrt(float v) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(v))); }

// The written step count of a curve whose larger squared second difference is d.
int written_steps(float d) {
    const float steps = std::ceil(processor_sqrt(processor_sqrt(d) * 6.0f * 256.0f));
    return steps >= 64.0f ? 64 : steps >= 1.0f ? int(steps) : 1;
}

// The segments of a curve from (a, 0) with every other point at the origin: its second
// differences are a and 0, so d = a a.
size_t curve_segments(float a) {
    GlyphOutline o;
    OutlineFlattener f{&o};
    f.begin(a, 0.0f);
    f.cubic(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    return o.segments.size() / 4;
}

}  // namespace

// Around every change of the step count (found here by bisecting the written rule over the
// floats) a curve makes as many segments as the rule gives, a few roundings either side, in
// the game threads' rounding and the usual one, and for d of no number, infinity and 0.
TEST(GlyphRasterSteps, CurvesChangeTheirStepCountWhereTheWrittenRuleDoes) {
    const unsigned saved = _mm_getcsr();
    for (unsigned mode : {0x6000u | 0x8040u, 0x0000u}) {
        _mm_setcsr((saved & ~0xE040u) | mode);
        for (int k = 1; k < 64; ++k) {
            // The least a whose count passes k, by the bit patterns of the floats from 0 up (in
            // their order): count(low) <= k < count(high).
            uint32_t low = 0, high = 0x41000000u;  // 8: a count of 64
            while (high - low > 1) {
                const uint32_t mid = low + (high - low) / 2;
                float v;
                std::memcpy(&v, &mid, sizeof v);
                (written_steps(v * v) <= k ? low : high) = mid;
            }
            float a;
            std::memcpy(&a, &high, sizeof a);
            for (int step = 0; step < 3; ++step) a = std::nextafter(a, 0.0f);
            for (int step = 0; step < 6; ++step, a = std::nextafter(a, 8.0f)) {
                ASSERT_EQ(curve_segments(a), size_t(written_steps(a * a))) << "a " << a << " around count " << k << " mode " << mode;
                ASSERT_EQ(curve_segments(-a), size_t(written_steps(a * a))) << "a " << -a << " mode " << mode;
            }
        }
        const float huge = std::numeric_limits<float>::max();
        EXPECT_EQ(curve_segments(huge), 64u) << "d past the float range";
        EXPECT_EQ(curve_segments(0.0f), 0u) << "a curve of one point adds nothing";
        EXPECT_EQ(curve_segments(1e-30f), 1u) << "d below every limit";
    }
    _mm_setcsr(saved);
}

// An outline's segments drawn in one batch, any number of them (not only fours), horizontal ones
// among them, add the cells their segments add one at a time.
TEST(GlyphRasterSteps, ABatchOfAnyCountWithHorizontalSegmentsAddsWhatItsSegmentsAdd) {
    GameFpMode mode;
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round) {
        const int w = 1 + int(random() % 20), h = 1 + int(random() % 20);
        const size_t cells = size_t(w) * size_t(h), count = 1 + random() % 11;
        const float k = round % 2 ? 1.0f : 16.0f, ox = round % 3 ? 0.0f : 0.5f, oy = round % 5 ? 0.0f : -0.25f;
        std::vector<float> segments;
        for (size_t n = 0; n < count; ++n) {
            const float x0 = random_in(random, -0.1f, float(w) + 0.1f) / k, y0 = random_in(random, -1.0f, float(h) + 1.0f) / k;
            const float x1 = x0 + random_in(random, -1.5f, 1.5f) / k;
            const float y1 = random() % 3 == 0 ? y0 : y0 + random_in(random, -1.5f, 1.5f) / k;
            segments.insert(segments.end(), {x0, y0, x1, y1});
        }
        std::vector<float> one_by_one(cells + 2, 0.0f), batch(cells + 2, 0.0f);
        for (size_t n = 0; n < segments.size(); n += 4) {
            glyph_raster_segment(one_by_one.data(), w, h, k * segments[n] + ox, k * segments[n + 1] + oy,
                                 k * segments[n + 2] + ox, k * segments[n + 3] + oy);
        }
        glyph_raster_segments(batch.data(), w, h, segments.data(), count, k, ox, oy);
        for (size_t c = 0; c < cells + 2; ++c) ASSERT_TRUE(one_by_one[c] == batch[c]) << "round " << round << " cell " << c;
    }
}
