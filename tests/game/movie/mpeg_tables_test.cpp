// The code tables against the standard's lists, and the inverse DCT against the IEEE 1180
// accuracy test (its random blocks, double-precision reference transforms and limits).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "engine/movie/mpeg/mpeg_tables.h"

namespace {

// Checks the decoder's lookup tables and the inverse DCT. The table test reads entries by index,
// where the index is the next bits of a stream. The accuracy test sends random blocks through
// ieeeForward, rounds the coefficients, and compares idct_8x8 with ieeeInverse on the same
// numbers; it has to fill ieeeCos before either transform runs and set ieeeSeed before the first
// ieeeRandom. The last test holds idct_8x8 to the exact output of idct_8x8_scalar.
TEST(MpegTables, ScansMatricesAndTablesAsTheStandardLists) {
    const mpeg_tables& t = mpeg2_tables();
    EXPECT_STREQ(t.first_conflict, "");
    const uint8_t zigzagStart[8] = {0, 1, 8, 16, 9, 2, 3, 10}, alternateStart[8] = {0, 8, 16, 24, 1, 9, 2, 10};
    EXPECT_EQ(std::memcmp(t.scan[0], zigzagStart, 8), 0);
    EXPECT_EQ(std::memcmp(t.scan[1], alternateStart, 8), 0);
    for (int s = 0; s < 2; ++s) {
        int seen[64] = {};
        for (int i = 0; i < 64; ++i) ++seen[t.scan[s][i]];
        for (int i = 0; i < 64; ++i) EXPECT_EQ(seen[i], 1) << "scan " << s << " index " << i;
    }
    EXPECT_EQ(t.default_intra[0], 8);
    EXPECT_EQ(t.default_intra[7], 34);
    EXPECT_EQ(t.default_intra[63], 83);
    EXPECT_EQ(t.non_linear_scale[8], 8);
    EXPECT_EQ(t.non_linear_scale[9], 10);
    EXPECT_EQ(t.non_linear_scale[31], 112);
    // Eleven 1 bits: the code '1', increment 1 of length 1.
    EXPECT_EQ(t.mba[2047].value, 1);
    EXPECT_EQ(t.mba[2047].length, 1);
    // Escape and stuffing take all eleven bits of the window, so each has a single entry; shorter
    // codes repeat over the bits that follow them.
    EXPECT_EQ(t.mba[0b00000001000].value, mpeg_mba_escape);
    EXPECT_EQ(t.mba[0b00000001111].value, mpeg_mba_stuffing);
    EXPECT_EQ(t.mba[0].length, 0);  // no code
    // Each prefix-free list fills its table but for the codes the standard leaves out.
    const auto filled = [](const mpeg_vlc* table, int n) {
        int count = 0;
        for (int i = 0; i < n; ++i) count += table[i].length ? 1 : 0;
        return count;
    };
    EXPECT_EQ(filled(t.cbp, 512), 512 - 1);          // 000000000 is no code
    EXPECT_EQ(filled(t.dc_lum, 512), 512);
    EXPECT_EQ(filled(t.dc_chrom, 1024), 1024);
    EXPECT_EQ(filled(t.motion_code, 1024), 1024 - 12);  // below 0000 0011 00 no code
    // Coefficients: the window 0100 s.. is run 0 level 2 in table zero, 010 s is run 1 level 1 in
    // table one; a long code (0000 0000 0001 1111 s: run 27) in both.
    const mpeg_dct_vlc& a = mpeg_dct_lookup(t, 0, 0x40000000u);
    EXPECT_EQ(a.run, 0);
    EXPECT_EQ(a.level, 2);
    // The length leaves out the sign bit: 0100 s counts 4, and the long code below counts 16.
    EXPECT_EQ(a.length, 4);
    const mpeg_dct_vlc& b = mpeg_dct_lookup(t, 1, 0x40000000u);
    EXPECT_EQ(b.run, 1);
    EXPECT_EQ(b.level, 1);
    for (int table = 0; table < 2; ++table) {
        // The window is left-aligned in 32 bits: 0x001F0000 starts with 0000 0000 0001 1111, and
        // 0x04000000 below with 000001, the escape.
        const mpeg_dct_vlc& l = mpeg_dct_lookup(t, table, 0x001F0000u);
        EXPECT_EQ(l.run, 27);
        EXPECT_EQ(l.level, 1);
        EXPECT_EQ(l.length, 16);
        EXPECT_EQ(mpeg_dct_lookup(t, table, 0x04000000u).run, mpeg_run_escape);
    }
    // End of block is 10 in table zero and 0110 in table one.
    EXPECT_EQ(mpeg_dct_lookup(t, 0, 0x80000000u).run, mpeg_run_end);
    EXPECT_EQ(mpeg_dct_lookup(t, 1, 0x60000000u).run, mpeg_run_end);
}

TEST(Idct, DcOnlyBlocksRoundHalvesUp) {
    // A lone DC gives dc / 8 in all 64 samples, halves rounded towards plus infinity: 4 / 8
    // becomes 1, -4 / 8 becomes 0 and -12 / 8 becomes -1. 2047 gives 256, so the transform does
    // not clamp to 255.
    const struct {
        int16_t dc, sample;
    } cases[] = {{8, 1}, {-12, -1}, {0, 0}, {4, 1}, {-4, 0}, {2047, 256}, {-2048, -256}};
    for (const auto& c : cases) {
        int16_t in[64] = {}, out[64];
        in[0] = c.dc;
        idct_8x8(in, out);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], c.sample) << "dc " << c.dc << " sample " << i;
    }
}

// The IEEE 1180-1990 test.
uint32_t ieeeSeed;
// Returns a value from -low to high; low is given as a positive number. The mask keeps i below
// 0x7fffffff, so x stays under low + high + 1 and the cut to long gives at most low + high: 256
// and 255 yield -256 to 255.
long ieeeRandom(long low, long high) {
    ieeeSeed = ieeeSeed * 1103515245u + 12345u;
    const long i = long(ieeeSeed & 0x7ffffffeu);
    double x = double(i) / double(0x7fffffff);
    x *= double(low + high + 1);
    return long(x) - low;
}

double ieeeCos[8][8];  // [k][n] = c(k) / 2 cos((2n + 1) k pi / 16)

void ieeeForward(const double in[64], double out[64]) {
    double tmp[64];
    for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k) {
            double s = 0;
            for (int n = 0; n < 8; ++n) s += ieeeCos[k][n] * in[r * 8 + n];
            tmp[r * 8 + k] = s;
        }
    for (int c = 0; c < 8; ++c)
        for (int k = 0; k < 8; ++k) {
            double s = 0;
            for (int n = 0; n < 8; ++n) s += ieeeCos[k][n] * tmp[n * 8 + c];
            out[k * 8 + c] = s;
        }
}

// The basis is orthonormal, so the inverse uses the same table summed over k instead of n.
void ieeeInverse(const double in[64], double out[64]) {
    double tmp[64];
    for (int r = 0; r < 8; ++r)
        for (int n = 0; n < 8; ++n) {
            double s = 0;
            for (int k = 0; k < 8; ++k) s += ieeeCos[k][n] * in[r * 8 + k];
            tmp[r * 8 + n] = s;
        }
    for (int c = 0; c < 8; ++c)
        for (int n = 0; n < 8; ++n) {
            double s = 0;
            for (int k = 0; k < 8; ++k) s += ieeeCos[k][n] * tmp[k * 8 + c];
            out[n * 8 + c] = s;
        }
}

// Rounds halves up, -1.5 to -1, as the DC test expects of idct_8x8, then clamps.
long clampLong(double v, long low, long high) {
    const long r = long(std::floor(v + 0.5));
    return r < low ? low : r > high ? high : r;
}

TEST(Idct, MeetsTheIeee1180Accuracy) {
    for (int k = 0; k < 8; ++k)
        for (int n = 0; n < 8; ++n)
            ieeeCos[k][n] = (k == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * n + 1) * k * 3.14159265358979323846 / 16);
    const struct {
        long low, high;
    } ranges[] = {{256, 255}, {5, 5}, {300, 300}};
    for (const auto& range : ranges) {
        for (int sign = 1; sign >= -1; sign -= 2) {
            SCOPED_TRACE(testing::Message() << "range " << range.low << " sign " << sign);
            // Restarted for each run, so the second sign gets the first one's blocks negated.
            ieeeSeed = 1;
            double errorSum[64] = {}, squareSum[64] = {};
            long peak = 0;
            const int blocks = 10000;
            for (int b = 0; b < blocks; ++b) {
                double pixels[64], coefficients[64], reference[64];
                for (int i = 0; i < 64; ++i) pixels[i] = double(ieeeRandom(range.low, range.high) * sign);
                ieeeForward(pixels, coefficients);
                int16_t quantised[64], tested[64];
                double rounded[64];
                for (int i = 0; i < 64; ++i) {
                    quantised[i] = int16_t(clampLong(coefficients[i], -2048, 2047));
                    rounded[i] = quantised[i];
                }
                // The reference starts from the same rounded coefficients as idct_8x8, so the
                // rounding done above is not counted as its error.
                ieeeInverse(rounded, reference);
                idct_8x8(quantised, tested);
                for (int i = 0; i < 64; ++i) {
                    const long want = clampLong(reference[i], -256, 255);
                    // idct_8x8 can return 256, as for a DC of 2047, so both sides are held to the
                    // same range before comparing.
                    const long got = tested[i] < -256 ? -256 : tested[i] > 255 ? 255 : tested[i];
                    const long e = got - want;
                    peak = std::max(peak, std::labs(e));
                    errorSum[i] += double(e);
                    squareSum[i] += double(e * e);
                }
            }
            double overallError = 0, overallSquare = 0, worstMean = 0, worstSquare = 0;
            for (int i = 0; i < 64; ++i) {
                overallError += errorSum[i];
                overallSquare += squareSum[i];
                worstMean = std::max(worstMean, std::fabs(errorSum[i]) / blocks);
                worstSquare = std::max(worstSquare, squareSum[i] / blocks);
            }
            // Limits in order: peak error, the worst single position's mean square, the mean
            // square over all samples, the worst position's mean error and the mean error over all
            // samples.
            EXPECT_LE(peak, 1);
            EXPECT_LE(worstSquare, 0.06);
            EXPECT_LE(overallSquare / (64.0 * blocks), 0.02);
            EXPECT_LE(worstMean, 0.015);
            EXPECT_LE(std::fabs(overallError) / (64.0 * blocks), 0.0015);
        }
    }
    // All-zero input gives all-zero output.
    int16_t zero[64] = {}, out[64];
    idct_8x8(zero, out);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], 0);
}

TEST(Idct, VectorFormGivesTheScalarFormsSamples) {
    std::mt19937 random(8);
    for (int n = 0; n < 4000; ++n) {
        int16_t in[64] = {}, fast[64], slow[64];
        const int count = 1 + int(random() % 64);
        // Mostly small coefficients, now and then the extremes (saturated outputs).
        for (int i = 0; i < count; ++i)
            in[random() % 64] = int16_t(n % 7 == 0 ? int(random() % 65536) - 32768 : int(random() % 4096) - 2048);
        idct_8x8(in, fast);
        idct_8x8_scalar(in, slow);
        // Bit for bit: an error of 1, allowed against the reference above, is not allowed here.
        ASSERT_EQ(0, std::memcmp(fast, slow, sizeof fast)) << "block " << n;
    }
}

}  // namespace
