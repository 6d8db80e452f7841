/*
 * Checks the random generators, the text hash and the fast maths against values worked out here,
 * the C library and a table of bit patterns. The race generator keeps one shared state, so its
 * tests seed it with setState before they read from it. The fast maths is held to tolerances in
 * the ordinary floating-point mode, and to exact bits while a GameThreadRounding object is alive.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "base/numbers/fast_math.h"
#include "base/numbers/race_random.h"
#include "base/numbers/random.h"
#include "game_rounding.h"

namespace {
// Copies the bytes instead of comparing floats, so 0.0f and -0.0f count as different although they
// compare equal.
uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}
}  // namespace

TEST(Random, GeneratorSequence) {
    omkstd::Random r(0x87654321u);
    // The step wraps at 32 bits: 0x87654321 x 17 + 17 leaves the state 0xFDB97542, and that xor
    // its swapped halves, 0x7542FDB9, gives the output.
    EXPECT_EQ(r.next(), 0x88FB88FBu);
    EXPECT_EQ(r.state(), 0xFDB97542u);
    omkstd::Random again(0x87654321u);
    again.next();
    float f = again.nextFloat();
    uint32_t expected = r.next();
    // Both generators stood at the same state, so the float and the integer come from the same
    // draw. Adding 1 is exact and leaves the 23 fraction bits unchanged under the exponent of 1.0.
    EXPECT_EQ(bitsOf(f + 1.0f), (expected & 0x7FFFFFu) | 0x3F800000u);
    for (int i = 0; i < 1000; ++i) {
        float v = r.nextFloat();
        ASSERT_GE(v, 0.0f);
        ASSERT_LT(v, 1.0f);
        float x = r.range(-2.0f, 3.0f);
        ASSERT_GE(x, -2.0f);
        ASSERT_LT(x, 3.0f);
    }
    EXPECT_TRUE(r.chance(1.0f));
    EXPECT_FALSE(r.chance(0.0f));
}

// The race's sequence: draw(n) skips n - 1 draws (none for n of 1 or less), then gives the next
// in [0, 1); a model of the generator: state x 17 + 17, the state xor its halves swapped, its low
// 23 bits as a fraction.
TEST(Random, RaceSequenceDrawSkipsAllButTheLast) {
    const auto model = [](uint32_t state, int draws) {
        uint32_t out = 0;
        for (int i = 0; i < draws; ++i) {
            state = state * 17u + 17u;
            out = state ^ ((state << 16) | (state >> 16));
        }
        // 23 bits fit a float exactly and 8388608 is a power of two, so nothing is rounded and
        // EXPECT_EQ can compare the results.
        return float(out & 0x7FFFFFu) / 8388608.0f;
    };
    const struct {
        int n, draws;
    } cases[] = {{1, 1}, {0, 1}, {-3, 1}, {2, 2}, {5, 5}};
    for (const auto& c : cases) {
        RaceRandom::setState(0xBEEF01u);
        EXPECT_EQ(RaceRandom::draw(c.n), model(0xBEEF01u, c.draws)) << "draw(" << c.n << ")";
    }
    RaceRandom::setState(77);
    RaceRandom::skip(3);
    RaceRandom::skip(-2);
    EXPECT_EQ(RaceRandom::draw(1), model(77, 4));
    RaceRandom::setState(77);
    RaceRandom::skip(3);
    // Three steps multiplied out: 77 becomes 383520. The negative skip above must not move the
    // state, or the draw would not be the fourth.
    EXPECT_EQ(RaceRandom::state(), 77u * 17u * 17u * 17u + 17u * 17u * 17u + 17u * 17u + 17u);
}

// A stir moves the sequence on by 1 to 12 draws, whatever the clock and the global generator say.
TEST(Random, AStirSkipsOneToTwelveDraws) {
    for (int round = 0; round < 200; ++round) {
        const uint32_t from = 0x1234567u + uint32_t(round) * 7919u;
        RaceRandom::setState(from);
        RaceRandom::stir();
        const uint32_t after = RaceRandom::state();
        int skipped = 0;
        uint32_t s = from;
        // Replays the steps from the old state until one matches. No state recurs within 12 steps,
        // so a skipped of 0 means the stir moved by none or by more than 12.
        for (int n = 1; n <= 12 && !skipped; ++n) {
            s = s * 17u + 17u;
            if (s == after) skipped = n;
        }
        ASSERT_NE(skipped, 0) << "round " << round;
    }
}

TEST(Random, GlobalIntegersAreMultiplesOf256) {
    for (int i = 0; i < 1000; ++i) {
        int32_t v = omkstd::randomInt();
        ASSERT_GE(v, 0);
        ASSERT_EQ(v % 256, 0);
        float f = random_global_float();
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 1.0f);
    }
}

TEST(ElfHash, TextAndBytes) {
    // The hash shifts by 4 before adding a character: 0x61, then 0x610 + 0x62 = 0x672, then 0x6720
    // + 0x63 = 0x6783.
    EXPECT_EQ(omkstd::elfHash("abc"), 0x6783u);
    EXPECT_EQ(omkstd::elfHash("abc", 3), 0x6783u);
    EXPECT_EQ(omkstd::elfHash(""), 0u);
    // Long texts fold the top nibble back in and keep it clear.
    uint32_t h = omkstd::elfHash("a rather long text for the hash to fold");
    EXPECT_EQ(h & 0xF0000000u, 0u);
    EXPECT_EQ(omkstd::elfHash("a rather long text for the hash to fold", 39), h);
}

TEST(FastMaths, StatedValues) {
    EXPECT_NEAR(fastAtan2(1.0f, -1.0f), 2.3561945f, 2e-6f);
    EXPECT_EQ(fastAtan2(0.0f, 0.0f), 0.0f);
    // With 1 as the first argument a negative value is brought up into the positive range, and -4
    // by 2, an exact multiple, gives the divisor 2 and not 0. With 0 the remainder keeps the sign:
    // -5 by 3 gives -2.
    EXPECT_EQ(floatModulo(1, -4.0f, 2.0f), 2.0f);
    EXPECT_EQ(floatModulo(0, -5.0f, 3.0f), -2.0f);
    EXPECT_EQ(floatModulo(1, 5.0f, 3.0f), 2.0f);
    EXPECT_EQ(fastSin(0.0f), 0.0f);
    EXPECT_NEAR(fastCos(0.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(fastLog(2.0f), 0.6931472f, 2e-6f);
    EXPECT_EQ(fastLog(1.0f), 0.0f);
    EXPECT_NEAR(fastExp(1.0f), 2.7182817f, 4e-6f);
    EXPECT_NEAR(fastExp(-1.0f), 0.36787945f, 1e-6f);
    EXPECT_NEAR(fastPow(2.0f, 10.0f), 1024.0f, 0.01f);
    EXPECT_NEAR(fast_atan(1.0f), 0.7853982f, 1e-6f);
    EXPECT_NEAR(fastTan(0.5f), std::tan(0.5f), 1e-6f);
}

TEST(FastMaths, CloseToTheLibraryOverTheirRange) {
    for (float x = -20.0f; x <= 20.0f; x += 0.0137f) {
        ASSERT_NEAR(fastSin(x), std::sin(x), 2e-5f) << x;
        ASSERT_NEAR(fastCos(x), std::cos(x), 2e-5f) << x;
        float s, c;
        fastSinCos(x, &s, &c);
        ASSERT_NEAR(s, std::sin(x), 2e-5f) << x;
        ASSERT_NEAR(c, std::cos(x), 2e-5f) << x;
        ASSERT_NEAR(fast_atan(x), std::atan(x), 2e-5f) << x;
        float y = std::sin(x * 3.1f) * 4.0f;
        ASSERT_NEAR(fastAtan2(y, x), std::atan2(y, x), 4e-5f) << y << " " << x;
        // Near its poles the tangent magnifies a tiny error in x, so those points are left out and
        // the tolerance grows with the result.
        if (std::fabs(std::cos(x)) > 0.05f) {
            ASSERT_NEAR(fastTan(x), std::tan(x), 2e-4f * (1 + std::fabs(std::tan(x)))) << x;
        }
    }
    for (float x = -80.0f; x <= 80.0f; x += 0.173f) {
        float e = std::exp(x);
        // The results run from about 1e-35 to 5e34, so only a relative tolerance means anything at
        // both ends.
        ASSERT_NEAR(fastExp(x), e, e * 5e-6f) << x;
    }
    for (float x = 1e-6f; x < 1e6f; x *= 1.37f) ASSERT_NEAR(fastLog(x), std::log(x), 3e-6f * (1 + std::fabs(std::log(x)))) << x;
}

// Results pinned to the bit, as game threads compute them (toward zero, denormals flushed),
// against an exact model of the formulas (make_maths_golden.py), so that every build (32-bit
// and 64-bit, SSE) computes what the game's camera paths and physics expect.
TEST(FastMaths, BitExactResultsInTheGameThreadsMode) {
    struct Case {
        const char* function;
        float x;
        float y;
        uint32_t bits;
    } cases[] = {
#include "maths_golden.inc"
    };
    auto evaluate = [](const Case& c) {
        std::string f = c.function;
        if (f == "fastSin") return fastSin(c.x);
        if (f == "fastCos") return fastCos(c.x);
        if (f == "fastTan") return fastTan(c.x);
        if (f == "fast_atan") return fast_atan(c.x);
        if (f == "fastExp") return fastExp(c.x);
        if (f == "fastAtan2") return fastAtan2(c.x, c.y);
        if (f == "fastLog") return fastLog(c.x);
        if (f == "fastPow") return fastPow(c.x, c.y);
        // A name in the table that has no branch here fails the test instead of passing unnoticed.
        ADD_FAILURE() << "no function " << f;
        return 0.0f;
    };
    float results[sizeof cases / sizeof cases[0]];
    {
        // The mode object lives only in this block: the results are stored first, and the
        // comparisons and messages run after it is gone.
        GameThreadRounding mode;
        for (size_t i = 0; i < std::size(cases); ++i) results[i] = evaluate(cases[i]);
    }
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(bitsOf(results[i]), cases[i].bits) << cases[i].function << "(" << cases[i].x << ", " << cases[i].y << ")";
}
