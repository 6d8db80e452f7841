/*
 * Finds beat, bar and cut times in audio whose tempo is roughly known. The samples become band
 * levels and a curve of how much those levels rise from frame to frame; beats are then chained
 * through that curve near the expected spacing, and one beat in four is picked as the start of a
 * bar. Cuts are the bars plus strong onsets between them. Positions stay frame numbers until the
 * results are stored, when they become seconds. Nothing is kept between calls.
 */
#include "launcher/music/beats.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace beats {

namespace {

constexpr int window = 512;
constexpr int bins = window / 2 + 1;
constexpr double pi = 3.14159265358979323846;
constexpr double low_hz = 30, high_hz = 5000;
// Frame times are moved this much earlier: a cut on the beat reads as late when it comes after it.
constexpr double lead_seconds = 0.018;

// Held at zero because the first frames can fall before the start: at 16000 Hz the offset is 256 /
// 16000 = 0.016 s, less than the lead.
double frame_time(const Onsets& onsets, uint32_t frame) {
    return std::max(0.0, frame / onsets.frames_a_second + onsets.time_offset - lead_seconds);
}

// The uneven comparisons let only the first of several equal scores count. Needs a neighbour on
// both sides of j.
bool is_peak(const std::vector<double>& score, size_t j) { return score[j] > score[j - 1] && score[j] >= score[j + 1]; }

// The element at index size / 2 as if sorted.
template <typename T>
T upper_median(std::vector<T> values) {
    // The list must not be empty. It is taken by value because the selection reorders it; of four
    // values, the third smallest is returned.
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

}  // namespace

double mean(const std::vector<double>& values) {
    if (values.empty()) return 0;
    double sum = 0;
    for (double v : values) sum += v;
    return sum / double(values.size());
}

double std_dev(const std::vector<double>& values) {
    if (values.empty()) return 0;
    const double m = mean(values);
    double sum = 0;
    for (double v : values) sum += (v - m) * (v - m);
    return std::sqrt(sum / double(values.size()));
}

// Transforms in place; the size must be a power of two, as the halving and doubling below rely on
// it.
void fft(std::vector<std::complex<double>>& values) {
    const size_t n = values.size();
    // Puts the values in bit-reversed order, with j counting in reversed bits. For n = 8, i = 1
    // meets j = 4 and i = 3 meets j = 6; the test i < j swaps a pair once instead of swapping it
    // back.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(values[i], values[j]);
    }
    // Each round joins neighbouring transforms of half the size into one, so the smaller ones must
    // be complete first.
    for (size_t size = 2; size <= n; size <<= 1) {
        const double angle = -2 * pi / double(size);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        const size_t half = size / 2;
        for (size_t start = 0; start < n; start += size) {
            std::complex<double> factor(1, 0);
            for (size_t q = 0; q < half; ++q) {
                const std::complex<double> upper = values[start + q];
                const std::complex<double> lower = factor * values[start + q + half];
                values[start + q] = upper + lower;
                values[start + q + half] = upper - lower;
                factor *= step;
            }
        }
    }
}

bool onset_strength(const float* samples, unsigned count, int rate, Onsets& onsets) {
    onsets = Onsets();
    if (rate <= 0) return false;
    // Brings the rate near 11025 Hz by a whole divisor: 44100 gives d = 4, w = 11025 and a hop of
    // 110 samples, about 100 frames a second. Samples left over after the last full group of d are
    // dropped.
    const int d = std::max(1, int(std::lround(rate / 11025.0)));
    const size_t working = count / unsigned(d);
    const double w = double(rate) / d;
    const int hop = std::max(1, int(std::lround(w / 100)));
    // Also keeps the unsigned subtraction of the window below from wrapping.
    if (working < 2048) return false;
    std::vector<float> signal(working);
    for (size_t j = 0; j < working; ++j) {
        double sum = 0;
        for (int k = 0; k < d; ++k) sum += samples[j * size_t(d) + size_t(k)];
        signal[j] = float(sum / d);
    }
    const size_t frames = (working - window) / size_t(hop) + 1;

    int band_of[bins];
    for (int b = 0; b < bins; ++b) {
        const double hz = b * w / window;
        // Bands are evenly spaced in the logarithm of the frequency. The range test comes first,
        // so bin 0 never reaches the logarithm, and the strict upper limit keeps the index under
        // band_count.
        band_of[b] = hz < low_hz || hz >= high_hz ? -1 : int(band_count * std::log(hz / low_hz) / std::log(high_hz / low_hz));
    }
    double hann[window];
    for (int i = 0; i < window; ++i) hann[i] = 0.5 - 0.5 * std::cos(2 * pi * i / window);

    onsets.bands.resize(frames * band_count);
    std::vector<std::complex<double>> values(window);
    float largest = -1000;
    for (size_t t = 0; t < frames; ++t) {
        const float* at = signal.data() + t * size_t(hop);
        for (int i = 0; i < window; ++i) values[size_t(i)] = std::complex<double>(at[i] * hann[i], 0);
        fft(values);
        double sums[band_count] = {};
        for (int b = 0; b < bins; ++b) {
            if (band_of[b] >= 0) sums[band_of[b]] += std::norm(values[size_t(b)]);
        }
        float* level = onsets.bands.data() + t * band_count;
        for (int k = 0; k < band_count; ++k) {
            // The small addend keeps silence finite, at -100 dB, which is still above the starting
            // value of largest.
            level[k] = float(10 * std::log10(sums[k] + 1e-10));
            largest = std::max(largest, level[k]);
        }
    }
    // Levels more than 80 dB under the loudest are raised to that floor, so flutter in near
    // silence does not count as an onset.
    for (float& level : onsets.bands) level = std::max(level, largest - 80);
    onsets.curve.assign(frames, 0.0);
    // Only rises add up; falling bands do not cancel them. Frame 0 has nothing before it and stays
    // 0.
    for (size_t m = 1; m < frames; ++m) {
        double sum = 0;
        for (int k = 0; k < band_count; ++k) {
            const double rise = double(onsets.bands[m * band_count + size_t(k)]) - onsets.bands[(m - 1) * band_count + size_t(k)];
            if (rise > 0) sum += rise;
        }
        onsets.curve[m] = sum;
    }
    onsets.frames_a_second = w / hop;
    // A frame stands for the middle of its window, not its start.
    onsets.time_offset = (window / 2) / w;
    return true;
}

// Finds the best-scoring chain of beats by dynamic programming: a frame's score is its own onset
// strength plus the best earlier score, less a penalty for uneven spacing. The period is in frames
// and must be at least 1, so that the shortest step is not 0.
std::vector<uint32_t> track_beats(const std::vector<double>& curve, double period) {
    const size_t length = curve.size();
    const int reach = int(std::ceil(period));
    std::vector<double> kernel;
    // A bell curve with a deviation of period / 32, so about 1.6 frames at a period of 50.
    for (int e = -reach; e <= reach; ++e) kernel.push_back(std::exp(-0.5 * std::pow(32.0 * e / period, 2)));
    std::vector<double> smoothed(length, 0.0);
    double largest = 0;
    for (size_t i = 0; i < length; ++i) {
        double sum = 0;
        for (int e = -reach; e <= reach; ++e) {
            const int64_t at = int64_t(i) + e;
            if (at >= 0 && at < int64_t(length)) sum += kernel[size_t(e + reach)] * curve[size_t(at)];
        }
        smoothed[i] = sum;
        largest = std::max(largest, sum);
    }
    const double threshold = 0.01 * largest;
    const int shortest = int(std::lround(period * 0.5)), longest = int(std::lround(period * 2));
    std::vector<double> penalty;
    // No penalty at exactly one period; half and double the period both cost about 192, since the
    // logarithm treats them alike.
    for (int n = shortest; n <= longest; ++n) penalty.push_back(400 * std::pow(std::log(n / period), 2));

    std::vector<double> score(length, 0.0);
    std::vector<int64_t> back(length, -1);
    bool starting = true;
    for (size_t j = 0; j < length; ++j) {
        double best = 0;
        int64_t link = -1;
        bool any = false;
        for (int n = shortest; n <= longest; ++n) {
            if (int64_t(j) - n < 0) break;
            const double candidate = score[j - size_t(n)] - penalty[size_t(n - shortest)];
            // The first candidate is taken even when negative, so a frame with any earlier frame
            // in reach gets a link.
            if (!any || candidate > best) {
                best = candidate;
                link = int64_t(j) - n;
                any = true;
            }
        }
        score[j] = best + smoothed[j];
        back[j] = link;
        if (starting) {
            // Until the first frame that reaches the threshold, links are cut, so the chain ends
            // there instead of running back through a silent opening.
            if (smoothed[j] < threshold) {
                back[j] = -1;
            } else {
                starting = false;
            }
        }
    }

    std::vector<uint32_t> beats;
    if (length < 3) return beats;
    std::vector<double> peaks;
    for (size_t j = 1; j + 1 < length; ++j) {
        if (is_peak(score, j)) peaks.push_back(score[j]);
    }
    if (peaks.empty()) return beats;
    const double m = upper_median(peaks);
    int64_t last = -1;
    // The chain is followed from the last sufficiently strong peak, not the highest, so that it
    // covers the music to its end.
    for (size_t j = length - 2; j >= 1; --j) {
        if (is_peak(score, j) && score[j] >= 0.5 * m) {
            last = int64_t(j);
            break;
        }
    }
    if (last < 0) return beats;
    for (int64_t at = last; at >= 0; at = back[size_t(at)]) beats.push_back(uint32_t(at));
    std::reverse(beats.begin(), beats.end());

    // Weak beats are trimmed from the two ends only; those in the middle stay, so the chain keeps
    // its spacing.
    double squares = 0;
    for (double v : smoothed) squares += v * v;
    const double floor = 0.5 * std::sqrt(squares / double(length));
    size_t first = 0, end = beats.size();
    while (first < end && smoothed[beats[first]] < floor) ++first;
    while (end > first && smoothed[beats[end - 1]] < floor) --end;
    return std::vector<uint32_t>(beats.begin() + ptrdiff_t(first), beats.begin() + ptrdiff_t(end));
}

unsigned bar_phase(const Onsets& onsets, const std::vector<uint32_t>& beats) {
    const size_t n = beats.size();
    const size_t frames = onsets.bands.size() / band_count;
    std::vector<double> rows(n * band_count, 0.0);
    for (size_t i = 0; i + 1 < n; ++i) {
        // Covers at least one frame and stops at the last frame there is.
        const size_t from = beats[i], to = std::min<size_t>(frames, std::max<size_t>(beats[i + 1], beats[i] + 1));
        if (from >= to) continue;
        for (size_t f = from; f < to; ++f) {
            for (int k = 0; k < band_count; ++k) rows[i * band_count + size_t(k)] += onsets.bands[f * band_count + size_t(k)];
        }
        for (int k = 0; k < band_count; ++k) rows[i * band_count + size_t(k)] /= double(to - from);
    }
    std::vector<double> change(n, 0.0);
    // Compares the two beats from j on with the two before. The upper limit keeps the last row
    // out, as it has no following beat and stays zero.
    for (size_t j = 2; j + 3 <= n; ++j) {
        double sum = 0;
        for (int k = 0; k < band_count; ++k) {
            const auto row = [&](size_t i) { return rows[i * band_count + size_t(k)]; };
            sum += std::fabs(row(j) + row(j + 1) - row(j - 1) - row(j - 2));
        }
        change[j] = 0.5 * sum;
    }
    unsigned phase = 0;
    double best = -1e300;
    for (unsigned k = 0; k < 4; ++k) {
        double sum = 0;
        for (size_t j = k; j < n; j += 4) sum += change[j];
        // On a tie the earlier phase wins.
        if (sum > best) {
            best = sum;
            phase = k;
        }
    }
    return phase;
}

bool detect(const float* samples, int count, int rate, double bpm, Result& result) {
    result = Result();
    // Written as a negated range so that a tempo that is not a number is refused too. Every
    // failure returns before anything is stored, leaving the result freshly reset.
    if (rate <= 0 || !(bpm >= lowest_tempo && bpm <= highest_tempo) || count < 0) return false;
    Onsets onsets;
    if (!onset_strength(samples, unsigned(count), rate, onsets)) return false;
    std::vector<double> curve = onsets.curve;
    const double spread = std_dev(curve);
    if (!(spread > 0)) return false;
    // Brings the curve to a deviation of 1, so the fixed spacing penalty weighs the same whatever
    // the size of the rises.
    for (double& v : curve) v /= spread;

    const double period = onsets.frames_a_second * 60 / bpm;
    const std::vector<uint32_t> beats = track_beats(curve, period);
    if (beats.size() < 8) return false;
    for (uint32_t f : beats) result.beats.push_back(frame_time(onsets, f));

    std::vector<uint32_t> spacing;
    for (size_t i = 1; i < beats.size(); ++i) spacing.push_back(beats[i] - beats[i - 1]);
    // Measured from the beats found, so it can differ from the tempo given: a median spacing of 50
    // frames at 100.23 frames a second gives about 120.3.
    result.tempo = onsets.frames_a_second * 60 / upper_median(spacing);

    for (size_t i = bar_phase(onsets, beats); i < beats.size(); i += 4) result.bars.push_back(frame_time(onsets, beats[i]));

    result.cuts = result.bars;
    // Five deviations above the mean, so only outstanding onsets add a cut.
    const double threshold = mean(curve) + 5 * std_dev(curve);
    if (curve.size() >= 3) {
        for (size_t i = 0; i + 1 < result.bars.size(); ++i) {
            double best = threshold;
            double cut = -1;
            for (size_t k = 1; k + 1 < curve.size(); ++k) {
                const double t = frame_time(onsets, uint32_t(k));
                // Keeps added cuts a quarter second from both bars; bars less than half a second
                // apart get none.
                if (t < result.bars[i] + 0.25 || t > result.bars[i + 1] - 0.25) continue;
                if (curve[k] >= curve[k - 1] && curve[k] >= curve[k + 1] && curve[k] > best) {
                    // Raising the bar leaves one cut at most between two bars, at the strongest
                    // onset.
                    best = curve[k];
                    cut = t;
                }
            }
            if (cut >= 0) result.cuts.push_back(cut);
        }
    }
    // The added cuts were appended after all the bars, so the times need sorting.
    std::sort(result.cuts.begin(), result.cuts.end());
    return true;
}

}  // namespace beats
