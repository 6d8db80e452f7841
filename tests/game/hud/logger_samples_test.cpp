// The data logger's samples: a made-up recorded run sampled frame by frame and read back sample
// by sample against an independent model (the channels' piecewise-linear course along the
// distance integrated finely), the edge cases of the sampling rule, the smoothing, the queries
// and the graph's points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "game/hud/logger/logger_samples.h"

namespace {

struct Frame {
    float distance;  // race distance
    float speed, throttle, brake, x, z;
    int gear;
};

LoggerCarFrame carFrame(const Frame& f, float length) {
    const int lap = int(std::floor(f.distance / length)) + 1;
    return LoggerCarFrame{f.distance - float(lap - 1) * length, int16_t(lap), f.gear, f.speed, f.throttle, f.brake, f.x,
                          f.z};
}

// The channel's value at a distance: linear between the frames around it (the frames
// increase in distance).
double channelAt(const std::vector<Frame>& frames, double d, float Frame::*channel) {
    const auto after = std::lower_bound(frames.begin() + 1, frames.end(), d,
                                        [](const Frame& f, double at) { return f.distance < at; });
    if (after == frames.end()) return frames.back().*channel;
    const Frame &a = *(after - 1), &b = *after;
    const double t = (d - a.distance) / (double(b.distance) - a.distance);
    return a.*channel + t * (double(b.*channel) - a.*channel);
}

double meanOver(const std::vector<Frame>& frames, double s0, double s1, float Frame::*channel) {
    constexpr int kParts = 400;
    double sum = 0;
    for (int k = 0; k < kParts; ++k) sum += channelAt(frames, s0 + (s1 - s0) * (k + 0.5) / kParts, channel);
    return sum / kParts;
}

int quantised(double v, int limit) {
    v = std::min(v, double(limit));
    return v < 1 ? 0 : int(v);
}

class LoggerSamplesTest : public testing::Test {
protected:
    void SetUp() override {
        area = std::make_unique<LoggerSampleArea>();
        area->counts[0] = area->counts[1] = 0;
    }
    void record(const std::vector<Frame>& frames, float length, int track = 0) {
        area->step = loggerStepFor(length);
        LoggerTrackSampler sampler;
        sampler.begin(*area, track, length);
        for (const Frame& f : frames) sampler.sample(carFrame(f, length));
    }
    std::unique_ptr<LoggerSampleArea> area;
};

TEST_F(LoggerSamplesTest, ARecordedRunReadsBackSampleBySample) {
    // A lap of 2000 m (0.5 m steps): the car accelerates from 10 m/s, lifts and brakes midway,
    // its gear rising with the speed; its position runs along a curve.
    const float length = 2000.0f;
    std::vector<Frame> frames;
    float d = -3.0f, v = 10.0f;
    for (int i = 0; i < 600; ++i) {
        const bool braking = i >= 300 && i < 360;
        const float throttle = braking ? 0.0f : std::min(1.0f, 0.3f + i / 200.0f);
        const float brake = braking ? 0.8f : 0.0f;
        frames.push_back(Frame{d, v, throttle, brake, 100.25f + d * 0.8f, -50.15f + d * 0.6f, std::min(6, 1 + int(v / 10))});
        v += braking ? -0.4f : 0.15f;
        d += v / 60.0f;
    }
    record(frames, length);
    const float step = area->step;
    ASSERT_FLOAT_EQ(step, 0.5f);
    // The run covers up to the last frame's distance; sample 0 starts at the line.
    const int expectedCount = int(frames.back().distance / step);
    ASSERT_EQ(area->counts[0], expectedCount);
    std::vector<Frame> model(frames.begin(), frames.end());
    for (int n = 0; n < expectedCount; ++n) {
        const double s0 = n * step, s1 = s0 + step;
        const LoggerSample& s = area->tracks[0][n];
        EXPECT_NEAR(s.speedField(), quantised(meanOver(model, s0, s1, &Frame::speed) * 40 + 0.5, 8191), 1) << n;
        EXPECT_NEAR(s.throttle, quantised(meanOver(model, s0, s1, &Frame::throttle) * 255 + 0.5, 255), 1) << n;
        EXPECT_NEAR(s.brake, quantised(meanOver(model, s0, s1, &Frame::brake) * 255 + 0.5, 255), 1) << n;
        EXPECT_EQ(s.x, int(std::trunc(100.25 + s1 * 0.8))) << n;
        EXPECT_EQ(s.z, int(std::trunc(-50.15 + s1 * 0.6))) << n;
    }
    // The gear is the one of the frame that completed the sample.
    for (size_t i = 1; i < frames.size(); ++i) {
        const int n = int(frames[i].distance / step) - 1;
        if (n >= 0 && frames[i - 1].distance < float(n + 1) * step && n < expectedCount) {
            EXPECT_EQ(area->tracks[0][n].gear(), frames[i].gear & 7) << n;
        }
    }
}

TEST_F(LoggerSamplesTest, EdgesOfTheSamplingRule) {
    const float length = 1000.0f;
    // One frame that crosses three boundaries writes three samples from one segment, each with
    // its own position on the segment; a frame that goes back adds nothing until the car is
    // past its furthest distance again.
    record({{0.0f, 20.0f, 1.0f, 0.0f, 0.0f, 0.0f, 3},
            {1.6f, 20.0f, 1.0f, 0.0f, 16.0f, -16.0f, 3},
            {1.2f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 2},
            {1.7f, 20.0f, 1.0f, 0.0f, 0.0f, 0.0f, 2}},
           length);
    ASSERT_EQ(area->counts[0], 3);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(area->tracks[0][n].speedField(), 800) << n;
        EXPECT_EQ(area->tracks[0][n].throttle, 255) << n;
        EXPECT_EQ(area->tracks[0][n].x, 5 * (n + 1)) << n;
        EXPECT_EQ(area->tracks[0][n].z, -5 * (n + 1)) << n;
    }

    // Speeds past 204.775 m/s are clamped; negative values stored as 0.
    record({{0.0f, 300.0f, -0.5f, 2.0f, 0, 0, 9}, {1.0f, 300.0f, -0.5f, 2.0f, 0, 0, 9}}, length);
    ASSERT_EQ(area->counts[0], 2);
    EXPECT_EQ(area->tracks[0][0].speedField(), 8191);
    EXPECT_EQ(area->tracks[0][0].throttle, 0);
    EXPECT_EQ(area->tracks[0][0].brake, 255);
    EXPECT_EQ(area->tracks[0][0].gear(), 1) << "the low three bits of gear 9";

    // A long course takes L / 16383; a full area takes no more samples.
    EXPECT_FLOAT_EQ(loggerStepFor(16383.0f * 2), 2.0f);
    EXPECT_FLOAT_EQ(loggerStepFor(3000.0f), 0.5f);
    std::vector<Frame> far;
    for (int i = 0; i <= 9000; ++i) far.push_back(Frame{float(i), 10, 0, 0, 0, 0, 1});
    record(far, length);
    EXPECT_EQ(area->counts[0], LoggerSampleArea::kSamples) << "16384 samples of 0.5 m cover 8192 m";
}

// Steady channels make each sample's mean exact: a mean that lands on a half rounds up, a
// quarter rounds down (speed in 1/40 m/s, throttle and brake in 1/255).
TEST_F(LoggerSamplesTest, SteadyChannelsRoundToTheNearestStep) {
    struct Case {
        float speed, throttle, brake;
        int speedField, throttleByte, brakeByte;
    };
    const Case cases[] = {
        {10.0625f, 0.5f, 0.5f, 403, 128, 128},     // 402.5, 127.5, 127.5: halves round up
        {20.03125f, 0.75f, 0.75f, 801, 191, 191},  // 801.25, 191.25, 191.25: quarters round down
        {0.02f, 0.002f, 0.003f, 1, 1, 1},          // 0.8, 0.51, 0.765: up to one step
        {0.005f, 0.001f, 0.001f, 0, 0, 0},         // 0.2, 0.255, 0.255: under one step
    };
    for (const Case& k : cases) {
        record({{0.0f, k.speed, k.throttle, k.brake, 0, 0, 1}, {1.0f, k.speed, k.throttle, k.brake, 0, 0, 1}}, 1000.0f);
        ASSERT_EQ(area->counts[0], 2);
        for (int n = 0; n < 2; ++n) {
            EXPECT_EQ(area->tracks[0][n].speedField(), k.speedField) << k.speed << " sample " << n;
            EXPECT_EQ(area->tracks[0][n].throttle, k.throttleByte) << k.throttle << " sample " << n;
            EXPECT_EQ(area->tracks[0][n].brake, k.brakeByte) << k.brake << " sample " << n;
        }
    }
}

TEST_F(LoggerSamplesTest, SmoothingKeepsEndsGearsAndPositions) {
    LoggerSample s[4] = {{uint16_t(100 << 3 | 1), 0, 40, 1, 2},
                         {uint16_t(200 << 3 | 2), 100, 0, 3, 4},
                         {uint16_t(101 << 3 | 3), 255, 9, 5, 6},
                         {uint16_t(7 << 3 | 4), 1, 1, 7, 8}};
    EXPECT_EQ(loggerSmoothTrack(s, 4), 3);
    EXPECT_EQ(s[0].speedField(), 100);
    EXPECT_EQ(s[1].speedField(), (100 + 400 + 101) / 4);
    EXPECT_EQ(s[2].speedField(), (200 + 202 + 7) / 4) << "from the unsmoothed neighbours";
    EXPECT_EQ(s[3].speedField(), 7);
    EXPECT_EQ(s[1].gear(), 2);
    EXPECT_EQ(s[2].gear(), 3);
    EXPECT_EQ(s[1].throttle, (0 + 200 + 255) / 4);
    EXPECT_EQ(s[2].throttle, (100 + 510 + 1) / 4);
    EXPECT_EQ(s[1].brake, (40 + 0 + 9) / 4);
    EXPECT_EQ(s[2].x, 5);
    EXPECT_EQ(s[2].z, 6);
}

TEST_F(LoggerSamplesTest, QueriesClampToTheRecordedSamples) {
    area->step = 2.0f;
    area->counts[1] = 10;
    for (int i = 0; i < 10; ++i)
        area->tracks[1][i] = LoggerSample{uint16_t((40 * (i + 1)) << 3), 0, 0, int16_t(i * 10), int16_t(-i)};
    EXPECT_FLOAT_EQ(loggerSpeedAt(*area, 1, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(loggerSpeedAt(*area, 1, 5.9f), 3.0f) << "the sample holding the distance";
    EXPECT_FLOAT_EQ(loggerSpeedAt(*area, 1, -4.0f), 1.0f);
    EXPECT_FLOAT_EQ(loggerSpeedAt(*area, 1, 500.0f), 10.0f);
    EXPECT_EQ(loggerPosXAt(*area, 1, 6.0f), 20) << "positions sit at each sample's end";
    EXPECT_EQ(loggerPosZAt(*area, 1, 6.0f), -2);
    EXPECT_EQ(loggerPosXAt(*area, 1, 1.0f), 0);
    EXPECT_EQ(loggerPosXAt(*area, 1, 99.0f), 90);
    // Within the first sample's reach the first sample's position is the answer.
    area->tracks[1][0].x = 33;
    area->tracks[1][0].z = -44;
    for (float d : {-3.0f, 0.0f, 1.0f, 3.9f}) {
        EXPECT_EQ(loggerPosXAt(*area, 1, d), 33) << d;
        EXPECT_EQ(loggerPosZAt(*area, 1, d), -44) << d;
    }
    EXPECT_EQ(loggerPosXAt(*area, 1, 4.0f), 10) << "the second sample from one step past its start";
    area->tracks[1][0] = LoggerSample{uint16_t(40 << 3), 0, 0, 0, 0};
    // The mean leaves out the first and last 5 m: samples 2 .. 6 of a 0..10 m..18 m recording.
    EXPECT_FLOAT_EQ(loggerMeanSpeed(*area, 1, 0.0f, 100.0f), (3 + 4 + 5 + 6 + 7) / 5.0f);
    EXPECT_FLOAT_EQ(loggerMeanSpeed(*area, 1, 8.0f, 6.0f), (4 + 5) / 2.0f) << "ends swapped";
    EXPECT_FLOAT_EQ(loggerMeanSpeed(*area, 1, 14.0f, 20.0f), 0.0f) << "beyond the upper end";
    EXPECT_FLOAT_EQ(loggerMeanSpeed(*area, 1, 13.5f, 20.0f), 0.0f) << "half a metre beyond the upper end (13 m)";
    EXPECT_FLOAT_EQ(loggerMeanSpeed(*area, 1, -9.0f, -1.0f), 0.0f);
    EXPECT_FLOAT_EQ(loggerMeanSpeed(*area, 1, 0.0f, 3.0f), 0.0f) << "a range within the first 5 m";
    // A track without samples answers nothing.
    area->tracks[0][0] = LoggerSample{uint16_t(400 << 3), 0, 0, 7, 7};
    EXPECT_FLOAT_EQ(loggerSpeedAt(*area, 0, 1.0f), 0.0f);
    EXPECT_EQ(loggerPosXAt(*area, 0, 4.0f), 0);
    EXPECT_EQ(loggerPosZAt(*area, 0, 4.0f), 0);
    EXPECT_FLOAT_EQ(loggerMeanSpeed(*area, 0, 0.0f, 100.0f), 0.0f);
}

TEST_F(LoggerSamplesTest, GraphPointsFollowTheRecordedSpeeds) {
    area->step = 1.0f;
    area->counts[0] = 5000;
    for (int i = 0; i < 5000; ++i) area->tracks[0][i] = LoggerSample{uint16_t((i % 4000) << 3), 0, 0, 0, 0};
    int first = 0, stride = 0;
    // 100 m in view: samples 99 .. 201, every one.
    EXPECT_EQ(loggerGraphSpan(*area, 0, 100.0f, 200.0f, &first, &stride), 103);
    EXPECT_EQ(first, 99);
    EXPECT_EQ(stride, 1);
    // The whole run: 5000 samples at stride 5 keep 1000 points.
    EXPECT_EQ(loggerGraphSpan(*area, 0, -50.0f, 6000.0f, &first, &stride), 1000);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(stride, 5);
    EXPECT_EQ(loggerGraphSpan(*area, 0, 0.0f, 1200.0f, &first, &stride), 601) << "1202 samples at stride 2";
    // A recording of one sample draws that one point; none draws nothing.
    area->counts[1] = 1;
    EXPECT_EQ(loggerGraphSpan(*area, 1, 0.0f, 100.0f, &first, &stride), 1);
    EXPECT_EQ(first, 0);
    area->counts[1] = 0;
    EXPECT_EQ(loggerGraphSpan(*area, 1, 0.0f, 100.0f, &first, &stride), 0);
    float x = 0, y = 0;
    loggerSpeedPoint(*area, 0, 1000, 10.0f, 800.0f, 800.0f, &x, &y);
    EXPECT_FLOAT_EQ(x, 1000.0f);
    EXPECT_NEAR(y, 10.0f + 1000 / 40.0 * 3.6, 1e-3) << "km/h up the axis";
}

}  // namespace
