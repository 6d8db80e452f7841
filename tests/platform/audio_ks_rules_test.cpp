// Kernel streaming's rules without a driver: range lists laid out byte by byte as a driver
// answers, the candidate formats in their order, filter paths, sample conversion against values
// worked out by hand, WaveRT request sizes, the underrun storm and the log texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "pc/audio/audio_ks_rules.h"

namespace {

using KsBytes = std::vector<uint8_t>;

// The published GUIDs the ranges name, as bytes.
const uint8_t kKsTestAudio[16] = {0x61, 0x75, 0x64, 0x73, 0x00, 0x00, 0x10, 0x00,
                                  0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
const uint8_t kKsTestVideo[16] = {0x76, 0x69, 0x64, 0x73, 0x00, 0x00, 0x10, 0x00,
                                  0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
const uint8_t kKsTestPcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
const uint8_t kKsTestFloat[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                  0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
const uint8_t kKsTestWfx[16] = {0x81, 0x9F, 0x58, 0x05, 0x56, 0xC3, 0xCE, 0x11,
                                0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A};
const uint8_t kKsTestNone[16] = {};

void ksPut32(KsBytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

struct KsRangeSpec {
    const uint8_t* major;
    const uint8_t* sub;
    const uint8_t* specifier;
    bool audio_fields;  // a KSDATARANGE_AUDIO (88 bytes) rather than a bare KSDATARANGE (64)
    int32_t channels;
    uint32_t min_bits, max_bits;
    int32_t min_rate, max_rate;
    uint32_t attribute_bytes;  // an attribute list after the item, 0 for none
};

// A KSMULTIPLE_ITEM of ranges, each 8-byte aligned.
KsBytes ksRangeList(const std::vector<KsRangeSpec>& items) {
    KsBytes b(8, 0);
    for (const KsRangeSpec& s : items) {
        b.resize((b.size() + 7) & ~size_t(7), 0);
        const size_t at = b.size(), size = s.audio_fields ? 88 : 64;
        b.resize(at + size, 0);
        ksPut32(b, at, uint32_t(size));
        ksPut32(b, at + 4, s.attribute_bytes ? 2 : 0);
        std::memcpy(&b[at + 16], s.major, 16);
        std::memcpy(&b[at + 32], s.sub, 16);
        std::memcpy(&b[at + 48], s.specifier, 16);
        if (s.audio_fields) {
            ksPut32(b, at + 64, uint32_t(s.channels));
            ksPut32(b, at + 68, s.min_bits);
            ksPut32(b, at + 72, s.max_bits);
            ksPut32(b, at + 76, uint32_t(s.min_rate));
            ksPut32(b, at + 80, uint32_t(s.max_rate));
        }
        if (s.attribute_bytes) {
            const size_t list = (b.size() + 7) & ~size_t(7);
            b.resize(list + s.attribute_bytes, 0xEE);
            ksPut32(b, list, s.attribute_bytes);
        }
    }
    ksPut32(b, 0, uint32_t(b.size()));
    ksPut32(b, 4, uint32_t(items.size()));
    return b;
}

std::string ksFormatText(const AudioKsFormat& f) {
    std::string t = std::to_string(f.rate) + "/" + std::to_string(f.channels) + "/";
    if (f.is_float) return t + "float";
    if (f.valid_bits != f.container_bits) return t + std::to_string(f.valid_bits) + "in" + std::to_string(f.container_bits);
    return t + std::to_string(f.container_bits);
}

std::vector<std::string> ksFirstFormats(const std::vector<AudioKsDataRange>& ranges, size_t n) {
    std::vector<std::string> out;
    for (const AudioKsFormat& f : audio_ks_formats(ranges)) {
        if (out.size() == n) break;
        out.push_back(ksFormatText(f));
    }
    return out;
}

}  // namespace

TEST(AudioKsRanges, AudioRangesAreReadAndTheRestSkipped) {
    const KsBytes list = ksRangeList({
        {kKsTestAudio, kKsTestPcm, kKsTestWfx, true, 2, 16, 24, 44100, 48000, 0},
        {kKsTestVideo, kKsTestPcm, kKsTestWfx, true, 2, 16, 16, 8000, 8000, 0},  // not audio
        {kKsTestNone, kKsTestNone, kKsTestNone, false, 0, 0, 0, 0, 0, 24},  // the wildcard, short, attributes after
        {kKsTestAudio, kKsTestFloat, kKsTestWfx, true, -1, 32, 32, 96000, 96000, 0},
    });
    const std::vector<AudioKsDataRange> r = audio_ks_ranges(list.data(), list.size());
    ASSERT_EQ(r.size(), 3u);
    EXPECT_TRUE(r[0].pcm);
    EXPECT_FALSE(r[0].is_float);
    EXPECT_EQ(r[0].max_channels, 2);
    EXPECT_EQ(r[0].min_bits, 16u);
    EXPECT_EQ(r[0].max_bits, 24u);
    EXPECT_EQ(r[0].min_rate, 44100);
    EXPECT_EQ(r[0].max_rate, 48000);
    // A bare range stands for 8 channels, 8 to 32 bits and 8 to 192 kHz; the wildcard is both.
    EXPECT_TRUE(r[1].pcm && r[1].is_float);
    EXPECT_EQ(r[1].max_channels, 8);
    EXPECT_EQ(r[1].min_bits, 8u);
    EXPECT_EQ(r[1].max_bits, 32u);
    EXPECT_EQ(r[1].min_rate, 8000);
    EXPECT_EQ(r[1].max_rate, 192000);
    EXPECT_TRUE(r[2].is_float && !r[2].pcm);
    EXPECT_EQ(r[2].max_channels, -1);
}

TEST(AudioKsRanges, DamagedListsStopAtTheFirstItemThatDoesNotFit) {
    const KsBytes good = ksRangeList({{kKsTestAudio, kKsTestPcm, kKsTestWfx, true, 2, 16, 16, 48000, 48000, 0},
                                      {kKsTestAudio, kKsTestPcm, kKsTestWfx, true, 2, 16, 16, 44100, 44100, 0}});
    struct Case {
        const char* what;
        size_t at;       // a word to change, or the size to cut to
        uint32_t value;  // 0: cut the bytes at `at`
        size_t kept;
    } cases[] = {
        {"cut inside the second item", good.size() - 4, 0, 1},
        {"cut inside the first item", 40, 0, 0},
        {"the first item longer than the list", 8, 4096, 0},
        {"the first item shorter than a range", 8, 32, 0},
        {"a count far beyond the bytes", 4, 0xFFFFFFFF, 2},
        {"a list size beyond the bytes", 0, 0xFFFFFFFF, 2},
        {"a list size that leaves out the second item", 0, 96, 1},
    };
    for (const Case& c : cases) {
        KsBytes b = good;
        if (c.value == 0) b.resize(c.at);
        else ksPut32(b, c.at, c.value);
        EXPECT_EQ(audio_ks_ranges(b.data(), b.size()).size(), c.kept) << c.what;
    }
    EXPECT_TRUE(audio_ks_ranges(nullptr, 0).empty());
    // An attribute list shorter than its own head ends the walk.
    KsBytes attributes = ksRangeList({{kKsTestAudio, kKsTestPcm, kKsTestWfx, true, 2, 16, 16, 48000, 48000, 8},
                                      {kKsTestAudio, kKsTestPcm, kKsTestWfx, true, 2, 16, 16, 44100, 44100, 0}});
    EXPECT_EQ(audio_ks_ranges(attributes.data(), attributes.size()).size(), 2u);
    ksPut32(attributes, 96, 4);
    EXPECT_EQ(audio_ks_ranges(attributes.data(), attributes.size()).size(), 1u);
}

TEST(AudioKsFormats, CandidatesComeByRateThenChannelsThenSampleFormat) {
    AudioKsDataRange pcm{true, false, 2, 16, 24, 44100, 44100};
    EXPECT_EQ(ksFirstFormats({pcm}, 3), (std::vector<std::string>{"44100/2/16", "44100/2/24in32", "44100/2/24"}));
    for (const AudioKsFormat& f : audio_ks_formats({pcm})) {
        EXPECT_EQ(f.rate, 44100);
        EXPECT_LE(f.channels, 2);  // one channel is within the range too, after two
    }
    AudioKsDataRange ints{true, false, 2, 16, 32, 48000, 48000}, floats{false, true, 2, 16, 32, 48000, 48000};
    EXPECT_EQ(ksFirstFormats({ints, floats}, 5),
              (std::vector<std::string>{"48000/2/16", "48000/2/24in32", "48000/2/32", "48000/2/float", "48000/2/24"}));
    // Any channel count: the list's own order, 2 first; a 6-channel range adds 6 after 2.
    AudioKsDataRange any{true, false, -1, 16, 16, 48000, 48000}, six{true, false, 6, 16, 16, 48000, 48000};
    EXPECT_EQ(ksFirstFormats({any}, 9),
              (std::vector<std::string>{"48000/2/16", "48000/8/16", "48000/6/16", "48000/4/16", "48000/1/16"}));
    std::vector<int> channels;
    for (const AudioKsFormat& f : audio_ks_formats({six})) channels.push_back(f.channels);
    EXPECT_EQ(channels, (std::vector<int>{2, 6, 4, 1}));
    // Rates in their order of preference, when a range spans them all.
    std::vector<int> rates;
    for (const AudioKsFormat& f : audio_ks_formats({{true, false, 1, 16, 16, 8000, 192000}})) rates.push_back(f.rate);
    EXPECT_EQ(rates, (std::vector<int>{48000, 44100, 96000, 88200, 192000, 176400, 32000}));
    EXPECT_TRUE(audio_ks_formats({}).empty());

    struct {
        AudioKsFormat format;
        bool plain;
    } plain[] = {{{48000, 2, 16, 16, false}, true}, {{48000, 1, 32, 32, true}, true},
                 {{48000, 2, 32, 24, false}, false}, {{48000, 6, 16, 16, false}, false}};
    for (const auto& c : plain) EXPECT_EQ(audio_ks_plain_format_allowed(c.format), c.plain) << ksFormatText(c.format);
    EXPECT_EQ(audio_ks_channel_mask(2), 0x3u);
    EXPECT_EQ(audio_ks_channel_mask(8), 0x63Fu);
    EXPECT_EQ(audio_ks_channel_mask(3), 0u);
}

TEST(AudioKsFilters, PathsNameOneFilterByInstanceAndReference) {
    const std::wstring wave = L"\\\\?\\hdaudio#func_01&ven_10ec#4&1a2b&0&0001#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\ewave";
    struct {
        std::wstring other;
        bool same;
    } cases[] = {
        {L"\\\\?\\HDAUDIO#FUNC_01&VEN_10EC#4&1A2B&0&0001#{65E8773E-8F56-11D0-A3B9-00A0C9223196}\\EWave", true},
        {L"\\\\?\\hdaudio#func_01&ven_10ec#4&1a2b&0&0001#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\etopo", false},
        {L"\\\\?\\hdaudio#func_01&ven_10ec#4&1a2b&0&0002#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\ewave", false},
    };
    for (const auto& c : cases) EXPECT_EQ(audio_ks_same_filter(wave, c.other), c.same);
    EXPECT_EQ(audio_ks_instance_part(wave), L"\\\\?\\hdaudio#func_01&ven_10ec#4&1a2b&0&0001");
    EXPECT_EQ(audio_ks_device_path(L"{2}.\\\\?\\hdaudio#x"), L"\\\\?\\hdaudio#x");
    EXPECT_EQ(audio_ks_device_path(L"plain"), L"plain");
}

TEST(AudioKsConvert, StereoFloatIntoEachSampleFormat) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float in[] = {0.5f, -0.5f, 2.0f, -3.0f, nan, 0.25f};
    struct Case {
        AudioKsFormat format;
        KsBytes expected;
    } cases[] = {
        // 0.5 x 32767 = 16383.5, + 0.5 and truncated: 16384 (0x4000); clamped ends: +-32767.
        {{48000, 2, 16, 16, false}, {0x00, 0x40, 0x00, 0xC0, 0xFF, 0x7F, 0x01, 0x80, 0x00, 0x00, 0x00, 0x20}},
        // One channel: the mean of left and right (0; 0 from the clamped 2 and -3; 0.125 = 4096).
        {{48000, 1, 16, 16, false}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x10}},
        // 24 bits, three bytes low first: 0.5 x 8388607 = 4194303.5 -> 4194304 (0x400000).
        {{48000, 2, 24, 24, false},
         {0x00, 0x00, 0x40, 0x00, 0x00, 0xC0, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20}},
    };
    for (const Case& c : cases) {
        KsBytes out(c.expected.size(), 0xAA);
        audio_ks_convert(in, 3, c.format, out.data());
        EXPECT_EQ(out, c.expected) << ksFormatText(c.format);
    }
    // 32 bits (also 24 valid bits in 32): 1.0 x 2147483647 and its negative; four channels: silence after two.
    const float ends[] = {1.0f, -1.0f};
    KsBytes out(16, 0xAA);
    audio_ks_convert(ends, 1, {48000, 4, 32, 24, false}, out.data());
    EXPECT_EQ(out, (KsBytes{0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0, 0}));
    float f[2] = {};
    KsBytes floats(8, 0);
    audio_ks_convert(in, 1, {48000, 2, 32, 32, true}, floats.data());
    std::memcpy(f, floats.data(), 8);
    EXPECT_EQ(f[0], 0.5f);
    EXPECT_EQ(f[1], -0.5f);
}

TEST(AudioKsBuffers, WaveRtRequestsAndPolledPeriods) {
    // 96 frames at 16-bit stereo (4 bytes), two halves: 768 bytes, a multiple of 128 already.
    EXPECT_EQ(audio_ks_wavert_request(96, 2, 4, 1), 768u);
    EXPECT_EQ(audio_ks_wavert_request(100, 2, 4, 1), 896u);  // 800 up to 7 x 128
    EXPECT_EQ(audio_ks_wavert_request(96, 4, 6, 2), 4608u);  // 24-bit stereo: lcm(12, 128) = 384
    EXPECT_EQ(audio_ks_wavert_request(96, 2, 4, 8), 6144u);
    EXPECT_EQ(audio_ks_polled_period(96, 384), 96u);  // a 4-period buffer keeps the period
    EXPECT_EQ(audio_ks_polled_period(96, 192), 64u);  // a 2-period buffer: a third of it
}

TEST(AudioKsStorms, UnderrunsCountWithinOneSecondAndTheThirtySecondStops) {
    AudioKsStorm storm{10.0, 0};
    EXPECT_FALSE(audio_ks_storm_add(storm, 10.2));
    EXPECT_FALSE(audio_ks_storm_add(storm, 10.5));
    EXPECT_FALSE(audio_ks_storm_add(storm, 10.9));
    EXPECT_EQ(storm.count, 3);
    EXPECT_FALSE(audio_ks_storm_add(storm, 11.5));  // a new window
    EXPECT_EQ(storm.count, 1);
    EXPECT_EQ(storm.window_start, 11.5);
    for (int i = 2; i < 32; ++i) EXPECT_FALSE(audio_ks_storm_add(storm, 11.6)) << i;
    EXPECT_TRUE(audio_ks_storm_add(storm, 11.7));  // the 32nd within the window
}

TEST(AudioKsTexts, BusyPinsErrorsAndTheStopLine) {
    struct {
        AudioKsInstances in;
        bool busy;
        uint32_t current, possible, count;
    } cases[] = {
        {{true, 1, 0, true, 1, 1}, true, 1, 1, 1},    // the global counts decide
        {{true, 4, 4, true, 0, 0}, true, 4, 4, 4},    // a global possible count of 0: the pin's
        {{true, 8, 1, false, 0, 0}, false, 1, 8, 8},
        {{false, 0, 0, false, 0, 0}, false, 0, 0, 0},  // nothing reported: not busy
    };
    for (const auto& c : cases) {
        uint32_t current = 0, possible = 0;
        EXPECT_EQ(audio_ks_pin_busy(c.in, &current, &possible), c.busy);
        EXPECT_EQ(current, c.current);
        EXPECT_EQ(possible, c.possible);
        EXPECT_EQ(audio_ks_instance_count(c.in), c.count);
    }
    EXPECT_EQ(audio_ks_busy_text(1, 1),
              "busy: 1 of 1 instances in use (the Windows audio engine or another program holds the device)");
    EXPECT_EQ(audio_ks_error_format(31, "A device attached to the system is not functioning.\r\n"),
              "error 31 (A device attached to the system is not functioning)");
    EXPECT_EQ(audio_ks_error_format(1460, nullptr), "error 1460");
    EXPECT_EQ(audio_ks_error_format(5, " . \r\n"), "error 5");
    EXPECT_EQ(audio_ks_stop_text(12.25, 5000, 0, 0.0, kKsStopNone, ""),
              "audio_ks: stopped after 12.25 s: 5000 periods, 0 underruns");
    EXPECT_EQ(audio_ks_stop_text(2.0, 100, 3, 0.25, kKsStopIo,
                                 audio_ks_error_format(31, "A device attached to the system is not functioning.")),
              "audio_ks: stopped after 2.00 s: 100 periods, 3 underruns (the first 0.250 s after the start); the "
              "stream had failed: an I/O error, error 31 (A device attached to the system is not functioning)");
    EXPECT_EQ(audio_ks_stop_text(1.0, 10, 32, 0.5, kKsStopStorm, ""),
              "audio_ks: stopped after 1.00 s: 10 periods, 32 underruns (the first 0.500 s after the start); the "
              "stream had failed: an underrun storm");
}

// A 256-frame buffer at 48 kHz: half 0 is frames 0..127, half 1 frames 128..255.
TEST(AudioKsHalves, EachNotificationWritesTheHalfTheDeviceLeft) {
    AudioKsHalves h;
    h.buffer_frames = 256;
    AudioKsTimingStats stats;
    // The first notification: half 0 is written (half 1 counts as the last), nothing is judged.
    AudioKsHalfPlan plan = audio_ks_half_plan(h, 130, 1.0, 48000.0);
    EXPECT_EQ(plan.half, 0);
    EXPECT_EQ(plan.start, 0u);
    EXPECT_EQ(plan.frames, 128u);
    EXPECT_EQ(plan.into, 2);
    EXPECT_FALSE(plan.underrun);
    EXPECT_FALSE(audio_ks_half_done(h, plan, 140, 1.0, 1.0005, 48000.0, 0.0, stats));
    EXPECT_EQ(stats.refills, 0u);
    // The device moved into half 0: half 1 is due, 5 frames into half 0, 118 left after it.
    plan = audio_ks_half_plan(h, 5, 1.0027, 48000.0);
    EXPECT_EQ(plan.half, 1);
    EXPECT_EQ(plan.start, 128u);
    EXPECT_EQ(plan.into, 5);
    EXPECT_FALSE(plan.underrun);
    EXPECT_FALSE(audio_ks_half_done(h, plan, 10, 1.0027, 1.0030, 48000.0, 0.0, stats));
    EXPECT_EQ(stats.refills, 1u);
    EXPECT_EQ(stats.sum_left, 118.0);
    EXPECT_EQ(stats.least_left, 118.0);
    EXPECT_EQ(stats.tight, 0u);
    EXPECT_NEAR(stats.longest_gap_ms, 2.7, 1e-9);
    EXPECT_NEAR(stats.longest_refill_ms, 0.3, 1e-9);
}

TEST(AudioKsHalves, LateRefillsCountAsUnderruns) {
    struct Case {
        const char* what;
        uint32_t p;           // the position at the notification
        double notified;      // seconds (the last refill ended at 1.0 at position 10, half 1 written)
        uint32_t q;           // the position after the refill
        double done;          // seconds
        double fifo;          // FIFO frames
        int half;             // the half written
        bool plan_underrun, done_underrun;
    } cases[] = {
        // Half 1 was written last at 1.0 with the device at frame 10: half 0 is due once the
        // device crosses into half 1, about 2.5 ms later.
        {"in time", 130, 1.0025, 132, 1.00255, 0.0, 0, false, false},
        {"a whole buffer passed unseen", 130, 1.012, 132, 1.01205, 0.0, 0, true, false},
        {"the due half already plays", 5, 1.0027, 8, 1.0028, 0.0, 1, true, false},
        {"the refill outlasted the rest of the playing half", 250, 1.005, 255, 1.0052, 0.0, 0, false, true},
        {"the FIFO ran dry", 200, 1.004, 230, 1.0041, 64.0, 0, false, true},
        {"a FIFO with room", 200, 1.004, 210, 1.0041, 64.0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioKsHalves h;
        h.buffer_frames = 256;
        h.last = 1;
        h.refills = 2;
        h.refill_end = 1.0;
        h.end_position = 10;
        h.last_notify = 0.9975;
        AudioKsTimingStats stats;
        const AudioKsHalfPlan plan = audio_ks_half_plan(h, c.p, c.notified, 48000.0);
        EXPECT_EQ(plan.half, c.half);
        EXPECT_EQ(plan.underrun, c.plan_underrun);
        EXPECT_EQ(audio_ks_half_done(h, plan, c.q, c.notified, c.done, 48000.0, c.fifo, stats), c.done_underrun);
        EXPECT_EQ(h.last, c.half);
        EXPECT_EQ(h.end_position, c.q);
    }
}

// A 384-frame buffer of 16-bit stereo (1536 bytes), periods of 96 frames, two periods ahead.
TEST(AudioKsPolled, TheWritingStaysTwoPeriodsAheadOfThePlaying) {
    AudioKsPolled p;
    p.buffer_bytes = 1536;
    p.block_align = 4;
    p.period_bytes = 384;
    p.fill_target = 768;
    const auto write = [&p](uint32_t n) {
        p.written += uint64_t(n) * p.period_bytes;
        p.refilled = true;
    };
    EXPECT_FALSE(audio_ks_polled_tick(p, 0, 0.0, 0.0072));
    EXPECT_EQ(audio_ks_polled_due(p), 2u);
    write(2);
    EXPECT_FALSE(audio_ks_polled_tick(p, 400, 0.001, 0.0072));
    EXPECT_EQ(p.played, 400u);
    EXPECT_EQ(audio_ks_polled_due(p), 2u);  // 368 ahead: one period leaves 752, short of 768
    write(2);
    // The position wrapped past what was written: behind, and put level again.
    EXPECT_TRUE(audio_ks_polled_tick(p, 101, 0.002, 0.0072));
    EXPECT_EQ(p.played, 400u + 1237u);
    EXPECT_EQ(p.written, 1640u);  // rounded up to a whole frame
    EXPECT_EQ(audio_ks_polled_due(p), 2u);
    write(2);
    // A tick far later than the largest gap is an underrun even when the count looks fine.
    EXPECT_TRUE(audio_ks_polled_tick(p, 105, 0.02, 0.0072));
    EXPECT_EQ(p.played, 1641u);
    EXPECT_EQ(p.written, 1644u);  // put level with what played, whatever was written
    // Before the first refill, falling behind only levels the count.
    AudioKsPolled fresh = p;
    fresh.refilled = false;
    fresh.written = 0;
    EXPECT_FALSE(audio_ks_polled_tick(fresh, 105, 0.021, 0.0072));
    EXPECT_EQ(fresh.written, 1644u);
}
