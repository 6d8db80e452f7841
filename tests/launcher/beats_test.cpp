// Beat detection on synthetic click tracks of known tempo, the onset curve's frame timing at
// common rates, the transform against a plain DFT, and the cases that give no beats.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "launcher/music/beats.h"

namespace {

constexpr double beat_pi = 3.14159265358979323846;

enum Kind { click, burst };
struct Event {
    double time, level;
    Kind kind = click;
};

// A decaying 1.5 kHz click (a few bands) or a broadband noise burst (every band) at each event,
// over broadband noise of the given level.
std::vector<float> render(const std::vector<Event>& events, double seconds, int rate, float floor = 0.002f) {
    std::vector<float> s(size_t(seconds * rate), 0.0f);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (float& v : s) v = floor * noise(random);
    for (const Event& e : events) {
        const size_t at = size_t(e.time * rate);
        for (size_t i = 0; i < size_t(0.03 * rate) && at + i < s.size(); ++i) {
            const double t = double(i) / rate;
            const double shape = e.kind == click ? 0.6 * std::sin(2 * beat_pi * 1500 * t) + 0.4 * noise(random) : noise(random);
            s[at + i] += float(e.level * std::exp(-t * 150) * shape);
        }
    }
    return s;
}

std::vector<float> clicks(const std::vector<double>& times, const std::vector<double>& levels, double seconds, int rate) {
    std::vector<Event> events;
    for (size_t i = 0; i < times.size(); ++i) events.push_back({times[i], levels[i]});
    return render(events, seconds, rate);
}

std::vector<float> click_track(double bpm, double seconds, int rate, double swing = 0, double gap_from = -1,
                               double gap_to = -1, std::vector<double>* beat_times = nullptr) {
    std::vector<double> times, levels;
    const double beat = 60 / bpm;
    for (int k = 0; k * beat + 0.5 < seconds; ++k) {
        const double t = 0.5 + k * beat;
        if (t >= gap_from && t < gap_to) continue;
        times.push_back(t);
        levels.push_back(k % 4 == 0 ? 0.9 : 0.6);
        if (beat_times) beat_times->push_back(t);
        if (swing > 0) {
            times.push_back(t + beat * swing);
            levels.push_back(0.25);
        }
    }
    return clicks(times, levels, seconds, rate);
}

}  // namespace

TEST(Beats, ClickTracksFrom60To200BpmGiveTheirTempoAndBeats) {
    const struct {
        double bpm;
        int rate;
    } cases[] = {{60, 44100}, {75, 48000}, {90, 44100}, {120, 44100}, {128, 48000}, {150, 44100}, {174, 44100}, {200, 48000}};
    for (const auto& c : cases) {
        {
            const double bpm = c.bpm;
            const int rate = c.rate;
            std::vector<double> truth;
            const std::vector<float> s = click_track(bpm, 20, rate, 0, -1, -1, &truth);
            beats::Result r;
            ASSERT_TRUE(beats::detect(s.data(), int(s.size()), rate, bpm, r)) << bpm;
            // The estimate is the median spacing in whole frames: within one frame of the period.
            const double fps = rate == 44100 ? 11025.0 / 110 : 100.0;
            const double period = fps * 60 / bpm;
            EXPECT_GE(r.tempo, fps * 60 / (std::floor(period) + 1) - 1e-9) << bpm;
            EXPECT_LE(r.tempo, fps * 60 / (std::ceil(period) - 1) + 1e-9) << bpm;
            // Nearly every click is a beat, each found within 60 ms before to 30 ms after it.
            size_t matched = 0;
            for (double b : r.beats) {
                for (double t : truth) {
                    if (b > t - 0.06 && b < t + 0.03) {
                        ++matched;
                        break;
                    }
                }
            }
            EXPECT_GE(matched + 2, truth.size()) << bpm << " at " << rate;
            EXPECT_LE(r.beats.size(), truth.size() + 1) << bpm;
            // Bars every fourth beat, starting on one of the first four.
            ASSERT_FALSE(r.bars.empty());
            EXPECT_LE(r.bars.size(), r.beats.size() / 4 + 1);
            EXPECT_LE(r.bars[0], r.beats[3]);
            EXPECT_TRUE(std::is_sorted(r.cuts.begin(), r.cuts.end()));
        }
    }
}

TEST(Beats, SwingAndSilenceKeepTheBeat) {
    std::vector<double> truth;
    const std::vector<float> s = click_track(120, 40, 44100, 2.0 / 3.0, 15, 20, &truth);
    beats::Result r;
    ASSERT_TRUE(beats::detect(s.data(), int(s.size()), 44100, 120, r));
    EXPECT_NEAR(r.tempo, 120, 3);
    size_t matched = 0;
    for (double t : truth) {
        for (double b : r.beats) {
            if (b > t - 0.06 && b < t + 0.03) {
                ++matched;
                break;
            }
        }
    }
    EXPECT_GE(matched + 2, truth.size());
}

TEST(Beats, BarsStartWhereTheHarmonyChanges) {
    // 120 BPM; a held tone whose pitch changes every four beats, from beat 1 on: the bars start
    // on beats 1, 5, 9, ...
    const int rate = 44100;
    std::vector<double> truth;
    std::vector<float> s = click_track(120, 24, rate, 0, -1, -1, &truth);
    const double pitches[4] = {220, 330, 262, 392};
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / rate;
        if (t < truth[1]) continue;
        const int bar = int((t - truth[1]) / 2.0);
        s[i] += float(0.2 * std::sin(2 * beat_pi * pitches[bar % 4] * t));
    }
    beats::Result r;
    ASSERT_TRUE(beats::detect(s.data(), int(s.size()), rate, 120, r));
    ASSERT_GE(r.bars.size(), 8u);
    int on_changes = 0;
    for (double bar : r.bars) {
        for (size_t k = 1; k < truth.size(); k += 4) {
            if (bar > truth[k] - 0.06 && bar < truth[k] + 0.03) ++on_changes;
        }
    }
    EXPECT_GE(on_changes + 1, int(r.bars.size()));
}

TEST(Beats, TempoLimitsAndInputsWithoutBeats) {
    const std::vector<float> s = click_track(100, 20, 44100);
    beats::Result r;
    EXPECT_TRUE(beats::detect(s.data(), int(s.size()), 44100, 40, r));
    EXPECT_TRUE(beats::detect(s.data(), int(s.size()), 44100, 260, r));
    EXPECT_FALSE(beats::detect(nullptr, 1000000, 44100, 39.99, r));
    EXPECT_FALSE(beats::detect(nullptr, 1000000, 44100, 260.01, r));
    EXPECT_FALSE(beats::detect(nullptr, 1000000, 44100, std::nan(""), r));
    EXPECT_FALSE(beats::detect(s.data(), int(s.size()), 0, 100, r));
    EXPECT_TRUE(r.beats.empty() && r.bars.empty() && r.cuts.empty() && r.tempo == 0);
    const std::vector<float> silence(44100 * 5, 0.0f);
    EXPECT_FALSE(beats::detect(silence.data(), int(silence.size()), 44100, 120, r));
    beats::Onsets o;
    ASSERT_TRUE(beats::onset_strength(silence.data(), unsigned(silence.size()), 44100, o));
    for (float level : o.bands) ASSERT_FLOAT_EQ(level, -100.0f);
    // 2047 working samples are too few; 2048 are enough.
    EXPECT_FALSE(beats::onset_strength(silence.data(), 2047 * 4 + 3, 44100, o));
    EXPECT_TRUE(beats::onset_strength(silence.data(), 2048 * 4, 44100, o));
    EXPECT_EQ(o.curve.size(), 1u + (2048 - 512) / 110);
}

TEST(Beats, FrameTimingAtCommonRates) {
    const std::vector<float> s(48000 * 2, 0.0f);
    const struct {
        int rate;
        double fps, offset;
        size_t frames;
    } cases[] = {
        {44100, 11025.0 / 110, 256.0 / 11025, (88200 / 4 - 512) / 110 + 1},
        {48000, 100.0, 256.0 / 12000, (96000 / 4 - 512) / 120 + 1},
        {32000, (32000.0 / 3) / 107, 256.0 / (32000.0 / 3), (96000 / 3 - 512) / 107 + 1},
        {16000, 16000.0 / 160, 256.0 / 16000, (96000 - 512) / 160 + 1},
    };
    for (const auto& c : cases) {
        beats::Onsets o;
        const unsigned count = c.rate == 44100 ? 88200u : 96000u;
        ASSERT_TRUE(beats::onset_strength(s.data(), count, c.rate, o)) << c.rate;
        EXPECT_NEAR(o.frames_a_second, c.fps, 1e-9) << c.rate;
        EXPECT_NEAR(o.time_offset, c.offset, 1e-12) << c.rate;
        EXPECT_EQ(o.curve.size(), c.frames) << c.rate;
        EXPECT_EQ(o.bands.size(), c.frames * 24) << c.rate;
    }
}

// 100 BPM: sixteenths over a noise floor, and a held tone whose pitch changes on every bar
// (four beats from 0.5 s), so that the bars are known.
std::vector<float> sixteenths(const std::vector<Event>& accents) {
    std::vector<Event> events;
    for (int k = 0; k < 192; ++k) events.push_back({0.5 + k * 0.15, k % 4 == 0 ? 0.15 : 0.1});
    events.insert(events.end(), accents.begin(), accents.end());
    std::vector<float> s = render(events, 30, 44100, 0.05f);
    const double pitches[4] = {220, 330, 262, 392};
    for (size_t i = size_t(0.5 * 44100); i < s.size(); ++i) {
        const double t = double(i) / 44100;
        s[i] += float(0.1 * std::sin(2 * beat_pi * pitches[int((t - 0.5) / 2.4) % 4] * t));
    }
    return s;
}

TEST(Beats, AccentsInsideABarBecomeCutsButNotNearItsStart) {
    beats::Result r;
    const std::vector<float> plain = sixteenths({});
    ASSERT_TRUE(beats::detect(plain.data(), int(plain.size()), 44100, 100, r));
    // Without an accent the cuts are the bars.
    EXPECT_EQ(r.cuts, r.bars);
    // Broadband bursts in the middle of the third bar and 0.2 s after the start of the sixth.
    const double middle = 0.5 + 2 * 2.4 + 1.1, early = 0.5 + 5 * 2.4 + 0.2;
    const std::vector<float> s = sixteenths({{middle, 1.0, burst}, {early, 1.0, burst}});
    ASSERT_TRUE(beats::detect(s.data(), int(s.size()), 44100, 100, r));
    ASSERT_GE(r.bars.size(), 10u);
    // The bars fall on the pitch changes (the tracker may enter on a sixteenth at the very start).
    for (size_t i = 1; i < r.bars.size(); ++i) EXPECT_NEAR(std::remainder(r.bars[i] - 0.5 + 0.04, 2.4), 0.0, 0.05) << i;
    std::vector<double> extra;
    for (double c : r.cuts) {
        if (std::find(r.bars.begin(), r.bars.end(), c) == r.bars.end()) extra.push_back(c);
    }
    ASSERT_EQ(extra.size(), 1u);
    EXPECT_NEAR(extra[0], middle - 0.02, 0.04);
    EXPECT_TRUE(std::is_sorted(r.cuts.begin(), r.cuts.end()));
}

TEST(Beats, TransformAndStatistics) {
    std::vector<std::complex<double>> v(16);
    for (size_t i = 0; i < v.size(); ++i) v[i] = {std::sin(0.3 * double(i)) + 0.1 * double(i), std::cos(double(i * i))};
    const std::vector<std::complex<double>> in = v;
    beats::fft(v);
    for (size_t k = 0; k < v.size(); ++k) {
        std::complex<double> sum;
        for (size_t n = 0; n < in.size(); ++n) sum += in[n] * std::polar(1.0, -2 * beat_pi * double(k * n) / 16);
        EXPECT_NEAR(std::abs(v[k] - sum), 0, 1e-9) << k;
    }
    EXPECT_EQ(beats::mean({}), 0);
    EXPECT_EQ(beats::std_dev({}), 0);
    EXPECT_DOUBLE_EQ(beats::mean({1, 2, 6}), 3);
    EXPECT_DOUBLE_EQ(beats::std_dev({2, 4, 4, 4, 5, 5, 7, 9}), 2);
}
