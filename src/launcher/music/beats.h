// Beats, bars and camera cuts of a song at a tempo the user gives: a spectral-flux onset curve
// over 24 logarithmic bands, a dynamic-programming beat tracker held to the tempo, the bar phase
// chosen by timbre change, and strong accents inside bars as extra cuts. Pure functions.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace beats {

struct Onsets {
    double frames_a_second = 0;
    double time_offset = 0;     // seconds from a frame's start index to its window centre
    std::vector<double> curve;  // one value a frame
    std::vector<float> bands;   // 24 levels a frame, in dB
};

struct Result {
    std::vector<double> beats;
    std::vector<double> bars;
    std::vector<double> cuts;
    double tempo = 0;
};

constexpr int band_count = 24;
constexpr double lowest_tempo = 40, highest_tempo = 260;

// True when beats were found at the tempo (40 to 260 beats a minute); the result is emptied first.
bool detect(const float* samples, int count, int rate, double bpm, Result& result);
bool onset_strength(const float* samples, unsigned count, int rate, Onsets& onsets);
std::vector<uint32_t> track_beats(const std::vector<double>& curve, double period);
unsigned bar_phase(const Onsets& onsets, const std::vector<uint32_t>& beats);
// In place, radix 2, forward, unscaled; the size a power of two.
void fft(std::vector<std::complex<double>>& values);
double mean(const std::vector<double>& values);
double std_dev(const std::vector<double>& values);

}  // namespace beats
