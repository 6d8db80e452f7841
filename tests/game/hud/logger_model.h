// An independent model of the data logger's samples of one track: the frames' channels run
// linearly along the race distance between the frames that got the car further (a frame that
// did not starts the next stretch with its own values), each sample is the mean of a channel
// over its step (integrated finely in doubles), its position the one at its step's end, its gear
// that of the frame that completed it; a complete recording is then smoothed.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "game/hud/logger/logger_samples.h"

namespace logger_model {

struct Frame {
    double distance;  // race distance
    double speed, throttle, brake, x, z;
    int gear;
};

inline Frame frameOf(const LoggerCarFrame& f, double length) {
    return Frame{(f.lap - 1) * length + f.courseDistance, f.speed, f.throttle, f.brake, f.x, f.z, f.gear};
}

// The points the channels run between, in distance order (equal distances: the later wins past it).
inline std::vector<Frame> keptPoints(const std::vector<Frame>& frames) {
    std::vector<Frame> points;
    if (frames.empty()) return points;
    double furthest = std::min(0.0, frames[0].distance);
    points.push_back(frames[0]);
    points.back().distance = furthest;
    for (size_t i = 1; i < frames.size(); ++i) {
        Frame p = frames[i];
        if (p.distance <= furthest) p.distance = furthest;
        furthest = p.distance;
        points.push_back(p);
    }
    return points;
}

inline double channelAt(const std::vector<Frame>& points, double d, double Frame::*channel) {
    // The last point at or before d, and the next one past it.
    const size_t b = size_t(std::upper_bound(points.begin() + 1, points.end(), d,
                                             [](double at, const Frame& p) { return at < p.distance; }) -
                            points.begin());
    if (b >= points.size()) return points.back().*channel;
    const Frame &p = points[b - 1], &q = points[b];
    const double t = (d - p.distance) / (q.distance - p.distance);
    return p.*channel + t * (q.*channel - p.*channel);
}

inline double meanOver(const std::vector<Frame>& points, double s0, double s1, double Frame::*channel) {
    constexpr int kParts = 64;
    double sum = 0;
    for (int k = 0; k < kParts; ++k) sum += channelAt(points, s0 + (s1 - s0) * (k + 0.5) / kParts, channel);
    return sum / kParts;
}

inline int quantised(double v, int limit) {
    v = std::min(v, double(limit));
    return v < 1 ? 0 : int(v);
}

struct Sample {
    int speed, throttle, brake, x, z, gear;
};

inline std::vector<Sample> samples(const std::vector<Frame>& frames, double step, bool smoothed) {
    const std::vector<Frame> points = keptPoints(frames);
    std::vector<Sample> out;
    if (points.empty()) return out;
    const double furthest = points.back().distance;
    const int count = std::min(int(std::floor(furthest / step)), LoggerSampleArea::kSamples);
    for (int n = 0; n < count; ++n) {
        const double s0 = n * step, s1 = s0 + step;
        Sample s{};
        s.speed = quantised(meanOver(points, s0, s1, &Frame::speed) * 40 + 0.5, 8191);
        s.throttle = quantised(meanOver(points, s0, s1, &Frame::throttle) * 255 + 0.5, 255);
        s.brake = quantised(meanOver(points, s0, s1, &Frame::brake) * 255 + 0.5, 255);
        s.x = int(std::trunc(channelAt(points, s1, &Frame::x)));
        s.z = int(std::trunc(channelAt(points, s1, &Frame::z)));
        for (const Frame& p : points) {
            if (p.distance >= s1) {
                s.gear = p.gear & 7;
                break;
            }
        }
        out.push_back(s);
    }
    if (smoothed) {
        const std::vector<Sample> raw = out;
        for (size_t i = 1; i + 1 < raw.size(); ++i) {
            out[i].speed = (raw[i - 1].speed + 2 * raw[i].speed + raw[i + 1].speed) / 4;
            out[i].throttle = (raw[i - 1].throttle + 2 * raw[i].throttle + raw[i + 1].throttle) / 4;
            out[i].brake = (raw[i - 1].brake + 2 * raw[i].brake + raw[i + 1].brake) / 4;
        }
    }
    return out;
}

// Every sample of a recorded track against the model's, within one unit of rounding; the
// number of samples that differ more (0 when the track reads back as the model says).
inline int mismatches(const LoggerSample* recorded, int count, const std::vector<Sample>& model,
                      std::string* firstDifference) {
    int bad = 0;
    if (count != int(model.size())) {
        *firstDifference = "count " + std::to_string(count) + " against " + std::to_string(model.size());
        return 1;
    }
    for (int n = 0; n < count; ++n) {
        const LoggerSample& r = recorded[n];
        const Sample& m = model[size_t(n)];
        const bool same = std::abs(r.speedField() - m.speed) <= 1 && std::abs(r.throttle - m.throttle) <= 1 &&
                          std::abs(r.brake - m.brake) <= 1 && std::abs(r.x - m.x) <= 1 && std::abs(r.z - m.z) <= 1 &&
                          r.gear() == m.gear;
        if (!same && bad++ == 0) {
            *firstDifference = "sample " + std::to_string(n) + ": speed " + std::to_string(r.speedField()) + "/" +
                               std::to_string(m.speed) + " throttle " + std::to_string(r.throttle) + "/" +
                               std::to_string(m.throttle) + " brake " + std::to_string(r.brake) + "/" +
                               std::to_string(m.brake) + " x " + std::to_string(r.x) + "/" + std::to_string(m.x) +
                               " z " + std::to_string(r.z) + "/" + std::to_string(m.z) + " gear " +
                               std::to_string(r.gear()) + "/" + std::to_string(m.gear);
        }
    }
    return bad;
}

}  // namespace logger_model
