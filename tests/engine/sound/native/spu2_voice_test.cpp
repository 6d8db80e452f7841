#include <algorithm>
#include <cmath>
#include <random>

#include "engine/sound/native/spu2_fixture.h"
#include "engine/sound/spu2_voice.h"
#include "engine/sound/spu2_voice_simd.h"

using namespace spu2;

namespace {

// Frames of one voice's output through the frame-by-frame path.
std::vector<int32_t> run(core_registers& r, int c, int v, int frames) {
    std::vector<int32_t> out;
    for (int i = 0; i < frames; ++i) out.push_back(voice_step(r, c, v, 0));
    return out;
}

}  // namespace

TEST(Spu2Adpcm, EachFilterDecodesFromItsHistory) {
    // History {1000, -500}, shift 12 (nibbles as they are), nibbles 3, -2, 7, -8.
    struct Case {
        int filter;
        int16_t expected[4];
    } cases[] = {{0, {3, -2, 7, -8}},         {1, {941, 880, 832, 772}},    {2, {2206, 3149, 3873, 4393}},
                 {3, {1964, 2146, 1605, 605}}, {4, {2378, 3594, 4629, 5447}}, {7, {3, -2, 7, -8}}};
    for (const Case& c : cases) {
        uint8_t b[16] = {uint8_t(c.filter << 4 | 12), 0, 0xE3, 0x87};
        int16_t out[28];
        int32_t history[2] = {1000, -500};
        adpcm_decode_block(b, out, history);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.expected[i]) << "filter " << c.filter << " sample " << i;
        EXPECT_EQ(history[0], out[27]);
        EXPECT_EQ(history[1], out[26]);
    }
}

TEST(Spu2Adpcm, ShiftsScaleAndClamp) {
    struct Case {
        int shift, nibble;
        int16_t first;
    } cases[] = {{0, 7, 28672}, {0, -8, -32768}, {4, 5, 1280}, {12, -1, -1}, {13, 7, 3}, {14, -3, -1}, {15, 7, 0}, {15, -8, -1}};
    for (const Case& c : cases) {
        auto b = Spu2Test::block(0, c.shift, 0, c.nibble);
        int16_t out[28];
        int32_t history[2] = {0, 0};
        adpcm_decode_block(b.data(), out, history);
        EXPECT_EQ(out[0], c.first) << "shift " << c.shift << " nibble " << c.nibble;
    }
    // The filter term pushes past 16 bits: clamped.
    auto b = Spu2Test::block(4, 0, 0, 7);
    int16_t out[28];
    int32_t history[2] = {30000, 30000};
    adpcm_decode_block(b.data(), out, history);
    EXPECT_EQ(out[0], 32767);
}

TEST(Spu2Adpcm, EncodedSamplesDecodeBackWithinTheCodecError) {
    // A sine sweep: each filter forced in turn, then the encoder's own choice.
    std::vector<int16_t> samples(28 * 40);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = int16_t(12000 * std::sin(double(i) * (0.01 + double(i) * 0.00005)));
    }
    for (int filter = -1; filter <= 4; ++filter) {
        int32_t enc_history[2] = {0, 0}, dec_history[2] = {0, 0};
        double squared = 0;
        int worst_step_error = 0;
        for (size_t b = 0; b < samples.size() / 28; ++b) {
            uint8_t block[16];
            adpcm_encode_block(&samples[b * 28], block, enc_history, filter);
            int16_t out[28];
            adpcm_decode_block(block, out, dec_history);
            int step = 4096 >> (block[0] & 15);
            for (int i = 0; i < 28; ++i) {
                int error = std::abs(out[i] - samples[b * 28 + i]);
                squared += double(error) * error;
                worst_step_error = std::max(worst_step_error, error - step);
            }
        }
        double rms = std::sqrt(squared / double(samples.size()));
        // The encoder's own choice keeps within about a quantiser step; a forced filter may
        // have to clamp its nibbles on the steep parts.
        EXPECT_LT(rms, filter < 0 ? 40.0 : filter == 0 ? 700.0 : 400.0) << "filter " << filter;
        if (filter < 0) {
            EXPECT_LE(worst_step_error, 64);
        }
    }
}

TEST(Spu2Adpcm, FindEndAndHeaderCheck) {
    std::vector<uint8_t> data(16 * 6);
    data[16 * 1 + 1] = 4;
    data[16 * 3 + 1] = 4;
    data[16 * 4 + 1] = 3;
    uint32_t end;
    int32_t loop;
    int repeat;
    EXPECT_TRUE(adpcm_find_end(data.data(), 16, 96, &end, &loop, &repeat));
    EXPECT_EQ(end, 64u);
    EXPECT_EQ(loop, 32);
    EXPECT_EQ(repeat, 1);
    EXPECT_FALSE(adpcm_find_end(data.data(), 0, 60, &end, &loop, &repeat));
    EXPECT_EQ(end, 60u);
    EXPECT_EQ(loop, 16);
    EXPECT_EQ(repeat, 0);
    EXPECT_FALSE(adpcm_find_end(data.data(), 70, 60, &end, &loop, &repeat));
    EXPECT_EQ(end, 0u);
    EXPECT_EQ(loop, -1);

    EXPECT_TRUE(adpcm_header_valid(0x4C, 7));
    EXPECT_FALSE(adpcm_header_valid(0x5C, 0));
    EXPECT_FALSE(adpcm_header_valid(0x4D, 0));
    EXPECT_FALSE(adpcm_header_valid(0x00, 8));
}

TEST(Spu2Interpolation, RowsSumToFullScaleAndWeighTheRightSamples) {
    const int16_t(*t)[4] = interpolation_table();
    for (int p = 0; p < 256; ++p) {
        int sum = t[p][0] + t[p][1] + t[p][2] + t[p][3];
        EXPECT_NEAR(sum, 32640, 2) << "row " << p;
        // The mixer's 16- and 32-bit products rely on these bounds.
        int magnitude = 0;
        for (int k = 0; k < 4; ++k) {
            EXPECT_GT(t[p][k], -32768);
            magnitude += std::abs(t[p][k]);
        }
        EXPECT_LT(magnitude, 65536 - 4) << "row " << p;
    }
    // Row 0 lies on h1, row 255 on h2.
    EXPECT_GT(t[0][1], std::max({t[0][0], t[0][2], t[0][3]}));
    EXPECT_GT(t[255][2], std::max({t[255][0], t[255][1], t[255][3]}));
    EXPECT_EQ(t[0][1], t[255][2]);
    EXPECT_EQ(t[0][0], t[255][3]);
}

// The vector kernels against the plain code on random input, with AVX2 where the processor has
// it and with SSE2 alone: the blocks of many voices decoded side by side against one block at a
// time, and the interpolation of whole vectors of frames against the 4-tap sum frame by frame.
TEST(Spu2Kernels, SideBySideDecodingMatchesBlockByBlock) {
    std::mt19937 rng(11);
    std::vector<uint8_t> memory(16 * 1000);
    for (uint8_t& b : memory) b = uint8_t(rng());
    // Every tenth block at the filter's extremes: the largest coefficients at shift 0 with the
    // largest nibbles of one sign, or of both signs in turn.
    const uint8_t extreme_bytes[] = {0x88, 0x77, 0x78, 0x87};
    for (size_t b = 0; b < 1000; b += 10) {
        memory[16 * b] = uint8_t(rng() % 2 ? 0x40 : 0x30);
        const uint8_t v = extreme_bytes[rng() % 4];
        for (size_t k = 2; k < 16; ++k) memory[16 * b + k] = v;
    }
    const int16_t edges[] = {-32768, -32767, -1, 0, 1, 32766, 32767};
    auto history_value = [&] { return rng() % 4 == 0 ? edges[rng() % 7] : int16_t(rng()); };
    for (bool wide : {true, false}) {
        allow_wide_vectors_for_test(wide);
        for (int round = 0; round < 30; ++round) {
            const int count = 1 + int(rng() % 80);  // beyond 64 too: the queue is taken in parts
            const size_t n = size_t(count);
            std::vector<voice_plan> plans(n), expected(n);
            std::vector<int32_t> histories(2 * n), expected_histories(2 * n);
            std::vector<voice_plan*> ready;
            for (int i = 0; i < count; ++i) {
                voice_plan& p = plans[size_t(i)];
                p.blocks = int(rng() % (kMaxRunBlocks + 1));
                p.left = int(rng() % (kBlockSamples + 1));
                for (int b = 0; b < p.blocks; ++b) p.block[b] = memory.data() + 16 * (rng() % 1000);
                for (int16_t& s : p.sample_room) s = int16_t(rng());
                int32_t* h = &histories[2 * size_t(i)];
                h[0] = history_value();
                h[1] = history_value();
                p.history = h;
                expected[size_t(i)] = p;
                expected_histories[2 * size_t(i)] = h[0];
                expected_histories[2 * size_t(i) + 1] = h[1];
                voice_plan& e = expected[size_t(i)];
                for (int b = 0; b < e.blocks; ++b) {
                    adpcm_decode_block(e.block[b], e.samples() + 4 + e.left + kBlockSamples * b,
                                       &expected_histories[2 * size_t(i)]);
                }
                ready.push_back(&p);
            }
            decode_plans(ready.data(), count);
            for (int i = 0; i < count; ++i) {
                const voice_plan& p = plans[size_t(i)];
                const voice_plan& e = expected[size_t(i)];
                const int end = 4 + p.left + kBlockSamples * p.blocks;
                for (int k = 4 + p.left; k < end; ++k) {
                    ASSERT_EQ(p.samples()[k], e.samples()[k]) << "wide " << wide << " voice " << i << " sample " << k;
                }
                EXPECT_EQ(histories[2 * size_t(i)], expected_histories[2 * size_t(i)]);
                EXPECT_EQ(histories[2 * size_t(i) + 1], expected_histories[2 * size_t(i) + 1]);
            }
        }
    }
    allow_wide_vectors_for_test(true);
}

TEST(Spu2Kernels, VectorInterpolationMatchesTheFourTapSum) {
    std::mt19937 rng(12);
    const int16_t (*table)[4] = interpolation_table();
    std::vector<int16_t> s(4 + kBlockSamples * (kMaxRunBlocks + 1));
    int16_t levels[kMaxRun];
    int32_t out[kMaxRun], rows[2][kMaxRun], expected_rows[2][kMaxRun], from[2][kMaxRun];
    for (bool wide : {true, false}) {
        allow_wide_vectors_for_test(wide);
        for (int round = 0; round < 200; ++round) {
            for (int16_t& v : s) v = int16_t(rng());
            if (round % 4 == 0) {
                for (int16_t& v : s) v = rng() % 2 ? 32767 : -32768;  // the extremes
            }
            for (int16_t& l : levels) l = int16_t(round % 5 == 0 ? 0x7FFF : rng() % 0x8000);
            const uint32_t counter = rng() % 0x1000;
            const uint32_t pitch = round % 7 == 0 ? 0x3FFF : rng() % 0x4000;
            const int played = int(rng() % (kMaxRun + 1));
            voice_routing to;
            to.volume_left = int16_t(rng() & ~1u);
            to.volume_right = round % 3 == 0 ? -32768 : int16_t(rng() & ~1u);
            for (int i = 0; i < kMaxRun; ++i) {
                rows[0][i] = expected_rows[0][i] = int32_t(rng() % 2000000) - 1000000;
                rows[1][i] = expected_rows[1][i] = int32_t(rng() % 2000000) - 1000000;
                from[0][i] = int32_t(rng() % 2000000) - 1000000;
                from[1][i] = int32_t(rng() % 2000000) - 1000000;
            }
            to.left = rows[0];
            to.right = rows[1];
            // The shares added to the rows themselves, or (as for the first voice to write a row)
            // to other values, one side or both.
            const int adding_to = round % 4;
            to.left_from = adding_to & 1 ? from[0] : rows[0];
            to.right_from = adding_to & 2 ? from[1] : rows[1];

            // Every third round a held level: only the first levels count. Every other round no
            // voice reads the output, which then need only hold the last eight frames done.
            const int mask = round % 3 == 1 ? kSteadyLevels - 1 : -1;
            const bool read = round % 2 == 0;
            for (int32_t& o : out) o = 0x7FFFFFFF;
            const int done =
                interpolate_side_by_side(s.data(), levels, mask, counter, pitch, played, table, out, to, read);
            ASSERT_LE(done, played);
#if defined(__SSE2__)
            EXPECT_EQ(done, played & ~3);  // every whole vector of four
#endif
            for (int i = 0; i < done; ++i) {
                if (adding_to & 1) expected_rows[0][i] = from[0][i];
                if (adding_to & 2) expected_rows[1][i] = from[1][i];
                const uint32_t at = counter + pitch * uint32_t(i + 1);
                const int16_t* h = s.data() + (at >> 12);
                const int16_t* w = table[(at >> 4) & 0xFF];
                int32_t sum = 0;
                for (int k = 0; k < 4; ++k) sum += (h[k] * w[k]) >> 15;
                const int32_t o = int32_t((int64_t(sum) * levels[mask == -1 ? i : i % kSteadyLevels]) >> 15);
                if (read || i >= done - 8) {
                    ASSERT_EQ(out[i], o) << "wide " << wide << " round " << round << " frame " << i;
                }
                expected_rows[0][i] += int32_t((int64_t(o) * to.volume_left) >> 15);
                expected_rows[1][i] += int32_t((int64_t(o) * to.volume_right) >> 15);
            }
            for (int i = 0; i < kMaxRun; ++i) {
                ASSERT_EQ(rows[0][i], expected_rows[0][i]) << "wide " << wide << " round " << round << " frame " << i;
                ASSERT_EQ(rows[1][i], expected_rows[1][i]) << "wide " << wide << " round " << round << " frame " << i;
            }
        }
    }
    allow_wide_vectors_for_test(true);
}

// A voice run over many frames at once gives the frame-by-frame samples, whatever lengths the
// runs have (runs that end on a block's last sample, just before it or just after it) and with
// another voice run between its runs.
TEST_F(Spu2Test, RunsOfAnyLengthGiveTheFrameByFrameSamples) {
    const std::vector<int> values = {1, -3, 5, 7, -8, 2, 6, -5};
    for (const uint16_t pitch : {uint16_t(0x1000), uint16_t(0x1800), uint16_t(0x0C00)}) {
        SCOPED_TRACE(pitch);
        const int frames = 200;
        spu2::reset();
        upload_constant_blocks(0x1000, values, std::vector<uint8_t>(values.size(), 0));
        key_on(0, 0, 0x1000, pitch);
        hold_full(0, 0);
        const std::vector<int32_t> one = run(*regs, 0, 0, frames);
        ASSERT_NE(std::count(one.begin(), one.end(), 0), frames) << "the voice sounds";
        spu2::reset();
        upload_constant_blocks(0x1000, values, std::vector<uint8_t>(values.size(), 0));
        upload_constant_blocks(0x3000, std::vector<int>(8, -7), std::vector<uint8_t>(8, 0));
        key_on(0, 0, 0x1000, pitch);
        hold_full(0, 0);
        key_on(0, 1, 0x3000, 0x0900);
        hold_full(0, 1);
        std::vector<int32_t> runs(frames, 0x7FFFFFFF), other(64);
        const int lengths[] = {1, 27, 28, 29, 5, 28, 3, 26, 1, 2};
        int done = 0;
        for (int k = 0; done < frames; ++k) {
            const int n = std::min(lengths[k % 10], frames - done);
            ASSERT_TRUE(voice_run(*regs, 0, 0, nullptr, runs.data() + done, n));
            voice_run(*regs, 0, 1, nullptr, other.data(), 29);
            done += n;
        }
        for (int i = 0; i < frames; ++i) ASSERT_EQ(runs[size_t(i)], one[size_t(i)]) << "frame " << i;
    }
}

TEST_F(Spu2Test, LoopFlagsWalkTheSample) {
    // Blocks decode to constants 1, 2, 3, 4; block 1 is the loop start, block 3 ends and repeats.
    upload_constant_blocks(0x1000, {1, 2, 3, 4}, {0, 4, 0, 3});
    key_on(0, 0, 0x1000);
    std::vector<int> seen;
    int16_t s;
    for (int i = 0; i < 28 * 7; ++i) {
        ASSERT_TRUE(voice_next_sample(*regs, 0, 0, &s));
        if (i % 28 == 0) seen.push_back(s);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 2, 3, 4}));
    EXPECT_EQ(read_core_mask(0, 4), 1u);
    EXPECT_EQ(voice_address(0, 0, 1), 0x1010u);
}

TEST_F(Spu2Test, EndFlagWithoutRepeatStopsTheVoice) {
    upload_constant_blocks(0x1000, {1, 2}, {0, 1});
    key_on(0, 3, 0x1000);
    int16_t s;
    for (int i = 0; i < 56; ++i) ASSERT_TRUE(voice_next_sample(*regs, 0, 3, &s));
    EXPECT_EQ(read_core_mask(0, 4), 0u);
    EXPECT_FALSE(voice_next_sample(*regs, 0, 3, &s));
    EXPECT_EQ(read_core_mask(0, 4), 1u << 3);
    EXPECT_FALSE(voice_sounding(0, 3));
    EXPECT_EQ(voice(0, 3).env_level, 0);
    EXPECT_EQ(voice_step(*regs, 0, 3, 0), 0);
}

// A voice whose sample ends within a planned run stops on the frame that asks for the first
// missing sample, as frame by frame: at pitches where the frames up to that sample are a whole
// number of pitch steps and one sample (where rounding the count up is easiest to get wrong), and
// next to them. The frame-by-frame path is the reference.
TEST_F(Spu2Test, PlannedRunEndsWhereFrameByFrameEnds) {
    const struct {
        int blocks;
        uint16_t pitch;  // (28 x blocks + 1) x 4096 is one more than a multiple of it
    } cases[] = {{1, 0x01F1}, {1, 0x0689}, {3, 0x07AF}, {3, 0x170D}, {5, 0x0F8F},
                 {6, 0x1265}, {6, 0x3505}, {8, 0x1097}, {8, 0x1A47}};
    const int frames = 256;
    for (const auto& c : cases) {
        for (const int d : {-1, 0, 1}) {
            const uint16_t pitch = uint16_t(c.pitch + d);
            SCOPED_TRACE(testing::Message() << "blocks " << c.blocks << " pitch " << std::hex << pitch);
            std::vector<int> values;
            for (int b = 0; b < c.blocks; ++b) values.push_back(b % 2 ? -3 - b : 2 + b);
            std::vector<uint8_t> flags(size_t(c.blocks), 0);
            flags.back() = 1;
            auto start = [&] {
                spu2::reset();
                upload_constant_blocks(0x1000, values, flags);
                key_on(0, 0, 0x1000, pitch);
                hold_full(0, 0);
            };
            start();
            const std::vector<int32_t> by_frame = run(*regs, 0, 0, frames);
            start();
            voice_plan plan;
            ASSERT_TRUE(plan_voice(*regs, 0, 0, frames, plan));
            EXPECT_TRUE(plan.ended);
            voice_plan* planned = &plan;
            decode_plans(&planned, 1);
            std::vector<int32_t> out(frames), left(frames), right(frames);
            static const int32_t zeros[kMaxRun] = {};
            const voice_routing to = {0x4000, 0x4000, left.data(), right.data(), zeros, zeros};
            finish_voice(*regs, 0, 0, plan, out.data(), to, true);
            EXPECT_TRUE(out == by_frame);
            EXPECT_EQ(voice(0, 0).env_phase, kEnvOff);
            EXPECT_EQ(read_core_mask(0, 4), 1u);
        }
    }
}

TEST_F(Spu2Test, RepeatWithoutLoopStartUsesTheOldLoopAddressAndIsReported) {
    upload_constant_blocks(0x1000, {1, 2}, {0, 3});
    upload_constant_blocks(0x2000, {5}, {0});
    key_on(0, 1, 0x1000);
    voice(0, 1).loop_address = 0x2000 / 2;
    regs->trace_on = 1;
    int16_t s;
    for (int i = 0; i < 56; ++i) ASSERT_TRUE(voice_next_sample(*regs, 0, 1, &s));
    ASSERT_TRUE(voice_next_sample(*regs, 0, 1, &s));
    EXPECT_EQ(s, 5);
    ASSERT_EQ(regs->suspicious_count, 1);
    EXPECT_EQ(regs->suspicious[0].kind, 3);
    EXPECT_EQ(regs->suspicious[0].read_address, 0x2000u);
    EXPECT_EQ(regs->suspicious[0].keyon_address, 0x1000u);
    regs->trace_on = 0;
}

// A loop start passed while the trace was off still counts when the trace is on at the repeat.
TEST_F(Spu2Test, LoopStartPassedWithTheTraceOffIsNotReportedAtTheRepeat) {
    upload_constant_blocks(0x1000, {1, 2, 3, 4}, {4, 0, 0, 3});
    key_on(0, 1, 0x1000);
    hold_full(0, 1);
    std::vector<int32_t> out(2 * 80);
    std::lock_guard lock(get_state().lock);
    mix_block(*regs, out.data(), 40);  // one sample a frame: into the second block
    EXPECT_EQ(voice(0, 1).loop_start_seen, 1);
    regs->trace_on = 1;
    mix_block(*regs, out.data(), 80);  // past the fourth block's end, back to the first
    regs->trace_on = 0;
    EXPECT_EQ(regs->suspicious_count, 0);
    EXPECT_NE(voice(0, 1).env_phase, kEnvOff);
    EXPECT_NE(core(0).endx & 2, 0u);
}

TEST_F(Spu2Test, TraceReportsReadsOfMemoryNothingWasUploadedTo) {
    regs->trace_on = 1;
    key_on(0, 2, 0x9000);
    int16_t s;
    ASSERT_TRUE(voice_next_sample(*regs, 0, 2, &s));
    ASSERT_EQ(regs->suspicious_count, 1);
    EXPECT_EQ(regs->suspicious[0].kind, 1);
    auto bad = block(6, 0, 0, 0);
    upload(0xA000, bad.data(), 16);
    key_on(0, 3, 0xA000);
    ASSERT_TRUE(voice_next_sample(*regs, 0, 3, &s));
    ASSERT_EQ(regs->suspicious_count, 2);
    EXPECT_EQ(regs->suspicious[1].kind, 2);
    regs->trace_on = 0;
}

// The list holds at most 64 suspicious reads: one per voice and key-on, the 65th and later not
// kept.
TEST_F(Spu2Test, AtMost64SuspiciousReadsAreKept) {
    regs->trace_on = 1;
    int16_t s;
    for (int n = 0; n < 70; ++n) {
        key_on(n % 2, n / 2 % 24, 0x9000 + 0x10 * uint32_t(n));  // never uploaded
        ASSERT_TRUE(voice_next_sample(*regs, n % 2, n / 2 % 24, &s));
        EXPECT_EQ(regs->suspicious_count, std::min(n + 1, 64)) << n;
    }
    EXPECT_EQ(regs->suspicious[63].keyon_address, 0x9000u + 0x10u * 63);  // the 64th key-on
    regs->trace_on = 0;
}

TEST_F(Spu2Test, PitchStepsThroughSamples) {
    // Samples consumed after 10 frames: whole source samples passed by the pitch counter.
    struct Case {
        uint16_t pitch;
        uint32_t consumed;
    } cases[] = {{0x1000, 10}, {0x0800, 5}, {0x2000, 20}, {0x3FFF, 39}, {0x4000, 39}, {0xFFFF, 39}, {0, 0}};
    upload_constant_blocks(0x1000, std::vector<int>(8, 1), std::vector<uint8_t>(8, 0));
    for (const Case& c : cases) {
        key_on(0, 0, 0x1000, c.pitch);
        run(*regs, 0, 0, 10);
        const voice_state& v = voice(0, 0);
        uint32_t consumed = v.block_fetched ? (v.current_address - 0x800) / 8 * 28 + uint32_t(v.decoded_index) : 0;
        EXPECT_EQ(consumed, c.consumed) << std::hex << c.pitch;
    }
    // Pitch 0 holds the voice on its samples while the envelope still runs.
    EXPECT_GT(voice(0, 0).env_level, 0);
}

TEST_F(Spu2Test, PitchModulationFollowsThePreviousVoice) {
    upload_constant_blocks(0x1000, std::vector<int>(8, 1), std::vector<uint8_t>(8, 0));
    write_core_mask(0, 0, 0x3, 0, ~0u, ~0u);
    EXPECT_EQ(read_core_mask(0, 0), 0x2u);
    key_on(0, 1, 0x1000, 0x1000);
    voice_step(*regs, 0, 1, -0x8000);  // full negative input stops the voice's pitch
    EXPECT_EQ(voice(0, 1).pitch_counter, 0u);
    voice_step(*regs, 0, 1, 0);  // no input: plain pitch
    EXPECT_EQ(voice(0, 1).decoded_index, 1);
    voice_step(*regs, 0, 1, 0x4000);  // x1.5
    EXPECT_EQ(voice(0, 1).decoded_index, 2);
    EXPECT_EQ(voice(0, 1).pitch_counter, 0x800u);
    voice_step(*regs, 0, 1, 0x7FFF0000);  // clamped to 0x3FFF
    EXPECT_EQ(voice(0, 1).pitch_counter, (0x800u + 0x3FFF) & 0xFFF);
}

TEST_F(Spu2Test, EnvelopeLinearAttackDecayAndSustain) {
    upload_constant_blocks(0x1000, std::vector<int>(8, 1), std::vector<uint8_t>(8, 0));
    write_voice(0, 0, 3, 0x000F);
    write_voice(0, 0, 4, 0x0000);
    key_on(0, 0, 0x1000);
    struct Step {
        int level, phase;
    } expected[] = {{14336, 1}, {28672, 1}, {32767, 2}, {16383, 3}, {30719, 3}, {32767, 3}, {32767, 3}};
    for (const Step& e : expected) {
        envelope_step(voice(0, 0));
        EXPECT_EQ(voice(0, 0).env_level, e.level);
        EXPECT_EQ(voice(0, 0).env_phase, e.phase);
    }
    // Linear release of shift 0: -16384 a frame, then off.
    write_core_mask(0, 3, 1, 0, ~0u, ~0u);
    int levels[3];
    for (int& l : levels) {
        envelope_step(voice(0, 0));
        l = voice(0, 0).env_level;
    }
    EXPECT_EQ(levels[0], 16383);
    EXPECT_EQ(levels[1], 0);
    EXPECT_EQ(voice(0, 0).env_phase, kEnvOff);
}

TEST_F(Spu2Test, EnvelopeRates) {
    // Frames between level changes and the change, for one phase at a given level.
    struct Case {
        const char* what;
        int phase, level;
        uint16_t adsr1, adsr2;
        int frames, change;
    } cases[] = {
        {"linear attack shift 13", 1, 0, 13 << 10, 0, 4, 7},
        {"attack step code 3", 1, 0, 3 << 8 | 11 << 10, 0, 1, 4},
        {"attack shift 5", 1, 0, 5 << 10, 0, 1, 7 << 6},
        {"exponential attack below 0x6000", 1, 0x5000, 0x8000 | 13 << 10, 0, 4, 7},
        {"exponential attack above 0x6000", 1, 0x6001, 0x8000 | 13 << 10, 0, 16, 7},
        {"exponential decay", 2, 0x7000, 0x00F0, 0, 16, int16_t((0x7000 * -8) >> 15)},
        {"exponential decay shift 0", 2, 0x7000, 0x0000, 0, 1, int16_t((0x7000 * -16384) >> 15)},
        {"linear sustain decreasing code 1", 3, 0x4000, 0, 0x4000 | 12 << 8 | 1 << 6, 2, -7},
        {"exponential sustain decreasing", 3, 0x4000, 0, 0xC000 | 11 << 8, 1, (0x4000 * -8) >> 15},
        {"linear release shift 30", 4, 0x4000, 0, 30, 0x8000, -8},
        {"exponential release shift 11", 4, 0x4000, 0, 0x20 | 11, 1, (0x4000 * -8) >> 15},
    };
    for (const Case& c : cases) {
        voice_state v{};
        v.env_phase = c.phase;
        v.env_level = c.level;
        v.adsr1 = c.adsr1;
        v.adsr2 = c.adsr2;
        int frames = 0;
        while (v.env_level == c.level && frames < (1 << 21)) {
            envelope_step(v);
            ++frames;
        }
        EXPECT_EQ(frames, c.frames) << c.what;
        EXPECT_EQ(v.env_level - c.level, c.change) << c.what;
    }
}

TEST_F(Spu2Test, ZeroIncrementCountsAsOne) {
    voice_state v{};
    v.env_phase = kEnvSustain;
    v.env_level = 0x100;
    v.adsr2 = 31 << 8;  // 0x8000 >> 20 is 0
    EXPECT_EQ(envelope_parameters(v.env_phase, v.env_level, v.adsr1, v.adsr2).increment, 1);
    v.adsr2 = 0x8000 | 27 << 8;  // exponential increase above 0x6000: 0x8000 >> 16 / 4
    v.env_level = 0x6001;
    EXPECT_EQ(envelope_parameters(v.env_phase, v.env_level, v.adsr1, v.adsr2).increment, 1);
}

namespace {

// Gives a fixed number of constant blocks, then runs dry.
class CountedSource : public VoiceSource {
public:
    explicit CountedSource(int blocks) : left_(blocks) {}
    bool nextBlock(int core, int voice, uint8_t* block16) override {
        last_core = core;
        last_voice = voice;
        if (left_ == 0) return false;
        --left_;
        auto b = Spu2Test::block(0, 12, 1, 6);  // an end flag a source's blocks never obey
        std::memcpy(block16, b.data(), 16);
        return true;
    }
    int last_core = -1, last_voice = -1;

private:
    int left_;
};

}  // namespace

TEST_F(Spu2Test, VoiceSourceFeedsBlocksUntilItRunsDry) {
    CountedSource source(2);
    set_voice_source(1, 22, &source);
    key_on(1, 22, 0x5000);
    int16_t s;
    for (int i = 0; i < 56; ++i) {
        ASSERT_TRUE(voice_next_sample(*regs, 1, 22, &s));
        EXPECT_EQ(s, 6);
    }
    EXPECT_EQ(source.last_core, 1);
    EXPECT_EQ(source.last_voice, 22);
    EXPECT_EQ(read_core_mask(1, 4), 0u);
    EXPECT_FALSE(voice_next_sample(*regs, 1, 22, &s));
    EXPECT_EQ(read_core_mask(1, 4), uint64_t(1) << 22);
    EXPECT_FALSE(voice_sounding(1, 22));
    reset();  // the streamed pair loses its source
    EXPECT_EQ(voice(1, 22).source, nullptr);
}
