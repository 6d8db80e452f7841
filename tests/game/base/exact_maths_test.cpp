// The exact maths: the true value's bits in the game threads' rounding, within a unit in the last
// place of the library's double-precision functions over the ranges the race uses, and the
// special values as the C library gives them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/numbers/exact_math.h"
#include "game_rounding.h"

namespace exact_maths_test {

uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

float fromBits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// The exact function of that name at x (and y, for the two-argument ones).
float exact(const std::string& f, float x, float y) {
    if (f == "sin") return exactSin(x);
    if (f == "cos") return exactCos(x);
    if (f == "tan") return exactTan(x);
    if (f == "atan") return exactAtan(x);
    if (f == "atan2") return exactAtan2(x, y);
    if (f == "asin") return exactAsin(x);
    if (f == "hypot") return exactHypot(x, y);
    ADD_FAILURE() << "no function " << f;
    return 0.0f;
}

// The true values worked out with 200-bit arithmetic (mpmath) and rounded toward zero, as game
// threads round; cases whose true value lies within a millionth of a unit of a float boundary
// are left out (there the double-precision working may fall on either side).
TEST(ExactMaths, TheTrueValueRoundedTowardZeroInTheGameThreadsMode) {
    struct Case {
        const char* function;
        float x, y;
        uint32_t bits;
    } const cases[] = {
        {"sin", 0.5f, 0, 0x3EF57743},        {"cos", 0.5f, 0, 0x3F60A940},
        {"sin", 1.0f, 0, 0x3F576AA4},        {"cos", 1.0f, 0, 0x3F0A5140},
        {"sin", -2.5f, 0, 0xBF193578},       {"cos", -2.5f, 0, 0xBF4D17BF},
        {"sin", 3.1415927f, 0, 0xB3BBBD2E},  {"sin", 10.0f, 0, 0xBF0B44F7},
        {"cos", 10.0f, 0, 0xBF56CD64},       {"sin", -100.0f, 0, 0x3F01A12D},
        {"cos", -100.0f, 0, 0x3F5CC0ED},     {"sin", 1e-3f, 0, 0x3A83126D},
        {"cos", 1e-3f, 0, 0x3F7FFFF7},       {"sin", 0.7853982f, 0, 0x3F3504F3},
        {"cos", 0.7853982f, 0, 0x3F3504F2},  {"cos", 1.5707964f, 0, 0xB33BBD2E},
        {"sin", 25.0f, 0, 0xBE078737},       {"cos", 25.0f, 0, 0x3F7DBF77},
        {"sin", 1000.5f, 0, 0x3F7ECA46},     {"cos", 1000.5f, 0, 0x3DC6DFFB},
        {"sin", 12345.678f, 0, 0xBF344B08},  {"cos", 12345.678f, 0, 0x3F35BE1F},
        {"tan", 0.5f, 0, 0x3F0BDA7A},        {"tan", -1.0f, 0, 0xBFC75922},
        {"tan", 1.5f, 0, 0x41619F6A},        {"tan", 1.5707964f, 0, 0xCBAE8A4A},
        {"tan", 10.0f, 0, 0x3F25FAF9},       {"tan", 1e-3f, 0, 0x3A831271},
        {"atan", 0.25f, 0, 0x3E7ADBAF},      {"atan", -0.75f, 0, 0xBF24BC7D},
        {"atan", 1.0f, 0, 0x3F490FDA},       {"atan", 3.0f, 0, 0x3F9FE0BB},
        {"atan", -40.0f, 0, 0xBFC5DCD3},     {"atan", 1e-5f, 0, 0x3727C5AB},
        {"atan", 1e6f, 0, 0x3FC90FD2},       {"atan2", 1.0f, 2.0f, 0x3EED6338},
        {"atan2", -3.0f, 1.0f, 0xBF9FE0BB},  {"atan2", 2.0f, -5.0f, 0x4030B5A3},
        {"atan2", -0.5f, -0.25f, 0xC0023454}, {"atan2", 1e-3f, 1e3f, 0x358637BD},
        {"atan2", 7.0f, 1e-3f, 0x3FC90B2C},  {"atan2", -1.0f, -1.0f, 0xC016CBE3},
        {"asin", 0.5f, 0, 0x3F060A91},       {"asin", -0.9f, 0, 0xBF8F549B},
        {"asin", 0.999f, 0, 0x3FC3564F},     {"asin", 1e-4f, 0, 0x38D1B717},
        {"asin", -0.3f, 0, 0xBE9C00AD},      {"hypot", 1.0f, 1.0f, 0x3FB504F3},
        {"hypot", 0.1f, 0.2f, 0x3E64F92E},   {"hypot", -3.0f, 4.0f, 0x40A00000},
        {"hypot", 1e20f, 1e20f, 0x60F553B3}, {"hypot", 2.5e-3f, -7e-4f, 0x3B2A242F},
    };
    std::vector<float> results;
    {
        GameThreadRounding mode;
        for (const Case& c : cases) results.push_back(exact(c.function, c.x, c.y));
    }
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(bitsOf(results[i]), cases[i].bits) << cases[i].function << "(" << cases[i].x << ", " << cases[i].y << ")";
    }
}

// Over the angles and ratios the cars, their drivers and the course meet (and far beyond), each
// result lies within a unit in the last place of the library's double-precision value, in the
// game threads' rounding and in the default one.
TEST(ExactMaths, WithinAUnitInTheLastPlaceOfTheDoublePrecisionValue) {
    struct Sample {
        const char* function;
        float x, y;
        double want;
    };
    std::vector<Sample> samples;
    auto add = [&](float x, float y) {
        const double dx = x, dy = y;
        samples.push_back({"sin", x, y, std::sin(dx)});
        samples.push_back({"cos", x, y, std::cos(dx)});
        samples.push_back({"tan", x, y, std::tan(dx)});
        samples.push_back({"atan", x, y, std::atan(dx)});
        samples.push_back({"atan2", y, x, std::atan2(dy, dx)});
        samples.push_back({"hypot", x, y, std::sqrt(dx * dx + dy * dy)});
        const float s = x / 40.0f;
        if (std::fabs(s) <= 1.0f) samples.push_back({"asin", s, 0, std::asin(double(s))});
    };
    for (float x = -40.0f; x <= 40.0f; x += 0.00731f) add(x, 17.0f - 1.7f * x);
    for (float x = 1e-30f; x < 1e9f; x *= 1.093f) add(x, -x * 0.37f), add(-x, x * 4.1f);
    const float ends[] = {0.99999994f, -0.99999994f, 0.9999f, 1.5707963f, 1.5707964f, 3.1415925f, 3.1415927f,
                          4.712389f,   6.2831855f,   -6.2831855f};
    for (float x : ends) {
        add(x, x);
        samples.push_back({"asin", x / 6.2831855f, 0, std::asin(double(x / 6.2831855f))});
    }
    samples.push_back({"asin", 0.99999994f, 0, std::asin(double(0.99999994f))});
    for (const bool gameMode : {true, false}) {
        std::vector<float> got;
        {
            GameThreadRounding* mode = gameMode ? new GameThreadRounding : nullptr;
            for (const Sample& c : samples) got.push_back(exact(c.function, c.x, c.y));
            delete mode;
        }
        int wrong = 0;
        for (size_t i = 0; i < samples.size() && wrong < 10; ++i) {
            const Sample& c = samples[i];
            // Beyond 2^28 an angle's float spacing is above 16: its sine is as good as noise, and
            // only the same in every build.
            const std::string f = c.function;
            if ((f == "sin" || f == "cos" || f == "tan") && std::fabs(c.x) >= 268435456.0f) continue;
            const double want = c.want;
            const double unit = want == 0.0 ? 0x1p-149 : std::ldexp(1.0, std::ilogb(want) - 23);
            if (!(std::fabs(double(got[i]) - want) <= unit * 1.000001)) {
                ++wrong;
                ADD_FAILURE() << c.function << "(" << c.x << ", " << c.y << ") = " << got[i] << " (0x" << std::hex
                              << bitsOf(got[i]) << std::dec << "), the true value " << want
                              << (gameMode ? " in the game threads' rounding" : " in the default rounding");
            }
        }
    }
}

// Zeros keep their signs; infinities and non-numbers give what the C library gives.
TEST(ExactMaths, SpecialValuesAsTheCLibraryGivesThem) {
    const float inf = INFINITY, nan = NAN;
    const float halfPi = fromBits(0x3FC90FDB), pi = fromBits(0x40490FDB), quarterPi = fromBits(0x3F490FDB);
    const float threeQuarterPi = fromBits(0x4016CBE4);
    struct Case {
        const char* what;
        float got, want;
    } const cases[] = {
        {"sin(+0)", exactSin(0.0f), 0.0f},
        {"sin(-0)", exactSin(-0.0f), -0.0f},
        {"cos(-0)", exactCos(-0.0f), 1.0f},
        {"tan(-0)", exactTan(-0.0f), -0.0f},
        {"atan(-0)", exactAtan(-0.0f), -0.0f},
        {"atan(+inf)", exactAtan(inf), halfPi},
        {"atan(-inf)", exactAtan(-inf), -halfPi},
        {"asin(-0)", exactAsin(-0.0f), -0.0f},
        {"asin(1)", exactAsin(1.0f), halfPi},
        {"asin(-1)", exactAsin(-1.0f), -halfPi},
        {"atan2(+0, +0)", exactAtan2(0.0f, 0.0f), 0.0f},
        {"atan2(-0, +0)", exactAtan2(-0.0f, 0.0f), -0.0f},
        {"atan2(+0, -0)", exactAtan2(0.0f, -0.0f), pi},
        {"atan2(-0, -3)", exactAtan2(-0.0f, -3.0f), -pi},
        {"atan2(2, 0)", exactAtan2(2.0f, 0.0f), halfPi},
        {"atan2(-2, -0)", exactAtan2(-2.0f, -0.0f), -halfPi},
        {"atan2(1, +inf)", exactAtan2(1.0f, inf), 0.0f},
        {"atan2(-1, +inf)", exactAtan2(-1.0f, inf), -0.0f},
        {"atan2(1, -inf)", exactAtan2(1.0f, -inf), pi},
        {"atan2(+inf, 5)", exactAtan2(inf, 5.0f), halfPi},
        {"atan2(+inf, +inf)", exactAtan2(inf, inf), quarterPi},
        {"atan2(-inf, -inf)", exactAtan2(-inf, -inf), -threeQuarterPi},
        {"hypot(inf, nan)", exactHypot(inf, nan), inf},
        {"hypot(-0, 0)", exactHypot(-0.0f, 0.0f), 0.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(bitsOf(c.got), bitsOf(c.want)) << c.what << " = " << c.got;
    const float nans[] = {exactSin(inf), exactCos(-inf), exactTan(nan), exactSin(nan), exactAtan(nan), exactAsin(1.5f),
                          exactAsin(-1.0000001f), exactAtan2(nan, 1.0f), exactAtan2(1.0f, nan), exactHypot(nan, 2.0f)};
    for (float v : nans) EXPECT_TRUE(std::isnan(v)) << v;
}

}  // namespace exact_maths_test
