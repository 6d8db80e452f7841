#include <algorithm>
#include <cmath>
#include <random>
#include <thread>

#include "engine/sound/native/spu2_fixture.h"
#include "engine/sound/spu2_voice.h"

using namespace spu2;

namespace {

// One voice's steady output for a constant sample c at pitch 0x1000 and full envelope: row 0 of
// the interpolation over four equal samples, scaled by level 0x7FFF.
int32_t steady_output(int32_t c) {
    const int16_t* w = interpolation_table()[0];
    int32_t sum = 0;
    for (int k = 0; k < 4; ++k) sum += (c * w[k]) >> 15;
    return int32_t((int64_t(sum) * 0x7FFF) >> 15);
}

int32_t mul15(int64_t a, int64_t b) {
    return int32_t((a * b) >> 15);
}

}  // namespace

class Spu2MixTest : public Spu2Test {
protected:
    // A looping constant sample at 0x1000: shift 0, so nibble n decodes to n x 4096.
    void constant_sample(int nibble) {
        auto b = block(0, 0, 4 | 3, nibble);
        upload(0x1000, b.data(), 16);
    }

    void start(int c, int v, uint16_t volume) {
        key_on(c, v, 0x1000);
        write_voice(c, v, 0, volume);
        write_voice(c, v, 1, volume);
        hold_full(c, v);
    }

    std::vector<int32_t> frames(int n) {
        std::vector<int32_t> out(2 * size_t(n));
        std::lock_guard lock(get_state().lock);
        for (int i = 0; i < n; ++i) mix_frame(*regs, &out[2 * i], &out[2 * i + 1]);
        return out;
    }
};

TEST_F(Spu2MixTest, VolumesAndRoutingOfOneVoice) {
    constant_sample(2);
    const int32_t out = steady_output(8192);
    const int32_t half = mul15(out, 0x4000);
    struct Case {
        const char* what;
        int core;
        uint16_t mmix1;
        uint32_t vmixl, vmixr;
        int32_t left, right;
    } cases[] = {
        {"core 1 dry both", 1, 0xFCC, 1, 1, mul15(half, 0x7FFE), mul15(half, 0x7FFE)},
        {"core 1 dry left only by MMIX", 1, 0x800, 1, 1, mul15(half, 0x7FFE), 0},
        {"core 1 dry right only by VMIX", 1, 0xFCC, 0, 1, 0, mul15(half, 0x7FFE)},
        {"core 0 through core 1's input", 0, 0xFCC, 1, 1, mul15(mul15(mul15(half, 0x7FFE), 0x7FFF), 0x7FFE),
         mul15(mul15(mul15(half, 0x7FFE), 0x7FFF), 0x7FFE)},
        {"core 0 without core 1's input bits", 0, 0xFC0, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        reset();
        constant_sample(2);
        start(c.core, 0, 0x2000);
        write_core(1, 0, c.mmix1);
        write_core_mask(c.core, 5, c.vmixl, 0, 1, 0);
        write_core_mask(c.core, 7, c.vmixr, 0, 1, 0);
        auto f = frames(6);
        EXPECT_EQ(f[10], c.left) << c.what;
        EXPECT_EQ(f[11], c.right) << c.what;
    }
    // Core 1's input volume 0 silences core 0.
    reset();
    constant_sample(2);
    start(0, 0, 0x2000);
    write_core(1, 5, 0);
    write_core(1, 6, 0);
    auto f = frames(6);
    EXPECT_EQ(f[10], 0);
    EXPECT_EQ(f[11], 0);
}

TEST_F(Spu2MixTest, InvertedVolumeInvertsThePhase) {
    constant_sample(2);
    start(1, 0, 0x4000);  // -0x8000
    auto f = frames(6);
    EXPECT_EQ(f[10], mul15(mul15(steady_output(8192), -0x8000), 0x7FFE));
    EXPECT_LT(f[10], 0);
}

TEST_F(Spu2MixTest, WetSumsFeedTheReverbInput) {
    constant_sample(2);
    start(1, 3, 0x2000);
    write_core_mask(1, 6, 1 << 3, 0, 1 << 3, 0);   // VMIXEL
    write_core(1, 0, 0x200);                         // wet left only
    frames(6);
    const reverb_state& rv = core(1).reverb;
    int last = (rv.ring_pos + 63) & 63;
    EXPECT_EQ(rv.in_left[last], mul15(steady_output(8192), 0x4000));
    EXPECT_EQ(rv.in_left[last + 64], rv.in_left[last]);
    EXPECT_EQ(rv.in_right[last], 0);
}

TEST_F(Spu2MixTest, ClampingOffLetsSumsPassFullScale) {
    constant_sample(-8);
    for (bool clamping_off : {false, true}) {
        reset();
        constant_sample(-8);
        start(1, 0, 0x3FFF);
        start(1, 1, 0x3FFF);
        regs->clamping_off = clamping_off;
        float out[12];
        {
            std::lock_guard lock(get_state().lock);
            mix(out, 6);
        }
        int32_t one = mul15(steady_output(-32768), 0x7FFE);
        int32_t expected = mul15(clamping_off ? 2 * one : -32768, 0x7FFE);
        EXPECT_EQ(out[10], float(expected) / 32768.0f) << clamping_off;
        EXPECT_NEAR(out[10], clamping_off ? -2.0 : -1.0, 0.01);
        int16_t s16[12];
        {
            std::lock_guard lock(get_state().lock);
            mix_s16(s16, 6);
        }
        EXPECT_EQ(s16[10], clamping_off ? -32768 : expected);
    }
    regs->clamping_off = 0;
}

TEST_F(Spu2MixTest, ReverbReadsItsWorkAreaWithWritesOff) {
    // A stand-in preset whose output is the work area's value at the second all-pass tap.
    reverb_state& rv = core(1).reverb;
    set_reverb(1, 1, 0x7FFF, 0x7FFF);
    rv.comb1 = rv.comb2 = rv.comb3 = rv.comb4 = rv.apf_coef1 = rv.apf_coef2 = 0;
    int16_t* mem = reinterpret_cast<int16_t*>(regs->memory);
    for (uint32_t a = rv.start; a <= rv.end; ++a) mem[a] = 1000;
    std::vector<int16_t> before(mem + rv.start, mem + rv.end + 1);
    auto f = frames(100);
    // Zero-stuffed at 24 kHz and lifted back: the half-band's even taps sum to 16382, its centre
    // is 16384, so the output alternates 999 and 1000 once the rings are full; core 1's effect
    // volume 0x7FFF and master 0x7FFE scale it.
    // On even frames the left side is computed, so its newest ring entry is the value.
    auto scaled = [](int32_t rev) { return mul15(mul15(rev, 0x7FFF), 0x7FFE); };
    for (int i = 60; i < 100; ++i) {
        EXPECT_EQ(f[2 * i], scaled(i % 2 == 0 ? 999 : 1000)) << i;
        EXPECT_EQ(f[2 * i + 1], scaled(i % 2 == 0 ? 1000 : 999)) << i;
    }
    EXPECT_TRUE(std::equal(before.begin(), before.end(), mem + rv.start));
}

TEST_F(Spu2MixTest, ReverbModeZeroIsSilentAndAddressesWrap) {
    auto f = frames(50);
    for (int32_t v : f) EXPECT_EQ(v, 0);
    reverb_state s{};
    reverb_init(s, 0xFFFFF);
    reverb_set_mode(s, 2);
    EXPECT_EQ(s.start, 0xFFFFFu - 4000 + 1);
    s.counter = 2 * 3999;
    EXPECT_EQ(reverb_address(s, 0), 0xFFFFFu);
    EXPECT_EQ(reverb_address(s, 1), s.start);
    EXPECT_EQ(reverb_address(s, -4000), 0xFFFFFu);
    reverb_init(s, 10);  // the area wraps below 0
    reverb_set_mode(s, 1);
    EXPECT_EQ(s.start, (10u - 4960 + 1) & 0xFFFFF);
    EXPECT_EQ(reverb_address(s, 0), s.start);  // end below start: an area of one halfword
    EXPECT_EQ(reverb_address(s, 1234), s.start);
}

TEST_F(Spu2MixTest, ReverbClearZeroesOnlyTheModesArea) {
    int16_t* mem = reinterpret_cast<int16_t*>(regs->memory);
    reverb_state& rv = core(0).reverb;
    for (uint32_t a = rv.end - 20000; a <= rv.end + 1; ++a) mem[a] = 7;
    set_reverb(0, 0x100 | 3, 0, 0);
    EXPECT_EQ(mem[rv.end + 1], 7);
    EXPECT_EQ(mem[rv.end], 0);
    EXPECT_EQ(mem[rv.end - 2312 * 4 + 1], 0);
    EXPECT_EQ(mem[rv.end - 2312 * 4], 7);
}

// Each preset's work area, of its size in units of four halfwords (2, 1240, 1000, 2312, 3580, 5564,
// 7896, 12296, 12296, 1920), ends at the effect end: that is where the preset starts and what a
// clear zeroes, and nothing on either side of it.
TEST(Spu2ReverbPresets, EveryWorkAreaEndsAtTheEffectEnd) {
    const uint32_t sizes[10] = {2, 1240, 1000, 2312, 3580, 5564, 7896, 12296, 12296, 1920};
    const uint32_t end = 0x7FFFF;
    std::vector<int16_t> memory(1u << 20);
    for (int mode = 0; mode < 10; ++mode) {
        SCOPED_TRACE(mode);
        const uint32_t halfwords = sizes[mode] * 4;
        reverb_state s{};
        reverb_init(s, end);
        reverb_set_mode(s, mode);
        EXPECT_EQ(s.start, end - halfwords + 1);
        std::fill(memory.begin(), memory.end(), int16_t(7));
        reverb_clear(s, memory.data(), mode);
        EXPECT_EQ(size_t(std::count(memory.begin(), memory.end(), int16_t(0))), size_t(halfwords));
        EXPECT_EQ(memory[end - halfwords + 1], 0);
        EXPECT_EQ(memory[end], 0);
        EXPECT_EQ(memory[end - halfwords], 7);
        EXPECT_EQ(memory[end + 1], 7);
        // A mode above 9 is ignored by both.
        reverb_set_mode(s, 10);
        EXPECT_EQ(s.start, end - halfwords + 1);
        std::fill(memory.begin(), memory.end(), int16_t(7));
        reverb_clear(s, memory.data(), 10);
        EXPECT_EQ(std::count(memory.begin(), memory.end(), int16_t(0)), 0);
    }
}

// Preset 1 over a work area filled with a known pattern, fed four frames of input, worked by
// hand from the reverb's description (tools/spu2/reverb_model.py, an independent model with plain
// rings, prints these numbers). Until the input has passed the 39-tap filter the output is what
// the work area already held; from frame 18 on it carries the input.
class Spu2ReverbByHand : public testing::Test {
protected:
    static int16_t pattern(uint32_t i) { return int16_t(int32_t(i * 7919 % 4001) - 2000); }
    void SetUp() override {
        memory.assign(1u << 20, 0);
        reverb_init(state, 0x7FFFF);
        reverb_set_mode(state, 1);
        for (uint32_t i = 0; i < 4960; ++i) memory[(state.start + i) & 0xFFFFF] = pattern(i);
    }
    static int32_t wet_left(int frame) { return frame < 4 ? 12000 : 0; }
    static int32_t wet_right(int frame) { return frame < 4 ? -8000 : 0; }
    int16_t at(uint32_t offset) const { return memory[(state.start + offset) & 0xFFFFF]; }

    static constexpr int kFrames = 24;
    static constexpr int32_t kOut[kFrames][2] = {
        {0, 0},      {0, -1},       {-1, 0},      {0, 0},       {0, 0},       {0, -1},      {-2, 0},     {0, 0},
        {5, 0},      {0, -3},       {-14, 0},     {0, 6},       {31, 0},      {0, -15},     {-67, 0},    {0, 30},
        {150, 0},    {0, -69},      {-606, 0},    {-1225, 268}, {-1413, 523}, {-1307, 554}, {-1284, 440}, {-1389, 366}};
    // The four halfwords a frame writes (same-side, cross, all-pass 1, all-pass 2), as offsets
    // from the work area's start and their new values.
    struct Written {
        int frame;
        uint32_t offset[4];
        int16_t value[4];
    };
    static constexpr Written kWritten[] = {
        {0, {4952, 3284, 1744, 736}, {-661, -214, 165, -550}},
        {1, {3276, 1752, 1240, 368}, {-389, -749, -1863, -1767}},
        {20, {2, 3294, 1754, 746}, {-12062, -11960, -2141, 1575}},
        {21, {3286, 1762, 1250, 378}, {8694, 8103, -1420, -1755}},
        {22, {3, 3295, 1755, 747}, {-9276, -9310, -2097, 1575}},
        {23, {3287, 1763, 1251, 379}, {3067, 2571, -1375, -1753}},
    };

    reverb_state state{};
    std::vector<int16_t> memory;
};

TEST_F(Spu2ReverbByHand, FrameByFrame) {
    for (int n = 0; n < kFrames; ++n) {
        int32_t l = 0, r = 0;
        reverb(state, wet_left(n), wet_right(n), memory.data(), true, &l, &r);
        EXPECT_EQ(l, kOut[n][0]) << "frame " << n;
        EXPECT_EQ(r, kOut[n][1]) << "frame " << n;
        for (const Written& w : kWritten) {
            if (w.frame != n) continue;
            for (int k = 0; k < 4; ++k) EXPECT_EQ(at(w.offset[k]), w.value[k]) << "frame " << n << " write " << k;
        }
    }
}

TEST_F(Spu2ReverbByHand, InOneRun) {
    int32_t in_l[kFrames], in_r[kFrames], out_l[kFrames], out_r[kFrames];
    for (int n = 0; n < kFrames; ++n) {
        in_l[n] = wet_left(n);
        in_r[n] = wet_right(n);
    }
    reverb_run(state, in_l, in_r, memory.data(), true, out_l, out_r, kFrames);
    for (int n = 0; n < kFrames; ++n) {
        EXPECT_EQ(out_l[n], kOut[n][0]) << "frame " << n;
        EXPECT_EQ(out_r[n], kOut[n][1]) << "frame " << n;
    }
    // The last frames' writes are the last to their halfwords.
    for (const Written& w : kWritten) {
        if (w.frame < 20) continue;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(at(w.offset[k]), w.value[k]) << "frame " << w.frame << " write " << k;
    }
    EXPECT_EQ(state.counter, uint32_t(kFrames));
}

// The reverb over long runs in pieces of any length against the same frames one at a time:
// across the places where each tap wraps at the area's end (many in the smallest preset's area
// of 8 halfwords), in an area of one halfword, with writes off, and across the counter's wrap;
// every preset, those whose taps lie close together and those whose taps lie far apart.
TEST(Spu2ReverbRuns, LongRunsMatchFrameByFrame) {
    const struct {
        int mode;
        uint32_t end;
        uint32_t counter;
        bool writes;
        int frames;
    } cases[] = {
        {1, 0x7FFFF, 0, true, 30000},    {0, 0x3FFFF, 0, true, 3000},    {9, 10, 0, true, 3000},
        {5, 0xFFFFF, 0xFFFFFFFFu - 999, true, 6000}, {7, 0x5FFFF, 1, false, 20000}, {3, 0x1FFFF, 37, true, 5000},
        // Every other preset once around its area, and one with writes off.
        {2, 0xFFFFF, 12345, true, 9000},  {4, 0x2FFFF, 2, true, 30000},  {6, 0x4FFFF, 0, true, 64000},
        {8, 0x7FFFF, 5, true, 8000},      {9, 0x3FFFF, 0, true, 16000},  {5, 0x7FFFF, 3, false, 46000},
    };
    std::mt19937 rng(77);
    // With AVX2 where the processor has it, and with SSE2 alone.
    for (bool avx2 : {true, false}) {
        for (const auto& c : cases) {
            allow_wide_vectors_for_test(avx2);
            std::vector<int16_t> run_memory(1u << 20), frame_memory;
            for (int16_t& v : run_memory) v = int16_t(rng());
            frame_memory = run_memory;
            reverb_state run{}, frame{};
            reverb_init(run, c.end);
            reverb_set_mode(run, c.mode);
            run.counter = c.counter;
            run.ring_pos = int32_t(c.counter & 63);
            frame = run;
            std::vector<int32_t> in_l(size_t(c.frames)), in_r(size_t(c.frames));
            // The inputs of the case at counter 37 reach past 16 bits: the rings keep their low 16 bits.
            const bool wide = c.counter == 37;
            for (int n = 0; n < c.frames; ++n) {
                in_l[size_t(n)] = wide ? int32_t(rng() % 400000) - 200000 : int16_t(rng());
                in_r[size_t(n)] = wide ? int32_t(rng() % 400000) - 200000 : int16_t(rng());
            }
            std::vector<int32_t> out_l(size_t(c.frames)), out_r(size_t(c.frames));
            for (int n = 0; n < c.frames;) {
                const int piece = std::min(c.frames - n, 1 + int(rng() % 300));
                reverb_run(run, &in_l[size_t(n)], &in_r[size_t(n)], run_memory.data(), c.writes, &out_l[size_t(n)],
                           &out_r[size_t(n)], piece);
                n += piece;
            }
            for (int n = 0; n < c.frames; ++n) {
                int32_t l = 0, r = 0;
                reverb(frame, in_l[size_t(n)], in_r[size_t(n)], frame_memory.data(), c.writes, &l, &r);
                ASSERT_EQ(out_l[size_t(n)], l) << "avx2 " << avx2 << " mode " << c.mode << " frame " << n;
                ASSERT_EQ(out_r[size_t(n)], r) << "avx2 " << avx2 << " mode " << c.mode << " frame " << n;
            }
            EXPECT_EQ(run.counter, frame.counter) << "avx2 " << avx2 << " mode " << c.mode;
            EXPECT_EQ(run.ring_pos, frame.ring_pos) << "avx2 " << avx2 << " mode " << c.mode;
            EXPECT_TRUE(std::equal(run.in_left, run.in_left + 128, frame.in_left)) << "avx2 " << avx2 << " mode " << c.mode;
            EXPECT_TRUE(std::equal(run.in_right, run.in_right + 128, frame.in_right)) << "avx2 " << avx2 << " mode " << c.mode;
            EXPECT_TRUE(std::equal(run.out_left, run.out_left + 128, frame.out_left)) << "avx2 " << avx2 << " mode " << c.mode;
            EXPECT_TRUE(std::equal(run.out_right, run.out_right + 128, frame.out_right)) << "avx2 " << avx2 << " mode " << c.mode;
            EXPECT_TRUE(run_memory == frame_memory) << "avx2 " << avx2 << " mode " << c.mode;
        }
    }
    allow_wide_vectors_for_test(true);
}

// A preset whose taps lie far apart, then one whose taps lie close together, on one reverb in
// runs against the same frames one at a time: the runs may take fewer steps side by side after
// the change. On a thread of its own, so that no earlier run's taps are remembered.
TEST(Spu2ReverbRuns, PresetChangeBetweenRunsMatchesFrameByFrame) {
    std::thread([] {
        std::mt19937 rng(31);
        std::vector<int16_t> run_memory(1u << 20), frame_memory;
        for (int16_t& v : run_memory) v = int16_t(rng());
        frame_memory = run_memory;
        reverb_state run{}, frame{};
        reverb_init(run, 0x7FFFF);
        reverb_init(frame, 0x7FFFF);
        const int frames = 6000;
        std::vector<int32_t> in_l(frames), in_r(frames), out_l(frames), out_r(frames);
        for (int n = 0; n < frames; ++n) {
            in_l[size_t(n)] = int16_t(rng());
            in_r[size_t(n)] = int16_t(rng());
        }
        for (int n = 0; n < frames;) {
            if (n == 0 || n == frames / 2) {
                const int mode = n == 0 ? 6 : 8;
                reverb_set_mode(run, mode);
                reverb_set_mode(frame, mode);
            }
            const int piece = std::min(frames / 2 - n % (frames / 2), 200);
            reverb_run(run, &in_l[size_t(n)], &in_r[size_t(n)], run_memory.data(), true, &out_l[size_t(n)],
                       &out_r[size_t(n)], piece);
            for (int k = n; k < n + piece; ++k) {
                int32_t l = 0, r = 0;
                reverb(frame, in_l[size_t(k)], in_r[size_t(k)], frame_memory.data(), true, &l, &r);
                ASSERT_EQ(out_l[size_t(k)], l) << "frame " << k;
                ASSERT_EQ(out_r[size_t(k)], r) << "frame " << k;
            }
            n += piece;
        }
        EXPECT_TRUE(run_memory == frame_memory);
    }).join();
}

// Runs and single frames taking turns on one reverb: each leaves the rings as the other expects.
TEST(Spu2ReverbRuns, RunsAndFramesTakeTurns) {
    std::mt19937 rng(5);
    std::vector<int16_t> run_memory(1u << 20), frame_memory;
    for (int16_t& v : run_memory) v = int16_t(rng());
    frame_memory = run_memory;
    reverb_state mixed{}, frame{};
    reverb_init(mixed, 0x3FFFF);
    reverb_set_mode(mixed, 2);
    frame = mixed;
    for (int round = 0; round < 200; ++round) {
        const int piece = 1 + int(rng() % 90);
        std::vector<int32_t> in_l(static_cast<size_t>(piece)), in_r(in_l), out_l(in_l), out_r(in_l);
        for (int n = 0; n < piece; ++n) {
            in_l[size_t(n)] = int16_t(rng());
            in_r[size_t(n)] = int16_t(rng());
        }
        if (round % 2) {
            reverb_run(mixed, in_l.data(), in_r.data(), run_memory.data(), true, out_l.data(), out_r.data(), piece);
        } else {
            for (int n = 0; n < piece; ++n) {
                reverb(mixed, in_l[size_t(n)], in_r[size_t(n)], run_memory.data(), true, &out_l[size_t(n)],
                       &out_r[size_t(n)]);
            }
        }
        for (int n = 0; n < piece; ++n) {
            int32_t l = 0, r = 0;
            reverb(frame, in_l[size_t(n)], in_r[size_t(n)], frame_memory.data(), true, &l, &r);
            ASSERT_EQ(out_l[size_t(n)], l) << "round " << round << " frame " << n;
            ASSERT_EQ(out_r[size_t(n)], r) << "round " << round << " frame " << n;
        }
    }
    EXPECT_TRUE(run_memory == frame_memory);
}

namespace {

// The resampling filter's coefficients, oldest sample first.
constexpr int32_t kResampling[39] = {-1,   0, 2,     0, -10,   0,     35,    0, -103, 0,    266, 0, -616,
                                     0,    1332, 0,  -2960, 0, 10246, 16384, 10246, 0, -2960, 0, 1332, 0,
                                     -616, 0, 266,  0,     -103, 0,     35,    0, -10,  0,    2,   0, -1};

}  // namespace

// The filter's even taps over a sequence against plain sums, on random and full-scale input
// whose signs follow the taps' (the largest sums there are), for every count up to a few vectors.
TEST(Spu2ReverbRuns, EvenTapsMatchPlainSums) {
    std::mt19937 rng(91);
    std::vector<int16_t> seq(200);
    // With AVX2 where the processor has it, and with SSE2 alone.
    for (int round = 0; round < 120; ++round) {
        allow_wide_vectors_for_test(round < 60);
        for (size_t i = 0; i < seq.size(); ++i) {
            if (round % 3 == 0) {
                const int32_t tap = kResampling[2 * (i % 20)];
                seq[i] = round % 2 ? (tap < 0 ? -32768 : 32767) : (tap < 0 ? 32767 : -32768);
            } else {
                seq[i] = int16_t(rng());
            }
        }
        const int count = round % 60 < 41 ? round % 60 : 41 + int(rng() % 140);
        std::vector<int32_t> out(size_t(count) + 1, 12345);
        reverb_even_taps(seq.data(), count, out.data());
        for (int k = 0; k < count; ++k) {
            int64_t sum = 0;
            for (int t = 0; t < 20; ++t) sum += int64_t(kResampling[2 * t]) * seq[size_t(k + t)];
            ASSERT_EQ(out[size_t(k)], sum) << "round " << round << " output " << k;
        }
        EXPECT_EQ(out[size_t(count)], 12345) << "round " << round;  // nothing past the count
    }
    allow_wide_vectors_for_test(true);
}

// Preset 7 has no all-pass gain, so each side's output before up-sampling is the halfword at its
// second all-pass offset less the delay; with writes off the work area holds a pattern that makes
// the up-sampling saturate, and the outputs follow a plain model of the up-sampling over the
// zero-stuffed outputs. With writes on, the input's pattern makes the down-sampling saturate
// too, which shows in what is written.
TEST(Spu2ReverbRuns, SaturatingFiltersFollowTheModel) {
    // Full scale with the signs of the even taps.
    auto pattern = [](int64_t i) -> int16_t {
        const int32_t tap = kResampling[2 * ((i % 20 + 20) % 20)];
        return tap < 0 ? -32768 : 32767;
    };
    constexpr int kFrames = 3000;
    std::vector<int32_t> in_l(kFrames), in_r(kFrames), out_l(kFrames), out_r(kFrames);
    for (int n = 0; n < kFrames; ++n) {
        in_l[size_t(n)] = pattern(n / 2 + (n & 1) * 7);
        in_r[size_t(n)] = pattern(n / 2 + 3);
    }
    for (bool writes : {false, true}) {
        std::vector<int16_t> memory(1u << 20, 0);
        reverb_state run{}, frame{};
        reverb_init(run, 0x5FFFF);
        reverb_set_mode(run, 7);
        frame = run;
        const uint32_t size = reverb_mode_size(7);
        for (uint32_t p = 0; p < size; ++p) memory[(run.start + p) & 0xFFFFF] = pattern(p);
        const std::vector<int16_t> before = memory;
        std::vector<int16_t> frame_memory = memory;
        for (int n = 0; n < kFrames;) {
            const int piece = std::min(kFrames - n, 97 + n % 200);
            reverb_run(run, &in_l[size_t(n)], &in_r[size_t(n)], memory.data(), writes, &out_l[size_t(n)],
                       &out_r[size_t(n)], piece);
            n += piece;
        }
        // Each side's output at its own frames, zeros at the other side's.
        const uint32_t apf2_left = 0x0008 * 4 - 3 * 4, apf2_right = 0x0004 * 4 - 3 * 4;
        auto stuffed = [&](int side, int f) -> int64_t {
            if (f < 0 || (f & 1) != side) return 0;
            const uint32_t p = (uint32_t(f / 2) + (side ? apf2_right : apf2_left)) % size;
            return before[(run.start + p) & 0xFFFFF];
        };
        int saturated = 0;
        for (int n = 0; n < kFrames; ++n) {
            int32_t l = 0, r = 0;
            reverb(frame, in_l[size_t(n)], in_r[size_t(n)], frame_memory.data(), writes, &l, &r);
            ASSERT_EQ(out_l[size_t(n)], l) << "writes " << writes << " frame " << n;
            ASSERT_EQ(out_r[size_t(n)], r) << "writes " << writes << " frame " << n;
            if (writes) continue;
            int32_t model[2];
            for (int side = 0; side < 2; ++side) {
                int64_t sum = 0;
                for (int i = 0; i < 39; ++i) sum += kResampling[i] * stuffed(side, n - 38 + i) * 2;
                model[side] = sum < -0x40000000 ? -32768 : sum > 0x3FFFFFFF ? 32767 : int32_t(sum >> 15);
            }
            saturated += model[n & 1] == 32767 || model[n & 1] == -32768;
            ASSERT_EQ(out_l[size_t(n)], model[0]) << "frame " << n;
            ASSERT_EQ(out_r[size_t(n)], model[1]) << "frame " << n;
        }
        if (!writes) {
            EXPECT_GT(saturated, 100);
        }
        EXPECT_TRUE(memory == frame_memory) << "writes " << writes;
    }
}

// The block mixer must give exactly what frame-by-frame mixing gives.
class Spu2BlockMixTest : public Spu2Test {
protected:
    void scenario(bool clamping_off) {
        reset();
        std::mt19937 rng(1234);
        std::vector<int16_t> pcm(28 * 64);
        for (size_t i = 0; i < pcm.size(); ++i) {
            pcm[i] = int16_t(20000 * std::sin(double(i) * 0.07) + int(rng() % 4000) - 2000);
        }
        auto data = adpcm_encode(pcm.data(), pcm.size());
        data[1 + 16 * 10] |= 4;
        data[1 + 16 * 63] |= 3;
        upload(0x10000, data.data(), uint32_t(data.size()));
        auto once = adpcm_encode(pcm.data(), 28 * 5);
        once[1 + 16 * 4] |= 1;
        upload(0x20000, once.data(), uint32_t(once.size()));
        for (int c = 0; c < 2; ++c) {
            set_reverb(c, 0x100 | (c ? 5 : 3), 0x3000, 0x2800);
            set_effect_enable(c, c == 1);
            for (int v = 0; v < 64; ++v) {
                uint32_t r = rng();
                write_voice(c, v, 0, uint16_t(r & 0x7FFF));
                write_voice(c, v, 1, uint16_t((r >> 8) & 0x7FFF));
                write_voice(c, v, 2, uint16_t(0x200 + rng() % 0x4400));
                write_voice(c, v, 3, uint16_t(rng()));
                write_voice(c, v, 4, uint16_t(rng()));
                write_voice_address(c, v, v % 7 == 0 ? 0x20000 : 0x10000 + (rng() % 60) * 16);
            }
            write_core_mask(c, 0, uint32_t(rng()), uint32_t(rng()), ~0u, ~0u);
            write_core_mask(c, 6, uint32_t(rng()), uint32_t(rng()), ~0u, ~0u);
            write_core_mask(c, 8, uint32_t(rng()), uint32_t(rng()), ~0u, ~0u);
            write_core(c, 0, 0xFFF);
            write_core_mask(c, 2, 0xFFFFFFFF, 0xFFFFFFFF, ~0u, ~0u);
            // Full-scale volumes of both signs: master, effect return and core 1's input.
            write_core(c, 1, c ? 0x4000 : 0x3FFF);
            write_core(c, 2, c ? 0x3FFF : 0x4000);
            write_core(c, 3, c ? 0x8000 : 0x7FFF);
            write_core(c, 4, c ? 0x7FFF : 0x8000);
            write_core(c, 5, c ? 0x8000 : 0x7FFF);
            write_core(c, 6, c ? 0x7FFF : 0x8000);
        }
        regs->clamping_off = clamping_off;
    }
};

TEST_F(Spu2BlockMixTest, BlockMixEqualsFrameMix) {
    // Clamping on and off, with AVX2 where the processor has it and with SSE2 alone.
    for (int path = 0; path < 4; ++path) {
        const bool clamping_off = path & 1;
        allow_wide_vectors_for_test(path < 2);
        const int n = 3000;
        scenario(clamping_off);
        std::vector<int32_t> by_frame(2 * n);
        {
            std::lock_guard lock(get_state().lock);
            for (int i = 0; i < n; ++i) {
                mix_frame(*regs, &by_frame[2 * i], &by_frame[2 * i + 1]);
                if (i == 1500) {
                    for (int v = 0; v < 64; v += 3) key_off(*regs, 0, v);
                }
            }
        }
        uint64_t endx = core(0).endx;
        scenario(clamping_off);
        std::vector<int32_t> by_block(2 * n);
        {
            std::lock_guard lock(get_state().lock);
            mix_block(*regs, by_block.data(), 1501);
            for (int v = 0; v < 64; v += 3) key_off(*regs, 0, v);
            mix_block(*regs, by_block.data() + 2 * 1501, n - 1501);
        }
        EXPECT_EQ(core(0).endx, endx);
        EXPECT_NE(endx, 0u);
        int differing = 0;
        for (int i = 0; i < 2 * n; ++i) differing += by_frame[i] != by_block[i];
        EXPECT_EQ(differing, 0) << "path " << path;
        EXPECT_EQ(regs->output_samples, uint64_t(n));
        int nonzero = 0;
        for (int32_t v : by_block) nonzero += v != 0;
        EXPECT_GT(nonzero, n);
    }
    allow_wide_vectors_for_test(true);
}

// The float and 16-bit outputs over more frames than one block, against frame-by-frame mixing
// (the float output each value / 32768, the 16-bit one each value clamped).
TEST_F(Spu2BlockMixTest, LongOutputsInEitherFormatMatchFrameByFrame) {
    const int n = 700;
    scenario(false);
    std::vector<int32_t> by_frame(2 * n);
    {
        std::lock_guard lock(get_state().lock);
        for (int i = 0; i < n; ++i) mix_frame(*regs, &by_frame[2 * i], &by_frame[2 * i + 1]);
    }
    scenario(false);
    std::vector<float> floats(2 * n + 2, 5.0f);
    {
        std::lock_guard lock(get_state().lock);
        mix(floats.data(), n);
    }
    scenario(false);
    std::vector<int16_t> shorts(2 * n + 2, 5);
    {
        std::lock_guard lock(get_state().lock);
        mix_s16(shorts.data(), n);
    }
    int clamped = 0;
    for (int i = 0; i < 2 * n; ++i) {
        ASSERT_EQ(floats[size_t(i)], float(by_frame[size_t(i)]) / 32768.0f) << i;
        const int32_t v = by_frame[size_t(i)];
        ASSERT_EQ(shorts[size_t(i)], v < -32768 ? -32768 : v > 32767 ? 32767 : v) << i;
        clamped += v < -32768 || v > 32767;
    }
    EXPECT_EQ(floats[2 * n], 5.0f);
    EXPECT_EQ(shorts[2 * n], 5);
    EXPECT_GT(2 * n - std::count(by_frame.begin(), by_frame.end(), 0), n);
    EXPECT_GT(clamped, 0) << "some frames go past 16 bits";
}

// Core 1's routing bits one at a time (its voices to each of its dry and wet sums, its input, core
// 0's output, to each of them), mixed in blocks against frame by frame, with AVX2 where the
// processor has it and with SSE2 alone. Each bit alone makes sound, the wet ones through the
// reverb.
TEST_F(Spu2BlockMixTest, EachRoutingBitMixesAsFrameByFrame) {
    const uint16_t bits[] = {0x800, 0x400, 0x200, 0x100, 0x008, 0x004, 0x002, 0x001};
    const int n = 2000;
    // Core 1's reverb in preset 2, whose combs read what its paths wrote a few hundred frames
    // before, so that the wet sums reach the output within the run.
    auto route = [&](uint16_t mmix) {
        write_core(1, 0, mmix);
        set_reverb(1, 0x100 | 2, 0x3000, 0x2800);
    };
    for (const bool avx2 : {true, false}) {
        allow_wide_vectors_for_test(avx2);
        for (const uint16_t mmix : bits) {
            SCOPED_TRACE(testing::Message() << "avx2 " << avx2 << " MMIX " << std::hex << mmix);
            scenario(false);
            route(mmix);
            std::vector<int32_t> by_frame(2 * n), by_block(2 * n);
            {
                std::lock_guard lock(get_state().lock);
                for (int i = 0; i < n; ++i) mix_frame(*regs, &by_frame[2 * i], &by_frame[2 * i + 1]);
            }
            EXPECT_EQ(regs->output_samples, uint64_t(n));
            scenario(false);
            route(mmix);
            {
                std::lock_guard lock(get_state().lock);
                mix_block(*regs, by_block.data(), n);
            }
            EXPECT_EQ(regs->output_samples, uint64_t(n));
            EXPECT_GT(2 * n - std::count(by_frame.begin(), by_frame.end(), 0), n / 4);
            EXPECT_TRUE(by_block == by_frame);
        }
    }
    allow_wide_vectors_for_test(true);
}

// Samples that run over the end of sound memory and on from its start, with a loop start a few
// blocks on, rendered in runs against frame by frame: the walk through the blocks takes those
// between flags at once, and must stop at the end of memory where the address wraps.
TEST_F(Spu2Test, SamplesOverTheEndOfMemoryRenderAsFrameByFrame) {
    constexpr int kTail = 5, kHead = 20, kFrames = 3000;
    auto render = [&](bool in_runs) {
        reset();
        std::mt19937 rng(8);
        for (int b = 0; b < kTail + kHead; ++b) {
            uint8_t bytes[16];
            for (uint8_t& v : bytes) v = uint8_t(rng());
            bytes[0] = uint8_t((rng() % 5) << 4 | rng() % 13);
            bytes[1] = b == kTail + 2 ? 4 : b == kTail + kHead - 1 ? 3 : 0;
            const uint32_t at = b < kTail ? kMemoryBytes - 16 * uint32_t(kTail - b) : 16 * uint32_t(b - kTail);
            upload(at, bytes, 16);
        }
        const uint16_t pitches[] = {0x3FFF, 0x2000, 0x1000, 0x0C00, 0x3000, 0x0400};
        for (int v = 0; v < 12; ++v) {
            write_voice(0, v, 0, 0x3000);
            write_voice(0, v, 1, 0x2000);
            write_voice(0, v, 2, pitches[v % 6]);
            write_voice(0, v, 3, 0x000F);
            write_voice(0, v, 4, 0x1FC0);
            write_voice_address(0, v, kMemoryBytes - 16 * uint32_t(1 + v % kTail));
        }
        write_core(0, 0, 0xFFF);
        write_core_mask(0, 5, 0xFFF, 0, ~0u, ~0u);
        write_core_mask(0, 6, 0xFFF, 0, ~0u, ~0u);
        write_core_mask(0, 2, 0xFFF, 0, ~0u, ~0u);
        std::vector<int32_t> out(2 * kFrames);
        std::lock_guard lock(get_state().lock);
        if (in_runs) {
            for (int n = 0; n < kFrames; n += 256) mix_block(*regs, &out[2 * size_t(n)], std::min(256, kFrames - n));
        } else {
            for (int n = 0; n < kFrames; ++n) mix_frame(*regs, &out[2 * size_t(n)], &out[2 * size_t(n) + 1]);
        }
        return out;
    };
    const std::vector<int32_t> by_frame = render(false);
    const uint64_t endx = core(0).endx;
    const std::vector<int32_t> in_runs = render(true);
    EXPECT_EQ(core(0).endx, endx);
    EXPECT_EQ(endx & 0xFFF, 0xFFFu);  // every voice passed its end flag
    int differing = 0, nonzero = 0;
    for (size_t i = 0; i < by_frame.size(); ++i) {
        differing += by_frame[i] != in_runs[i];
        nonzero += in_runs[i] != 0;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(nonzero, kFrames);
}

// A rich scene rendered through mix in uneven pieces, with key-offs and key-ons between them,
// checked against the output of the plain voice-by-voice mixer it was first written for (a hash
// of every float sample, the end flags and each voice's final envelope). Any faster mixer must
// keep these numbers.
class Spu2SceneTest : public Spu2Test {
protected:
    uint64_t render_scene(bool clamping_off) {
        reset();
        std::mt19937 rng(77);
        std::vector<int16_t> pcm(28 * 64);
        for (size_t i = 0; i < pcm.size(); ++i) {
            // Integers only, so every build makes the same sample: a triangle, a fast square
            // and noise.
            int t = int(i % 140);
            int triangle = (t < 70 ? t : 140 - t) * 400 - 14000;
            pcm[i] = int16_t(triangle + (i / 3 % 2 ? 7000 : -7000) + int(rng() % 6000) - 3000);
        }
        auto looped = adpcm_encode(pcm.data(), pcm.size());  // the encoder picks all filters
        looped[1 + 16 * 12] |= 4;
        looped[1 + 16 * 63] |= 3;
        upload(0x10000, looped.data(), uint32_t(looped.size()));
        auto once = adpcm_encode(pcm.data() + 100, 28 * 6);
        once[1 + 16 * 5] |= 1;
        upload(0x20000, once.data(), uint32_t(once.size()));
        auto tiny = adpcm_encode(pcm.data() + 300, 28 * 2);  // loops over itself
        tiny[1] |= 4;
        tiny[1 + 16] |= 3;
        upload(0x30000, tiny.data(), uint32_t(tiny.size()));
        const uint16_t pitches[] = {0x0000, 0x0200, 0x0800, 0x0C35, 0x1000, 0x1234, 0x1800,
                                    0x2000, 0x2ABC, 0x3FFF, 0x4000, 0x7000};
        const uint16_t adsr[][2] = {
            {0x000F, 0x0000},  // linear attack, decay, linear sustain up
            {0x0A0F, 0x1FC0},  // slow climb, holding sustain
            {0x80F5, 0x5F85},  // exponential attack, sustain falling linearly
            {0x1234, 0xC10A},  // sustain falling exponentially to the end
            {0x7F7F, 0x7FFF},
            {0x00A0, 0x4000},  // sustain falling fast
        };
        for (int c = 0; c < 2; ++c) {
            set_reverb(c, 0x100 | (c ? 5 : 3), 0x3000, 0x2800);
            set_effect_enable(c, true);
            write_core(c, 3, 0x2000);
            write_core(c, 4, 0x6000);
            write_core(c, 5, 0x7000);
            write_core(c, 6, 0x5000);
            for (int v = 0; v < 64; ++v) {
                uint32_t r = rng();
                write_voice(c, v, 0, uint16_t(r & 0x7FFF));
                write_voice(c, v, 1, uint16_t((r >> 12) & 0x7FFF));
                write_voice(c, v, 2, v % 5 == 4 ? uint16_t(rng()) : pitches[rng() % 12]);
                const auto& a = adsr[rng() % 6];
                write_voice(c, v, 3, v % 9 == 8 ? uint16_t(rng()) : a[0]);
                write_voice(c, v, 4, v % 9 == 8 ? uint16_t(rng()) : a[1]);
                uint32_t where = v % 7 == 0 ? 0x20000 : v % 7 == 1 ? 0x30000 : 0x10000 + (rng() % 60) * 16;
                write_voice_address(c, v, where);
            }
            write_core_mask(c, 0, 0x0F000F00, 0x80000000, ~0u, ~0u);
            write_core_mask(c, 5, uint32_t(rng()), uint32_t(rng()), ~0u, ~0u);
            write_core_mask(c, 6, uint32_t(rng()), uint32_t(rng()), ~0u, ~0u);
            write_core_mask(c, 7, uint32_t(rng()), uint32_t(rng()), ~0u, ~0u);
            write_core_mask(c, 8, uint32_t(rng()), uint32_t(rng()), ~0u, ~0u);
            write_core(c, 0, 0xFFF);
            write_core_mask(c, 2, 0xFFFFFFFF, 0xFFFFFFFF, ~0u, ~0u);
        }
        regs->clamping_off = clamping_off;
        uint64_t hash = 14695981039346656037ull;
        auto add = [&](uint64_t value) {
            for (int b = 0; b < 8; ++b) hash = (hash ^ ((value >> (8 * b)) & 0xFF)) * 1099511628211ull;
        };
        std::vector<float> out(2 * 1000);
        const int pieces[] = {1, 255, 256, 700, 37, 1000, 3, 512, 999, 256, 1000, 981};
        for (int p = 0; p < 12; ++p) {
            std::lock_guard lock(get_state().lock);
            mix(out.data(), pieces[p]);
            for (int i = 0; i < 2 * pieces[p]; ++i) {
                uint32_t bits;
                std::memcpy(&bits, &out[i], 4);
                add(bits);
            }
            const int c = p & 1;
            for (int v = p % 4; v < 64; v += 5) spu2::key_off(*regs, c, v);
            if (p == 6) {
                for (int v = 2; v < 64; v += 11) spu2::key_on(*regs, 1 - c, v);
            }
        }
        for (int c = 0; c < 2; ++c) {
            add(core(c).endx);
            for (int v = 0; v < 64; ++v) add(uint64_t(voice(c, v).env_phase) << 32 | uint32_t(voice(c, v).env_level));
        }
        return hash;
    }
};

TEST_F(Spu2SceneTest, RichSceneKeepsItsOutput) {
    // With AVX2 where the processor has it, and with the SSE2 pass alone.
    for (bool wide : {true, false}) {
        allow_wide_vectors_for_test(wide);
        EXPECT_EQ(render_scene(false), 7696232995775328191u) << "wide " << wide;
        // The scene has voices ended by their sample, by their envelope and by release, and
        // voices still in each phase.
        EXPECT_NE(core(0).endx, 0u);
        int phases[5] = {};
        for (int c = 0; c < 2; ++c) {
            for (int v = 0; v < 64; ++v) ++phases[voice(c, v).env_phase];
        }
        for (int count : phases) EXPECT_GT(count, 0);
        EXPECT_EQ(render_scene(true), 9735068264028392992u) << "wide " << wide;
    }
    allow_wide_vectors_for_test(true);
}
